/*
 * Draws a push button as a circle: bezelRect() fixes one square, and both the outline and the
 * title's place are derived from it.
 */
#include "UX/buttons/UXHelpButton.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXGeometry.h"

#include <algorithm>

UXHelpButton::UXHelpButton(const QRectF &frame, QWidget *parent) : UXPushButton(frame, parent)
{
    setTitle(QStringLiteral("?"));
    setFont(UX::boldSystemFontOfSize(13));
    setAccessibleName(UX::localizedString("Help"));
}

QRectF UXHelpButton::bezelRect() const
{
    const QRectF b = bounds();
    // A button of 22 × 24 gives min(22, 22) - 1 = 21, so the circle spans y 2.5 to 23.5. The outer
    // max keeps a tiny button from getting a negative side.
    const double side = std::max(0.0, std::min(b.width(), b.height() - 2) - 1);
    // Centred horizontally, at the top (y up: the shadow falls below).
    return QRectF(b.x() + (b.width() - side) / 2, UX::maxY(b) - side - 0.5, side, side);
}

QPainterPath UXHelpButton::bezelPath() const
{
    return UX::bezierPathWithOvalRect(bezelRect());
}

QRectF UXHelpButton::titleRect() const
{
    const std::optional<UXAttributedString> title = attributedTitle();
    // Without a title nothing is measured and the rectangle is empty.
    if (!title)
        return QRectF();
    const QSizeF size = UX::boundingRectWithSize(*title, QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited)).size();
    return UXGRCenterInRect(bezelRect(), QSizeF(size.width() + 1, size.height()));
}

QSizeF UXHelpButton::intrinsicContentSize() const
{
    return QSizeF(22, 24);
}
