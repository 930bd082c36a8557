// Time-driven looks on the scheduler's clock: a layer's local time that can
// be paused and resumed where it stopped, and a frame timer that asks for
// redraws while something turns.
//
//   UXMediaTiming timing;                       // local = (now − begin) × speed + offset
//   double paused = timing.pause(now);          // the local time stands still
//   timing.resume(now, paused);                 // and goes on from there
//
//   m_Frames.start([this] { setNeedsDisplay(); });   // every frame until stop()
//
// Both read KRScheduler::current(), so tests drive them with KRFakeScheduler.
// Main thread.
#pragma once

#include "base/KRScheduler.h"

#include <functional>
#include <memory>

struct UXMediaTiming
{
    double speed = 1;
    double timeOffset = 0;
    double beginTime = 0;

    double localTime(double mediaTime) const { return (mediaTime - beginTime) * speed + timeOffset; }
    // Stops the local time where it is and returns it.
    double pause(double mediaTime)
    {
        const double paused = localTime(mediaTime);
        speed = 0;
        timeOffset = paused;
        return paused;
    }
    // Runs the local time again from the paused time.
    void resume(double mediaTime, double pausedTime)
    {
        speed = 1;
        timeOffset = 0;
        beginTime = 0;
        beginTime = localTime(mediaTime) - pausedTime;
    }
    void reset() { *this = UXMediaTiming(); }
};

class UXFrameTimer
{
public:
    UXFrameTimer() = default;
    ~UXFrameTimer() { stop(); }
    UXFrameTimer(const UXFrameTimer &) = delete;
    UXFrameTimer &operator=(const UXFrameTimer &) = delete;

    // Calls tick every frame (UXAnimationClock::kFrameInterval) until stop();
    // a running timer keeps going with the new tick.
    void start(std::function<void()> tick);
    void stop();
    bool isRunning() const { return m_Id != 0; }

private:
    std::shared_ptr<std::function<void()>> m_Tick;
    KRScheduler *m_Scheduler = nullptr;
    KRScheduler::TimerId m_Id = 0;
};
