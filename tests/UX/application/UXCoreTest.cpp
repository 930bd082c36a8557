// The core object over the fake daemons: cores made at every readiness of
// the configuration daemon, the fatal-error line at its loss, the
// file-checker signal, the engine version, and a replaced core handing its
// scan to the new one.
#include "tests/UX/application/CoreTestSupport.h"

#include "KR/configd/KRConfigD.h"
#include "KR/scan/KRFileCheck.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "UX/application/UXUpdater.h"
#include "UX/settings/UXConfigPro.h"
#include "app/KRSuiteClients.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "schema/se_appinfo.pb.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/KRFakeFileCheck.h"

namespace {

using FC = fc::ClientMessage;

// Gathers the cores that the subscription delivers, over a file checker whose scans stay open
// until a test ends them. Tests that need a particular handover skip getCores() and create their
// cores by hand.
class CoreFixture : public CoreTest::SuiteFixture
{
protected:
    // The base fills the daemons first, then the default script is set on top. With one progress
    // step and no ending of its own, a started scan is still running when a test hands it over,
    // pauses it or calls finishScan.
    void fillDaemon() override
    {
        CoreTest::SuiteFixture::fillDaemon();
        KRFakeScanScript manual;
        manual.manual = true;
        manual.steps << KRFakeScanStep::progress(10, 1);
        fcheck->setDefaultScanScript(manual);
    }

    // Subscribes to the cores; the slot ends with the test.
    void getCores()
    {
        subscriptions += UXCorePro::get(config, persistentData, services(),
                                        [this](const UXCorePro::Ptr &core) { cores.push_back(core); });
    }

    void TearDown() override
    {
        cores.clear(); // the cores hold the right, which goes before its authority
        CoreTest::SuiteFixture::TearDown();
    }

    // In order of arrival: front() is the first core, back() the newest. The shared pointers keep
    // replaced cores alive, so a test can still ask a retired one about its state.
    std::vector<UXCorePro::Ptr> cores;
};

TEST_F(CoreFixture, ACoreComesOnALaterTurnWithItsControllersAndRegistries)
{
    connectClients();
    getCores();
    EXPECT_TRUE(cores.empty()) << "never inside the call";
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    // settle stops as soon as one core is there; draining gives a surplus second one the chance to
    // arrive before the count is checked again.
    KRTest::drainEvents();
    ASSERT_EQ(cores.size(), 1);
    const auto &core = cores.front();
    EXPECT_EQ(core->config(), config);
    EXPECT_EQ(core->persistentData(), persistentData);
    ASSERT_TRUE(core->scanner());
    ASSERT_TRUE(core->updater());
    EXPECT_EQ(core->updater()->process(), suite->configD->updateProcess());
    EXPECT_EQ(core->threatRegistry(), suite->fileCheck->threatRegistry());
    EXPECT_TRUE(core->currentScanRegistry());
    EXPECT_TRUE(core->quarantine());

    EXPECT_FALSE(core->coreEngineVersion()) << "before the engine has reported";
    vk::AppInfo info;
    info.set_app(vk::APP_SCAN_ENGINE);
    info.set_pid(42);
    // The version travels in the se_info extension of the scan engine's app info, so it reaches
    // the core through the configuration daemon and not through the file checker.
    info.MutableExtension(vk::se_info)->set_core_engine_version("11.2.4");
    configd->setInfo(info);
    ASSERT_TRUE(settle([&] { return core->coreEngineVersion().has_value(); }));
    EXPECT_EQ(*core->coreEngineVersion(), QStringLiteral("11.2.4"));
}

// The client reconnects by itself: the loss is news (shown at the default
// level), no error.
TEST_F(CoreFixture, ARestartOfTheDaemonIsLoggedOnceAndBringsOneNewCore)
{
    connectClients();
    getCores();
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    // Starts after the first core has come, so the news of the first connection is not counted. At
    // this level the capture keeps [INFO] lines as well as [ERROR] ones; both are counted below.
    KRTest::LogCapture log(KRLogLevelError);
    configd->restart();
    // Waits for the file checker too, so that whatever its reconnection logs is already captured
    // when the lines are counted.
    ASSERT_TRUE(settle([&] { return cores.size() == 2 && suite->fileCheck->isConnected(); }));
    KRTest::drainEvents();
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("the connection to the configuration daemon was ")), 1)
        << log.text().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 0) << log.text().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Fatal")));
    EXPECT_TRUE(cores.front()->isRetired());
    EXPECT_FALSE(cores.back()->isRetired());
    EXPECT_FALSE(cores.front()->scanner()->isStopped()) << "a replaced core is not terminated";
    EXPECT_TRUE(suite->configD->isConnected());

    // Again: only the current core reports, and one more core comes.
    log.clear();
    // Two cores are alive at this restart, the retired one and its successor. If the retired one
    // still reported, the count below would be 2 instead of 1.
    configd->restart();
    ASSERT_TRUE(settle([&] { return cores.size() == 3; }));
    KRTest::drainEvents();
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("the connection to the configuration daemon was ")), 1);
}

TEST_F(CoreFixture, TheFileCheckSignalTellsOfEveryConnectionAndDisconnection)
{
    connectClients();
    getCores();
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    const auto core = cores.front();
    // Each call stores the client's state at that moment, so the list shows the direction as well
    // as the number of calls: true on subscribing, then false, true and false as the daemon stops,
    // starts and stops.
    QList<bool> connectedAtCall;
    subscriptions += core->subscribeToFileCheck([&] { connectedAtCall << suite->fileCheck->isConnected(); });
    EXPECT_TRUE(connectedAtCall.isEmpty()) << "on a later turn";
    KRTest::drainEvents();
    EXPECT_EQ(connectedAtCall, QList<bool>{true}) << "connected now: once";

    fcheck->stop();
    ASSERT_TRUE(settle([&] { return connectedAtCall.size() == 2; }));
    EXPECT_EQ(connectedAtCall.back(), false);
    // The core itself stays in use while the file checker is away, but its three file-checker
    // objects become null. Callers must check them anew after each signal instead of keeping an
    // earlier answer.
    EXPECT_FALSE(core->threatRegistry());
    EXPECT_FALSE(core->currentScanRegistry());
    EXPECT_FALSE(core->quarantine());

    ASSERT_TRUE(fcheck->start());
    ASSERT_TRUE(settle([&] { return connectedAtCall.size() == 3; }));
    EXPECT_EQ(connectedAtCall.back(), true);
    EXPECT_TRUE(core->threatRegistry());

    // A subscriber while the file checker is away hears first of its return.
    fcheck->stop();
    ASSERT_TRUE(settle([&] { return connectedAtCall.size() == 4; }));
    int later = 0;
    subscriptions += core->subscribeToFileCheck([&] { ++later; });
    // A subscriber made while connected gets its first call in such a drain, as above; here the
    // count stays 0, so subscribing alone posts nothing while disconnected.
    KRTest::drainEvents();
    EXPECT_EQ(later, 0);
    ASSERT_TRUE(fcheck->start());
    ASSERT_TRUE(settle([&] { return later == 1; }));
}

TEST_F(CoreFixture, AReplacedCoreHandsItsScanToTheNewOne)
{
    connectClients();
    // Made directly, not through getCores(), so that the test itself decides when takeOver runs
    // and which core follows which.
    const auto first = UXCorePro::create(config, persistentData, services());
    first->scanner()->startCustomScan({QStringLiteral("/home/u")});
    ASSERT_TRUE(settle([&] { return first->scanner()->process() != nullptr && fcheck->runningTasks().size() == 1; }));
    const auto process = first->scanner()->process();
    int oldSignals = 0;
    subscriptions += first->scanner()->subscribe([&] { ++oldSignals; });
    // Lets calls still pending from the scan's start or from subscribing run out. The counter is
    // then reset, so that it measures the handover and what follows.
    KRTest::drainEvents();
    oldSignals = 0;

    const auto second = UXCorePro::create(config, persistentData, services());
    second->takeOver(*first);
    EXPECT_TRUE(first->isRetired());
    EXPECT_TRUE(second->scanner()->isBusy());
    EXPECT_EQ(second->scanner()->process(), process);
    EXPECT_EQ(second->scanner()->processType(), UXScannerProcessTypeCustom);
    EXPECT_FALSE(first->scanner()->isBusy());
    EXPECT_FALSE(first->scanner()->process());
    // The count would be 2 if the first scanner kept its hold after the second took its own, and 0
    // if the handover dropped it in mid-scan.
    EXPECT_EQ(inhibitor->heldCount(), 1) << "held by the new scanner alone";

    // Still one task: the running scan was adopted, not started again. The check must also abort
    // here on an empty list, since front() is read next.
    ASSERT_EQ(fcheck->runningTasks().size(), 1);
    fcheck->finishScan(fcheck->runningTasks().front(), vk::EC_OK);
    ASSERT_TRUE(settle([&] { return !second->scanner()->isBusy(); }));
    EXPECT_FALSE(inhibitor->isHeld());
    EXPECT_EQ(oldSignals, 0) << "the replaced scanner stays quiet";

    // Paths still being gathered: the new core starts the scan.
    const auto third = UXCorePro::create(config, persistentData, services());
    // No turn of the event loop lies between this call and takeOver, so the second core has no
    // process yet to hand over, just the request.
    second->scanner()->startCustomScan({QStringLiteral("/home/u/late")});
    third->takeOver(*second);
    ASSERT_TRUE(settle([&] {
        return third->scanner()->process() != nullptr && fcheck->records(FC::START_SCAN_REQUEST).size() == 2;
    }));
    EXPECT_FALSE(second->scanner()->process());

    // A paused scan: the new core resumes it.
    third->scanner()->pauseByBattery();
    const auto fourth = UXCorePro::create(config, persistentData, services());
    fourth->takeOver(*third);
    EXPECT_TRUE(fourth->scanner()->isBusy());
    EXPECT_TRUE(fourth->scanner()->isPausedByBattery());
    EXPECT_FALSE(inhibitor->isHeld());
    fourth->scanner()->resume();
    // The records add up over the whole test: index 0 is /home/u, index 1 the late path started by
    // the third core, index 2 the resumed scan. The path at index 2 shows that the fourth core
    // inherited what to scan.
    ASSERT_TRUE(settle([&] { return fcheck->records(FC::START_SCAN_REQUEST).size() == 3; }));
    EXPECT_EQ(fcheck->records(FC::START_SCAN_REQUEST).at(2).request.scan_request().included_path(0), "/home/u/late");
    fourth->scanner()->stop();
}

TEST_F(CoreFixture, TerminateEndsTheControllersAndTheClientsSubscribers)
{
    connectClients();
    getCores();
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    const auto core = cores.front();
    int fileCheckCalls = 0;
    subscriptions += core->subscribeToFileCheck([&] { ++fileCheckCalls; });
    // Comes before any drain, so the first call owed to the new subscriber is still pending; the
    // count of 0 shows that terminate cancels it.
    core->terminate();
    KRTest::drainEvents();
    EXPECT_EQ(fileCheckCalls, 0);
    EXPECT_TRUE(core->scanner()->isStopped());
    EXPECT_FALSE(suite->configD->isConnected()) << "the client is disconnected";
    // The client's subscribers are gone too: its return brings no core.
    settle([&] { return suite->configD->isReady(); });
    // The result of the settle above is not checked: whether or not the client becomes ready
    // again, the number of cores must stay at 1.
    KRTest::drainEvents();
    EXPECT_EQ(cores.size(), 1);
}

TEST(UXCore, AFatalErrorIsOneErrorLineAndNothingWithoutAnError)
{
    KRTest::LogCapture log(KRLogLevelError);
    UXCore::presentFatalError(std::nullopt);
    EXPECT_TRUE(log.lines().isEmpty());
    UXCore::presentFatalError(KRError::posix(100057));
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("Fatal error: Error Domain=NSPOSIXErrorDomain")), 1);
    // A second capture at another level, while the first is still in scope. The same error that
    // gave one line at KRLogLevelError gives none at KRLogLevelInfo, so here the Info level lets
    // less through than the Error level.
    KRTest::LogCapture quiet(KRLogLevelInfo);
    UXCore::presentFatalError(KRError::posix(100057));
    EXPECT_TRUE(quiet.lines().isEmpty()) << "only when the log lets errors through";
}

} // namespace
