// The whole program in this process (offscreen) against velka-sim and a
// notification service of the test on a private session bus: a threat is
// notified and neutralized from the notification; a scan started from the
// dashboard shows its progress and result; a preferences change reaches the
// configuration daemon with a token; the configuration daemon and the file
// checker are killed and restarted and the program follows, notifying no old
// event again, nor after a restart of the program; the program's
// own links (a threat notification's click, a blocked download's, "Details…"
// on the scan's warning sheet) open their pages.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "UX/application/UXUpdateNotificationManager.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "platform/KRFakeScheduler.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVelkaVersion.h"
#include "KR/scan/KRFileCheck.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/application/UXScanner.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "UX/notifications/UXDBusUserNotificationCenter.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverServiceState.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/toolkit/UXWindow.h"
#include "platform/KRDesktopNotifications.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRDBusDesktopNotifications.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "platform/KRNotificationCenter.h"
#include "tests/platform/sys/PrivateBus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>

#include <algorithm>

namespace {

// The test registers the service under this path and interface and sends its signals with the same
// two, so that a client matching on them takes calls and signals as one service.
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// org.freedesktop.Notifications as a desktop serves it.
class NotificationService : public QDBusVirtualObject
{
public:
    // One Notify call as it arrived. Of its eight arguments the texts at 3 and 4 and the action
    // list at 5 are kept. The id to replace, at 1, is not looked at, so a replacement would be
    // recorded as a further notification with an id of its own.
    struct Notify
    {
        quint32 id = 0;
        QString summary;
        QString body;
        QStringList actions;
    };

    // The name must be that of the connection the object is registered on: invoke() and closed()
    // look the connection up by it when they send a signal.
    explicit NotificationService(QString connectionName) : m_ConnectionName(std::move(connectionName)) {}
    QString introspect(const QString &) const override { return {}; }

    // Qt hands a virtual object the calls made on its path, and true tells it that the call was
    // dealt with. Each branch sends a reply or an error, so that a caller is not left waiting for
    // a D-Bus timeout.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == QLatin1String("GetCapabilities")) {
            QDBusMessage reply = message.createReply();
            // Announcing "actions" tells a client that buttons and clicks are supported; the tests
            // press them through invoke().
            reply << QStringList{QStringLiteral("actions"), QStringLiteral("body")};
            return connection.send(reply);
        }
        // With another number of arguments the call falls through to the UnknownMethod error at
        // the end and nothing is recorded.
        if (message.member() == QLatin1String("Notify") && arguments.size() == 8) {
            Notify notify{m_NextId++, arguments.at(3).toString(), arguments.at(4).toString(),
                          arguments.at(5).toStringList()};
            // Recorded before the reply goes out, so a test that waits on this list can be ahead
            // of the program, which does not know the id yet. The tests therefore drain events, or
            // wait for the centre to show the id, before they act on it.
            notified << notify;
            open << notify.id;
            QDBusMessage reply = message.createReply();
            reply << notify.id;
            return connection.send(reply);
        }
        if (message.member() == QLatin1String("CloseNotification") && arguments.size() == 1) {
            const quint32 id = arguments.at(0).toUInt();
            // Filled here and nowhere else: it holds what the program itself took back. A closing
            // that a test plays through closed() does not appear in it.
            withdrawn << id;
            connection.send(message.createReply());
            // The caller has its reply before the signal. Reason 3 is the specification's value
            // for a notification closed by a CloseNotification call.
            closed(id, 3);
            return true;
        }
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
    }

    // Plays the user pressing a button or clicking the notification. It sends the signal and
    // changes no list: the id stays in open until closed() is called for it.
    void invoke(quint32 id, const QString &key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
        signal << id << key;
        QDBusConnection(m_ConnectionName).send(signal);
    }
    // Takes the notification off the desktop and tells the program. The tests pass reason 2 for
    // one dismissed by the user, and handleMessage passes 3 for one the program closed.
    void closed(quint32 id, quint32 reason)
    {
        open.remove(id);
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
        signal << id << reason;
        QDBusConnection(m_ConnectionName).send(signal);
    }
    // Counts every notification with exactly this summary since the service was made, closed ones
    // included. Tests therefore compare it with an earlier figure or ask for at least one.
    int count(const QString &summary) const
    {
        return int(std::count_if(notified.begin(), notified.end(), [&](const Notify &n) { return n.summary == summary; }));
    }

    // In order of arrival, and never shortened. A test keeps its size as a mark and looks from
    // there on: with a mark of 4, index 4 is the first notification that came afterwards.
    QList<Notify> notified;
    // Ids notified and not closed yet, whichever side closed them.
    QSet<quint32> open;
    QList<quint32> withdrawn;

private:
    QString m_ConnectionName;
    // Starts at 1 because 0 is not a valid notification id, which leaves 0 free as the "not found"
    // answer of the lookups in the tests.
    quint32 m_NextId = 1;
};

// Holds both ends of the conversation: the desktop's notification service and the program that
// talks to it over a private bus. SetUp prepares the bus, the centre and the clients but not the
// program, so each test calls startProgram() itself and can do so again after a restart.
class DesktopEndToEndTest : public SuiteTest
{
protected:
    void SetUp() override
    {
        // Skipping returns before anything is set up, but googletest still runs TearDown, which
        // therefore has to cope with members that are null.
        if (!PrivateBus::isAvailable())
            GTEST_SKIP() << "dbus-daemon is not installed";
        SuiteTest::SetUp();
        // The flag has to be set before this runs, which is why DesktopClockTest sets it ahead of
        // calling this SetUp.
        if (m_WithClock)
            useFakeClock(); // before anything starts a timer
        ASSERT_TRUE(bus.start());
        QDBusConnection connection = bus.connect(QStringLiteral("vk-e2e-notifications"));
        // The object goes up before the name is claimed: whoever sees the name appear on the bus
        // finds the object already answering. Both precede makeCenter(), which waits until its
        // centre is served.
        ASSERT_TRUE(connection.registerVirtualObject(kPath, &service));
        ASSERT_TRUE(connection.registerService(kInterface));
        makeCenter(QStringLiteral("vk-e2e-program"));
        connectClients();
    }

    // The program's notification centre on a connection of its own.
    void makeCenter(const QString &connectionName)
    {
        // The installation was made over the centre's bare pointer, so it is taken back before the
        // centre it points to is released.
        installedCenter.reset();
        center.reset();
        // A second start passes another connection name, because Qt keeps connections by name and
        // the old name would stand for the first program's connection.
        auto desktopService = std::make_shared<KRDBusDesktopNotifications>(bus.connect(connectionName));
        // The centre can fall back on notifications of the program's own. The fake handed out here
        // records them, so a test can check that the desktop showed a notification and the
        // fallback did not.
        center = UXDBusUserNotificationCenter::create(desktopService, [this] {
            return std::static_pointer_cast<UXUserNotificationCenter>(fallback);
        });
        // Installed only once it is serving, so that the first notifications of a program started
        // afterwards go to the desktop and not to the fallback.
        ASSERT_TRUE(KRTest::waitFor([&] { return center->state() == UXDBusUserNotificationCenter::Serving; }));
        installedCenter = std::make_unique<KRInstalled<UXUserNotificationCenter>>(center.get());
    }

    void TearDown() override
    {
        // Null when the test was skipped, or when setting up failed before the program was made.
        // Otherwise the program is ended while the clients and the centre it uses are still there.
        if (desktop)
            desktop->terminate();
        desktop.reset();
        config.reset();
        deployRights.reset();
        installedCenter.reset();
        center.reset();
        // Qt holds the registered object by a bare pointer and service is a member of this
        // fixture, so it is taken off the connection before the fixture is destroyed.
        QDBusConnection(QStringLiteral("vk-e2e-notifications")).unregisterObject(kPath);
        SuiteTest::TearDown();
    }

    // The program as main() puts it together, over this test's clients; it
    // is up once it holds this many threats.
    void startProgram(int threats = 3)
    {
        // Made anew at each start from the clients in m_Suite, so connectClients() must have run
        // before. The defaults, in contrast, belong to the fixture and carry over from one start
        // to the next.
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        config = UXConfigPro::create(m_Suite->configD, defaults);
        VelkaDesktop::Environment environment;
        environment.deploy.agent = m_Suite->agent;
        environment.deploy.rights = deployRights;
        environment.deploy.installer = installer;
        environment.deploy.core.configD = m_Suite->configD;
        environment.deploy.core.fileCheck = m_Suite->fileCheck;
        environment.deploy.core.adminRights = m_Suite->adminRights;
        environment.deploy.core.configRights = m_Suite->configRights;
        environment.deploy.core.sleepInhibitor = std::make_shared<KRFakeSleepInhibitor>();
        environment.deploy.core.notificationCenter = std::make_shared<KRNotificationCenter>();
        environment.deploy.core.clock = KRSystemClock::createSystemClock();
        environment.deploy.core.agent = m_Suite->agent;
        environment.deploy.bundlePath = QStringLiteral("/opt/velka/bin/velka");
        environment.deploy.bundleVersion = KR::version();
        environment.config = config;
        environment.persistentData = std::make_shared<UXPersistentData>(defaults);
        environment.statusBar = statusBar;
        // The maker gives null, so the program runs here without a power adapter state.
        environment.makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
        // Up to 30 s, since the threats come from the simulator's daemons after the start. Tests
        // may use the core, the registry and the managers once this has passed.
        ASSERT_TRUE(settle([&] { return ready(threats); }, 30000));
    }

    // Asks for the exact number of threats, so a list that is still filling does not count as
    // ready, and for the manager behind threat notifications. The null checks let it be polled
    // while there is no core, as during a reconnection.
    bool ready(int threats = 3) const
    {
        const auto core = desktop->delegate()->core();
        return core && core->threatRegistry() && core->threatRegistry()->count() == threats &&
               desktop->managers()->threatNotificationManager();
    }

    // The program's sounds, kept from the machine's sound system.
    KRFakeSoundPlayer sounds;
    // Behind both the configuration and the persistent data. It outlives the program, so a second
    // start in the same test finds what the first one stored, as after a real restart.
    KRFakeUserDefaults defaults;
    // Declared before the service and the centre that speak over it: members are destroyed in
    // reverse order, so the bus goes after them.
    PrivateBus bus;
    NotificationService service{QStringLiteral("vk-e2e-notifications")};
    std::shared_ptr<UXFakeUserNotificationCenter> fallback = std::make_shared<UXFakeUserNotificationCenter>();
    std::shared_ptr<UXDBusUserNotificationCenter> center;
    std::unique_ptr<KRInstalled<UXUserNotificationCenter>> installedCenter;
    std::shared_ptr<UXFakeStatusBar> statusBar = std::make_shared<UXFakeStatusBar>();
    std::shared_ptr<DesktopTest::FailingInstaller> installer = std::make_shared<DesktopTest::FailingInstaller>();
    std::shared_ptr<KRAdminRights> deployRights;
    std::shared_ptr<UXConfigPro> config;
    std::shared_ptr<VelkaDesktop> desktop;
    bool m_WithClock = false;
};

// The program's timers on the test clock.
class DesktopClockTest : public DesktopEndToEndTest
{
protected:
    void SetUp() override
    {
        m_WithClock = true;
        DesktopEndToEndTest::SetUp();
    }
};

// Follows one threat through both directions of the bus: the simulator reports it, the program
// notifies it, the button's signal comes back and must end in exactly one request to the daemon.
TEST_F(DesktopEndToEndTest, AThreatIsNotifiedNeutralizedFromTheNotificationAndWithdrawn)
{
    startProgram();
    EXPECT_EQ(installer->calls, 0) << "the simulated agent is current";
    EXPECT_TRUE(statusBar->item()) << "the status item shows";

    // The threats the suite had at start are notified first.
    ASSERT_TRUE(KRTest::waitFor([&] { return service.count(QStringLiteral("Security threats detected")) >= 1; }, 30000));
    // A condition that is never true makes this a plain pause with the event loop running.
    // Stragglers of the first notifications arrive now and do not fall behind the mark taken next.
    KRTest::waitFor([] { return false; }, 1000);
    const int before = int(service.notified.size());
    const int requests = m_Simulator->count(QStringLiteral("NEUTRALIZE_THREAT_REQUEST"));

    // The simulator's answer to a command it accepted begins with "ok"; without this check a
    // refused command would show up as a timeout further on.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("threat /home/user/Downloads/evil.bin Trojan.E2E")).left(2),
              QStringLiteral("ok"));
    // Gives the id of the first notification after the mark that names the file, or 0 while there
    // is none.
    auto notifiedNew = [&] {
        for (qsizetype i = before; i < service.notified.size(); ++i) {
            if (service.notified[i].body.contains(QStringLiteral("evil.bin")))
                return service.notified[i].id;
        }
        return quint32(0);
    };
    ASSERT_TRUE(KRTest::waitFor([&] { return notifiedNew() != 0; }, 30000));
    EXPECT_TRUE(sounds.played().contains(QStringLiteral("alert"))) << "a fresh threat sounds";
    const quint32 id = notifiedNew();
    ASSERT_TRUE(service.open.contains(id));
    // Lets the program receive the reply to its Notify call. Until then it does not know the id,
    // and could not match the action that follows to its notification.
    KRTest::drainEvents();

    service.invoke(id, QStringLiteral("action"));
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("NEUTRALIZE_THREAT_REQUEST"), requests + 1));
    const QStringList lines = m_Simulator->lines().filter(QStringLiteral("NEUTRALIZE_THREAT_REQUEST"));
    // Neutralize: the threat with the action set for each kind.
    EXPECT_TRUE(lines.last().contains(QStringLiteral("threat_id: ")) && lines.last().contains(QStringLiteral("actions {")))
        << lines.last().toStdString();
    // The program withdraws it (or the desktop closed it after the button).
    if (!KRTest::waitFor([&] { return service.withdrawn.contains(id); }, 5000))
        service.closed(id, 2);
    // Time for a second request or a late signal to show itself; checked at once, the count below
    // could pass too early.
    KRTest::waitFor([] { return false; }, 1500);
    EXPECT_FALSE(service.open.contains(id));
    EXPECT_EQ(m_Simulator->count(QStringLiteral("NEUTRALIZE_THREAT_REQUEST")), requests + 1) << "one request";
}

TEST_F(DesktopEndToEndTest, AScanFromTheDashboardShowsItsProgressAndResult)
{
    startProgram();
    UXPopoverControllerPro &popover = *desktop->popover();
    popover.open();
    popover.showScan();
    auto scanPage = popover.mainPageController()->dashboardPageController()->scanPageController();
    ASSERT_TRUE(scanPage);
    ASSERT_TRUE(scanPage->menuController()->expressScanButton()->sendAction());
    // The progress page has to be seen first. Without this step the next wait, which looks for any
    // other page, would be satisfied by the menu page before the scan began.
    ASSERT_TRUE(KRTest::waitFor([&] { return scanPage->activeSubPageKey() == scanPage->progressController()->uid(); }, 30000));
    ASSERT_TRUE(KRTest::waitFor([&] { return scanPage->activeSubPageKey() != scanPage->progressController()->uid(); }, 60000));
    const QString result = scanPage->activeSubPageKey();
    // Leaving the progress page is not enough, since a return to the menu would do that too. Which
    // of the three results comes depends on what the scan found, so each is accepted.
    EXPECT_TRUE(result == scanPage->threatsDetectedController()->uid() || result == scanPage->noThreatsController()->uid() ||
                result == scanPage->userActionsController()->uid())
        << result.toStdString() << " is not a result page";
    EXPECT_GE(m_Simulator->count(QStringLiteral("START_SCAN_REQUEST")), 1);
}

TEST_F(DesktopEndToEndTest, APreferencesChangeReachesTheDaemonWithAToken)
{
    startProgram();
    // A safe search change arrives at the daemon as a change to this app's configuration, hence
    // the text looked for.
    const int before = m_Simulator->count(QStringLiteral("SET_CONFIG_REQUEST config { app: APP_MAC_FIREWALL"));
    const int tokens = m_Simulator->count(QStringLiteral("agent GET_AUT_TOKEN"));
    ASSERT_TRUE(m_Suite->configRights->obtain()); // the preferences' padlock
    // Flipped rather than set to a fixed value, so that it is a real change whatever the default
    // is.
    config->setSafeSearchEnabled(!config->isSafeSearchEnabled());
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("SET_CONFIG_REQUEST config { app: APP_MAC_FIREWALL"), before + 1));
    // The request carries a token, which the agent handed out for the right
    // (its line may come after the daemon's).
    EXPECT_TRUE(m_Simulator->lines()
                    .filter(QStringLiteral("SET_CONFIG_REQUEST config { app: APP_MAC_FIREWALL"))
                    .last()
                    .endsWith(QStringLiteral("+token")));
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("agent GET_AUT_TOKEN"), tokens + 1)) << "the right's token";
    // Counted over everything the simulator has logged, so a refusal during the start would fail
    // the test as well.
    EXPECT_EQ(m_Simulator->count(QStringLiteral("EC_ACCESS_DENIED")), 0);
}

TEST_F(DesktopEndToEndTest, TheProgramFollowsRestartedDaemonsWithoutASecondAnswer)
{
    startProgram();
    const auto first = desktop->delegate()->core();
    // Taken once the program is up, as the measure for the end of the test, where more than four
    // descriptors above it fail.
    const int descriptors = openDescriptorCount();
    // The losses the program recovers from are logged as information.
    KRTest::LogCapture log(KRLogLevelInfo, KRTest::LogCapture::DrainQueued);
    // Two rounds, because the second one starts from a core that was itself made by a
    // reconnection, and what a round leaves behind adds up.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("kill configd")).left(2), QStringLiteral("ok"));
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("kill fcheck")).left(2), QStringLiteral("ok"));
        // The loss must have been noticed before the daemons return; otherwise the restart could
        // pass unseen and no new core would be due.
        ASSERT_TRUE(KRTest::waitFor([&] { return !m_Suite->configD->isReady(); }, 30000));
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart configd")).left(2), QStringLiteral("ok"));
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart fcheck")).left(2), QStringLiteral("ok"));
        ASSERT_TRUE(KRTest::waitFor([&] { return ready() && desktop->delegate()->core() != first; }, 60000)) << round;
    }
    EXPECT_NE(desktop->delegate()->core(), first) << "a new core after the reconnection";
    KRTest::drainEvents();
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 0) << log.text().toStdString();
    // Each loss must have left at least one line at information level, while the check above
    // allows no error line at all.
    for (const char *loss : {"Question handler: connection lost", "NetIncidents handler: connection lost",
                             "connection closed!"}) {
        EXPECT_GE(log.count(QStringLiteral("[INFO]"), QString::fromUtf8(loss)), 1) << loss << "\n"
                                                                                   << log.text().toStdString();
    }
    // The popover must have moved to the new core too, or it would go on showing the state of one
    // that is gone.
    EXPECT_EQ(desktop->popover()->core(), desktop->delegate()->core());
    EXPECT_TRUE(desktop->managers()->updateNotificationManager()->isEnabled()) << "switched like the first";

    // One threat, one notification, whatever the reconnections left behind.
    const int notified = service.count(QStringLiteral("Security threats detected"));
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("threat /home/user/again.bin Trojan.Again")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(KRTest::waitFor([&] { return service.count(QStringLiteral("Security threats detected")) > notified; }, 30000));
    // A duplicate would come shortly after the first, so the exact count is taken after two
    // seconds. With 5 notified before, 6 is right, and 7 would mean that an earlier core still
    // listens.
    KRTest::waitFor([] { return false; }, 2000);
    EXPECT_EQ(service.count(QStringLiteral("Security threats detected")), notified + 1);
    EXPECT_LE(openDescriptorCount(), descriptors + 4) << "no connection left behind";
}

// A threat found and neutralized while the program runs is notified once:
// killing and restarting each daemon, and then the program, adds no
// notification of it; a new start notifies only threats still waiting.
TEST_F(DesktopEndToEndTest, RestartsOfTheDaemonsAndOfTheProgramNotifyNoOldEvent)
{
    startProgram();
    const QString detected = QStringLiteral("Security threats detected");
    const QString neutralized = QStringLiteral("Threats neutralized");
    ASSERT_TRUE(KRTest::waitFor([&] { return service.count(detected) >= 1; }, 30000));
    KRTest::waitFor([] { return false; }, 1000);

    // A fresh threat, neutralized from its notification.
    qsizetype before = service.notified.size();
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("threat /home/user/Downloads/old.bin Trojan.Old")).left(2),
              QStringLiteral("ok"));
    // Reads the mark by reference. It is used before the loop over the daemons moves that mark,
    // and so looks for this threat alone.
    auto fresh = [&] {
        for (qsizetype i = before; i < service.notified.size(); ++i) {
            if (service.notified[i].summary == detected && service.notified[i].body.contains(QStringLiteral("old.bin")))
                return service.notified[i].id;
        }
        return quint32(0);
    };
    ASSERT_TRUE(KRTest::waitFor([&] { return fresh() != 0; }, 30000));
    KRTest::drainEvents();
    const int neutralizedBefore = service.count(neutralized);
    service.invoke(fresh(), QStringLiteral("action"));
    // The "Threats neutralized" notification shows that the request was carried out. Killing a
    // daemon earlier could leave the threat waiting, and a new notification of it would then be
    // correct.
    ASSERT_TRUE(KRTest::waitFor([&] { return service.count(neutralized) > neutralizedBefore; }, 30000));
    KRTest::waitFor([] { return false; }, 2000);
    // The neutralized threat may stay listed (in quarantine).
    const int threats = int(desktop->delegate()->core()->threatRegistry()->count());

    // Text for failure messages: the notifications from the given index on, as "summary: body"
    // joined with bars.
    auto since = [&](qsizetype from) {
        QStringList summaries;
        for (qsizetype i = from; i < service.notified.size(); ++i)
            summaries << service.notified[i].summary + QStringLiteral(": ") + service.notified[i].body;
        return summaries.join(QStringLiteral(" | ")).toStdString();
    };
    for (const QString &daemon : {QStringLiteral("configd"), QStringLiteral("fcheck"), QStringLiteral("agent")}) {
        SCOPED_TRACE(daemon.toStdString());
        before = service.notified.size();
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("kill ") + daemon).left(2), QStringLiteral("ok"));
        // The file checker's loss shows on its own connection. For the other two, the agent
        // included, the test watches the configuration client stop being ready.
        if (daemon == QStringLiteral("fcheck"))
            ASSERT_TRUE(KRTest::waitFor([&] { return !m_Suite->fileCheck->isConnected(); }, 30000));
        else
            ASSERT_TRUE(KRTest::waitFor([&] { return !m_Suite->configD->isReady(); }, 30000));
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart ") + daemon).left(2), QStringLiteral("ok"));
        // Uses the number of threats read after the neutralization, not the default of 3, since
        // the new threat may have stayed in the list.
        ASSERT_TRUE(KRTest::waitFor(
            [&] { return ready(threats) && m_Suite->configD->isReady() && m_Suite->fileCheck->isConnected(); }, 60000));
        KRTest::waitFor([] { return false; }, 3000);
        // Compares the whole list and not one summary, so a repeated notification of any kind
        // fails here.
        EXPECT_EQ(service.notified.size(), before) << "notified again: " << since(before);
    }

    // The program restarted, with clients of its own: the threats still
    // waiting are notified once, nothing settled before is.
    before = service.notified.size();
    // The program goes first and its clients after it, as it uses them until it ends. What they
    // left queued is drained before the second set is made, so that no late event reaches the new
    // program.
    desktop->terminate();
    desktop.reset();
    m_Suite->terminate();
    m_Suite.reset();
    KRTest::drainEvents();
    makeCenter(QStringLiteral("vk-e2e-program-2"));
    connectClients();
    // Runs over the same defaults and the same simulator, so what the first run stored and which
    // threats remain are both still in place.
    startProgram(threats);
    ASSERT_TRUE(KRTest::waitFor([&] { return service.notified.size() > before; }, 30000)) << "the waiting threats";
    KRTest::waitFor([] { return false; }, 3000);
    // Something has arrived by now, so this loop does not pass for want of entries. Each one must
    // be a detected threat, and none may name the file neutralized earlier.
    for (qsizetype i = before; i < service.notified.size(); ++i) {
        EXPECT_EQ(service.notified[i].summary, detected) << since(before);
        EXPECT_FALSE(service.notified[i].body.contains(QStringLiteral("old.bin"))) << since(before);
    }
}

TEST_F(DesktopEndToEndTest, ClicksOnAThreatsAndABlockedDownloadsNotificationOpenTheThreats)
{
    startProgram();
    // Asked for anew at each use and allowed to be null, as is its window; panelShown() checks
    // both before it looks at visibility.
    auto panel = [&] {
        return std::dynamic_pointer_cast<UXThreatPanelControllerPro>(
            desktop->popover()->footerController()->threatPanelController());
    };
    auto panelShown = [&] { return panel() && panel()->window() && panel()->window()->isVisible(); };
    // Matches summary and text together, since threats and blocked downloads are told apart by
    // their summary.
    auto notifiedAfter = [&](qsizetype before, const QString &summary, const QString &text) {
        for (qsizetype i = before; i < service.notified.size(); ++i) {
            if (service.notified[i].summary == summary && service.notified[i].body.contains(text))
                return service.notified[i].id;
        }
        return quint32(0);
    };
    ASSERT_FALSE(panelShown());

    // A click on a threat's notification: the threat panel with the threats.
    qsizetype before = service.notified.size();
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("threat /home/user/Downloads/link.bin Trojan.Link")).left(2),
              QStringLiteral("ok"));
    ASSERT_TRUE(KRTest::waitFor([&] {
        return notifiedAfter(before, QStringLiteral("Security threats detected"), QStringLiteral("link.bin")) != 0;
    }, 30000));
    // The default action is what a desktop sends for a click on the notification itself, in
    // contrast to the "action" key of its button.
    service.invoke(notifiedAfter(before, QStringLiteral("Security threats detected"), QStringLiteral("link.bin")),
                   KRDesktopNotifications::DefaultActionKey);
    ASSERT_TRUE(KRTest::waitFor(panelShown)) << "the threat notification opens the threats";
    EXPECT_EQ(panel()->activeContentViewController(), panel()->threatViewController());
    // Closed again so that the second click has to open the panel itself; a panel left open would
    // satisfy the next check without it.
    panel()->window()->close();
    ASSERT_TRUE(KRTest::waitFor([&] { return !panelShown(); }));

    // A click on a blocked download's notification: the threats again.
    before = service.notified.size();
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("download http://bad.example/setup.exe Trojan.Download")).left(2),
              QStringLiteral("ok"));
    ASSERT_TRUE(KRTest::waitFor([&] {
        return notifiedAfter(before, QStringLiteral("Download blocked"), QStringLiteral("bad.example")) != 0;
    }, 30000));
    service.invoke(notifiedAfter(before, QStringLiteral("Download blocked"), QStringLiteral("bad.example")),
                   KRDesktopNotifications::DefaultActionKey);
    ASSERT_TRUE(KRTest::waitFor(panelShown)) << "the net-incident notification opens the threats";
    EXPECT_EQ(panel()->activeContentViewController(), panel()->threatViewController());
    panel()->window()->close();
    ASSERT_TRUE(KRTest::waitFor([&] { return !panelShown(); }));

}

TEST_F(DesktopEndToEndTest, DetailsOnTheScansWarningOpensTheScansThreats)
{
    startProgram();
    auto panel = [&] {
        return std::dynamic_pointer_cast<UXThreatPanelControllerPro>(
            desktop->popover()->footerController()->threatPanelController());
    };
    auto panelShown = [&] { return panel() && panel()->window() && panel()->window()->isVisible(); };

    // A scan leaves threats; Done asks about them and "Details…" shows the scan's.
    UXPopoverControllerPro &popover = *desktop->popover();
    popover.open();
    popover.showScan();
    auto scanPage = popover.mainPageController()->dashboardPageController()->scanPageController();
    ASSERT_TRUE(scanPage);
    ASSERT_TRUE(scanPage->menuController()->expressScanButton()->sendAction());
    ASSERT_TRUE(KRTest::waitFor([&] { return scanPage->activeSubPageKey() == scanPage->progressController()->uid(); }, 30000));
    ASSERT_TRUE(KRTest::waitFor([&] { return scanPage->activeSubPageKey() != scanPage->progressController()->uid(); }, 60000));
    const auto scanner = desktop->delegate()->core()->scanner();
    // Each step may be null, when there is no scanner or no scan process, and the result is then
    // null and caught by the check below.
    const auto stat = scanner && scanner->process() ? scanner->process()->threatStat() : nullptr;
    ASSERT_TRUE(stat);
    // A precondition: with nothing left over, Done would have no threats to ask about and the
    // sheet awaited below would not come.
    ASSERT_FALSE(stat->notNeutralized().isEmpty()) << "the default scenario's scan leaves threats for the user";
    scanPage->doneButtonPressed(); // Done, as the result page's button sends it
    UXSheetView *sheet = scanPage->warningController()->sheetView();
    // A sheet has a parent while it is attached to a window, so this tells that it is really
    // shown.
    ASSERT_TRUE(KRTest::waitFor([&] { return sheet->sheetParent() != nullptr; }))
        << "\"Not all threats have been neutralized\" is asked";
    ASSERT_TRUE(scanPage->warningController()->detailsButton()->sendAction());
    ASSERT_TRUE(KRTest::waitFor(panelShown)) << "\"Details…\" opens the scan's threats";
    // The panel is the one the notifications open, but with the pages of the scan and not those of
    // the general threat list.
    EXPECT_EQ(panel()->currentPages(), panel()->scanDetailsPages());
    EXPECT_EQ(panel()->activeContentViewController(), panel()->scanDetailsViewController());
}

// Files opened with the program are scanned only while the file checker is
// started: switched off or exited, they are dropped with a log line, and
// nothing starts or shows.
TEST_F(DesktopEndToEndTest, OpenedFilesAreScannedOnlyWhileTheFileCheckerIsStarted)
{
    startProgram();
    const QString file = m_Dir.filePath(QStringLiteral("opened.txt"));
    {
        // The inner scope closes the file, and so writes its content out, before a scan can read
        // it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("nothing to find");
    }
    const auto fileCheck = m_Suite->configD->fileCheck();
    const auto scanner = desktop->delegate()->core()->scanner();
    ASSERT_TRUE(scanner);
    UXPopoverControllerPro &popover = *desktop->popover();
    ASSERT_FALSE(popover.iconController()->isPopoverShown());
    struct Case
    {
        const char *command;
        quint64 state;
    };
    // The start in the middle matters: it tests the scanning case and also makes "exit" begin from
    // a started file checker, as "stop" does.
    const Case cases[] = {
        {"stop fcheck", KRComponentStateStopped},
        {"start fcheck", KRComponentStateStarted},
        {"exit fcheck", KRComponentStateStopped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(m_Simulator->reply(QString::fromUtf8(c.command)).left(2), QStringLiteral("ok"));
        // Opening files is decided by the state the program knows, so the test waits until the
        // change has reached its client.
        ASSERT_TRUE(KRTest::waitFor([&] { return fileCheck->state() == c.state; }, 30000));
        ASSERT_FALSE(scanner->isBusy());
        const int scans = m_Simulator->count(QStringLiteral("START_SCAN_REQUEST"));
        // A new capture for each case, so that the line logged after "stop" cannot satisfy the
        // check after "exit".
        KRTest::LogCapture log(KRLogLevelInfo);
        desktop->openFiles({file});
        if (c.state != KRComponentStateStarted) {
            // What scanning would have done shows within the call.
            EXPECT_FALSE(scanner->isBusy()) << "no scan starts";
            EXPECT_FALSE(popover.iconController()->isPopoverShown()) << "the popover stays closed";
            EXPECT_TRUE(log.contains(QStringLiteral("not scanned: the file checker cannot scan now")))
                << log.text().toStdString();
            continue;
        }
        EXPECT_TRUE(scanner->isBusy());
        EXPECT_TRUE(popover.iconController()->isPopoverShown()) << "the scan shows";
        ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("START_SCAN_REQUEST"), scans + 1));
        EXPECT_TRUE(m_Simulator->lines().filter(QStringLiteral("START_SCAN_REQUEST")).last().contains(file));
        ASSERT_TRUE(KRTest::waitFor([&] { return !scanner->isBusy(); }, 60000)) << "the scan ends";
        // Closes the popover that the scan opened; the "exit" case then checks that it stays
        // closed.
        popover.iconController()->togglePopoverShown();
    }
}

// A notification whose record ended after its 10 s leaves the desktop with
// it: no entry stays whose click or "Neutralize" nothing would answer.
TEST_F(DesktopClockTest, ANotificationLeavesTheDesktopWhenItsRecordEnds)
{
    startProgram();
    // The threats waiting at the start are notified first; that one's end
    // frees the queue. The clock stands still until the program has the
    // desktop's answer (else its own window would show it).
    ASSERT_TRUE(settle([&] { return service.count(QStringLiteral("Security threats detected")) >= 1; }));
    // The search cannot come up empty here: the wait above has seen at least one notification with
    // this summary.
    const quint32 first = std::find_if(service.notified.begin(), service.notified.end(), [](const auto &n) {
                              return n.summary == QStringLiteral("Security threats detected");
                          })->id;
    ASSERT_TRUE(KRTest::waitFor([&] { return center->isShowing(first); }, 30000));
    // Moves the clock by exactly a record's lifetime. Time runs on the test clock here, so the
    // test does not wait for it.
    m_Clock->advance(UXUserNotificationCenter::kTimeout);
    ASSERT_TRUE(settle([&] { return service.withdrawn.contains(first); }));

    const qsizetype before = service.notified.size();
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("threat /home/user/Downloads/late.bin Trojan.Late")).left(2),
              QStringLiteral("ok"));
    auto notified = [&] {
        for (qsizetype i = before; i < service.notified.size(); ++i) {
            if (service.notified[i].body.contains(QStringLiteral("late.bin")))
                return service.notified[i].id;
        }
        return quint32(0);
    };
    ASSERT_TRUE(settle([&] { return notified() != 0; }));
    const quint32 id = notified();
    ASSERT_TRUE(KRTest::waitFor([&] { return center->isShowing(id); }, 30000));
    // Still there, however long the waits above took in real time, because the clock has not moved
    // since the notification appeared.
    EXPECT_FALSE(service.withdrawn.contains(id));

    m_Clock->advance(UXUserNotificationCenter::kTimeout);
    ASSERT_TRUE(settle([&] { return service.withdrawn.contains(id); })) << "left on the desktop after its end";
    EXPECT_FALSE(service.open.contains(id));
    // Had the program shown this threat itself at any point, the fake fallback would have it among
    // its delivered notifications.
    for (const UXUserNotificationPtr &own : fallback->delivered())
        EXPECT_FALSE(own->informativeText().contains(QStringLiteral("late.bin"))) << "shown by the desktop throughout";
}

// The file checker gone for ten minutes of the program's clock and back:
// an attempt each second meanwhile, so the footer counts the threats again
// within 3 s of its return (the connection within a second, its lists a
// second later).
TEST_F(DesktopClockTest, TheFileCheckerIsBackOnScreenWithinSecondsOfItsReturn)
{
    startProgram();
    const auto counted = [&] {
        const UXPopoverFooterController &footer = *desktop->popover()->footerController();
        return footer.isThreatCountKnown() && footer.threatCount() == 3;
    };
    ASSERT_TRUE(settle(counted));
    // Captured down to debug level, so that the repeated attempts counted below are seen whatever
    // level they are logged at.
    KRTest::LogCapture log(KRLogLevelDebug);
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("kill fcheck")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_Suite->fileCheck->isConnected(); }, 30000));
    // The path asked for anew (a second after the connection was made at
    // the latest), and nothing there: from now on each attempt runs on the
    // clock.
    m_Clock->advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return log.contains(QStringLiteral("cannot connect to")); }, 30000));
    ASSERT_TRUE(KRTest::waitFor([&] { return !desktop->popover()->footerController()->isThreatCountKnown(); }, 30000))
        << "no count while the file checker is away";
    // Away and tried again: information, not an error.
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("cannot connect to")), 1) << log.text().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("KRFileCheck")), 0) << log.text().toStdString();
    EXPECT_FALSE(desktop->popover()->serviceState()->isFileCheckerReachable());
    // Drops the line of the first attempt, so that the count after the loop starts from zero.
    log.clear();
    // The configuration daemon is there and answers meanwhile: the loop
    // reads it every two seconds of the clock.
    for (int second = 0; second < 600; ++second) {
        // Second by second and not in one jump, so that each attempt can fail and the next be due:
        // 600 steps must give 600 lines.
        m_Clock->advance(1.0);
        if (second % 2 == 0) {
            // Even values of second, 0 to 598, bring the test here 300 times, once for each
            // two-second reading of the configuration daemon.
            ASSERT_TRUE(barrier());
        }
    }
    KRTest::drainEvents();
    ASSERT_FALSE(m_Suite->fileCheck->isConnected());
    EXPECT_EQ(log.count(QStringLiteral("cannot connect to")), 600) << "one attempt a second";

    // Back: connected at the next attempt, its lists asked for a second
    // later, and the footer's count follows them after its short delay.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart fcheck")).left(2), QStringLiteral("ok"));
    // From here the clock moves 1 s for the connection, 1 s for the lists and then the footer's
    // delay, 2.5 s in all by the message below and so within the 3 s allowed.
    m_Clock->advance(1.0);
    // Checked without waiting: the attempt must have run and succeeded while the clock was being
    // moved.
    ASSERT_TRUE(m_Suite->fileCheck->isConnected()) << "no attempt within a second of its return";
    m_Clock->advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return m_Suite->fileCheck->connection()->hasThreatList(); }, 30000));
    // The footer has to learn of the new list before the clock moves again. Its delay starts then,
    // and an earlier advance would pass before there was anything to run out.
    KRTest::drainEvents();
    m_Clock->advance(UXPopoverFooterController::kUpdateDelay);
    EXPECT_TRUE(KRTest::waitFor(counted, 30000)) << "no count 2.5 s after its return";
    EXPECT_TRUE(desktop->popover()->serviceState()->isFileCheckerReachable());
}

} // namespace
