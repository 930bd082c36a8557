// The scan page's result against the simulated suite running as a separate
// process (velka-sim): for each mix of what happens to a scan's threats
// (left for the user, acted on automatically, acted on by the user
// afterwards, failed) the result page's headline and its counts agree with
// the threats' records as the threat panel shows them.
#include "tests/tools/e2e/PopoverSuiteTest.h"

#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/scan/KRAction.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "UX/buttons/UXButton.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXPropertyListView.h"
#include "UX/toolkit/UXScanProgressIndicator.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRNotificationCenter.h"
#include "schema/mac_gui_config.pb.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

namespace {

const QString kAll = QStringLiteral("All threats are neutralized.");
const QString kSome = QStringLiteral("Threats detected.");
const QString kFailed = QStringLiteral("Threats detected.\nNot all detected threats are neutralized.");

// What a result page says, and the picture beside it.
struct Summary
{
    QString headline;
    QString image;
    QString neutralized;
    QString detected;
    bool operator==(const Summary &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Summary &s)
{
    return out << '"' << s.headline.toStdString() << "\" (" << s.image.toStdString() << ") neutralized "
               << s.neutralized.toStdString() << " detected " << s.detected.toStdString();
}

// A check only where nothing is left to do.
const QString kCheck = QStringLiteral("ok");
const QString kAlarm = QStringLiteral("threats_detected");

class ScanResultEndToEndTest : public PopoverSuiteTest
{
protected:
    void open()
    {
        connectClients();
        ASSERT_TRUE(suiteLoaded());
        openPopover(coreServices());
        page = popover->mainPageController()->dashboardPageController()->scanPageController().get();
        page->view();
    }

    // The next scan finds the default scenario's three threats in one step.
    void scriptScan(const QString &outcomes = QString())
    {
        const QString script = QStringLiteral(
            "scan { step { delay: 0.2 files_to_scan: 30 files_scanned: 30 "
            "threat { id: 1 path: \"/home/alex/Downloads/invoice-0420.pdf.desktop\" name: \"Trojan.Linux.Downloader.41\" "
            "type: SE_KNOWN_VIRUS } "
            "threat { id: 2 path: \"/home/alex/Applications/VideoPlayerPro/helper\" "
            "name: \"Adware.Linux.Pirrit.77\" type: SE_ADWARE %1 } "
            "threat { id: 3 path: \"/home/alex/.local/share/keygen-tools/kg.bin\" name: \"Tool.KeyGen.1203\" "
            "type: SE_HACKTOOL } } finish_delay: 0.2 }")
                                   .arg(outcomes);
        ASSERT_EQ(m_Simulator->reply(script).left(2), QStringLiteral("ok"));
    }

    // Starts a custom scan from the page and waits for its result sub-page.
    void scan()
    {
        const QString before = page->activeSubPageKey();
        page->dropView(*page->menuController()->customScanDropView(), {QStringLiteral("/home/alex")});
        ASSERT_TRUE(settle([&] { return page->isStarted(); }));
        ASSERT_TRUE(settle([&] {
            const QString key = page->activeSubPageKey();
            return !page->isStarted() && (key == page->userActionsController()->uid() ||
                                          key == page->threatsDetectedController()->uid() ||
                                          key == page->noThreatsController()->uid());
        })) << before.toStdString();
    }

    bool showing(UXViewController &sub) { return page->activeSubPageKey() == sub.uid(); }

    Summary summary()
    {
        UXPopoverScanResultPageController &result = *page->threatsDetectedController();
        return {result.scanResultLabel()->title(), result.resultImageName(),
                result.scanResultView()->propertyAtIndex(0).value(), result.scanResultView()->propertyAtIndex(1).value()};
    }

    // The records of the default scenario's threats as the threat panel has them.
    KRFileThreatPtr record(int id) const
    {
        const auto registry = m_Suite->fileCheck->threatRegistry();
        return registry ? registry->fileThreatWithUuid(QStringLiteral("t:%1").arg(id)) : nullptr;
    }
    int settledRecords() const
    {
        int count = 0;
        for (int id = 1; id <= 3; ++id) {
            const KRFileThreatPtr r = record(id);
            count += r && r->isInFinalState() ? 1 : 0;
        }
        return count;
    }
    bool failedRecord(int id) const
    {
        const KRFileThreatPtr r = record(id);
        return r && !r->isInFinalState() && r->error().has_value();
    }

    // The scanner's automatic actions on or off; hack tools quarantined, or only reported.
    void setAutomaticActions(bool on, bool reportHacktools = false)
    {
        config->setScanAutoActions(on);
        if (!reportHacktools)
            return;
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("config gui { on_hacktools: FILE_ACTION_REPORT }")).left(2),
                  QStringLiteral("ok"));
        ASSERT_TRUE(settle([&] {
            return m_Suite->configD->macGUIScanner()->appConfig()->on_hacktools() == vk::FILE_ACTION_REPORT;
        }));
    }

    UXPopoverScanPageController *page = nullptr;
};

TEST_F(ScanResultEndToEndTest, ThreatsLeftForTheUserThenNeutralizedWithOneFailure)
{
    open();
    setAutomaticActions(false);
    scriptScan();
    scan();
    ASSERT_TRUE(showing(*page->userActionsController()));
    EXPECT_EQ(page->userActionsController()->scanResultView()->propertyAtIndex(0).value(), QStringLiteral("3"));
    EXPECT_EQ(settledRecords(), 0);

    // Neutralize: the trojan cannot be cured (the scenario's outcome), the others go to quarantine.
    page->neutralizeButtonPressed();
    ASSERT_TRUE(settle([&] { return showing(*page->threatsDetectedController()); }));
    EXPECT_EQ(settledRecords(), 2);
    EXPECT_TRUE(failedRecord(1));
    EXPECT_EQ(summary(), (Summary{kFailed, kAlarm, QStringLiteral("2"), QStringLiteral("3")}));

    // Done with the failed one left asks about it first; Close only leaves.
    page->doneButtonPressed();
    ASSERT_EQ(popover->sheetView(), page->warningController()->sheetView()) << "left without the warning";
    page->warningController()->closeButtonPressed();
    ASSERT_TRUE(settle([&] { return !popover->sheetView(); }));
}

TEST_F(ScanResultEndToEndTest, AllActedOnAutomaticallyAndTheSameThreatsFoundAgain)
{
    open();
    // Twice: the second scan finds the threats the first one left in the registry.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        setAutomaticActions(round == 1);
        scriptScan();
        scan();
        if (round == 0) {
            ASSERT_TRUE(showing(*page->userActionsController()));
            page->reset();
            continue;
        }
        ASSERT_TRUE(showing(*page->threatsDetectedController()));
        EXPECT_EQ(settledRecords(), 3);
        EXPECT_EQ(summary(), (Summary{kAll, kCheck, QStringLiteral("3"), QStringLiteral("3")}));
    }
    // Nothing left: Done asks nothing.
    page->doneButtonPressed();
    EXPECT_FALSE(popover->sheetView());
}

TEST_F(ScanResultEndToEndTest, SomeActedOnAutomaticallyTheRestByTheUserAfterwards)
{
    open();
    // The hack tool is only reported; the others are quarantined (the trojan after its cure fails).
    setAutomaticActions(true, true);
    scriptScan();
    scan();
    ASSERT_TRUE(showing(*page->threatsDetectedController()));
    EXPECT_EQ(settledRecords(), 2);
    EXPECT_EQ(summary(), (Summary{kSome, kAlarm, QStringLiteral("2"), QStringLiteral("3")}));

    // The user quarantines the hack tool in the threat panel: the summary follows.
    const KRFileThreatPtr tool = record(3);
    ASSERT_TRUE(tool);
    m_Suite->fileCheck->threatRegistry()->performAction(KRActionQuarantine, KRActionSet::defaultActionSet(),
                                                        std::nullopt, {tool});
    ASSERT_TRUE(settle([&] { return settledRecords() == 3 && summary().headline == kAll; })) << summary();
    EXPECT_EQ(summary(), (Summary{kAll, kCheck, QStringLiteral("3"), QStringLiteral("3")}));
}

TEST_F(ScanResultEndToEndTest, AnAutomaticActionThatFails)
{
    open();
    setAutomaticActions(true);
    // The adware cannot be quarantined.
    scriptScan(QStringLiteral("outcome { request: QUARANTINE_THREAT_REQUEST result: EC_PERMISSION_DENIED }"));
    scan();
    ASSERT_TRUE(showing(*page->threatsDetectedController()));
    EXPECT_EQ(settledRecords(), 2);
    EXPECT_TRUE(failedRecord(2));
    EXPECT_EQ(summary(), (Summary{kFailed, kAlarm, QStringLiteral("2"), QStringLiteral("3")}));
}

TEST_F(ScanResultEndToEndTest, ANewScansRingStartsEmpty)
{
    open();
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("scan clean")).left(2), QStringLiteral("ok"));
    scan();
    ASSERT_TRUE(showing(*page->noThreatsController()));
    UXScanProgressIndicator &ring = *page->progressController()->progressIndicator();
    EXPECT_EQ(ring.progress(), 1.0);

    // The next scan waits in the queue first: its ring is empty while it prepares.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("scan queued")).left(2), QStringLiteral("ok"));
    page->reset();
    page->dropView(*page->menuController()->customScanDropView(), {QStringLiteral("/home/alex")});
    ASSERT_TRUE(settle([&] { return page->isPending(); }));
    EXPECT_EQ(page->title(), QStringLiteral("Preparing to scan…"));
    EXPECT_EQ(ring.progress(), 0.0);
    EXPECT_EQ(ring.displayedProgress(), 0.0);
    ASSERT_TRUE(settle([&] { return !page->isStarted(); }));
}

// Stopped while it waited in the queue: nothing was scanned, and the page
// says so without a clean verdict (no check, no "No threats detected").
TEST_F(ScanResultEndToEndTest, AScanStoppedWhilePreparingSaysNothingWasScanned)
{
    open();
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("scan queued")).left(2), QStringLiteral("ok"));
    page->dropView(*page->menuController()->customScanDropView(), {QStringLiteral("/home/alex")});
    ASSERT_TRUE(settle([&] { return page->isPending(); }));
    EXPECT_EQ(page->title(), QStringLiteral("Preparing to scan…"));
    page->stopScan();
    ASSERT_TRUE(settle([&] { return !page->isStarted() && showing(*page->noThreatsController()); }));
    UXPopoverScanResultPageController &result = *page->noThreatsController();
    // "Stopping…" until the file checker confirms it.
    ASSERT_TRUE(settle([&] { return page->title() == QStringLiteral("Scan stopped"); })) << page->title().toStdString();
    EXPECT_EQ(result.scanResultLabel()->title(), QStringLiteral("Nothing was scanned"));
    EXPECT_EQ(result.resultImageName(), QStringLiteral("nothing_scanned"));
    EXPECT_TRUE(result.scanResultView()->isHidden()) << "no counts that read as a clean result";
    page->doneButtonPressed();
    EXPECT_FALSE(popover->sheetView());
}

} // namespace
