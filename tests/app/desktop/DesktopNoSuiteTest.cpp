// The program where no suite answers, and its ends. In this process
// (offscreen, test clock): against an empty directory the popover comes up
// as the window and says that the suite's service does not run, within the
// first second, and nothing is tried again until the user opens the program
// again; started before the suite and opened again once it runs, it shows
// the suite's threats as a start with the suite does. As processes: the real `velka` against an empty directory and
// against velka-sim ends with 0 and no sanitizer report on SIGTERM, also
// after the desktop session's bus has gone.
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRVelkaVersion.h"
#include "base/KRLog.h"
#include "UX/application/UXAgentInstaller.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "UX/popover/UXDeployWindowController.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXSystemStatusBar.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/toolkit/UXLabel.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "platform/KRNotificationCenter.h"
#include "platform/KRSystemClock.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/ProgramProcess.h"
#include "tests/platform/sys/PrivateBus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CountingInstaller final : public UXAgentInstaller
{
public:
    void installAgent(const QString &, const KRAdminRights &, KRCompletion completion) override
    {
        ++calls;
        KRScheduler::current().post(0, [completion] { completion(KRError::posix(100000 + 1)); });
    }
    int calls = 0;
};

const QString kServiceText = QStringLiteral("Velka's service is not running or is not installed on this computer.\n"
                                            "Start the service or install Velka again, then open Velka.");

TEST(DesktopNoSuiteTest, WithoutAnAgentTheWindowSaysSoAtOnceAndNothingRetriesUntilTheUserOpensIt)
{
    if (!PrivateBus::isAvailable())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    PrivateBus bus;
    ASSERT_TRUE(bus.start());
    KRFakeSoundPlayer sounds;
    KRFakeUserDefaults defaults;
    auto notifications = std::make_shared<UXFakeUserNotificationCenter>();
    KRInstalled<UXUserNotificationCenter> installedNotifications(notifications.get());
    KRFakeScheduler clock;
    KRTest::LogCapture log(KRLogLevelDebug);

    KRVelkaAgentSettings settings;
    settings.socketPath = QDir(empty.path()).filePath(QStringLiteral("agent.sock"));
    settings.peerUid = getuid();
    auto suite = KRSuiteClients::create(settings);
    auto deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, suite->authority.get());
    auto installer = std::make_shared<CountingInstaller>();
    std::shared_ptr<VelkaDesktop> desktop;
    {
        VelkaDesktop::Environment environment;
        environment.deploy.agent = suite->agent;
        environment.deploy.rights = deployRights;
        environment.deploy.installer = installer;
        environment.deploy.core.configD = suite->configD;
        environment.deploy.core.fileCheck = suite->fileCheck;
        environment.deploy.core.adminRights = suite->adminRights;
        environment.deploy.core.configRights = suite->configRights;
        environment.deploy.core.sleepInhibitor = std::make_shared<KRFakeSleepInhibitor>();
        environment.deploy.core.notificationCenter = std::make_shared<KRNotificationCenter>();
        environment.deploy.core.clock = KRSystemClock::createSystemClock();
        environment.deploy.core.agent = suite->agent;
        environment.deploy.bundlePath = QStringLiteral("/opt/velka/bin/velka");
        environment.deploy.bundleVersion = KR::version();
        environment.config = UXConfigPro::create(suite->configD, defaults);
        environment.persistentData = std::make_shared<UXPersistentData>(defaults);
        // A session with no panel for status items.
        environment.statusBar = UXSystemStatusBar::create(bus.connect(QStringLiteral("vk-nosuite-program")), {});
        environment.makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
        desktop = VelkaDesktop::create(std::move(environment));
    }
    desktop->start();
    KRLog::defaultLog().setLevel(KRLogLevelDebug); // the launch set it to errors

    UXLabel *label = desktop->popover()->deployController()->textLabel();
    auto says = [&] { return label && label->title() == kServiceText; };
    UXPopoverIconController &icon = *desktop->popover()->iconController();
    const double started = clock.now();
    while (!(says() && icon.isShownAsWindow()) && clock.now() - started < UXDeployToolPro::kVersionRetryDelay) {
        KRTest::drainEvents();
        clock.advance(0.05);
    }
    ASSERT_TRUE(says()) << (label ? label->title().toStdString() : std::string("no label"));
    EXPECT_TRUE(icon.isShownAsWindow()) << "the window shows the message";
    EXPECT_TRUE(desktop->popover()->popover()->window()->isVisible());
    EXPECT_TRUE(desktop->deployTool()->isFailed());
    EXPECT_TRUE(desktop->deployTool()->isAgentMissing());
    EXPECT_EQ(installer->calls, 0) << "nothing is installed without the administrator's right";
    EXPECT_FALSE(desktop->delegate()->core());

    // A click on the page opens the deployment window, which says the same.
    const std::shared_ptr<UXDeployWindowController> &deployWindow = desktop->deployWindow();
    ASSERT_TRUE(deployWindow);
    EXPECT_FALSE(deployWindow->isWindowVisible());
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(deployWindow->isWindowVisible());
    EXPECT_EQ(deployWindow->headingLabel()->title() + QLatin1Char('\n') + deployWindow->detailLabel()->title(),
              kServiceText);
    deployWindow->window()->orderOut();

    // Minutes later nothing has been tried again.
    const int reconnects = int(log.text().count(QStringLiteral("reconnecting to com.velka.agent")));
    const int versions = int(log.text().count(QStringLiteral("getVersionWithReply")));
    for (int i = 0; i < 120; ++i) {
        clock.advance(1.0);
        KRTest::drainEvents();
    }
    EXPECT_EQ(log.text().count(QStringLiteral("reconnecting to com.velka.agent")), reconnects);
    EXPECT_EQ(log.text().count(QStringLiteral("getVersionWithReply")), versions);
    EXPECT_TRUE(says());

    // Opened again (a second start, the launcher): the road is taken again.
    desktop->reopen();
    for (int i = 0; i < 20 && !(desktop->deployTool()->isFailed() && says()); ++i) {
        KRTest::drainEvents();
        clock.advance(0.05);
    }
    EXPECT_GT(log.text().count(QStringLiteral("getVersionWithReply")), versions) << "asked once more";
    EXPECT_TRUE(says());

    desktop->terminate();
    desktop.reset();
    suite->terminate();
}

// Started before the suite: it says the service does not run. The suite
// starts, and its file checker sends its threats before anything of the
// program asks for them; the user opens the program again: the footer and
// the threat panel show the suite's three threats.
class DesktopWayBackTest : public DesktopSuiteFixture
{
};

TEST_F(DesktopWayBackTest, StartedBeforeTheSuiteAndOpenedAfterItShowsTheSuitesThreats)
{
    for (const QString &daemon : {QStringLiteral("agent"), QStringLiteral("configd"), QStringLiteral("fcheck")})
        ASSERT_TRUE(m_Simulator->reply(QStringLiteral("kill ") + daemon).startsWith(QStringLiteral("ok")));
    useFakeClock();
    connectClients();
    deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
    {
        desktop = VelkaDesktop::create(DesktopTest::environmentWithoutTray(m_Suite, coreServices(), deployRights,
                                                                         std::make_shared<CountingInstaller>(), defaults));
    }
    desktop->start();
    ASSERT_TRUE(settle([&] { return desktop->deployTool()->isFailed(); }));
    EXPECT_EQ(desktop->popover()->deployController()->textLabel()->title(), kServiceText);

    for (const QString &daemon : {QStringLiteral("agent"), QStringLiteral("configd"), QStringLiteral("fcheck")})
        ASSERT_TRUE(m_Simulator->reply(QStringLiteral("restart ") + daemon).startsWith(QStringLiteral("ok")));
    // The file checker's list has come, and reached no registry.
    ASSERT_TRUE(settle([&] {
        const auto &connection = m_Suite->fileCheck->connection();
        return connection && connection->hasThreatList();
    }));
    EXPECT_FALSE(desktop->delegate()->core());

    desktop->reopen();
    ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr; }));
    UXPopoverFooterController &footer = *desktop->popover()->footerController();
    ASSERT_TRUE(settle([&] { return footer.isThreatCountKnown() && footer.threatCount() == 3; }))
        << (footer.isThreatCountKnown() ? footer.threatCount() : 999);
    desktop->popover()->showThreats();
    const auto panel = std::dynamic_pointer_cast<UXThreatPanelControllerPro>(footer.threatPanelController());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->threatViewController()->threatRegistry());
    EXPECT_EQ(panel->threatViewController()->threatRegistry()->count(), 3);
    EXPECT_TRUE(panel->threatViewController()->hasContent());
}

class DesktopExitTest : public SuiteTest
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        ASSERT_TRUE(empty.isValid());
    }

    QTemporaryDir empty;
};

TEST_F(DesktopExitTest, SIGTERMEndsTheProgramCleanlyWithAndWithoutASuite)
{
    {
        ProgramProcess program;
        ASSERT_TRUE(program.start({QStringLiteral("--suite"), empty.path()}));
        ASSERT_TRUE(program.waitUntilUp());
        KRTest::waitFor([] { return false; }, 1500); // past the first timer: the message shows
        ASSERT_TRUE(program.running());
        EXPECT_EQ(program.terminate(), 0) << program.errors().toStdString();
        EXPECT_FALSE(sanitizerReported(program.errors())) << program.errors().toStdString();
    }
    {
        ProgramProcess program;
        ASSERT_TRUE(program.start({QStringLiteral("--suite"), m_Dir.path()}));
        ASSERT_TRUE(program.waitUntilUp());
        ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("fcheck["), 1)) << "it reached the suite";
        KRTest::waitFor([] { return false; }, 1000);
        EXPECT_EQ(program.terminate(), 0) << program.errors().toStdString();
        EXPECT_FALSE(sanitizerReported(program.errors())) << program.errors().toStdString();
    }
}

// The program fetches nothing at rest, so it holds no network library: Qt
// Network and what it loads come with the network module, on the first fetch.
TEST_F(DesktopExitTest, AtRestTheProgramHoldsNoNetworkLibrary)
{
    ProgramProcess program;
    ASSERT_TRUE(program.start({QStringLiteral("--suite"), m_Dir.path()}));
    ASSERT_TRUE(program.waitUntilUp());
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("fcheck["), 1)) << "it reached the suite";
    KRTest::waitFor([] { return false; }, 1000);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6Core")) << "the maps were read";
    for (const char *library : {"libQt6Network", "velka-net", "libproxy", "libgssapi", "libkrb5"})
        EXPECT_FALSE(mapped.contains(library)) << library;
    EXPECT_EQ(program.terminate(), 0) << program.errors().toStdString();
}

TEST_F(DesktopExitTest, SIGTERMAfterTheDesktopSessionEndedEndsItCleanly)
{
    if (!PrivateBus::isAvailable())
        GTEST_SKIP() << "dbus-daemon is not installed";
    for (const QString &suite : {empty.path(), m_Dir.path()}) {
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(KRTest::waitFor([&] { return bus.canReadLine(); }));
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();

        ProgramProcess program;
        ASSERT_TRUE(program.start({QStringLiteral("--suite"), suite}, address));
        ASSERT_TRUE(program.waitUntilUp());
        KRTest::waitFor([] { return false; }, 1000);
        // The session ends: its bus goes.
        bus.terminate();
        ASSERT_TRUE(bus.waitForFinished(5000));
        KRTest::waitFor([] { return false; }, 1000);
        EXPECT_EQ(program.terminate(), 0) << suite.toStdString() << "\n" << program.errors().toStdString();
        EXPECT_FALSE(sanitizerReported(program.errors())) << program.errors().toStdString();
    }
}

} // namespace
