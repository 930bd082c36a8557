#include "KR/scan/KRScanProcessThreatStat.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"

#include <QStringList>

KRScanProcessThreatStat::Ptr KRScanProcessThreatStat::create(std::shared_ptr<KRScanProcessThreats> process,
                                                             KRFileThreatRegistry::Ptr registry)
{
    if (!process || !registry)
        return nullptr;
    auto stat = std::make_shared<KRScanProcessThreatStat>(Private(), std::move(process), std::move(registry));
    stat->start();
    return stat;
}

KRScanProcessThreatStat::KRScanProcessThreatStat(Private, std::shared_ptr<KRScanProcessThreats> process,
                                                 KRFileThreatRegistry::Ptr registry)
    : m_Process(std::move(process)), m_Registry(std::move(registry))
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

KRScanProcessThreatStat::~KRScanProcessThreatStat()
{
    m_RegistrySlot.clear();
    m_Subscriptions.clear();
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString KRScanProcessThreatStat::logUUID() const
{
    return KRLogUUID("KRScanProcessThreatStat", this);
}

void KRScanProcessThreatStat::start()
{
    subscribeToRegistry();
    m_Subscriptions += m_Process->subscribe(
        KR::whileAlive(this, [](const auto &self, KRSignalSlot<> &, const std::nullptr_t &) { self->processChanged(); }));
}

void KRScanProcessThreatStat::subscribeToRegistry()
{
    m_RegistrySlot.clear();
    m_RegistrySlot += m_Registry->subscribe(KR::whileAlive(this, [](const auto &self, KRFileThreatRegistrySlot &,
                                                                    const KRFileThreatRegistryEventPtr &event) {
        self->registryEvent(event);
    }));
}

void KRScanProcessThreatStat::followRegistry(KRFileThreatRegistry::Ptr registry)
{
    if (m_Closed || !registry || registry == m_Registry)
        return;
    KR_LOG_DEBUG(QStringLiteral("%1: follows %2").arg(logUUID(), registry->logUUID()));
    m_Registry = std::move(registry);
    subscribeToRegistry();
    qsizetype count = 0;
    for (const Records *set : {&m_NotNeutralized, &m_Neutralizing, &m_Neutralized, &m_Errors}) {
        for (const KRFileThreatPtr &record : *set) {
            if (!m_Stale.contains(record->uuid()))
                m_Stale.insert(record->uuid(), record);
        }
    }
    // What the new registry holds already; the rest when it adds them.
    for (auto it = m_Stale.begin(); it != m_Stale.end();) {
        const KRFileThreatPtr present = m_Registry->fileThreatWithUuid(it.key());
        if (!present) {
            ++it;
            continue;
        }
        const KRFileThreatPtr old = it.value();
        it = m_Stale.erase(it);
        count += takeOver(old, present);
    }
    if (!m_Pending.isEmpty())
        count += updatePending(m_Registry->allThreats());
    if (m_Process->lostTask())
        count += takeInTask(m_Registry->allThreats());
    if (count > 0)
        m_Signal.fireAsync();
}

KRScanProcessThreatStat::Records *KRScanProcessThreatStat::setOf(const KRFileThreatPtr &record)
{
    for (Records *set : {&m_NotNeutralized, &m_Neutralizing, &m_Neutralized, &m_Errors}) {
        if (set->contains(record))
            return set;
    }
    return nullptr;
}

qsizetype KRScanProcessThreatStat::takeOver(const KRFileThreatPtr &old, const KRFileThreatPtr &record)
{
    if (old == record)
        return 0;
    if (Records *set = setOf(old))
        set->remove(old);
    place(record);
    return 1;
}

qsizetype KRScanProcessThreatStat::takeOverStale(const KRFileThreatSet &added)
{
    if (m_Stale.isEmpty())
        return 0;
    qsizetype count = 0;
    for (const KRFileThreatPtr &record : added) {
        const auto it = m_Stale.find(record->uuid());
        if (it == m_Stale.end())
            continue;
        const KRFileThreatPtr present = m_Registry->fileThreatWithUuid(record->uuid());
        if (!present)
            continue;
        const KRFileThreatPtr old = it.value();
        m_Stale.erase(it);
        count += takeOver(old, present);
    }
    return count;
}

void KRScanProcessThreatStat::close()
{
    m_Closed = true;
    m_RegistrySlot.clear();
    m_Subscriptions.clear();
    m_Stale.clear();
    m_Pending.clear();
    m_NotNeutralized.clear();
    m_Neutralizing.clear();
    m_Neutralized.clear();
    m_Errors.clear();
    m_Removed.clear();
    m_Found.clear();
    m_Signal.setOneshot(true);
    m_Signal.fireAsync();
}

// An error of this scan: none older than its start. The file checker's times
// are whole seconds, so the start counts from its whole second.
bool KRScanProcessThreatStat::hasError(const KRFileThreat &record) const
{
    if (!record.error())
        return false;
    if (!record.lastActionTime())
        return true;
    const qint64 start = m_Process->startTime().toSecsSinceEpoch();
    return record.lastActionTime()->toSecsSinceEpoch() >= start;
}

bool KRScanProcessThreatStat::isTracked(const KRFileThreatPtr &record) const
{
    return m_NotNeutralized.contains(record) || m_Neutralizing.contains(record) || m_Neutralized.contains(record)
        || m_Errors.contains(record);
}

void KRScanProcessThreatStat::processChanged()
{
    // Ended with its connection: what the file checker keeps of its task.
    const qsizetype found = m_Process->lostTask() ? takeInTask(m_Registry->allThreats()) : 0;
    const QSet<QString> delta = m_Process->threatsUuidDelta();
    if (delta.isEmpty()) {
        if (found > 0)
            m_Signal.fireAsync();
        return;
    }
    for (const QString &uuid : delta) {
        if (KRFileThreatPtr record = m_Registry->fileThreatWithUuid(uuid)) {
            // A threat reported again stays where it stands. An action under
            // way counts here as it does when a record ends a wait: where a
            // record is counted does not depend on whether it came before or
            // after its report, and a threat being acted on shows as such.
            place(record);
        } else if (!m_Removed.contains(uuid)) {
            m_Pending.insert(uuid);
        }
    }
    m_Signal.fireAsync();
}

void KRScanProcessThreatStat::registryEvent(const KRFileThreatRegistryEventPtr &event)
{
    if (event->threats().isEmpty())
        return;
    qsizetype count = 0;
    switch (event->type()) {
    case KRFileThreatRegistryEventDidAdd:
        count = updatePending(event->threats());
        count += takeOverStale(event->threats());
        count += takeInTask(event->threats());
        break;
    case KRFileThreatRegistryEventDidModify:
        // Records change only between a modify event's pair: the event's
        // records are the ones that can move.
        for (const KRFileThreatPtr &record : event->threats())
            count += updateRecord(record);
        break;
    case KRFileThreatRegistryEventDidRemove:
        // Only threats this scan reported: the registry also empties itself
        // of the previous scan's records when this one starts, and a threat
        // found again must not be taken for one that went.
        for (const KRFileThreatPtr &record : event->threats()) {
            if (!m_Process->hasReportedThreat(record->uuid()))
                continue;
            m_Removed.insert(record->uuid());
            ++count;
        }
        break;
    default:
        return;
    }
    if (count > 0)
        m_Signal.fireAsync();
}

// Where a tracked record now belongs: untreated ones may move on to any
// other set, those under way back to untreated or to an error, errors only
// on to settled or under way.
KRScanProcessThreatStat::Records *KRScanProcessThreatStat::targetOf(const Records &from, const KRFileThreat &record)
{
    if (&from == &m_NotNeutralized) {
        if (record.isInFinalState())
            return &m_Neutralized;
        if (record.currentAction() != KRActionNone)
            return &m_Neutralizing;
        if (hasError(record))
            return &m_Errors;
        return nullptr;
    }
    if (&from == &m_Neutralizing) {
        if (record.isInFinalState())
            return &m_Neutralized;
        if (record.currentAction() != KRActionNone)
            return nullptr; // still under way, first action or not
        if (record.lastAction() == KRActionNone)
            return &m_NotNeutralized;
        if (record.error())
            return &m_Errors;
        return nullptr;
    }
    if (&from == &m_Errors) {
        if (record.isInFinalState())
            return &m_Neutralized;
        if (record.currentAction() != KRActionNone)
            return &m_Neutralizing;
    }
    return nullptr;
}

// Moves one modified record as the sets are judged in turn (untreated, under
// way, errors): a record that lands in a set judged later is judged again
// there. The count of moves.
qsizetype KRScanProcessThreatStat::updateRecord(const KRFileThreatPtr &record)
{
    Records *const order[] = {&m_NotNeutralized, &m_Neutralizing, &m_Errors};
    qsizetype moved = 0;
    for (Records *from : order) {
        if (!from->contains(record))
            continue;
        Records *target = targetOf(*from, *record);
        if (!target)
            continue;
        from->remove(record);
        target->insert(record);
        ++moved;
    }
    return moved;
}

void KRScanProcessThreatStat::place(const KRFileThreatPtr &record)
{
    if (isTracked(record))
        return;
    if (record->isInFinalState())
        m_Neutralized.insert(record);
    else if (record->currentAction() != KRActionNone)
        m_Neutralizing.insert(record);
    else if (hasError(*record))
        m_Errors.insert(record);
    else
        m_NotNeutralized.insert(record);
}

qsizetype KRScanProcessThreatStat::takeInTask(const KRFileThreatSet &records)
{
    const std::optional<quint32> task = m_Process->lostTask();
    if (!task || m_Closed)
        return 0;
    qsizetype count = 0;
    for (const KRFileThreatPtr &record : records) {
        if (record->taskID() != task || isTracked(record))
            continue;
        if (!m_Process->hasReportedThreat(record->uuid()))
            m_Found.insert(record->uuid());
        m_Pending.remove(record->uuid());
        place(record);
        ++count;
    }
    return count;
}

qsizetype KRScanProcessThreatStat::updatePending(const KRFileThreatSet &added)
{
    qsizetype moved = 0;
    if (added.size() < m_Pending.size()) {
        // Only the added records can end a wait: look them up rather than
        // every identifier still waiting.
        for (const KRFileThreatPtr &record : added) {
            const KRFileThreatPtr present = m_Registry->fileThreatWithUuid(record->uuid());
            if (!present || !m_Pending.remove(record->uuid()))
                continue;
            ++moved;
            place(present);
        }
        return moved;
    }
    for (auto it = m_Pending.begin(); it != m_Pending.end();) {
        KRFileThreatPtr record = m_Registry->fileThreatWithUuid(*it);
        if (!record) {
            ++it;
            continue;
        }
        it = m_Pending.erase(it);
        ++moved;
        place(record);
    }
    return moved;
}

QVariantMap KRScanProcessThreatStat::properties() const
{
    return {{QStringLiteral("NotNeutralized"), KRFileThreatsDescription(KRFileThreatSet(m_NotNeutralized.begin(), m_NotNeutralized.end()))},
            {QStringLiteral("Neutralizing"), KRFileThreatsDescription(KRFileThreatSet(m_Neutralizing.begin(), m_Neutralizing.end()))},
            {QStringLiteral("Neutralized"), KRFileThreatsDescription(KRFileThreatSet(m_Neutralized.begin(), m_Neutralized.end()))},
            {QStringLiteral("Errors"), KRFileThreatsDescription(KRFileThreatSet(m_Errors.begin(), m_Errors.end()))},
            {QStringLiteral("Found"), QStringList(m_Found.begin(), m_Found.end())}};
}

QString KRScanProcessThreatStat::description() const
{
    return KRLogDescription(properties());
}
