/*
 * Animates an arc that grows, shrinks and turns on a circle centred in the view. The arc is
 * computed at each draw from the time elapsed since the start, so a skipped frame does not shift
 * the animation. start() and stop() set and clear that start time, and updateFrames() keeps
 * redraws coming only while it is set and the view is visible.
 */
#include "UX/toolkit/UXSpinningIndicator.h"

#include "base/KRWhileAlive.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXAnimation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kMargin = 30;

const QColor &defaultStrokeColor()
{
    static const QColor color = UX::colorWithDeviceU8_RGBA(110, 180, 63, 255);
    return color;
}

} // namespace

UXSpinningIndicator::UXSpinningIndicator(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent), m_StrokeColor(defaultStrokeColor())
{
}

QRectF UXSpinningIndicator::circleBounds() const
{
    // Only the size matters here, as center() gives the position. A 100 by 80 view with a stroke
    // of 4 gives 80 - 30 - 4 = 46; a view smaller than the margin gives 0.
    const double s = std::max(0.0, std::min(bounds().width(), bounds().height()) - kMargin - m_StrokeWidth);
    return QRectF(0, 0, s, s);
}

QPointF UXSpinningIndicator::center() const
{
    return QPointF(UX::midX(bounds()), UX::midY(bounds()));
}

void UXSpinningIndicator::start()
{
    // Calling this again starts the animation over.
    m_StartTime = KRScheduler::current().now();
    updateFrames();
    setNeedsDisplay();
}

void UXSpinningIndicator::stop()
{
    m_StartTime.reset();
    updateFrames();
    setNeedsDisplay();
}

void UXSpinningIndicator::setRunning(bool running)
{
    setHidden(!running);
    // Checked so that a repeated true does not restart a running arc.
    if (running && !isStarted())
        start();
    else if (!running)
        stop();
}

void UXSpinningIndicator::setStrokeWidth(double width)
{
    if (width == m_StrokeWidth)
        return;
    m_StrokeWidth = width;
    setNeedsDisplay();
}

void UXSpinningIndicator::setStrokeColor(const QColor &color)
{
    if (!color.isValid() || color == m_StrokeColor)
        return;
    m_StrokeColor = color;
    setNeedsDisplay();
}

void UXSpinningIndicator::setFillColor(const QColor &color)
{
    if (!color.isValid() || color == m_FillColor)
        return;
    m_FillColor = color;
    setNeedsDisplay();
}

UXSpinningIndicator::Arc UXSpinningIndicator::arcAtTime(double elapsed)
{
    Arc arc;
    const double t = std::max(0.0, elapsed);
    // Growth and shrinking repeat every kGroupDuration. The rotation below uses t with its own
    // period instead of u, so it does not jump when a group starts over.
    const double u = std::fmod(t, kGroupDuration);
    // Outside its animation a stroke end is its own value (the end 1, the start 0).
    if (u < kStrokeDuration)
        arc.strokeEnd = UXAnimation::curveValue(UXAnimationCurveEaseInEaseOut, u / kStrokeDuration);
    if (u >= kStrokeStartDelay && u < kStrokeStartDelay + kStrokeDuration)
        arc.strokeStart =
            UXAnimation::curveValue(UXAnimationCurveEaseInEaseOut, (u - kStrokeStartDelay) / kStrokeDuration);
    arc.rotation = -2 * std::numbers::pi * std::fmod(t, kRotationPeriod) / kRotationPeriod;
    return arc;
}

UXSpinningIndicator::Arc UXSpinningIndicator::currentArc() const
{
    if (!m_StartTime)
        return Arc();
    return arcAtTime(KRScheduler::current().now() - *m_StartTime);
}

void UXSpinningIndicator::updateFrames()
{
    if (m_StartTime && isVisible()) {
        m_Frames.start(KR::whileAlive(this, &UXSpinningIndicator::setNeedsDisplay));
    } else {
        m_Frames.stop();
    }
}

void UXSpinningIndicator::viewDidAppear()
{
    // The start time is kept while the view is hidden, so the arc reappears where it would have
    // been by now.
    updateFrames();
}

void UXSpinningIndicator::viewDidDisappear()
{
    updateFrames();
}

void UXSpinningIndicator::drawRect(QPainter &painter, const QRectF &)
{
    const QPointF c = center();
    const double r = radius();
    if (r <= 0)
        return;
    if (m_FillColor.alpha() > 0)
        UX::fillPath(painter, UX::bezierPathWithOvalRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r)), m_FillColor);
    const Arc arc = currentArc();
    const double length = arc.strokeEnd - arc.strokeStart;
    // Nothing to stroke, for instance at time 0 when both ends are at 0; the fill is already
    // drawn.
    if (length <= 0)
        return;
    // Turns fractions of the circle into degrees falling from 90: ends of 0.25 and 0.75 without
    // rotation run from 0 to -180. The rotation is zero or negative, so it turns the arc the same
    // way.
    const double start = 90 - 360 * arc.strokeStart + arc.rotation * 180 / std::numbers::pi;
    QPainterPath path;
    UX::appendArc(path, c, r, start, start - 360 * length, true);
    UX::strokePath(painter, path, m_StrokeColor, m_StrokeWidth);
}
