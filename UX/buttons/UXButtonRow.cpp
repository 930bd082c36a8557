/*
 * Sizes buttons from their layout manager's wanted width and sets their frames, either one growing
 * to the right or a row filled in from its right end.
 */
#include "UX/buttons/UXButtonRow.h"

#include "UX/buttons/UXButton.h"

#include <algorithm>
#include <cmath>

namespace UX {

double widthToFitTitle(const UXButton &button, double minimum)
{
    const QRectF wanted =
        button.layoutManager()->boundingRectWithImage(button.effectiveImage(), button.title(), button.font());
    // Rounded up, so a fractional text width never costs the title its last part.
    return std::max(minimum, std::ceil(wanted.width()));
}

double widenToFitTitle(UXButton &button)
{
    const QRectF frame = button.frame();
    const double width = widthToFitTitle(button, frame.width());
    if (width > frame.width())
        button.setFrame(QRectF(frame.x(), frame.y(), width, frame.height()));
    return frame.x() + width;
}

double placeButtonsEndingAt(const QList<UXButton *> &buttons, double right, double minimumWidth, double gap)
{
    double x = right;
    for (auto it = buttons.crbegin(); it != buttons.crend(); ++it) {
        UXButton *button = *it;
        const double width = widthToFitTitle(*button, minimumWidth);
        x -= width;
        button->setFrame(QRectF(x, button->frame().y(), width, button->frame().height()));
        // No gap follows the leftmost button, so x ends as its left edge; widths 96 and 120 ending
        // at 420 with gap 12 give 192.
        if (it + 1 != buttons.crend())
            x -= gap;
    }
    return x;
}

} // namespace UX
