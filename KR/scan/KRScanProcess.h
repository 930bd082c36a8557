// KRScanProcess: one scan the file checker runs for the application, as the
// application follows it: counts, progress, remaining time, the threats and
// errors it reported, and how it ended. KRScanProcessList keeps the scans of
// one file-checker connection: by the client's serial until the file checker
// accepts them, then by the file checker's task number.
//
//   auto process = connection->scan(request);          // null when not connected
//   m_Subscriptions += process->subscribe([=] { show(process->progress()); });
//   m_Subscriptions += process->waitForFinished([=] { done(*process->error()); });
//   process->interrupt();
//
// Every finished scan carries an error value: code 0 of KRVKErrorDomain is
// success. A scan whose connection ended (lost or broken) before the file
// checker said how it ended carries the connection's error and
// isEndUnknown(): it may have run on, and its threats may be in the file
// checker's list without a report (KRFileThreat::taskID() names its task).
// The change signal fires on every update and a last time at the finish;
// subscribers are called once on a later turn when they subscribe.
//
// A scan's threat statistic (KRScanProcessThreatStat) is made on
// threatsSource(), which holds the process weakly: a process keeping its
// statistic (setThreatStat) then makes no reference cycle.
//
// Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "KR/core/KRSteadyHash.h"
#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRScanRequest.h"

#include "schema/fcheck_client_ipc.pb.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class KRScanProcessThreats;
class KRScanProcessThreatStat;

class KRScanProcess : public std::enable_shared_from_this<KRScanProcess>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Ptr = std::shared_ptr<KRScanProcess>;
    using Slot = KRSignalSlot<>;
    using SlotPtr = KRSignal<>::SlotPtr;
    using InterruptBlock = std::function<void(KRScanProcess &)>;

    static Ptr create(const KRScanRequest &request);
    KRScanProcess(Private, const KRScanRequest &request);
    ~KRScanProcess();
    KRScanProcess(const KRScanProcess &) = delete;
    KRScanProcess &operator=(const KRScanProcess &) = delete;

    const KRScanRequest &request() const { return m_Request; }
    // How the scan ended; none while it runs.
    const KRErrorOpt &error() const { return m_Error; }
    bool isFinished() const { return m_Finished; }
    // Finished without the file checker's word on its end (see above).
    bool isEndUnknown() const { return m_EndUnknown; }
    // Finished because the file checker did not accept it within the
    // start's limit: it never ran as far as the client knows (a late
    // acceptance is interrupted at once).
    bool isStartUnanswered() const { return m_StartUnanswered; }
    // The file checker did not answer the last interruption within its
    // limit: the scan runs on as its infos say, and may be stopped again.
    bool isStopUnconfirmed() const { return m_StopUnconfirmed; }
    // The file checker's task number once it accepted the scan.
    std::optional<quint32> task() const { return m_Task; }
    bool isPending() const { return m_Pending; }
    bool isTraverseDone() const { return m_TraverseDone; }
    // Percent: 100 when finished, -1 while nothing is known to scan.
    double progress() const;
    const QDateTime &startTime() const { return m_StartTime; }
    // Seconds left, from the time elapsed and the progress; -1 while it
    // cannot be told (no progress yet, or the file list still growing).
    double remainTime() const;
    QString nowScanning() const { return m_NowScanning; }
    quint64 countTotal() const { return m_CountTotal; }
    quint64 countProcessed() const { return m_CountProcessed; }
    // How many distinct threats the scan reported, and whether it reported
    // the one of that identifier ("t:<threat id>").
    qsizetype threatsCount() const { return m_ThreatIDs.size(); }
    bool hasReportedThreat(const QString &uuid) const;
    // Identifiers of the threats the latest notification reported.
    const QSet<QString> &threatsUuidDelta() const { return m_ThreatsUuidDelta; }
    // One record per object the scan failed to check.
    const KRFileThreatSet &errors() const { return m_Errors; }

    // The change signal; the new slot is also called once on a later turn.
    template <class F>
    SlotPtr subscribe(F &&callback)
    {
        SlotPtr slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }
    // Called once at the finish; on a later turn when already finished.
    template <class F>
    SlotPtr waitForFinished(F &&callback)
    {
        SlotPtr slot = m_FinishedSignal.subscribe(std::forward<F>(callback));
        if (m_Finished)
            slot->fireAsync(nullptr);
        return slot;
    }
    // Asks the file checker to stop the scan (once; nothing after the finish).
    void interrupt();

    const std::shared_ptr<KRScanProcessThreatStat> &threatStat() const { return m_ThreatStat; }
    void setThreatStat(std::shared_ptr<KRScanProcessThreatStat> stat) { m_ThreatStat = std::move(stat); }
    // What a threat statistic reads of this scan, holding it weakly.
    std::shared_ptr<KRScanProcessThreats> threatsSource();

    // ---- used by the file-checker connection and the list

    // The client's serial until the start response, then the task number.
    quint64 uid() const { return m_Uid; }
    void setUid(quint64 uid) { m_Uid = uid; }
    // Accepted by the file checker as that task: uid() becomes its number.
    void setTask(quint32 task)
    {
        m_Uid = task;
        m_Task = task;
    }
    bool isInterrupted() const { return m_Interrupted; }
    // Asking again clears isStopUnconfirmed().
    void setInterrupted(bool interrupted)
    {
        m_Interrupted = interrupted;
        if (interrupted)
            m_StopUnconfirmed = false;
    }
    // The interruption went unanswered: no longer marked interrupted, and
    // the change signal tells it (nothing when finished).
    void interruptionMissed();
    const InterruptBlock &interruptBlock() const { return m_InterruptBlock; }
    void setInterruptBlock(InterruptBlock block) { m_InterruptBlock = std::move(block); }
    // Takes the task's state from the file checker; finishes the scan when
    // the task is over.
    void update(const fc::ScanInfo &info);
    // Finishes the scan with that outcome (nothing when it is finished).
    void setError(const KRError &error);
    // Finishes the scan with its connection's error: its end is not known.
    void connectionEnded(const KRError &error);
    // Finishes a scan the file checker did not accept in time with that error.
    void startUnanswered(const KRError &error);

    QString logUUID() const;
    QVariantMap properties() const;
    QString description() const;

private:
    const QDateTime m_StartTime;
    const double m_StartClock; // the scheduler's clock at m_StartTime
    bool m_Pending = true;
    bool m_TraverseDone = false;
    bool m_Finished = false;
    bool m_EndUnknown = false;
    bool m_StartUnanswered = false;
    bool m_StopUnconfirmed = false;
    std::optional<quint32> m_Task;
    const KRScanRequest m_Request;
    QString m_NowScanning;
    quint64 m_CountTotal = 0;
    quint64 m_CountProcessed = 0;
    // Every threat reported, by threat id: a file threat's identifier is
    // made of it, so no text is kept per threat.
    KRSteadySet<quint32> m_ThreatIDs; // every threat the scan reported: grows in steps
    QSet<QString> m_ThreatsUuidDelta;
    KRFileThreatSet m_Errors;
    KRErrorOpt m_Error;
    KRSignal<> m_Signal;
    KRSignal<> m_FinishedSignal{true};
    InterruptBlock m_InterruptBlock;
    bool m_Interrupted = false;
    quint64 m_Uid = 0;
    std::shared_ptr<KRScanProcessThreatStat> m_ThreatStat;
    std::shared_ptr<KRScanProcessThreats> m_ThreatsSource;
};

class KRScanProcessList
{
public:
    KRScanProcessList();
    ~KRScanProcessList();
    KRScanProcessList(const KRScanProcessList &) = delete;
    KRScanProcessList &operator=(const KRScanProcessList &) = delete;

    // The scans sent and not yet accepted, then the accepted ones.
    QList<KRScanProcess::Ptr> all() const;
    const QMap<quint32, KRScanProcess::Ptr> &pending() const { return m_Pending; }
    const QMap<quint32, KRScanProcess::Ptr> &started() const { return m_Started; }

    // A new scan, numbered with the next client serial (from 0) and kept as
    // sent.
    KRScanProcess::Ptr addProcessWithRequest(const KRScanRequest &request);
    // The start response of the scan sent with that serial: with an error it
    // finishes, else it is filed under its task number. The scan, or null.
    KRScanProcess::Ptr started(quint32 serial, quint32 newUid, const KRErrorOpt &error);
    // A scan-info of an accepted scan; the scan, or null for another task.
    KRScanProcess::Ptr updated(const fc::ScanInfo &info);
    // The interrupt response: finishes the accepted scan with the error.
    KRScanProcess::Ptr interrupted(quint32 uid, const KRError &error);
    // The start of the scan sent with that serial got no answer in time: it
    // finishes with the error, and the serial is kept as given up. The scan,
    // or null when none waits under it.
    KRScanProcess::Ptr givenUp(quint32 serial, const KRError &error);
    // Whether the serial was given up (once: it is forgotten then), for a
    // start response that comes after all.
    bool takeGivenUp(quint32 serial);
    // Finishes every scan, sent or accepted, with the connection's error:
    // their ends are not known.
    void interruptedAll(const KRError &error);
    // Called once when no scan is left; on a later turn when none is now.
    template <class F>
    KRScanProcess::SlotPtr waitForAllFinished(F &&callback)
    {
        KRScanProcess::SlotPtr slot = m_FinishedSignal.subscribe(std::forward<F>(callback));
        if (m_Pending.isEmpty() && m_Started.isEmpty())
            slot->fireAsync(nullptr);
        return slot;
    }

    QString logUUID() const;

private:
    void checkEmpty();

    QMap<quint32, KRScanProcess::Ptr> m_Pending;
    QMap<quint32, KRScanProcess::Ptr> m_Started;
    QSet<quint32> m_GivenUp;
    quint64 m_NextID = 0;
    KRSignal<> m_FinishedSignal{true};
};
