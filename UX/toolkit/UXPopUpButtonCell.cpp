/*
 * Draws a pop-up button's closed face: bezel, arrows, then the title. The title is stored with
 * whatever attributes it was given and turned black only when it is asked for as drawn. Both
 * layout rectangles are computed from the same style widths, so title and arrows do not overlap,
 * and they swap sides in a right-to-left interface.
 */
#include "UX/toolkit/UXPopUpButtonCell.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXGeometry.h"

#include <QPainter>

const UXPopUpButtonCellStyle &UXPopUpButtonCellStyle::standard()
{
    static const UXPopUpButtonCellStyle style{13, UX::controlTextColor(), UX::velkaButtonBorderColor(), 4, 8, 22};
    return style;
}

// The title keeps the control text colour here; attributedTitle() replaces it with black on the
// way to the screen. The paragraph style cuts a long title at its tail.
void UXPopUpButtonCell::setTitle(const QString &title)
{
    const UXPopUpButtonCellStyle &style = UXPopUpButtonCellStyle::standard();
    UXParagraphStyle paragraph;
    paragraph.lineBreakMode = UXLineBreakByTruncatingTail;
    m_Title = UXAttributedString(title, {{NSFontAttributeName, UX::systemFontOfSize(style.fontSize)},
                                         {NSForegroundColorAttributeName, style.titleColor},
                                         {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}});
}

UXAttributedString UXPopUpButtonCell::attributedTitle() const
{
    return blackTitle(m_Title);
}

UXAttributedString UXPopUpButtonCell::blackTitle(const UXAttributedString &title)
{
    // An empty title has no first character to take attributes from.
    if (title.isEmpty())
        return title;
    UXTextAttributes attributes = title.attributesAtIndex(0);
    attributes.insert(NSForegroundColorAttributeName, QColor(Qt::black));
    return UXAttributedString(title.string(), attributes);
}

QRectF UXPopUpButtonCell::titleRectForBounds(const QRectF &frame) const
{
    const UXPopUpButtonCellStyle &style = UXPopUpButtonCellStyle::standard();
    const QRectF rect(frame.x() + style.titleInset, frame.y(),
                      frame.width() - style.titleInset - style.indicatorWidth, frame.height());
    if (UX::uiLayoutDirectionLeftToRight())
        return rect;
    // Mirrors the rectangle within the frame. For a frame from 0 to 200, the left-to-right title
    // spans 8 to 178, and the mirrored one starts at 0 + 200 - 178 = 22 and ends at 192.
    return QRectF(frame.x() + UX::maxX(frame) - UX::maxX(rect), rect.y(), rect.width(), rect.height());
}

QRectF UXPopUpButtonCell::indicatorRectForBounds(const QRectF &frame) const
{
    const double width = UXPopUpButtonCellStyle::standard().indicatorWidth;
    const double x = UX::uiLayoutDirectionLeftToRight() ? UX::maxX(frame) - width : frame.x();
    // The 16-point image is centred in the 22-point strip, which leaves 3 points on either side.
    return UXGRCenterInRect(QRectF(x, frame.y(), width, frame.height()), QSizeF(16, 16));
}

void UXPopUpButtonCell::draw(QPainter &painter, const QRectF &frame, UXView &) const
{
    const UXPopUpButtonCellStyle &style = UXPopUpButtonCellStyle::standard();
    // The half-point inset keeps a one-point outline inside the frame instead of straddling its
    // edge.
    const QRectF bezel = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    UX::velkaButtonBackgroundGradient().drawInRoundedRect(painter, bezel, style.cornerRadius, 90);
    UXStrokeRoundedRect(painter, style.borderColor, bezel, style.cornerRadius);
    UX::drawInRect(painter, UX::comboButtonImage(style.titleColor), indicatorRectForBounds(frame), 1.0);

    const UXAttributedString title = attributedTitle();
    const QRectF rect = titleRectForBounds(frame);
    // A frame 30 points wide or less has no room left after the inset and the arrows, so only the
    // bezel and arrows are drawn.
    if (title.isEmpty() || rect.width() <= 0)
        return;
    const double height = UX::boundingRectWithSize(title, QSizeF(rect.width(), UXTextLayoutUnlimited)).height();
    // Centres the measured height: 16 points in a frame of 24 start 4 points in. The extra 1/64 is
    // slack, so that rounding does not make the text too high for its rectangle.
    const QRectF line(rect.x(), rect.y() + (rect.height() - height) / 2, rect.width(), height + 1.0 / 64);
    UX::drawText(painter, [&] { UX::drawInRect(title, &painter, line); });
}
