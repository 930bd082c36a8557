// The scanner controller against the fake file checker: the requests it
// builds, the start as the user and with the administrator right, pause and
// resume, stop and terminate, the thinned progress and the sleep inhibitor.
#include "tests/UX/application/CoreTestSupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/configd/KRConfigD.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/sys/KRMountObserver.h"
#include "UX/application/UXScanner.h"
#include "UX/settings/UXConfigPro.h"
#include "app/KRSuiteClients.h"
#include "platform/KRAuthority.h"
#include "platform/KRFakeMountSource.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "schema/list.pb.h"
#include "schema/mac_gui_config.pb.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include <QSemaphore>
#include <atomic>

namespace {

using FC = fc::ClientMessage;

// What the scanner's subscribers saw.
struct Signals
{
    // Goes up by one in each subscriber call, in which busy and times also get one entry each, so
    // the same index in both lists belongs to the same call.
    int count = 0;
    QList<bool> busy;
    // Read from the fixture's clock, which the progress test advances by hand, so gaps between
    // entries are exact and don't depend on how fast the test runs.
    QList<double> times;
};

// The tests call makeScanner() themselves rather than finding a scanner ready, so mounts, scan
// scripts or a slow authority can be put in place before it exists.
class ScannerFixture : public CoreTest::SuiteFixture
{
protected:
    void fillDaemon() override
    {
        vk::AppConfig gui;
        gui.set_app(vk::APP_MAC_GUI);
        vk::MacGUIConfig *settings = gui.MutableExtension(vk::mac_gui_config);
        settings->mutable_excluded_path()->add_path("/home/u/skip");
        // Under a second, so a request has to show the value raised: 500 goes in here and the full
        // scan test expects 1000 ms to come out.
        settings->set_scan_timeout(500);
        // Delete here and quarantine below differ from report, which lets the full scan test see
        // that a scan started from the window replaces the configured actions.
        settings->set_on_known_virus(vk::FILE_ACTION_DELETE);
        settings->set_on_adware(vk::FILE_ACTION_QUARANTINE);
        configd->setConfig(gui);
        // Scans wait for the test unless it queues others.
        KRFakeScanScript manual;
        manual.manual = true;
        manual.steps << KRFakeScanStep::progress(10, 1);
        fcheck->setDefaultScanScript(manual);
    }

    // The scanner, with a small common path list unless one is given.
    // rights: the right of scans as root (the suite's when null).
    void makeScanner(UXScanner::CommonPathsBlock common = nullptr, std::shared_ptr<KRAdminRights> rights = nullptr)
    {
        connectClients();
        // The excluded path set in fillDaemon() serves as the sign that the configuration has
        // arrived; without this wait a request could be built from settings still empty.
        ASSERT_TRUE(settle([&] { return !config->scanExcludedPaths().isEmpty(); }));
        UXScannerPro::Services services{suite->fileCheck, rights ? rights : suite->adminRights, mounts, inhibitor,
                                        common ? std::move(common) : [](QSet<QString> &paths) {
                                            paths << QStringLiteral("/usr/bin") << QStringLiteral("/home/u/Documents");
                                        }};
        scanner = UXScannerPro::create(config, std::move(services));
        // The busy state is read inside the call, so the list holds what a subscriber would have
        // seen at that moment, not the state when the test looks later.
        subscriptions += scanner->subscribe([this] {
            ++seen.count;
            seen.busy << scanner->isBusy();
            seen.times << clock.now();
        });
        KRTest::drainEvents();
        // Signals left over from creating and connecting are delivered by the drain above and then
        // forgotten, so the counts in a test begin with its own first action.
        seen = {};
    }

    // The requests stay in order of arrival and add up over the whole test: a resume adds a second
    // record next to that of the first start.
    QList<KRFakeFileCheckRecord> starts() const { return fcheck->records(FC::START_SCAN_REQUEST); }
    // The paths of the last scan started.
    QSet<QString> includedPaths() const
    {
        // Needs at least one recorded start, as back() has nothing to return on an empty list;
        // callers go through waitForStarts() first. A set is returned because the gathered common
        // paths come out of a QSet in no fixed order.
        const fc::ScanRequest request = starts().back().request.scan_request();
        QSet<QString> paths;
        for (const std::string &path : request.included_path())
            paths.insert(QString::fromStdString(path));
        return paths;
    }
    // The count is the total since the test began, not the number of new starts. Both conditions
    // are needed: the request has reached the fake, and the scanner holds the process for it.
    // After a resume this is not enough, since process() may still be the paused one.
    bool waitForStarts(int count)
    {
        return settle([&] { return starts().size() >= count && scanner->process(); });
    }

    void TearDown() override
    {
        scanner.reset(); // it holds the right, which goes before its authority
        CoreTest::SuiteFixture::TearDown();
    }

    // An authority of the agent with a time limit of a test's length; it
    // outlives the scanner and its right.
    std::unique_ptr<KRAgentAuthority> quickAuthority;
    std::shared_ptr<UXScannerPro> scanner;
    Signals seen;
};

// The network flag is what sets these apart from the USB disk of the full scan test, which is
// mounted under /media too but leaves the flag unset.
KRDiskDescription networkShare(const QString &path, const QString &source)
{
    KRDiskDescription disk;
    disk.volumePath = path;
    disk.fileSystemType = QStringLiteral("nfs4");
    disk.source = source;
    disk.network = true;
    return disk;
}

TEST_F(ScannerFixture, AFullScanOfRootLeavesOutTheNetworkVolumesAndOnlyReports)
{
    mountSource->appear(networkShare(QStringLiteral("/mnt/share"), QStringLiteral("server:/export")));
    mountSource->appear(networkShare(QStringLiteral("/media/nfs"), QStringLiteral("nas:/data")));
    // A local volume as the counterpart: it must not turn up among the excluded paths, so a full
    // scan goes into it.
    KRDiskDescription usb;
    usb.volumePath = QStringLiteral("/media/usb");
    usb.volumeUUID = QStringLiteral("0b5e1a2c-1111-4a4a-8c8c-123456789abc");
    usb.fileSystemType = QStringLiteral("ext4");
    usb.device = QStringLiteral("sdb1");
    mountSource->appear(usb);
    makeScanner();
    // Checked before the scan, so that a share missing from the exclusions later points to the
    // request and not to the mount list.
    ASSERT_EQ(KR::allKnownNetworkVolumes(KR::mountedVolumes(*mounts)).size(), 2);

    scanner->startFullScan();
    EXPECT_TRUE(scanner->isBusy());
    EXPECT_FALSE(scanner->process()) << "the paths are gathered first";
    EXPECT_EQ(scanner->processType(), UXScannerProcessTypeFull);
    ASSERT_TRUE(waitForStarts(1));
    const fc::ScanRequest request = starts().front().request.scan_request();
    EXPECT_EQ(request.included_path_size(), 1);
    EXPECT_EQ(request.included_path(0), "/");
    QSet<QString> excluded;
    for (const std::string &path : request.excluded_path())
        excluded.insert(QString::fromStdString(path));
    // Two sources meet here: the shares found among the mounts and the path excluded in the
    // configuration. Comparing whole sets also proves that /media/usb is not excluded.
    EXPECT_EQ(excluded, (QSet<QString>{"/mnt/share", "/media/nfs", "/home/u/skip"}));
    ASSERT_TRUE(request.has_actions()) << "automatic actions off: every threat is reported";
    const fc::ActionSet &actions = request.actions();
    for (const vk::FileAction action :
         {actions.on_known_virus(), actions.on_incurable(), actions.on_suspicious(), actions.on_adware(),
          actions.on_dialers(), actions.on_jokes(), actions.on_riskware(), actions.on_hacktools()})
        EXPECT_EQ(action, vk::FILE_ACTION_REPORT);
    // A protobuf getter returns a default for a field that was not set, so the loop above can't
    // tell a sent action from an absent one; this does.
    EXPECT_TRUE(actions.has_on_known_virus());
    EXPECT_EQ(request.scan_timeout_ms(), 1000u) << "500 ms per file reads as 1 s";
    EXPECT_FALSE(request.scan_processes());
    EXPECT_FALSE(starts().front().hadToken) << "as the user";
    EXPECT_TRUE(scanner->process()->threatStat()) << "a threat statistic on the running scan";
    EXPECT_EQ(inhibitor->events(), QStringList{"take"});
    EXPECT_EQ(inhibitor->lastWhy(), UXPMAssertionName);
}

TEST_F(ScannerFixture, OtherRootsAndTheExpressScanAddTheCommonPaths)
{
    makeScanner();
    // The trailing slash is dropped on the way: /srv/data/ goes in, /srv/data is expected in the
    // request. With "/" as the root the common paths are left out, as the test above shows.
    scanner->startFullScan(QUrl::fromLocalFile(QStringLiteral("/srv/data/")));
    ASSERT_TRUE(waitForStarts(1));
    EXPECT_EQ(includedPaths(), (QSet<QString>{"/srv/data", "/usr/bin", "/home/u/Documents"}));
    // Needed before the next start, because a busy scanner ignores it.
    scanner->stop();

    scanner->startFastScan();
    EXPECT_EQ(scanner->processType(), UXScannerProcessTypeFast);
    ASSERT_TRUE(waitForStarts(2));
    EXPECT_EQ(includedPaths(), (QSet<QString>{"/usr/bin", "/home/u/Documents"}));
    scanner->stop();

    // The path part of this address is "/", so a check of the path alone would take it for a scan
    // of the root. The empty address after it covers the other case.
    scanner->startFullScan(QUrl(QStringLiteral("https://example.com/")));
    scanner->startFullScan(QUrl());
    EXPECT_FALSE(scanner->isBusy()) << "no local path: nothing to scan";
}

TEST_F(ScannerFixture, PauseAndResumeStartTheSameRequestAgainWithoutLeavingBusy)
{
    makeScanner();
    scanner->startCustomScan({QStringLiteral("/home/u/Downloads")});
    EXPECT_TRUE(inhibitor->events().isEmpty()) << "not while gathering";
    ASSERT_TRUE(waitForStarts(1));
    EXPECT_EQ(inhibitor->events(), QStringList{"take"});
    // Resuming creates a new process, so this one is kept to tell the paused scan from the resumed
    // one.
    const auto first = scanner->process();

    scanner->pause();
    EXPECT_TRUE(scanner->isPaused());
    EXPECT_FALSE(scanner->isPausedByBattery());
    EXPECT_TRUE(scanner->isBusy());
    EXPECT_EQ(scanner->process(), first) << "kept for resume";
    EXPECT_EQ(inhibitor->events(), (QStringList{"take", "release"}));
    // Waiting for exactly one interrupt makes sure the first scan was told to end before the same
    // request goes out again.
    ASSERT_TRUE(settle([&] { return fcheck->records(FC::INTERRUPT_SCAN_REQUEST).size() == 1; }));
    scanner->pause(); // already paused: nothing
    scanner->startFastScan(); // busy: nothing

    scanner->resume();
    EXPECT_FALSE(scanner->isPaused());
    EXPECT_TRUE(scanner->isBusy());
    // waitForStarts(2) would not do here: the paused process is still held, so the test also waits
    // until it has been replaced.
    ASSERT_TRUE(settle([&] { return starts().size() == 2 && scanner->process() != first; }));
    // Comparing the serialized form covers the fields of the request at once, including the paths,
    // the exclusions and the actions.
    EXPECT_EQ(starts().at(1).request.scan_request().SerializeAsString(),
              starts().at(0).request.scan_request().SerializeAsString())
        << "the same request again";
    EXPECT_EQ(scanner->processType(), UXScannerProcessTypeCustom);
    EXPECT_EQ(inhibitor->events(), (QStringList{"take", "release", "take"}));

    // With the paused scan gone from the fake, the single task left is the resumed one, and
    // front() below can't finish the wrong scan.
    ASSERT_EQ(fcheck->runningTasks().size(), 1);
    fcheck->finishScan(fcheck->runningTasks().front(), vk::EC_OK);
    ASSERT_TRUE(settle([&] { return !scanner->isBusy(); }));
    EXPECT_EQ(inhibitor->events(), (QStringList{"take", "release", "take", "release"}));
    EXPECT_FALSE(scanner->isStopped());
    KRTest::drainEvents();
    ASSERT_FALSE(seen.busy.isEmpty());
    EXPECT_FALSE(seen.busy.last()) << "the finish is signalled";
    // The start, the pause and the resume may each signal, but with busy still true. A single
    // false in the list means that it came with the finish.
    EXPECT_EQ(seen.busy.count(false), 1) << "busy never dropped before the finish";
}

TEST_F(ScannerFixture, StopAfterAPauseByBatteryClearsBothPauseFlags)
{
    makeScanner();
    scanner->startCustomScan({QStringLiteral("/home/u")});
    ASSERT_TRUE(waitForStarts(1));
    scanner->pauseByBattery();
    EXPECT_TRUE(scanner->isPaused());
    EXPECT_TRUE(scanner->isPausedByBattery());
    scanner->stop();
    EXPECT_FALSE(scanner->isPaused());
    EXPECT_FALSE(scanner->isPausedByBattery());
    EXPECT_TRUE(scanner->isStopped());
    EXPECT_FALSE(scanner->isBusy());
    EXPECT_FALSE(inhibitor->isHeld());
    // Stopping has discarded the paused scan, so a late resume must not bring it back.
    scanner->resume(); // not paused any more
    EXPECT_FALSE(scanner->isBusy());

    // A stop while running interrupts the scan and lets the computer sleep.
    scanner->startCustomScan({QStringLiteral("/home/u")});
    EXPECT_FALSE(scanner->isStopped());
    ASSERT_TRUE(waitForStarts(2));
    EXPECT_TRUE(inhibitor->isHeld());
    // The interrupt records add up over the whole test, so the stop is measured as one more than
    // the count taken here.
    const int interrupts = int(fcheck->records(FC::INTERRUPT_SCAN_REQUEST).size());
    scanner->stop();
    EXPECT_FALSE(inhibitor->isHeld());
    EXPECT_TRUE(settle([&] { return fcheck->records(FC::INTERRUPT_SCAN_REQUEST).size() == interrupts + 1; }));
}

TEST_F(ScannerFixture, AStartWhileBusyIsIgnoredWithoutASignal)
{
    makeScanner();
    scanner->startFullScan();
    ASSERT_TRUE(waitForStarts(1));
    // Signals still queued from the first start are delivered before the count is taken; otherwise
    // they would look like an answer to the ignored starts.
    KRTest::drainEvents();
    const int before = seen.count;
    scanner->startFastScan();
    scanner->startCustomScan({QStringLiteral("/x")});
    // Gives a wrongly sent request the chance to reach the fake before the number of starts is
    // checked.
    ASSERT_TRUE(fileCheckBarrier());
    EXPECT_EQ(seen.count, before);
    EXPECT_EQ(scanner->processType(), UXScannerProcessTypeFull);
    EXPECT_EQ(starts().size(), 1);
}

TEST_F(ScannerFixture, AStopWhileThePathsAreGatheredCancelsThatStart)
{
    // Starts at zero, so a gathering blocks in acquire() until the test releases it. This works
    // because the gathering runs off the test's thread, and the counter is atomic for the same
    // reason.
    QSemaphore gate;
    std::atomic<int> gathered{0};
    makeScanner([&](QSet<QString> &paths) {
        gate.acquire();
        paths << QStringLiteral("/usr/bin");
        ++gathered;
    });
    scanner->startFastScan();
    scanner->stop();
    EXPECT_FALSE(scanner->isBusy());
    // Started again at once, before the first gathering is done.
    scanner->startCustomScan({QStringLiteral("/home/u/new")});
    // The custom scan starts while the gate is still shut, which shows that it does not wait for
    // the common paths.
    ASSERT_TRUE(waitForStarts(1));
    // The stopped express scan now gets its paths while another scan is running. The drains and
    // the barrier below let that late result arrive, and it must neither start a scan nor change
    // the process type.
    gate.release();
    ASSERT_TRUE(KRTest::waitFor([&] { return gathered == 1; }));
    KRTest::drainEvents();
    ASSERT_TRUE(settle([&] { return fcheck->connectionCount() > 0; }));
    ASSERT_TRUE(fileCheckBarrier());
    ASSERT_EQ(starts().size(), 1) << "the stopped express scan never starts";
    EXPECT_EQ(starts().front().request.scan_request().included_path(0), "/home/u/new");
    EXPECT_EQ(scanner->processType(), UXScannerProcessTypeCustom);

    // And a stop with nothing after it leaves the scanner idle.
    scanner->stop();
    scanner->startFastScan();
    scanner->stop();
    gate.release();
    // Besides letting the late result in, this wait keeps the gate and the counter alive long
    // enough: the gathering holds references to both, and they are locals of this test.
    ASSERT_TRUE(KRTest::waitFor([&] { return gathered == 2; }));
    ASSERT_TRUE(fileCheckBarrier());
    EXPECT_FALSE(scanner->isBusy());
    EXPECT_TRUE(scanner->isStopped());
    EXPECT_EQ(starts().size(), 1);
}

TEST_F(ScannerFixture, WithoutTheFileCheckerTheScannerIsIdleAgainAndSays)
{
    makeScanner();
    fcheck->stop();
    ASSERT_TRUE(settle([&] { return !suite->fileCheck->isConnected(); }));
    KRTest::drainEvents();
    // Losing the connection may itself signal, so the list is emptied and holds just the start and
    // its failure afterwards.
    seen = {};
    KRTest::LogCapture log(KRLogLevelError);
    scanner->startCustomScan({QStringLiteral("/home/u")});
    ASSERT_TRUE(settle([&] { return !scanner->isBusy(); }));
    KRTest::drainEvents();
    EXPECT_EQ(seen.busy, (QList<bool>{true, false})) << "told of the start and of its failure";
    EXPECT_FALSE(scanner->process());
    // The inhibitor is taken when a scan really starts, so a failed start leaves no take and no
    // release behind.
    EXPECT_TRUE(inhibitor->events().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("not connected")), 1);
    ASSERT_TRUE(scanner->startError()) << "said why";
    EXPECT_TRUE(scanner->startError()->is(KRPOSIXErrorDomain, KRErrorNotConnected));
}

TEST_F(ScannerFixture, AsRootTheScanCarriesATokenAndARefusedRightLeavesItIdle)
{
    makeScanner();
    config->setShouldScanAsRoot(true);
    agentThread->agent->setRightAnswer(KRAdminRightsName, KRAuthorityCanceled);
    {
        KRTest::LogCapture log(KRLogLevelError);
        scanner->startCustomScan({QStringLiteral("/root")});
        ASSERT_TRUE(settle([&] { return !scanner->isBusy(); }));
        KRTest::drainEvents();
        // The log writes each line of a message as a line of its own.
        EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral(": Cannot start scan operation!\r")), 1);
        EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("Error: Error Domain=")), 1);
        // The start, the wait for the right, its failure.
        EXPECT_EQ(seen.busy, (QList<bool>{true, true, false}));
        EXPECT_TRUE(starts().isEmpty());
        ASSERT_TRUE(scanner->startError());
        EXPECT_EQ(scanner->startError()->code(), KRErrorRightNotObtained);
        // The error code says that the right was not obtained; the status stored with it says why.
        // Here it is a cancel, while a silent agent gives the same code with
        // KRAuthorityUnavailable.
        EXPECT_EQ(scanner->startError()->userInfo().value(KRFileCheckAuthorityStatusKey), QVariant(KRAuthorityCanceled));
    }

    agentThread->agent->setRightAnswer(KRAdminRightsName, KRAuthoritySuccess);
    scanner->startCustomScan({QStringLiteral("/root")});
    ASSERT_TRUE(waitForStarts(1));
    EXPECT_TRUE(starts().front().hadToken);
    EXPECT_TRUE(starts().front().passport.has_value()) << "a token the agent issued";
    EXPECT_TRUE(inhibitor->isHeld());
    EXPECT_FALSE(scanner->startError()) << "a new start forgets the last failure";
}

// An agent that accepts and does not answer: the scan as root waits for
// the right off the loop, saying so, and can be stopped meanwhile (nothing
// starts when the answer comes); left waiting, it ends not started because
// the agent does not answer. Answering again, the scan runs as root.
TEST_F(ScannerFixture, AsRootASilentAgentHoldsNeitherTheLoopNorTheScannerAndIsSaidSo)
{
    quickAuthority = std::make_unique<KRAgentAuthority>(settings, 1500);
    // The test shares the right with the scanner so that it can go on asking whether the right is
    // being obtained after the scanner has stopped waiting.
    auto rights = std::make_shared<KRAdminRights>(KRAdminRightsName, quickAuthority.get());
    makeScanner(nullptr, rights);
    config->setShouldScanAsRoot(true);
    agentThread->agent->setSilent(true);

    // Stopped while it waits.
    scanner->startCustomScan({QStringLiteral("/root")});
    ASSERT_TRUE(settle([&] { return scanner->isAwaitingRights(); }));
    EXPECT_TRUE(scanner->isBusy());
    EXPECT_FALSE(scanner->process());
    scanner->stop();
    EXPECT_FALSE(scanner->isAwaitingRights());
    EXPECT_TRUE(scanner->isStopped());
    // Stopping ends the scanner's wait but not the request to the agent, which runs on until the
    // time limit. The answer then delivered must find the scanner idle and leave no error.
    ASSERT_TRUE(KRTest::waitFor([&] { return !rights->isObtaining(); })) << "the authority's time-out";
    KRTest::drainEvents();
    EXPECT_FALSE(scanner->isBusy());
    EXPECT_FALSE(scanner->startError()) << "stopped: nothing to say";

    // Left waiting: not started, because the agent does not answer.
    seen = {};
    scanner->startCustomScan({QStringLiteral("/root")});
    ASSERT_TRUE(settle([&] { return scanner->isAwaitingRights(); }));
    ASSERT_TRUE(KRTest::waitFor([&] { return !scanner->isBusy(); }));
    ASSERT_TRUE(scanner->startError());
    EXPECT_EQ(scanner->startError()->code(), KRErrorRightNotObtained);
    EXPECT_EQ(scanner->startError()->userInfo().value(KRFileCheckAuthorityStatusKey), QVariant(KRAuthorityUnavailable));
    EXPECT_FALSE(scanner->isAwaitingRights());
    KRTest::drainEvents();
    EXPECT_EQ(seen.busy.last(), false);
    EXPECT_TRUE(starts().isEmpty());

    agentThread->agent->setSilent(false);
    scanner->startCustomScan({QStringLiteral("/root")});
    ASSERT_TRUE(waitForStarts(1));
    EXPECT_TRUE(starts().front().hadToken);
    EXPECT_FALSE(scanner->startError());
    EXPECT_FALSE(scanner->isAwaitingRights());
}

TEST_F(ScannerFixture, ProgressReachesSubscribersAtMostEveryFifthOfASecondAndTheFinishAlways)
{
    KRFakeScanScript script;
    for (int step = 1; step <= 40; ++step) {
        KRFakeScanStep progress = KRFakeScanStep::progress(40, quint64(step));
        // 40 steps of 0.05 s make 2 s of progress, and the finish after another 0.05 s brings the
        // whole scan to 2.05 s.
        progress.delay = 0.05;
        script.steps << progress;
    }
    script.finishDelay = 0.05;
    // Queued before the start, it takes the place of the manual default script, so this scan ends
    // on its own.
    fcheck->queueScanScript(script);
    makeScanner();
    scanner->startCustomScan({QStringLiteral("/home/u")});
    ASSERT_TRUE(waitForStarts(1));
    const auto process = scanner->process();
    KRTest::drainEvents();
    const double started = clock.now();
    seen = {};
    // One turn for each of the 40 progress steps and one more for the finish. In turn 41 the
    // processed count stays at 40, so the wait can end just by the process being finished.
    for (int step = 1; step <= 41; ++step) {
        clock.advance(0.05);
        // Each step must have arrived before the clock moves on; otherwise several would fall on
        // one clock time and the measured gaps would mean nothing.
        ASSERT_TRUE(KRTest::waitFor([&] {
            return process->isFinished() || process->countProcessed() >= quint64(step);
        })) << step;
    }
    ASSERT_TRUE(process->isFinished());
    KRTest::drainEvents();
    EXPECT_NEAR(clock.now() - started, 2.05, 1e-9);
    ASSERT_GE(seen.count, 2);
    EXPECT_LE(seen.count, 10) << "2 s of progress: at most one signal per 0.2 s";
    // The last entry is left out because the finish is signalled without waiting for the interval.
    // With 11 calls, the pairs from 0 and 1 up to 8 and 9 are compared. The small tolerance
    // absorbs the rounding of adding 0.05 many times.
    for (qsizetype i = 1; i < seen.times.size() - 1; ++i)
        EXPECT_GT(seen.times.at(i) - seen.times.at(i - 1), UXScanner::kSignalInterval - 1e-9) << i;
    EXPECT_FALSE(seen.busy.last()) << "the last call shows the finish";
    EXPECT_FALSE(inhibitor->isHeld());
}

TEST_F(ScannerFixture, TerminateSignalsOnceAndEndsEverything)
{
    makeScanner();
    scanner->startCustomScan({QStringLiteral("/home/u")});
    ASSERT_TRUE(waitForStarts(1));
    KRTest::drainEvents();
    seen = {};
    scanner->terminate();
    EXPECT_FALSE(scanner->isBusy());
    EXPECT_TRUE(scanner->isStopped());
    EXPECT_FALSE(scanner->process());
    EXPECT_FALSE(inhibitor->isHeld());
    KRTest::drainEvents();
    // Busy, the process and the inhibitor all change in terminate(), yet subscribers hear of it in
    // a single call, which is also their last.
    EXPECT_EQ(seen.count, 1);
    scanner->startFastScan();
    scanner->stop();
    KRTest::drainEvents();
    EXPECT_EQ(seen.count, 1) << "subscribers are dropped";
    EXPECT_FALSE(scanner->isBusy()) << "a terminated scanner starts nothing";
    EXPECT_TRUE(settle([&] { return fcheck->records(FC::INTERRUPT_SCAN_REQUEST).size() == 1; }));
}

TEST(UXScannerPro, TheCommonPathListHoldsTheExecutableAndUserFolders)
{
    // Not const, because removeDuplicates() works in place and returns how many entries it took
    // out. The expected 0 also means the list is unchanged when it is compared with a second call.
    QStringList paths = UXScannerPro::commonPaths();
    EXPECT_TRUE(paths.contains(QStringLiteral("/bin")));
    EXPECT_TRUE(paths.contains(QStringLiteral("/usr/local/bin")));
    EXPECT_EQ(paths.removeDuplicates(), 0);
    EXPECT_EQ(UXScannerPro::commonPaths(), paths) << "computed once, the same for every caller";
}

} // namespace
