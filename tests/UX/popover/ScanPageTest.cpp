// The scan page's end-of-scan decision from scripted statistics: every
// threat untreated → the user-action page; Neutralize → the final summary
// once nothing is being neutralised; a scan without threats → no-threats;
// the summary follows the threats after it shows; a new scan's ring starts empty.
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "KR/scan/KRScanRequest.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/buttons/UXButton.h"
#include "UX/toolkit/UXLabel.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "platform/KRAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "tests/UX/popover/PopoverTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXCutTexts.h"
#include "tests/support/UXRenderProbe.h"
#include "tests/UX/text/TextTestSupport.h"
#include "UX/text/UXCutTextRecorder.h"
#include "platform/KRInstalled.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include "schema/fcheck_client_ipc.pb.h"

#include <QDateTime>
#include <gtest/gtest.h>

using PopoverTest::FakeCore;

namespace {

struct ScanFixture
{
    ScanFixture()
    {
        UXPopoverControllerPro::Services services;
        services.statusBar = std::make_shared<UXFakeStatusBar>();
        popover = UXPopoverControllerPro::create(services);
        popover->setVisible(true);
        popover->setCore(core);
        page = popover->mainPageController()->dashboardPageController()->scanPageController().get();
        page->view();
        KRTest::drainEvents();
    }
    ~ScanFixture() { popover->terminate(); }

    QList<vk::FileThreat> threats(int count)
    {
        QList<vk::FileThreat> list;
        for (int i = 0; i < count; ++i) {
            vk::FileThreat threat = KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/scan/%1").arg(i));
            threat.set_threat_id(quint32(100 + i));
            list << threat;
        }
        return list;
    }

    // A scan that reported the threats (and skipped the objects), ended:
    // with the given end (none: left unfinished), after the files scanned.
    // connectionEnded: the end is the file checker's connection's, not its word.
    void runScan(const QList<vk::FileThreat> &found, const QList<vk::ScanReport> &skipped = {},
                 const std::optional<KRError> &end = std::nullopt, quint64 total = 10, quint64 scanned = 10,
                 bool stopped = false, bool connectionEnded = false)
    {
        process = KRScanProcess::create(KRScanRequest());
        process->setTask(kTask);
        process->setThreatStat(KRScanProcessThreatStat::create(process->threatsSource(), core->currentScanRegistry()));
        fc::ScanInfo info;
        info.set_state(fc::SCAN_STATE_RUNNING);
        info.mutable_progress()->set_files_to_scan(total);
        info.mutable_progress()->set_files_scanned(scanned);
        for (const vk::FileThreat &threat : found)
            *info.add_threat() = threat;
        for (const vk::ScanReport &report : skipped)
            *info.add_error() = report;
        process->update(info);
        auto &scanner = *core->fakeScanner();
        scanner.setProcess(process);
        scanner.setBusyAndTell(true);
        ASSERT_TRUE(KRTest::waitFor([&] { return page->isStarted(); }));
        EXPECT_EQ(page->activeSubPageKey(), page->progressController()->uid());
        core->currentScanRegistry()->updateFromThreatList(found);
        if (end && connectionEnded)
            process->connectionEnded(*end);
        else if (end)
            process->setError(*end);
        scanner.setStopped(stopped);
        scanner.setBusyAndTell(false);
        ASSERT_TRUE(KRTest::waitFor([&] { return !page->isStarted(); }));
    }

    static constexpr quint32 kTask = 7; // the file checker's number of the scan
    KRFakeScheduler clock;
    std::shared_ptr<FakeCore> core = FakeCore::create();
    std::shared_ptr<UXPopoverControllerPro> popover;
    UXPopoverScanPageController *page = nullptr;
    KRScanProcess::Ptr process;
};

} // namespace

// Pages the popover has not shown are not built: the protection pages are
// made on their first showing, the scan's result pages with the first
// result; each then shows as before.
TEST(ScanPage, PagesAreMadeWhenFirstShown)
{
    ScanFixture f;
    UXPopoverDashboardController &dashboard = *f.popover->mainPageController()->dashboardPageController();
    UXViewController &components = *dashboard.protectionComponentsController();
    UXViewController &privacy = *dashboard.privacyProtectionPageController();
    UXPopoverContentView &pages = *f.popover->contentView();
    for (UXViewController *page : {&components, &privacy}) {
        EXPECT_FALSE(page->isViewLoaded()) << page->uid().toStdString();
        EXPECT_FALSE(pages.viewForKey(page->uid())) << page->uid().toStdString();
    }
    for (UXViewController *page : std::initializer_list<UXViewController *>{
             f.page->noThreatsController().get(), f.page->threatsDetectedController().get(),
             f.page->userActionsController().get()})
        EXPECT_FALSE(page->isViewLoaded()) << page->uid().toStdString();

    dashboard.showProtectionComponents();
    EXPECT_EQ(f.popover->activePageKey(), components.uid());
    EXPECT_EQ(f.popover->contentView()->activeView(), components.view());
    EXPECT_FALSE(privacy.isViewLoaded());
    dashboard.showPrivacyProtection();
    EXPECT_EQ(f.popover->contentView()->activeView(), privacy.view());
    // Shown again: the same view, stored once.
    dashboard.showProtectionComponents();
    EXPECT_EQ(f.popover->contentView()->activeView(), components.view());
    EXPECT_EQ(pages.keys().count(components.uid()), 1);

    f.runScan({});
    ASSERT_TRUE(KRTest::waitFor([&] { return f.page->activeSubPageKey() == f.page->noThreatsController()->uid(); }));
    EXPECT_TRUE(f.page->noThreatsController()->doneButton()->isEnabled());
    // The result pages' buttons act: Done goes back to the dashboard.
    EXPECT_EQ(f.popover->activePageKey(), components.uid());
    f.page->noThreatsController()->doneButton()->performClick();
    EXPECT_TRUE(KRTest::waitFor([&] { return f.popover->activePageKey() == f.popover->mainPageController()->uid(); }));
}

TEST(ScanPage, ScanWithoutThreatsEndsOnTheNoThreatsPage)
{
    ScanFixture f;
    EXPECT_EQ(f.page->activeSubPageKey(), f.page->menuController()->uid());
    f.runScan({});
    EXPECT_EQ(f.page->activeSubPageKey(), f.page->noThreatsController()->uid());
    EXPECT_TRUE(f.page->noThreatsController()->doneButton()->isEnabled());
    EXPECT_EQ(f.page->title(), QStringLiteral("Scan complete"));
}

TEST(ScanPage, UntreatedThreatsAskForNeutralizeThenTheSummaryShows)
{
    ScanFixture f;
    f.runScan(f.threats(3));
    ASSERT_TRUE(KRTest::waitFor(
        [&] { return f.page->activeSubPageKey() == f.page->userActionsController()->uid(); }));
    EXPECT_TRUE(f.page->userActionsController()->actionButton()->isEnabled());

    // Neutralize: buttons off until nothing is being neutralised any more
    // (here each action fails, so the summary says not all are neutralised).
    f.core->currentScanRegistry()->setActionBlock(
        [](const KRFileThreatRegistry::Ptr &, const KRFileThreatPtr &, unsigned, const KRActionSet &,
           const std::optional<QString> &, KRCompletion done) {
            done(KRError(QStringLiteral("KRVKErrorDomain"), 5, QStringLiteral("cannot cure")));
        });
    f.page->neutralizeButtonPressed();
    EXPECT_FALSE(f.page->userActionsController()->actionButton()->isEnabled());
    EXPECT_FALSE(f.page->userActionsController()->detailsButton()->isEnabled());
    const bool summary = KRTest::waitFor(
        [&] { return f.page->activeSubPageKey() == f.page->threatsDetectedController()->uid(); }, 2000);
    const auto stat = f.process->threatStat();
    ASSERT_TRUE(summary) << stat->notNeutralized().size() << " " << stat->neutralizing().size() << " "
                         << stat->neutralized().size() << " " << stat->errors().size() << " " << stat->pending().size();
    EXPECT_TRUE(f.page->threatsDetectedController()->actionButton()->isEnabled());
    EXPECT_TRUE(f.page->threatsDetectedController()->scanResultLabel()->title().contains(
        QStringLiteral("Not all detected threats are neutralized.")));
}

// A scan cut short (its connection to the file checker lost or broken, or
// the file checker failing the scan) keeps its result pages, but its title
// does not call it complete; the counts still say what the part scanned
// found, and the files it did not reach count as skipped, but for one whose
// end the file checker never told: it may have reached them. One of those
// that counts no threat says the end is not known and why, never "No
// threats detected". Stopped by the user it is
// "stopped", whatever became of the connection; ended well, "complete".
TEST(ScanPage, AnInterruptedScanIsNotCalledComplete)
{
    const KRError success(KRVKErrorDomain, 0, QString());
    const KRError gone = KRIOError(KRIOErrorConnectionReset); // the file checker went away
    const KRError silent = KRIOError(KRIOErrorTimedOut);      // it stopped answering: the connection was lost
    const KRError failed(KRVKErrorDomain, 12, QStringLiteral("scan failed"));
    const KRError cancelled = KRIOError(KRIOErrorCancelled);
    struct Case
    {
        const char *name;
        KRError end;
        bool connectionEnded;
        quint64 scanned;
        int threats;
        bool stopped;
        QString title;
        QString headline;
        QString image;
        QString skipped;
    } cases[] = {
        {"ended well", success, false, 30, 0, false, QStringLiteral("Scan complete"),
         QStringLiteral("No threats detected"), QStringLiteral("ok"), QStringLiteral("Skipped: 0")},
        {"file checker gone", gone, true, 10, 0, false, QStringLiteral("Scan interrupted"),
         QStringLiteral("The scan's end is not known: the scanning service stopped."),
         QStringLiteral("nothing_scanned"), QStringLiteral("Skipped: 0")},
        {"file checker silent", silent, true, 10, 0, false, QStringLiteral("Scan interrupted"),
         QStringLiteral("The scan's end is not known: the scanning service stopped answering."),
         QStringLiteral("nothing_scanned"), QStringLiteral("Skipped: 0")},
        {"file checker gone after threats", gone, true, 10, 2, false, QStringLiteral("Scan interrupted"),
         QStringLiteral("Threats detected."), QStringLiteral("threats_detected"), QString()},
        {"failed by the file checker", failed, false, 0, 0, false, QStringLiteral("Scan interrupted"),
         QStringLiteral("Nothing was scanned"), QStringLiteral("nothing_scanned"), QStringLiteral("Skipped: 30")},
        {"stopped", cancelled, false, 10, 0, true, QStringLiteral("Scan stopped"),
         QStringLiteral("No threats detected"), QStringLiteral("ok"), QStringLiteral("Skipped: 20")},
        {"stopped, its connection lost", silent, true, 10, 0, true, QStringLiteral("Scan stopped"),
         QStringLiteral("No threats detected"), QStringLiteral("ok"), QStringLiteral("Skipped: 20")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScanFixture f;
        f.runScan(f.threats(c.threats), {}, c.end, 30, c.scanned, c.stopped, c.connectionEnded);
        UXPopoverScanResultPageController &result =
            c.threats ? static_cast<UXPopoverScanResultPageController &>(*f.page->userActionsController())
                      : static_cast<UXPopoverScanResultPageController &>(*f.page->noThreatsController());
        ASSERT_TRUE(KRTest::waitFor([&] { return f.page->activeSubPageKey() == result.uid(); }));
        EXPECT_EQ(f.page->title(), c.title);
        EXPECT_EQ(result.scanResultLabel()->title(), c.headline);
        EXPECT_EQ(result.resultImageName(), c.image);
        if (!c.skipped.isEmpty()) {
            const QString summary = result.scanResultView()->accessibilityValue();
            EXPECT_TRUE(summary.contains(c.skipped)) << summary.toStdString();
        }
    }
}

// A scan whose connection was lost before the file checker reported its
// threats: its page first says the end is not known, counting nothing (no
// object it did not report is called skipped);
// the file checker's records of the scan's task, as they come (another
// task's and a record of no task are not the scan's), are counted as
// detected and wait for the user, the page moving on to Neutralize. A
// scan that ended normally counts only what it reported.
TEST(ScanPage, AScanWhoseEndIsNotKnownCountsTheRecordsOfItsTask)
{
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "connection lost" : "ended normally");
        ScanFixture f;
        const KRError end = lost ? KRIOError(KRIOErrorTimedOut) : KRError(KRVKErrorDomain, 0, QString());
        f.runScan({}, {}, end, 30, 10, false, lost);
        UXPopoverScanResultNoThreatsDetectedPageController &unknown = *f.page->noThreatsController();
        ASSERT_TRUE(KRTest::waitFor([&] { return f.page->activeSubPageKey() == unknown.uid(); }));
        EXPECT_EQ(unknown.scanResultLabel()->title(),
                  lost ? UXScanResult::headline(UXScanResult::Verdict::EndNotAnswered)
                       : UXScanResult::headline(UXScanResult::Verdict::NoThreats));
        if (lost) {
            // What it may have reached unreported is not called skipped.
            const QString summary = unknown.scanResultView()->accessibilityValue();
            EXPECT_TRUE(summary.contains(QStringLiteral("Skipped: 0"))) << summary.toStdString();
        }

        QList<vk::FileThreat> kept = f.threats(4);
        kept[0].set_task_id(ScanFixture::kTask);
        kept[1].set_task_id(ScanFixture::kTask);
        kept[2].set_task_id(ScanFixture::kTask + 1); // another scan's
        f.core->currentScanRegistry()->updateFromThreatList(kept.mid(0, 1));
        if (lost) {
            ASSERT_TRUE(KRTest::waitFor(
                [&] { return f.page->activeSubPageKey() == f.page->userActionsController()->uid(); }));
            EXPECT_EQ(UXScanResult::figures(*f.core->fakeScanner()).detected, 1);
        }
        // One more of the task, as a later list brings it.
        f.core->currentScanRegistry()->updateFromThreatList(kept);
        KRTest::drainEvents();
        const UXScanResult::Figures figures = UXScanResult::figures(*f.core->fakeScanner());
        EXPECT_EQ(figures.detected, lost ? 2 : 0);
        EXPECT_EQ(f.process->threatStat()->notNeutralized().size(), lost ? 2 : 0);
        if (!lost) {
            EXPECT_EQ(f.page->activeSubPageKey(), unknown.uid());
            continue;
        }
        EXPECT_TRUE(figures.endUnknown);
        EXPECT_EQ(f.page->title(), QStringLiteral("Scan interrupted"));
        EXPECT_EQ(f.page->activeSubPageKey(), f.page->userActionsController()->uid());
        EXPECT_TRUE(f.page->userActionsController()->scanResultView()->accessibilityValue().contains(
            QStringLiteral("Threats detected: 2")))
            << f.page->userActionsController()->scanResultView()->accessibilityValue().toStdString();
    }
}

// A scan as administrator waits for the right: the page prepares, Stop
// stays usable and Pause does not (nothing runs yet). A start that fails
// says the scan could not be started and why, never "complete" nor
// "nothing scanned", and shows no counts.
TEST(ScanPage, AScanThatCouldNotStartSaysWhy)
{
    const auto refused = [](int status) {
        return KRError(KRPOSIXErrorDomain, KRErrorRightNotObtained, QVariantMap{{KRFileCheckAuthorityStatusKey, status}});
    };
    const QString notAnswering = QStringLiteral("Velka's privileged agent is not answering.");
    const struct
    {
        const char *name;
        KRError error;
        QString reason;
    } cases[] = {
        {"the agent does not answer", refused(KRAuthorityUnavailable), notAnswering},
        {"the token does not come", KRIOError(KRIOErrorTimedOut), notAnswering},
        {"cancelled", refused(KRAuthorityCanceled),
         QStringLiteral("The request for the administrator's permission was cancelled.")},
        {"refused", refused(KRAuthorityDenied), QStringLiteral("The administrator's permission was not given.")},
        {"the agent refuses the token", KRError::posix(KRErrorRightNotObtained),
         QStringLiteral("The administrator's permission was not given.")},
        {"the authority fails", refused(KRAuthorityInternal), QStringLiteral("The permission could not be checked.")},
        {"no file checker", KRError::posix(KRErrorNotConnected),
         QStringLiteral("Velka's scanning service is not running. Try again once it runs.")},
        {"the agent cannot be reached", KRError(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted),
         QStringLiteral("The privileged agent cannot be reached (error 4097)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScanFixture f;
        auto &scanner = *f.core->fakeScanner();
        scanner.setAwaitingRights(true);
        scanner.setBusyAndTell(true);
        ASSERT_TRUE(KRTest::waitFor([&] { return f.page->isStarted(); }));
        EXPECT_EQ(f.page->title(), QStringLiteral("Preparing to scan…"));
        EXPECT_TRUE(f.page->progressController()->stopButton()->isEnabled());
        EXPECT_FALSE(f.page->progressController()->pauseButton()->isEnabled());

        scanner.setAwaitingRights(false);
        scanner.setStartError(c.error);
        scanner.setBusyAndTell(false);
        ASSERT_TRUE(KRTest::waitFor([&] { return !f.page->isStarted(); }));
        UXPopoverScanResultNoThreatsDetectedPageController &result = *f.page->noThreatsController();
        ASSERT_EQ(f.page->activeSubPageKey(), result.uid());
        EXPECT_EQ(f.page->title(), QStringLiteral("Scan not started"));
        EXPECT_EQ(result.scanResultLabel()->title(), QStringLiteral("The scan could not be started."));
        EXPECT_FALSE(result.reasonLabel()->isHidden());
        EXPECT_EQ(result.reasonLabel()->title(), c.reason);
        EXPECT_TRUE(result.scanResultView()->isHidden());
        EXPECT_EQ(result.resultImageName(), QStringLiteral("nothing_scanned"));
        EXPECT_TRUE(result.doneButton()->isEnabled());
    }
}

TEST(ScanPage, StatisticsThatNeverSettleLeaveBackUsable)
{
    ScanFixture f;
    const auto found = f.threats(2);
    // The registry never learns of the threats: they stay pending.
    f.process = KRScanProcess::create(KRScanRequest());
    f.process->setThreatStat(KRScanProcessThreatStat::create(f.process->threatsSource(), f.core->currentScanRegistry()));
    fc::ScanInfo info;
    info.set_state(fc::SCAN_STATE_RUNNING);
    info.mutable_progress()->set_files_to_scan(2);
    info.mutable_progress()->set_files_scanned(2);
    for (const vk::FileThreat &threat : found)
        *info.add_threat() = threat;
    f.process->update(info);
    f.core->fakeScanner()->setProcess(f.process);
    f.core->fakeScanner()->setBusyAndTell(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return f.page->isStarted(); }));
    f.core->fakeScanner()->setBusyAndTell(false);
    ASSERT_TRUE(KRTest::waitFor([&] { return !f.page->isStarted(); }));
    KRTest::drainEvents();
    EXPECT_FALSE(f.page->isBackwardButtonEnabled());
    f.clock.advance(UXPopoverScanPageController::kResultTimeout + 0.1);
    EXPECT_TRUE(f.page->isBackwardButtonEnabled());
}

TEST(ScanPage, SkippedObjectsListWithTheirReasonsAndGoWithThePopover)
{
    ScanFixture f;
    QList<vk::ScanReport> skipped;
    for (const auto &[path, code] : {std::pair{"/tmp/scan/locked.zip", vk::SE_PASSWORD_PROTECTED},
                                     std::pair{"/tmp/scan/unreadable.bin", vk::SE_NO_ACCESS}}) {
        vk::ScanReport report;
        report.set_object(path);
        report.set_error(code);
        skipped << report;
    }
    f.popover->iconController()->setPopoverShown(true);
    f.popover->mainPageController()->dashboardPageController()->showScan();
    f.popover->iconController()->setTransient(true);
    f.runScan({}, skipped);
    UXPopoverScanResultPageController &result = *f.page->noThreatsController();
    ASSERT_EQ(f.page->activeSubPageKey(), result.uid());
    EXPECT_TRUE(result.scanResultView()->accessibilityValue().contains(QStringLiteral("Skipped: 2")));
    ASSERT_FALSE(result.showSkippedButton()->isHidden());

    // The drop-down lists each object with the reason it was skipped; the
    // panel may take the focus without closing the popover.
    auto &panel = UXPopoverScanErrorsPanelController::sharedInstance();
    UXBaseWindow *popoverWindow = f.popover->iconController()->popover()->window();
    popoverWindow->makeKeyAndOrderFront();
    ASSERT_TRUE(KRTest::waitFor([&] { return popoverWindow->isKeyWindow(); }));
    result.showSkipped();
    KRTest::drainEvents();
    ASSERT_TRUE(panel.isShown());
    EXPECT_EQ(panel.numberOfRows(), 2);
    EXPECT_EQ(panel.panel()->level(), 101);
    QStringList reasons;
    for (const KRFileThreatPtr &record : f.process->errors())
        reasons << UXPopoverScanErrorsPanelController::skipReason(record->error());
    reasons.sort();
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("Password-protected"), QStringLiteral("Read error")}));
    EXPECT_TRUE(KRTest::waitFor([&] { return panel.panel()->isKeyWindow(); }));
    EXPECT_TRUE(f.popover->iconController()->isPopoverShown());

    // Closing the popover closes the panel.
    ASSERT_TRUE(result.view()->isVisible());
    f.popover->iconController()->setPopoverShown(false);
    KRTest::drainEvents();
    EXPECT_FALSE(panel.isShown());

    // So does leaving the result page for the next scan.
    f.popover->iconController()->setPopoverShown(true);
    result.showSkipped();
    ASSERT_TRUE(panel.isShown());
    f.runScan({});
    EXPECT_FALSE(panel.isShown());
}

namespace {

vk::FileThreat quarantined(vk::FileThreat threat)
{
    vk::FileOperation *operation = threat.add_history();
    operation->set_action(vk::FILE_ACTION_QUARANTINE);
    operation->set_action_time(quint64(QDateTime::currentSecsSinceEpoch()));
    operation->set_result(vk::EC_OK);
    return threat;
}

QString row(UXPopoverScanResultPageController &page, int index)
{
    return page.scanResultView()->propertyAtIndex(index).value();
}

} // namespace

// Two threats handled by the scan, the third by the user afterwards: the
// summary's headline and counts follow, and agree at each step.
TEST(ScanPage, TheSummaryFollowsTheThreatsAfterItShows)
{
    ScanFixture f;
    QList<vk::FileThreat> found = f.threats(3);
    found[0] = quarantined(found[0]);
    found[1] = quarantined(found[1]);
    f.runScan(found);
    UXPopoverScanResultPageController &summary = *f.page->threatsDetectedController();
    ASSERT_TRUE(KRTest::waitFor([&] { return f.page->activeSubPageKey() == summary.uid(); }));
    EXPECT_EQ(summary.scanResultLabel()->title(), QStringLiteral("Threats detected."));
    EXPECT_EQ(row(summary, 0), QStringLiteral("2"));
    EXPECT_EQ(row(summary, 1), QStringLiteral("3"));

    f.core->currentScanRegistry()->updateFromThreatList(QList<vk::FileThreat>{quarantined(found[2])});
    ASSERT_TRUE(KRTest::waitFor([&] { return row(summary, 0) == QStringLiteral("3"); }));
    EXPECT_EQ(summary.scanResultLabel()->title(), QStringLiteral("All threats are neutralized."));
    EXPECT_EQ(row(summary, 1), QStringLiteral("3"));

    // The next scan's start ends the following: its statistics' last call
    // (empty sets) does not change the old summary.
    auto next = KRScanProcess::create(KRScanRequest());
    f.process->threatStat()->close();
    f.core->fakeScanner()->setProcess(next);
    f.core->fakeScanner()->setBusyAndTell(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return f.page->isStarted(); }));
    KRTest::drainEvents();
    EXPECT_EQ(row(summary, 0), QStringLiteral("3"));
}

// "Preparing to scan…" after a finished scan shows an empty ring, not the last one's.
TEST(ScanPage, ANewScansRingStartsEmpty)
{
    ScanFixture f;
    f.runScan({});
    UXScanProgressIndicator &ring = *f.page->progressController()->progressIndicator();
    EXPECT_EQ(ring.progress(), 1.0);

    auto next = KRScanProcess::create(KRScanRequest());
    fc::ScanInfo info;
    info.set_state(fc::SCAN_STATE_PENDING);
    next->update(info);
    f.core->fakeScanner()->setProcess(next);
    f.core->fakeScanner()->setBusyAndTell(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return f.page->isStarted() && f.page->isPending(); }));
    EXPECT_EQ(f.page->title(), QStringLiteral("Preparing to scan…"));
    EXPECT_EQ(ring.progress(), 0.0);
    EXPECT_EQ(ring.displayedProgress(), 0.0);
}

// Neutralize while the file checker is away: on a later turn the user-action
// page says so in the user's language, whole, and stays usable (Neutralize,
// Details and Back). Once a file checker is back with its own records of the
// threats, Neutralize acts on those and the summary shows what came of it.
TEST(ScanPage, NeutralizeWithoutAFileCheckerSaysSoAndOnceItIsBackCompletes)
{
    const struct
    {
        const char *language;
        const char *locale;
        QString note;
    } cases[] = {
        {"en", "en_US",
         QStringLiteral("The threats were not neutralized: Velka's scanning service is not running. "
                        "Try again once it runs.")},
        {"ru", "ru_RU",
         QStringLiteral("Угрозы не обезврежены: служба проверки Velka не запущена. Повторите попытку, когда она "
                        "запустится.")},
        {"pt-BR", "pt_BR",
         QStringLiteral("As ameaças não foram neutralizadas: o serviço de verificação do Velka não está em execução. "
                        "Tente de novo quando ele iniciar.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        UXTextTest::LocaleScope scope({QString::fromLatin1(c.language)}, QLocale(QString::fromLatin1(c.locale)));
        ScanFixture f;
        const QList<vk::FileThreat> found = f.threats(2);
        f.runScan(found);
        UXPopoverScanResultUserActionsPageController &actions = *f.page->userActionsController();
        ASSERT_TRUE(KRTest::waitFor([&] { return f.page->activeSubPageKey() == actions.uid(); }));
        EXPECT_FALSE(f.page->isBackwardButtonEnabled());

        f.core->setCurrentScanRegistry(nullptr);
        f.page->neutralizeButtonPressed();
        EXPECT_FALSE(actions.actionButton()->isEnabled());
        KRTest::drainEvents();
        EXPECT_EQ(actions.textLabel()->title(), c.note);
        EXPECT_TRUE(actions.actionButton()->isEnabled());
        EXPECT_TRUE(actions.detailsButton()->isEnabled());
        EXPECT_TRUE(f.page->isBackwardButtonEnabled()) << "a way out";
        UXTest::CutTexts cuts;
        UXTest::Picture::render(*actions.view());
        EXPECT_TRUE(cuts.noneCut());

        // Back, with records of its own; each action fails.
        auto back = KRFileThreatRegistry::create();
        back->setActionBlock([](const KRFileThreatRegistry::Ptr &, const KRFileThreatPtr &, unsigned,
                                const KRActionSet &, const std::optional<QString> &, KRCompletion done) {
            done(KRError(KRVKErrorDomain, 5, QStringLiteral("cannot cure")));
        });
        back->updateFromThreatList(found);
        f.core->setCurrentScanRegistry(back);
        f.page->neutralizeButtonPressed();
        UXPopoverScanResultThreatsDetectedPageController &summary = *f.page->threatsDetectedController();
        ASSERT_TRUE(KRTest::waitFor([&] { return f.page->activeSubPageKey() == summary.uid(); }));
        EXPECT_EQ(f.process->threatStat()->errors().size(), 2);
        EXPECT_EQ(summary.scanResultLabel()->title(),
                  UXScanResult::headline(UXScanResult::Verdict::NotAllNeutralized));
        EXPECT_TRUE(summary.actionButton()->isEnabled()) << "Done";
        EXPECT_TRUE(summary.detailsButton()->isEnabled());
        EXPECT_TRUE(actions.note().isEmpty()) << "said no more";
    }
}

// Neutralize while the file checker is away, as a change of the threats'
// records comes in (a loaded machine delivers them late): nothing was under
// way, so the change is no end of it. The page says the file checker does
// not run, and no summary shows.
TEST(ScanPage, NeutralizeWithoutAFileCheckerIsAnsweredWhateverTheRecordsDo)
{
    ScanFixture f;
    const QList<vk::FileThreat> found = f.threats(2);
    f.runScan(found);
    UXPopoverScanResultUserActionsPageController &actions = *f.page->userActionsController();
    ASSERT_TRUE(KRTest::waitFor([&] { return f.page->activeSubPageKey() == actions.uid(); }));

    // The records' change is told on a later turn, before the press's answer.
    auto again = KRFileThreatRegistry::create();
    again->updateFromThreatList(found);
    f.process->threatStat()->followRegistry(again);
    f.core->setCurrentScanRegistry(nullptr);
    f.page->neutralizeButtonPressed();
    KRTest::drainEvents();
    EXPECT_EQ(f.page->activeSubPageKey(), actions.uid()) << "no summary of a neutralization that never began";
    EXPECT_EQ(actions.note(), UXPopoverScanResultUserActionsPageController::notAvailableNote());
    EXPECT_TRUE(actions.actionButton()->isEnabled());
    EXPECT_TRUE(f.page->isBackwardButtonEnabled());
}

// A file checker that takes Neutralize and never answers does not hold the
// page: Back becomes usable after the result's time-out.
TEST(ScanPage, NeutralizeNeverAnsweredLeavesBackUsable)
{
    ScanFixture f;
    f.runScan(f.threats(2));
    ASSERT_TRUE(KRTest::waitFor(
        [&] { return f.page->activeSubPageKey() == f.page->userActionsController()->uid(); }));
    f.core->currentScanRegistry()->setActionBlock([](const KRFileThreatRegistry::Ptr &, const KRFileThreatPtr &,
                                                     unsigned, const KRActionSet &, const std::optional<QString> &,
                                                     KRCompletion) {});
    f.page->neutralizeButtonPressed();
    KRTest::drainEvents();
    EXPECT_FALSE(f.process->threatStat()->neutralizing().isEmpty());
    EXPECT_FALSE(f.page->isBackwardButtonEnabled());
    f.clock.advance(UXPopoverScanPageController::kResultTimeout + 0.1);
    EXPECT_TRUE(f.page->isBackwardButtonEnabled());
    EXPECT_EQ(f.page->activeSubPageKey(), f.page->userActionsController()->uid());
}

// A scan the file checker did not accept within the start's limit says it
// did not start and why, never that it was interrupted.
TEST(ScanPage, AStartTheFileCheckerDidNotAnswerSaysItDidNotStart)
{
    ScanFixture f;
    auto &scanner = *f.core->fakeScanner();
    const auto process = KRScanProcess::create(KRScanRequest());
    scanner.setProcess(process);
    scanner.setBusyAndTell(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return f.page->isStarted(); }));
    EXPECT_EQ(f.page->title(), QStringLiteral("Preparing to scan…"));

    process->startUnanswered(KRIOError(KRIOErrorTimedOut));
    scanner.setBusyAndTell(false);
    ASSERT_TRUE(KRTest::waitFor([&] { return !f.page->isStarted(); }));
    UXPopoverScanResultNoThreatsDetectedPageController &result = *f.page->noThreatsController();
    ASSERT_EQ(f.page->activeSubPageKey(), result.uid());
    EXPECT_EQ(f.page->title(), QStringLiteral("Scan not started"));
    EXPECT_EQ(result.scanResultLabel()->title(), QStringLiteral("The scan could not be started."));
    EXPECT_FALSE(result.reasonLabel()->isHidden());
    EXPECT_EQ(result.reasonLabel()->title(), QStringLiteral("The scanning service did not answer."));
    EXPECT_TRUE(result.scanResultView()->isHidden());
    EXPECT_TRUE(result.doneButton()->isEnabled());
}

// Stop reads as under way until the file checker confirms it. Left
// unanswered past its limit, the scan shows as running again with a note,
// its progress still counts, and Stop asks again; the confirmation then
// says it stopped.
TEST(ScanPage, AStopTheFileCheckerDoesNotConfirmLeavesTheScanRunning)
{
    ScanFixture f;
    auto &scanner = *f.core->fakeScanner();
    const auto process = KRScanProcess::create(KRScanRequest());
    process->setTask(ScanFixture::kTask);
    int interrupts = 0;
    process->setInterruptBlock([&interrupts](KRScanProcess &p) {
        if (p.isInterrupted() || p.isFinished())
            return;
        p.setInterrupted(true);
        ++interrupts;
    });
    const auto progress = [&](quint64 scanned) {
        fc::ScanInfo info;
        info.set_task_id(ScanFixture::kTask);
        info.set_state(fc::SCAN_STATE_RUNNING);
        info.mutable_progress()->set_files_to_scan(100);
        info.mutable_progress()->set_files_scanned(scanned);
        process->update(info);
    };
    progress(10);
    scanner.follow(process);
    ASSERT_TRUE(KRTest::waitFor([&] { return f.page->isStarted(); }));
    UXPopoverScanProgressPageController &running = *f.page->progressController();
    EXPECT_TRUE(running.note().isEmpty());

    running.stopButton()->sendAction();
    ASSERT_TRUE(KRTest::waitFor([&] { return !f.page->isStarted(); }));
    EXPECT_EQ(interrupts, 1);
    EXPECT_EQ(f.page->title(), QStringLiteral("Stopping…")) << "not yet stopped";

    // The file checker leaves it unanswered past its limit.
    process->interruptionMissed();
    ASSERT_TRUE(KRTest::waitFor([&] { return f.page->isStarted(); }));
    EXPECT_FALSE(scanner.isStopped());
    EXPECT_EQ(f.page->activeSubPageKey(), running.uid());
    EXPECT_EQ(running.note(), QStringLiteral("Stop not confirmed"));
    EXPECT_NE(f.page->title(), QStringLiteral("Scan stopped"));
    EXPECT_TRUE(running.stopButton()->isEnabled());
    f.clock.advance(1.0); // past the scanner's thinning of progress
    progress(60);
    ASSERT_TRUE(KRTest::waitFor([&] { return running.progressIndicator()->title().startsWith(QStringLiteral("60")); }))
        << running.progressIndicator()->title().toStdString();

    running.stopButton()->sendAction();
    EXPECT_EQ(interrupts, 2) << "asked again";
    ASSERT_TRUE(KRTest::waitFor([&] { return !f.page->isStarted(); }));
    EXPECT_EQ(f.page->title(), QStringLiteral("Stopping…"));
    // The late answer of the first request.
    process->setError(KRIOError(KRIOErrorCancelled));
    ASSERT_TRUE(KRTest::waitFor([&] { return f.page->title() == QStringLiteral("Scan stopped"); }))
        << f.page->title().toStdString();
    EXPECT_FALSE(f.page->isStarted());
}
