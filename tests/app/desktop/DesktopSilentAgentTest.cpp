// The right held and the agent silent (velka-sim's agent muted: it takes
// requests and answers nothing, as a stopped agent does, while the
// configuration daemon goes on answering), through the program as app/
// assembles it in this process on a test clock. What needs the agent's
// token ends at the token's time limit and says so: a protection switch
// goes back to the component's state and says that the agent is not
// answering; a preference change is undone and logged. The agent heard
// again, the next click and the next change go with a token. The program's
// end waits for the silent agent once, for all the rights it holds.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRConfigD.h"
#include "UX/application/UXCore.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXProtectionComponentButton.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "app/VelkaLaunch.h"
#include "base/KRLog.h"
#include "base/KRScheduler.h"
#include "platform/KRLocalURLIntake.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using Components = UXPopoverProtectionComponentsController;

class DesktopSilentAgentTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        useFakeClock();
        connectClients();
    }

    void TearDown() override
    {
        if (m_Simulator && muted)
            m_Simulator->command(QStringLiteral("unmute agent"));
        if (launch)
            VelkaLaunch::end(std::move(launch));
        DesktopSuiteFixture::TearDown();
    }

    // The program on the suite's rights and clients.
    void startProgram()
    {
        startDesktopWithHandOver(coreServices());
        ASSERT_TRUE(settle([&] { return core() && m_Suite->configD->isReady(); }, 60000));
    }

    void muteAgent(bool mute)
    {
        const QString command = mute ? QStringLiteral("mute agent") : QStringLiteral("unmute agent");
        ASSERT_TRUE(m_Simulator->reply(command).startsWith(QStringLiteral("ok"))) << qPrintable(command);
        muted = mute;
    }

    // Lines of the simulator's configuration daemon naming the request and carrying a token.
    int requestsWithToken(const QString &request) const
    {
        int count = 0;
        for (const QString &line : m_Simulator->lines())
            count += line.contains(request) && line.contains(QStringLiteral("+token"));
        return count;
    }

    bool muted = false;
    std::shared_ptr<VelkaLaunch> launch;
};

// A click on a running protection's switch with the administrator's right
// held and no token cached: the row waits for the agent's token; once its
// time limit has passed the switch shows the component running again and
// the row says the agent is not answering. Heard again, the next click stops
// the component with a token.
TEST_F(DesktopSilentAgentTest, ASwitchWhoseTokenDoesNotComeGoesBackAndSaysWhy)
{
    startProgram();
    desktop->popover()->open();
    UXPopoverDashboardController &dashboard = *desktop->popover()->mainPageController()->dashboardPageController();
    dashboard.view();
    dashboard.showProtectionComponents();
    Components *components = dashboard.protectionComponentsController().get();
    ASSERT_TRUE(components);
    UXOnOffButton *onOff = components->rowSwitch(Components::SentraGuard);
    UXProtectionComponentButton *row = components->rowButton(Components::SentraGuard);
    ASSERT_TRUE(settle([&] { return onOff->boolValue() && onOff->isEnabled(); }));
    const QString description = row->additionalTitle();
    ASSERT_TRUE(m_Suite->adminRights->obtain()); // as after the padlock's unlock
    KRTest::drainEvents();
    ASSERT_FALSE(m_Suite->configD->defaultRightsToken()) << "the agent is asked for the token";

    muteAgent(true);
    const double clicked = KRScheduler::current().now();
    onOff->performClick();
    ASSERT_TRUE(settle([&] { return KRScheduler::current().now() - clicked >= KRConfigD::kTokenTimeout - 1; }));
    EXPECT_FALSE(onOff->isEnabled()) << "still waiting for the token";
    EXPECT_EQ(row->additionalTitle(), QStringLiteral("Waiting for permission\u2026"));

    ASSERT_TRUE(settle([&] { return onOff->isEnabled(); }));
    EXPECT_GE(KRScheduler::current().now() - clicked, KRConfigD::kTokenTimeout);
    EXPECT_TRUE(onOff->boolValue()) << "the component runs";
    EXPECT_TRUE(row->isEnabled());
    EXPECT_EQ(row->image(), UX::uiImageNamed(QStringLiteral("popover_sentra_guard_on")));
    EXPECT_EQ(row->additionalTitle(), QStringLiteral("Velka's privileged agent is not answering."));
    EXPECT_TRUE(dashboard.isSentraGuardEnabled());
    EXPECT_EQ(requestsWithToken(QStringLiteral("STOP_SENTRA_REQUEST")), 0);
    EXPECT_FALSE(m_Suite->configD->defaultRightsToken());

    // Heard again: the next click asks anew and the stop goes with a token.
    muteAgent(false);
    onOff->performClick();
    ASSERT_TRUE(settle([&] { return requestsWithToken(QStringLiteral("STOP_SENTRA_REQUEST")) == 1; }));
    // The dashboard follows what the daemon tells of the component, which
    // may come a turn after the switch has turned.
    ASSERT_TRUE(settle([&] { return !onOff->boolValue() && onOff->isEnabled(); }));
    EXPECT_TRUE(settle([&] { return !dashboard.isSentraGuardEnabled(); }));
    EXPECT_EQ(row->additionalTitle(), description);
}

// A preference change with the configuration right held: the change shows
// at once and waits for the token; when the token's time limit passes it is
// undone, as a refused change is, and the failure is logged. Heard again,
// the next change is sent with a token.
TEST_F(DesktopSilentAgentTest, APreferenceChangeWhoseTokenDoesNotComeIsUndone)
{
    startProgram();
    const std::shared_ptr<UXConfigPro> config = std::static_pointer_cast<UXConfigPro>(core()->config());
    ASSERT_TRUE(config);
    ASSERT_TRUE(m_Suite->configRights->obtain());
    KRTest::drainEvents();
    const bool before = config->isSafeSearchEnabled();
    KRTest::LogCapture log(KRLogLevelError);

    muteAgent(true);
    const double changed = KRScheduler::current().now();
    config->setSafeSearchEnabled(!before);
    EXPECT_EQ(config->isSafeSearchEnabled(), !before) << "shown while it is sent";
    ASSERT_TRUE(settle([&] { return config->isSafeSearchEnabled() == before; }));
    EXPECT_GE(KRScheduler::current().now() - changed, KRConfigD::kTokenTimeout);
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("Failed to get auth token")), 1);
    EXPECT_EQ(requestsWithToken(QStringLiteral("SET_CONFIG_REQUEST")), 0);

    muteAgent(false);
    config->setSafeSearchEnabled(!before);
    ASSERT_TRUE(settle([&] { return requestsWithToken(QStringLiteral("SET_CONFIG_REQUEST")) == 1; }));
    settle([] { return false; }, 200);
    EXPECT_EQ(config->isSafeSearchEnabled(), !before) << "taken";
}

// The program ends as main() ends it (VelkaLaunch::end) with the agent
// silent: two rights held, and the third given back before the end, its
// worker still waiting for the agent's answer with an obtain queued behind
// it. The end gives back what is held and waits once, for all of it
// together, at most KRAdminRights::kEndingTimeoutMs (real time: the
// workers wait on real sockets); the obtain given up is never answered.
TEST_F(DesktopSilentAgentTest, TheEndWaitsForASilentAgentOnceForAllItsRights)
{
    deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
    auto statusBar = std::make_shared<UXFakeStatusBar>();
    statusBar->setAvailability(UXStatusBarAvailability::Available);
    VelkaLaunch::Steps steps;
    steps.statusBar = statusBar;
    steps.environment = [this](const std::shared_ptr<UXStatusBar> &) {
        return DesktopTest::environmentWithoutTray(m_Suite, coreServices(), deployRights,
                                                  std::make_shared<DesktopTest::FailingInstaller>(), defaults);
    };
    steps.ended = [this] { m_Suite->terminate(); };
    launch = VelkaLaunch::start(std::move(steps));
    ASSERT_TRUE(settle([&] { return launch->desktop() && launch->desktop()->delegate()->core(); }, 60000));
    KRAdminRights &administrator = *m_Suite->adminRights;
    for (KRAdminRights *right : {deployRights.get(), &administrator, m_Suite->configRights.get()}) {
        ASSERT_TRUE(right->obtain()) << right->name().toStdString();
    }
    KRTest::drainEvents();

    muteAgent(true);
    const QString unanswered = QStringLiteral("agent (a request, muted: unanswered)");
    administrator.discard();
    ASSERT_TRUE(m_Simulator->waitForCount(unanswered, 1)) << "the agent is told on the worker";
    int heard = -1;
    administrator.obtain(0, [&heard](int status) { heard = status; });

    VelkaLaunch::end(std::move(launch));
    EXPECT_FALSE(deployRights->isObtained());
    EXPECT_FALSE(m_Suite->configRights->isObtained());
    EXPECT_TRUE(m_Simulator->waitForCount(unanswered, 3)) << "both rights held were given back to the agent";
    KRTest::drainEvents();
    EXPECT_EQ(heard, -1) << "an obtain given up at the end is not answered";
}

} // namespace
