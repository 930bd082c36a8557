// The protection components page against the fake suite: starting asks
// whether the kernel module may load, stopping takes the administrator
// right (once for 30 s) and sends its token.
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/application/UXCore.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/settings/UXRightsDiscardTimer.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXSheetView.h"
#include "app/KRSuiteClients.h"
#include "platform/KRAuthority.h"
#include "platform/KRFakeKernelModules.h"
#include "tests/UX/application/CoreTestSupport.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"

#include "schema/configd_public_ipc.pb.h"

#include <gtest/gtest.h>

namespace {

using Page = UXPopoverProtectionComponentsController;
using Request = vk::Public2ConfigdMessage;

class ProtectionComponentsTest : public CoreTest::SuiteFixture
{
protected:
    void SetUp() override
    {
        CoreTest::SuiteFixture::SetUp();
        connectClients();
        UXCoreServices coreServices = services();
        coreServices.agent = suite->agent;
        coreServices.kernelModules = &modules;
        core = UXCorePro::create(config, persistentData, coreServices);
        UXPopoverControllerPro::Services popoverServices;
        popoverServices.statusBar = std::make_shared<UXFakeStatusBar>();
        popoverServices.configD = suite->configD;
        popover = UXPopoverControllerPro::create(popoverServices);
        popover->setCore(core);
        page = popover->mainPageController()->dashboardPageController()->protectionComponentsController().get();
        page->view();
    }
    void TearDown() override
    {
        page = nullptr;
        if (popover)
            popover->terminate();
        popover.reset();
        if (core)
            core->terminate();
        core.reset();
        CoreTest::SuiteFixture::TearDown();
    }

    int requests(int tag) const { return int(configd->records(tag).size()); }

    KRFakeKernelModules modules;
    std::shared_ptr<UXCorePro> core;
    std::shared_ptr<UXPopoverControllerPro> popover;
    Page *page = nullptr;
};


TEST_F(ProtectionComponentsTest, StartNeedsTheKernelModuleAndGoesWithoutAToken)
{
    ASSERT_TRUE(settle([&] { return page->rowButton(Page::SentraGuard)->isEnabled(); }));
    EXPECT_FALSE(page->rowSwitch(Page::SentraGuard)->boolValue());

    // Neither allowed nor loaded: the switch snaps back and the sheet names the row.
    page->rowSwitch(Page::SentraGuard)->setBoolValue(true);
    page->toggle(Page::SentraGuard);
    ASSERT_TRUE(settle([&] { return popover->sheetView() != nullptr; }));
    EXPECT_EQ(popover->sheetView(), page->sheetController()->sheetView());
    EXPECT_FALSE(page->rowSwitch(Page::SentraGuard)->boolValue());
    EXPECT_TRUE(page->sheetController()->warningMessage()->title().contains(Page::nameForRow(Page::SentraGuard)));
    EXPECT_EQ(requests(Request::START_SENTRA_REQUEST), 0);
    page->sheetController()->cancel();
    EXPECT_FALSE(popover->sheetView());

    // Allowed by the system: the start request goes, without a token.
    agentThread->agent->setAllowedKernelExtensions({Page::kernelModuleForRow(Page::SentraGuard)});
    page->toggle(Page::SentraGuard);
    ASSERT_TRUE(settle([&] { return requests(Request::START_SENTRA_REQUEST) == 1; }));
    EXPECT_FALSE(configd->records(Request::START_SENTRA_REQUEST).first().request.has_token());
    ASSERT_TRUE(settle([&] { return page->rowSwitch(Page::SentraGuard)->boolValue(); }));

    // Loaded already (the agent says no): the request goes too.
    agentThread->agent->setAllowedKernelExtensions({});
    modules.addModule(Page::kernelModuleForRow(Page::Firewall), QStringLiteral("/sys/module/net"));
    ASSERT_TRUE(settle([&] { return page->rowButton(Page::Firewall)->isEnabled(); }));
    page->toggle(Page::Firewall);
    ASSERT_TRUE(settle([&] { return requests(Request::START_FIREWALL_REQUEST) == 1; }));
}

TEST_F(ProtectionComponentsTest, StopTakesTheRightOnceAndSendsItsToken)
{
    configd->startComponent(vk::APP_MAC_SENTRA);
    ASSERT_TRUE(settle([&] { return page->rowSwitch(Page::SentraGuard)->boolValue(); }));
    ASSERT_TRUE(page->rowButton(Page::SentraGuard)->isEnabled());

    // Refused: nothing is stopped, the switch goes back on and says why.
    const QString description = page->rowButton(Page::SentraGuard)->additionalTitle();
    agentThread->agent->setRightAnswer(KRAdminRightsName, KRAuthorityDenied);
    page->rowSwitch(Page::SentraGuard)->setBoolValue(false);
    page->toggle(Page::SentraGuard);
    EXPECT_FALSE(popover->iconController()->isTransient()) << "kept open while the agent is asked";
    EXPECT_FALSE(page->rowSwitch(Page::SentraGuard)->isEnabled()) << "one request at a time";
    ASSERT_TRUE(settle([&] { return popover->iconController()->isTransient(); })) << "transient again after the prompt";
    ASSERT_TRUE(configDBarrier());
    EXPECT_TRUE(page->rowSwitch(Page::SentraGuard)->boolValue());
    EXPECT_TRUE(page->rowSwitch(Page::SentraGuard)->isEnabled());
    EXPECT_EQ(page->rowButton(Page::SentraGuard)->additionalTitle(),
              QStringLiteral("The required permission was not given"));
    EXPECT_FALSE(suite->adminRights->isObtained());
    EXPECT_EQ(requests(Request::STOP_SENTRA_REQUEST), 0);

    // Granted: the stop carries the right's token.
    agentThread->agent->setRightAnswer(KRAdminRightsName, KRAuthoritySuccess);
    const int asked = agentThread->agent->authorizationCount();
    page->toggle(Page::SentraGuard);
    ASSERT_TRUE(settle([&] { return requests(Request::STOP_SENTRA_REQUEST) == 1; }));
    EXPECT_TRUE(configd->records(Request::STOP_SENTRA_REQUEST).first().request.has_token());
    EXPECT_TRUE(suite->adminRights->isObtained());
    const int afterFirst = agentThread->agent->authorizationCount();
    EXPECT_GT(afterFirst, asked);

    // A second stop within 30 s asks nothing more.
    ASSERT_TRUE(settle([&] { return !page->rowSwitch(Page::SentraGuard)->boolValue(); }));
    configd->startComponent(vk::APP_MAC_SENTRA);
    ASSERT_TRUE(settle([&] { return page->rowSwitch(Page::SentraGuard)->boolValue(); }));
    page->toggle(Page::SentraGuard);
    ASSERT_TRUE(settle([&] { return requests(Request::STOP_SENTRA_REQUEST) == 2; }));
    EXPECT_EQ(agentThread->agent->authorizationCount(), afterFirst) << "no second prompt";

    // The daemon refuses: the switch shows the component running again, and says why.
    ASSERT_TRUE(settle([&] { return !page->rowSwitch(Page::SentraGuard)->boolValue(); }));
    configd->startComponent(vk::APP_MAC_SENTRA);
    ASSERT_TRUE(settle([&] { return page->rowSwitch(Page::SentraGuard)->boolValue(); }));
    EXPECT_EQ(page->rowButton(Page::SentraGuard)->additionalTitle(), description);
    configd->setError(Request::STOP_SENTRA_REQUEST, vk::EC_INVALID_OPERATION);
    page->rowSwitch(Page::SentraGuard)->performClick();
    ASSERT_TRUE(settle([&] { return requests(Request::STOP_SENTRA_REQUEST) == 3; }));
    ASSERT_TRUE(settle([&] { return page->rowSwitch(Page::SentraGuard)->boolValue(); }));
    EXPECT_NE(page->rowButton(Page::SentraGuard)->additionalTitle(), description);
    EXPECT_TRUE(page->rowSwitch(Page::SentraGuard)->isEnabled());
    configd->setError(Request::STOP_SENTRA_REQUEST, std::nullopt);

    // 30 s after it was obtained, the right is given up.
    clock.advance(31);
    EXPECT_FALSE(suite->adminRights->isObtained());
}

// The page's 30 s go through the right's one discard timer: once the right
// is discarded and unlocked again elsewhere, the new countdown holds.
TEST_F(ProtectionComponentsTest, TheRightsDiscardIsTheRightsOneTimer)
{
    const auto timer = UXRightsDiscardTimer::forRights(suite->adminRights);
    configd->startComponent(vk::APP_MAC_SENTRA);
    ASSERT_TRUE(settle([&] { return page->rowSwitch(Page::SentraGuard)->boolValue(); }));
    agentThread->agent->setRightAnswer(KRAdminRightsName, KRAuthoritySuccess);
    // The right comes from the authority's worker while the test clock
    // runs: its 30 s start somewhere between the click and the stop.
    const double clicked = clock.now();
    page->toggle(Page::SentraGuard);
    ASSERT_TRUE(settle([&] { return requests(Request::STOP_SENTRA_REQUEST) == 1; }));
    ASSERT_TRUE(suite->adminRights->isObtained());
    ASSERT_TRUE(timer->fireTime());
    EXPECT_GE(*timer->fireTime(), clicked + UXRightsDiscardTimer::kRightsLifetime);
    EXPECT_LE(*timer->fireTime(), clock.now() + UXRightsDiscardTimer::kRightsLifetime);

    // Given up early, then unlocked again (the threat panel's padlock: 300 s).
    clock.advance(10);
    suite->adminRights->discard();
    KRTest::drainEvents();
    EXPECT_FALSE(timer->isRunning());
    ASSERT_TRUE(suite->adminRights->obtain());
    timer->start();
    clock.advance(UXRightsDiscardTimer::kRightsLifetime);
    EXPECT_TRUE(suite->adminRights->isObtained()) << "the page's old countdown ended the later unlock";
    clock.advance(UXRightsDiscardTimer::kInterval);
    EXPECT_FALSE(suite->adminRights->isObtained());
}

// With the configuration daemon gone each row shows its component as the
// daemon last told it (a component never told: off, waiting for the
// service) and no switch can move; everything returns with it. A component
// that crashed says so.
TEST_F(ProtectionComponentsTest, AnAwayDaemonLeavesTheRowsAsLastKnownAndACrashSaysWhy)
{
    const QString waiting = QStringLiteral("Waiting for the service\u2026");
    const auto dashboard = popover->mainPageController()->dashboardPageController();
    configd->startComponent(vk::APP_MAC_SENTRA);
    ASSERT_TRUE(settle([&] { return page->rowSwitch(Page::SentraGuard)->boolValue(); }));
    EXPECT_NE(page->rowButton(Page::SentraGuard)->additionalTitle(), waiting);

    configd->stop();
    ASSERT_TRUE(settle([&] { return !suite->configD->isReady(); }));
    KRTest::drainEvents();
    for (Page::Row row : {Page::SentraGuard, Page::SentraGate, Page::Firewall}) {
        const bool told = row == Page::SentraGuard; // the others' state the daemon never told
        EXPECT_EQ(page->rowSwitch(row)->boolValue(), told) << row;
        EXPECT_FALSE(page->rowSwitch(row)->isEnabled()) << row;
        EXPECT_FALSE(page->rowButton(row)->isEnabled()) << row;
        if (told)
            EXPECT_EQ(page->rowButton(row)->additionalTitle(), QStringLiteral("Scan the file system in real time"));
        else
            EXPECT_EQ(page->rowButton(row)->additionalTitle(), waiting) << row;
    }
    // The dashboard's summary reads nothing as current meanwhile.
    EXPECT_EQ(dashboard->protectionComponentsButton()->image(),
              UX::uiImageNamed(QStringLiteral("popover_protection_components_off")));
    EXPECT_FALSE(dashboard->scanButton()->isEnabled());
    EXPECT_FALSE(dashboard->updateButton()->isEnabled());
    // A click on a row that cannot act moves nothing and sends nothing.
    page->rowButton(Page::SentraGuard)->performClick();
    page->toggle(Page::SentraGuard);
    EXPECT_TRUE(page->rowSwitch(Page::SentraGuard)->boolValue());
    ASSERT_TRUE(configd->records(Request::STOP_SENTRA_REQUEST).isEmpty());

    ASSERT_TRUE(configd->start());
    ASSERT_TRUE(settle([&] { return page->rowButton(Page::SentraGuard)->isEnabled(); }, 30000));
    EXPECT_TRUE(page->rowSwitch(Page::SentraGuard)->boolValue());
    EXPECT_NE(page->rowButton(Page::SentraGuard)->additionalTitle(), waiting);

    vk::AppInfo crashed;
    crashed.set_app(vk::APP_GATED);
    crashed.set_exit_time(1700000000);
    crashed.set_exit_code(vk::EC_APP_CRASHED);
    configd->setInfo(crashed);
    ASSERT_TRUE(settle([&] {
        return page->rowButton(Page::SentraGate)->additionalTitle() == QStringLiteral("The component has crashed");
    }));
    EXPECT_FALSE(page->rowSwitch(Page::SentraGate)->boolValue());
}

} // namespace

namespace {

// The most saturated colour drawn in a row, as the page shows it (HSL
// saturation, 0-255), probed in the middle of every point of the row.
int rowSaturation(UXPopoverProtectionComponentsController &components, UXPopoverProtectionComponentsController::Row row)
{
    UXView &view = *components.view();
    const UXTest::Picture picture = UXTest::Picture::render(view);
    const QRectF frame = components.rowButton(row)->frame();
    int most = 0;
    for (double x = frame.left() + 0.5; x < frame.right(); x += 1.0) {
        for (double y = frame.top() + 0.5; y < frame.bottom(); y += 1.0) {
            const QColor color = picture.pixel({x, y});
            if (color.alpha() > 0)
                most = std::max(most, color.toHsl().hslSaturation());
        }
    }
    return most;
}

// While the configuration daemon is away the rows read as nothing current:
// picture, switch and text are drawn without colour, as the caption greys,
// and a click acts on nothing; with the daemon back they have their
// colours again. In both layout directions.
TEST_F(ProtectionComponentsTest, RowsAreGreyedWhileTheDaemonDoesNotAnswer)
{
    configd->startComponent(vk::APP_MAC_SENTRA);
    ASSERT_TRUE(settle([&] {
        return page->rowSwitch(Page::SentraGuard)->boolValue() && page->rowButton(Page::SentraGuard)->isEnabled();
    }));
    constexpr int kColoured = 60; // the green picture and switch of a running component
    constexpr int kGrey = 8;
    EXPECT_FALSE(page->rowButton(Page::SentraGuard)->isDimmed());
    EXPECT_GT(rowSaturation(*page, Page::SentraGuard), kColoured);

    configd->stop();
    ASSERT_TRUE(settle([&] { return !suite->configD->isReady(); }));
    KRTest::drainEvents();
    for (const auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        const UXLayoutDirectionScope scope(direction);
        for (Page::Row row : {Page::SentraGuard, Page::SentraGate, Page::Firewall}) {
            SCOPED_TRACE(testing::Message() << "row " << row << " direction " << int(direction));
            EXPECT_TRUE(page->rowButton(row)->isDimmed());
            EXPECT_LE(rowSaturation(*page, row), kGrey);
        }
    }
    EXPECT_TRUE(page->rowSwitch(Page::SentraGuard)->boolValue()) << "as last known";
    page->rowButton(Page::SentraGuard)->performClick();
    page->rowSwitch(Page::SentraGuard)->performClick();
    KRTest::drainEvents();
    EXPECT_TRUE(configd->records(Request::STOP_SENTRA_REQUEST).isEmpty());
    EXPECT_TRUE(page->rowSwitch(Page::SentraGuard)->boolValue());

    ASSERT_TRUE(configd->start());
    ASSERT_TRUE(settle([&] { return page->rowButton(Page::SentraGuard)->isEnabled(); }, 30000));
    EXPECT_FALSE(page->rowButton(Page::SentraGuard)->isDimmed());
    EXPECT_GT(rowSaturation(*page, Page::SentraGuard), kColoured);
}

} // namespace
