// A connection to the configuration daemon made anew loses nothing the user
// sees or did, through the program as app/ assembles it in this process
// against velka-sim, on a test clock. A firewall question on screen stays
// across the daemon's restart, is not shown twice when the daemon asks it
// again, and its answer reaches the daemon on the new connection; one the
// daemon no longer asks (its firewall stopped meanwhile) says so in its
// window and closes. An answer the muted daemon dropped reaches it once it
// answers again. The camera question the same way. A suite started again
// (killed whole, or its firewall) numbers its questions afresh: a question
// that reuses the number of the one on screen for another connection is
// shown in its own right, the old window says it is no longer asked, and
// the user's answer reaches only the question whose window they answered
// (never the new one, nor through an answer held). The popover's
// protection rows show the components running, not off and not waiting
// for the service, while the daemon is gone or muted.
#include "tests/app/desktop/DesktopAdministratorFixture.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/ProgramWindows.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/configd/KRConfigD.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXProtectionComponentButton.h"
#include "UX/privacy/UXMediaMonitorQuestionController.h"
#include "UX/shared/UXFirewallQuestionWindowController.h"
#include "UX/shared/UXQuestionWindow.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/UXLabel.h"
#include "app/VelkaDesktop.h"
#include "base/KRScheduler.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRegularExpression>

#include <memory>
#include <vector>

#include <csignal>

namespace {

using ComponentsPage = UXPopoverProtectionComponentsController;
using DesktopTest::showsLabel;

class DesktopQuestionsAcrossChannelsTest : public DesktopAdministratorFixture
{
protected:
    void SetUp() override { setUpInLanguage("en"); }

    void TearDown() override
    {
        if (m_Simulator)
            m_Simulator->command(QStringLiteral("unmute configd"));
        DesktopAdministratorFixture::TearDown();
    }

    // Asks a question; its serial.
    quint32 ask(const QString &command)
    {
        const QString reply = m_Simulator->reply(command);
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("question (\\d+) sent")).match(reply);
        EXPECT_TRUE(match.hasMatch()) << reply.toStdString();
        return match.hasMatch() ? match.captured(1).toUInt() : 0;
    }

    // The configuration daemon's connections as velka-sim numbers them: the
    // latest one a request came on.
    int latestConnection() const
    {
        int latest = 0;
        const QRegularExpression connection(QStringLiteral("^configd\\[(\\d+)\\]"));
        for (const QString &line : m_Simulator->lines())
            if (const auto match = connection.match(line); match.hasMatch())
                latest = std::max(latest, match.captured(1).toInt());
        return latest;
    }
    // The daemon's lines that took the answer to the question (it waited,
    // the daemon was not muted), with their connections.
    QList<int> answersTaken(quint32 serial, const char *action) const
    {
        QList<int> connections;
        const QString note = QStringLiteral("(question %1: %2)").arg(serial).arg(QLatin1String(action));
        const QRegularExpression connection(QStringLiteral("^configd\\[(\\d+)\\]"));
        for (const QString &line : m_Simulator->lines())
            if (line.contains(note) && !line.contains(QStringLiteral("muted")))
                connections << connection.match(line).captured(1).toInt();
        return connections;
    }

    // The program's question windows with the title, shown.
    static QList<UXQuestionWindow *> questionWindows(const QString &title)
    {
        QList<UXQuestionWindow *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = dynamic_cast<UXQuestionWindow *>(widget);
            if (window && window->isVisible() && window->windowTitle() == title)
                shown << window;
        }
        return shown;
    }
    static UXQuestionWindow *questionWindow(const QString &title)
    {
        const QList<UXQuestionWindow *> shown = questionWindows(title);
        return shown.size() == 1 ? shown.first() : nullptr;
    }
    // Answers the firewall's question once (not "Always").
    static void chooseOnce(UXBaseWindow &window)
    {
        for (QWidget *widget : window.findChildren<QWidget *>())
            if (auto *period = dynamic_cast<UXPopUpButton *>(widget))
                period->selectItemAtIndex(UXFirewallQuestionWindowController::UXDecisionPeriodOnce);
    }

    // The whole suite killed (SIGKILL: the agent, the daemons, its
    // questions) and started again in the same folder: it numbers its
    // questions from 1 again. Returns once the program knows it was gone.
    [[nodiscard]] bool killSuite()
    {
        // The programs it started for its questions outlive it: end them.
        std::vector<pid_t> programs;
        static const QRegularExpression started(QStringLiteral("(?:^|\\s)process \\S+ pid (\\d+)\\s*$"));
        for (const QString &line : m_Simulator->lines())
            if (const QRegularExpressionMatch match = started.match(line); match.hasMatch())
                programs.push_back(pid_t(match.captured(1).toLongLong()));
        if (::kill(pid_t(m_Simulator->processId()), SIGKILL) != 0)
            return false;
        m_Simulator.reset(); // waits for its end
        for (const pid_t program : programs)
            ::kill(program, SIGKILL);
        return settle([&] { return !m_Suite->configD->isConnected(); }, 20000);
    }
    [[nodiscard]] bool startSuiteAgain()
    {
        m_Simulator = std::make_unique<SimulatorProcess>(m_Dir.path());
        return m_Simulator->start();
    }
    // The firewall's window, showing the destination and port.
    static UXQuestionWindow *firewallWindowFor(const QString &address, const QString &port)
    {
        for (UXQuestionWindow *window : questionWindows(UX::localizedString("Firewall")))
            if (showsLabel(*window, address) && showsLabel(*window, port) &&
                !showsLabel(*window, UXFirewallQuestionWindowController::noLongerAskedLine()))
                return window;
        return nullptr;
    }
    // nc to 10.6.6.6:4444 asks the firewall, under the number given.
    quint32 askNc(quint32 serial)
    {
        return ask(QStringLiteral("question { serial: %1 origin: APP_MAC_FIREWALL connection { exe_path: "
                                  "\"/usr/bin/nc\" dst_address { address: \"10.6.6.6\" port: 4444 } "
                                  "divert: OUTPUT } }")
                       .arg(serial));
    }
    // The answer the user gives in the window: once, allow or deny.
    static void answerOnce(UXQuestionWindow &window, const char *button)
    {
        chooseOnce(window);
        UXButton *pressed = DesktopTest::button(window, UX::localizedString(button));
        ASSERT_TRUE(pressed);
        pressed->performClick();
    }
    // The new question (another connection, the old number) is shown in
    // its turn; whatever the user did in the old window never reached the
    // daemon; answering the new window answers the new question, once.
    void theNewQuestionAloneTakesAnAnswer(quint32 serial)
    {
        UXQuestionWindow *nc = nullptr;
        ASSERT_TRUE(settle([&] { return (nc = firewallWindowFor(QStringLiteral("10.6.6.6"), QStringLiteral("4444"))); },
                           30000))
            << "the new question is shown";
        ASSERT_TRUE(barrier());
        EXPECT_EQ(m_Simulator->count(QStringLiteral("(question %1:").arg(serial)), 0)
            << "nothing answered the new question before its window";
        answerOnce(*nc, "Deny");
        ASSERT_TRUE(settle([&] { return !answersTaken(serial, "deny").isEmpty(); }, 20000));
        ASSERT_TRUE(barrier());
        EXPECT_EQ(answersTaken(serial, "deny").size(), 1);
        EXPECT_EQ(m_Simulator->count(QStringLiteral("(question %1:").arg(serial)), 1) << "its own answer, once";
        EXPECT_EQ(m_Simulator->count(QStringLiteral(": allow")), 0) << "the Allow given for curl never went";
    }

    // The daemon gone, the client knows; then back, ready, and caught up:
    // what it asks again has come, and the program has decided what it no
    // longer asks.
    [[nodiscard]] bool restartConfigD()
    {
        say(QStringLiteral("kill configd"));
        if (!settle([&] { return !m_Suite->configD->isConnected(); }, 20000))
            return false;
        say(QStringLiteral("restart configd"));
        return backAndCaughtUp();
    }
    [[nodiscard]] bool backAndCaughtUp()
    {
        if (!settle([&] { return m_Suite->configD->isReady() && !m_Suite->configD->isSilent(); }, 30000) || !barrier())
            return false;
        // Answered in order: behind the question the program's managers
        // asked when the channel was made.
        const auto caughtUp = std::make_shared<bool>(false);
        m_Suite->configD->whenCaughtUp([caughtUp](bool caught) { *caughtUp = caught; });
        return settle([&] { return *caughtUp; }, 20000) && barrier();
    }
};

// A firewall question on screen across the daemon's restart: it stays, the
// daemon asks it again on the new connection and it is not shown twice,
// and the answer given then reaches the daemon there, once.
TEST_F(DesktopQuestionsAcrossChannelsTest, AFirewallQuestionStaysAcrossARestartAndItsAnswerGoesOnTheNewConnection)
{
    startProgram();
    const QString title = UX::localizedString("Firewall");
    const quint32 serial = ask(QStringLiteral("question firewall /usr/bin/curl 203.0.113.21 443"));
    UXQuestionWindow *window = nullptr;
    ASSERT_TRUE(settle([&] { return (window = questionWindow(title)) != nullptr; }, 10000));
    const int before = latestConnection();

    say(QStringLiteral("kill configd"));
    ASSERT_TRUE(settle([&] { return !m_Suite->configD->isConnected(); }, 20000));
    EXPECT_TRUE(window->isVisible()) << "stays while the daemon is gone";
    say(QStringLiteral("restart configd"));
    ASSERT_TRUE(backAndCaughtUp());
    EXPECT_GT(latestConnection(), before);
    EXPECT_EQ(questionWindows(title).size(), 1) << "asked again: shown once";
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(showsLabel(*window, UXFirewallQuestionWindowController::noLongerAskedLine()));

    chooseOnce(*window);
    UXButton *allow = DesktopTest::button(*window, UX::localizedString("Allow"));
    ASSERT_TRUE(allow);
    allow->performClick();
    ASSERT_TRUE(settle([&] { return !answersTaken(serial, "allow").isEmpty(); }, 20000));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(answersTaken(serial, "allow"), QList<int>{latestConnection()}) << "once, on the new connection";
    EXPECT_TRUE(questionWindows(title).isEmpty());
}

// A firewall question answered while the daemon is muted (it drops the
// answer): the window goes when the user answers, and once the daemon
// answers again the answer reaches it, once, on the connection open then
// (made anew, or the same one kept).
TEST_F(DesktopQuestionsAcrossChannelsTest, AnAnswerTheMutedDaemonDroppedReachesItOnceItAnswers)
{
    startProgram();
    const QString title = UX::localizedString("Firewall");
    const quint32 serial = ask(QStringLiteral("question firewall /usr/bin/curl 203.0.113.22 443"));
    UXQuestionWindow *window = nullptr;
    ASSERT_TRUE(settle([&] { return (window = questionWindow(title)) != nullptr; }, 10000));
    const int before = latestConnection();

    say(QStringLiteral("mute configd"));
    chooseOnce(*window);
    UXButton *deny = DesktopTest::button(*window, UX::localizedString("Deny"));
    ASSERT_TRUE(deny);
    deny->performClick();
    EXPECT_TRUE(questionWindows(title).isEmpty()) << "answered";
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("(question %1: deny)").arg(serial), 1, 10000));
    const double answered = now();
    ASSERT_TRUE(settle([&] { return now() - answered > 20; }, 30000));
    EXPECT_TRUE(answersTaken(serial, "deny").isEmpty()) << "dropped while muted";

    say(QStringLiteral("unmute configd"));
    ASSERT_TRUE(settle([&] { return !answersTaken(serial, "deny").isEmpty(); }, 30000));
    ASSERT_TRUE(backAndCaughtUp());
    const QList<int> taken = answersTaken(serial, "deny");
    ASSERT_EQ(taken.size(), 1) << "once";
    EXPECT_GE(taken.first(), before);
    EXPECT_EQ(taken.first(), latestConnection()) << "on the connection open when it answers again";
    EXPECT_TRUE(questionWindows(title).isEmpty()) << "not shown again";
}

// A question the daemon no longer asks: the firewall stopped while the
// daemon was gone. Back, the daemon asks it no more; its window says so,
// takes no answer and closes on its own, and nothing was answered.
TEST_F(DesktopQuestionsAcrossChannelsTest, AQuestionTheDaemonNoLongerAsksSaysSoAndCloses)
{
    startProgram();
    const QString title = UX::localizedString("Firewall");
    const quint32 serial = ask(QStringLiteral("question firewall /usr/bin/curl 203.0.113.23 443"));
    UXQuestionWindow *window = nullptr;
    ASSERT_TRUE(settle([&] { return (window = questionWindow(title)) != nullptr; }, 10000));

    say(QStringLiteral("kill configd"));
    ASSERT_TRUE(settle([&] { return !m_Suite->configD->isConnected(); }, 20000));
    say(QStringLiteral("stop firewall"));
    say(QStringLiteral("restart configd"));
    ASSERT_TRUE(settle([&] { return showsLabel(*window, UXFirewallQuestionWindowController::noLongerAskedLine()); },
                       30000));
    EXPECT_TRUE(window->isVisible());
    UXButton *allow = DesktopTest::button(*window, UX::localizedString("Allow"));
    ASSERT_TRUE(allow);
    EXPECT_FALSE(allow->isEnabled());
    allow->performClick();
    const double over = now();
    ASSERT_TRUE(settle([&] { return !window->isVisible(); }, 20000));
    EXPECT_LE(now() - over, UXFirewallQuestionWindowController::kNoLongerAskedDelay + 1);
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(answersTaken(serial, "allow").isEmpty());
    EXPECT_EQ(m_Simulator->count(QStringLiteral("(question %1:").arg(serial)), 0) << "nothing answered";
}

// The camera question across the daemon's restart: it stays, is shown once,
// and "Allow Once" reaches the daemon on the new connection.
TEST_F(DesktopQuestionsAcrossChannelsTest, ACameraQuestionStaysAcrossARestart)
{
    startProgram();
    const QString title = UX::localizedString("Privacy Protection");
    const quint32 serial = ask(QStringLiteral("question camera zoom"));
    UXQuestionWindow *window = nullptr;
    ASSERT_TRUE(settle([&] { return (window = questionWindow(title)) != nullptr; }, 10000));
    ASSERT_TRUE(restartConfigD());
    EXPECT_EQ(questionWindows(title).size(), 1);
    EXPECT_TRUE(window->isVisible());
    UXButton *once = DesktopTest::button(*window, UX::localizedString("Allow Once"));
    ASSERT_TRUE(once);
    once->performClick();
    ASSERT_TRUE(settle([&] { return !answersTaken(serial, "allow").isEmpty(); }, 20000));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(answersTaken(serial, "allow"), QList<int>{latestConnection()});
}

// The whole suite killed under a firewall question on screen (curl) and
// started again, asking at once about another connection (nc) under the
// same number: the user's Allow for curl, given while the suite was gone
// (held) or after it was back (in the window now saying curl is no longer
// asked), reaches nothing; nc is shown in its own right and takes only its
// own answer.
TEST_F(DesktopQuestionsAcrossChannelsTest, ASuiteStartedAgainReusingTheNumberGetsOnlyTheAnswerToItsOwnWindow)
{
    startProgram();
    const QString title = UX::localizedString("Firewall");
    for (const bool answerWhileGone : {true, false}) {
        SCOPED_TRACE(answerWhileGone ? "answered while the suite was gone" : "answered after it was back");
        const quint32 serial = ask(QStringLiteral("question firewall /usr/bin/curl 10.3.3.7 443"));
        UXQuestionWindow *curl = nullptr;
        ASSERT_TRUE(settle([&] { return (curl = firewallWindowFor(QStringLiteral("10.3.3.7"), QStringLiteral("443"))); },
                           10000));
        ASSERT_TRUE(killSuite());
        if (answerWhileGone) {
            answerOnce(*curl, "Allow");
            EXPECT_TRUE(questionWindows(title).isEmpty()) << "answered";
        }
        ASSERT_TRUE(startSuiteAgain());
        EXPECT_EQ(askNc(serial), serial);
        if (!answerWhileGone) {
            ASSERT_TRUE(settle([&] { return showsLabel(*curl, UXFirewallQuestionWindowController::noLongerAskedLine()); },
                               30000));
            EXPECT_FALSE(showsLabel(*curl, QStringLiteral("10.6.6.6"))) << "the window still names curl's connection";
            answerOnce(*curl, "Allow");
        }
        theNewQuestionAloneTakesAnAnswer(serial);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(settle([&] { return questionWindows(title).isEmpty(); }, 20000));
    }
}

// The same with the suite running: its firewall exits and starts again, and
// asks about nc under the number of the curl question on screen.
TEST_F(DesktopQuestionsAcrossChannelsTest, AFirewallStartedAgainReusingTheNumberGetsOnlyTheAnswerToItsOwnWindow)
{
    startProgram();
    const quint32 serial = ask(QStringLiteral("question firewall /usr/bin/curl 10.3.3.7 443"));
    UXQuestionWindow *curl = nullptr;
    ASSERT_TRUE(
        settle([&] { return (curl = firewallWindowFor(QStringLiteral("10.3.3.7"), QStringLiteral("443"))); }, 10000));
    const int connection = latestConnection();
    say(QStringLiteral("exit firewall"));
    say(QStringLiteral("start firewall"));
    EXPECT_EQ(askNc(serial), serial);
    ASSERT_TRUE(
        settle([&] { return showsLabel(*curl, UXFirewallQuestionWindowController::noLongerAskedLine()); }, 30000));
    answerOnce(*curl, "Allow");
    theNewQuestionAloneTakesAnAnswer(serial);
    EXPECT_EQ(latestConnection(), connection) << "all on the one connection";
}

// A camera question on screen, the whole suite killed and started again,
// asking at once about the microphone for another program under the same
// number: the camera window says it is no longer asked and its answer goes
// nowhere; the microphone question is shown and takes its own answer.
TEST_F(DesktopQuestionsAcrossChannelsTest, ACameraQuestionsNumberReusedAfterARestartIsANewQuestion)
{
    startProgram();
    const QString title = UX::localizedString("Privacy Protection");
    const quint32 serial = ask(QStringLiteral("question camera zoom"));
    UXQuestionWindow *camera = nullptr;
    ASSERT_TRUE(settle([&] { return (camera = questionWindow(title)) != nullptr; }, 10000));
    ASSERT_TRUE(showsLabel(*camera, UX::localizedString("Camera Access")));
    ASSERT_TRUE(killSuite());
    ASSERT_TRUE(startSuiteAgain());
    EXPECT_EQ(ask(QStringLiteral("question { serial: %1 origin: APP_MAC_MEDIA_MONITOR mediaDevice { uid: 0 gid: 0 "
                                 "pid: 0 mediaType: AUDIO name: \"skype\" } }")
                      .arg(serial)),
              serial);
    ASSERT_TRUE(settle([&] { return showsLabel(*camera, UXMediaMonitorQuestionController::noLongerAskedLine(2)); },
                       30000));
    EXPECT_FALSE(showsLabel(*camera, UX::localizedString("Microphone Access")));
    UXButton *once = DesktopTest::button(*camera, UX::localizedString("Allow Once"));
    ASSERT_TRUE(once);
    once->performClick();

    UXQuestionWindow *microphone = nullptr;
    ASSERT_TRUE(settle([&] {
        microphone = questionWindow(title);
        return microphone && showsLabel(*microphone, UX::localizedString("Microphone Access")) &&
               !showsLabel(*microphone, UXMediaMonitorQuestionController::noLongerAskedLine(1));
    }, 30000)) << "the microphone question is shown";
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(QStringLiteral("(question %1:").arg(serial)), 0) << "the camera's answer went nowhere";
    UXButton *block = DesktopTest::button(*microphone, UX::localizedString("Block"));
    ASSERT_TRUE(block);
    block->performClick();
    ASSERT_TRUE(settle([&] { return !answersTaken(serial, "deny").isEmpty(); }, 20000));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(QStringLiteral("(question %1:").arg(serial)), 1) << "its own answer, once";
}

// The popover's protection rows while the configuration daemon is gone,
// back, and muted: the components show running, never off and never
// waiting for the service; while it is gone they take no click.
TEST_F(DesktopQuestionsAcrossChannelsTest, TheProtectionRowsShowTheComponentsRunningAcrossARestartAndAMute)
{
    startProgram();
    desktop->popover()->open();
    UXPopoverDashboardController &dashboard = *desktop->popover()->mainPageController()->dashboardPageController();
    dashboard.view();
    dashboard.showProtectionComponents();
    const auto rows = {ComponentsPage::SentraGuard, ComponentsPage::SentraGate, ComponentsPage::Firewall};
    const QString waiting = ComponentsPage::waitingLine();
    // The page of the core in use (a new channel brings a new core).
    const auto page = [&]() -> ComponentsPage & {
        UXPopoverDashboardController &current = *desktop->popover()->mainPageController()->dashboardPageController();
        current.view();
        return *current.protectionComponentsController();
    };
    const auto allRunning = [&](bool usable) {
        for (ComponentsPage::Row row : rows) {
            ComponentsPage &components = page();
            components.view();
            if (!components.rowSwitch(row)->boolValue() || components.rowButton(row)->additionalTitle() == waiting ||
                components.rowSwitch(row)->isEnabled() != usable)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(settle([&] { return allRunning(true); }, 20000));

    say(QStringLiteral("kill configd"));
    ASSERT_TRUE(settle([&] { return !m_Suite->configD->isConnected(); }, 20000));
    KRTest::drainEvents();
    EXPECT_TRUE(allRunning(false)) << "gone: as last known, no click";
    const double gone = now();
    ASSERT_TRUE(settle([&] { return now() - gone > 5; }, 20000));
    EXPECT_TRUE(allRunning(false));
    say(QStringLiteral("restart configd"));
    ASSERT_TRUE(settle([&] { return allRunning(true); }, 30000));

    say(QStringLiteral("mute configd"));
    const double muted = now();
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(settle([&] { return now() - muted > 5 * (step + 1); }, 20000));
        for (ComponentsPage::Row row : rows) {
            EXPECT_TRUE(page().rowSwitch(row)->boolValue()) << row;
            EXPECT_NE(page().rowButton(row)->additionalTitle(), waiting) << row;
        }
    }
    say(QStringLiteral("unmute configd"));
    ASSERT_TRUE(settle([&] { return allRunning(true); }, 30000));
}

} // namespace
