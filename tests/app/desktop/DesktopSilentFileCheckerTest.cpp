// The file checker silent or slow, through the program as app/ assembles it
// in this process against velka-sim: muted while it keeps a new threat, it
// reads as not answering, and within ten seconds of its answering again the
// popover and the threat panel count what it keeps; muted during a scan,
// the scan's result counts what it found once it answers (both on the
// test clock); slow on a cure during a scan, or on
// every answer, it keeps its one connection and nothing reads as not
// answering (on the wall clock: velka-sim's delays are its own time).
#include "tests/app/desktop/DesktopSilentSuiteFixture.h"
#include "tests/app/desktop/ThreatTiles.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/io/KRAnswerWatch.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/application/UXScanner.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "UX/popover/UXPopoverServiceState.h"
#include "UX/settings/UXConfig.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/tiles/UXViewPanel.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXPopoverCaptionView.h"
#include "UX/toolkit/UXPropertyListView.h"
#include "UX/toolkit/UXWindow.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

namespace {

using DesktopTest::buttonOf;
using DesktopTest::tileOf;

class DesktopSilentFileCheckerTest : public DesktopSilentSuiteFixture
{
protected:
    // The program up with its first core and whole, the popover open.
    void startProgram()
    {
        launchProgram();
        ASSERT_TRUE(settle([&] { return core() != nullptr; }, 60000));
        popover().open();
        ASSERT_TRUE(settle([&] { return counts(3, 1); }, 60000)) << "the default scenario's threats";
    }

    // The popover counts the threats and the threat panel shows them with
    // the quarantine's entries, the file checker reached.
    bool counts(int threats, int entries) const
    {
        const UXPopoverFooterController &footer = *popover().footerController();
        const UXThreatPanelControllerPro *panel = threatPanel();
        if (!panel || !footer.isThreatCountKnown() || footer.threatCount() != quint64(threats))
            return false;
        const auto threatRegistry = panel->threatViewController()->threatRegistry();
        const auto quarantine = panel->quarantineViewController()->threatRegistry();
        return threatRegistry && quarantine && threatRegistry->isOpen() && quarantine->isOpen() &&
               threatRegistry->count() == threats && quarantine->count() == entries &&
               popover().serviceState()->isWhole();
    }

    // The file checker reads as not answering: connected but silent, and
    // the popover says so (not that it cannot be reached).
    bool saidNotAnswering() const
    {
        return m_Suite->fileCheck->isConnected() && m_Suite->fileCheck->isSilent() &&
               !m_Suite->fileCheck->isReachable() && popover().serviceState()->isFileCheckerSilent() &&
               popover().serviceState()->currentText() == UXPopoverServiceState::fileCheckerSilentText();
    }

    // The scan page with an express scan started from its menu.
    std::shared_ptr<UXPopoverScanPageController> startExpressScan()
    {
        popover().open();
        popover().showScan();
        const auto page = dashboard().scanPageController();
        if (!settle([&] { return page->menuController()->expressScanButton()->isEnabled(); }))
            return nullptr;
        page->menuController()->expressScanButton()->sendAction();
        if (!settle([&] {
                const auto process = core()->scanner()->process();
                return page->isStarted() && process && process->task().has_value();
            }, 60000))
            return nullptr;
        return page;
    }

};

// Muted while it keeps a new threat (its news dropped) for twelve seconds:
// within seconds the file checker reads as not answering, and the popover
// says so while the count stays what it was; within ten seconds of its
// answering again the popover's count and the threat panel show the four
// threats it keeps, on one connection.
TEST_F(DesktopSilentFileCheckerTest, AThreatKeptWhileMutedIsCountedWithinSecondsOfTheAnswer)
{
    startProgram();
    if (HasFatalFailure())
        return;
    const double muted = now();
    say("mute fcheck");
    say("threat /home/user/evil.bin T.1");
    ASSERT_TRUE(settle([&] { return saidNotAnswering(); }, 30000));
    EXPECT_LE(now() - muted, 2 * KRFCheckConnection::kQuietInterval + KRAnswerWatch::kProbeLimit + 0.5)
        << "within seconds";
    EXPECT_FALSE(dashboard().serviceBand()->isHidden());
    wait(12 - (now() - muted));
    EXPECT_TRUE(saidNotAnswering());
    EXPECT_EQ(popover().footerController()->threatCount(), 3u) << "nothing came";

    say("unmute fcheck");
    const double answering = now();
    ASSERT_TRUE(settle([&] { return counts(4, 1); }, 30000)) << "the file checker's threats";
    EXPECT_LE(now() - answering, 10.0) << "within ten seconds";
    EXPECT_FALSE(saidNotAnswering());
    EXPECT_TRUE(dashboard().serviceBand()->isHidden());
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->figure("fcheck", "connections"), 1);
}

// A scan that finds four threats over ten seconds, the file checker muted
// once the scan is under way and answering again forty seconds later, on
// the same connection: once it answers the scan's end is known and its
// result counts the four threats the file checker keeps for its task,
// never "No threats detected".
TEST_F(DesktopSilentFileCheckerTest, AScanWhileTheFileCheckerIsMutedCountsWhatItFound)
{
    startProgram();
    if (HasFatalFailure())
        return;
    core()->config()->setScanAutoActions(false); // the threats wait for the user
    // velka-sim's scan runs on its own (wall) clock: ten seconds of it.
    say("scan-threats 4 10");
    const auto page = startExpressScan();
    ASSERT_TRUE(page);
    const auto process = core()->scanner()->process();
    say("mute fcheck");
    const double muted = now();
    const QString clean = UXScanResult::headline(UXScanResult::Verdict::NoThreats);
    // The file checker has found the four and ended the scan, unheard.
    ASSERT_TRUE(settle(
        [&] { return m_Simulator->figure("fcheck", "scans") == 0 && m_Simulator->figure("fcheck", "threats") == 3 + 4; },
        60000));
    wait(40 - (now() - muted));
    EXPECT_TRUE(m_Suite->fileCheck->isSilent());
    say("unmute fcheck");
    const double answering = now();
    // Its progress subscribed again on the same connection: the scan's end
    // is told (the file checker lists the task's last state), or, left out,
    // not known; never left running.
    ASSERT_TRUE(settle([&] { return !page->isStarted(); }, 30000));
    EXPECT_TRUE(process->isFinished());

    UXPopoverScanResultUserActionsPageController &actions = *page->userActionsController();
    ASSERT_TRUE(settle([&] { return page->activeSubPageKey() == actions.uid(); }, 30000))
        << "the threats found wait for the user: " << page->activeSubPageKey().toStdString();
    EXPECT_LE(now() - answering, 10.0) << "within ten seconds";
    EXPECT_EQ(UXScanResult::figures(*core()->scanner()).detected, 4);
    EXPECT_TRUE(actions.scanResultView()->accessibilityValue().contains(QStringLiteral("Threats detected: 4")))
        << actions.scanResultView()->accessibilityValue().toStdString();
    EXPECT_EQ(process->threatStat()->notNeutralized().size(), 4);
    EXPECT_NE(actions.scanResultLabel()->title(), clean);
    EXPECT_EQ(m_Simulator->figure("fcheck", "connections"), 1);
}

// On the wall clock: velka-sim's delays are its own time.
class DesktopSlowFileCheckerTest : public DesktopSilentFileCheckerTest
{
protected:
    bool onTestClock() const override { return false; }
};

// A cure that the file checker answers only 150 s later, pressed during a
// scan: the scan runs to its end and its page says it is complete, nothing
// times out, the one connection stays, and the cure ends with the file
// checker's answer.
TEST_F(DesktopSlowFileCheckerTest, ALongCureDuringAScanKeepsTheConnection)
{
    startProgram();
    if (HasFatalFailure())
        return;
    say("delay fcheck cure_threat 150");
    say("scan-threats 2 20");
    const auto connection = m_Suite->fileCheck->connection();
    ASSERT_TRUE(connection);
    UXFTTileView *tiles = openThreats();
    ASSERT_TRUE(tiles);
    const KRFileThreatPtr record =
        DesktopTest::firstThreat(*tiles, [](const KRFileThreatPtr &threat) { return threat->allowedActions() & KRActionCure; });
    ASSERT_TRUE(record);
    const auto page = startExpressScan();
    ASSERT_TRUE(page);
    const auto process = core()->scanner()->process();
    const int subscriptions = m_Simulator->count(QStringLiteral(" SUBSCRIBE_TO_THREATS"));

    UXFTActionTileCellView *button = buttonOf(*tileOf(*tiles, record));
    ASSERT_TRUE(button);
    const QString cure = UX::localizedString(QStringLiteral("Cure"));
    ASSERT_EQ(button->button()->title(), cure);
    const double pressed = now();
    button->button()->performClick();
    const QString curing = UX::localizedString(QStringLiteral("Curing\u2026"));
    ASSERT_TRUE(settle([&] { return tileOf(*tiles, record) && tileOf(*tiles, record)->action() == curing; }));

    ASSERT_TRUE(settle([&] { return !page->isStarted(); }, 120000)) << "the scan's end";
    EXPECT_EQ(page->title(), QStringLiteral("Scan complete"));
    ASSERT_TRUE(process->error());
    EXPECT_TRUE(process->error()->is(KRVKErrorDomain, 0)) << process->error()->description().toStdString();
    EXPECT_FALSE(process->isEndUnknown());
    EXPECT_EQ(tileOf(*tiles, record)->action(), curing) << "still curing";

    ASSERT_TRUE(settle([&] { return record->currentAction() == KRActionNone; }, 200000)) << "the cure's answer";
    EXPECT_GE(now() - pressed, 150 - 1.0);
    EXPECT_FALSE(record->error() && record->error()->is(KRIOErrorDomain, KRIOErrorTimedOut))
        << "the file checker's own outcome";
    ASSERT_TRUE(settle([&] { return tileOf(*tiles, record) && tileOf(*tiles, record)->action() != curing; }));
    EXPECT_EQ(m_Suite->fileCheck->connection(), connection) << "the one connection stayed";
    EXPECT_TRUE(m_Suite->fileCheck->isReachable());
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->figure("fcheck", "connections"), 1);
    EXPECT_EQ(m_Simulator->count(QStringLiteral(" SUBSCRIBE_TO_THREATS")), subscriptions) << "nothing asked anew";
}

// A file checker that answers everything four seconds late, within every
// limit, from before the program starts.
class DesktopUniformlySlowFileCheckerTest : public DesktopSlowFileCheckerTest
{
protected:
    void beforeTheProgram() override { say("delay fcheck all 4"); }
};

// The program reaches its threats and quarantine, and for a minute keeps
// its one connection: nothing asked anew, nothing reads as not answering.
TEST_F(DesktopUniformlySlowFileCheckerTest, AFileCheckerSlowOnEveryAnswerKeepsItsConnection)
{
    startProgram();
    if (HasFatalFailure())
        return;
    const auto connection = m_Suite->fileCheck->connection();
    ASSERT_TRUE(connection);
    int unreachable = 0;
    auto slot = m_Suite->fileCheck->subscribeToReachability([&] { unreachable += !m_Suite->fileCheck->isReachable(); });
    const int subscriptions = m_Simulator->count(QStringLiteral(" SUBSCRIBE_TO_THREATS"));
    wait(60);
    slot->unsubscribe();
    EXPECT_EQ(unreachable, 0) << "nothing read as not answering";
    EXPECT_FALSE(connection->isSilent());
    EXPECT_EQ(m_Suite->fileCheck->connection(), connection);
    EXPECT_TRUE(counts(3, 1));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(QStringLiteral(" SUBSCRIBE_TO_THREATS")), subscriptions) << "nothing asked anew";
    EXPECT_EQ(m_Simulator->figure("fcheck", "connections"), 1);
}

} // namespace
