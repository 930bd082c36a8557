// UXLabel: a drawn text label in one font and colour, which can also act as
// a button: with an action, a mouse-down sends it at once.
//
//   auto *label = new UXLabel(QRectF(20, 10, 200, 20));
//   label->setTitle(UX::localizedString("Last scan"));
//   label->setHcenterAlignment(false);              // at the leading edge
//   label->setPreferredMaxLayoutWidth(200);         // wrap width of intrinsicContentSize()
//   parent->addSubview(label);
//
// The text block is always centred vertically, one point above the middle
// (the view is not flipped). With hcenterAlignment (the default) it is also
// centred horizontally; without, it sits at the left edge, or at the right
// edge when the alignment is right, both mirrored in a right-to-left layout.
// The paragraph alignment is mirrored when the text is drawn, so a label in
// a mirrored tree keeps its stored alignment (invertLayout leaves it alone).
//
// Sizes are measured as the text lays out, not rounded (see
// UX::boundingRectWithSize); the intrinsic size adds one point of width and
// rounds. A label without a title draws nothing and measures (1, 0).
// Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXControl.h"

#include <QColor>
#include <QSizeF>
#include <QString>

class UXLabel : public UXControl
{
public:
    explicit UXLabel(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    bool hcenterAlignment() const { return m_HCenterAlignment; }
    void setHcenterAlignment(bool hcenterAlignment);
    // The paragraph alignment (left by default).
    void setAlignment(UXTextAlignment alignment) override;
    UXLineBreakMode lineBreakMode() const { return m_LineBreakMode; }
    void setLineBreakMode(UXLineBreakMode lineBreakMode);

    QString title() const { return m_Title; }
    void setTitle(const QString &title);
    // velkaPopoverLabelFont unless set.
    void setFont(const QFont &font) override;
    // The colour the text is drawn in (velkaPopoverTitleColor unless set).
    virtual QColor color() const { return m_Color; }
    void setColor(const QColor &color);
    // The width limit of intrinsicContentSize(); 0: none. Setting it does
    // not ask for layout: the caller does when it needs to.
    double preferredMaxLayoutWidth() const { return m_PreferredMaxLayoutWidth; }
    void setPreferredMaxLayoutWidth(double width) { m_PreferredMaxLayoutWidth = width; }

    // Whether the text, wrapped in the frame's width, fits the frame's height.
    bool isContentFit() const;
    // The frame's size becomes the text's size unwrapped (zero without a
    // title) / wrapped in the frame's width; the origin stays.
    void sizeToFit() override;
    void sizeToFitForCurrentHeight();
    virtual QSizeF intrinsicContentSize() const;

    QString accessibilityValue() const { return m_Title; }

    // The text attributes: color(), font(), the alignment mirrored for the
    // layout direction and the line-break mode.
    UXTextAttributes attributes() const;
    // The title with those attributes (empty without a title).
    UXAttributedString attributedTitle() const;
    // Where the text is drawn, in the bounds.
    QRectF titleRect() const;

    // Mirrors the subviews only (see above).
    void invertLayout() override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    // Sends the action at once; without one the click goes to the superview.
    void mouseDown(const UXEvent &event) override;
    // The intrinsic size changed: the superview lays out again.
    void invalidateIntrinsicContentSize();

private:
    bool m_HCenterAlignment = true;
    UXLineBreakMode m_LineBreakMode = UXLineBreakByWordWrapping;
    QString m_Title;
    QColor m_Color;
    double m_PreferredMaxLayoutWidth = 0;
};
