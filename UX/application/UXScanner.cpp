/*
 * Runs on-demand scans as a state machine: a public start gathers paths on a background thread,
 * gathered() turns them into a request on the main thread, the derived class obtains a process for
 * it, and processDidChange() follows that process to its end. A generation number ties these
 * asynchronous steps together, so a result whose number is no longer current is dropped. The sleep
 * assertion goes on with a followed process and off when the scan pauses, ends or moves to another
 * scanner. After a handover, late results reach the current scanner through the successor chain.
 * The common path list is shared between threads under its own lock.
 */
#include "UX/application/UXScanner.h"

#include "KR/agent/KRAdminRights.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/core/NSFileManager+KR.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "KR/scan/KRScanRequest.h"
#include "KR/scan/NSFileManager+KRExec.h"
#include "KR/sys/KRMountObserver.h"
#include "UX/settings/UXConfigPro.h"
#include "base/KRScheduler.h"
#include "platform/KRSleepInhibitor.h"

#include <QDir>
#include <QThreadPool>

#include <atomic>
#include <limits>
#include <mutex>

const QString UXPMAssertionName = QStringLiteral("Velka Basic idle sleep assertion");

namespace {

constexpr double kDistantPast = -std::numeric_limits<double>::infinity();

// ---- the common path list, once per process

struct CommonPaths
{
    std::mutex lock; // the class's lock
    // Empty until the background computation ends, then set once and not replaced.
    std::optional<QStringList> list;
    bool launched = false;
};

CommonPaths &commonPathsState()
{
    static CommonPaths *state = new CommonPaths; // outlives a computation still running at exit
    return *state;
}

// The list may hold duplicates, because the folders and the autorun programs can overlap;
// _addCommonPathsTo() removes them by inserting into a set. A folder the platform does not report
// is skipped.
QStringList computeCommonPaths()
{
    QStringList paths = KR::systemExecDirectories();
    for (const auto &folder :
         {KR::applicationsDirectory(), KR::userApplicationsDirectory(), KR::cachesDirectory(),
          KR::systemCachesDirectory(), KR::userCachesDirectory(), KR::userDocumentsDirectory(),
          KR::userDownloadsDirectory(), KR::userDesktopDirectory(), KR::userPublicDirectory()}) {
        if (folder)
            paths << *folder;
    }
    paths << KR::allKnownAutorunExecutables();
    paths << KR::allKnownMailDirectories();
    return paths;
}

void launchCommonPaths()
{
    CommonPaths &state = commonPathsState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.launched)
            return;
        // Set under the same lock as the test and before the task is queued, so two scanners made
        // at the same time queue one computation.
        state.launched = true;
    }
    QThreadPool::globalInstance()->start([] {
        // Computed without the lock, so a reader that comes meanwhile does not wait for this
        // thread but computes a list itself.
        const QStringList paths = computeCommonPaths();
        CommonPaths &shared = commonPathsState();
        std::lock_guard<std::mutex> guard(shared.lock);
        if (!shared.list)
            shared.list = paths;
    });
}

} // namespace

// ---- UXPMAssertion

UXPMAssertion::UXPMAssertion(std::shared_ptr<KRSleepInhibitor> inhibitor)
    : m_Inhibitor(std::move(inhibitor)), m_Alive(std::make_shared<bool>(true))
{
}

UXPMAssertion::~UXPMAssertion()
{
    setEnabled(false);
}

namespace {

// A computer without the service (no logind) stays so: said once, not at
// every scan.
void reportCannotKeepAwake(const QString &reason)
{
    static std::atomic<bool> reported{false};
    // exchange() returns the previous value, so one caller gets through even when two threads
    // arrive together. Later failures stay silent even if their reason differs.
    if (reported.exchange(true))
        return;
    KR_LOG_INFO(QStringLiteral("UXPMAssertion: cannot keep the computer awake: %1").arg(reason));
}

} // namespace

void UXPMAssertion::setEnabled(bool enabled)
{
    // A failed acquire leaves m_Enabled false, so the next setEnabled(true) passes this test and
    // asks the system again.
    if (enabled == m_Enabled)
        return;
    if (!enabled) {
        // An ID of 0 means that no lock is held, either because none was acquired or because a
        // later refusal cleared it.
        if (m_Inhibitor && m_ID != 0)
            m_Inhibitor->release(m_ID);
        m_ID = 0;
        m_Enabled = false;
        return;
    }
    if (!m_Inhibitor) {
        reportCannotKeepAwake(QStringLiteral("no sleep inhibitor"));
        return;
    }
    // A refusal that comes later ends this lock, unless a newer one replaced it.
    auto id = std::make_shared<quint64>(0);
    // The callback captures a raw this, and the inhibitor may call it after this object is gone.
    // m_Alive dies with the object, so lock() then fails before any member is read.
    const std::weak_ptr<bool> alive = m_Alive;
    const quint64 acquired = m_Inhibitor->acquire(
        QStringLiteral("Velka"), UXPMAssertionName, [this, alive, id](const QString &reason) {
            reportCannotKeepAwake(reason);
            // Example: lock 7 is refused after lock 8 has replaced it. m_ID is 8 and *id is 7, so
            // the newer lock stays on.
            if (alive.lock() && m_ID == *id) {
                m_ID = 0;
                m_Enabled = false;
            }
        });
    if (acquired == 0) {
        reportCannotKeepAwake(QStringLiteral("the system cannot be asked"));
        return;
    }
    *id = acquired;
    m_ID = acquired;
    m_Enabled = true;
}

// ---- UXScanner

UXScanner::UXScanner(std::shared_ptr<UXConfig> config, std::shared_ptr<KRSleepInhibitor> inhibitor,
                     CommonPathsBlock addCommonPaths)
    : m_Config(std::move(config)), m_AddCommonPaths(std::move(addCommonPaths)), m_PMAssertion(std::move(inhibitor)),
      m_LastSignalTime(kDistantPast)
{
    Q_ASSERT_X(m_Config, "UXScanner::UXScanner", "no settings model");
}

UXScanner::~UXScanner() = default;

void UXScanner::startCustomScan(const QSet<QString> &paths)
{
    // m_Busy is also true while paths are gathered, while the administrator right is awaited and
    // while a scan is paused, so a paused scan has to be resumed or stopped before another can
    // start.
    if (m_Busy || m_Terminated)
        return;
    _startScan(UXScannerProcessTypeCustom, [paths](QSet<QString> &scan, QSet<QString> &) { scan.unite(paths); });
}

void UXScanner::startFastScan()
{
    if (m_Busy || m_Terminated)
        return;
    // The block gets its own copy of the function, so the gathering thread does not read a member
    // of the scanner.
    _startScan(UXScannerProcessTypeFast,
               [add = m_AddCommonPaths](QSet<QString> &scan, QSet<QString> &) {
                   if (add)
                       add(scan);
               });
}

void UXScanner::startFullScan()
{
    startFullScan(QUrl::fromLocalFile(QStringLiteral("/")));
}

void UXScanner::startFullScan(const QUrl &url)
{
    if (m_Busy || m_Terminated || !url.isLocalFile() || url.toLocalFile().isEmpty())
        return;
    // Cleaning first lets a spelling such as "/home/.." become "/" and take the branch that leaves
    // out the network volumes.
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (path == QLatin1String("/")) {
        // The observer lives here; the gathering thread gets a copy.
        const QStringList network = KR::allKnownNetworkVolumes(_mountedVolumes());
        _startScan(UXScannerProcessTypeFull, [path, network](QSet<QString> &scan, QSet<QString> &excluded) {
            scan.insert(path);
            for (const QString &volume : network)
                excluded.insert(volume);
        });
        return;
    }
    _startScan(UXScannerProcessTypeFull, [path, add = m_AddCommonPaths](QSet<QString> &scan, QSet<QString> &) {
        scan.insert(path);
        if (add)
            add(scan);
    });
}

// The old statistic is closed first, because _closeThreatStat() finds it through m_Process, which
// is cleared below. Busy without a process is what marks the gathering state, and gathered() tests
// for exactly that.
void UXScanner::_startScan(unsigned type, GetPathsBlock getPaths)
{
    _closeThreatStat();
    unfollowProcess();
    m_Busy = true;
    m_Stopped = false;
    m_AwaitingRights = false;
    m_StartError.reset();
    m_ProcessType = type;
    m_Process = nullptr;
    // Example: this start gets number 4 and a stop raises the counter to 5. When the paths for 4
    // arrive, gathered() sees 4 against 5 and drops them.
    const quint64 started = ++m_Generation;
    const std::weak_ptr<UXScanner> weak = weak_from_this();
    // Only values and a weak pointer are captured, so gathering neither touches the scanner's
    // state nor keeps the scanner alive.
    performBlockInBackground([weak, started, type, getPaths = std::move(getPaths)] {
        QSet<QString> paths;
        QSet<QString> excluded;
        getPaths(paths, excluded);
        performOnMainThreadInModesAsync(KRRunLoopCommonModes(), KR::whileAlive(weak, [started, type, paths, excluded](
                const auto &self) {
            self->gathered(started, type, paths, excluded);
        }));
    });
    fireLater();
}

void UXScanner::gathered(quint64 started, unsigned type, const QSet<QString> &paths, const QSet<QString> &excluded)
{
    // A handover may have happened while the paths were gathered. The successor copied the
    // generation, so the same number is still valid there.
    if (const auto current = owner(); current.get() != this) {
        current->gathered(started, type, paths, excluded);
        return;
    }
    // Stopped, terminated or started again since.
    if (m_Terminated || started != m_Generation || !m_Busy || m_Process)
        return;
    // This picks the virtual overload that takes a built request. m_Busy has stayed true since the
    // public start, so no other start could slip in between.
    _startScan(m_Config->scanRequestWithPath(paths, excluded, false), type);
}

void UXScanner::_followProcess(const KRScanProcess::Ptr &process)
{
    m_AwaitingRights = false;
    m_Process = process;
    m_StopAsked = false;
    m_PMAssertion.setEnabled(true);
    // Drops any earlier subscription first, so that changes of a previous process cannot reach
    // processDidChange() as if they belonged to this one.
    unfollowProcess();
    m_ScanProcessSlot += process->subscribe(KR::whileAlive(this, &UXScanner::processDidChange));
    fireLater();
}

// m_Process is left alone: it is null after a failed fresh start, but still the interrupted
// process after a failed resume.
void UXScanner::_startFailed(KRErrorOpt why)
{
    m_AwaitingRights = false;
    m_StartError = std::move(why);
    m_Busy = false;
    m_PMAssertion.setEnabled(false);
    fireLater();
}

// Not busy here means that a stop was asked and its confirmation is awaited; busy means progress
// or the finish. A stop left unanswered turns the first case back into the second and goes on
// below.
void UXScanner::processDidChange()
{
    if (!m_Busy) {
        // Stopped, and followed until the file checker confirms the stop:
        // left unanswered, the scan runs on and shows as running again.
        if (!m_Process || m_Process->isFinished()) {
            unfollowProcess();
            m_Signal.fire(nullptr); // the stop is confirmed
            return;
        }
        // Until the stop counts as unconfirmed, further changes of the process are ignored and the
        // scanner goes on showing as stopped.
        if (!m_Stopped || !m_Process->isStopUnconfirmed())
            return;
        m_Busy = true;
        m_Stopped = false;
        m_PMAssertion.setEnabled(true);
        // The time since minus infinity is infinite and so above 0.2, which makes the signal below
        // fire at once. The finish uses the same reset, so it cannot be swallowed by the thinning.
        m_LastSignalTime = kDistantPast;
    }
    const double now = KRScheduler::current().now();
    if (m_Process && m_Process->isFinished()) {
        // A stop the file checker confirmed late still reads as a stop.
        if (m_StopAsked && m_Process->error() &&
            m_Process->error()->is(KRIOErrorDomain, KRIOErrorCancelled))
            m_Stopped = true;
        m_Busy = false;
        m_PMAssertion.setEnabled(false);
        m_LastSignalTime = kDistantPast;
        unfollowProcess();
    }
    // Example: after a signal at 10.0 a change at 10.15 is skipped and one at 10.25 is signalled.
    // A skipped change is not queued; subscribers read the current state at the next signal.
    if (now - m_LastSignalTime > kSignalInterval) {
        m_LastSignalTime = now;
        m_Signal.fire(nullptr);
    }
}

void UXScanner::unfollowProcess()
{
    m_ScanProcessSlot.clear();
}

void UXScanner::_closeThreatStat()
{
    // A process can lack a statistic, because one is attached only when the file checker has a
    // scan registry.
    if (m_Process && m_Process->threatStat())
        m_Process->threatStat()->close();
}

void UXScanner::_pause(bool byBattery)
{
    // A scan whose paths are still being gathered has no process to interrupt, so it cannot be
    // paused. m_Busy stays true through the pause, which keeps new starts out.
    if (!m_Busy || !m_Process || m_Paused)
        return;
    m_PMAssertion.setEnabled(false);
    setPaused(true, byBattery);
    m_Process->interrupt();
    // If still followed, the interrupted process would reach processDidChange() as finished with
    // m_Busy set, and the scan would end instead of staying paused.
    unfollowProcess();
    fireLater();
}

void UXScanner::resume()
{
    if (!m_Paused)
        return;
    setPaused(false, false);
    m_StartError.reset();
    if (!m_Process) {
        _startFailed(std::nullopt);
        return;
    }
    // Goes straight to the request overload without gathering again, so the paths are those found
    // at the first start. The generation does not change either.
    _startScan(m_Process->request(), m_ProcessType);
}

void UXScanner::stop()
{
    if (!m_Busy)
        return;
    ++m_Generation; // a start still on its way is dropped
    m_Busy = false;
    m_Stopped = true;
    m_AwaitingRights = false;
    m_PMAssertion.setEnabled(false);
    // Without this a later resume() would start the stopped scan again.
    setPaused(false, false);
    if (m_Process) {
        // Outlives m_Stopped, which is cleared when an unanswered stop makes the scan show as
        // running again. If the process then ends as cancelled, processDidChange() uses this flag
        // to mark it stopped after all.
        m_StopAsked = true;
        m_Process->interrupt();
    }
    // Still followed: a stop the file checker does not confirm is undone.
    if (!m_Process || m_Process->isFinished())
        unfollowProcess();
    fireLater();
}

void UXScanner::terminate()
{
    m_Terminated = true;
    ++m_Generation;
    // Unfollowed before the interrupt, so that the process's reaction cannot run
    // processDidChange() in the middle of the teardown.
    unfollowProcess();
    if (m_Process) {
        m_Process->interrupt();
        _closeThreatStat();
    }
    m_Busy = false;
    m_Stopped = true;
    m_AwaitingRights = false;
    m_Process = nullptr;
    m_PMAssertion.setEnabled(false);
    // Has to come before fireLater(), so that the final signal is the one after which subscribers
    // are dropped.
    m_Signal.setOneshot(true);
    setPaused(false, false);
    fireLater();
}

void UXScanner::takeOver(UXScanner &previous)
{
    if (&previous == this || m_Terminated || previous.m_Terminated)
        return;
    // Following a running scan (not one paused, gathered or waiting for the right).
    const bool following = previous.m_Busy && !previous.m_ScanProcessSlot.isEmpty() && previous.m_Process;
    m_Busy = previous.m_Busy;
    m_Paused = previous.m_Paused;
    m_PausedByBattery = previous.m_PausedByBattery;
    m_Stopped = previous.m_Stopped;
    m_AwaitingRights = previous.m_AwaitingRights;
    m_StartError = previous.m_StartError;
    m_ProcessType = previous.m_ProcessType;
    // Results still under way carry the old scanner's number. Example: a gathering started as 3
    // arrives at the old scanner, owner() leads here, and 3 matches.
    m_Generation = previous.m_Generation;
    m_Process = previous.m_Process;
    m_LastSignalTime = previous.m_LastSignalTime;
    // Held weakly, so the chain does not keep a replaced scanner's successor alive.
    previous.m_Successor = weak_from_this();
    // The new one holds the computer awake before the old one lets go.
    if (following)
        _followProcess(m_Process); // a scan finished meanwhile shows as finished at its first call
    else
        fireLater();
    // Comes last because it clears the fields copied above.
    previous.letGo();
}

// Follows the chain to its end: if A was taken over by B and B by C, A's owner is C. The walk ends
// at a scanner without a living successor. The object must be held by a shared_ptr.
std::shared_ptr<UXScanner> UXScanner::owner()
{
    std::shared_ptr<UXScanner> current = shared_from_this();
    while (const auto next = current->m_Successor.lock())
        current = next;
    return current;
}

// The process is neither interrupted nor its statistic closed, since the successor goes on using
// both.
void UXScanner::letGo()
{
    unfollowProcess();
    m_PMAssertion.setEnabled(false);
    m_Busy = false;
    m_Paused = false;
    m_PausedByBattery = false;
    m_AwaitingRights = false;
    m_Process = nullptr;
}

// ---- UXScannerPro

std::shared_ptr<UXScannerPro> UXScannerPro::create(std::shared_ptr<UXConfigPro> config, Services services)
{
    // Settled before construction, because the base class takes the function in its constructor. A
    // caller that brings its own function causes no background computation.
    if (!services.addCommonPaths) {
        launchCommonPaths();
        services.addCommonPaths = &UXScannerPro::_addCommonPathsTo;
    }
    return std::make_shared<UXScannerPro>(Private(), std::move(config), std::move(services));
}

// The base is initialised before the members and copies what it needs, so config and services may
// be moved from afterwards. Private can be named only inside the class, which leads callers to
// create() and so to a shared_ptr, as weak_from_this() needs.
UXScannerPro::UXScannerPro(Private, std::shared_ptr<UXConfigPro> config, Services services)
    : UXScanner(config, services.sleepInhibitor, services.addCommonPaths), m_ConfigPro(std::move(config)),
      m_Services(std::move(services))
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("UXScannerPro", this)));
}

UXScannerPro::~UXScannerPro()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("UXScannerPro", this)));
}

void UXScannerPro::_addCommonPathsTo(QSet<QString> &paths)
{
    CommonPaths &state = commonPathsState();
    std::lock_guard<std::mutex> guard(state.lock);
    // A list computed here is not stored, and the lock is held meanwhile, so other callers wait.
    const QStringList list = state.list ? *state.list : computeCommonPaths();
    for (const QString &path : list)
        paths.insert(path);
}

QStringList UXScannerPro::commonPaths()
{
    QSet<QString> paths;
    _addCommonPathsTo(paths);
    QStringList sorted(paths.begin(), paths.end());
    // A QSet has no defined order; sorting makes the result repeatable.
    sorted.sort();
    return sorted;
}

QList<KRVolumeInfo> UXScannerPro::_mountedVolumes() const
{
    // Without an observer the list is empty, and a full scan of "/" then leaves out no network
    // volume.
    return m_Services.mounts ? KR::mountedVolumes(*m_Services.mounts) : QList<KRVolumeInfo>();
}

void UXScannerPro::_startScan(const KRScanRequest &request, unsigned type)
{
    // The state is set again here because resume() calls this overload directly, without the
    // gathering step.
    _closeThreatStat();
    setBusy(true);
    setStopped(false);
    setProcessType(type);
    const auto &fileCheck = m_Services.fileCheck;
    if (!fileCheck) {
        _startScanProcess(nullptr);
        return;
    }
    if (!m_ConfigPro->shouldScanAsRoot()) {
        _startScanProcess(fileCheck->scan(request));
        return;
    }
    // The right and the token come on later turns; the page says it prepares.
    setAwaitingRights(true);
    fireLater();
    const quint64 started = generation();
    const std::weak_ptr<UXScanner> weak = weak_from_this();
    // The scanner that still wants this start: after a handover the one that
    // now has the state; none once stopped, started again or gone.
    const auto wanting = [weak, started]() -> std::shared_ptr<UXScannerPro> {
        const auto scanner = weak.lock();
        // The cast relies on handovers taking place between UXScannerPro objects only.
        const auto self = std::static_pointer_cast<UXScannerPro>(scanner ? scanner->owner() : nullptr);
        return self && self->generation() == started && self->isBusy() ? self : nullptr;
    };
    // Both callbacks evaluate wanting() when they are called, not now, so a stop or a handover
    // during the wait is taken into account. The outcome is then applied to the scanner that owns
    // the state at that moment.
    fileCheck->startScanUsingRights(
        m_Services.adminRights, request,
        [wanting](const KRErrorOpt &error, const KRScanProcess::Ptr &process) {
            const auto self = wanting();
            if (!self) {
                if (process)
                    process->interrupt(); // nobody would follow it
                return;
            }
            if (error) {
                KR_LOG_ERROR(QStringLiteral("%1: Cannot start scan operation!\r\nError: %2")
                                 .arg(KRLogUUID("UXScannerPro", self.get()), error->description()));
                self->_startFailed(error);
                return;
            }
            self->_startScanProcess(process);
        },
        [wanting] { return wanting() != nullptr; });
}

void UXScannerPro::followCurrentScanRegistry()
{
    const KRScanProcess::Ptr &current = process();
    const auto stat = current ? current->threatStat() : nullptr;
    if (!stat || !m_Services.fileCheck || !m_Services.fileCheck->isConnected())
        return;
    stat->followRegistry(m_Services.fileCheck->currentScanRegistry());
}

void UXScannerPro::_startScanProcess(const KRScanProcess::Ptr &process)
{
    // The one place where a missing process becomes an error, whether there is no file checker or
    // it returned none.
    if (!process) {
        KR_LOG_ERROR(QStringLiteral("%1: the file checker is not connected; the scan did not start")
                         .arg(KRLogUUID("UXScannerPro", this)));
        _startFailed(KRError::posix(KRErrorNotConnected,
                                    {{KRLocalizedDescriptionKey, QStringLiteral("the file checker is not connected")}}));
        return;
    }
    // Attached before the process is followed, so that subscribers told of the new process already
    // find its statistic.
    if (const auto registry = m_Services.fileCheck->currentScanRegistry())
        process->setThreatStat(KRScanProcessThreatStat::create(process->threatsSource(), registry));
    _followProcess(process);
}
