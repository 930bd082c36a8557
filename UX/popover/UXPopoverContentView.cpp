/*
 * Fills just the part being redrawn with the popover's control colour.
 */
#include "UX/popover/UXPopoverContentView.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"

void UXPopoverContentView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    UXFillRect(painter, UX::velkaPopoverControlColor(), dirtyRect);
}
