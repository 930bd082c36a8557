// The whole program in this process against velka-sim while parts of the
// suite go away and come back: the dashboard says the configuration service
// stopped and shows none of its last state until it answers again; a suite
// that stops answering (SIGSTOP), or drops what it is sent, is said not to
// answer within seconds and comes back by itself on the channel it kept;
// the configuration daemon's return leaves the user
// on their page, with no other page or text in between; a scan
// cut short by the file checker's end keeps its result but is not called
// complete; an update that failed is notified once, however often the
// configuration daemon or the program starts again, and not at all when it
// failed before the program started.
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRUpdateProcess.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRScanProcess.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "UX/application/UXUpdater.h"
#include "UX/settings/UXConfig.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverNotificationsPageController.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXProtectionComponentButton.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "UX/popover/UXPopoverServiceState.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "UX/toolkit/UXLabel.h"
#include "tests/support/LogCapture.h"
#include "UX/toolkit/UXPopoverCaptionView.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "base/KRScheduler.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRSystemClock.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>

#include <functional>

namespace {

class DesktopSuiteAwayTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        connectClients();
    }

    // The program as main() puts it together, on the wall clock; up once
    // its first core has come.
    void startProgram()
    {
        UXCoreServices services = coreServices();
        services.clock = KRSystemClock::createSystemClock();
        // The simulated agent is as new as the program: nothing is installed.
        startDesktop(services, std::make_shared<DesktopTest::NoInstaller>());
        ASSERT_TRUE(settle([&] { return core() != nullptr; }));
    }

    // The suite as the default scenario has it, every component running.
    bool asTheSuiteSays() const
    {
        return popover().serviceState()->isAnswering() &&
               dashboard().updateButton()->title() == QStringLiteral("Update not required") &&
               dashboard().isSentraGuardEnabled();
    }
};

// The same on the test clock (settle() moves it while nothing happens).
class DesktopSuiteStoppedTest : public DesktopSuiteAwayTest
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        useFakeClock();
        connectClients();
    }
};

// The suite stopped (SIGSTOP), its sockets open: within a few seconds the
// dashboard says the configuration service does not answer and its summary
// shows no component running; the protection components page shows them
// as the daemon last told them (running), takes no click and keeps its
// rows' own lines; going on (SIGCONT), it answers the questions left
// unanswered, its channel is kept, and everything reads as before. Stopped
// past the give-up limit, the same: only a socket's end makes it anew.
TEST_F(DesktopSuiteStoppedTest, ASuiteThatStopsAnsweringIsSaidNotToAnswerWithinSeconds)
{
    startProgram();
    const auto whole = [&] {
        return asTheSuiteSays() && popover().serviceState()->isWhole() && dashboard().serviceBand()->isHidden();
    };
    ASSERT_TRUE(settle(whole));
    popover().open();
    int closes = 0;
    KRSubscriptions following;
    following += m_Suite->configD->waitForDisconnect([&] { ++closes; });
    ASSERT_TRUE(m_Simulator->suspend());
    const double stopped = m_Clock->now();
    ASSERT_TRUE(settle([&] { return popover().serviceState()->absence() == UXDeployState::ConfigDNotAnswering; }));
    EXPECT_FALSE(dashboard().serviceBand()->isHidden());
    EXPECT_LE(m_Clock->now() - stopped, 2 * KRAnswerWatch::kQuietInterval + KRAnswerWatch::kProbeLimit + 0.5)
        << "a few seconds";
    EXPECT_EQ(popover().serviceState()->absence(), UXDeployState::ConfigDNotAnswering);
    EXPECT_EQ(dashboard().serviceLabel()->title(),
              QStringLiteral("Velka's configuration service is running but does not answer.\n"
                             "Velka connects to it as soon as it answers."));
    EXPECT_FALSE(dashboard().isSentraGuardEnabled() || dashboard().isSentraGateEnabled() ||
                 dashboard().isFirewallEnabled())
        << "the dashboard's summary reads nothing it said before as current";
    EXPECT_FALSE(dashboard().scanButton()->isEnabled());
    EXPECT_FALSE(dashboard().updateButton()->isEnabled());
    // The protection components page too: every row on, none that can move.
    using Rows = UXPopoverProtectionComponentsController;
    Rows &components = *dashboard().protectionComponentsController();
    components.view();
    for (Rows::Row row : {Rows::SentraGuard, Rows::SentraGate, Rows::Firewall}) {
        EXPECT_TRUE(components.rowSwitch(row)->boolValue()) << row;
        EXPECT_FALSE(components.rowSwitch(row)->isEnabled()) << row;
        EXPECT_NE(components.rowButton(row)->additionalTitle(), Rows::waitingLine()) << row;
    }

    const auto core = desktop->delegate()->core();
    ASSERT_TRUE(m_Simulator->resume());
    ASSERT_TRUE(settle(whole));
    Rows &again = *dashboard().protectionComponentsController();
    again.view();
    EXPECT_TRUE(again.rowSwitch(Rows::SentraGuard)->boolValue());
    EXPECT_TRUE(again.rowSwitch(Rows::SentraGuard)->isEnabled());
    EXPECT_TRUE(dashboard().updateButton()->isEnabled());
    ASSERT_TRUE(barrier());
    EXPECT_EQ(closes, 0) << "the channel kept";
    EXPECT_EQ(desktop->delegate()->core(), core);

    // Stopped past the give-up limit: kept all the same.
    ASSERT_TRUE(m_Simulator->suspend());
    const double stoppedAgain = m_Clock->now();
    ASSERT_TRUE(settle([&] { return m_Clock->now() - stoppedAgain > KRAnswerWatch::kGiveUpLimit + 5; }));
    EXPECT_EQ(popover().serviceState()->absence(), UXDeployState::ConfigDNotAnswering);
    ASSERT_TRUE(m_Simulator->resume());
    ASSERT_TRUE(settle(whole));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(closes, 0) << "the channel kept";
    EXPECT_EQ(m_Simulator->count(QStringLiteral("GET_CONFIG_REQUEST")), 0);
}

// A configuration daemon that drops everything it is sent, while the file
// checker ends and starts again: the program's question for the file
// checker's socket goes unanswered, is given up at its limit and asked
// again, on the one channel, kept for as long as it lasts (here ninety
// seconds). Within seconds the popover says the configuration
// service does not answer (grey caption, the band, no scan, no count,
// nothing of its last state); within ten seconds of the daemon answering
// again the file checker is connected and everything reads as before.
// Nothing of it is an error in the log.
TEST_F(DesktopSuiteStoppedTest, AConfigurationDaemonThatLeavesTheFileCheckersSocketUntoldKeepsItsChannel)
{
    startProgram();
    const auto counted = [&] {
        const UXPopoverFooterController &footer = *popover().footerController();
        return footer.isThreatCountKnown() && footer.threatCount() == 3;
    };
    const auto whole = [&] {
        return asTheSuiteSays() && popover().serviceState()->isWhole() && dashboard().serviceBand()->isHidden() &&
               !popover().captionView()->fillColor() && dashboard().scanButton()->isEnabled() && counted();
    };
    ASSERT_TRUE(settle(whole, 60000));
    popover().open();
    KRTest::LogCapture log(KRLogLevelDebug);
    const auto say = [&](const char *command) {
        ASSERT_EQ(m_Simulator->reply(QString::fromLatin1(command)).left(2), QStringLiteral("ok")) << command;
    };
    const QString channel = QStringLiteral("SUBSCRIBE_TO_QUESTION"); // once a channel, and once a silence
    int closes = 0;
    KRSubscriptions following;
    following += m_Suite->configD->waitForDisconnect([&] { ++closes; });
    KRTest::drainEvents();
    closes = 0;
    say("mute configd");
    say("kill fcheck");
    ASSERT_TRUE(settle([&] { return !m_Suite->fileCheck->isConnected(); }));
    const double lost = m_Clock->now(); // the socket is asked for at once
    const int channels = m_Simulator->count(channel);
    say("restart fcheck");
    ASSERT_TRUE(settle([&] { return !dashboard().serviceBand()->isHidden(); }));
    EXPECT_LE(m_Clock->now() - lost, KRConfigD::kQuestionTimeLimit + 0.5) << "a few seconds";
    EXPECT_GE(m_Simulator->count(QStringLiteral("GET_FCHECK_REQUEST uid")), 1);

    // Ninety seconds more.
    ASSERT_TRUE(settle([&] { return m_Clock->now() - lost >= 90; }, 120000));
    KRTest::drainEvents();
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("GET_FCHECK_REQUEST uid"), 3)) << "given up and asked again";
    EXPECT_EQ(m_Simulator->count(channel), channels) << "nothing subscribed anew";
    EXPECT_EQ(closes, 0) << "the channel kept";
    EXPECT_TRUE(m_Suite->configD->isSilent());
    EXPECT_FALSE(m_Suite->fileCheck->isConnected());
    EXPECT_EQ(popover().serviceState()->absence(), UXDeployState::ConfigDNotAnswering);
    EXPECT_EQ(dashboard().serviceLabel()->title(), UXPopoverServiceState::text(UXDeployState::ConfigDNotAnswering));
    EXPECT_EQ(popover().captionView()->fillColor(), UXPopoverServiceState::captionColor());
    EXPECT_FALSE(dashboard().scanButton()->isEnabled());
    EXPECT_FALSE(popover().footerController()->isThreatCountKnown());
    EXPECT_FALSE(dashboard().isSentraGuardEnabled()) << "nothing of its last state reads as current";

    say("unmute configd");
    const double answering = m_Clock->now();
    ASSERT_TRUE(settle([&] { return m_Suite->fileCheck->isConnected(); }));
    ASSERT_TRUE(settle(whole, 60000));
    EXPECT_LE(m_Clock->now() - answering, 10.0) << "within ten seconds of its answers";
    EXPECT_EQ(closes, 0) << "on the same channel";
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("KRFileCheck")), 0) << log.text().toStdString();
}

// The configuration daemon goes and comes back (again and again, as one
// that drops every connection) while the user is on a page: each new core
// shows that page again, and nothing else shows meanwhile: no dashboard
// in its place, no empty page, no deploy page with its first-launch text.
TEST_F(DesktopSuiteAwayTest, TheConfigurationDaemonsReturnKeepsTheUsersPage)
{
    startProgram();
    ASSERT_TRUE(settle([&] { return asTheSuiteSays(); }));
    popover().open();
    QStringList switches;
    popover().contentView()->setAnimationBlock(
        [&](const UXMultiView::Key &key) { switches << key.value_or(QStringLiteral("(none)")); });

    const struct
    {
        const char *page;
        std::function<void()> go;
        int returns;
    } cases[] = {
        {"protection components", [&] { dashboard().showProtectionComponents(); }, 1},
        {"notifications", [&] { popover().showNotifications(); }, 1},
        {"dashboard", [&] { popover().showDashboard(); }, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        c.go();
        const std::optional<QString> key = popover().activePageKey();
        ASSERT_TRUE(key);
        const bool notifications = c.page == std::string("notifications");
        for (int round = 0; round < c.returns; ++round) {
            switches.clear();
            const std::shared_ptr<UXCore> before = core();
            ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart configd")).left(2), QStringLiteral("ok"));
            ASSERT_TRUE(settle([&] { return core() != before && asTheSuiteSays(); }, 60000)) << round;
            ASSERT_TRUE(barrier());
            KRTest::drainEvents();
            for (const QString &shown : switches)
                EXPECT_EQ(shown, *key) << "round " << round << ": " << switches.join(u' ').toStdString();
            EXPECT_EQ(popover().activePageKey(), key);
            const UXPopoverMainPage &main = *popover().mainPageController();
            EXPECT_EQ(main.contentView()->activeViewKey(),
                      notifications ? main.notificationsPageController()->uid() : main.dashboardPageController()->uid());
        }
    }
    EXPECT_NE(popover().deployController()->textLabel()->title(), UXPopoverDeployControllerPro::deployText())
        << "nothing was installed: no first launch to speak of";
}

// The configuration daemon, or the agent that leads to it, stops while the
// program runs: the dashboard says so with the start's sentence, whole
// (never two sentences spliced together), the Update button shows no
// state and no time, nothing reads on; restarted, everything reads as the
// suite says.
TEST_F(DesktopSuiteAwayTest, TheDashboardSaysTheServiceStoppedAndShowsNoOldState)
{
    startProgram();
    const auto asTheSuiteSays = [&] { return this->asTheSuiteSays(); };
    ASSERT_TRUE(settle(asTheSuiteSays)) << "the scenario updated two hours ago, every component runs";
    EXPECT_TRUE(dashboard().serviceBand()->isHidden());
    EXPECT_FALSE(dashboard().updateButton()->additionalTitle().isEmpty()) << "the last update's time";

    const struct
    {
        QString daemon;
        UXDeployState absence;
        QString text;
    } cases[] = {
        {QStringLiteral("configd"), UXDeployState::ConfigDNotRunning,
         QStringLiteral("Velka's configuration service is not running.\nVelka connects to it as soon as it starts.")},
        {QStringLiteral("agent"), UXDeployState::AgentMissing,
         QStringLiteral("Velka's service is not running or is not installed on this computer.\n"
                        "Velka connects to the service as soon as it runs.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.daemon.toStdString());
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("kill ") + c.daemon).left(2), QStringLiteral("ok"));
        ASSERT_TRUE(settle([&] { return popover().serviceState()->absence() == c.absence; }, 60000));
        UXPopoverDashboardController &away = dashboard();
        EXPECT_FALSE(away.serviceBand()->isHidden());
        EXPECT_EQ(away.serviceLabel()->title(), c.text);
        UXPopoverButton &update = *away.updateButton();
        EXPECT_EQ(update.title(), QStringLiteral("Update"));
        EXPECT_TRUE(update.additionalTitle().isEmpty());
        EXPECT_FALSE(update.isEnabled());
        EXPECT_FALSE(away.scanButton()->isEnabled());
        EXPECT_FALSE(away.isSentraGuardEnabled() || away.isSentraGateEnabled() || away.isFirewallEnabled());

        ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart ") + c.daemon).left(2), QStringLiteral("ok"));
        ASSERT_TRUE(settle(asTheSuiteSays, 60000));
        EXPECT_TRUE(dashboard().serviceBand()->isHidden());
        EXPECT_TRUE(dashboard().updateButton()->isEnabled());
    }
}

// The file checker goes away a third into a scan: the result page shows
// what was found by then, under a title that does not say "complete".
TEST_F(DesktopSuiteAwayTest, AScanCutShortByTheFileCheckersEndIsNotCalledComplete)
{
    startProgram();
    // One threat at once, the rest an hour later: the file checker ends in between.
    ASSERT_EQ(m_Simulator
                  ->reply(QStringLiteral(
                      "scan { step { delay: 0.1 files_to_scan: 12 files_scanned: 4 threat { path: "
                      "\"/home/user/Downloads/found/file-1.bin\" name: \"Trojan.Generic.1\" } } "
                      "step { delay: 3600 files_scanned: 12 threat { path: \"/home/user/Downloads/found/file-2.bin\" } "
                      "threat { path: \"/home/user/Downloads/found/file-3.bin\" } } }"))
                  .left(2),
              QStringLiteral("ok"));
    popover().open();
    popover().showScan();
    const auto page = dashboard().scanPageController();
    ASSERT_TRUE(settle([&] { return page->menuController()->expressScanButton()->isEnabled(); }));
    ASSERT_TRUE(page->menuController()->expressScanButton()->sendAction());
    const auto scanner = core()->scanner();
    ASSERT_TRUE(settle([&] { return scanner->process() && scanner->process()->threatsCount() >= 1; }, 60000))
        << "the first of three threats";

    ASSERT_EQ(m_Simulator->reply(QStringLiteral("kill fcheck")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] { return !page->isStarted(); }, 60000));
    ASSERT_TRUE(scanner->process() && scanner->process()->isFinished());
    EXPECT_EQ(scanner->process()->threatsCount(), 1) << "cut short";
    EXPECT_EQ(page->title(), QStringLiteral("Scan interrupted"));
    ASSERT_TRUE(settle([&] { return page->activeSubPageKey() == page->userActionsController()->uid(); }))
        << "the threats found by then wait for the user";
    EXPECT_EQ(page->userActionsController()->scanResultLabel()->title(), QStringLiteral("Threats detected."));
}

// After a scan that left its threats for the user, whatever the file
// checker does the result page ends where the user can leave it and says
// what happened: gone, Neutralize says it is not running and the page stays
// usable (Neutralize, Details, Back); back, Neutralize is carried out and
// the summary shows with Done, and Details opens the scan's threats; gone
// while a request waits for its answer, the request fails, the summary
// says not all are neutralised, and Details opens the scan's page saying
// why it is empty.
TEST_F(DesktopSuiteAwayTest, TheScanResultPageMovesOnWhateverTheFileCheckerDoes)
{
    startProgram();
    popover().open();
    popover().showScan();
    const auto page = dashboard().scanPageController();
    UXPopoverScanResultUserActionsPageController &actions = *page->userActionsController();
    UXPopoverScanResultThreatsDetectedPageController &summary = *page->threatsDetectedController();
    const auto showing = [&](UXViewController &sub) { return page->activeSubPageKey() == sub.uid(); };
    const auto scanLeavingThreats = [&] {
        ASSERT_TRUE(settle([&] { return core()->isFileCheckConnected() && core()->hasThreatList(); }, 60000));
        ASSERT_TRUE(settle([&] { return page->menuController()->expressScanButton()->isEnabled(); }, 60000));
        ASSERT_TRUE(page->menuController()->expressScanButton()->sendAction());
        ASSERT_TRUE(settle([&] { return page->isStarted(); }, 60000));
        ASSERT_TRUE(settle([&] { return !page->isStarted() && !page->activeSubPageKey().isEmpty() &&
                                        !showing(*page->progressController()); }, 60000));
        ASSERT_TRUE(settle([&] { return showing(actions); }, 60000))
            << "the scan leaves its threats for the user: " << page->activeSubPageKey().toStdString();
    };
    // The scan leaves every threat to the user.
    core()->config()->setScanAutoActions(false);
    const auto say = [&](const char *command) {
        ASSERT_EQ(m_Simulator->reply(QString::fromLatin1(command)).left(2), QStringLiteral("ok")) << command;
    };
    // A request under way when the file checker goes away fails: the
    // summary says so.
    scanLeavingThreats();
    if (HasFatalFailure())
        return;
    const auto first = core()->scanner()->process()->threatStat();
    ASSERT_TRUE(first && !first->notNeutralized().isEmpty());
    say("mute fcheck");
    ASSERT_TRUE(actions.actionButton()->sendAction());
    ASSERT_TRUE(settle([&] { return !first->neutralizing().isEmpty(); }));
    say("unmute fcheck"); // new requests only: this one stays unanswered
    say("kill fcheck");
    ASSERT_TRUE(settle([&] { return showing(summary); }, 60000));
    EXPECT_FALSE(first->errors().isEmpty());
    EXPECT_EQ(summary.scanResultLabel()->title(), UXScanResult::headline(UXScanResult::Verdict::NotAllNeutralized));
    EXPECT_TRUE(summary.actionButton()->isEnabled()) << "Done";
    // Details with the file checker gone: the scan's page says why it is empty.
    const auto panel = [&] {
        return std::dynamic_pointer_cast<UXThreatPanelControllerPro>(popover().footerController()->threatPanelController());
    };
    ASSERT_TRUE(summary.detailsButton()->sendAction());
    ASSERT_TRUE(settle([&] { return panel() && panel()->window() && panel()->window()->isVisible(); }));
    EXPECT_EQ(panel()->activeContentViewController(), panel()->scanDetailsViewController());
    const UXLabel *note = panel()->scanDetailsViewController()->unavailableLabel();
    ASSERT_TRUE(note);
    EXPECT_TRUE(settle([&] { return !note->isHidden(); })) << "an empty page says why";
    EXPECT_EQ(note->title(),
              QStringLiteral("The scan's details cannot be shown: Velka's scanning service cannot be reached."));
    panel()->window()->close();
    say("restart fcheck");
    ASSERT_TRUE(settle([&] { return core()->isFileCheckConnected() && core()->hasThreatList(); }, 60000));

    // The next scan finds them again. Gone: Neutralize says the file
    // checker does not run, and the page stays usable.
    popover().open();
    popover().showScan();
    ASSERT_TRUE(settle([&] { return showing(*page->menuController()); }));
    scanLeavingThreats();
    if (HasFatalFailure())
        return;
    const auto stat = core()->scanner()->process()->threatStat();
    ASSERT_TRUE(stat);
    const qsizetype found = stat->notNeutralized().size();
    ASSERT_GT(found, 0);
    say("kill fcheck");
    ASSERT_TRUE(settle([&] { return !core()->isFileCheckConnected(); }, 60000));
    ASSERT_TRUE(actions.actionButton()->sendAction());
    ASSERT_TRUE(settle([&] { return !actions.note().isEmpty(); }));
    EXPECT_EQ(actions.textLabel()->title(), UXPopoverScanResultUserActionsPageController::notAvailableNote());
    EXPECT_TRUE(actions.actionButton()->isEnabled());
    EXPECT_TRUE(actions.detailsButton()->isEnabled());
    EXPECT_TRUE(page->isBackwardButtonEnabled());

    // Back: the threats are acted on with the new connection's records.
    say("restart fcheck");
    ASSERT_TRUE(settle([&] { return core()->isFileCheckConnected() && core()->hasThreatList(); }, 60000));
    ASSERT_TRUE(actions.actionButton()->sendAction());
    ASSERT_TRUE(settle([&] { return showing(summary); }, 60000)) << "the summary, once nothing is under way";
    EXPECT_TRUE(stat->neutralizing().isEmpty());
    EXPECT_EQ(stat->neutralized().size() + stat->errors().size(), found);
    EXPECT_TRUE(summary.actionButton()->isEnabled()) << "Done";
    EXPECT_TRUE(summary.detailsButton()->isEnabled());
    ASSERT_TRUE(summary.detailsButton()->sendAction());
    ASSERT_TRUE(settle([&] { return panel() && panel()->window() && panel()->window()->isVisible(); }))
        << "Details opens the scan's threats";
    EXPECT_EQ(panel()->activeContentViewController(), panel()->scanDetailsViewController());
    EXPECT_TRUE(panel()->scanDetailsViewController()->unavailableLabel()->isHidden());
}

// A failed update is notified once. The suite's last update failed before
// the program started: no notice. An update the user starts fails (the
// daemon refuses it): one notice, not repeated when the configuration
// daemon restarts twice (new cores, new managers) nor when the program
// starts again; the next failed start is a new one.
TEST_F(DesktopSuiteAwayTest, AFailedUpdateIsNotifiedOnce)
{
    const QString title = QStringLiteral("Update error");
    // The program's client has the daemon's last attempt.
    const auto knowsTheFailure = [&] { return m_Suite->configD->updateProcess()->lastError().has_value(); };
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("update EC_NETWORK_ERROR")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral(" finished: EC_NETWORK_ERROR"), 1));
    // A second on the wall clock after the failure, as the daemon's times go by seconds.
    const qint64 failed = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(KRTest::waitFor([&] { return QDateTime::currentSecsSinceEpoch() > failed; }));
    startProgram();
    ASSERT_TRUE(settle(knowsTheFailure));
    ASSERT_TRUE(barrier());
    KRTest::drainEvents();
    EXPECT_EQ(notifications->deliveredCount(title), 0) << "failed before the program started";

    ASSERT_EQ(m_Simulator->reply(QStringLiteral("refuse start_update EC_NETWORK_ERROR")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(dashboard().updateButton()->sendAction());
    ASSERT_TRUE(settle([&] { return notifications->deliveredCount(title) == 1; }));
    EXPECT_EQ(notifications->delivered().back()->imageName(), QStringLiteral("notification_update_error"));

    for (int restart = 0; restart < 2; ++restart) {
        const std::shared_ptr<UXCore> before = core();
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart configd")).left(2), QStringLiteral("ok"));
        ASSERT_TRUE(settle([&] {
            return core() != before && m_Suite->configD->isReady() &&
                   core()->updater()->state() == UXUpdaterStateFailed;
        }, 60000)) << restart;
        ASSERT_TRUE(barrier());
        KRTest::drainEvents();
        EXPECT_EQ(notifications->deliveredCount(title), 1) << "after restart " << restart;
    }

    // The program starts again, with clients of its own.
    const qint64 refused = QDateTime::currentSecsSinceEpoch();
    stopDesktop();
    m_Suite->terminate();
    m_Suite.reset();
    ASSERT_TRUE(KRTest::waitFor([&] { return QDateTime::currentSecsSinceEpoch() > refused; }));
    connectClients();
    startProgram();
    ASSERT_TRUE(settle(knowsTheFailure));
    ASSERT_TRUE(barrier());
    KRTest::drainEvents();
    EXPECT_EQ(notifications->deliveredCount(title), 1) << "nothing new since this start";

    ASSERT_TRUE(dashboard().updateButton()->sendAction());
    ASSERT_TRUE(settle([&] { return notifications->deliveredCount(title) == 2; })) << "a new failed start";
}

} // namespace
