/*
 * Restyles the base cell's text and narrows its area; the base class's draw() reaches both
 * overrides, and both read one shared style built on first use.
 */
#include "UX/toolkit/UXURLCell.h"

#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

const UXURLCellStyle &UXURLCellStyle::standard()
{
    static const UXURLCellStyle style{UX::velkaPreferencesControlTitleColor(), 13, 2};
    return style;
}

UXTextAttributes UXURLCell::attributes() const
{
    const UXURLCellStyle &style = UXURLCellStyle::standard();
    // Starting from the base attributes keeps the paragraph style, with its alignment and tail
    // truncation, while the two inserts replace colour and font.
    UXTextAttributes attributes = UXTextFieldCell::attributes();
    attributes.insert(NSForegroundColorAttributeName, style.textColor);
    attributes.insert(NSFontAttributeName, UX::systemFontOfSize(style.fontSize));
    return attributes;
}

QRectF UXURLCell::drawingRectForBounds(const QRectF &frame) const
{
    const double inset = UXURLCellStyle::standard().leadingInset;
    if (UX::uiLayoutDirectionLeftToRight())
        return QRectF(frame.x() + inset, frame.y(), frame.width() - inset, frame.height());
    return QRectF(frame.x(), frame.y(), frame.width() - inset, frame.height());
}
