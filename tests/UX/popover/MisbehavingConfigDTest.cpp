// The dashboard and the protection page against a configuration daemon that
// holds running components and a running update but does not deliver them:
// silent, garbage, lengths it cannot take, a truncated or unreadable
// message, a connection closed at once. The protection rows show the
// components as the daemon last told them, the dashboard's summary reads
// nothing as current, no update runs, no switch can move, the dashboard
// says the daemon does not answer, at 15 s and at 25 s; everything returns
// with a daemon that behaves.
#include "KR/configd/KRConfigD.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXCore.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXLabel.h"
#include "app/KRSuiteClients.h"
#include "tests/UX/application/CoreTestSupport.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeConfigD.h"

#include "schema/application.pb.h"
#include "schema/configd_public_ipc.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/update.pb.h"

#include <gtest/gtest.h>

namespace {

using Page = UXPopoverProtectionComponentsController;
using Request = vk::Public2ConfigdMessage;

class MisbehavingConfigDTest : public CoreTest::SuiteFixture
{
protected:
    void fillDaemon() override
    {
        CoreTest::SuiteFixture::fillDaemon();
        for (const int application :
             {vk::APP_MAC_SENTRA, vk::APP_GATED, vk::APP_MAC_FIREWALL, vk::APP_FILE_CHECK, vk::APP_UPDATE}) {
            vk::AppInfo info;
            info.set_app(vk::Application(application));
            info.set_pid(2000 + application);
            configd->setInfo(info);
        }
        vk::AppConfig firewall;
        firewall.set_app(vk::APP_MAC_FIREWALL);
        auto *settings = firewall.MutableExtension(vk::mac_firewall_config);
        settings->set_enabled(true);
        settings->set_gated_enabled(true);
        configd->setConfig(firewall);
        vk::UpdateInfo update;
        update.mutable_progress()->set_stage(vk::UpdateProgress::INSTALLING);
        configd->setUpdateInfo(update);
    }
    void SetUp() override
    {
        CoreTest::SuiteFixture::SetUp();
        connectClients();
        core = UXCorePro::create(config, persistentData, services());
        UXPopoverControllerPro::Services popoverServices;
        popoverServices.statusBar = std::make_shared<UXFakeStatusBar>();
        popoverServices.configD = suite->configD;
        popover = UXPopoverControllerPro::create(popoverServices);
        popover->setCore(core);
        dashboard = popover->mainPageController()->dashboardPageController().get();
        page = dashboard->protectionComponentsController().get();
        page->view();
    }
    void TearDown() override
    {
        page = nullptr;
        dashboard = nullptr;
        if (popover)
            popover->terminate();
        popover.reset();
        if (core)
            core->terminate();
        core.reset();
        CoreTest::SuiteFixture::TearDown();
    }

    bool updating() const { return dashboard->updateButton()->title() == QStringLiteral("Updating\u2026"); }
    // Lets the test clock run for `seconds`, the loop turning. The agent
    // answers from a thread of its own, at once: its answer is awaited
    // before the clock moves on.
    void runFor(double seconds)
    {
        for (double passed = 0; passed < seconds; passed += 0.25) {
            KRTest::drainEvents();
            KRTest::waitFor([&] { return !suite->configD->isAwaitingAgent(); });
            clock.advance(0.25);
        }
        KRTest::drainEvents();
    }
    // The components as last known, nothing running, nothing that can act.
    void expectLastKnown(const std::string &when)
    {
        SCOPED_TRACE(when);
        EXPECT_FALSE(suite->configD->isReady());
        for (Page::Row row : {Page::SentraGuard, Page::SentraGate, Page::Firewall}) {
            EXPECT_TRUE(page->rowSwitch(row)->boolValue()) << row;
            EXPECT_FALSE(page->rowSwitch(row)->isEnabled()) << row;
            EXPECT_FALSE(page->rowButton(row)->isEnabled()) << row;
            EXPECT_NE(page->rowButton(row)->additionalTitle(), QStringLiteral("Waiting for the service\u2026")) << row;
        }
        EXPECT_EQ(page->rowButton(Page::SentraGuard)->additionalTitle(),
                  QStringLiteral("Scan the file system in real time"));
        EXPECT_EQ(dashboard->protectionComponentsButton()->image(),
                  UX::uiImageNamed(QStringLiteral("popover_protection_components_off")))
            << "the dashboard's summary reads nothing as current";
        EXPECT_FALSE(dashboard->scanButton()->isEnabled());
        EXPECT_FALSE(dashboard->updateButton()->isEnabled());
        EXPECT_FALSE(updating()) << "no update is known to run";
        EXPECT_EQ(dashboard->updateButton()->title(), QStringLiteral("Update"));
        // Said as a start without the daemon says it.
        EXPECT_FALSE(dashboard->serviceBand()->isHidden());
        EXPECT_EQ(dashboard->serviceLabel()->title(),
                  QStringLiteral("Velka's configuration service is running but does not answer.\n"
                                 "Velka connects to it as soon as it answers."));
    }

    std::shared_ptr<UXCorePro> core;
    std::shared_ptr<UXPopoverControllerPro> popover;
    UXPopoverDashboardController *dashboard = nullptr;
    Page *page = nullptr;
};


TEST_F(MisbehavingConfigDTest, TheLastKnownStateShowsAndNothingActsWhileTheDaemonDoesNotAnswer)
{
    // The daemon behaving: its state is shown.
    ASSERT_TRUE(settle([&] { return page->rowSwitch(Page::SentraGuard)->boolValue() && updating(); }));
    EXPECT_TRUE(page->rowButton(Page::SentraGuard)->isEnabled());

    struct Case
    {
        const char *what;
        KRFakeConfigDFault::Kind kind;
        quint32 length;
    };
    const Case cases[] = {
        {"silent", KRFakeConfigDFault::Drop, 0},
        {"garbage", KRFakeConfigDFault::Garbage, 0},
        {"a length over the limit", KRFakeConfigDFault::Oversize, 0},
        {"a length of 2^31", KRFakeConfigDFault::Oversize, quint32(1) << 31},
        {"a length of 2^32-1", KRFakeConfigDFault::Oversize, 0xffffffffu},
        {"a truncated message", KRFakeConfigDFault::Truncated, 0},
        {"an empty packet", KRFakeConfigDFault::ZeroLength, 0},
        {"a tag it does not know", KRFakeConfigDFault::UnknownTag, 0},
        {"no tag", KRFakeConfigDFault::MissingTag, 0},
        {"closes at once", KRFakeConfigDFault::Close, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        configd->clearFaults();
        KRFakeConfigDFault fault;
        fault.kind = c.kind;
        fault.count = -1;
        fault.length = c.length;
        configd->addFault(fault);
        const qsizetype before = configd->records().size();
        bool lost = false;
        KRSubscriptions lostSlot; // ends with the case: later losses reach no dead flag
        lostSlot += suite->configD->waitForDisconnect([&](auto) { lost = true; });
        ASSERT_TRUE(configd->restart());
        // The client has seen its channel go and scheduled its next attempt;
        // the test clock brings it on, and the agent answers it from a
        // thread of its own: wait for the client to come and ask, the clock
        // standing still, so that what follows is 15 s after it came.
        ASSERT_TRUE(KRTest::waitFor([&] { return lost; }, 30000));
        clock.advance(1);
        ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() > before; }, 30000));
        runFor(15);
        expectLastKnown("at 15 s");
        // A click on a row that cannot act moves nothing and sends nothing.
        const qsizetype starts = configd->records(Request::START_SENTRA_REQUEST).size();
        const qsizetype stops = configd->records(Request::STOP_SENTRA_REQUEST).size();
        page->rowButton(Page::SentraGuard)->performClick();
        page->toggle(Page::SentraGuard); // a click that came before the row was disabled
        ASSERT_TRUE(KRTest::wireBarrier(*configd));
        EXPECT_TRUE(page->rowSwitch(Page::SentraGuard)->boolValue());
        EXPECT_EQ(configd->records(Request::START_SENTRA_REQUEST).size(), starts);
        EXPECT_EQ(configd->records(Request::STOP_SENTRA_REQUEST).size(), stops);
        runFor(10);
        expectLastKnown("at 25 s");
    }

    configd->clearFaults();
    ASSERT_TRUE(configd->restart());
    ASSERT_TRUE(settle([&] { return page->rowSwitch(Page::SentraGuard)->boolValue() && updating(); }, 30000))
        << "back with the daemon";
    EXPECT_TRUE(dashboard->serviceBand()->isHidden());
    EXPECT_TRUE(page->rowSwitch(Page::Firewall)->boolValue());
    EXPECT_TRUE(page->rowButton(Page::SentraGuard)->isEnabled());
}

} // namespace
