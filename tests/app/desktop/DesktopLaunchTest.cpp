// The program's start as main() runs it (VelkaLaunch), in this process
// (offscreen, test clock) over the fake daemons: the status item goes to
// the panel before anything else is made; the rest follows on later turns,
// at once when the user reaches it first (a click, no panel), and after a
// second when the panel's bus is silent.
#include "tests/UX/application/CoreTestSupport.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/FakeDaemonsTest.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/configd/KRVelkaVersion.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "app/AppDelegate.h"
#include "app/KRSuiteClients.h"
#include "app/VelkaLaunch.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"

namespace {

// Each test picks the panel's state, starts the launch through launchProgram, then moves events or
// the clock by hand and checks how far the launch has come.
class DesktopLaunchTest : public DesktopTest::FakeDaemonsTest
{
protected:
    // The launch ends before the suite whose clients its desktop uses. The null check covers a
    // test that has already dropped its launch, as the loop over cases does; a test that only
    // terminated it gets a second terminate() here.
    void TearDown() override
    {
        if (launch)
            launch->terminate();
        launch.reset();
        closeSuite();
        DesktopTest::FakeDaemonsTest::TearDown();
    }

    // main()'s launch over the fake daemons, on a panel in this state.
    void launchProgram(UXStatusBarAvailability availability)
    {
        // The suite comes first, since the config and the deploy rights are both built from its
        // members.
        suite = KRSuiteClients::create(settings);
        config = UXConfigPro::create(suite->configD, defaults);
        persistentData = std::make_shared<UXPersistentData>(defaults);
        statusBar = std::make_shared<UXFakeStatusBar>();
        // Set before the launch starts, so that the launch meets the panel in this state from its
        // first look.
        statusBar->setAvailability(availability);
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, suite->authority.get());
        VelkaLaunch::Steps steps;
        steps.statusBar = statusBar;
        // The steps capture this fixture and count their runs, so a step skipped or run twice
        // shows up in the totals.
        steps.prepare = [this] { ++prepared; };
        steps.environment = [this](const std::shared_ptr<UXStatusBar> &bar) {
            EXPECT_EQ(bar, statusBar);
            return DesktopTest::environmentOverFakeDaemons(suite, services(), deployRights,
                                                          std::make_shared<DesktopTest::FailingInstaller>(), config, persistentData);
        };
        steps.started = [this](const std::shared_ptr<VelkaDesktop> &desktop) {
            // With no panel the whole launch runs inside VelkaLaunch::start(), before its result
            // is assigned. The member is still null then, so the desktop is compared with itself;
            // on later turns it is compared with the launch's own.
            EXPECT_EQ(desktop, launch ? launch->desktop() : desktop);
            ++started;
        };
        launch = VelkaLaunch::start(std::move(steps));
    }

    // Valid only once the launch has made its desktop; before that desktop() is null.
    UXPopoverIconController &icon() const { return *launch->desktop()->popover()->iconController(); }

    std::shared_ptr<UXFakeStatusBar> statusBar;
    std::shared_ptr<VelkaLaunch> launch;
    int prepared = 0;
    int started = 0;
};

TEST_F(DesktopLaunchTest, TheItemGoesToThePanelFirstAndTheRestFollowsOnLaterTurns)
{
    launchProgram(UXStatusBarAvailability::Unknown);
    KRTest::drainEvents();
    EXPECT_EQ(statusBar->itemsMade(), 0) << "no panel known yet";
    EXPECT_EQ(prepared, 0) << "nothing else is made while the panel's answer is awaited";
    EXPECT_FALSE(launch->desktop());

    // No events are drained between this call and the checks below, so the item must be made
    // within the call itself.
    statusBar->setAvailability(UXStatusBarAvailability::Available);
    ASSERT_TRUE(statusBar->item()) << "the item, as the panel is known";
    EXPECT_FALSE(statusBar->item()->image().isNull()) << "with its image";
    EXPECT_FALSE(statusBar->item()->title().isEmpty());
    EXPECT_EQ(prepared, 0) << "in the same turn, nothing else";
    EXPECT_FALSE(launch->desktop());

    // A single delivery of posted events instead of drainEvents(), which would carry the launch to
    // its end and hide the state between the preparation and the desktop.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(launch->desktop()) << "one step a turn";

    KRTest::drainEvents();
    ASSERT_TRUE(launch->isFinished());
    ASSERT_TRUE(launch->desktop());
    EXPECT_EQ(started, 1);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(statusBar->itemsMade(), 1) << "the desktop keeps the item made first";
    EXPECT_EQ(launch->desktop()->popover()->iconController(), launch->statusItem());
    EXPECT_TRUE(launch->desktop()->popover()->popover()) << "the popover, made";
    // Nobody clicked, so the popover is made but stays hidden.
    EXPECT_FALSE(icon().isPopoverShown());
    // The deploy tool's road has started: the core comes.
    EXPECT_TRUE(settle([&] { return launch->desktop()->delegate()->core() != nullptr; }));
}

TEST_F(DesktopLaunchTest, WhatTheUserReachesBeforeTheRestMakesItThen)
{
    struct Case
    {
        const char *what;
        UXStatusBarAvailability panel;
        std::function<void(UXFakeStatusBar &)> reach; // null: the panel's state is enough
        bool asWindow;
    };
    const Case cases[] = {
        {"a click on the item", UXStatusBarAvailability::Available,
         [](UXFakeStatusBar &panel) { panel.item()->performClick(); }, false},
        {"no panel: the window in its place", UXStatusBarAvailability::Unavailable, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        launchProgram(c.panel);
        if (c.reach)
            c.reach(*statusBar);
        // No events have been drained since the launch began, so all the steps must have run
        // within the click or within the start itself.
        ASSERT_TRUE(launch->isFinished()) << "made at once";
        ASSERT_TRUE(launch->desktop());
        EXPECT_EQ(prepared, 1);
        EXPECT_EQ(started, 1);
        EXPECT_TRUE(icon().isPopoverShown()) << "and shown";
        EXPECT_EQ(icon().isShownAsWindow(), c.asWindow);
        EXPECT_TRUE(launch->desktop()->popover()->popover()->window()->isVisible());

        // Turns that were already queued for the steps may still arrive now; they must find
        // nothing left to do.
        KRTest::drainEvents();
        EXPECT_EQ(prepared, 1) << "no step runs twice";
        EXPECT_EQ(started, 1);
        EXPECT_EQ(statusBar->itemsMade(), c.panel == UXStatusBarAvailability::Available ? 1 : 0);

        // Each case builds its own launch and suite, so this pair ends here, launch first. The
        // counters go back to zero because the next case again expects exactly 1.
        launch->terminate();
        launch.reset();
        suite->terminate();
        KRTest::drainEvents();
        prepared = started = 0;
    }
}

TEST_F(DesktopLaunchTest, ASilentBusHoldsTheRestUpForASecondAtMost)
{
    launchProgram(UXStatusBarAvailability::Unknown);
    KRTest::drainEvents();
    // The fake clock moves only when advanced. This stops 0.1 s short of the limit, and the next
    // advance lands on it: for a wait of 1 s, 0.9 and then 1.0.
    clock.advance(VelkaLaunch::kItemWait - 0.1);
    KRTest::drainEvents();
    EXPECT_FALSE(launch->desktop());

    clock.advance(0.1);
    KRTest::drainEvents();
    ASSERT_TRUE(launch->isFinished());
    EXPECT_EQ(started, 1);
    // The desktop is complete without a status item, as the panel has still not answered.
    EXPECT_EQ(statusBar->itemsMade(), 0);

    // The panel answers late: the item follows.
    statusBar->setAvailability(UXStatusBarAvailability::Available);
    EXPECT_TRUE(statusBar->item());
}

TEST_F(DesktopLaunchTest, EndedBeforeTheRestTakesTheItemAwayAndMakesNothingMore)
{
    launchProgram(UXStatusBarAvailability::Available);
    ASSERT_TRUE(statusBar->item());
    // Ended with the item up but before any event was drained, so the remaining steps have not had
    // their turn.
    launch->terminate();
    EXPECT_FALSE(statusBar->item());
    KRTest::drainEvents();
    // Passing the full wait as well shows that neither a queued turn nor the time limit brings the
    // ended launch back.
    clock.advance(VelkaLaunch::kItemWait);
    KRTest::drainEvents();
    EXPECT_EQ(prepared, 0);
    EXPECT_FALSE(launch->desktop());
}

} // namespace
