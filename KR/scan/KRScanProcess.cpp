/*
 * Follows scans from request to end and files them for one connection. KRScanProcessList first
 * keeps a scan by client serial, moves it to its task number when started() reports success, and
 * passes scan-infos to it through updated(). The process takes counts, errors and threats from
 * each info, and every way of ending goes through setError(), which acts once and fires the change
 * signal, then the finish signal. The signals call subscribers directly, so flags are set before
 * they fire. The list drops a scan when it ends and tells its waiters when both maps are empty.
 */
#include "KR/scan/KRScanProcess.h"

#include "base/KRLog.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "KR/vk/NSError+KRComponent.h"
#include "base/KRScheduler.h"

#include <QStringList>

namespace {

QString scanYesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// A QSet has no fixed order; sorting keeps log lines comparable. The order is that of text, so
// "t:10" comes before "t:9".
QStringList sortedIdentifiers(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// The process as its threat statistic reads it, without keeping it alive.
class ThreatsSource final : public KRScanProcessThreats
{
public:
    // The start time is copied, so it can still be read once the process is gone; the other
    // answers then turn empty, false or none.
    ThreatsSource(std::weak_ptr<KRScanProcess> process, QDateTime startTime)
        : m_Process(std::move(process)), m_StartTime(std::move(startTime))
    {
    }

    QDateTime startTime() const override { return m_StartTime; }

    QSet<QString> threatsUuidDelta() const override
    {
        // The lock keeps the process alive while its set is copied; the caller gets a copy of its
        // own.
        if (auto process = m_Process.lock())
            return process->threatsUuidDelta();
        return {};
    }

    bool hasReportedThreat(const QString &uuid) const override
    {
        auto process = m_Process.lock();
        return process && process->hasReportedThreat(uuid);
    }

    std::optional<quint32> lostTask() const override
    {
        auto process = m_Process.lock();
        // A task is named only when the connection ended before the scan's outcome was known. A
        // scan that was still waiting for acceptance then has no number, so the answer is none for
        // it too.
        return process && process->isEndUnknown() ? process->task() : std::nullopt;
    }

    KRSignal<>::SlotPtr subscribe(KRSignalSlot<>::Callback callback) override
    {
        if (auto process = m_Process.lock())
            return process->subscribe(std::move(callback));
        // The process is gone: a slot that is never called.
        KRSignal<> gone;
        return gone.subscribe(std::move(callback));
    }

private:
    std::weak_ptr<KRScanProcess> m_Process;
    QDateTime m_StartTime;
};

} // namespace

// ---- KRScanProcess

KRScanProcess::Ptr KRScanProcess::create(const KRScanRequest &request)
{
    return std::make_shared<KRScanProcess>(Private(), request);
}

// Both clocks are read at creation, so time spent waiting for acceptance counts as elapsed in
// remainTime().
KRScanProcess::KRScanProcess(Private, const KRScanRequest &request)
    : m_StartTime(QDateTime::currentDateTimeUtc()), m_StartClock(KRScheduler::current().now()), m_Request(request)
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

KRScanProcess::~KRScanProcess()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString KRScanProcess::logUUID() const
{
    return KRLogUUID("KRScanProcess", this);
}

bool KRScanProcess::hasReportedThreat(const QString &uuid) const
{
    // An identifier that yields no threat id counts as not reported.
    const std::optional<quint32> id = fileThreatIDFromUuid(uuid);
    return id && m_ThreatIDs.contains(*id);
}

double KRScanProcess::progress() const
{
    // Tested first, so a scan that ended with an error or with nothing to scan also reads 100.
    if (m_Finished)
        return 100.0;
    if (m_CountTotal == 0)
        return -1.0;
    // With 25 of 200 files processed this gives 12.5. The zero total was returned above, so the
    // division is defined.
    return double(m_CountProcessed) * 100.0 / double(m_CountTotal);
}

double KRScanProcess::remainTime() const
{
    const double p = progress();
    // Written as a negation to catch both the unknown -1 and 0, which would divide by zero. While
    // files are still being listed the total grows, and an estimate would mislead.
    if (!(p > 0) || !m_TraverseDone)
        return -1.0;
    const double elapsed = KRScheduler::current().now() - m_StartClock;
    // Assumes a steady pace: 25 percent after 30 s makes 120 s in all, so 90 s are left.
    return elapsed * 100.0 / p - elapsed;
}

void KRScanProcess::interrupt()
{
    // Works on a copy, so the function stays valid while it runs even if the call replaces
    // m_InterruptBlock. Without a block nothing happens.
    if (InterruptBlock block = m_InterruptBlock)
        block(*this);
}

std::shared_ptr<KRScanProcessThreats> KRScanProcess::threatsSource()
{
    // Made on first use and then shared by later callers. It cannot be made in the constructor,
    // where weak_from_this() is still empty.
    if (!m_ThreatsSource)
        m_ThreatsSource = std::make_shared<ThreatsSource>(weak_from_this(), m_StartTime);
    return m_ThreatsSource;
}

void KRScanProcess::update(const fc::ScanInfo &info)
{
    // An info that arrives after the end must not change the recorded outcome or counts.
    if (m_Finished)
        return;
    // A state the schema does not list reads as running, never as pending.
    const int state = info.has_state() ? int(info.state()) : 0;
    m_Pending = state == fc::SCAN_STATE_PENDING;

    const fc::ScanProgress &progress = info.progress();
    m_TraverseDone = progress.traverse_done();
    m_NowScanning = QString::fromUtf8(QByteArray::fromStdString(progress.scanning_now()));
    m_CountTotal = progress.files_to_scan();
    m_CountProcessed = progress.files_scanned();

    for (const vk::ScanReport &report : info.error()) {
        auto record = std::make_shared<KRFileThreat>();
        record->updateFromScanReport(report);
        m_Errors.insert(record);
    }

    // The delta covers this info alone, while m_ThreatIDs gathers over the whole scan. An info
    // with threats 7 and 8 followed by one with 8 leaves a delta of one and a count of two.
    m_ThreatsUuidDelta.clear();
    for (const vk::FileThreat &threat : info.threat()) {
        m_ThreatsUuidDelta.insert(fileThreatUuidFrom(threat));
        m_ThreatIDs.insert(threat.threat_id());
    }

    if (state == fc::SCAN_STATE_FINISHED) {
        KRErrorOpt error = KR::errorFromVKErrorCodeField(info.result(), fc::ScanResult::kFinalStatusFieldNumber);
        // Success is stored as an error value with the OK code, so error() is set for every
        // finished scan. setError() fires the change signal itself, hence the else: one call per
        // info.
        setError(error ? *error : KR::errorWithVKErrorCode(vk::EC_OK));
    } else {
        m_Signal.fire(nullptr);
    }
}

void KRScanProcess::connectionEnded(const KRError &error)
{
    if (m_Finished)
        return;
    // Set after the finished test, so a known outcome is never marked unknown, and before
    // setError(), whose callbacks read the flag.
    m_EndUnknown = true;
    setError(error);
}

void KRScanProcess::startUnanswered(const KRError &error)
{
    if (m_Finished)
        return;
    // Also set before setError(), so that callbacks can tell this end from a refusal.
    m_StartUnanswered = true;
    setError(error);
}

void KRScanProcess::interruptionMissed()
{
    // Ignored unless an interruption is outstanding. Clearing that mark lets the scan be
    // interrupted again, and setInterrupted(true) then clears the unconfirmed one.
    if (m_Finished || !m_Interrupted)
        return;
    m_Interrupted = false;
    m_StopUnconfirmed = true;
    m_Signal.fire(nullptr);
}

void KRScanProcess::setError(const KRError &error)
{
    if (m_Finished)
        return;
    // A callback may release the last outside reference, as the list may already have dropped its
    // own; the guard keeps the object alive until both signals have fired.
    auto guard = shared_from_this();
    // Set before firing, so a callback that ends the scan again returns at once and the first
    // outcome stands.
    m_Finished = true;
    m_Error = error;
    m_Signal.setOneshot(true);
    m_Signal.fire(nullptr);
    m_FinishedSignal.fire(nullptr);
}

QVariantMap KRScanProcess::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("Finished"), scanYesNo(m_Finished));
    properties.insert(QStringLiteral("Pending"), scanYesNo(m_Pending));
    properties.insert(QStringLiteral("TraverseDone"), scanYesNo(m_TraverseDone));
    properties.insert(QStringLiteral("Progress"), progress());
    properties.insert(QStringLiteral("StartTime"), m_StartTime);
    properties.insert(QStringLiteral("RemainTime"), remainTime());
    properties.insert(QStringLiteral("CountTotal"), m_CountTotal);
    properties.insert(QStringLiteral("CountProcessed"), m_CountProcessed);
    properties.insert(QStringLiteral("Request"), m_Request.properties());
    if (!m_NowScanning.isEmpty())
        properties.insert(QStringLiteral("NowScanning"), m_NowScanning);
    if (!m_ThreatIDs.isEmpty()) {
        QSet<QString> uuids;
        for (quint32 id : m_ThreatIDs)
            uuids.insert(fileThreatUuidFromThreatID(id));
        properties.insert(QStringLiteral("ThreatsUUID"), sortedIdentifiers(uuids));
    }
    if (!m_ThreatsUuidDelta.isEmpty())
        properties.insert(QStringLiteral("ThreatsUuidDelta"), sortedIdentifiers(m_ThreatsUuidDelta));
    if (!m_Errors.isEmpty()) {
        QVariantList errors;
        for (const KRFileThreatPtr &record : m_Errors)
            errors << record->properties();
        properties.insert(QStringLiteral("Errors"), errors);
    }
    if (m_Error)
        properties.insert(QStringLiteral("Error"), m_Error->description());
    if (m_EndUnknown)
        properties.insert(QStringLiteral("EndUnknown"), scanYesNo(true));
    if (m_StartUnanswered)
        properties.insert(QStringLiteral("StartUnanswered"), scanYesNo(true));
    if (m_StopUnconfirmed)
        properties.insert(QStringLiteral("StopUnconfirmed"), scanYesNo(true));
    return properties;
}

QString KRScanProcess::description() const
{
    return KRLogDescription(properties());
}

// ---- KRScanProcessList

KRScanProcessList::KRScanProcessList()
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

KRScanProcessList::~KRScanProcessList()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString KRScanProcessList::logUUID() const
{
    return KRLogUUID("KRScanProcessList", this);
}

QList<KRScanProcess::Ptr> KRScanProcessList::all() const
{
    // Each part comes in ascending key order. The list holds shared pointers, so it stays usable
    // while scans leave the maps.
    QList<KRScanProcess::Ptr> list = m_Pending.values();
    list += m_Started.values();
    return list;
}

KRScanProcess::Ptr KRScanProcessList::addProcessWithRequest(const KRScanRequest &request)
{
    KRScanProcess::Ptr process = KRScanProcess::create(request);
    process->setUid(m_NextID++);
    // Serials travel as 32 bits: the start response names the low ones.
    m_Pending.insert(quint32(process->uid()), process);
    return process;
}

KRScanProcess::Ptr KRScanProcessList::started(quint32 serial, quint32 newUid, const KRErrorOpt &error)
{
    // Taken out before anything is signalled. An unknown serial, such as one already given up,
    // yields null.
    KRScanProcess::Ptr process = m_Pending.take(serial);
    if (!process)
        return nullptr;
    if (error) {
        process->setError(*error);
        checkEmpty();
    } else {
        // A scan sent as serial 3 and accepted as task 17 leaves m_Pending and is found under 17
        // from here on, with uid() 17 as well. The list cannot become empty this way, so there is
        // no check.
        process->setTask(newUid);
        m_Started.insert(newUid, process);
    }
    return process;
}

KRScanProcess::Ptr KRScanProcessList::updated(const fc::ScanInfo &info)
{
    // Looked up, not taken, because the scan stays filed until an info finishes it; callbacks run
    // by update() still find it in started().
    KRScanProcess::Ptr process = m_Started.value(info.task_id());
    if (!process)
        return nullptr;
    process->update(info);
    if (process->isFinished()) {
        m_Started.remove(info.task_id());
        checkEmpty();
    }
    return process;
}

KRScanProcess::Ptr KRScanProcessList::interrupted(quint32 uid, const KRError &error)
{
    // Taken out first, so later infos for this task find no scan and updated() returns null for
    // them.
    KRScanProcess::Ptr process = m_Started.take(uid);
    if (!process)
        return nullptr;
    process->setError(error);
    checkEmpty();
    return process;
}

KRScanProcess::Ptr KRScanProcessList::givenUp(quint32 serial, const KRError &error)
{
    KRScanProcess::Ptr process = m_Pending.take(serial);
    if (!process)
        return nullptr;
    // Recorded before the scan finishes, so a callback already finds the serial given up.
    m_GivenUp.insert(serial);
    process->startUnanswered(error);
    checkEmpty();
    return process;
}

bool KRScanProcessList::takeGivenUp(quint32 serial)
{
    // remove() tells whether the serial was there and forgets it in one step, so a second call
    // returns false.
    return m_GivenUp.remove(serial);
}

void KRScanProcessList::interruptedAll(const KRError &error)
{
    // Both maps are emptied before any callback runs. The loops go over local copies, so a
    // callback may add a scan without disturbing them; that scan is not ended here and keeps the
    // list from counting as empty.
    const QMap<quint32, KRScanProcess::Ptr> pending = std::exchange(m_Pending, {});
    const QMap<quint32, KRScanProcess::Ptr> started = std::exchange(m_Started, {});
    for (const KRScanProcess::Ptr &process : pending)
        process->connectionEnded(error);
    for (const KRScanProcess::Ptr &process : started)
        process->connectionEnded(error);
    // Checked once after both loops, so waiters are not told while some scans have yet to finish.
    checkEmpty();
}

void KRScanProcessList::checkEmpty()
{
    // Both maps count: a scan sent but not yet accepted holds the waiters back too.
    if (m_Pending.isEmpty() && m_Started.isEmpty())
        m_FinishedSignal.fire(nullptr);
}
