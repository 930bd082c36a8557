// A file checker late on a scan's start or on its interruption, through the
// program as app/ assembles it in this process against velka-sim. The
// program runs on the test clock, so its limits pass within seconds while
// velka-sim's delays (its own, wall time) still hold the answers: a start
// accepted after the program gave up on it is interrupted at once (the
// file checker's scan ends, its threats do not keep coming) and its page
// says it did not start; a stop left unanswered does not read as a stop
// while the scan goes on.
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSoundPlayer.h"
#include "tests/app/desktop/DesktopSilentSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/scan/KRFCheckConnection.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRScanProcess.h"
#include "UX/application/UXScanner.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "UX/popover/UXPopoverServiceState.h"
#include "UX/toolkit/UXLabel.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

namespace {

class DesktopLateScanAnswersTest : public DesktopSilentSuiteFixture
{
protected:
    void TearDown() override
    {
        if (m_Simulator) {
            m_Simulator->command(QStringLiteral("delay fcheck start_scan 0"));
            m_Simulator->command(QStringLiteral("delay fcheck interrupt_scan 0"));
        }
        DesktopSilentSuiteFixture::TearDown();
    }

    // The program up with its first core, the popover open on the scan
    // page's menu.
    std::shared_ptr<UXPopoverScanPageController> openScanPage()
    {
        launchProgram();
        if (!settle([&] { return core() != nullptr; }, 60000))
            return nullptr;
        popover().open();
        if (!settle([&] { return popover().footerController()->isThreatCountKnown(); }, 60000))
            return nullptr;
        popover().showScan();
        const auto page = dashboard().scanPageController();
        if (!settle([&] { return page->menuController()->expressScanButton()->isEnabled(); }))
            return nullptr;
        return page;
    }

    int fcheckFigure(const char *name) const { return m_Simulator->figure("fcheck", name); }
    // Interruptions velka-sim received.
    int interruptRequests() const { return m_Simulator->count(QStringLiteral(" INTERRUPT_SCAN_REQUEST task_id")); }
};

// The file checker takes the start only 25 s (its time) after it came,
// long after the program's limit (60 s on the test clock, passed in a few
// seconds): the page says the scan did not start, never that it was
// interrupted; the task the file checker then starts is interrupted at
// once, so it ends long before its ninety seconds and finds nothing more.
TEST_F(DesktopLateScanAnswersTest, AStartAcceptedAfterItsLimitIsInterruptedAtOnce)
{
    const auto page = openScanPage();
    ASSERT_TRUE(page);
    const int threats = fcheckFigure("threats");
    say("scan-threats 4 90");
    say("delay fcheck start_scan 25");
    page->menuController()->expressScanButton()->sendAction();
    ASSERT_TRUE(settle([&] { return page->isStarted() && core()->scanner()->process(); }, 60000));
    const KRScanProcess::Ptr process = core()->scanner()->process();

    ASSERT_TRUE(settle([&] { return !page->isStarted(); }, 120000)) << "given up at the limit";
    EXPECT_TRUE(process->isStartUnanswered());
    EXPECT_EQ(interruptRequests(), 0) << "nothing accepted yet";
    const QString notStarted = QStringLiteral("Scan not started");
    EXPECT_EQ(page->title(), notStarted);
    UXPopoverScanResultNoThreatsDetectedPageController &result = *page->noThreatsController();
    ASSERT_EQ(page->activeSubPageKey(), result.uid());
    EXPECT_EQ(result.scanResultLabel()->title(), QStringLiteral("The scan could not be started."));
    EXPECT_EQ(result.reasonLabel()->title(), QStringLiteral("The scanning service did not answer."));

    // The file checker accepts it at last: its task is interrupted at once.
    ASSERT_TRUE(settle([&] { return interruptRequests() == 1; }, 120000)) << "the late task interrupted";
    ASSERT_TRUE(settle([&] { return fcheckFigure("scans") == 0; }, 30000)) << "the file checker's scan ended";
    EXPECT_LT(fcheckFigure("threats"), threats + 4) << "it did not scan on unseen";
    EXPECT_EQ(page->title(), notStarted) << "never \"Scan interrupted\"";
    EXPECT_FALSE(page->isStarted());
    EXPECT_TRUE(process->isStartUnanswered());
    EXPECT_EQ(process->countTotal(), 0u) << "nothing of the late task shows";
    ASSERT_TRUE(barrier());
    EXPECT_EQ(fcheckFigure("scans"), 0);
    EXPECT_EQ(fcheckFigure("connections"), 1);
}

// A stop the file checker answers only 25 s (its time) after it came: the
// page says the stop is under way, then, past the program's limit, that it
// was not confirmed, with the scan running as the file checker goes on
// with it, never "Scan stopped"; Stop asks again, and the scan reads as
// stopped only once the file checker has stopped it.
TEST_F(DesktopLateScanAnswersTest, AnUnansweredStopDoesNotReadAsStopped)
{
    const auto page = openScanPage();
    ASSERT_TRUE(page);
    say("scan-threats 4 90");
    page->menuController()->expressScanButton()->sendAction();
    ASSERT_TRUE(settle([&] {
        const auto process = core()->scanner()->process();
        return page->isStarted() && process && process->task().has_value();
    }, 60000));
    const KRScanProcess::Ptr process = core()->scanner()->process();
    say("delay fcheck interrupt_scan 25");
    UXPopoverScanProgressPageController &running = *page->progressController();
    const QString stopped = QStringLiteral("Scan stopped");

    running.stopButton()->sendAction();
    ASSERT_TRUE(settle([&] { return !page->isStarted(); }));
    EXPECT_EQ(page->title(), QStringLiteral("Stopping…"));

    ASSERT_TRUE(settle([&] { return page->isStarted(); }, 120000)) << "running again past the limit";
    EXPECT_EQ(running.note(), QStringLiteral("Stop not confirmed"));
    EXPECT_NE(page->title(), stopped);
    EXPECT_TRUE(running.stopButton()->isEnabled());
    EXPECT_FALSE(process->isFinished());
    ASSERT_TRUE(barrier());
    EXPECT_EQ(fcheckFigure("scans"), 1) << "the file checker's scan goes on";

    running.stopButton()->sendAction();
    ASSERT_TRUE(settle([&] { return !page->isStarted(); }));
    EXPECT_EQ(page->title(), QStringLiteral("Stopping…"));
    ASSERT_TRUE(settle([&] { return interruptRequests() == 2; })) << "asked again";
    ASSERT_TRUE(settle([&] { return process->isFinished(); }, 120000)) << "the late answer";
    ASSERT_TRUE(settle([&] { return page->title() == stopped; }));
    EXPECT_FALSE(page->isStarted());
    ASSERT_TRUE(barrier());
    EXPECT_EQ(fcheckFigure("scans"), 0);
    EXPECT_EQ(fcheckFigure("connections"), 1);
}

} // namespace
