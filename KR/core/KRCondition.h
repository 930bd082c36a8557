// Used by KRThread to wait for its loop to start; nothing in this program starts one yet.
//
// KRCondition: a one-way latch between threads. wait() blocks until some
// thread has called wakeUp(); once woken it stays open, so every waiter, and
// every later wait(), returns.
//
//   auto started = std::make_shared<KRCondition>();
//   worker(... started->wakeUp(); ...);
//   started->wait();
//
// Any thread. There is no reset and no time-out.
#pragma once

#include <condition_variable>
#include <mutex>

class KRCondition
{
public:
    KRCondition() = default;
    KRCondition(const KRCondition &) = delete;
    KRCondition &operator=(const KRCondition &) = delete;

    void wait();
    // Opens the latch and wakes every waiter; further calls do nothing.
    void wakeUp();

private:
    std::mutex m_Lock;
    std::condition_variable m_Condition;
    bool m_Value = false;
};
