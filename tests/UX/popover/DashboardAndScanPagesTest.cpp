// The dashboard's Update button through the updater's states, the scan
// page's title, the result pages' figures, and the protection-components
// sheet text.
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/KRScanRequest.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "UX/popover/UXPopoverServiceState.h"
#include "UX/popover/UXPopoverUpdateButtonController.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocale.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/buttons/UXProgressIndicator.h"
#include "UX/toolkit/UXPropertyListView.h"
#include "platform/KRFakeScheduler.h"
#include "tests/UX/popover/UpdateTestSupport.h"
#include "tests/UX/popover/PopoverTestSupport.h"
#include "tests/support/TestSupport.h"

#include "schema/fcheck_client_ipc.pb.h"

#include <cmath>
#include <gtest/gtest.h>

using PopoverTest::FakeCore;
using PopoverTest::FakeUpdater;

namespace {

// Checks the popover's update button, scan titles, scan results and protection-components sheet
// against fakes and fixed tables of expected text. The update tests share a fixture: a test puts
// the fake updater in a state, makes the controller, and then reads the real button and progress
// bar, with later changes passed on by tell() or a service state. The title and verdict tables
// call static functions directly, while the stopped-scan test feeds a scan process through a fake
// core into a result page. Tests that set the global locale or the shared settings hook put them
// back at their end.
struct UpdateFixture
{
    UpdateFixture()
    {
        core->setUpdater(updater);
    }
    // Kept apart from the constructor so that a test can set the updater's state first and see
    // what the controller shows from its very first moment.
    void make() { controller = UXPopoverUpdateButtonController::create(&button, core); }

    // Members are destroyed in reverse order, so the clock outlives the rest and the button
    // outlives the controller that was given its address. The core must also stand before the
    // updater, which is built from the core's persistent data.
    KRFakeScheduler clock;
    UXPopoverButton button{QRectF(0, 0, 340, 64)};
    std::shared_ptr<FakeCore> core = FakeCore::create();
    std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>(core->persistentData());
    std::shared_ptr<UXPopoverUpdateButtonController> controller;
};

QImage image(const char *name)
{
    return UX::uiImageNamed(QString::fromLatin1(name));
}

} // namespace

TEST(UpdateButton, RunningAtFirstShowsProgressAndAPressStopsIt)
{
    UpdateFixture f;
    // The run starts before the controller exists, so the title, bar and animation below come from
    // its creation and not from a later notice.
    f.updater->updateProcess->run(0);
    f.make();
    UXProgressIndicator *bar = f.controller->progressIndicator();
    EXPECT_EQ(f.button.title(), QStringLiteral("Updating…"));
    EXPECT_EQ(f.button.image(), image("popover_update"));
    EXPECT_FALSE(bar->isHidden());
    // A run at 0 already counts as running: the bar is visible although it has no progress to
    // show.
    EXPECT_EQ(bar->doubleValue(), 0);
    EXPECT_TRUE(f.button.isAnimating());

    // Later deliveries move the value only.
    KRTest::drainEvents(); // the subscription's first delivery
    // Changing the process alone tells nobody; tell() passes it on. The value is read straight
    // after with no drain between, so the controller must follow within the call.
    f.updater->updateProcess->run(42);
    f.updater->tell();
    EXPECT_EQ(bar->doubleValue(), 42);
    EXPECT_EQ(f.button.title(), QStringLiteral("Updating…"));

    // A press during the run stops it and starts nothing.
    f.controller->toggleUpdate();
    // The same toggle starts an update when none runs, so both counters are read: one stop and no
    // start.
    EXPECT_EQ(f.updater->terminations, 1);
    EXPECT_EQ(f.updater->starts, 0);
    // Once the stop is asked for, the percentage means nothing, so the bar goes indeterminate, and
    // its close button is off so that the stop is not asked for twice.
    EXPECT_TRUE(bar->isIndeterminate());
    EXPECT_FALSE(bar->closeButton()->isEnabled());

    // The end: the result, the bar hidden, the image still.
    f.core->persistentData()->setLastUpdateTimeToNow();
    f.updater->updateProcess->finish();
    f.updater->tell();
    EXPECT_EQ(f.button.title(), QStringLiteral("Update not required"));
    EXPECT_FALSE(f.button.additionalTitle().isEmpty());
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(f.button.isAnimating());
    // The angle must return to 0 as well, or the picture would rest tilted where the animation
    // stopped.
    EXPECT_EQ(f.button.animationAngle(), 0);
}

TEST(UpdateButton, StateTable)
{
    // Each row gets a fresh fixture, so no state carries over. The failed row also has an update
    // from today and still shows the error, so a failure outranks a recent success; its code 12
    // reappears in brackets in the title.
    struct Case
    {
        const char *name;
        std::optional<qint64> daysAgo; // none: never updated
        bool failed;
        bool startable;
        QString title;
        const char *image;
        bool additional;
        bool enabled;
    } cases[] = {
        {"never", std::nullopt, false, true, QStringLiteral("No updates yet"), "popover_update", false, true},
        {"today", 0, false, true, QStringLiteral("Update not required"), "popover_update", true, true},
        {"today, cannot start", 0, false, false, QStringLiteral("Update not required"), "popover_update", true, false},
        {"ten days", 10, false, true, QStringLiteral("Update required"), "popover_update_warning", true, true},
        {"failed", 0, true, true,
         QStringLiteral("An error occurred. Please check your\nInternet connection (12)."), "popover_update_warning",
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateFixture f;
        // Without a value the time is left unset, which is the only way to reach "No updates yet";
        // 0 means now and 10 means ten days before now.
        if (c.daysAgo)
            f.core->persistentData()->setLastUpdateTime(QDateTime::currentDateTimeUtc().addDays(-*c.daysAgo));
        f.updater->startable = c.startable;
        if (c.failed)
            f.updater->fail(KRError(QStringLiteral("KRVKErrorDomain"), 12, QStringLiteral("no network")));
        // The updater is fully set up by this point, and the drain then lets the subscription's
        // first delivery through, so the expectations hold after it as well as at creation.
        f.make();
        KRTest::drainEvents();
        EXPECT_EQ(f.button.title(), c.title);
        EXPECT_EQ(f.button.image(), image(c.image));
        EXPECT_EQ(!f.button.additionalTitle().isEmpty(), c.additional);
        EXPECT_EQ(f.button.isEnabled(), c.enabled);
        EXPECT_TRUE(f.controller->progressIndicator()->isHidden());
        // Not running: a press starts an update.
        f.controller->toggleUpdate();
        // The toggle is called directly and not by a click, so the row that cannot start also
        // counts one start: being unable to start shows in the button's disabled state, not in the
        // toggle.
        EXPECT_EQ(f.updater->starts, 1);
        EXPECT_EQ(f.updater->terminations, 0);
    }
}

// While the suite does not answer, the button shows none of the updater's
// last state (no result, no time, no run) and cannot be pressed; once it
// answers, the state shows again.
TEST(UpdateButton, ShowsNoStateWhileTheSuiteIsAway)
{
    // Both an idle and a running updater are tried, since each leaves something different to hide:
    // a result with its time, or a turning picture with its bar.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running);
        UpdateFixture f;
        f.core->persistentData()->setLastUpdateTimeToNow();
        if (running)
            f.updater->updateProcess->run(42);
        const auto service = UXPopoverServiceState::create(nullptr);
        f.controller = UXPopoverUpdateButtonController::create(&f.button, f.core, service);
        // The first delivery is let through before the absence is set; left in the queue, it could
        // come later and blur which event changed the button.
        KRTest::drainEvents();
        const QString title = running ? QStringLiteral("Updating…") : QStringLiteral("Update not required");
        ASSERT_EQ(f.button.title(), title);

        // No drain follows, so the button must turn neutral within this call.
        service->setAbsence(UXDeployState::ConfigDNotRunning);
        EXPECT_EQ(f.button.title(), QStringLiteral("Update"));
        EXPECT_TRUE(f.button.additionalTitle().isEmpty());
        EXPECT_EQ(f.button.image(), image("popover_update_off"));
        EXPECT_FALSE(f.button.isEnabled());
        EXPECT_FALSE(f.button.isAnimating());
        EXPECT_TRUE(f.controller->progressIndicator()->isHidden());
        f.updater->tell(); // an updater change while away shows nothing either
        EXPECT_EQ(f.button.title(), QStringLiteral("Update"));

        // No tell() is needed here: the controller has to go back to the updater's present state
        // by itself when the absence ends.
        service->setAbsence(std::nullopt);
        EXPECT_EQ(f.button.title(), title);
        EXPECT_TRUE(f.button.isEnabled());
        EXPECT_EQ(f.button.isAnimating(), running);
        // The line under the title belongs to a finished update, so it is empty for the running
        // case and filled for the idle one.
        EXPECT_EQ(f.button.additionalTitle().isEmpty(), running);
    }
}

TEST(ScanTitle, RemainingTimeTable)
{
    // The expected texts are English, so the locale is fixed here and reset at the end; it is
    // global and would otherwise reach later tests.
    UXLocale::setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case
    {
        double remain;
        QString text;
    } cases[] = {
        {0.5, QStringLiteral("Express scan. Less than a minute remains")},
        {59.9, QStringLiteral("Express scan. Less than a minute remains")},
        {60, QStringLiteral("Express scan. 1 min remaining")},
        {3600, QStringLiteral("Express scan. 1 hr remaining")},
        {3660, QStringLiteral("Express scan. 1 hr 1 min remaining")},
        {7199, QStringLiteral("Express scan. 1 hr 59 min remaining")},
        {3725, QStringLiteral("Express scan. 1 hr 2 min remaining")},
        {0, QStringLiteral("Express scan.")},
        {-1, QStringLiteral("Express scan.")},
        {std::nan(""), QStringLiteral("Express scan.")},
    };
    // The third argument picks the kind of scan: 1 gives Express here, 0 Custom and 2 Full below.
    for (const Case &c : cases)
        EXPECT_EQ(UXScanTitle::progressTitle(false, false, 1, c.remain), c.text) << c.remain;
    EXPECT_EQ(UXScanTitle::progressTitle(false, false, 0, -1), QStringLiteral("Custom scan."));
    EXPECT_EQ(UXScanTitle::progressTitle(false, false, 2, 120), QStringLiteral("Full scan. 2 min remaining"));
    // Paused before anything is pending, and pending.
    EXPECT_EQ(UXScanTitle::progressTitle(true, false, 1, 3725), QStringLiteral("Scan paused"));
    EXPECT_EQ(UXScanTitle::progressTitle(true, true, 1, -1), QStringLiteral("Scan paused"));
    EXPECT_EQ(UXScanTitle::progressTitle(false, true, 1, 3725), QStringLiteral("Preparing to scan…"));
    EXPECT_EQ(UXScanTitle::resultTitle(true), QStringLiteral("Scan stopped"));
    EXPECT_EQ(UXScanTitle::resultTitle(true, true), QStringLiteral("Scan stopped")) << "the user's stop says so";
    EXPECT_EQ(UXScanTitle::resultTitle(false, true), QStringLiteral("Scan interrupted"));
    EXPECT_EQ(UXScanTitle::resultTitle(false), QStringLiteral("Scan complete"));
    UXLocale::reset();
}

TEST(ScanResult, FiguresAndHeadlines)
{
    struct Skipped
    {
        // A skipped count that is already known wins: with 2 objects the answer is 2, though 1000
        // - 400 leaves 600. With none known the difference is used, held at 0 when it would be
        // negative: 5 - 9 gives 0, as does an unknown total of -1.
        qint64 objects, total, processed, expected;
    } skipped[] = {{0, 1000, 400, 600}, {2, 1000, 400, 2}, {0, 10, 10, 0}, {0, 5, 9, 0}, {0, -1, 3, 0}};
    for (const Skipped &s : skipped)
        EXPECT_EQ(UXScanResult::skippedCount(s.objects, s.total, s.processed), s.expected);

    // The headline says "all" only when the counts below it say so, and
    // "no threats" only when something was scanned; the picture agrees.
    struct Headline
    {
        // Detections are judged before the processed count, so 3 found with 0 processed still
        // reads as threats. The errors flag adds the second sentence only and changes neither the
        // picture nor whether threats are left.
        qint64 detected, neutralized;
        bool errors;
        qint64 processed;
        const char *text;
        const char *image;
        bool threatsLeft;
    } headlines[] = {
        {0, 0, false, 0, "Nothing was scanned", "nothing_scanned", false},
        {0, 0, false, 400, "No threats detected", "ok", false},
        {3, 3, false, 30, "All threats are neutralized.", "ok", false},
        {3, 2, false, 30, "Threats detected.", "threats_detected", true},
        {3, 0, false, 30, "Threats detected.", "threats_detected", true}, // nothing known of their states
        {3, 0, false, 0, "Threats detected.", "threats_detected", true},  // found before any count came
        {3, 2, true, 30, "Threats detected.\nNot all detected threats are neutralized.", "threats_detected", true},
        {3, 0, true, 30, "Threats detected.\nNot all detected threats are neutralized.", "threats_detected", true},
    };
    for (const Headline &h : headlines) {
        // The headline, picture and threats-left flag are all derived from this one verdict, which
        // keeps them from contradicting each other.
        const UXScanResult::Verdict verdict = UXScanResult::verdict({h.detected, h.neutralized, h.errors, h.processed});
        EXPECT_EQ(UXScanResult::headline(verdict), QString::fromUtf8(h.text))
            << h.detected << " " << h.neutralized << " " << h.errors << " " << h.processed;
        EXPECT_EQ(UXScanResult::imageName(verdict), QString::fromUtf8(h.image)) << h.text;
        EXPECT_EQ(UXScanResult::threatsLeft(verdict), h.threatsLeft) << h.text;
    }
}

TEST(ScanResult, StoppedScanShowsTheFilesNotReachedAsSkipped)
{
    KRFakeScheduler clock;
    UXLocale::setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto core = FakeCore::create();
    const auto process = KRScanProcess::create(KRScanRequest());
    fc::ScanInfo info;
    info.set_state(fc::SCAN_STATE_RUNNING);
    // 1000 to scan and 400 scanned make the 600 skipped expected below, by the same subtraction as
    // in the table above.
    info.mutable_progress()->set_files_to_scan(1000);
    info.mutable_progress()->set_files_scanned(400);
    process->update(info);
    core->fakeScanner()->setProcess(process);
    // The process itself still says running; the stop is known from the scanner alone.
    core->fakeScanner()->setStopped(true);

    UXPopoverScanResultNoThreatsDetectedPageController page(QStringLiteral("PopoverScanResultNoThreatsDetectedView"),
                                                           QString());
    page.update(*core->scanner());
    EXPECT_EQ(page.resultImageName(), QStringLiteral("ok"));
    EXPECT_EQ(page.scanResultLabel()->title(), QStringLiteral("No threats detected"));
    // The figures are read from the list's accessibility value, which gives its rows as text. The
    // comma in 1,000 comes from the locale set above.
    const QString summary = page.scanResultView()->accessibilityValue();
    EXPECT_TRUE(summary.contains(QStringLiteral("Skipped: 600"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Objects scanned: 400 from 1,000"))) << summary.toStdString();
    // The files not reached are only a difference between two counts, with no skipped objects
    // recorded, so the button to show them stays hidden.
    EXPECT_TRUE(page.showSkippedButton()->isHidden());

    EXPECT_FALSE(page.scanResultView()->isHidden());

    // No process: every count 0, and no verdict on what was never scanned.
    core->fakeScanner()->setProcess(nullptr);
    page.update(*core->scanner());
    EXPECT_TRUE(page.scanResultView()->accessibilityValue().contains(QStringLiteral("Skipped: 0")));
    EXPECT_EQ(page.scanResultLabel()->title(), QStringLiteral("Nothing was scanned"));
    EXPECT_EQ(page.resultImageName(), QStringLiteral("nothing_scanned"));
    EXPECT_TRUE(page.scanResultView()->isHidden());
    UXLocale::reset();
}

TEST(ProtectionComponents, SheetNamesTheRowsOwnComponent)
{
    using Page = UXPopoverProtectionComponentsController;
    EXPECT_EQ(Page::kernelModuleForRow(Page::SentraGuard), QStringLiteral("com.velka.kext.VelkaMonitor"));
    EXPECT_EQ(Page::kernelModuleForRow(Page::Firewall), QStringLiteral("com.velka.kext.VelkaNetMonitor"));
    UXPopoverKextsApprovalWarningViewController sheet;
    // One sheet is reused for the three rows, so each name must replace the one before it.
    for (Page::Row row : {Page::SentraGuard, Page::SentraGate, Page::Firewall}) {
        sheet.setComponentName(Page::nameForRow(row));
        EXPECT_TRUE(sheet.warningMessage()->title().contains(Page::nameForRow(row)));
    }
    // The settings button shows only where the desktop's settings can be opened.
    auto saved = UXPopoverKextsApprovalWarningViewController::systemSettings();
    UXPopoverKextsApprovalWarningViewController::systemSettings().isAvailable = [] { return false; };
    // A new sheet is made after the change, and its view is asked for before the button is read,
    // so that its controls are set up under the changed answer.
    UXPopoverKextsApprovalWarningViewController none;
    none.view();
    EXPECT_TRUE(none.openSystemPreferencesButton()->isHidden());
    UXPopoverKextsApprovalWarningViewController::systemSettings() = saved;
}
