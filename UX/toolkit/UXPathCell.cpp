/*
 * Lays out and draws a table cell with a square icon on the leading side and text in the rest.
 * Layout, drawing and hit testing take their insets from one shared style, and both rectangles
 * follow the interface direction. In a frame 200 wide and 20 high, the icon spans 2 to 22 and the
 * text starts at 24; right to left, the icon spans 178 to 198 and the text ends at 176.
 */
#include "UX/toolkit/UXPathCell.h"

#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXGeometry.h"
#include "UX/toolkit/UXWorkspace.h"

const UXPathCellStyle &UXPathCellStyle::standard()
{
    // The values follow the order of the struct's fields, so a field that moves there must move
    // here too.
    static const UXPathCellStyle style{UX::velkaPreferencesControlTitleColor(), 13, 2, 4};
    return style;
}

UXTextAttributes UXPathCell::attributes() const
{
    const UXPathCellStyle &style = UXPathCellStyle::standard();
    UXTextAttributes attributes = UXTextFieldCell::attributes();
    attributes.insert(NSForegroundColorAttributeName, style.textColor);
    attributes.insert(NSFontAttributeName, UX::systemFontOfSize(style.fontSize));
    return attributes;
}

QRectF UXPathCell::iconRectForBounds(const QRectF &frame) const
{
    const double side = frame.height();
    const double inset = UXPathCellStyle::standard().iconInset;
    const double x = UX::uiLayoutDirectionLeftToRight() ? frame.x() + inset : UX::maxX(frame) - inset - side;
    return QRectF(x, frame.y(), side, side);
}

QRectF UXPathCell::drawingRectForBounds(const QRectF &frame) const
{
    const double cut = frame.height() + UXPathCellStyle::standard().textSpacing;
    if (UX::uiLayoutDirectionLeftToRight())
        return QRectF(frame.x() + cut, frame.y(), frame.width() - cut, frame.height());
    return QRectF(frame.x(), frame.y(), frame.width() - cut, frame.height());
}

bool UXPathCell::hitTest(const QPointF &point, const QRectF &frame) const
{
    return drawingRectForBounds(frame).contains(point);
}

void UXPathCell::draw(QPainter &painter, const QRectF &frame, UXView &controlView) const
{
    const QRectF icon = iconRectForBounds(frame);
    const QString path = stringValue();
    // An empty path has no file to look up, so the icon's area stays blank.
    if (!path.isEmpty())
        UX::drawInRect(painter, UXWorkspace::sharedWorkspace().iconForFile(path, icon.size()), icon, 1.0);
    UXTextFieldCell::draw(painter, frame, controlView);
}
