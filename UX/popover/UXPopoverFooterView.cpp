/*
 * Fills its whole bounds, whatever part is dirty, then draws the edge line over the fill, which
 * would otherwise cover it.
 */
#include "UX/popover/UXPopoverFooterView.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"

void UXPopoverFooterView::drawRect(QPainter &painter, const QRectF &)
{
    const QRectF rect = bounds();
    UXFillRect(painter, UX::velkaPopoverControlColor(), rect);
    UXDrawLine(painter, UX::velkaPopoverLineColor(), QPointF(UX::minX(rect), UX::maxY(rect)),
               QPointF(UX::maxX(rect), UX::maxY(rect)));
}
