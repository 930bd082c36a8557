/*
 * Turns a cell's value into one line of attributed text and paints it. draw() asks the virtual
 * titleRectForBounds() for the area, and drawTitle() fetches the text, measures it and centres it
 * there. A subclass changes the look by overriding attributes() or one of the rectangle methods;
 * the drawing itself stays here.
 */
#include "UX/toolkit/UXTextFieldCell.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

UXTextFieldCell::UXTextFieldCell() = default;
UXTextFieldCell::~UXTextFieldCell() = default;

UXTextAttributes UXTextFieldCell::attributes() const
{
    UXParagraphStyle paragraph;
    paragraph.alignment = UX::uiLayoutDirectionRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
    paragraph.lineBreakMode = UXLineBreakByTruncatingTail;
    return {{NSFontAttributeName, UX::systemFontOfSize(13)},
            {NSForegroundColorAttributeName, UX::controlTextColor()},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

UXAttributedString UXTextFieldCell::attributedStringValue() const
{
    return UXAttributedString(stringValue(), attributes());
}

void UXTextFieldCell::draw(QPainter &painter, const QRectF &frame, UXView &) const
{
    drawTitle(painter, titleRectForBounds(frame));
}

void UXTextFieldCell::drawTitle(QPainter &painter, const QRectF &rect) const
{
    const UXAttributedString text = attributedStringValue();
    if (text.isEmpty() || rect.isEmpty())
        return;
    const double height = UX::boundingRectWithSize(text, QSizeF(rect.width(), UXTextLayoutUnlimited)).height();
    // Half of the spare height goes before the text: 16 points of text in a rectangle 22 points
    // high start at y + 3.
    const QRectF line(rect.x(), rect.y() + (rect.height() - height) / 2, rect.width(), height + 1.0 / 64);
    UX::drawText(painter, [&] { UX::drawInRect(text, &painter, line); });
}
