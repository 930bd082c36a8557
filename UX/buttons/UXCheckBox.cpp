/*
 * Draws a check box with its title and toggles it by mouse, Space or accessibility. All three
 * routes end in performClick(), which changes the state and then sends the action; setState() on
 * its own sends none. Drawing and measuring both go through attributedTitle(), which builds the
 * final text from either kind of title, so sizes match what is painted. The action may delete the
 * box, so no code that runs after performClick() may touch a member.
 */
#include "UX/buttons/UXCheckBox.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXFocusRing.h"
#include "UX/toolkit/UXGeometry.h"
#include "UX/toolkit/UXModalSession.h"

#include <QPainter>
#include <QPainterPath>

const UXCheckBoxStyle &UXCheckBoxStyle::standard()
{
    // The values are positional and must stay in the order in which the style declares its fields.
    // The colours are fetched once, on the first call.
    static const UXCheckBoxStyle style{14,
                                       3,
                                       6,
                                       13,
                                       UX::velkaPreferencesControlTitleColor(),
                                       UX::velkaPreferencesControlDisabledTitleColor(),
                                       UX::velkaButtonBorderColor(),
                                       UX::velkaPopoverWindowBackgroundColor(),
                                       QColor(Qt::white),
                                       QColor(Qt::white)};
    return style;
}

UXCheckBox::UXCheckBox(const QRectF &frame, QWidget *parent) : UXControl(frame, parent)
{
    setFont(UX::systemFontOfSize(UXCheckBoxStyle::standard().fontSize));
    setFocusPolicy(Qt::TabFocus);
    UXDisableDuringModalSessions(m_Subscriptions, m_DisabledByModalPanel, this);
}

QString UXCheckBox::title() const
{
    return m_AttributedTitle ? m_AttributedTitle->string() : m_Title;
}

void UXCheckBox::setTitle(const QString &title)
{
    // An attributed title takes precedence in title() and attributedTitle(), so without the reset
    // the new plain title would stay hidden.
    m_AttributedTitle.reset();
    m_Title = title;
    setAccessibleName(title);
    setNeedsDisplay();
}

void UXCheckBox::setAttributedTitle(const UXAttributedString &title)
{
    m_AttributedTitle = title;
    setAccessibleName(title.string());
    setNeedsDisplay();
}

UXAttributedString UXCheckBox::attributedTitle() const
{
    const UXCheckBoxStyle &style = UXCheckBoxStyle::standard();
    UXAttributedString title;
    if (m_AttributedTitle) {
        title = *m_AttributedTitle;
    } else if (!m_Title.isEmpty()) {
        title = UXAttributedString(m_Title, {{NSFontAttributeName, font()},
                                             {NSForegroundColorAttributeName, style.titleColor}});
    }
    // Leaves before the lookup at index 0 below, which needs at least one character.
    if (title.isEmpty())
        return title;
    // The paragraph follows the layout direction; disabled, the grey colour.
    UXParagraphStyle paragraph;
    // Only the first character's paragraph style is kept; it is then applied to the whole title,
    // with its alignment replaced.
    const QVariant stored = title.attributeAtIndex(NSParagraphStyleAttributeName, 0);
    if (stored.canConvert<UXParagraphStyle>())
        paragraph = stored.value<UXParagraphStyle>();
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft)) &
                          Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    title.addAttribute(NSParagraphStyleAttributeName, QVariant::fromValue(paragraph), UXRange{0, title.length()});
    if (!isEnabled())
        title.addAttribute(NSForegroundColorAttributeName, style.disabledTitleColor, UXRange{0, title.length()});
    return title;
}

void UXCheckBox::setState(int state)
{
    // Anything but 1 means unchecked, so 2 or -1 becomes 0.
    state = state == 1 ? 1 : 0;
    if (state == m_State)
        return;
    m_State = state;
    setNeedsDisplay();
}

void UXCheckBox::setHighlighted(bool highlighted)
{
    if (highlighted == m_Highlighted)
        return;
    m_Highlighted = highlighted;
    setNeedsDisplay();
}

void UXCheckBox::performClick()
{
    // Checked here as well as in mouseDown(), because the box may have stopped accepting presses
    // between press and release.
    if (!acceptsPresses())
        return;
    // Set before the action is sent, so a handler that reads the state sees the new one.
    setState(m_State == 1 ? 0 : 1);
    sendAction(); // may delete this box
}

bool UXCheckBox::accessibilityPerformPress()
{
    // Tested here too, since performClick() does not report whether it did anything.
    if (!acceptsPresses())
        return false;
    performClick();
    return true;
}

QRectF UXCheckBox::boxRect() const
{
    const double size = UXCheckBoxStyle::standard().boxSize;
    const QRectF b = bounds();
    // Placed at the left edge and centred in height, then mirrored for right to left. A box of 14
    // in a height of 20 starts 3 from the edge.
    return invertLayoutRectIfDirectionIsRightToLeft(QRectF(b.x(), b.y() + (b.height() - size) / 2, size, size));
}

QRectF UXCheckBox::titleRect() const
{
    const UXCheckBoxStyle &style = UXCheckBoxStyle::standard();
    const QRectF b = bounds();
    const double x = style.boxSize + style.titleGap;
    // A box narrower than the square and gap gets a title width of 0 rather than a negative one.
    const double width = std::max(0.0, b.width() - x);
    // The title may wrap within that width, but its height is capped at the bounds.
    const double height = std::min(b.height(),
                                   UX::boundingRectWithSize(attributedTitle(), QSizeF(width, UXTextLayoutUnlimited))
                                       .height());
    return invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(x, b.y() + (b.height() - height) / 2 + 1, width, height));
}

QSizeF UXCheckBox::intrinsicContentSize() const
{
    const UXCheckBoxStyle &style = UXCheckBoxStyle::standard();
    const QSizeF title = UX::boundingRectWithSize(attributedTitle(), QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited))
                             .size();
    // Gap and spare point are added only with a title. For a box of 14, a gap of 6 and a title
    // 50.3 wide, 71.3 rounds up to 72; without a title the width is 14.
    return QSizeF(std::ceil(style.boxSize + (title.width() > 0 ? style.titleGap + title.width() + 1 : 0)),
                  std::ceil(std::max(style.boxSize + 2, title.height())));
}

void UXCheckBox::sizeToFit()
{
    setFrameSize(intrinsicContentSize());
}

void UXCheckBox::drawRect(QPainter &painter, const QRectF &)
{
    const UXCheckBoxStyle &style = UXCheckBoxStyle::standard();
    const QRectF box = boxRect().adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    painter.save();
    // Fades only the square and tick: restore() comes before the title, which already has its
    // disabled colour.
    if (!enabled)
        painter.setOpacity(0.5);
    if (m_State == 1) {
        QColor fill = style.checkedFillColor;
        if (m_Highlighted)
            fill = UX::mixDarkerAmount(fill, 0.15);
        UXFillRoundedRect(painter, fill, box, style.cornerRadius);
        // Darkened from the unpressed fill, so the border stays the same while the inside darkens
        // under a press.
        UXStrokeRoundedRect(painter, UX::mixDarkerAmount(style.checkedFillColor, 0.2), box, style.cornerRadius);
        // The tick (not mirrored in right to left): down, then up to the far corner (y up).
        QPainterPath tick;
        // Fractions of the inset square, so the tick scales with the box size.
        tick.moveTo(box.x() + box.width() * 0.24, box.y() + box.height() * 0.52);
        tick.lineTo(box.x() + box.width() * 0.43, box.y() + box.height() * 0.30);
        tick.lineTo(box.x() + box.width() * 0.77, box.y() + box.height() * 0.74);
        QPen pen(style.markColor, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else {
        UXFillRoundedRect(painter, m_Highlighted ? UX::mixDarkerAmount(style.boxFillColor, 0.1) : style.boxFillColor, box,
                          style.cornerRadius);
        UXStrokeRoundedRect(painter, style.boxBorderColor, box, style.cornerRadius);
    }
    painter.restore();

    const UXAttributedString title = attributedTitle();
    if (!title.isEmpty()) {
        const QRectF rect = titleRect();
        UX::drawText(painter, [&] { UX::drawInMeasuredRect(title, &painter, rect); });
    }
    // Comes last, so the ring lies over box and title, and it follows the full square rather than
    // the inset one.
    if (UX::showsFocusRing(*this))
        UX::drawFocusRing(painter, UX::bezierPathWithRoundedRect(boxRect(), style.cornerRadius), bounds());
}

void UXCheckBox::mouseDown(const UXEvent &)
{
    if (!acceptsPresses())
        return;
    setHighlighted(true);
    // The highlight follows the pointer in and out of the bounds until release; letting go outside
    // leaves the state unchanged.
    mouseTrackWithBlock([this](const UXEvent &event, const QPointF &location) {
        const bool inside = bounds().contains(location);
        if (event.type() != UXEventTypeLeftMouseUp) {
            setHighlighted(inside);
            return;
        }
        // Cleared before the click, since the box may no longer exist afterwards.
        setHighlighted(false);
        if (inside)
            performClick(); // may delete this box: nothing after it
    });
}

void UXCheckBox::keyDown(const UXEvent &event)
{
    // Space is consumed even when the box refuses presses; with Command held, or for other keys,
    // the event goes to the base class.
    if (event.characters() == QStringLiteral(" ") && !event.modifierFlagsPresent(UXEventModifierFlagCommand)) {
        performClick();
        return;
    }
    UXControl::keyDown(event);
}
