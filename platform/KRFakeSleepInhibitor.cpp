/*
 * Keeps each lock's failure callback until release() drops it or refuse() calls it.
 */
#include "platform/KRFakeSleepInhibitor.h"

KRSleepInhibitor::Id KRFakeSleepInhibitor::acquire(const QString &who, const QString &why, FailureBlock failed)
{
    if (m_Fails)
        return 0;
    m_LastWho = who;
    m_LastWhy = why;
    const Id id = m_NextId++;
    m_Held.emplace(id, std::move(failed));
    m_Events << QStringLiteral("take");
    return id;
}

void KRFakeSleepInhibitor::release(Id id)
{
    if (m_Held.erase(id) > 0)
        m_Events << QStringLiteral("release");
}

void KRFakeSleepInhibitor::refuse(const QString &reason)
{
    // Taken out first, so a callback may release its id, which logs nothing, or acquire a new
    // lock, which this round does not refuse.
    auto held = std::move(m_Held);
    m_Held.clear();
    for (auto &[id, failed] : held) {
        if (failed)
            failed(reason);
    }
}
