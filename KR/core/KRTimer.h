// KRTimer: a timer whose action is a callback receiving the timer, on the
// KRScheduler of the thread that schedules it (so KRFakeScheduler drives it).
//
//   m_Timer = KRTimer::scheduledTimerWithTimeInterval(5.0, true,
//       KR::whileAlive(this, [](const auto &self, KRTimer &) { self->tick(); }));
//   ...
//   m_Timer->invalidate();
//
// A scheduled timer is kept by its loop until it is invalidated (a one-shot
// timer invalidates itself after firing), so a repeating timer keeps what its
// callback captured until invalidate(): bind it to its owner with
// KR::whileAlive (base/KRWhileAlive.h), which holds it weakly. The callback
// may invalidate the timer it is given.
//
// Schedule, fire and invalidate a timer on one thread. Modes are names only:
// a scheduled timer fires in every mode.
#pragma once

#include "base/KRPerform.h"
#include "base/KRScheduler.h"

#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class KRTimer : public std::enable_shared_from_this<KRTimer>
{
public:
    using Block = std::function<void(KRTimer &timer)>;

    // Unscheduled: add it with KR::addTimer or KR::addTimerForCommonModes.
    static std::shared_ptr<KRTimer> timerWithTimeInterval(double interval, bool repeats, Block block);
    static std::shared_ptr<KRTimer> timerWithTimeInterval(double interval, const QVariant &userInfo, bool repeats,
                                                          Block block);
    // Already scheduled on the calling thread's loop (default mode).
    static std::shared_ptr<KRTimer> scheduledTimerWithTimeInterval(double interval, bool repeats, Block block);
    static std::shared_ptr<KRTimer> scheduledTimerWithTimeInterval(double interval, const QVariant &userInfo,
                                                                   bool repeats, Block block);

    KRTimer(double interval, QVariant userInfo, bool repeats, Block block);
    ~KRTimer();
    KRTimer(const KRTimer &) = delete;
    KRTimer &operator=(const KRTimer &) = delete;

    double timeInterval() const { return m_Interval; }
    const QVariant &userInfo() const { return m_UserInfo; }
    bool repeats() const { return m_Repeats; }
    bool isValid() const { return m_Valid; }
    bool isScheduled() const { return m_TimerId != 0; }

    // Stops the timer for good and releases its callback.
    void invalidate();

    // Starts the timer on the calling thread's scheduler; nothing when it is
    // already scheduled or invalid.
    void schedule(const QStringList &modes);

private:
    void timeout();

    double m_Interval;
    QVariant m_UserInfo;
    bool m_Repeats;
    Block m_Block;
    bool m_Valid = true;
    KRScheduler *m_Scheduler = nullptr;
    KRScheduler::TimerId m_TimerId = 0;
};

namespace KR {

// NSRunLoop(KR): schedule a timer on the calling thread's loop in the modes.
void addTimer(const std::shared_ptr<KRTimer> &timer, const QStringList &modes);
void addTimerForCommonModes(const std::shared_ptr<KRTimer> &timer);

} // namespace KR
