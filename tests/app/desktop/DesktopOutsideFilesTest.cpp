// Files from outside never hold the program: with FIFOs where a question's
// application folder keeps its property list and where the simulated suite
// keeps its news-server and modules files, the program keeps answering (a
// second start's hand-over through the single-instance socket gets its
// answer) and SIGTERM ends it. As a process: the real velka, asked a
// firewall and a camera question by programs of their own making. In this
// process (the program as app/ puts it together, offscreen): a click on
// the news and the firewall switched on, which read the suite's two files.
// Were anything to wait on a FIFO, the trap frees it after a while and the
// test fails instead of hanging.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/ProgramProcess.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/configd/KRVelkaVersion.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/buttons/UXPopoverLittleButton.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXProtectionComponentButton.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeHTTPFetcher.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "platform/KRKernelModules.h"
#include "platform/KRLocalURLIntake.h"
#include "platform/KRNotificationCenter.h"
#include "platform/KRSystemClock.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"

#include <QApplication>
#include <QStandardPaths>
#include <QWidget>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Whether a folder was opened (listed) since the watch began: the sign
// that the program went past an application folder's property list.
class FolderOpenWatch
{
public:
    explicit FolderOpenWatch(const QString &folder)
        : m_Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_Fd >= 0)
            ::inotify_add_watch(m_Fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~FolderOpenWatch()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    FolderOpenWatch(const FolderOpenWatch &) = delete;
    FolderOpenWatch &operator=(const FolderOpenWatch &) = delete;

    bool opened()
    {
        alignas(struct inotify_event) char events[4096];
        while (m_Fd >= 0 && ::read(m_Fd, events, sizeof events) > 0)
            m_Opened = true;
        return m_Opened;
    }

private:
    int m_Fd;
    bool m_Opened = false;
};

class DesktopOutsideFilesTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        ASSERT_TRUE(apps.isValid());
    }

    void TearDown() override
    {
        stopDesktop();
        config.reset();
        deployRights.reset();
        if (asking.state() != QProcess::NotRunning) {
            asking.kill();
            asking.waitForFinished(5000);
        }
        DesktopSuiteFixture::TearDown();
    }

    // The suite's file, as the simulator wrote it, becomes a FIFO.
    void replaceWithFifo(const QString &name)
    {
        const QString path = QDir(m_Dir.path()).filePath(name);
        QFile::remove(path);
        ASSERT_TRUE(trap.make(path)) << name.toStdString();
    }

    // An application folder of a program's own making: its program (a copy
    // of sleep), a folder of resources and a FIFO where its property list
    // should be. The program's path.
    QString makeApplication(const QString &name)
    {
        const QString folder = apps.filePath(name + QStringLiteral(".app"));
        const QString program = folder + QStringLiteral("/Contents/MacOS/") + name;
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/Contents/MacOS")));
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/Contents/Resources/en.lproj")));
        EXPECT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_TRUE(trap.make(folder + QStringLiteral("/Contents/Info.plist")));
        return program;
    }
    QString resourcesOf(const QString &name) const
    {
        return apps.filePath(name + QStringLiteral(".app/Contents/Resources"));
    }

    // The program as main() puts it together over this test's clients, with
    // the suite's folder for its files and its hand-over socket in runtime.
    void startProgram()
    {
        connectClients();
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        config = UXConfigPro::create(m_Suite->configD, defaults);
        VelkaDesktop::Environment environment;
        environment.deploy.agent = m_Suite->agent;
        environment.deploy.rights = deployRights;
        environment.deploy.installer = std::make_shared<DesktopTest::FailingInstaller>();
        environment.deploy.core.configD = m_Suite->configD;
        environment.deploy.core.fileCheck = m_Suite->fileCheck;
        environment.deploy.core.adminRights = m_Suite->adminRights;
        environment.deploy.core.configRights = m_Suite->configRights;
        environment.deploy.core.sleepInhibitor = std::make_shared<KRFakeSleepInhibitor>();
        environment.deploy.core.notificationCenter = std::make_shared<KRNotificationCenter>();
        environment.deploy.core.clock = KRSystemClock::createSystemClock();
        environment.deploy.core.agent = m_Suite->agent;
        environment.deploy.core.kernelModules = &modules;
        environment.deploy.bundlePath = QStringLiteral("/opt/velka/bin/velka");
        environment.deploy.bundleVersion = KR::version();
        environment.config = config;
        environment.persistentData = std::make_shared<UXPersistentData>(defaults);
        environment.statusBar = std::make_shared<UXFakeStatusBar>();
        environment.intake = std::make_shared<KRLocalURLIntake>(
            QDir(runtime.path()).filePath(QStringLiteral("velka/url-handler.sock")));
        environment.makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
        environment.suiteDirectory = m_Dir.path();
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
        ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr; }));
    }

    static bool windowShown(const QString &title)
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [&](const QWidget *window) {
            return window->isVisible() && window->windowTitle() == title;
        });
    }

    FifoTrap trap;
    QTemporaryDir apps;
    QProcess asking; // the program that asks for the camera

    // In this process.
    KRFakeHTTPFetcher fetcher; // nothing leaves the computer
    QTemporaryDir runtime;
    // The simulated suite's list, as VelkaDesktop::Environment::shared() reads it.
    KRLinuxKernelModules modules{QDir(m_Dir.path()).filePath(QStringLiteral("modules")),
                                 QDir(m_Dir.path()).filePath(QStringLiteral("modules.d"))};
    std::shared_ptr<UXConfigPro> config;
};

TEST_F(DesktopOutsideFilesTest, QuestionsFromFoldersWithAFifoHoldNeitherTheHandOverNorTheEnd)
{
    replaceWithFifo(QStringLiteral("news-server"));
    replaceWithFifo(QStringLiteral("modules"));
    const QString player = makeApplication(QStringLiteral("Player"));
    const QString camera = makeApplication(QStringLiteral("Camera"));
    FolderOpenWatch playerRead(resourcesOf(QStringLiteral("Player")));
    FolderOpenWatch cameraRead(resourcesOf(QStringLiteral("Camera")));
    asking.start(camera, {QStringLiteral("600")});
    ASSERT_TRUE(asking.waitForStarted());

    ProgramProcess program;
    ASSERT_TRUE(program.start({QStringLiteral("--suite"), m_Dir.path()}));
    ASSERT_TRUE(program.waitUntilUp());
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("SUBSCRIBE_TO_QUESTION"), 1)) << "questions are listened to";

    // Asked until the program has resolved both applications: a question that
    // comes before its manager listens is not for anybody yet.
    const QString firewallQuestion = QStringLiteral("question firewall %1 198.51.100.7 443").arg(player);
    const QString cameraQuestion = QStringLiteral("question { origin: APP_MAC_MEDIA_MONITOR mediaDevice { uid: %1 "
                                                  "gid: %2 pid: %3 mediaType: VIDEO name: \"Camera\" } }")
                                       .arg(::getuid())
                                       .arg(::getgid())
                                       .arg(asking.processId());
    bool resolved = false;
    for (int attempt = 0; attempt < 20 && !resolved; ++attempt) {
        if (!playerRead.opened()) {
            ASSERT_EQ(m_Simulator->reply(firewallQuestion).left(2), QStringLiteral("ok"));
        }
        if (!cameraRead.opened()) {
            ASSERT_EQ(m_Simulator->reply(cameraQuestion).left(2), QStringLiteral("ok"));
        }
        // Past the property lists, the program looks in the folders for their names.
        resolved = KRTest::waitFor([&] { return playerRead.opened() && cameraRead.opened(); }, 3000);
    }
    ASSERT_TRUE(resolved) << "firewall: " << playerRead.opened() << ", camera: " << cameraRead.opened();

    EXPECT_EQ(ProgramProcess::startAgain(program.runtime()), 0) << "the running program answers a second start";
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.terminate(), 0) << program.errors().toStdString();
    EXPECT_FALSE(sanitizerReported(program.errors())) << program.errors().toStdString();
    EXPECT_TRUE(program.errors().contains("Player.app/Contents/Info.plist is not read: The file is not a regular file"))
        << program.errors().toStdString();
    EXPECT_FALSE(trap.sprung()) << "the program waited on a FIFO";
}

TEST_F(DesktopOutsideFilesTest, TheNewsAndTheFirewallSwitchReadTheSuitesFilesWithoutWaiting)
{
    const QString runtimeFolder = QDir(runtime.path()).filePath(QStringLiteral("velka"));
    ASSERT_EQ(::mkdir(QFile::encodeName(runtimeFolder).constData(), 0700), 0);
    startProgram();
    using Page = UXPopoverProtectionComponentsController;
    Page *page =
        desktop->popover()->mainPageController()->dashboardPageController()->protectionComponentsController().get();
    ASSERT_TRUE(page);
    page->view();
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("stop firewall")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] {
        return !page->isRowEnabled(Page::Firewall) && page->rowButton(Page::Firewall)->isEnabled();
    }));
    replaceWithFifo(QStringLiteral("news-server"));
    replaceWithFifo(QStringLiteral("modules"));

    // The news: the panel opens without the suite's server.
    desktop->popover()->leftCaptionButton()->performClick();
    ASSERT_TRUE(settle([&] { return windowShown(QStringLiteral("My Velka")); }));
    EXPECT_TRUE(fetcher.requests().isEmpty()) << "no server, no feed";

    // The firewall: the agent allows its module, the list of loaded ones cannot be read.
    const auto starts = [&] { return m_Simulator->count(QStringLiteral("START_FIREWALL_REQUEST")); };
    page->toggle(Page::Firewall);
    ASSERT_TRUE(settle([&] { return starts() == 1; }));

    EXPECT_EQ(ProgramProcess::startAgain(runtime.path()), 0) << "this program answers a second start";
    EXPECT_FALSE(trap.sprung()) << "the program waited on a FIFO";
}

} // namespace
