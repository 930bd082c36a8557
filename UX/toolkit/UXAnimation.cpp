/*
 * Runs each animation as a chain of one-shot posts to the scheduler. start() marks it running and
 * posts the first frame, tick() hands curved progress to the step and posts the next, and end() is
 * the common exit of tick(), stop() and finish(). The clock's running count rises in start() and
 * falls once, in end() or else in the destructor.
 */
#include "UX/toolkit/UXAnimation.h"

#include <algorithm>
#include <cmath>

namespace {

// A cubic timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1): y for x.
double cubicTiming(double x1, double y1, double x2, double y2, double x)
{
    // One coordinate of the curve at parameter t. The start point, 0, adds no term; the end point,
    // 1, gives the bare cube.
    auto bezier = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    // Bisects for the t whose x is the one asked for, which needs x to grow with t, as it does for
    // x1 and x2 within 0..1. For ease in and out at x = 0.5, t settles at 0.5 and y is 0.375 +
    // 0.125 = 0.5.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        if (bezier(x1, x2, t) < x)
            lo = t;
        else
            hi = t;
    }
    return bezier(y1, y2, t);
}

} // namespace

double UXAnimation::curveValue(UXAnimationCurve curve, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case UXAnimationCurveEaseIn:
        return cubicTiming(0.42, 0, 1, 1, t);
    case UXAnimationCurveEaseOut:
        return cubicTiming(0, 0, 0.58, 1, t);
    case UXAnimationCurveEaseInEaseOut:
        return cubicTiming(0.42, 0, 0.58, 1, t);
    case UXAnimationCurveDefault:
        return cubicTiming(0.25, 0.1, 0.25, 1, t);
    default:
        return t;
    }
}

UXAnimation::UXAnimation(double duration, UXAnimationCurve curve, Step step, Completion completion)
    : m_Duration(std::max(0.0, duration)), m_Curve(curve), m_Step(std::move(step)),
      m_Completion(std::move(completion))
{
}

UXAnimation::~UXAnimation()
{
    // Dropped unfinished: its scheduler went away with the pending frame.
    if (m_Running)
        --UXAnimationClock::shared().m_Running;
}

std::shared_ptr<UXAnimation> UXAnimation::start(double duration, UXAnimationCurve curve, Step step,
                                                Completion completion)
{
    auto animation = std::make_shared<UXAnimation>(duration, curve, std::move(step), std::move(completion));
    animation->m_Running = true;
    animation->m_StartTime = KRScheduler::current().now();
    ++UXAnimationClock::shared().m_Running;
    if (UXAnimationClock::shared().areAnimationsInstant()) {
        // The closure owns a reference, so the animation lasts until its turn even when the caller
        // drops the pointer.
        KRScheduler::current().post(0, [animation] { animation->finish(); });
        return animation;
    }
    animation->scheduleFrame();
    return animation;
}

void UXAnimation::scheduleFrame()
{
    // The pending frame keeps the animation alive; it ends with the
    // scheduler when a test's clock goes away first.
    KRScheduler::current().post(UXAnimationClock::kFrameInterval, [self = shared_from_this()] { self->tick(); });
}

void UXAnimation::tick()
{
    // A frame posted before stop() or finish() still arrives and must not step again.
    if (!m_Running)
        return;
    const double now = KRScheduler::current().now();
    // A zero duration is complete on its first frame, without a division by zero.
    const double t = m_Duration > 0 ? (now - m_StartTime) / m_Duration : 1.0;
    // The tolerance absorbs rounding in the clock, which could otherwise cost one more frame.
    if (t >= 1.0 - 1e-9) {
        end(true);
        return;
    }
    if (m_Step)
        m_Step(curveValue(m_Curve, t));
    if (m_Running)
        scheduleFrame();
}

void UXAnimation::end(bool finished)
{
    if (!m_Running)
        return;
    // Cleared before the callbacks run, so a stop() or finish() from inside them returns at the
    // check above.
    m_Running = false;
    --UXAnimationClock::shared().m_Running;
    // The callbacks may drop the last outside pointer; this one keeps the object until they
    // return.
    auto self = shared_from_this();
    Step step = std::move(m_Step);
    Completion completion = std::move(m_Completion);
    m_Step = nullptr;
    m_Completion = nullptr;
    if (finished && step)
        step(1.0);
    if (completion)
        completion(finished);
}

void UXAnimation::stop()
{
    end(false);
}

void UXAnimation::finish()
{
    end(true);
}

UXAnimationClock &UXAnimationClock::shared()
{
    static UXAnimationClock clock;
    return clock;
}
