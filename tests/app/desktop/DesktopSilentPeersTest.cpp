// Peers that take the program's question and never answer it, through the
// program as app/ assembles it in this process against velka-sim: the agent
// muted while the configuration daemon comes back (or while the agent
// itself comes back), the file checker muted while it comes back, and a
// configuration daemon that tells the file
// checker's socket only after the program's wait, every time. The program
// asks again at its limits, takes the first answer that still fits, asks
// no faster than its limits however long a peer stays silent, and is whole
// again within seconds of its peers answering.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/configd/KRConfigD.h"
#include "KR/scan/KRFileCheck.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/application/UXCore.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverServiceState.h"
#include "UX/toolkit/UXPopoverCaptionView.h"
#include "UX/toolkit/UXView.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "base/KRScheduler.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRSystemClock.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>

namespace {

// The simulated agent is as new as the program: nothing is installed.
class NoInstaller final : public UXAgentInstaller
{
public:
    void installAgent(const QString &, const KRAdminRights &, KRCompletion completion) override
    {
        ADD_FAILURE() << "an installation was asked for";
        KRScheduler::current().post(0, [completion] { completion(KRError::posix(100000 + 1)); });
    }
};

class DesktopSilentPeersTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        if (onTestClock())
            useFakeClock();
        connectClients();
    }

    void TearDown() override
    {
        if (m_Simulator) {
            for (const char *command : {"unmute agent", "unmute fcheck", "delay get_fcheck 0"})
                m_Simulator->command(QString::fromLatin1(command));
        }
        DesktopSuiteFixture::TearDown();
    }

    virtual bool onTestClock() const { return true; }

    double now() const { return KRScheduler::current().now(); }

    // The program, up with its first core and whole: every daemon answers,
    // the file checker reached.
    void startProgram()
    {
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        UXCoreServices services = coreServices();
        if (!onTestClock())
            services.clock = KRSystemClock::createSystemClock();
        desktop = VelkaDesktop::create(DesktopTest::environmentWithoutTray(
            m_Suite, services, deployRights, std::make_shared<NoInstaller>(), defaults));
        desktop->start();
        ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr; }, 60000));
        popover().open();
        ASSERT_TRUE(settle([&] { return whole(); }, 60000));
    }

    UXPopoverControllerPro &popover() const { return *desktop->popover(); }
    UXPopoverDashboardController &dashboard() const
    {
        UXPopoverDashboardController &page = *popover().mainPageController()->dashboardPageController();
        page.view();
        return page;
    }

    // What the user sees of a suite that answers: no band, the caption not
    // grey, the threats counted (the file checker reached).
    bool whole() const
    {
        const UXPopoverFooterController &footer = *popover().footerController();
        return popover().serviceState()->isWhole() && dashboard().serviceBand()->isHidden() &&
               !popover().captionView()->fillColor() && footer.isThreatCountKnown() && footer.threatCount() == 3 &&
               m_Suite->configD->isReady() && m_Suite->fileCheck->isConnected();
    }

    void say(const char *command)
    {
        ASSERT_EQ(m_Simulator->reply(QString::fromLatin1(command)).left(2), QStringLiteral("ok")) << command;
    }

    // The connections velka-sim's daemon has open (its status line), or -1.
    int connections(const char *daemon)
    {
        const QRegularExpression line(QStringLiteral("^  %1 \\w+ connections=(\\d+) ").arg(QLatin1String(daemon)));
        for (const QString &text : m_Simulator->command(QStringLiteral("status"))) {
            const auto match = line.match(text);
            if (match.hasMatch())
                return match.captured(1).toInt();
        }
        return -1;
    }

    // Lets the program run for that long on its clock.
    void wait(double seconds)
    {
        const double from = now();
        settle([&] { return now() - from >= seconds; }, 60000);
    }

    // While the agent is silent: the popover says what holds it up (grey
    // caption, the band) and the program keeps asking, once per wait.
    void expectTheAgentIsAskedAgainWhileSilent(double seconds)
    {
        const QString unanswered = QStringLiteral("agent (a request, muted: unanswered)");
        const int asked = m_Simulator->count(unanswered);
        const double from = now();
        ASSERT_TRUE(settle([&] { return !dashboard().serviceBand()->isHidden(); }));
        EXPECT_EQ(popover().captionView()->fillColor(), UXPopoverServiceState::captionColor());
        EXPECT_FALSE(m_Suite->configD->isConnected());
        wait(seconds - (now() - from));
        EXPECT_TRUE(m_Suite->configD->isAwaitingAgent());
        EXPECT_TRUE(KRAgentTokenReply::isNotAnsweringError(m_Suite->configD->agentError()));
        EXPECT_EQ(popover().serviceState()->absence(), UXDeployState::AgentNotAnswering);
        // velka-sim prints a question once it has read it, a moment after
        // the program sent it; the test clock stands still meanwhile.
        const int atLeast = int(seconds / KRConfigD::kAnswerWait);
        m_Simulator->waitForCount(unanswered, asked + atLeast, 10000);
        const int questions = m_Simulator->count(unanswered) - asked;
        EXPECT_GE(questions, atLeast) << "asked again at each limit";
        EXPECT_LE(questions, int(seconds / KRConfigD::kAnswerWait) + 2) << "and no faster";
        EXPECT_LE(m_Suite->agent->pendingRequestCount(),
                  int(KRVelkaAgentConnection::kQuestionTimeLimit / KRConfigD::kAnswerWait) + 1)
            << "the questions out stay few";
    }

    // Once the agent answers again: whole within seconds, the daemon's
    // channel open again.
    void expectWholeWithinSecondsOfTheAgentAnswering()
    {
        say("unmute agent");
        const double answering = now();
        ASSERT_TRUE(settle([&] { return m_Suite->configD->isConnected(); }, 15000));
        EXPECT_LE(now() - answering, KRConfigD::kAnswerWait + 0.5) << "the next question is answered";
        ASSERT_TRUE(settle([&] { return whole(); }, 15000));
        EXPECT_LE(now() - answering, KRConfigD::kAnswerWait + 3) << "within seconds of its answers";
        EXPECT_GE(connections("configd"), 1);
        EXPECT_GE(connections("fcheck"), 1);
        EXPECT_FALSE(m_Suite->configD->agentError());
    }
};

// The agent muted, then the configuration daemon killed and started again:
// the program's question for the daemon's socket is taken and never
// answered. It is asked again each time its limit passes for the eight
// seconds the agent stays mute; once the agent answers, the program has
// the daemon and the file checker again within seconds.
TEST_F(DesktopSilentPeersTest, AQuestionTheAgentDropsWhileTheDaemonRestartsIsAskedAgain)
{
    startProgram();
    say("mute agent");
    say("kill configd");
    ASSERT_TRUE(settle([&] { return !m_Suite->configD->isConnected(); }));
    say("restart configd");
    expectTheAgentIsAskedAgainWhileSilent(8);
    EXPECT_EQ(connections("configd"), 0);
    expectWholeWithinSecondsOfTheAgentAnswering();
}

// The agent killed and started again, then muted before the program asks
// it: the same, for the twelve seconds it stays mute.
TEST_F(DesktopSilentPeersTest, AQuestionTheRestartedAgentDropsIsAskedAgain)
{
    startProgram();
    say("kill agent");
    ASSERT_TRUE(settle([&] { return !m_Suite->configD->isConnected(); }));
    say("restart agent");
    say("mute agent");
    expectTheAgentIsAskedAgainWhileSilent(12);
    EXPECT_EQ(connections("configd"), 0);
    expectWholeWithinSecondsOfTheAgentAnswering();
}

// The file checker muted, killed and started again: the program connects
// and subscribes to the threat and quarantine lists, which the file checker
// takes and leaves unanswered. Once it answers again, the subscriptions are
// asked again at their limit: the threats are counted and both lists are
// there, on the one connection.
TEST_F(DesktopSilentPeersTest, ListSubscriptionsTheRestartedFileCheckerDropsAreAskedAgain)
{
    startProgram();
    const QString subscription = QStringLiteral(" SUBSCRIBE_TO_THREATS");
    say("mute fcheck");
    say("kill fcheck");
    ASSERT_TRUE(settle([&] { return !m_Suite->fileCheck->isConnected(); }));
    const int before = m_Simulator->count(subscription);
    say("restart fcheck");
    ASSERT_TRUE(settle([&] { return m_Suite->fileCheck->isConnected(); }, 15000));
    wait(3);
    EXPECT_FALSE(popover().footerController()->isThreatCountKnown()) << "no list yet: no count";
    say("unmute fcheck");
    const double answering = now();
    ASSERT_TRUE(settle([&] { return whole(); }, 60000));
    EXPECT_LE(now() - answering, KRFCheckConnection::kListTimeLimit + 1) << "asked again at the limit";
    const auto connection = m_Suite->fileCheck->connection();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(settle([&] { return connection->hasQuarantineList(); }, 15000));
    const auto quarantine = m_Suite->fileCheck->quarantine();
    ASSERT_TRUE(quarantine);
    EXPECT_TRUE(quarantine->isOpen());
    EXPECT_EQ(connections("fcheck"), 1);

    // Answered: asked no more.
    const int asked = m_Simulator->count(subscription);
    EXPECT_LE(asked - before, 2);
    wait(2 * KRFCheckConnection::kListTimeLimit);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(subscription), asked);
    EXPECT_TRUE(whole());
}

// On the wall clock: velka-sim keeps its own time.
class DesktopSlowDaemonTest : public DesktopSilentPeersTest
{
protected:
    bool onTestClock() const override { return false; }
};

// A configuration daemon that tells the file checker's socket only 3.5 s
// after each request, longer than the program waits: the file checker,
// killed and started again, is connected as soon as the first answer comes
// (the request asked again meanwhile is no reason to drop it), and once
// connected nothing more is asked.
TEST_F(DesktopSlowDaemonTest, AFileCheckerSocketToldLateEveryTimeIsTaken)
{
    constexpr double kLate = 3.5;
    static_assert(kLate > KRFileCheck::kSocketPathWait);
    startProgram();
    const QString request = QStringLiteral("GET_FCHECK_REQUEST");
    say("delay get_fcheck 3.5");
    say("kill fcheck");
    ASSERT_TRUE(settle([&] { return !m_Suite->fileCheck->isConnected(); }));
    const int before = m_Simulator->count(request);
    const double lost = now();
    say("restart fcheck");
    ASSERT_TRUE(settle([&] { return m_Suite->fileCheck->isConnected(); }, 15000));
    EXPECT_LE(now() - lost, kLate + 1) << "the first answer is taken";
    EXPECT_LE(m_Simulator->count(request) - before, 3);
    ASSERT_TRUE(settle([&] { return whole(); }, 60000));
    EXPECT_GE(connections("fcheck"), 1);

    // Connected: asked no more, whatever the answers still on their way.
    const int asked = m_Simulator->count(request);
    wait(KRFileCheck::kSocketPathWait + kLate + 1 - (now() - lost));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(request), asked);
    EXPECT_TRUE(whole());
    EXPECT_EQ(connections("fcheck"), 1) << "one connection, not one per late answer";
}

} // namespace
