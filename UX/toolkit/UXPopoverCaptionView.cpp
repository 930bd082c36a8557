/*
 * Paints a caption shape and a centred, shadowed title on top of it. Setters only store their
 * value and ask for a repaint; the shape, attributes and title rectangle are worked out afresh
 * from the bounds at each drawing. Nothing is cached, so a resize leaves no stale layout behind.
 */
#include "UX/toolkit/UXPopoverCaptionView.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <QPainter>

const UXPopoverCaptionViewStyle &UXPopoverCaptionViewStyle::standard()
{
    static const UXPopoverCaptionViewStyle style{
        12, UX::velkaPopoverWindowBackgroundColor(), UX::colorWithDeviceU8_RGBA(255, 255, 255, 217),
        UXShadow{UX::colorWithDeviceU8_RGBA(0, 0, 0, 47), QSizeF(0, -1), 1}};
    return style;
}

void UXPopoverCaptionView::setTitle(const QString &title)
{
    m_Title = title;
    setNeedsDisplay();
}

void UXPopoverCaptionView::setFillColor(const std::optional<QColor> &color)
{
    // Both sides are optionals, so clearing a colour that is already clear also counts as no
    // change.
    if (color == m_FillColor)
        return;
    m_FillColor = color;
    setNeedsDisplay();
}

UXTextAttributes UXPopoverCaptionView::titleAttributes() const
{
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignHCenter;
    return {{NSFontAttributeName, UX::velkaPopoverHeaderFont()},
            {NSForegroundColorAttributeName, UXPopoverCaptionViewStyle::standard().titleColor},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

QRectF UXPopoverCaptionView::titleRect() const
{
    const QRectF shape =
        UX::bezierPathWithWindowCaptionRect(bounds(), UXPopoverCaptionViewStyle::standard().cornerRadius)
            .boundingRect();
    const UXAttributedString title(m_Title, titleAttributes());
    const double height = UX::boundingRectWithSize(title, QSizeF(shape.width(), UXTextLayoutUnlimited)).height();
    // The height is measured at the shape's full width, then centred: a title 18 high in a shape
    // 40 high starts 11 points in.
    return QRectF(shape.x(), shape.y() + (shape.height() - height) / 2, shape.width(), height);
}

void UXPopoverCaptionView::drawRect(QPainter &painter, const QRectF &)
{
    const UXPopoverCaptionViewStyle &style = UXPopoverCaptionViewStyle::standard();
    const QPainterPath caption = UX::bezierPathWithWindowCaptionRect(bounds(), style.cornerRadius);
    // Without a colour of its own the view falls back to the style's at drawing time.
    UX::fillPath(painter, caption, m_FillColor.value_or(style.fillColor));
    if (m_Title.isEmpty())
        return;
    const UXAttributedString title(m_Title, titleAttributes());
    const QRectF rect = titleRect();
    UX::drawText(painter, [&] {
        painter.save();
        // The clip keeps the title and its shadow within the rounded shape. It intersects with the
        // painter's present clip rather than replacing it, and the restore below takes it off
        // again.
        painter.setClipPath(caption, Qt::IntersectClip);
        UX::drawWithShadow(painter, style.titleShadow, bounds(),
                           [&](QPainter &p) { UX::drawInMeasuredRect(title, &p, rect); });
        painter.restore();
    });
}
