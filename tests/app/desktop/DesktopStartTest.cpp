// The program as app/ puts it together, in this process (offscreen, test
// clock), started against an agent or a configuration daemon that
// misbehaves: silent, garbage, a truncated packet, a packet that is no
// message, a closed connection, a message without what it must carry. It is
// on screen at once (the window where no panel shows status items, the
// status item where one does); when the first second is up the deploy page
// says what is known (the agent or the daemon not running, or running and
// not answering), installs nothing, and says so still later; once the peer
// is restarted and behaves, and the program is opened again, the core
// arrives.
#include "tests/UX/application/CoreTestSupport.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/FakeDaemonsTest.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVelkaVersion.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXLabel.h"
#include "app/AppDelegate.h"
#include "app/KRSuiteClients.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRInstalled.h"
#include "platform/KRNotificationCenter.h"
#include "platform/KRSystemClock.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"

#include "schema/configd_public_ipc.pb.h"

namespace {

class DesktopStartTest : public DesktopTest::FakeDaemonsTest
{
protected:
    void TearDown() override
    {
        stopProgram();
        DesktopTest::FakeDaemonsTest::TearDown();
    }

    // The program over new clients; `panel`: a panel that shows status items.
    void startProgram(bool panel)
    {
        suite = KRSuiteClients::create(settings);
        config = UXConfigPro::create(suite->configD, defaults);
        persistentData = std::make_shared<UXPersistentData>(defaults);
        statusBar = std::make_shared<UXFakeStatusBar>();
        if (!panel)
            statusBar->setAvailability(UXStatusBarAvailability::Unavailable);
        installer = std::make_shared<DesktopTest::FailingInstaller>();
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, suite->authority.get());
        VelkaDesktop::Environment environment = DesktopTest::environmentOverFakeDaemons(
            suite, services(), deployRights, installer, config, persistentData);
        environment.statusBar = statusBar;
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
    }

    void stopProgram()
    {
        if (desktop)
            desktop->terminate();
        desktop.reset();
        closeSuite();
    }

    QString deployText() const
    {
        const UXLabel *label = desktop->popover()->deployController()->textLabel();
        return label ? label->title() : QStringLiteral("(no label)");
    }
    // The status item in the panel, or the popover's window on the screen.
    bool onScreen(bool panel) const
    {
        if (panel)
            return statusBar->item() != nullptr;
        UXPopoverIconController &icon = *desktop->popover()->iconController();
        return icon.isShownAsWindow() && desktop->popover()->popover()->window()->isVisible();
    }
    // Lets the test clock run for `seconds`, the loop turning.
    // A behaving agent answers from a thread of its own, in real time: its
    // answer is awaited before the test clock moves on (a misbehaving one's
    // is not).
    void runFor(double seconds, bool agentAnswers)
    {
        for (double passed = 0; passed < seconds; passed += 0.25) {
            KRTest::drainEvents();
            if (agentAnswers)
                KRTest::waitFor([&] { return !suite->configD->isAwaitingAgent(); });
            clock.advance(0.25);
        }
        KRTest::drainEvents();
    }

    KRFakeSoundPlayer sounds;
    std::shared_ptr<UXFakeUserNotificationCenter> notifications = std::make_shared<UXFakeUserNotificationCenter>();
    KRInstalled<UXUserNotificationCenter> installedNotifications{notifications.get()};
    std::shared_ptr<UXFakeStatusBar> statusBar;
    std::shared_ptr<DesktopTest::FailingInstaller> installer;
    std::shared_ptr<VelkaDesktop> desktop;
};

using Request = vk::Public2ConfigdMessage;

TEST_F(DesktopStartTest, OnScreenAtOnceAndTruthfulAfterTheFirstSecondWhateverThePeersDo)
{
    enum Peer { Agent, ConfigD };
    struct Case
    {
        const char *what;
        Peer peer;
        KRFakeAgentFault agentFault;
        KRFakeConfigDFault::Kind configDFault; // Drop with `stopped`: not running
        bool stopped;
        UXDeployState says;
        bool panel;
    };
    const Case cases[] = {
        {"a silent agent", Agent, {KRFakeAgentFault::Drop}, {}, false, UXDeployState::AgentNotAnswering, false},
        {"an agent sending garbage", Agent, {KRFakeAgentFault::Garbage}, {}, false, UXDeployState::AgentNotAnswering, true},
        {"a truncated packet from the agent", Agent, {KRFakeAgentFault::Truncated}, {}, false,
         UXDeployState::AgentNotAnswering, false},
        {"an agent's packet that is no message", Agent, {KRFakeAgentFault::BadPayload}, {}, false,
         UXDeployState::AgentNotAnswering, false},
        {"an agent closing at once", Agent, {KRFakeAgentFault::Close}, {}, false, UXDeployState::AgentNotAnswering, false},
        {"an agent's reply without its kind", Agent, {KRFakeAgentFault::MissingField, 1}, {}, false,
         UXDeployState::AgentNotAnswering, false},
        {"an agent's version reply without the version", Agent, {KRFakeAgentFault::MissingField, 5}, {}, false,
         UXDeployState::AgentNotAnswering, true},
        {"an agent's error without domain and code", Agent, {KRFakeAgentFault::BadError}, {}, false,
         UXDeployState::AgentNotAnswering, false},
        {"no configuration daemon", ConfigD, {}, KRFakeConfigDFault::Drop, true, UXDeployState::ConfigDNotRunning, false},
        {"a silent configuration daemon", ConfigD, {}, KRFakeConfigDFault::Drop, false,
         UXDeployState::ConfigDNotAnswering, true},
        {"a daemon sending garbage", ConfigD, {}, KRFakeConfigDFault::Oversize, false, UXDeployState::ConfigDNotAnswering,
         false},
        {"a truncated packet from the daemon", ConfigD, {}, KRFakeConfigDFault::Truncated, false,
         UXDeployState::ConfigDNotAnswering, false},
        {"a daemon's packet that is no message", ConfigD, {}, KRFakeConfigDFault::Garbage, false,
         UXDeployState::ConfigDNotAnswering, false},
        {"a daemon closing at once", ConfigD, {}, KRFakeConfigDFault::Close, false, UXDeployState::ConfigDNotAnswering,
         false},
        {"a daemon's messages without their kind", ConfigD, {}, KRFakeConfigDFault::MissingTag, false,
         UXDeployState::ConfigDNotAnswering, false},
    };
    const QString missingText = UX::deployStateText(UXDeployState::AgentMissing);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        agentThread->agent->setFault(c.agentFault);
        configd->clearFaults();
        if (c.stopped) {
            configd->stop();
        } else if (c.peer == ConfigD) {
            KRFakeConfigDFault fault;
            fault.kind = c.configDFault;
            fault.count = -1;
            configd->addFault(fault);
        }
        const int requests = agentThread->agent->requestCount();
        const qsizetype configDRecords = configd->records().size();
        const double started = clock.now();
        startProgram(c.panel);

        EXPECT_TRUE(onScreen(c.panel)) << "at once";
        EXPECT_EQ(deployText(), UX::deployStateText(UXDeployState::Connecting));

        // What the program asks has been answered, or not, as the peer does:
        // the agent asked; or the agent's answers read and the daemon tried.
        if (c.peer == Agent) {
            ASSERT_TRUE(KRTest::waitFor([&] { return agentThread->agent->requestCount() > requests; }));
        } else {
            ASSERT_TRUE(KRTest::waitFor([&] {
                const bool tried = c.stopped ? suite->configD->error().has_value()
                                             : configd->records().size() > configDRecords;
                return tried && !desktop->deployTool()->isWaitingForAgent();
            }));
        }
        KRTest::drainEvents();
        clock.advance(started + UXDeployToolPro::kStatusDelay - clock.now());
        KRTest::drainEvents();
        EXPECT_TRUE(onScreen(c.panel));
        EXPECT_EQ(desktop->deployTool()->state(), c.says);
        EXPECT_EQ(deployText(), UX::deployStateText(c.says));

        runFor(25, c.peer != Agent);
        EXPECT_EQ(deployText(), UX::deployStateText(c.says)) << "still, 25 s later";
        EXPECT_NE(deployText(), missingText);
        EXPECT_FALSE(desktop->deployTool()->isAgentMissing()) << "it is there";
        EXPECT_EQ(installer->calls, 0) << "nothing is installed over a peer that is there";
        EXPECT_FALSE(desktop->delegate()->core());
        EXPECT_TRUE(onScreen(c.panel));

        // The peer restarted and behaving, the program opened again.
        agentThread->agent->setFault({});
        configd->clearFaults();
        if (c.peer == ConfigD) {
            ASSERT_TRUE(configd->restart());
        } else {
            agentThread->stop();
            ASSERT_TRUE(agentThread->start());
        }
        desktop->reopen();
        ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr; }, 30000));
        EXPECT_EQ(desktop->deployTool()->state(), UXDeployState::Done);
        stopProgram();
    }
}

// A configuration daemon that drops every connection it takes, once it has
// answered: each return brings a core, and the popover stays on its main
// page throughout, never passing through an empty page or the deploy page.
TEST_F(DesktopStartTest, ADaemonThatDropsEveryConnectionLeavesThePopoverOnItsPage)
{
    startProgram(true);
    ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr; }, 30000));
    UXPopoverControllerPro &popover = *desktop->popover();
    const QString main = popover.mainPageController()->uid();
    ASSERT_EQ(popover.activePageKey(), main);
    QStringList switches;
    popover.contentView()->setAnimationBlock(
        [&](const UXMultiView::Key &key) { switches << key.value_or(QStringLiteral("(none)")); });

    for (int round = 0; round < 4; ++round) {
        const auto before = desktop->delegate()->core();
        configd->closeConnection();
        ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != before; }, 30000)) << round;
    }
    for (const QString &shown : switches)
        EXPECT_EQ(shown, main) << switches.join(u' ').toStdString();
    EXPECT_EQ(popover.activePageKey(), main);
    EXPECT_NE(deployText(), UXPopoverDeployControllerPro::deployText()) << "nothing was installed";
}

} // namespace
