// UXPopoverCaptionView: the popover's caption strip: the green caption
// shape (rounded top corners, radius 12; another colour when one is set)
// with the title centred in white.
//
//   auto *caption = new UXPopoverCaptionView(QRectF(0, 300, 320, 40));
//   caption->setTitle(UX::localizedString("Scan"));
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/UXView.h"

#include <QString>
#include <optional>

struct UXPopoverCaptionViewStyle
{
    double cornerRadius = 12;
    QColor fillColor;  // velkaPopoverWindowBackgroundColor
    QColor titleColor; // white, alpha 217/255
    UXShadow titleShadow; // black at 47/255, offset (0, −1), blur 1

    static const UXPopoverCaptionViewStyle &standard();
};

class UXPopoverCaptionView : public UXView
{
public:
    using UXView::UXView;

    QString title() const { return m_Title; }
    void setTitle(const QString &title);
    // The shape's colour; none: the style's.
    const std::optional<QColor> &fillColor() const { return m_FillColor; }
    void setFillColor(const std::optional<QColor> &color);

    // velkaPopoverHeaderFont, the title colour, centred.
    UXTextAttributes titleAttributes() const;
    // As wide as the caption, as high as the title, centred vertically.
    QRectF titleRect() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QString m_Title;
    std::optional<QColor> m_FillColor;
};
