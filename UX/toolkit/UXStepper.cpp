/*
 * Keeps an integer within its bounds and changes it one increment at a time from clicks, arrow
 * keys or direct calls, all of which end in step(), the one place that sends the action. Setting
 * the value or a bound clamps silently and sends nothing. Since the action may delete the control,
 * a caller of step() must touch no member afterwards.
 */
#include "UX/toolkit/UXStepper.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/UXEvent.h"
#include "UX/toolkit/UXFocusRing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr double kCornerRadius = 4;

// A small filled triangle pointing up or down, centred in the rect.
QPainterPath arrowPath(const QRectF &rect, bool up)
{
    // A half 15 wide gives a triangle 7 by 3.5; one 9 wide gives 5 by 2.5. y grows upwards here,
    // so the up arrow's tip has the larger y.
    const double width = std::min(7.0, rect.width() - 4);
    const double height = width * 0.5;
    const QPointF center = rect.center();
    QPainterPath path;
    const double tipY = up ? center.y() + height / 2 : center.y() - height / 2;
    const double baseY = up ? center.y() - height / 2 : center.y() + height / 2;
    path.moveTo(center.x() - width / 2, baseY);
    path.lineTo(center.x() + width / 2, baseY);
    path.lineTo(center.x(), tipY);
    path.closeSubpath();
    return path;
}

} // namespace

UXStepper::UXStepper(const QRectF &frame, QWidget *parent) : UXControl(frame, parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void UXStepper::setMinValue(int value)
{
    // Raising the minimum past the maximum lifts the maximum too, since std::clamp needs low <=
    // high: from 0 to 100, a minimum of 150 leaves 150 for both bounds and the value.
    m_MinValue = value;
    m_MaxValue = std::max(m_MaxValue, value);
    setIntValue(m_Value);
}

void UXStepper::setMaxValue(int value)
{
    m_MaxValue = value;
    m_MinValue = std::min(m_MinValue, value);
    setIntValue(m_Value);
}

void UXStepper::setIntValue(int value)
{
    m_Value = std::clamp(value, m_MinValue, m_MaxValue);
}

void UXStepper::stepUp()
{
    step(1);
}

void UXStepper::stepDown()
{
    step(-1);
}

void UXStepper::step(int sign)
{
    // Added in 64 bits, so a value near the limits of int can't overflow before the clamp. With
    // value 95, increment 10 and maximum 100, 105 becomes 100. The action goes out even when the
    // value was already at its bound.
    const qint64 next = qint64(m_Value) + qint64(sign) * m_Increment;
    m_Value = int(std::clamp<qint64>(next, m_MinValue, m_MaxValue));
    sendAction(); // may delete this control: nothing after it
}

QRectF UXStepper::upRectForBounds(const QRectF &bounds)
{
    return QRectF(bounds.x(), bounds.y() + bounds.height() / 2, bounds.width(), bounds.height() / 2);
}

QRectF UXStepper::downRectForBounds(const QRectF &bounds)
{
    return QRectF(bounds.x(), bounds.y(), bounds.width(), bounds.height() / 2);
}

void UXStepper::drawRect(QPainter &painter, const QRectF &)
{
    // Half a point in, so the one-point border falls on whole pixels.
    const QRectF bezel = bounds().adjusted(0.5, 0.5, -0.5, -0.5);
    UX::velkaButtonBackgroundGradient().drawInRoundedRect(painter, bezel, kCornerRadius, 90);
    if (m_Pressed != 0) {
        painter.save();
        // The pushed gradient is drawn over the whole bezel but clipped to one half, which keeps
        // its shading and round corners in line with the normal one.
        painter.setClipRect(m_Pressed > 0 ? upRectForBounds(bounds()) : downRectForBounds(bounds()));
        UX::velkaPushedButtonBackgroundGradient().drawInRoundedRect(painter, bezel, kCornerRadius, 90);
        painter.restore();
    }
    UXStrokeRoundedRect(painter, UX::velkaButtonBorderColor(), bezel, kCornerRadius);
    const double middle = bounds().y() + bounds().height() / 2;
    painter.setPen(UX::defaultPen(UX::velkaButtonBorderColor(), 1));
    painter.drawLine(QPointF(bezel.x() + 2, middle), QPointF(UX::maxX(bezel) - 2, middle));
    const QColor arrow = isEnabled() ? UX::controlTextColor() : UX::disabledControlTextColor();
    painter.fillPath(arrowPath(upRectForBounds(bounds()), true), arrow);
    painter.fillPath(arrowPath(downRectForBounds(bounds()), false), arrow);
    if (UX::showsFocusRing(*this))
        UX::drawFocusRing(painter, UX::bezierPathWithRoundedRect(bezel, kCornerRadius), bounds());
}

void UXStepper::keyDown(const UXEvent &event)
{
    if (isEnabled() && event.keyCode() == Qt::Key_Up) {
        step(1); // may delete this control
        return;
    }
    if (isEnabled() && event.keyCode() == Qt::Key_Down) {
        step(-1); // may delete this control
        return;
    }
    UXControl::keyDown(event);
}

void UXStepper::mouseDown(const UXEvent &event)
{
    if (!isEnabled())
        return;
    const QPointF location = event.locationInView(this);
    m_Pressed = upRectForBounds(bounds()).contains(location) ? 1 : -1;
    setNeedsDisplay();
    mouseTrackWithBlock([this](const UXEvent &tracked, const QPointF &) {
        if (tracked.type() != UXEventTypeLeftMouseUp)
            return;
        // The half chosen at the press decides the step. It is copied and cleared before step(),
        // because the highlight must be gone, and the member no longer needed, when the action
        // runs.
        const int sign = m_Pressed;
        m_Pressed = 0;
        setNeedsDisplay();
        step(sign); // may delete this control: return after it
    });
}
