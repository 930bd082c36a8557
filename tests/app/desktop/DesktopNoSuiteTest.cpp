// The program where no suite answers, and its ends. In this process
// (offscreen, test clock): against an empty directory, with no installer
// beside the program, the popover comes up as the window and says within
// the first second that the suite's service does not run and that its
// installer is not there, and keeps looking for the agent at a steady
// pace; started before the suite, it goes on by itself once the suite
// runs, and shows the suite's threats as a start with the suite does. As
// processes: the real `velka` against an empty directory and against
// velka-sim ends with 0 and no sanitizer report on SIGTERM, also after the
// desktop session's bus has gone.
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
#include "UX/popover/UXPopoverDeployText.h"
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

// No installer beside the program (the suite's packages are not there);
// counts the installations it is asked for all the same.
class CountingInstaller final : public UXAgentInstaller
{
public:
    void installAgent(const QString &, const KRAdminRights &, KRCompletion completion) override
    {
        ++calls;
        KRScheduler::current().post(0, [completion, this] { completion(unavailability()); });
    }
    KRErrorOpt unavailability() const override
    {
        return UXInstallMissingPart(UXInstallFailure::HelperMissing, QStringLiteral("/opt/velka/libexec/velka/velka-install-agent"));
    }
    int calls = 0;
};

TEST(DesktopNoSuiteTest, WithoutAnAgentOrAnInstallerTheWindowSaysSoAtOnceAndKeepsLookingForTheAgent)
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
    // The system's installer, with nothing where it looks for its helper.
    const QString helper = QDir(empty.path()).filePath(QStringLiteral("libexec/velka/velka-install-agent"));
    std::shared_ptr<VelkaDesktop> desktop;
    {
        VelkaDesktop::Environment environment;
        environment.deploy.agent = suite->agent;
        environment.deploy.rights = deployRights;
        environment.deploy.installer = UXAgentInstaller::systemInstaller(helper, UXAgentInstaller::pkexecPath());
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

    const QString expected =
        UX::deployStateText(UXDeployState::AgentMissing, UXInstallMissingPart(UXInstallFailure::HelperMissing, helper));
    // The path carries invisible marks of where it may break.
    ASSERT_TRUE(QString(expected).remove(QChar(0x2060)).remove(QChar(0x200B)).contains(helper))
        << "where the installer was looked for";
    UXLabel *label = desktop->popover()->deployController()->textLabel();
    auto says = [&] { return label && label->title() == expected; };
    UXPopoverIconController &icon = *desktop->popover()->iconController();
    // Said within the program's first second; the window follows the bus's
    // answer that no panel shows status items, which takes its own time.
    const double started = clock.now();
    while (!says() && clock.now() - started < UXDeployToolPro::kStatusDelay) {
        KRTest::drainEvents();
        clock.advance(0.05);
    }
    ASSERT_TRUE(says()) << (label ? label->title().toStdString() : std::string("no label"));
    EXPECT_TRUE(KRTest::waitFor([&] { return icon.isShownAsWindow(); })) << "the window shows the message";
    EXPECT_TRUE(desktop->popover()->popover()->window()->isVisible());
    EXPECT_FALSE(desktop->deployTool()->isFailed()) << "nothing failed: the agent is awaited";
    EXPECT_TRUE(desktop->deployTool()->isAgentMissing());
    EXPECT_TRUE(desktop->deployTool()->isWaitingForAgent());
    EXPECT_FALSE(desktop->delegate()->core());

    // A click on the page opens the deployment window, which says the same.
    const std::shared_ptr<UXDeployWindowController> &deployWindow = desktop->deployWindow();
    ASSERT_TRUE(deployWindow);
    EXPECT_FALSE(deployWindow->isWindowVisible());
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(deployWindow->isWindowVisible());
    EXPECT_EQ(deployWindow->headingLabel()->title() + QLatin1Char('\n') + deployWindow->detailLabel()->title(), expected);
    deployWindow->window()->orderOut();

    // Two minutes on: the agent was looked for at the watch's pace, no
    // faster, and the missing installer was logged once.
    const auto versions = [&] { return int(log.text().count(QStringLiteral("getVersionWithReply"))); };
    const int before = versions();
    const int seconds = 120;
    for (int i = 0; i < seconds; ++i) {
        clock.advance(1.0);
        KRTest::drainEvents();
    }
    EXPECT_GT(versions(), before) << "still looked for";
    EXPECT_LE(versions() - before, int(seconds / UXDeployToolPro::kAgentWatchDelay) + 1);
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("cannot be installed")), 1) << log.text().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Fatal error")));
    EXPECT_TRUE(says());

    // Opened again (a second start, the launcher): the road is taken again.
    const int asked = versions();
    desktop->reopen();
    for (int i = 0; i < 20 && versions() == asked; ++i) {
        KRTest::drainEvents();
        clock.advance(0.05);
    }
    EXPECT_GT(versions(), asked) << "asked once more";
    KRTest::drainEvents();
    EXPECT_TRUE(says());

    desktop->terminate();
    desktop.reset();
    suite->terminate();
}

// Started before the suite, with no installer: it says the service does not
// run. The suite starts, and its file checker sends its threats before
// anything of the program asks for them; without the user doing anything
// the program goes on: the footer and the threat panel show the suite's
// three threats.
class DesktopWayBackTest : public DesktopSuiteFixture
{
};

TEST_F(DesktopWayBackTest, StartedBeforeTheSuiteItGoesOnOnceTheSuiteRunsAndShowsItsThreats)
{
    for (const QString &daemon : {QStringLiteral("agent"), QStringLiteral("configd"), QStringLiteral("fcheck")})
        ASSERT_TRUE(m_Simulator->reply(QStringLiteral("kill ") + daemon).startsWith(QStringLiteral("ok")));
    useFakeClock();
    connectClients();
    deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
    auto installer = std::make_shared<CountingInstaller>();
    {
        desktop = VelkaDesktop::create(DesktopTest::environmentWithoutTray(m_Suite, coreServices(), deployRights,
                                                                         installer, defaults));
    }
    desktop->start();
    const QString missing = UX::deployStateText(UXDeployState::AgentMissing, installer->unavailability());
    ASSERT_TRUE(settle([&] { return desktop->deployTool()->state() == UXDeployState::AgentMissing; }));
    EXPECT_EQ(desktop->popover()->deployController()->textLabel()->title(), missing);

    for (const QString &daemon : {QStringLiteral("agent"), QStringLiteral("configd"), QStringLiteral("fcheck")})
        ASSERT_TRUE(m_Simulator->reply(QStringLiteral("restart ") + daemon).startsWith(QStringLiteral("ok")));
    // No reopen: the program goes on by itself.
    ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr; }));
    EXPECT_EQ(desktop->deployTool()->state(), UXDeployState::Done);
    EXPECT_EQ(installer->calls, 0) << "nothing installed";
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
