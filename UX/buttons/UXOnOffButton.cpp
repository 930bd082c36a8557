/*
 * Keeps a boolean and a knob offset in step and draws the switch from the offset, not from the
 * boolean. A press reaches mouseDown(), which either calls performClick() at once or follows a
 * drag of the knob and decides on release. performClick() changes the value first and then lets
 * the base class send the action. Each change of value goes through setBoolValue() to
 * setSliderOffset(), the only method that writes the offset. The offset is measured from the left
 * in both interface directions, so the code that tells on from off swaps sides in a right-to-left
 * interface.
 */
#include "UX/buttons/UXOnOffButton.h"

#include "UX/toolkit/NSAccessibility+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXEvent.h"
#include "base/KRScheduler.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

// The value member starts at true so that the call below passes the same-value check. Left to
// right the offset is already 0 and stays there; right to left it goes from 0 to 15.
UXOnOffButton::UXOnOffButton(const QRectF &frame, QWidget *parent) : UXButton(frame, parent)
{
    // Starts on, then turns off: the knob goes to the off end of the
    // interface's direction (not on screen yet, so at once).
    setBoolValue(false);
}

const UXOnOffButtonLook &UXOnOffButton::look()
{
    static const UXOnOffButtonLook l;
    return l;
}

bool UXOnOffButton::isRightToLeft() const
{
    return UX::uiLayoutDirectionRightToLeft();
}

// --- Value and knob -------------------------------------------------------------

void UXOnOffButton::setBoolValue(bool value)
{
    setBoolValue(value, true);
}

void UXOnOffButton::setBoolValue(bool value, bool)
{
    if (value == m_BoolValue)
        return;
    // Stored before the knob moves, so a repaint during the steps already finds the new value. The
    // accessibility notice goes out after the move.
    m_BoolValue = value;
    const double end = value ? look().maxOffset : 0;
    setSliderOffset(isRightToLeft() ? look().maxOffset - end : end, true);
    UX::postAccessibilityValueChanged(this, accessibilityValue().toString());
}

void UXOnOffButton::setSliderOffset(double offset)
{
    setSliderOffset(offset, false);
}

// The m_Stepping test refuses a second stepped move inside a running one: a nested call sets its
// offset at once, and the outer loop then goes on from there to its own target.
bool UXOnOffButton::canStepSlider() const
{
    return !m_Stepping && !UXAnimationClock::shared().areAnimationsInstant() && !UX::isTransitionInProgress() &&
           UX::isAnimationAllowed(*this);
}

void UXOnOffButton::setSliderOffset(double offset, bool animated)
{
    const UXOnOffButtonLook &l = look();
    const double target = std::clamp(offset, 0.0, l.maxOffset);
    // std::clamp passes a NaN through, because it compares false with both limits; caught here, it
    // never reaches the stored offset.
    if (std::isnan(target) || std::abs(m_SliderOffset - target) < l.snapDistance)
        return;
    if (animated && std::abs(m_SliderOffset - target) > l.step && canStepSlider()) {
        // Drawn steps inside the call; the waits dispatch nothing, so no
        // event reaches the switch before the knob is at its end.
        m_Stepping = true;
        KRScheduler &scheduler = KRScheduler::current();
        // From 12 to 0 the knob is drawn at 7 and 2, and the assignment after the loop puts it at
        // 0. Stopping at one step or less keeps it from overshooting.
        while (std::abs(m_SliderOffset - target) > l.step) {
            m_SliderOffset += target > m_SliderOffset ? l.step : -l.step;
            repaint();
            scheduler.sleep(l.stepInterval);
        }
        m_Stepping = false;
    }
    m_SliderOffset = target;
    setNeedsDisplay();
}

// --- Presses --------------------------------------------------------------------

void UXOnOffButton::performClick()
{
    if (!acceptsPresses())
        return;
    // Before the base class call, so that the action's receiver reads the new value from
    // boolValue().
    setBoolValue(!m_BoolValue);
    UXButton::performClick(); // may delete the switch
}

void UXOnOffButton::mouseDown(const UXEvent &event)
{
    if (!acceptsPresses())
        return;
    const QPointF location = event.locationInView(this);
    if (!sliderPath().contains(location)) {
        performClick();
        return;
    }

    struct Drag
    {
        double startOffset;
        double offset;
        bool clicked = true;
        QPointF last;
    };
    // Shared, because the tracking block runs once for each event and every run must see what the
    // earlier ones left.
    auto drag = std::make_shared<Drag>(Drag{m_SliderOffset, m_SliderOffset, true, location});
    setHighlighted(true);
    mouseTrackWithBlock([this, drag](const UXEvent &e, const QPointF &at) {
        // Once cleared it stays cleared: a knob moved away and brought back to its start springs
        // back, while one pressed without any movement toggles.
        if (drag->clicked && at != drag->last)
            drag->clicked = false;
        // Summed up here and not in m_SliderOffset, which ignores moves under half a point and
        // stops at the ends. Slow drags of 0.3 a time thus still add up, and a pointer that went 4
        // past an end must come back 4 before the knob follows.
        drag->offset += at.x() - drag->last.x();
        drag->last = at;
        setSliderOffset(drag->offset, false);
        if (e.type() != UXEventTypeLeftMouseUp)
            return;

        // Done before performClick(), since no member may be touched once the action has run.
        setHighlighted(false);
        // Compares the clamped knob position, not the pointer's path: dragging a knob at 0 further
        // left leaves the distance at 0 and does not toggle. Released at 6, the knob goes on to 11
        // and then 15.
        if (!drag->clicked && std::abs(m_SliderOffset - drag->startOffset) < look().toggleDistance) {
            setSliderOffset(drag->startOffset, true); // springs back: no change, no action
            return;
        }
        performClick(); // may delete the switch
    });
}

// --- Geometry -------------------------------------------------------------------

QRectF UXOnOffButton::bezelRect() const
{
    // In bounds of 40 × 24 the centred track spans y 3 to 21; the shift makes that 4 to 22, and
    // the lost point of height comes off the top, leaving 4 to 21.
    QRectF track = invertLayoutRectIfDirectionIsRightToLeft(
        UXGRCenterInRect(bounds(), look().trackSize).translated(0, 1));
    track.setHeight(track.height() - 1);
    return track;
}

QRectF UXOnOffButton::sliderRect() const
{
    const UXOnOffButtonLook &l = look();
    const QRectF track = bezelRect();
    // The sizes depend on each other: track 32 less knob 15 less an inset of 1 on each side leaves
    // the offset range of 15. Change one and the knob no longer stops evenly at both ends.
    return QRectF(track.x() + l.knobInset + m_SliderOffset, track.y() + l.knobInset, l.knobSide, l.knobSide);
}

QRectF UXOnOffButton::bezelBackgroundRect() const
{
    const QRectF track = bezelRect();
    const QRectF knob = sliderRect();
    // Twice the track's width, so that each half, starting at the knob's centre, reaches past its
    // end of the track at any offset. The overhang is cut off by the clip in drawBezel().
    return QRectF(UX::midX(knob) - track.width(), track.y(), 2 * track.width(), track.height());
}

namespace {

enum class StripPart { None, Left, Right, Whole };

QRectF stripPart(const QRectF &strip, StripPart part)
{
    const double half = strip.width() / 2;
    switch (part) {
    case StripPart::None:
        return QRectF();
    case StripPart::Left:
        return QRectF(strip.x(), strip.y(), half, strip.height());
    case StripPart::Right:
        return QRectF(strip.x() + half, strip.y(), half, strip.height());
    case StripPart::Whole:
        return strip;
    }
    return QRectF();
}

// The part of the strip on the left end's side of the knob: the on side in
// a left-to-right interface, the off side in a right-to-left one.
StripPart leftEndPart(double offset, double maxOffset)
{
    // Within one point of an end a single colour fills the whole strip; in between, the seam lies
    // under the middle of the knob.
    if (offset <= 1)
        return StripPart::None;
    if (offset >= maxOffset - 1)
        return StripPart::Whole;
    return StripPart::Left;
}

// The complement of a part, so that the on and off rectangles together cover the strip once,
// without gap or overlap.
StripPart otherPart(StripPart part)
{
    switch (part) {
    case StripPart::None:
        return StripPart::Whole;
    case StripPart::Left:
        return StripPart::Right;
    case StripPart::Right:
        return StripPart::Left;
    case StripPart::Whole:
        return StripPart::None;
    }
    return StripPart::None;
}

} // namespace

QRectF UXOnOffButton::bezelBackgroundOnRect() const
{
    const StripPart left = leftEndPart(m_SliderOffset, look().maxOffset);
    return stripPart(bezelBackgroundRect(), isRightToLeft() ? otherPart(left) : left);
}

QRectF UXOnOffButton::bezelBackgroundOffRect() const
{
    const StripPart left = leftEndPart(m_SliderOffset, look().maxOffset);
    return stripPart(bezelBackgroundRect(), isRightToLeft() ? left : otherPart(left));
}

QPainterPath UXOnOffButton::bezelPath() const
{
    return UX::bezierPathWithRoundedRect(bezelRect(), look().trackRadius);
}

QPainterPath UXOnOffButton::focusRingPath() const
{
    return bezelPath();
}

QPainterPath UXOnOffButton::sliderPath() const
{
    return UX::bezierPathWithRoundedRect(sliderRect(), look().knobRadius);
}

QPainterPath UXOnOffButton::sliderStrokePath() const
{
    return UX::bezierPathWithRoundedRect(sliderRect().adjusted(1, 1, -1, -1), look().knobStrokeRadius);
}

const UXGradient &UXOnOffButton::sliderGradient() const
{
    return look().knobGradient;
}

QPainterPath UXOnOffButton::onIconPath() const
{
    const UXOnOffButtonLook &l = look();
    const QRectF knob = sliderRect();
    // Both marks travel with the knob, so the one that does not apply leaves the track and is
    // clipped. With the track at x 4 to 36, left to right, the bar lies at 12 when on and at -3
    // when off.
    const double x = knob.x() + (isRightToLeft() ? l.onIconXRightToLeft : l.onIconX);
    const double y = knob.y() + (knob.height() - l.onIconSize.height()) / 2;
    return UX::bezierPathWithRect(QRectF(QPointF(x, y), l.onIconSize));
}

QPainterPath UXOnOffButton::offIconPath() const
{
    const UXOnOffButtonLook &l = look();
    const QRectF knob = sliderRect();
    const double x = knob.x() + (isRightToLeft() ? l.offIconXRightToLeft : l.offIconX);
    const double y = knob.y() + (knob.height() - l.offIconSide) / 2;
    return UX::strokedOutline(UX::bezierPathWithOvalRect(QRectF(x, y, l.offIconSide, l.offIconSide)),
                              l.offIconLineWidth);
}

QColor UXOnOffButton::bezelStrokeColor() const
{
    const UXOnOffButtonLook &l = look();
    // Made the share of on in both directions, then used for each channel: a third of the way, red
    // is 153 - 34 / 3, about 142.
    double t = m_SliderOffset / l.maxOffset;
    if (isRightToLeft())
        t = 1 - t;
    const auto blend = [t](int off, int on) { return (off + (on - off) * t) / 255.0; };
    return UX::colorWithDeviceRGBA(blend(l.rimOffColor.red(), l.rimOnColor.red()),
                                   blend(l.rimOffColor.green(), l.rimOnColor.green()),
                                   blend(l.rimOffColor.blue(), l.rimOnColor.blue()), 1.0);
}

// --- Drawing --------------------------------------------------------------------

void UXOnOffButton::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    // The knob comes last so that it covers the seam between the two colours.
    UXButton::drawRect(painter, dirtyRect);
    drawSlider(painter);
}

void UXOnOffButton::drawBezelBackground(QPainter &painter)
{
    const UXOnOffButtonLook &l = look();
    const QRectF on = bezelBackgroundOnRect();
    const QRectF off = bezelBackgroundOffRect();
    if (!on.isEmpty())
        UXFillRect(painter, l.onColor, on);
    if (!off.isEmpty())
        UXFillRect(painter, l.offColor, off);
    if (m_ShowIcons) {
        UX::fillPath(painter, onIconPath(), l.onIconColor);
        UX::fillPath(painter, offIconPath(), l.offIconColor);
    }
}

void UXOnOffButton::drawBezel(QPainter &painter)
{
    const QPainterPath path = bezelPath();
    painter.save();
    // Intersected, so that a clip already set on the painter stays in force.
    painter.setClipPath(path, Qt::IntersectClip);
    drawBezelBackground(painter);
    // Clipped to the track, only the inner half of the rim and its shadow
    // show: an inner rim.
    const QColor rim = bezelStrokeColor();
    UX::drawWithShadow(painter, look().rimShadow, path.boundingRect().adjusted(-1, -1, 1, 1),
                       [&](QPainter &p) { UX::strokePath(p, path, rim, 1); });
    painter.restore();
}

void UXOnOffButton::drawSlider(QPainter &painter)
{
    const QPainterPath path = sliderPath();
    painter.save();
    // The black fill casts the shadow; the gradient covers it, white on top.
    UX::drawWithShadow(painter, look().knobShadow, path.boundingRect().adjusted(-1, -1, 1, 1), [&](QPainter &p) {
        UX::fillPath(p, path, Qt::black);
        sliderGradient().drawInBezierPath(p, path, -90);
    });
    painter.restore();
    UX::strokePath(painter, sliderStrokePath(), look().knobStrokeColor, 1);
}
