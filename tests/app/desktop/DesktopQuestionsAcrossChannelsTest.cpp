// A connection to the configuration daemon made anew loses nothing the user
// sees or did, through the program as app/ assembles it in this process
// against velka-sim, on a test clock. A firewall question on screen stays
// across the daemon's restart, is not shown twice when the daemon asks it
// again, and its answer reaches the daemon on the new connection; one the
// daemon no longer asks (its firewall stopped meanwhile) says so in its
// window and closes. An answer the muted daemon dropped reaches it once it
// answers again. The camera question the same way. The popover's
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
// answer, and answers only the program's small question): the window goes
// when the user answers, the answer is held, and once the daemon answers
// again it asks the question again on a new connection, where the answer
// reaches it, once.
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
    EXPECT_GT(taken.first(), before) << "on a connection made anew";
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
