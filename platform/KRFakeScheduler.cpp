/*
 * Runs delayed tasks and timers on a clock that moves only when told. m_Queue is sorted by due
 * time, then sequence number, so its front is the next to run. Work scheduled by a running task
 * counts from that task's due time and may still run in the same advance().
 */
#include "platform/KRFakeScheduler.h"

#include <algorithm>

KRFakeScheduler::KRFakeScheduler() : m_Previous(KRScheduler::install(this)) {}

KRFakeScheduler::~KRFakeScheduler()
{
    KRScheduler::install(m_Previous);
}

void KRFakeScheduler::post(double delaySeconds, Task task)
{
    // Written as a negation so that NaN takes this path too.
    if (!(delaySeconds > 0)) {
        KRQtScheduler::instance().post(0, std::move(task));
        return;
    }
    const TimerId id = m_NextId++;
    m_Queue.emplace(Key{m_Now + delaySeconds, m_Sequence++}, Entry{id, 0, false, std::move(task)});
}

KRScheduler::TimerId KRFakeScheduler::startTimer(double intervalSeconds, bool repeats, Task task)
{
    const TimerId id = m_NextId++;
    const double interval = intervalSeconds > 0 ? intervalSeconds : 0;
    m_Queue.emplace(Key{m_Now + interval, m_Sequence++}, Entry{id, interval, repeats, std::move(task)});
    return id;
}

void KRFakeScheduler::cancelTimer(TimerId id)
{
    for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it) {
        if (it->second.id == id) {
            m_Queue.erase(it);
            return;
        }
    }
}

void KRFakeScheduler::advance(double seconds)
{
    const double target = m_Now + (seconds > 0 ? seconds : 0);
    // The front is read afresh each round, as tasks may add or cancel entries. A repeating 1 s
    // timer started at 1000 runs at 1001 and 1002 in advance(2.5), which ends at 1002.5.
    while (!m_Queue.empty() && m_Queue.begin()->first.first <= target) {
        auto node = m_Queue.extract(m_Queue.begin());
        Entry entry = std::move(node.mapped());
        // An entry can be overdue after sleep(); max keeps the clock from going back to it.
        m_Now = std::max(m_Now, node.key().first);
        if (entry.repeats) {
            // Re-arm before running so the task can cancel its own timer.
            const double step = entry.interval > 0 ? entry.interval : 1e-9;
            m_Queue.emplace(Key{m_Now + step, m_Sequence++}, Entry{entry.id, entry.interval, true, entry.task});
        }
        entry.task();
    }
    m_Now = std::max(m_Now, target);
}

void KRFakeScheduler::sleep(double seconds)
{
    if (seconds > 0)
        m_Now += seconds;
}

void KRFakeScheduler::dropPendingTasks()
{
    // Destroyed outside the queue: a destructor may post or cancel.
    for (int round = 0; round < 16 && !m_Queue.empty(); ++round) {
        // Those destructors may refill the queue, hence the bounded rounds.
        std::map<Key, Entry> dropped;
        dropped.swap(m_Queue);
    }
    KRScheduler::dropPendingTasks();
}
