// The popover controller: the deploy page before a core and the main page
// with one, sheets, page switches during a sheet, the spinner, internal
// links queued until the core, opened files and the answer to a quit.
#include "UX/buttons/UXPopoverButton.h"
#include "UX/buttons/UXPopoverLittleButton.h"
#include "UX/application/UXURLHandler.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverCaptionControllerPro.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXPopoverDashboardPage.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverNotificationsPageController.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverOpenFileCmd.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/popover/UXPopoverSpinnerPage.h"
#include "UX/application/UXPopoverWindowController.h"
#include "UX/application/UXThreatPanelController.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXModalSession.h"
#include "UX/toolkit/UXPopoverCaptionView.h"
#include "UX/toolkit/UXSheetView.h"
#include "UX/toolkit/UXSpinningIndicator.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeURLIntake.h"
#include "tests/UX/popover/PopoverTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using PopoverTest::FakeCore;

namespace {

// Test clocks restart at 0 while the end of the last modal session is kept
// for the process: move past it.
void pastModalSessions(KRFakeScheduler &clock)
{
    // The clock moves only as far as needed: with 0.2 s since the last session it advances 9.8 s,
    // so the next reading is 10. That is well over the longest gap the gating table tries, 0.2 s.
    const double since = UXTimeIntervalFromLastModalSessionEnd();
    if (since < 10)
        clock.advance(10 - since);
}

// Writes each call down as a word, in order, so one comparison checks both which windows were
// asked for and in what sequence. The scan details are noted as "details".
class RecordingPanel final : public UXThreatPanelController
{
public:
    void show() override { calls << QStringLiteral("show"); }
    void showThreats() override { calls << QStringLiteral("threats"); }
    void showQuarantine() override { calls << QStringLiteral("quarantine"); }
    void showScanDetails() override { calls << QStringLiteral("details"); }
    QStringList calls;
};

// Counts what the controller does to a window. The tests' factories hand out the same object every
// time, so the counts run on even when the controller drops the window and makes it again.
class RecordingWindow final : public UXPopoverWindowController
{
public:
    void show() override { ++shown; }
    void terminate() override { ++terminated; }
    bool setCore(const std::shared_ptr<UXCorePro> &) override
    {
        // Counted before the answer is given, so a refused core counts as well.
        ++cores;
        return takesCores;
    }
    int shown = 0;
    int terminated = 0;
    int cores = 0;
    // The answer to setCore: true keeps this window for the new core, false makes the controller
    // terminate it and call its factory again.
    bool takesCores = true;
};

// Builds a controller on a fake status bar, a fake link intake and a recording threat panel. The
// clock is declared first and the controller last, so the controller is destroyed before the fakes
// and the clock it runs on.
class PopoverControllerTest : public ::testing::Test
{
protected:
    PopoverControllerTest()
    {
        services.statusBar = panel;
        services.urlHandler = UXURLHandler::create(intake);
        // Every core gets the same panel, so calls made before and after a change of core land in
        // one list.
        screens.makeThreatPanel = [this](const std::shared_ptr<UXCorePro> &, UXPopoverControllerPro &) {
            return threatPanel;
        };
        // Services and screens are filled in before this call. A test that wants other window
        // factories sets them in screens, terminates this controller and creates another.
        controller = UXPopoverControllerPro::create(services, screens);
        controller->popover()->setVisibleFrameOverride(QRectF(0, 0, 1280, 800));
        controller->setVisible(true);
    }
    // Reaches only the controller held at the end; a test that replaces it has to terminate the
    // earlier one itself.
    ~PopoverControllerTest() override { controller->terminate(); }

    // The view on show right now, or null when it is not a page content view. The answer goes
    // stale with the next page switch, so a test that needs the old page must keep the pointer
    // from before the switch.
    UXPopoverPageContentView *shownPage() const
    {
        return dynamic_cast<UXPopoverPageContentView *>(controller->contentView()->activeView());
    }

    KRFakeScheduler clock;
    std::shared_ptr<UXFakeStatusBar> panel = std::make_shared<UXFakeStatusBar>();
    std::shared_ptr<KRFakeURLIntake> intake = std::make_shared<KRFakeURLIntake>();
    std::shared_ptr<RecordingPanel> threatPanel = std::make_shared<RecordingPanel>();
    UXPopoverControllerPro::Services services;
    UXPopoverScreens screens;
    std::shared_ptr<UXPopoverControllerPro> controller;
};


TEST_F(PopoverControllerTest, DeployPageUntilACoreThenTheMainPage)
{
    EXPECT_EQ(controller->activePageKey(), controller->deployController()->uid());
    EXPECT_EQ(controller->deployController()->textLabel()->title(), UX::deployStateText(UXDeployState::Connecting))
        << "nothing is installed yet: no first launch is said";
    EXPECT_FALSE(controller->leftCaptionButton()->isEnabled());
    EXPECT_FALSE(controller->rightCaptionButton()->isEnabled());
    EXPECT_FALSE(controller->footerButton()->isEnabled());
    EXPECT_TRUE(controller->footerButton()->additionalTitle().isNull()) << "no count before the file checker";
    EXPECT_EQ(controller->captionView()->title(), QStringLiteral("Velka"));

    controller->setCore(FakeCore::create());
    // The next line reads through this pointer, so the test stops here if the core brought no main
    // page.
    ASSERT_TRUE(controller->mainPageController());
    EXPECT_EQ(controller->activePageKey(), controller->mainPageController()->uid());
    EXPECT_TRUE(controller->leftCaptionButton()->isEnabled());
    EXPECT_TRUE(controller->footerButton()->isEnabled());
    // The spinner's view is already in the content view under its own key, although the main page
    // is the active one.
    EXPECT_TRUE(controller->contentView()->viewForKey(controller->spinnerController()->uid()));

    // Taking the core away undoes the step above: the main page is dropped, the deploy page is
    // active again and the footer is disabled.
    controller->setCore(nullptr);
    EXPECT_FALSE(controller->mainPageController());
    EXPECT_EQ(controller->activePageKey(), controller->deployController()->uid());
    EXPECT_FALSE(controller->footerButton()->isEnabled());
}

// A new core (the configuration daemon back) keeps the user on the page
// they were on: the like of that page for the new core takes its place in
// one switch, with no empty page, spinner or deploy page in between. The
// first core comes in over the deploy page the same way.
TEST_F(PopoverControllerTest, ANewCoreKeepsThePageTheUserWasOnWithNothingInBetween)
{
    QStringList switches;
    // Notes the key of each switch, with "(none)" for a switch to no page. An empty page shown for
    // a moment would therefore add an entry and fail the comparisons with a one-entry list.
    controller->contentView()->setAnimationBlock(
        [&](const UXMultiView::Key &key) { switches << key.value_or(QStringLiteral("(none)")); });
    controller->setCore(FakeCore::create());
    ASSERT_TRUE(controller->mainPageController());
    EXPECT_EQ(switches, QStringList{controller->mainPageController()->uid()}) << "the first core";

    // Each row says how to reach a page and how to find that page again. The lookup is a function
    // because it runs both before and after the core is replaced and must give the page of
    // whichever core is there.
    const struct
    {
        const char *page;
        std::function<void(UXPopoverControllerPro &)> go;
        // The page for the current core, and whether the main page shows notifications.
        std::function<UXViewController &(UXPopoverControllerPro &)> expected;
        // The dashboard and the notifications share one outer page, the main page, so the outer
        // key cannot tell them apart. This flag picks the inner page to expect; rows that leave it
        // out expect the dashboard inside.
        bool notifications = false;
    } cases[] = {
        {"dashboard", [](UXPopoverControllerPro &c) { c.showDashboard(); },
         [](UXPopoverControllerPro &c) -> UXViewController & { return *c.mainPageController(); }},
        {"notifications", [](UXPopoverControllerPro &c) { c.showNotifications(); },
         [](UXPopoverControllerPro &c) -> UXViewController & { return *c.mainPageController(); }, true},
        {"protection components",
         [](UXPopoverControllerPro &c) { c.mainPageController()->dashboardPageController()->showProtectionComponents(); },
         [](UXPopoverControllerPro &c) -> UXViewController & {
             return *c.mainPageController()->dashboardPageController()->protectionComponentsController();
         }},
        {"privacy protection",
         [](UXPopoverControllerPro &c) { c.mainPageController()->dashboardPageController()->showPrivacyProtection(); },
         [](UXPopoverControllerPro &c) -> UXViewController & {
             return *c.mainPageController()->dashboardPageController()->privacyProtectionPageController();
         }},
        {"scan",
         [](UXPopoverControllerPro &c) {
             c.setActiveContentView(*c.mainPageController()->dashboardPageController()->scanPageController());
         },
         [](UXPopoverControllerPro &c) -> UXViewController & {
             return *c.mainPageController()->dashboardPageController()->scanPageController();
         }},
    };
    // The rows share one controller, so each starts from the page and the core the row before it
    // left behind.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        c.go(*controller);
        // Taken from the old core's page and compared again after the change: the key belongs to
        // the kind of page, not to one instance, so the new core's page must carry the same one.
        const QString key = c.expected(*controller).uid();
        ASSERT_EQ(controller->activePageKey(), key);
        const auto before = controller->mainPageController();
        // Going to the page may itself have switched, so the list is emptied to hold only what
        // setCore causes.
        switches.clear();

        controller->setCore(FakeCore::create());
        ASSERT_NE(controller->mainPageController(), before);
        EXPECT_EQ(switches, QStringList{key}) << "one switch, to the page's like";
        EXPECT_EQ(controller->activePageKey(), key);
        // Old and new page have the same key, so the key alone would also pass with the old page
        // still up. Comparing the view shows that it was really replaced.
        EXPECT_EQ(controller->contentView()->activeView(), c.expected(*controller).view()) << "the new core's page";
        const UXPopoverMainPage &main = *controller->mainPageController();
        // The main page's own inner page must be restored too, or a user reading notifications
        // would be put back on the dashboard.
        const QString inner = c.notifications ? main.notificationsPageController()->uid()
                                              : main.dashboardPageController()->uid();
        EXPECT_EQ(main.contentView()->activeViewKey(), inner);
        // Nothing may remain under this key once setCore has returned.
        EXPECT_FALSE(controller->contentView()->viewForKey(QStringLiteral("popover.leaving")));
    }

    // Without a core: the deploy page, nothing in between.
    switches.clear();
    controller->setCore(nullptr);
    EXPECT_EQ(switches, QStringList{controller->deployController()->uid()});
}

TEST_F(PopoverControllerTest, NewSheetEndsTheShownOneFirstAndThePageStaysDisabled)
{
    controller->setCore(FakeCore::create());
    QStringList order;
    // The test owns both sheets and deletes them at the end, after the controller has let go of
    // them. Their sizes differ from the content view's, so a stretched frame and a restored one
    // can be told apart.
    auto *first = new UXSheetView(QRectF(0, 0, 50, 50));
    auto *second = new UXSheetView(QRectF(0, 0, 60, 60));
    controller->beginSheet(first, [&](long code) { order << QStringLiteral("first %1").arg(code); });
    ASSERT_TRUE(shownPage());
    EXPECT_TRUE(shownPage()->isDisabledByModalPanel());
    // While shown, a sheet is stretched over the whole content view; its own frame comes back when
    // it ends.
    EXPECT_EQ(first->frame(), controller->contentView()->frame());

    // The same sheet again changes nothing.
    controller->beginSheet(first, [&](long code) { order << QStringLiteral("again %1").arg(code); });
    EXPECT_TRUE(order.isEmpty());

    // Beginning another sheet ends the shown one before this call returns. Its completion gets
    // -1001, while a sheet ended by endSheetWithReturnCode gets the code passed there.
    controller->beginSheet(second, [&](long code) {
        order << QStringLiteral("second %1").arg(code);
    });
    EXPECT_EQ(order, QStringList{QStringLiteral("first -1001")});
    EXPECT_EQ(first->frame(), QRectF(0, 0, 50, 50)); // its own frame back
    EXPECT_FALSE(first->sheetParent());
    EXPECT_EQ(controller->sheetView(), second);
    EXPECT_TRUE(shownPage()->isDisabledByModalPanel());

    // A page switch during the sheet: the new page is disabled, the old one not.
    UXPopoverPageContentView *mainView = shownPage();
    controller->showSpinnerWithTitle(QStringLiteral("Wait"));
    EXPECT_FALSE(mainView->isDisabledByModalPanel());
    ASSERT_TRUE(shownPage());
    EXPECT_TRUE(shownPage()->isDisabledByModalPanel());

    // The page enabled again is the spinner's, the one on show now, not the page the sheet was
    // begun over.
    controller->endSheetWithReturnCode(1);
    EXPECT_EQ(order.last(), QStringLiteral("second 1"));
    EXPECT_FALSE(shownPage()->isDisabledByModalPanel());
    EXPECT_FALSE(controller->sheetView());
    delete first;
    delete second;
}

TEST_F(PopoverControllerTest, SheetBegunFromACompletionIsKept)
{
    controller->setCore(FakeCore::create());
    auto *first = new UXSheetView(QRectF(0, 0, 50, 50));
    auto *next = new UXSheetView(QRectF(0, 0, 50, 50));
    long nextCode = 0;
    // The completion runs while the first sheet is being ended. The controller must be finished
    // with that sheet before calling it, or its cleaning up would also take away the sheet begun
    // here and enable the page.
    controller->beginSheet(first, [&](long) {
        controller->beginSheet(next, [&](long code) { nextCode = code; });
    });
    controller->endSheetWithReturnCode(0);
    EXPECT_EQ(controller->sheetView(), next);
    EXPECT_TRUE(shownPage()->isDisabledByModalPanel());
    // nextCode started at 0, so the 1 below shows that the second sheet kept its own completion.
    controller->endSheetWithReturnCode(1);
    EXPECT_EQ(nextCode, 1);
    EXPECT_FALSE(shownPage()->isDisabledByModalPanel());
    delete first;
    delete next;
}

TEST_F(PopoverControllerTest, LeavingTheSpinnerStopsIt)
{
    controller->showSpinnerWithTitle(QStringLiteral("Connecting"));
    EXPECT_EQ(controller->activePageKey(), controller->spinnerController()->uid());
    EXPECT_EQ(controller->spinnerController()->titleLabel()->title(), QStringLiteral("Connecting"));
    EXPECT_TRUE(controller->spinnerController()->spinner()->isStarted());
    // An ordinary page switch with no call to stop the spinner: leaving the page is enough.
    controller->setActiveContentView(*controller->deployController());
    EXPECT_FALSE(controller->spinnerController()->spinner()->isStarted());
    // Shown without a title, the spinner must not keep "Connecting" from the time before.
    controller->showSpinner();
    EXPECT_TRUE(controller->spinnerController()->titleLabel()->title().isEmpty());
}

TEST_F(PopoverControllerTest, LinksWaitForTheCoreAndGoByHost)
{
    intake->receive(QStringLiteral("velka://threats"));
    intake->receive(QStringLiteral("velka://scan-result"));
    intake->receive(QStringLiteral("velka://quarantine"));
    // Lets anything already on its way arrive, so the empty list means the links are being held
    // and not merely late.
    KRTest::drainEvents();
    EXPECT_TRUE(threatPanel->calls.isEmpty());

    // The waiting links go out inside setCore, in the order they came; no events are drained
    // before the check.
    controller->setCore(FakeCore::create());
    EXPECT_EQ(threatPanel->calls,
              (QStringList{QStringLiteral("threats"), QStringLiteral("details"), QStringLiteral("quarantine")}));

    // Once the core is there, at once; unknown places and other schemes are ignored.
    threatPanel->calls.clear();
    controller->open();
    ASSERT_TRUE(controller->iconController()->isPopoverShown());
    KRTest::LogCapture log(KRLogLevelInfo);
    intake->receive(QStringLiteral("velka://elsewhere"));
    // Handed straight to the handler, past the intake. Its host is "threats", a known place, so
    // only the scheme can rule it out; if the scheme were not looked at, the panel would note
    // "threats" and the popover would close.
    controller->popoverURLHandler(*controller->popoverURLHandler(), QUrl(QStringLiteral("https://threats/")));
    intake->receive(QStringLiteral("velka://scan-result"));
    KRTest::drainEvents();
    // Three links went in and one call came out, so the unknown place and the https link did
    // nothing to the panel.
    EXPECT_EQ(threatPanel->calls, QStringList{QStringLiteral("details")});
    EXPECT_TRUE(controller->iconController()->isPopoverShown()) << "the scan details leave the popover open";
    EXPECT_TRUE(log.contains(QStringLiteral("elsewhere")));
    intake->receive(QStringLiteral("velka://threats"));
    KRTest::drainEvents();
    EXPECT_FALSE(controller->iconController()->isPopoverShown()) << "the threats close it first";
}

TEST_F(PopoverControllerTest, CaptionButtonsCloseThePopoverAndOpenTheirWindows)
{
    auto preferences = std::make_shared<RecordingWindow>();
    auto news = std::make_shared<RecordingWindow>();
    screens.makePreferencesWindow = [&](const std::shared_ptr<UXCorePro> &) { return preferences; };
    screens.makeNewsPanel = [&](const std::shared_ptr<UXCorePro> &) { return news; };
    // The controller from the fixture was created before these factories were set, so it is ended
    // and another one made with them.
    controller->terminate();
    controller = UXPopoverControllerPro::create(services, screens);
    controller->setVisible(true);
    controller->setCore(FakeCore::create());
    EXPECT_FALSE(controller->captionController()->preferencesController()) << "made when first shown";
    controller->open();
    // The click closes the popover and shows the window before it returns. The right button stands
    // for the preferences, the left one for the news.
    controller->rightCaptionButton()->performClick();
    EXPECT_FALSE(controller->iconController()->isPopoverShown());
    ASSERT_EQ(controller->captionController()->preferencesController(), preferences);
    EXPECT_EQ(preferences->shown, 1);
    controller->open();
    controller->leftCaptionButton()->performClick();
    EXPECT_FALSE(controller->iconController()->isPopoverShown());
    EXPECT_EQ(news->shown, 1);
}

// The windows are made when first shown; a new core (a daemon came back)
// goes to the windows already made, which stay.
TEST_F(PopoverControllerTest, WindowsWaitForTheirFirstShowingAndOutliveANewCore)
{
    // These count factory calls, apart from the counts inside the windows, so a window made twice
    // can be told from one shown twice.
    int preferencesMade = 0;
    int newsMade = 0;
    auto preferences = std::make_shared<RecordingWindow>();
    auto news = std::make_shared<RecordingWindow>();
    screens.makePreferencesWindow = [&](const std::shared_ptr<UXCorePro> &) {
        ++preferencesMade;
        return preferences;
    };
    screens.makeNewsPanel = [&](const std::shared_ptr<UXCorePro> &) {
        ++newsMade;
        return news;
    };
    controller->terminate();
    controller = UXPopoverControllerPro::create(services, screens);
    controller->setVisible(true);
    controller->setCore(FakeCore::create());
    EXPECT_EQ(preferencesMade, 0) << "nothing held for a window nobody opened";
    EXPECT_EQ(newsMade, 0) << "nothing downloaded for a panel nobody opened";
    EXPECT_FALSE(controller->captionController()->rssController());

    controller->open();
    controller->rightCaptionButton()->performClick();
    // A second click shows the window already made: two showings, one factory call.
    controller->rightCaptionButton()->performClick();
    EXPECT_EQ(preferencesMade, 1);
    EXPECT_EQ(preferences->shown, 2);
    // Each of the two cores is passed to the open preferences window. The news panel has not been
    // made, and a new core is no reason to make it.
    controller->setCore(FakeCore::create());
    controller->setCore(FakeCore::create());
    EXPECT_EQ(preferencesMade, 1);
    EXPECT_EQ(preferences->cores, 2);
    EXPECT_EQ(preferences->terminated, 0) << "the window stays open";
    EXPECT_EQ(newsMade, 0);

    controller->open();
    controller->leftCaptionButton()->performClick();
    EXPECT_EQ(newsMade, 1);
    EXPECT_EQ(news->shown, 1);
    // The news panel counts 1 here and not 3, since the two earlier cores came before it existed.
    controller->setCore(FakeCore::create());
    EXPECT_EQ(newsMade, 1);
    EXPECT_EQ(news->cores, 1);

    // A window that cannot take a core is made again.
    preferences->takesCores = false;
    // The window refuses the core, so it is terminated and the factory runs again within this
    // call, without waiting for a click.
    controller->setCore(FakeCore::create());
    EXPECT_EQ(preferences->terminated, 1);
    EXPECT_EQ(preferencesMade, 2);
}

TEST_F(PopoverControllerTest, QuitIsRefusedOnlyWhenTheUserAsks)
{
    EXPECT_EQ(controller->applicationShouldTerminate(), UXTerminateCancel);
    // The answer set here holds for a session end and a signal; a quit asked for by the user is
    // still cancelled.
    controller->setApplicationShouldTerminate(UXTerminateNow);
    EXPECT_EQ(controller->applicationShouldTerminate(UXTerminationRequestUser), UXTerminateCancel);
    EXPECT_EQ(controller->applicationShouldTerminate(UXTerminationRequestSessionEnd), UXTerminateNow);
    EXPECT_EQ(controller->applicationShouldTerminate(UXTerminationRequestSignal), UXTerminateNow);
}

TEST_F(PopoverControllerTest, OpenedFilesNeedARunningFileChecker)
{
    const auto core = FakeCore::create();
    controller->setCore(core);
    KRTest::LogCapture log(KRLogLevelInfo);
    controller->openFiles({QStringLiteral("/tmp/x")});
    // Gives a scan that starts late the chance to show up. The log line below then tells a refusal
    // from files that are simply still waiting.
    KRTest::drainEvents();
    EXPECT_TRUE(core->fakeScanner()->startedPaths.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("cannot scan now")));
}

// The open-file queue's gating, with a core and without, busy, during and
// just after a modal session.
TEST(PopoverOpenFileCmd, GatingTable)
{
    KRFakeScheduler clock;
    pastModalSessions(clock);
    struct Case
    {
        const char *name;
        bool core;
        bool busy;
        bool modalRunning;
        // The rows put the limit somewhere above 0.09 s and no higher than 0.2 s after the
        // session's end.
        double sinceModalEnd; // < 0: none ended in this case
        bool scans;
    } cases[] = {
        {"idle", true, false, false, -1, true},
        {"no core yet", false, false, false, -1, false},
        {"busy", true, true, false, -1, false},
        {"modal session", true, false, true, -1, false},
        {"0.05 s after a modal session", true, false, false, 0.05, false},
        {"0.09 s after a modal session", true, false, false, 0.09, false},
        {"0.2 s after a modal session", true, false, false, 0.2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Some rows end a modal session, and its time is kept for the process. Without this step
        // the row after "0.05 s" would start too close to that end and be refused for the wrong
        // reason.
        pastModalSessions(clock);
        const auto core = FakeCore::create();
        UXPopoverOpenFileCmd files;
        // With neither folder known, no path is added to the one opened, so the outcome does not
        // depend on the machine's home folder.
        files.setDocumentsDirectories([] { return std::make_pair(std::optional<QString>(), std::optional<QString>()); });
        if (c.core)
            files.setCore(core);
        if (c.busy)
            core->fakeScanner()->setBusy(true);
        // A modal panel without a window that only holds its completion until end() is called, so
        // the test decides how long the session lasts.
        class Quiet final : public UXModalPanel
        {
        public:
            void beginModal(Completion done) override { m_Done = std::move(done); }
            QWidget *panelWindow() const override { return nullptr; }
            // The completion is taken out before it is called, so a second end() finds nothing and
            // does nothing.
            void end() { if (auto done = std::exchange(m_Done, nullptr)) done(0); }
        private:
            Completion m_Done;
        };
        auto panel = std::make_shared<Quiet>();
        // Returns at once, as the panel merely stores its completion. The "modal session" row
        // leaves the session open while the files are opened; the timed rows end it first.
        if (c.modalRunning || c.sinceModalEnd >= 0)
            UXRunModalAndNotify(panel, [](long) {});
        if (c.sinceModalEnd >= 0) {
            // The session ends at the clock's present time and the clock then moves on by the
            // row's amount, so the gap is exact, for example 0.05 s, however slowly the test runs.
            panel->end();
            clock.advance(c.sinceModalEnd);
        }
        files.openFiles({QStringLiteral("/tmp/one")});
        // Ended only after the files were opened but before events are drained, so files refused
        // during a session would be caught if they started once it was over.
        if (c.modalRunning)
            panel->end();
        KRTest::drainEvents();
        // Rows that scan return as soon as a scan starts, with up to 10000 to wait; the others
        // wait 50 for a scan that must not come. The count below decides either way.
        KRTest::waitFor([&] { return !core->fakeScanner()->startedPaths.isEmpty(); }, c.scans ? 10000 : 50);
        EXPECT_EQ(core->fakeScanner()->startedPaths.size(), c.scans ? 1 : 0);
        // Refused files are not kept, except while waiting for a core.
        EXPECT_EQ(files.queue().isEmpty(), c.core);
    }
}

TEST(PopoverOpenFileCmd, DocumentsFolderAlsoScansTheRealOne)
{
    KRFakeScheduler clock;
    pastModalSessions(clock);
    const auto core = FakeCore::create();
    UXPopoverOpenFileCmd files;
    // The first folder is the sandbox's, the second the real one. Opening the first adds the
    // second to the same scan.
    files.setDocumentsDirectories([] {
        return std::make_pair(std::optional<QString>(QStringLiteral("/home/ann/sandbox/Documents")),
                              std::optional<QString>(QStringLiteral("/home/ann/Documents")));
    });
    files.openFiles({QStringLiteral("/home/ann/sandbox/Documents")});
    // An empty list must not take a place in the queue, or the first scan could be one of nothing.
    files.openFiles({}); // nothing
    // The files were opened without a core and have waited until now; setting it starts them.
    files.setCore(core);
    ASSERT_TRUE(KRTest::waitFor([&] { return !core->fakeScanner()->startedPaths.isEmpty(); }));
    // Both folders go into one scan rather than two, and as a set, so their order does not matter.
    EXPECT_EQ(core->fakeScanner()->startedPaths.first(),
              (QSet<QString>{QStringLiteral("/home/ann/sandbox/Documents"), QStringLiteral("/home/ann/Documents")}));
}

} // namespace
