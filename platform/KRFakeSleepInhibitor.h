// KRFakeSleepInhibitor: a sleep inhibitor that records what was asked.
//
//   auto inhibitor = std::make_shared<KRFakeSleepInhibitor>();
//   ... scanner->startFastScan() ...
//   EXPECT_EQ(inhibitor->events(), (QStringList{"take", "release"}));
//
// setFailsToAcquire makes acquire() answer 0; refuse() refuses held locks
// later, as the system may. Main thread only.
#pragma once

#include "platform/KRSleepInhibitor.h"

#include <QStringList>
#include <map>

class KRFakeSleepInhibitor : public KRSleepInhibitor
{
public:
    Id acquire(const QString &who, const QString &why, FailureBlock failed) override;
    void release(Id id) override;

    // Whether some lock is held now.
    bool isHeld() const { return !m_Held.empty(); }
    int heldCount() const { return int(m_Held.size()); }
    // "take" and "release", in order (a failed acquire adds nothing).
    const QStringList &events() const { return m_Events; }
    void clearEvents() { m_Events.clear(); }
    const QString &lastWho() const { return m_LastWho; }
    const QString &lastWhy() const { return m_LastWhy; }

    void setFailsToAcquire(bool fails) { m_Fails = fails; }
    // Ends every held lock with a failure call (no "release" event).
    void refuse(const QString &reason);

private:
    std::map<Id, FailureBlock> m_Held;
    QStringList m_Events;
    QString m_LastWho;
    QString m_LastWhy;
    Id m_NextId = 1;
    bool m_Fails = false;
};
