// Peers that take the program's question and never answer it, through the
// program as app/ assembles it in this process against velka-sim: the agent
// muted while the configuration daemon comes back (or while the agent
// itself comes back); the configuration daemon muted while it comes back,
// or from before the program starts; the file checker muted while it comes
// back; and a configuration daemon that tells the file checker's socket
// late. The agent is asked again at its limits; a daemon connection whose
// answers do not come is kept (the daemon said not to answer while nothing
// comes from it), never made anew; and the program is whole again within
// seconds of its peers answering: components, switches, the file checker
// with its lists, the question channel, the quarantine following the
// volumes.
#include "tests/app/desktop/DesktopSilentSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAgentTokenReply.h"
#include "KR/configd/KRConfigD.h"
#include "KR/io/KRAnswerWatch.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/sys/KRMountObserver.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXPopoverServiceState.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/toolkit/UXPopoverCaptionView.h"
#include "UX/toolkit/UXView.h"
#include "platform/KRFakeMountSource.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"

namespace {

class DesktopSilentPeersTest : public DesktopSilentSuiteFixture
{
protected:
    void SetUp() override
    {
        DesktopSilentSuiteFixture::SetUp();
        ASSERT_TRUE(m_Volumes);
    }

    void TearDown() override
    {
        DesktopSilentSuiteFixture::TearDown();
        m_Volumes.reset();
    }

    // The program's volumes come from a mount source the test drives.
    std::shared_ptr<KRMountObserver> volumes() override
    {
        m_Volumes = KRMountObserver::create(m_Mounts);
        return m_Volumes;
    }

    // The program, up with its first core and whole: every daemon answers,
    // the file checker reached.
    void startProgram()
    {
        launchProgram();
        ASSERT_TRUE(settle([&] { return core() != nullptr; }, 60000));
        popover().open();
        ASSERT_TRUE(settle([&] { return whole(); }, 60000));
    }

    // What the user sees of a suite that answers: no band, the caption not
    // grey, the components running and their switches usable, the threats
    // counted and in the threat panel with the quarantine (the file checker
    // reached with its lists).
    bool whole() const
    {
        if (!core())
            return false;
        const UXPopoverFooterController &footer = *popover().footerController();
        return popover().serviceState()->isWhole() && dashboard().serviceBand()->isHidden() &&
               !popover().captionView()->fillColor() && footer.isThreatCountKnown() && footer.threatCount() == 3 &&
               m_Suite->configD->isReady() && m_Suite->fileCheck->isConnected() && componentsShown() &&
               threatPanelShows(3, 1);
    }

    bool componentsShown() const
    {
        using Rows = UXPopoverProtectionComponentsController;
        Rows &components = *dashboard().protectionComponentsController();
        components.view();
        if (!dashboard().isSentraGuardEnabled())
            return false;
        for (Rows::Row row : {Rows::SentraGuard, Rows::SentraGate, Rows::Firewall}) {
            if (!components.rowSwitch(row)->boolValue() || !components.rowSwitch(row)->isEnabled())
                return false;
        }
        return true;
    }

    bool threatPanelShows(int threats, int entries) const
    {
        const UXThreatPanelControllerPro *panel = threatPanel();
        if (!panel)
            return false;
        const auto threatRegistry = panel->threatViewController()->threatRegistry();
        const auto quarantine = panel->quarantineViewController()->threatRegistry();
        return threatRegistry && quarantine && threatRegistry->isOpen() && quarantine->isOpen() &&
               threatRegistry->count() == threats && quarantine->count() == entries;
    }

    // Lines velka-sim printed that contain the text.
    int printed(const char *text) const { return m_Simulator->count(QString::fromLatin1(text)); }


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
        m_Simulator->waitForCount(unanswered, asked + atLeast);
        const int questions = m_Simulator->count(unanswered) - asked;
        EXPECT_GE(questions, atLeast) << "asked again at each limit";
        EXPECT_LE(questions, int(seconds / KRConfigD::kAnswerWait) + 2) << "and no faster";
        EXPECT_LE(m_Suite->agent->pendingRequestCount(),
                  int(KRVelkaAgentConnection::kQuestionTimeLimit / KRConfigD::kAnswerWait) + 1)
            << "the questions out stay few";
    }

    // While the configuration daemon answers nothing of what a new channel
    // asks: the program says so (no core yet, or the popover's band), and
    // keeps the one channel. channels: the channels velka-sim had seen before.
    void expectTheDaemonsChannelIsKeptWhileSilent(int channels)
    {
        if (core()) {
            EXPECT_EQ(popover().serviceState()->absence(), UXDeployState::ConfigDNotAnswering);
            EXPECT_FALSE(dashboard().serviceBand()->isHidden());
            EXPECT_FALSE(dashboard().isSentraGuardEnabled()) << "nothing it said before reads as current";
        }
        EXPECT_FALSE(m_Suite->configD->isReady());
        EXPECT_TRUE(m_Suite->configD->isConnected());
        // A channel subscribes to the questions once, until the daemon answers.
        EXPECT_EQ(printed("SUBSCRIBE_TO_QUESTION") - channels, 1) << "one channel, kept";
        EXPECT_EQ(printed("GET_CONFIG_REQUEST"), 0);
    }

    // Within ten seconds of the configuration daemon answering again, the
    // program is whole and a firewall question shows its window.
    void expectWholeWithinTenSecondsOfTheDaemonAnswering()
    {
        say("unmute configd");
        const double answering = now();
        if (!core()) {
            ASSERT_TRUE(settle([&] { return core() != nullptr; }, 30000));
            popover().open();
        }
        ASSERT_TRUE(settle([&] { return whole(); }, 30000));
        say("question firewall /usr/bin/curl 10.3.3.3 443");
        ASSERT_TRUE(settle([&] { return UXTest::shownWindow(QStringLiteral("Firewall")) != nullptr; }, 30000))
            << "the question channel";
        EXPECT_LE(now() - answering, 10.0) << "within ten seconds";
        EXPECT_FALSE(m_Suite->configD->isSilent());
        EXPECT_EQ(m_Simulator->figure("configd", "connections"), 1) << "on the channel it kept";
    }

    // The file checker muted, killed and started again, and silent for
    // that long: the new connection, whose lists do not come, is kept, the
    // file checker said not to answer meanwhile. A volume change comes in
    // the middle of it.
    void silenceTheFileCheckerAcrossItsRestart(double seconds)
    {
        say("mute fcheck");
        say("kill fcheck");
        ASSERT_TRUE(settle([&] { return !m_Suite->fileCheck->isConnected(); }));
        const int before = printed(" SUBSCRIBE_TO_THREATS");
        say("restart fcheck");
        ASSERT_TRUE(settle([&] { return m_Suite->fileCheck->isConnected(); }));
        const double restarted = now();
        int reachable = 0;
        auto slot = m_Suite->fileCheck->subscribeToReachability([&] { reachable += m_Suite->fileCheck->isReachable(); });
        wait(seconds / 2);
        changeTheVolumes();
        wait(seconds - (now() - restarted));
        EXPECT_FALSE(popover().footerController()->isThreatCountKnown()) << "no list: no count";
        EXPECT_FALSE(popover().serviceState()->isFileCheckerReachable());
        EXPECT_TRUE(popover().serviceState()->isFileCheckerSilent());
        EXPECT_EQ(popover().serviceState()->currentText(), UXPopoverServiceState::fileCheckerSilentText());
        EXPECT_EQ(reachable, 0) << "never read as reachable";
        slot->unsubscribe();
        EXPECT_FALSE(threatPanelShows(3, 1));
        // The restart's connection subscribes to the threats once, and stays.
        EXPECT_EQ(printed(" SUBSCRIBE_TO_THREATS") - before, 1) << "one connection";
        EXPECT_EQ(printed("ENUMERATE_DISKS_REQUEST"), 0);
    }

    // A volume mounted, or unmounted when it is.
    void changeTheVolumes()
    {
        KRDiskDescription usb;
        usb.volumePath = QStringLiteral("/media/user/USB");
        usb.volumeUUID = QStringLiteral("0b5e1a2c-2222-4a4a-8c8c-123456789abc");
        usb.fileSystemType = QStringLiteral("vfat");
        usb.source = QStringLiteral("/dev/sdb1");
        usb.device = QStringLiteral("sdb1");
        if (std::exchange(m_Mounted, !m_Mounted))
            m_Mounts->disappear(usb);
        else
            m_Mounts->appear(usb);
    }

    // Each volume change subscribes the quarantine again, and the file
    // checker's end of the old subscription lets the next change do so too.
    void expectEachVolumeChangeSubscribesTheQuarantineAgain(int changes)
    {
        const QString subscription = QStringLiteral(" SUBSCRIBE_TO_QUARANTINE");
        for (int change = 0; change < changes; ++change) {
            SCOPED_TRACE(change);
            KRFileThreatRegistry::Ptr quarantine;
            ASSERT_TRUE(settle([&] {
                quarantine = m_Suite->fileCheck->quarantine();
                return quarantine && !quarantine->inResubscribeState() && quarantine->count() == 1;
            }));
            const int before = m_Simulator->count(subscription);
            changeTheVolumes();
            ASSERT_TRUE(m_Simulator->waitForCount(subscription, before + 1)) << "subscribed again";
            ASSERT_TRUE(settle([&] { return !quarantine->inResubscribeState() && quarantine->count() == 1; }));
            EXPECT_EQ(m_Suite->fileCheck->quarantine(), quarantine) << "on the same connection";
        }
    }

    // Once the agent answers again: whole within seconds, the daemon's
    // channel open again.
    void expectWholeWithinSecondsOfTheAgentAnswering()
    {
        say("unmute agent");
        const double answering = now();
        ASSERT_TRUE(settle([&] { return m_Suite->configD->isConnected(); }));
        EXPECT_LE(now() - answering, KRConfigD::kAnswerWait + 0.5) << "the next question is answered";
        ASSERT_TRUE(settle([&] { return whole(); }));
        EXPECT_LE(now() - answering, KRConfigD::kAnswerWait + 3) << "within seconds of its answers";
        EXPECT_GE(m_Simulator->figure("configd", "connections"), 1);
        EXPECT_GE(m_Simulator->figure("fcheck", "connections"), 1);
        EXPECT_FALSE(m_Suite->configD->agentError());
    }

    std::shared_ptr<KRFakeMountSource> m_Mounts = std::make_shared<KRFakeMountSource>();
    std::shared_ptr<KRMountObserver> m_Volumes;
    bool m_Mounted = false;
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
    EXPECT_EQ(m_Simulator->figure("configd", "connections"), 0);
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
    EXPECT_EQ(m_Simulator->figure("configd", "connections"), 0);
    expectWholeWithinSecondsOfTheAgentAnswering();
}

// The configuration daemon muted, killed and started again: the program's
// new channel takes the subscriptions, which the daemon drops with
// everything else. For the twelve seconds that lasts the popover says the
// configuration service does not answer, and the channel is kept; within
// ten seconds of the daemon answering again (a probe) the program has sent
// everything again on it and is whole, with the question channel.
TEST_F(DesktopSilentPeersTest, AConfigurationDaemonThatDropsWhatItsRestartIsAskedKeepsItsChannel)
{
    startProgram();
    say("mute configd");
    say("kill configd");
    ASSERT_TRUE(settle([&] { return !m_Suite->configD->isConnected(); }));
    const int channels = printed("SUBSCRIBE_TO_QUESTION");
    say("restart configd");
    const double restarted = now();
    ASSERT_TRUE(settle([&] { return popover().serviceState()->absence() == UXDeployState::ConfigDNotAnswering; }));
    // What the popover says from then on, at each change.
    std::vector<std::optional<UXDeployState>> said;
    KRSubscriptions following;
    following += popover().serviceState()->subscribe([&] { said.push_back(popover().serviceState()->absence()); });
    wait(12 - (now() - restarted));
    expectTheDaemonsChannelIsKeptWhileSilent(channels);
    expectWholeWithinTenSecondsOfTheDaemonAnswering();
    // The channel never read as answering, nor as anything but the daemon
    // not answering, until the program was whole.
    ASSERT_FALSE(said.empty());
    EXPECT_FALSE(said.back());
    for (size_t i = 0; i + 1 < said.size(); ++i)
        EXPECT_EQ(said[i], UXDeployState::ConfigDNotAnswering) << "change " << i;
}

// The configuration daemon muted before the program starts, for 5 to 40
// seconds: no core meanwhile, its one channel kept; within ten seconds of
// its answering, the program is whole.
class DesktopDaemonSilentFromTheStartTest : public DesktopSilentPeersTest, public ::testing::WithParamInterface<double>
{
protected:
    void beforeTheProgram() override { say("mute configd"); }
};

TEST_P(DesktopDaemonSilentFromTheStartTest, TheProgramIsWholeWithinSecondsOfTheDaemonAnswering)
{
    const double started = now();
    launchProgram();
    wait(GetParam());
    EXPECT_FALSE(core());
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("SUBSCRIBE_TO_QUESTION"), 1));
    expectTheDaemonsChannelIsKeptWhileSilent(0);
    if (now() - started > KRConfigD::kSubscriptionTimeLimit + 1)
        EXPECT_TRUE(m_Suite->configD->isSilent());
    expectWholeWithinTenSecondsOfTheDaemonAnswering();
}

INSTANTIATE_TEST_SUITE_P(Waits, DesktopDaemonSilentFromTheStartTest, ::testing::Values(5.0, 17.0, 40.0));

// The file checker muted, killed and started again, silent for over thirty
// seconds: within ten seconds of its answering again, its threat and
// quarantine lists are asked for and the threats are counted and shown with
// the quarantine, on one connection, which then stays.
TEST_F(DesktopSilentPeersTest, AFileCheckerSilentAcrossItsRestartIsAskedForItsListsWithinSeconds)
{
    startProgram();
    silenceTheFileCheckerAcrossItsRestart(31);
    const int threats = printed(" SUBSCRIBE_TO_THREATS");
    const int quarantine = printed(" SUBSCRIBE_TO_QUARANTINE");
    say("unmute fcheck");
    const double answering = now();
    ASSERT_TRUE(settle([&] { return whole(); }, 30000));
    EXPECT_LE(now() - answering, 10.0) << "within ten seconds";
    EXPECT_GT(printed(" SUBSCRIBE_TO_THREATS"), threats);
    EXPECT_GT(printed(" SUBSCRIBE_TO_QUARANTINE"), quarantine);
    EXPECT_EQ(m_Simulator->figure("fcheck", "connections"), 1);

    // Answered: asked no more, and the connection stays.
    const auto connection = m_Suite->fileCheck->connection();
    const int asked = printed(" SUBSCRIBE_TO_THREATS");
    wait(3 * KRFCheckConnection::kSubscriptionTimeLimit);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(printed(" SUBSCRIBE_TO_THREATS"), asked);
    EXPECT_EQ(m_Suite->fileCheck->connection(), connection);
    EXPECT_TRUE(whole());
}

// The quarantine follows every volume change: before the file checker's
// silence, and after it, when the ends of the subscriptions it took and
// dropped never came.
TEST_F(DesktopSilentPeersTest, TheQuarantineFollowsEveryVolumeChangeAfterASilentFileChecker)
{
    startProgram();
    expectEachVolumeChangeSubscribesTheQuarantineAgain(2);
    silenceTheFileCheckerAcrossItsRestart(31);
    say("unmute fcheck");
    ASSERT_TRUE(settle([&] { return whole(); }, 30000));
    expectEachVolumeChangeSubscribesTheQuarantineAgain(6);
}

// On the wall clock: velka-sim keeps its own time.
class DesktopSlowDaemonTest : public DesktopSilentPeersTest
{
protected:
    bool onTestClock() const override { return false; }
};

// A configuration daemon that tells the file checker's socket only 4 s
// after each request, within its limit: the file checker, killed and
// started again, is connected as soon as the answer comes, asked for once,
// and the daemon's channel stays.
TEST_F(DesktopSlowDaemonTest, AFileCheckerSocketToldSlowlyWithinItsLimitIsTaken)
{
    constexpr double kLate = 4;
    static_assert(kLate < KRConfigD::kQuestionTimeLimit);
    startProgram();
    const QString request = QStringLiteral("GET_FCHECK_REQUEST");
    const int channels = printed("SUBSCRIBE_TO_QUESTION");
    say("delay get_fcheck 4");
    say("kill fcheck");
    ASSERT_TRUE(settle([&] { return !m_Suite->fileCheck->isConnected(); }));
    const int before = m_Simulator->count(request);
    say("restart fcheck");
    ASSERT_TRUE(settle([&] { return m_Suite->fileCheck->isConnected(); }));
    ASSERT_TRUE(settle([&] { return whole(); }, 60000));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(m_Simulator->count(request) - before, 1) << "asked once";
    EXPECT_EQ(printed("SUBSCRIBE_TO_QUESTION"), channels) << "the daemon's channel stays";
    EXPECT_FALSE(m_Suite->configD->isSilent());
    EXPECT_EQ(m_Simulator->figure("fcheck", "connections"), 1);
}

// A configuration daemon that is only slow: its answer to the program's
// probe 3.5 or 4 s late (everything else at once), or every answer 4 s
// late. A firewall question on screen stays there, and the daemon's
// channel is kept: never made anew, never said not to answer, the question
// channel subscribed once. A switch still works, its answer 4 s late.
class DesktopSlowAnswersTest : public DesktopSlowDaemonTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(DesktopSlowAnswersTest, ASlowDaemonKeepsItsChannelAndTheQuestionOnScreen)
{
    startProgram();
    const int channels = printed("SUBSCRIBE_TO_QUESTION");
    int silences = 0;
    KRSubscriptions following;
    following += m_Suite->configD->subscribeToConnectionState([&] { silences += m_Suite->configD->isSilent(); });
    say(GetParam());
    say("question firewall /usr/bin/curl 10.3.3.7 443");
    ASSERT_TRUE(settle([&] { return UXTest::shownWindow(QStringLiteral("Firewall")) != nullptr; }, 30000));
    // Long enough for several small questions, each answered late.
    const double shown = now();
    int missing = 0;
    while (now() - shown < 20) {
        wait(1);
        missing += UXTest::shownWindow(QStringLiteral("Firewall")) == nullptr;
    }
    EXPECT_EQ(missing, 0) << "the question stayed on screen";
    EXPECT_EQ(silences, 0) << "never said not to answer";
    EXPECT_FALSE(m_Suite->configD->isSilent());
    EXPECT_GE(printed("GET_DEFAULT_CONFIG_REQUEST app: APP_CONFIGD"), 1) << "probed";
    EXPECT_EQ(printed("GET_CONFIG_REQUEST"), 0);

    // A switch: its answer comes late, and is taken.
    using Rows = UXPopoverProtectionComponentsController;
    Rows &components = *dashboard().protectionComponentsController();
    components.view();
    UXOnOffButton *firewall = components.rowSwitch(Rows::Firewall);
    ASSERT_TRUE(firewall->boolValue() && firewall->isEnabled());
    firewall->performClick();
    ASSERT_TRUE(settle([&] { return !dashboard().isFirewallEnabled() && firewall->isEnabled(); }, 30000));
    EXPECT_FALSE(firewall->boolValue());
    ASSERT_TRUE(barrier());
    EXPECT_EQ(printed("SUBSCRIBE_TO_QUESTION"), channels) << "the channel kept";
    EXPECT_EQ(silences, 0);
    say("delay all 0");
    say("delay get_default_config 0");
}

INSTANTIATE_TEST_SUITE_P(Delays, DesktopSlowAnswersTest,
                         ::testing::Values("delay get_default_config 3.5", "delay get_default_config 4",
                                           "delay all 4"));

} // namespace

namespace {

// velka-sim --strict: daemons that do what the program may rely on and
// nothing more (unlisted requests unanswered, answers read together sent
// in reverse order), some answers late at the daemon's own pace, on the
// wall clock (velka-sim's delays are its own time). The program keeps one
// connection to each daemon, never says one does not answer while it talks,
// sends nothing the daemons do not list, and shows what comes when it comes.
class DesktopStrictPeersTest : public DesktopSlowDaemonTest
{
protected:
    void beforeTheProgram() override
    {
        ASSERT_EQ(m_Simulator->quit(), 0);
        m_Simulator = std::make_unique<SimulatorProcess>(m_Dir.path(), QStringList{QStringLiteral("--strict")});
        ASSERT_TRUE(m_Simulator->start()) << "velka-sim --strict did not start";
        for (const char *command : late())
            say(command);
    }

    // What the daemons say late from the start.
    virtual std::vector<const char *> late() const { return {}; }

    // Counts the times either client says its daemon does not answer.
    void followSilences()
    {
        m_Following += m_Suite->configD->subscribeToConnectionState(
            [this] { m_Silences += m_Suite->configD->isSilent() ? 1 : 0; });
        m_Following += m_Suite->fileCheck->subscribeToReachability(
            [this] { m_Silences += m_Suite->fileCheck->isSilent() ? 1 : 0; });
    }

    // Nothing was sent that the daemons do not list, and each has one connection.
    void expectOnlyListedRequestsOnOneConnectionEach()
    {
        ASSERT_TRUE(barrier());
        EXPECT_EQ(printed("not listed"), 0) << "only what the daemons list";
        EXPECT_EQ(printed("GET_CONFIG_REQUEST"), 0);
        EXPECT_EQ(printed("ENUMERATE_DISKS_REQUEST"), 0);
        EXPECT_EQ(m_Simulator->figure("configd", "connections"), 1);
        EXPECT_EQ(m_Simulator->figure("fcheck", "connections"), 1);
    }

    KRSubscriptions m_Following;
    int m_Silences = 0;
};

// A threat list, a quarantine list or one application's configuration ten
// seconds late, everything else answered at once: shown when it comes, on
// one connection to each daemon, and neither daemon is said not to answer.
class DesktopStrictLateListTest : public DesktopStrictPeersTest, public ::testing::WithParamInterface<const char *>
{
protected:
    std::vector<const char *> late() const override { return {GetParam()}; }
};

TEST_P(DesktopStrictLateListTest, ALateListOrConfigurationIsShownOnTheOneConnection)
{
    launchProgram();
    ASSERT_TRUE(settle([&] { return core() != nullptr; }, 60000));
    followSilences();
    popover().open();
    ASSERT_TRUE(settle([&] { return whole(); }, 60000));
    // Twenty seconds more: it stays so.
    const double shown = now();
    int broken = 0;
    while (now() - shown < 20) {
        wait(1);
        broken += whole() ? 0 : 1;
    }
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(m_Silences, 0) << "never said not to answer";
    expectOnlyListedRequestsOnOneConnectionEach();
}

INSTANTIATE_TEST_SUITE_P(Late, DesktopStrictLateListTest,
                         ::testing::Values("delay fcheck subscribe_to_threats 10",
                                           "delay fcheck subscribe_to_quarantine 10", "delay config firewall 10"));

// The file checker's socket told ten seconds late, the file checker killed
// and started again: the configuration daemon keeps its one channel, and
// the file checker is reached with its lists when the answer comes.
TEST_F(DesktopStrictPeersTest, AFileCheckerSocketToldLateIsTakenOnTheSameChannel)
{
    startProgram();
    followSilences();
    say("delay get_fcheck 10");
    say("kill fcheck");
    ASSERT_TRUE(settle([&] { return !m_Suite->fileCheck->isConnected(); }));
    say("restart fcheck");
    ASSERT_TRUE(settle([&] { return m_Suite->fileCheck->isConnected(); }, 60000));
    ASSERT_TRUE(settle([&] { return whole(); }, 60000));
    EXPECT_FALSE(m_Suite->configD->isSilent());
    say("delay get_fcheck 0");
    expectOnlyListedRequestsOnOneConnectionEach();
}

// The strict suite frozen (SIGSTOP) and continued: said not to answer
// while frozen, whole within seconds of going on, on the same connections.
TEST_F(DesktopStrictPeersTest, AFrozenSuiteIsWholeOnItsConnectionsWhenItGoesOn)
{
    startProgram();
    ASSERT_TRUE(m_Simulator->suspend());
    ASSERT_TRUE(settle([&] { return m_Suite->configD->isSilent(); }, 60000));
    EXPECT_EQ(popover().serviceState()->absence(), UXDeployState::ConfigDNotAnswering);
    wait(12);
    ASSERT_TRUE(m_Simulator->resume());
    ASSERT_TRUE(settle([&] { return whole(); }, 60000));
    EXPECT_FALSE(m_Suite->configD->isSilent());
    EXPECT_FALSE(m_Suite->fileCheck->isSilent());
    expectOnlyListedRequestsOnOneConnectionEach();
}

} // namespace
