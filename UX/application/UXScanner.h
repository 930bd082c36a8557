// UXScanner / UXScannerPro: the application's one place for on-demand
// scans. Screens ask it for a custom, express or full scan, to pause (also
// because the computer went on battery), resume and stop; it gathers the
// paths on a thread of its own, builds the request from the settings,
// starts the scan as the user or with the administrator right, keeps the
// computer from sleeping on its own while the scan runs, and tells its
// subscribers of every change, progress at most once every 0.2 s.
//
//   auto scanner = UXScannerPro::create(config, {fileCheck, adminRights, mounts, sleepInhibitor});
//   m_Subscriptions += scanner->subscribe([this] { show(scanner->isBusy(), scanner->process()); });
//   scanner->startFullScan();
//
// States: idle (not busy); gathering (busy, no process); running (busy, a
// process, the sleep inhibitor held); paused (busy, paused, the process
// interrupted, its request kept for resume(), the inhibitor let go);
// stopped (not busy, stopped; running again, not stopped, when the file
// checker leaves the stop unanswered past its limit: the process's
// isStopUnconfirmed(), and stop() asks again); terminated. A start while busy, a pause
// while not running, a resume while not paused and a stop while idle are
// ignored without a signal.
//
// A stop (or a new start after it) while paths are being gathered cancels
// the gathered start: each start has a generation, and only the latest one
// is started. A scan as the administrator waits for the right and the
// agent's token without holding the loop (isAwaitingRights()); a stop
// meanwhile drops it. A scan that cannot start (no file checker, the right
// not obtained, no token) leaves the scanner idle and signalled, with
// startError() saying why.
//
// Signals come on a later turn after a start, pause, stop and terminate;
// at once for a change of the process, unless one came less than 0.2 s
// before (the finish always comes). takeOver() hands the state of a
// replaced core's scanner, a running scan included, to this one.
//
// Main thread only; the gathering thread touches only its own two sets.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/NSFileManager+KRVolume.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class KRAdminRights;
class KRFileCheck;
class KRMountObserver;
class KRScanRequest;
class KRSleepInhibitor;
class UXConfig;
class UXConfigPro;

extern const QString UXPMAssertionName; // "Velka Basic idle sleep assertion"

// The computer kept from idle sleep while switched on.
class UXPMAssertion
{
public:
    explicit UXPMAssertion(std::shared_ptr<KRSleepInhibitor> inhibitor);
    ~UXPMAssertion();
    UXPMAssertion(const UXPMAssertion &) = delete;
    UXPMAssertion &operator=(const UXPMAssertion &) = delete;

    bool isEnabled() const { return m_Enabled; }
    // Nothing when unchanged. A failure is logged and leaves it off.
    void setEnabled(bool enabled);

private:
    std::shared_ptr<KRSleepInhibitor> m_Inhibitor;
    quint64 m_ID = 0;
    bool m_Enabled = false;
    std::shared_ptr<bool> m_Alive; // guards the inhibitor's later failure call
};

enum UXScannerProcessType : unsigned {
    UXScannerProcessTypeCustom = 0,
    UXScannerProcessTypeFast = 1,
    UXScannerProcessTypeFull = 2,
};

class UXScanner : public std::enable_shared_from_this<UXScanner>
{
public:
    using Signal = KRSignal<std::nullptr_t>;
    // Fills the paths to scan and to leave out; runs on the gathering thread.
    using GetPathsBlock = std::function<void(QSet<QString> &paths, QSet<QString> &excludedPaths)>;
    // Adds the common path list; runs on the gathering thread.
    using CommonPathsBlock = std::function<void(QSet<QString> &paths)>;

    // Progress changes closer than this to the last signal are not signalled.
    static constexpr double kSignalInterval = 0.2;

    virtual ~UXScanner();
    UXScanner(const UXScanner &) = delete;
    UXScanner &operator=(const UXScanner &) = delete;

    // Exactly these paths.
    void startCustomScan(const QSet<QString> &paths);
    // The common path list.
    void startFastScan();
    // "/", without the mounted network volumes.
    void startFullScan();
    // The URL's path: "/" without the network volumes; any other path with
    // the common path list. Nothing for an empty or non-local URL.
    void startFullScan(const QUrl &url);
    void pause() { _pause(false); }
    void pauseByBattery() { _pause(true); }
    // Starts the paused scan's request again, as a new scan of the same type.
    void resume();
    void stop();
    // Ends everything for good: subscribers hear it once and are dropped.
    void terminate();
    // Takes the state of a replaced scanner (a scan running or paused, or
    // paths being gathered); the other one lets it go and stays quiet.
    void takeOver(UXScanner &previous);
    // This scanner, or the one that took its state over (and so on).
    std::shared_ptr<UXScanner> owner();

    template <class F>
    Signal::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    bool isBusy() const { return m_Busy; }
    bool isPaused() const { return m_Paused; }
    bool isPausedByBattery() const { return m_PausedByBattery; }
    bool isStopped() const { return m_Stopped; }
    // Why the last start did not start a scan; none while it is under way,
    // once it started, and after a stop.
    const KRErrorOpt &startError() const { return m_StartError; }
    // A scan as the administrator waits for the right or the agent's token.
    bool isAwaitingRights() const { return m_AwaitingRights; }
    unsigned processType() const { return m_ProcessType; }
    const KRScanProcess::Ptr &process() const { return m_Process; }
    const std::shared_ptr<UXConfig> &config() const { return m_Config; }
    bool isPMAssertionEnabled() const { return m_PMAssertion.isEnabled(); }

    void setBusy(bool busy) { m_Busy = busy; }
    void setStopped(bool stopped) { m_Stopped = stopped; }
    void setStartError(KRErrorOpt error) { m_StartError = std::move(error); }
    void setAwaitingRights(bool awaiting) { m_AwaitingRights = awaiting; }
    void setProcessType(unsigned type) { m_ProcessType = type; }
    void setProcess(KRScanProcess::Ptr process) { m_Process = std::move(process); }
    void setPaused(bool paused, bool byBattery)
    {
        m_Paused = paused;
        m_PausedByBattery = byBattery;
    }

protected:
    UXScanner(std::shared_ptr<UXConfig> config, std::shared_ptr<KRSleepInhibitor> inhibitor,
              CommonPathsBlock addCommonPaths);

    // Gathers the paths with the block on a new thread, then starts the
    // request built from them (the latest start only).
    void _startScan(unsigned type, GetPathsBlock getPaths);
    void _pause(bool byBattery);
    // Starts a built request.
    virtual void _startScan(const KRScanRequest &request, unsigned type) = 0;
    // The mounted volumes now (main thread); none in the base.
    virtual QList<KRVolumeInfo> _mountedVolumes() const { return {}; }

    // Takes the process: statistic attached by the caller, inhibitor on,
    // followed with the thinning; signals on a later turn.
    void _followProcess(const KRScanProcess::Ptr &process);
    // No scan started (why: none when there is nothing to say): idle,
    // signalled on a later turn.
    void _startFailed(KRErrorOpt why);
    // The generation of the latest start (or stop).
    quint64 generation() const { return m_Generation; }
    void _closeThreatStat();
    void fireLater() { m_Signal.fireAsync(nullptr); }

private:
    void gathered(quint64 generation, unsigned type, const QSet<QString> &paths, const QSet<QString> &excluded);
    void processDidChange();
    void unfollowProcess();
    void letGo();

    std::shared_ptr<UXConfig> m_Config;
    CommonPathsBlock m_AddCommonPaths;
    bool m_Busy = false;
    bool m_Paused = false;
    bool m_PausedByBattery = false;
    bool m_Stopped = false;
    bool m_StopAsked = false; // the process was asked to stop (maybe not confirmed)
    bool m_AwaitingRights = false;
    KRErrorOpt m_StartError;
    unsigned m_ProcessType = UXScannerProcessTypeCustom;
    KRScanProcess::Ptr m_Process;
    UXPMAssertion m_PMAssertion;
    double m_LastSignalTime; // scheduler seconds; -infinity: never
    quint64 m_Generation = 0;
    std::weak_ptr<UXScanner> m_Successor; // takes what was started here after a handover
    bool m_Terminated = false;
    KRSubscriptions m_ScanProcessSlot;
    Signal m_Signal;
};

class UXScannerPro final : public UXScanner
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    struct Services
    {
        std::shared_ptr<KRFileCheck> fileCheck;
        std::shared_ptr<KRAdminRights> adminRights; // scans as root
        std::shared_ptr<KRMountObserver> mounts;    // the network volumes; may be null
        std::shared_ptr<KRSleepInhibitor> sleepInhibitor;
        // The common path list; _addCommonPathsTo when empty.
        CommonPathsBlock addCommonPaths;
    };

    static std::shared_ptr<UXScannerPro> create(std::shared_ptr<UXConfigPro> config, Services services);
    UXScannerPro(Private, std::shared_ptr<UXConfigPro> config, Services services);
    ~UXScannerPro() override;

    // The common path list: the executable folders, the application, cache,
    // document, download, desktop and public folders, the programs started
    // at login or boot and the mail folders. Computed once per process on a
    // background thread (from the first scanner made); a call before that
    // is done computes it itself. Any thread.
    static void _addCommonPathsTo(QSet<QString> &paths);
    static QStringList commonPaths();

    // The last scan's threat statistic follows the file checker's current
    // scan registry (a new one once the file checker is back); nothing
    // without a statistic or a connection.
    void followCurrentScanRegistry();

protected:
    using UXScanner::_startScan;
    void _startScan(const KRScanRequest &request, unsigned type) override;
    QList<KRVolumeInfo> _mountedVolumes() const override;

private:
    void _startScanProcess(const KRScanProcess::Ptr &process);

    std::shared_ptr<UXConfigPro> m_ConfigPro;
    Services m_Services;
};
