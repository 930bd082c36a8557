#include "UX/toolkit/UXMediaTiming.h"

#include "base/KRWhileAlive.h"
#include "UX/toolkit/UXAnimation.h"

void UXFrameTimer::start(std::function<void()> tick)
{
    if (m_Id && m_Scheduler == &KRScheduler::current()) {
        *m_Tick = std::move(tick);
        return;
    }
    stop();
    m_Tick = std::make_shared<std::function<void()>>(std::move(tick));
    m_Scheduler = &KRScheduler::current();
    std::weak_ptr<std::function<void()>> weak = m_Tick;
    m_Id = m_Scheduler->startTimer(UXAnimationClock::kFrameInterval, true, KR::whileAlive(weak, [](const auto &tick) {
        if (*tick)
            (*tick)();
    }));
}

void UXFrameTimer::stop()
{
    // A test clock that is no longer installed may be gone with its timers;
    // the Qt scheduler always stays. A timer left running finds no tick.
    if (m_Id && (m_Scheduler == &KRScheduler::current() || m_Scheduler == &KRQtScheduler::instance()))
        m_Scheduler->cancelTimer(m_Id);
    m_Id = 0;
    m_Scheduler = nullptr;
    m_Tick.reset();
}
