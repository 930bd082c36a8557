// UXProtectionComponentButton: a row of the protection components page: a
// picture, the component's name with a one-line description under it
// (wrapped when long), and the on/off switch as the sub-control.
//
//   auto *row = new UXProtectionComponentButton(QRectF(0, 200, 340, 64));
//   row->setTitle(UX::localizedString("Sentra Guard"));
//   row->setAdditionalTitle(UX::localizedString("Scan the file system in real time"));
//   row->setSubControl(new UXOnOffButton(QRectF(0, 0, 36, 20)));
//
// The text block (title, 1 point, description) starts 62 points from the
// leading edge with a picture (15 without), ends 15 points before the
// switch (plus 4 beside it), and is centred vertically, 1 point up
// (UXProtectionComponentLayout). A dimmed row (setDimmed) draws itself and
// its switch without colour, as the popover's caption greys while the suite
// does not answer: nothing in it reads as on. Main thread.
#pragma once

#include "UX/buttons/UXPopoverButton.h"

#include <QColor>

#include <utility>

namespace UXProtectionComponentLayout {

// A colour as a dimmed row draws it: its hue and lightness, no saturation.
QColor dimmedColor(const QColor &color);

// The width the title and the description are measured in.
double measuringWidth(const QRectF &bounds, bool hasImage, double subControlWidth);
// The title's and the description's rectangles (left to right) for their
// measured sizes.
std::pair<QRectF, QRectF> textRects(const QRectF &bounds, bool hasImage, const QSizeF &titleSize,
                                    const QSizeF &descriptionSize);

} // namespace UXProtectionComponentLayout

class UXProtectionComponentButton : public UXPopoverButton
{
public:
    // A row of the popover's protection pages, and the switch it carries.
    static constexpr double kRowHeight = 70;
    static constexpr double kSwitchWidth = 36;
    static constexpr double kSwitchHeight = 20;

    explicit UXProtectionComponentButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    bool isDimmed() const { return m_Dimmed; }
    void setDimmed(bool dimmed);

    QRectF titleRect() const override;
    QRectF additionalTitleRect() const override;
    UXTextAttributes additionalTitleAttributes() const override;

private:
    std::pair<QRectF, QRectF> textRects() const;

    bool m_Dimmed = false;
};
