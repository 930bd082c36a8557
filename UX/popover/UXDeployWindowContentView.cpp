/*
 * Paints the view with one gradient shared by all instances.
 */
#include "UX/popover/UXDeployWindowContentView.h"

#include "UX/toolkit/NSColor+UX.h"

const UXGradient &UXDeployWindowContentView::gradient()
{
    static const UXGradient value(UX::colorWithDeviceRGBA(1, 1, 1, 1),
                                  UX::colorWithDeviceRGBA(240.0 / 255, 240.0 / 255, 240.0 / 255, 1));
    return value;
}

void UXDeployWindowContentView::drawRect(QPainter &painter, const QRectF &)
{
    // The whole bounds, not the dirty part: the colours are spread over the rectangle given.
    gradient().drawInRect(painter, bounds(), kGradientAngle);
}
