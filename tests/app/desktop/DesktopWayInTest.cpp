// The way into the whole program (offscreen, against velka-sim, with the
// desktop's panel on a private session bus): with no panel that shows
// status items the popover is a window at the top right that a second
// start of the real program shows and raises; with a StatusNotifierItem
// host it opens where the host clicked, wholly on the screen, and goes back
// to being a window when the host goes; the program's windows open on the
// screen, carry its icon, and the threat panel's edges resize it.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/UX/popover/FakeStatusNotifierWatcher.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVelkaVersion.h"
#include "KR/scan/KRFileCheck.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXAgentInstaller.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXStatusNotifierItem.h"
#include "UX/popover/UXSystemStatusBar.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/toolkit/UXScreen.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "platform/KRLocalURLIntake.h"
#include "platform/KRNotificationCenter.h"
#include "tests/platform/sys/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QIcon>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The window and the frame the window system draws around it lie on the area.
bool whollyOn(const UXBaseWindow &window, const QRectF &area)
{
    const QRectF frame = window.frame();
    const UXEdgeInsets in = window.systemFrameInsets();
    const QRectF outer(frame.x() - in.left, frame.y() - in.bottom, frame.width() + in.left + in.right,
                       frame.height() + in.top + in.bottom);
    return area.contains(outer);
}

class DesktopWayInTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        if (!PrivateBus::isAvailable())
            GTEST_SKIP() << "dbus-daemon is not installed";
        SuiteTest::SetUp();
        ASSERT_TRUE(bus.start());
        bus.connect(QStringLiteral("vk-way-watcher"));
        bus.connect(QStringLiteral("vk-way-host"));
        ASSERT_TRUE(runtime.isValid());
        // Where a start of the program looks for the running one.
        ASSERT_EQ(::mkdir(QFile::encodeName(runtime.filePath(QStringLiteral("velka"))).constData(), 0700), 0);
        useFakeClock();
        connectClients();
    }

    void TearDown() override
    {
        stopDesktop();
        config.reset();
        DesktopSuiteFixture::TearDown();
    }

    // The program as main() puts it together, over this test's clients, its
    // panel on the private bus and its hand-over socket in the test's folder.
    void startProgram()
    {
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
        environment.deploy.bundlePath = QStringLiteral("/opt/velka/bin/velka");
        environment.deploy.bundleVersion = KR::version();
        environment.config = config;
        environment.persistentData = std::make_shared<UXPersistentData>(defaults);
        environment.statusBar = UXSystemStatusBar::create(bus.connect(QStringLiteral("vk-way-program")), {});
        environment.intake = std::make_shared<KRLocalURLIntake>(socketPath());
        environment.makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
        ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr; }));
    }

    QString socketPath() const { return runtime.filePath(QStringLiteral("velka/url-handler.sock")); }

    // velka started again, as the desktop entry or a launcher starts it; its exit code.
    int startAgain(const QStringList &arguments = {}, QString *errors = nullptr)
    {
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(VK_CONSOLE_PATH), arguments);
        if (!second.waitForStarted())
            return -1;
        // This loop serves the hand-over meanwhile.
        if (!KRTest::waitFor([&] { return second.state() == QProcess::NotRunning; }, 30000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        if (errors)
            *errors = QString::fromUtf8(second.readAllStandardError());
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    UXPopoverIconController &icon() { return *desktop->popover()->iconController(); }
    UXWindow *threatPanelWindow()
    {
        const auto panel = std::dynamic_pointer_cast<UXThreatPanelControllerPro>(
            desktop->popover()->footerController()->threatPanelController());
        return panel ? panel->window() : nullptr;
    }
    UXBaseWindow &popoverWindow() { return *desktop->popover()->popover()->window(); }

    PrivateBus bus;
    FakeStatusNotifierWatcher watcher{QStringLiteral("vk-way-watcher")};
    QTemporaryDir runtime;
    std::shared_ptr<UXConfigPro> config;
};


TEST_F(DesktopWayInTest, WithoutAPanelTheWindowShowsAndASecondStartRaisesIt)
{
    startProgram();
    const QRectF area = UXScreen::mainVisibleFrame();
    ASSERT_TRUE(settle([&] { return icon().isShownAsWindow() && popoverWindow().isVisible(); }))
        << "the program can be reached with no panel";
    EXPECT_EQ(popoverWindow().windowTitle(), QStringLiteral("Velka"));
    EXPECT_EQ(popoverWindow().frame().size(), QSizeF(340, 460)) << "the popover's own size";
    ASSERT_TRUE(settle([&] { return whollyOn(popoverWindow(), area); }));
    EXPECT_NEAR(UX::maxX(popoverWindow().frame()) + popoverWindow().systemFrameInsets().right, UX::maxX(area), 1);
    EXPECT_NEAR(UX::maxY(popoverWindow().frame()) + popoverWindow().systemFrameInsets().top, UX::maxY(area), 1)
        << "at the top right";

    // Closed, a second start with nothing to open shows it again.
    popoverWindow().close();
    ASSERT_FALSE(icon().isPopoverShown());
    EXPECT_EQ(startAgain(), 0);
    ASSERT_TRUE(settle([&] { return icon().isShownAsWindow(); }));
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == &popoverWindow(); }));

    // Behind another window of the program, a start brings it to the front.
    desktop->popover()->showThreats();
    ASSERT_TRUE(settle([&] { return threatPanelWindow() && QApplication::activeWindow() == threatPanelWindow(); }));
    EXPECT_EQ(startAgain(), 0);
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == &popoverWindow(); }));
    EXPECT_TRUE(icon().isShownAsWindow());

    // A hand-over over the limit: the running program takes what fits, the
    // start says what was refused and ends; it never becomes a second program.
    QStringList links;
    for (int i = 0; i < 65; ++i)
        links << QStringLiteral("velka://nothing/%1").arg(i);
    QString errors;
    EXPECT_EQ(startAgain(links, &errors), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("took 64 and refused 1"))) << errors.toStdString();
    EXPECT_EQ(startAgain(), 0) << "the one program still answers";
}

TEST_F(DesktopWayInTest, WithAHostThePopoverOpensWhereItClickedAndTheWindowComesBackWhenItGoes)
{
    ASSERT_TRUE(watcher.start(true));
    startProgram();
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid());
    ASSERT_TRUE(settle([&] { return watcher.items.contains(name); })) << "the item registers with the watcher";
    EXPECT_FALSE(icon().isPopoverShown()) << "no window while a panel shows the item";
    FakeStatusNotifierHost host(QStringLiteral("vk-way-host"), name);
    EXPECT_FALSE(host.iconPixmap().isNull()) << "the panel reads the item's picture";

    const QRectF area = UXScreen::mainVisibleFrame();
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    const double width = QGuiApplication::primaryScreen()->geometry().width();

    // A panel along the top, its item near the right corner.
    host.click(QStringLiteral("Activate"), int(width) - 20, 12);
    ASSERT_TRUE(settle([&] { return icon().isPopoverShown(); }));
    EXPECT_FALSE(icon().isShownAsWindow());
    const QRectF top = popoverWindow().frame();
    EXPECT_TRUE(area.contains(top)) << "wholly on the screen";
    EXPECT_NEAR(UX::maxY(top), height - 12 - 1, 1) << "its top edge at the host's point";
    EXPECT_NEAR(UX::maxX(top), UX::maxX(area), 1);
    host.click(QStringLiteral("Activate"), int(width) - 20, 12);
    ASSERT_TRUE(settle([&] { return !icon().isPopoverShown(); })) << "a second click closes it";

    // A panel along the bottom, its item at the left: above it.
    host.click(QStringLiteral("Activate"), 10, int(height) - 5);
    ASSERT_TRUE(settle([&] { return icon().isPopoverShown(); }));
    const QRectF bottom = popoverWindow().frame();
    EXPECT_TRUE(area.contains(bottom));
    EXPECT_NEAR(UX::minY(bottom), 5, 1.5);
    EXPECT_EQ(UX::minX(bottom), UX::minX(area));

    // The host goes: the popover becomes the window; a start raises it.
    watcher.setHostRegistered(false);
    ASSERT_TRUE(settle([&] { return icon().isShownAsWindow(); }));
    EXPECT_TRUE(whollyOn(popoverWindow(), area));
    popoverWindow().close();
    EXPECT_EQ(startAgain(), 0);
    ASSERT_TRUE(settle([&] { return icon().isShownAsWindow(); }));
}

TEST_F(DesktopWayInTest, TheProgramsWindowsOpenOnTheScreenAndTheThreatPanelResizesByItsEdges)
{
    startProgram();
    const QRectF area = UXScreen::mainVisibleFrame();
    desktop->popover()->showThreats();
    UXWindow *threats = nullptr;
    ASSERT_TRUE(settle([&] {
        threats = threatPanelWindow();
        return threats && threats->isVisible();
    }));
    EXPECT_TRUE(whollyOn(*threats, area));
    EXPECT_EQ(threats->frame().center(), UX::frameCenteredInRect(threats->frame().size(), area).center())
        << "centred, not in a corner";
    EXPECT_FALSE(threats->resizeGrips().isEmpty()) << "resizable by its edges";
    EXPECT_GT(threats->minimumWidth(), 0);

    desktop->popover()->showPreferences();
    UXWindow *preferences = nullptr;
    ASSERT_TRUE(settle([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = dynamic_cast<UXWindow *>(widget);
            if (window && window != threats && window->isVisible())
                preferences = window;
        }
        return preferences != nullptr;
    }));
    EXPECT_TRUE(whollyOn(*preferences, area));
    EXPECT_NEAR(UX::midX(preferences->frame()), UX::midX(area), 1);

    // Both carry the program's icon: its green shield, clear around it.
    for (UXWindow *window : {threats, preferences}) {
        const QIcon icon = window->windowIcon();
        ASSERT_FALSE(icon.isNull());
        const QImage image = icon.pixmap(QSize(48, 48), 1.0).toImage();
        ASSERT_EQ(image.size(), QSize(48, 48));
        const QColor face = image.pixelColor(15, 26), corner = image.pixelColor(1, 1);
        EXPECT_GT(face.alpha(), 250);
        EXPECT_GT(face.green(), face.red() + 40) << face.name().toStdString();
        EXPECT_GT(face.green(), face.blue() + 40) << face.name().toStdString();
        EXPECT_EQ(corner.alpha(), 0);
    }
}

} // namespace
