/*
 * Draws a table column's title in a filled, framed cell, with one shared style supplying the
 * colours, font size and inset. Drawing paints the frame first, then measures the title in the
 * inset rect and centres it vertically. The interface's direction decides both the side of the
 * inset and the alignment, so the two must change together.
 */
#include "UX/toolkit/UXTableHeaderCell.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <QPainter>

const UXTableHeaderCellStyle &UXTableHeaderCellStyle::standard()
{
    // Built at the first call and shared by every cell afterwards; the values follow the order of
    // the struct's fields.
    static const UXTableHeaderCellStyle style{UX::velkaFirewallTableHeaderFillColor(), UX::gridColor(),
                                              UX::velkaPreferencesControlTitleColor(), 11, 10};
    return style;
}

UXTextAttributes UXTableHeaderCell::attributes() const
{
    const UXTableHeaderCellStyle &style = UXTableHeaderCellStyle::standard();
    UXParagraphStyle paragraph;
    paragraph.alignment = UX::uiLayoutDirectionRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
    paragraph.lineBreakMode = UXLineBreakByTruncatingTail;
    return {{NSFontAttributeName, UX::systemFontOfSize(style.fontSize)},
            {NSForegroundColorAttributeName, style.textColor},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

QRectF UXTableHeaderCell::titleRectForBounds(const QRectF &frame) const
{
    const double inset = UXTableHeaderCellStyle::standard().textInset;
    // A frame at x 20, 100 wide, gives a title from 30 to 120 left to right, and from 20 to 110
    // right to left.
    if (UX::uiLayoutDirectionLeftToRight())
        return QRectF(frame.x() + inset, frame.y(), frame.width() - inset, frame.height());
    return QRectF(frame.x(), frame.y(), frame.width() - inset, frame.height());
}

void UXTableHeaderCell::draw(QPainter &painter, const QRectF &frame, UXView *) const
{
    const UXTableHeaderCellStyle &style = UXTableHeaderCellStyle::standard();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    UXFillRect(painter, style.fillColor, frame);
    UX::strokePath(painter, UX::bezierPathWithRect(frame.adjusted(0.5, 0.5, -0.5, -0.5)), style.strokeColor);
    painter.restore();

    const UXAttributedString title(m_Title, attributes());
    const QRectF rect = titleRectForBounds(frame);
    // A column no wider than the inset leaves no room for text, so only its frame is drawn.
    if (title.isEmpty() || rect.width() <= 0)
        return;
    const double height = UX::boundingRectWithSize(title, QSizeF(rect.width(), UXTextLayoutUnlimited)).height();
    // In a frame 23 high, a title 13 high starts at frame.y() + 5. The box is 1/64 higher than the
    // measured text, so it isn't an exact fit.
    const QRectF line(rect.x(), rect.y() + (rect.height() - height) / 2, rect.width(), height + 1.0 / 64);
    UX::drawText(painter, [&] { UX::drawInRect(title, &painter, line); });
}
