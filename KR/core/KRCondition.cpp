#include "KR/core/KRCondition.h"

void KRCondition::wait()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Condition.wait(lock, [this] { return m_Value; });
}

void KRCondition::wakeUp()
{
    // Notified under the lock: a waiter may destroy the latch as soon as it
    // returns from wait().
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Value = true;
    m_Condition.notify_all();
}
