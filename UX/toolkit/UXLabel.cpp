/*
 * Draws a text block and measures it for layout. The setters store a value, ask for a redraw and
 * invalidate the intrinsic size, which makes the superview lay out again. Measuring and drawing
 * both start from attributedTitle(), which is built afresh from the title and attributes() on each
 * call, so the two see the same font, alignment and line breaks.
 */
#include "UX/toolkit/UXLabel.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSAccessibility+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <QPointer>

UXLabel::UXLabel(const QRectF &frame, QWidget *parent)
    : UXControl(frame, parent)
    , m_Color(UX::velkaPopoverTitleColor())
{
    // The qualified call skips the label's own override, as nothing needs a redraw or a new layout
    // during construction.
    UXControl::setFont(UX::velkaPopoverLabelFont());
}

void UXLabel::setHcenterAlignment(bool hcenterAlignment)
{
    if (hcenterAlignment == m_HCenterAlignment)
        return;
    m_HCenterAlignment = hcenterAlignment;
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void UXLabel::setAlignment(UXTextAlignment alignment)
{
    if (alignment == this->alignment())
        return;
    UXControl::setAlignment(alignment);
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void UXLabel::setLineBreakMode(UXLineBreakMode lineBreakMode)
{
    if (lineBreakMode == m_LineBreakMode)
        return;
    m_LineBreakMode = lineBreakMode;
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void UXLabel::setTitle(const QString &title)
{
    // An equal title is not filtered out: each call redraws, lays out and posts the accessibility
    // change.
    m_Title = title;
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
    setAccessibleName(m_Title);
    UX::postAccessibilityValueChanged(this, m_Title);
}

void UXLabel::setFont(const QFont &font)
{
    UXControl::setFont(font);
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

void UXLabel::setColor(const QColor &color)
{
    m_Color = color;
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

UXTextAttributes UXLabel::attributes() const
{
    UXParagraphStyle paragraph;
    // The alignment is mirrored first, then reduced to its horizontal bits without the
    // AlignAbsolute flag.
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(alignment())) &
                          Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    paragraph.lineBreakMode = m_LineBreakMode;
    return {{NSForegroundColorAttributeName, color()},
            {NSFontAttributeName, font()},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

UXAttributedString UXLabel::attributedTitle() const
{
    if (m_Title.isEmpty())
        return UXAttributedString();
    return UXAttributedString(m_Title, attributes());
}

QRectF UXLabel::titleRect() const
{
    const QRectF b = bounds();
    // The bounds limit the measurement, so the text wraps at the view's width before the block is
    // positioned.
    const QSizeF size = UX::boundingRectWithSize(attributedTitle(), b.size()).size();
    if (m_HCenterAlignment)
        return invertLayoutRectIfDirectionIsRightToLeft(UXGRCenterInRectWithOffset(b, size, QPointF(0, 1)));
    // Starts at the left edge and moves only for an alignment that is right after mirroring. In
    // bounds of 100 by 20 at the origin, a 40 by 14 block then lands at x 60, and at y 3 + 1 = 4.
    double x = b.x();
    if (UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(alignment())) & Qt::AlignRight)
        x += b.width() - size.width();
    return QRectF(x, b.y() + (b.height() - size.height()) / 2 + 1, size.width(), size.height());
}

bool UXLabel::isContentFit() const
{
    const QRectF f = frame();
    // The width serves only as the wrap limit; the height alone decides the result.
    return UX::boundingRectWithSize(attributedTitle(), QSizeF(f.width(), UXTextLayoutUnlimited)).height() <=
           f.height();
}

void UXLabel::sizeToFit()
{
    setFrameSize(
        UX::boundingRectWithSize(attributedTitle(), QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited)).size());
}

void UXLabel::sizeToFitForCurrentHeight()
{
    // It is the current width that is kept as the wrap limit, and the height that follows from the
    // text. The frame then takes the measured width, which may be narrower, so a later call can
    // wrap at that smaller width.
    setFrameSize(
        UX::boundingRectWithSize(attributedTitle(), QSizeF(frame().width(), UXTextLayoutUnlimited)).size());
}

QSizeF UXLabel::intrinsicContentSize() const
{
    if (m_Title.isEmpty())
        return QSizeF(1, 0);
    const double width = m_PreferredMaxLayoutWidth > 0 ? m_PreferredMaxLayoutWidth : UXTextLayoutUnlimited;
    const QSizeF size = UX::boundingRectWithSize(attributedTitle(), QSizeF(width, UXTextLayoutUnlimited)).size();
    // The extra point goes in before rounding, so the result never falls below the measured width:
    // 52.3 by 14.6 becomes 53 by 15.
    return QSizeF(UX::roundHalfAway(size.width() + 1), UX::roundHalfAway(size.height()));
}

void UXLabel::invertLayout()
{
    // Calls UXView's version directly, past UXControl, to leave the stored alignment alone;
    // attributes() and titleRect() mirror it on use, and changing it here too would mirror it
    // twice.
    UXView::invertLayout();
}

void UXLabel::drawRect(QPainter &painter, const QRectF &)
{
    if (m_Title.isEmpty())
        return;
    const UXAttributedString title = attributedTitle();
    const QRectF rect = titleRect();
    UX::drawText(painter, [&] { UX::drawInMeasuredRect(title, &painter, rect); });
}

void UXLabel::mouseDown(const UXEvent &event)
{
    // With an action the press is consumed here: the base class does not see it, and the action
    // does not wait for the release.
    if (!hasAction()) {
        UXControl::mouseDown(event);
        return;
    }
    sendAction();
}

void UXLabel::invalidateIntrinsicContentSize()
{
    // updateGeometry() informs a Qt layout, while setNeedsLayout() reaches a UXView superview,
    // which arranges its subviews itself.
    updateGeometry();
    if (UXView *superview = this->superview())
        superview->setNeedsLayout();
}
