// KRFakeScheduler: a test clock. Zero-delay posts still go to Qt's loop (a
// real later turn, so socket-driven code behaves as in production); delayed
// posts and timers wait until the test advances the clock.
//
//   KRFakeScheduler clock;            // installs itself, uninstalls at end
//   client.connect();                 // schedules a 1 s retry
//   clock.advance(1.0);               // runs it, on the calling thread
//
// Main thread only.
#pragma once

#include "base/KRScheduler.h"

#include <map>
#include <utility>

class KRFakeScheduler : public KRScheduler
{
public:
    KRFakeScheduler();
    ~KRFakeScheduler() override;

    void post(double delaySeconds, Task task) override;
    TimerId startTimer(double intervalSeconds, bool repeats, Task task) override;
    void cancelTimer(TimerId id) override;
    double now() const override { return m_Now; }
    // Moves the clock on without running anything: what fell due runs at
    // the next advance(), in time order (the clock never goes back).
    void sleep(double seconds) override;
    // Its delayed tasks and timers too.
    void dropPendingTasks() override;

    // Moves the clock forward, running every delayed task and timer that falls
    // due, in time order (ties in scheduling order).
    void advance(double seconds);
    // Number of delayed tasks and active timers waiting.
    int pendingCount() const { return static_cast<int>(m_Queue.size()); }

private:
    struct Entry
    {
        TimerId id;
        double interval;
        bool repeats;
        Task task;
    };
    using Key = std::pair<double, quint64>; // due time, sequence

    double m_Now = 1000.0;
    quint64 m_Sequence = 0;
    TimerId m_NextId = 1;
    std::map<Key, Entry> m_Queue;
    KRScheduler *m_Previous = nullptr;
};
