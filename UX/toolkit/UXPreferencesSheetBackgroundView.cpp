#include "UX/toolkit/UXPreferencesSheetBackgroundView.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"

void UXPreferencesSheetBackgroundView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    UXFillRect(painter, UX::velkaSheetWindowBackgroundColor(), dirtyRect);
    // The sheet lies over the window's content: a border sets it apart.
    UXStrokeRect(painter, UX::velkaPreferencesGroupBoxBorderColor(), bounds().adjusted(0.5, 0.5, -0.5, -0.5));
}
