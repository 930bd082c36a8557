// UXAnimation: a progress from 0 to 1 over a duration, stepped by the one
// animation clock of the process, which rides on the scheduler seam
// (KRScheduler), so tests drive it with KRFakeScheduler::advance().
//
//   m_Fade = UXAnimation::start(0.15, UXAnimationCurveEaseInEaseOut,
//       KR::whileAlive(this, [](const auto &self, double t) { self->setAlpha(t); }),
//       KR::whileAlive(this, [](const auto &self, bool finished) { ... }));
//
// The step gets the curved progress on every frame (1/60 s) and 1 at the
// end; the completion then runs with true, or with false when the animation
// is stopped. Neither runs inside start(). Nothing blocks: code that waited
// for an animation continues in its completion. Hold the returned pointer
// to stop it; the clock keeps a running animation alive. With
// UXAnimationClock::shared().setAnimationsInstant(true) (tests that do not
// care about the frames) every animation ends on the next turn. Main thread.
#pragma once

#include "base/KRScheduler.h"

#include <functional>
#include <memory>

enum UXAnimationCurve : int {
    UXAnimationCurveLinear = 0,
    UXAnimationCurveEaseIn = 1,
    UXAnimationCurveEaseOut = 2,
    UXAnimationCurveEaseInEaseOut = 3,
    // The platform's default timing (a gentle ease in and out).
    UXAnimationCurveDefault = 4,
};

class UXAnimation : public std::enable_shared_from_this<UXAnimation>
{
public:
    using Step = std::function<void(double progress)>;
    using Completion = std::function<void(bool finished)>;

    static std::shared_ptr<UXAnimation> start(double duration, UXAnimationCurve curve, Step step,
                                              Completion completion = {});

    // Ends now where it is: no further step; the completion gets false.
    void stop();
    // Ends now at the end: a step with 1, the completion gets true.
    void finish();
    bool isRunning() const { return m_Running; }
    double duration() const { return m_Duration; }
    // The curved value of a linear progress t (0..1).
    static double curveValue(UXAnimationCurve curve, double t);

    UXAnimation(double duration, UXAnimationCurve curve, Step step, Completion completion);
    ~UXAnimation();

private:
    void scheduleFrame();
    void tick();
    void end(bool finished);

    double m_Duration;
    UXAnimationCurve m_Curve;
    Step m_Step;
    Completion m_Completion;
    double m_StartTime = 0;
    bool m_Running = false;
};

// The clock's settings. Every animation measures its progress on the
// scheduler's clock (KRScheduler::now()) and steps once a frame.
class UXAnimationClock
{
public:
    static UXAnimationClock &shared();

    static constexpr double kFrameInterval = 1.0 / 60.0;
    bool areAnimationsInstant() const { return m_Instant; }
    void setAnimationsInstant(bool instant) { m_Instant = instant; }
    // Animations started and not yet ended.
    int runningCount() const { return m_Running; }

private:
    friend class UXAnimation;
    bool m_Instant = false;
    int m_Running = 0;
};
