// The application core against the simulated suite running as a separate
// process (velka-sim): a restarted configuration daemon, and an update
// start the daemon refuses, as the user would meet them.
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRUpdateProcess.h"
#include "KR/configd/KRVelkaVersion.h"
#include "KR/configd/KRVersionFile.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXUpdateNotificationManager.h"
#include "tools/fakes/ux/UXFakeUpdateNotificationSink.h"
#include "UX/application/UXUpdater.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRNotificationCenter.h"
#include "schema/error.pb.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

namespace {

// Every core that UXCorePro::get() hands over is appended to cores, so its size tells how many
// there have been. The earlier ones stay held, which lets a test ask a replaced core about its
// state.
class CoreEndToEndTest : public SuiteTest
{
protected:
    // The settings model and the cores over the clients.
    void getCores()
    {
        // Needs connectClients() first, as both the settings model and coreServices() take their
        // clients from m_Suite.
        config = UXConfigPro::create(m_Suite->configD, defaults);
        persistentData = std::make_shared<UXPersistentData>(defaults);
        UXCoreServices services = coreServices();
        // coreServices() puts in a new clock at each call; the fixture's replaces it, so that a
        // test can give the same clock to other objects. The agent is taken out again, so these
        // cores run without one.
        services.clock = clock;
        services.agent = nullptr;
        subscriptions += UXCorePro::get(config, persistentData, services,
                                        [this](const UXCorePro::Ptr &core) { cores.push_back(core); });
    }

    void TearDown() override
    {
        // The callback captures this and appends to cores, so the subscription ends before the
        // list is emptied.
        subscriptions.clear();
        cores.clear(); // they hold the right, which goes before its authority
        config.reset();
        SuiteTest::TearDown();
    }

    KRFakeUserDefaults defaults;
    std::shared_ptr<KRFakeSystemClock> clock = std::make_shared<KRFakeSystemClock>();
    std::shared_ptr<UXConfigPro> config;
    std::shared_ptr<UXPersistentData> persistentData;
    std::vector<UXCorePro::Ptr> cores;
    KRSubscriptions subscriptions;
};

TEST_F(CoreEndToEndTest, RestartingTheConfigurationDaemonGivesOneLineOfNewsAndOneNewCore)
{
    connectClients();
    getCores();
    ASSERT_TRUE(settle([&] { return cores.size() == 1 && m_Suite->fileCheck->isConnected(); }));
    // Made only once the first connection stands, so that what is counted below comes from the
    // restart and not from the start.
    KRTest::LogCapture log(KRLogLevelError);
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("restart configd")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] { return cores.size() == 2 && m_Suite->configD->isReady(); }));
    // settle() returns as soon as its condition holds. Handling the remaining events gives a third
    // core or a second line of news the chance to appear before the exact counts are checked.
    KRTest::drainEvents();
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("the connection to the configuration daemon was ")), 1)
        << log.text().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Fatal error"))) << log.text().toStdString();
    EXPECT_EQ(cores.size(), 2);
    // The first core can still be asked because the list holds it after its successor has arrived.
    EXPECT_TRUE(cores.front()->isRetired());
}

TEST_F(CoreEndToEndTest, AnUpdateStartTheDaemonRefusesShowsAnUpdateError)
{
    connectClients();
    getCores();
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    const auto updater = cores.front()->updater();
    // The process counts as finished before its information arrives: wait for the state.
    ASSERT_TRUE(settle([&] { return updater->state() == UXUpdaterStateUpToDate; }))
        << "the scenario updated two hours ago";
    EXPECT_TRUE(updater->process()->isFinished());
    auto sink = std::make_shared<UXFakeUpdateNotificationSink>();
    // Created and enabled only after the updater has settled on up to date, and before the
    // refusal, so the error below passes through it to the sink.
    auto reminders = UXUpdateNotificationManager::create(config, updater, sink, clock);
    reminders->setEnabled(true);

    // The whole reply is compared, which shows that the simulator will refuse this very request
    // with this very code.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("refuse start_update EC_NETWORK_ERROR")),
              QStringLiteral("ok START_UPDATE_REQUEST refused with EC_NETWORK_ERROR"));
    updater->start();
    ASSERT_TRUE(settle([&] { return sink->count(QStringLiteral("Update error")) == 1; }));
    EXPECT_EQ(updater->state(), UXUpdaterStateFailed);
    ASSERT_TRUE(updater->error());
    EXPECT_EQ(KR::vkErrorCode(*updater->error()), vk::EC_NETWORK_ERROR);
    EXPECT_EQ(m_Simulator->count(QStringLiteral("# update")), 0) << "a refused start runs nothing";

    // Accepted again: the update runs and the error is gone.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("accept start_update")),
              QStringLiteral("ok START_UPDATE_REQUEST answered as usual"));
    updater->start();
    // The simulator's line is awaited first because it proves that an update ran to its end. The
    // client's state alone could not: it was up to date before the refusal too.
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral(" finished: EC_OK"), 1));
    ASSERT_TRUE(settle([&] { return updater->process()->isFinished() && updater->state() == UXUpdaterStateUpToDate; }));
    EXPECT_FALSE(updater->error());
    // Still 1, the refused start's: the accepted one has added no second error.
    EXPECT_EQ(sink->count(QStringLiteral("Update error")), 1);
    // Ended here, while the updater and the settings model it was created with are still there;
    // TearDown() lets go of them next.
    reminders->terminate();
}

TEST_F(CoreEndToEndTest, ANewerVersionInTheSuitesVersionFileIsKnownWhenAnUpdateEnds)
{
    connectClients();
    ASSERT_TRUE(settle([&] { return m_Suite->configD->isReady(); }));
    // The path lies in the directory that the simulator was started with, so both sides use the
    // same file. The version passed in, 98, stands for the program's own.
    const auto versionFile = KRVersionFile::create(m_Dir.filePath(QStringLiteral("version/centreversion.ini")),
                                                   KRVelkaVersion::create(QStringLiteral("98.0.0.202612011")),
                                                   m_Suite->configD);
    // Waiting for the first process to finish keeps the check below from passing merely because
    // nothing had been read yet.
    ASSERT_TRUE(settle([&] { return m_Suite->configD->updateProcess()->isFinished(); }));
    EXPECT_FALSE(versionFile->isNewVersionAvailable()) << "the scenario names no version newer than this program's";

    // The version is set before the update is asked for, since the file is read again when an
    // update ends. 99 against the program's 98 then counts as newer.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("version 99.0.0.202701011")).left(2), QStringLiteral("ok"));
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("update")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] { return versionFile->isNewVersionAvailable(); }))
        << "the file is read again when the update ends";
    ASSERT_TRUE(versionFile->latestVersion());
    EXPECT_EQ(versionFile->latestVersion()->description(), QStringLiteral("99.0.0.202701011"));
}

} // namespace
