#include "KR/core/KRTimer.h"

std::shared_ptr<KRTimer> KRTimer::timerWithTimeInterval(double interval, bool repeats, Block block)
{
    return std::make_shared<KRTimer>(interval, QVariant(), repeats, std::move(block));
}

std::shared_ptr<KRTimer> KRTimer::timerWithTimeInterval(double interval, const QVariant &userInfo, bool repeats,
                                                        Block block)
{
    return std::make_shared<KRTimer>(interval, userInfo, repeats, std::move(block));
}

std::shared_ptr<KRTimer> KRTimer::scheduledTimerWithTimeInterval(double interval, bool repeats, Block block)
{
    return scheduledTimerWithTimeInterval(interval, QVariant(), repeats, std::move(block));
}

std::shared_ptr<KRTimer> KRTimer::scheduledTimerWithTimeInterval(double interval, const QVariant &userInfo,
                                                                 bool repeats, Block block)
{
    auto timer = std::make_shared<KRTimer>(interval, userInfo, repeats, std::move(block));
    timer->schedule({KRDefaultRunLoopMode});
    return timer;
}

KRTimer::KRTimer(double interval, QVariant userInfo, bool repeats, Block block)
    : m_Interval(interval > 0 ? interval : 0), m_UserInfo(std::move(userInfo)), m_Repeats(repeats),
      m_Block(std::move(block))
{
}

// A scheduled timer is kept alive by its scheduler task, so by the time this
// runs it is no longer scheduled.
KRTimer::~KRTimer() = default;

void KRTimer::schedule(const QStringList &)
{
    if (!m_Valid || m_TimerId != 0)
        return;
    m_Scheduler = &KRScheduler::current();
    // The loop holds the timer until it is invalidated.
    m_TimerId = m_Scheduler->startTimer(m_Interval, m_Repeats, [self = shared_from_this()] { self->timeout(); });
}

void KRTimer::timeout()
{
    if (!m_Valid)
        return;
    auto self = shared_from_this(); // the callback may drop the last other reference
    Block block = m_Block;          // and may invalidate the timer
    if (block)
        block(*this);
    if (!m_Repeats)
        invalidate();
}

void KRTimer::invalidate()
{
    if (!m_Valid)
        return;
    m_Valid = false;
    m_Block = nullptr;
    const KRScheduler::TimerId id = m_TimerId;
    m_TimerId = 0;
    // The scheduler may have been replaced (a test clock that ended): its
    // timers are gone with it.
    if (id != 0 && &KRScheduler::current() == m_Scheduler)
        m_Scheduler->cancelTimer(id); // may release the last reference to us
}

namespace KR {

void addTimer(const std::shared_ptr<KRTimer> &timer, const QStringList &modes)
{
    if (timer)
        timer->schedule(modes);
}

void addTimerForCommonModes(const std::shared_ptr<KRTimer> &timer)
{
    addTimer(timer, KRRunLoopCommonModes());
}

} // namespace KR
