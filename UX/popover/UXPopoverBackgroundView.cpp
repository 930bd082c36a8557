/*
 * Cuts its bounds at a fixed height into two rectangles that meet without a gap and fills each
 * with its own colour. Both are repainted whole, whatever part was asked for.
 */
#include "UX/popover/UXPopoverBackgroundView.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"

QRectF UXPopoverBackgroundView::captionRect(const QRectF &bounds)
{
    // For bounds at y 0 and 600 high this starts at 417 and is 183 high.
    return QRectF(bounds.x(), bounds.y() + kControlAreaHeight, bounds.width(), bounds.height() - kControlAreaHeight);
}

QRectF UXPopoverBackgroundView::controlRect(const QRectF &bounds)
{
    return QRectF(bounds.x(), bounds.y(), bounds.width(), kControlAreaHeight);
}

void UXPopoverBackgroundView::drawRect(QPainter &painter, const QRectF &)
{
    UXFillRect(painter, UX::velkaPopoverWindowBackgroundColor(), captionRect(bounds()));
    UXFillRect(painter, UX::velkaPopoverControlColor(), controlRect(bounds()));
}
