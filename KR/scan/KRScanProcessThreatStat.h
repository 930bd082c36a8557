// KRScanProcessThreatStat: how one scan's threats stand: reported but not yet
// in the registry (pending), untreated, being neutralised, neutralised, or
// failed during this scan.
//
//   auto stat = KRScanProcessThreatStat::create(process, currentScanRegistry);
//   m_Subscriptions += stat->subscribe([&] { updateButtons(stat->neutralizing().isEmpty()); });
//   ...
//   stat->close();
//
// It follows the identifiers each scan notification reports and the events of
// the registry that holds their records; its own change signal is always
// delivered on a later turn. The sets are disjoint: a record is counted once.
// Records that leave the registry stay where they are counted; only a removal
// of a threat this scan already reported keeps a later report of it from
// waiting for its record (the removals of the previous scan's records when
// this scan starts do not).
//
// The registry may be replaced (the file checker went away and came back,
// with a new registry): followRegistry() moves to it, and each counted
// record is taken over by the new registry's record of the same threat,
// at once or when it arrives, and counted where that one stands.
//
// A scan that ended with its connection (KRScanProcess::isEndUnknown) may
// have found threats it could not report: the file checker keeps them,
// marked with the scan's task. Once the scan has so ended, the statistic
// also counts every record of the registry it follows (now, and as they
// come) whose task is the scan's (found(): those the scan did not report).
//
// Main thread only. It ends with close() or when its owner drops it.
#pragma once

#include "base/KRSignal.h"
#include "KR/scan/KRFileThreatRegistry.h"

#include <QDateTime>
#include "KR/core/KRSteadyHash.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

// What the statistic reads of a scan process.
class KRScanProcessThreats
{
public:
    virtual ~KRScanProcessThreats() = default;
    // When the process was made.
    virtual QDateTime startTime() const = 0;
    // Identifiers of the threats the latest notification reported.
    virtual QSet<QString> threatsUuidDelta() const = 0;
    // Whether any notification of the scan reported that identifier.
    virtual bool hasReportedThreat(const QString &uuid) const = 0;
    // The process's change signal; the new slot is also called once on a later turn.
    virtual KRSignal<>::SlotPtr subscribe(KRSignalSlot<>::Callback callback) = 0;
    // The scan's task when the scan ended with its connection, before the
    // file checker said how it ended; none otherwise.
    virtual std::optional<quint32> lostTask() const { return std::nullopt; }
};

class KRScanProcessThreatStat : public std::enable_shared_from_this<KRScanProcessThreatStat>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Ptr = std::shared_ptr<KRScanProcessThreatStat>;

    // Empty sets, subscribed to the registry's events and the process's changes.
    static Ptr create(std::shared_ptr<KRScanProcessThreats> process, KRFileThreatRegistry::Ptr registry);
    KRScanProcessThreatStat(Private, std::shared_ptr<KRScanProcessThreats> process, KRFileThreatRegistry::Ptr registry);
    ~KRScanProcessThreatStat();
    KRScanProcessThreatStat(const KRScanProcessThreatStat &) = delete;
    KRScanProcessThreatStat &operator=(const KRScanProcessThreatStat &) = delete;

    // The records of a scan: they may be hundreds of thousands, so the
    // sets grow in steps rather than all at once.
    using Records = KRSteadySet<KRFileThreatPtr>;

    const QSet<QString> &pending() const { return m_Pending; }
    const Records &notNeutralized() const { return m_NotNeutralized; }
    const Records &neutralizing() const { return m_Neutralizing; }
    const Records &neutralized() const { return m_Neutralized; }
    const Records &errors() const { return m_Errors; }
    // Identifiers of the records of the scan's task that the scan did not
    // report (see above); they are counted in the sets too.
    const QSet<QString> &found() const { return m_Found; }

    // The change signal; the new slot is called once on a later turn too.
    template <class F>
    KRSignal<>::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    // Ends both subscriptions, empties every set and calls each subscriber a
    // last time on a later turn.
    void close();

    const KRFileThreatRegistry::Ptr &registry() const { return m_Registry; }
    // Follows another registry's events from now on (nothing when closed,
    // for none or the same one); records it does not hold yet stay where
    // they are counted until it adds them.
    void followRegistry(KRFileThreatRegistry::Ptr registry);

    QString logUUID() const;
    QVariantMap properties() const;
    QString description() const;

private:
    void start();
    void subscribeToRegistry();
    void processChanged();
    void registryEvent(const KRFileThreatRegistryEventPtr &event);
    bool hasError(const KRFileThreat &record) const;
    bool isTracked(const KRFileThreatPtr &record) const;
    Records *targetOf(const Records &from, const KRFileThreat &record);
    qsizetype updateRecord(const KRFileThreatPtr &record);
    // Files a record that is not counted yet where it stands.
    void place(const KRFileThreatPtr &record);
    // Ends the wait of the identifiers the added records bring.
    qsizetype updatePending(const KRFileThreatSet &added);
    // Counts the registry's record of the same threat in place of one of
    // an earlier registry. The count of records taken over.
    qsizetype takeOver(const KRFileThreatPtr &old, const KRFileThreatPtr &record);
    qsizetype takeOverStale(const KRFileThreatSet &added);
    Records *setOf(const KRFileThreatPtr &record);
    // Counts the records of a scan that ended with its connection that
    // carry its task; the count of records newly counted.
    qsizetype takeInTask(const KRFileThreatSet &records);

    std::shared_ptr<KRScanProcessThreats> m_Process;
    KRFileThreatRegistry::Ptr m_Registry;
    QSet<QString> m_Pending;
    Records m_NotNeutralized;
    Records m_Neutralizing;
    Records m_Neutralized;
    Records m_Errors;
    QSet<QString> m_Removed; // reported threats whose records left the registry
    QSet<QString> m_Found;   // records of the task the scan did not report
    // Records of an earlier registry, by identifier, that the followed one
    // does not hold yet.
    QHash<QString, KRFileThreatPtr> m_Stale;
    bool m_Closed = false;
    KRSignal<> m_Signal;
    KRSubscriptions m_RegistrySlot;
    KRSubscriptions m_Subscriptions; // the process's
};
