// The three threat queues on a registry fed as the file checker feeds it:
// batching, withdrawal, "Neutralize", clicks, the switch, and the queues
// with the own windows when every slot is taken.
#include "NotificationTestSupport.h"

#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "UX/notifications/UXThreatNotificationManager.h"
#include "UX/notifications/UXVKUNCWindow.h"
#include "UX/notifications/UXVelkaUserNotificationCenter.h"
#include "UX/settings/UXConfig.h"
#include "UX/toolkit/UXWorkspace.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using NotificationTest::threatMessage;
using NotificationTest::withAction;

// The tests tell the queues apart by these titles. In the manager's queues(), index 0 holds the
// detected threats and index 1 the neutralized ones.
const QString kDetected = QStringLiteral("Security threats detected");
const QString kNeutralized = QStringLiteral("Threats neutralized");
const QString kFailed = QStringLiteral("Cannot neutralize");

// The registry is real, but its actions are recorded and not carried out, and program URLs end up
// in opened. A click can thus be judged by what it asks for.
class ThreatQueuesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder and the URL handler are in place before the manager starts, so nothing it
        // triggers can miss them.
        actions.installOn(registry);
        workspace.setProgramURLHandler([this](const QUrl &url) { opened << url.toString(); });
        manager = UXThreatNotificationManager::create(config, registry);
        ASSERT_TRUE(manager);
        manager->setEnabled(true);
    }

    void TearDown() override
    {
        if (manager)
            manager->terminate();
    }

    void feed(const QList<vk::FileThreat> &threats) { registry->updateFromThreatList(threats); }

    // A threat the user has cured (final state), now.
    static vk::FileThreat cured(quint32 id, const QString &path)
    {
        return withAction(threatMessage(id, path), vk::FILE_ACTION_CURE, 1700000100);
    }
    // Differs from cured() only in the result, with the same action and time. Feeding one after
    // the other for the same threat changes nothing but the error.
    static vk::FileThreat failed(quint32 id, const QString &path)
    {
        return withAction(threatMessage(id, path), vk::FILE_ACTION_CURE, 1700000100, vk::EC_IO_ERROR);
    }

    KRFakeScheduler clock;
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfig> config = std::make_shared<UXConfig>(defaults);
    KRFileThreatRegistry::Ptr registry = KRFileThreatRegistry::create();
    NotificationTest::RecordingActions actions;
    std::shared_ptr<UXFakeUserNotificationCenter> centre = std::make_shared<UXFakeUserNotificationCenter>();
    KRInstalled<UXUserNotificationCenter> installed{centre.get()};
    UXWorkspace workspace;
    UXWorkspaceScope workspaceScope{workspace};
    QStringList opened;
    // Declared last and so destroyed first, before the centre, the workspace and the registry it
    // works with.
    std::shared_ptr<UXThreatNotificationManager> manager;
};

TEST_F(ThreatQueuesTest, ThreatsOfOneEventShareOneNotificationAndNeutralizeActsOnAll)
{
    // One call makes one registry event, and both threats go into one notification.
    feed({threatMessage(1, QStringLiteral("/Users/user/Downloads/x/file")), threatMessage(2, QStringLiteral("/b"))});
    ASSERT_EQ(centre->shown().size(), 1);
    const UXUserNotificationPtr notification = centre->shown().front();
    EXPECT_EQ(notification->title(), kDetected);
    EXPECT_EQ(notification->actionButtonTitle(), QStringLiteral("Neutralize"));
    // The text names one of the two threats, and either may be picked, so both texts are accepted.
    // Name and path stand on lines of their own inside isolating marks, and the longer path is
    // shortened in the middle.
    EXPECT_TRUE(notification->informativeText() == QStringLiteral(u"\u2068Trojan.Test\u2069\n\u2068/Users/\u2026/file\u2069") ||
                notification->informativeText() == QStringLiteral(u"\u2068Trojan.Test\u2069\n\u2068/b\u2069"))
        << notification->informativeText().toStdString();

    centre->activate(notification, UXUserNotificationActivationTypeActionButtonClicked);
    // The action is not run inside the click but posted, so the calls are there only after the
    // drain.
    KRTest::drainEvents();
    ASSERT_EQ(actions.calls.size(), 2);
    for (const auto &call : actions.calls) {
        EXPECT_EQ(call.action, unsigned(KRActionNeutralize));
    }
    // The button acts on the threats without opening the program.
    EXPECT_TRUE(opened.isEmpty());
}

// The connection merges a long list a part a turn: the queues show what
// the whole list brings, once its last part is in, in one notification each.
TEST_F(ThreatQueuesTest, AListTakenInPartsGivesOneNotificationPerKind)
{
    QList<vk::FileThreat> list;
    // Odd identifiers are waiting threats and even ones cured, which makes 300 of each among the
    // 600.
    for (quint32 id = 1; id <= 600; ++id)
        list << (id % 2 ? threatMessage(id, QStringLiteral("/n/%1").arg(id)) : cured(id, QStringLiteral("/c/%1").arg(id)));
    registry->setMergingList(true);
    feed(list.mid(0, 250));
    feed(list.mid(250, 250));
    EXPECT_TRUE(centre->shown().isEmpty()) << "more of the list follows";
    // Must come before the last part: the update that arrives with the flag off closes the list
    // and lets the queues show what they have gathered.
    registry->setMergingList(false);
    feed(list.mid(500));
    ASSERT_EQ(centre->shown().size(), 2);
    // visible() holds the threats the shown notification stands for. 300 in each means that no
    // part was left out.
    EXPECT_EQ(manager->queues().at(0)->storage().visible().size(), 300);
    EXPECT_EQ(manager->queues().at(1)->storage().visible().size(), 300);
    // Closing a notification makes its queue show whatever still waits, so an empty screen
    // afterwards proves that nothing did.
    centre->activateAll();
    EXPECT_TRUE(centre->shown().isEmpty()) << "nothing of the list was left for a second notification";
    EXPECT_EQ(centre->deliveredCount(kDetected), 1);
    EXPECT_EQ(centre->deliveredCount(kNeutralized), 1);
}

TEST_F(ThreatQueuesTest, AThreatFoundWhileShownWaitsForTheNextNotification)
{
    feed({threatMessage(1, QStringLiteral("/a"))});
    // These are events of their own while the first notification is on screen, so threats 2 and 3
    // wait in the queue.
    feed({threatMessage(2, QStringLiteral("/b"))});
    feed({threatMessage(3, QStringLiteral("/c"))});
    ASSERT_EQ(centre->shown().size(), 1);
    EXPECT_EQ(manager->queues().at(0)->storage().queue().size(), 2);

    centre->activate(centre->shown().front(), UXUserNotificationActivationTypeNone); // timed out
    ASSERT_EQ(centre->shown().size(), 1) << "the two that waited, together";
    EXPECT_EQ(centre->deliveredCount(kDetected), 2);
    centre->activate(centre->shown().front(), UXUserNotificationActivationTypeActionButtonClicked);
    KRTest::drainEvents();
    // Two calls, for threats 2 and 3. Threat 1 belonged to the notification that timed out, and a
    // timeout asks for no action.
    EXPECT_EQ(actions.calls.size(), 2) << "only the threats of that notification";
}

TEST_F(ThreatQueuesTest, ACureStartedElsewhereWithdrawsTheNotification)
{
    feed({threatMessage(1, QStringLiteral("/a"))});
    ASSERT_EQ(centre->shown().size(), 1);
    // Takes the registry's own record, since the action has to change the state of the very object
    // the queue follows.
    const KRFileThreatPtr record = NotificationTest::recordOf(registry, threatMessage(1, QStringLiteral("/a")));
    // The cure goes straight to the registry, not through the notification's button, so the queue
    // learns of it only from the registry's event.
    registry->performAction(KRActionCure, KRActionSet::defaultActionSet(), std::nullopt, {record});
    KRTest::drainEvents();
    EXPECT_TRUE(centre->shownWithTitle(kDetected).isEmpty()) << "withdrawn";
    EXPECT_EQ(actions.count(KRActionNeutralize), 0) << "activation 0 does nothing";
    EXPECT_EQ(actions.count(KRActionCure), 1);
}

TEST_F(ThreatQueuesTest, NeutralisedInThreeEventsWhileShownGivesOneMoreNotification)
{
    feed({cured(1, QStringLiteral("/a"))});
    ASSERT_EQ(centre->shownWithTitle(kNeutralized).size(), 1);
    // There is no action button, as nothing is left to do; a click on the contents opens the
    // threats page instead.
    EXPECT_FALSE(centre->shown().front()->actionButtonTitle());
    feed({cured(2, QStringLiteral("/b"))});
    feed({cured(3, QStringLiteral("/c"))});
    feed({cured(4, QStringLiteral("/d"))});
    // The events for threats 2, 3 and 4 add no notification while the first is on screen.
    EXPECT_EQ(centre->shown().size(), 1);
    centre->activate(centre->shown().front(), UXUserNotificationActivationTypeContentsClicked);
    EXPECT_EQ(opened, QStringList{"velka://threats"});
    // The click closed the first notification, and the three waiting threats follow in a single
    // one, which makes the two deliveries counted below.
    ASSERT_EQ(centre->shown().size(), 1);
    centre->activateAll();
    EXPECT_EQ(centre->deliveredCount(kNeutralized), 2);
    EXPECT_EQ(centre->deliveredCount(kDetected), 0);
}

TEST_F(ThreatQueuesTest, FailuresAreShownAndWithdrawnWhenTheirErrorClears)
{
    feed({failed(1, QStringLiteral("/a"))});
    ASSERT_EQ(centre->shownWithTitle(kFailed).size(), 1);
    feed({cured(1, QStringLiteral("/a"))}); // tried again and cured
    // The same event moves the threat from one queue to another: the failure is withdrawn because
    // its record no longer has an error, and the cure is announced.
    EXPECT_TRUE(centre->shownWithTitle(kFailed).isEmpty());
    EXPECT_EQ(centre->shownWithTitle(kNeutralized).size(), 1);
}

TEST_F(ThreatQueuesTest, SwitchedOffNothingIsProcessedButAShownNotificationStillActs)
{
    feed({threatMessage(1, QStringLiteral("/a"))});
    // The switch stops the intake of events but does not withdraw what is on screen.
    manager->setEnabled(false);
    feed({threatMessage(2, QStringLiteral("/b"))});
    EXPECT_TRUE(manager->queues().at(0)->storage().queue().isEmpty()) << "lost, not queued";
    centre->activate(centre->shown().front(), UXUserNotificationActivationTypeActionButtonClicked);
    KRTest::drainEvents();
    // The notification still acts on its own threat 1. Threat 2 was dropped on arrival, so nothing
    // follows when this one closes.
    EXPECT_EQ(actions.calls.size(), 1);
    EXPECT_TRUE(centre->shown().isEmpty());
}

TEST_F(ThreatQueuesTest, ARegistryAlreadyFullGivesOneNotificationPerKind)
{
    // The manager from SetUp() has to end first, or it would show these threats as they are fed.
    manager->terminate();
    feed({threatMessage(1, QStringLiteral("/a")), threatMessage(2, QStringLiteral("/b")), cured(3, QStringLiteral("/c"))});
    manager = UXThreatNotificationManager::create(config, registry);
    manager->setEnabled(true);
    KRTest::drainEvents(); // the registry's first delivery
    // The two waiting threats share one notification although they came with the first delivery
    // and not as an event of their own.
    EXPECT_EQ(centre->shownWithTitle(kDetected).size(), 1);
    EXPECT_EQ(centre->shownWithTitle(kNeutralized).size(), 1);
    EXPECT_FALSE(UXThreatNotificationManager::create(config, nullptr));
}

TEST_F(ThreatQueuesTest, TenThousandThreatsInABurstKeepAtMostThreeOnScreen)
{
    // Every threat is an event of its own: 3333 cured, 3334 failed and 3333 waiting. This is the
    // worst case for queues that could show one notification per event.
    for (quint32 id = 1; id <= 10000; ++id) {
        if (id % 3 == 0)
            feed({cured(id, QStringLiteral("/c/%1").arg(id))});
        else if (id % 3 == 1)
            feed({failed(id, QStringLiteral("/f/%1").arg(id))});
        else
            feed({threatMessage(id, QStringLiteral("/n/%1").arg(id))});
    }
    // Three queues with one notification each; mostShown() tells that the number was not higher at
    // any moment in between.
    EXPECT_EQ(centre->shown().size(), 3);
    EXPECT_EQ(centre->mostShown(), 3);
    // The first call closes the three notifications, and each queue then shows its gathered rest
    // as one. The second call closes those, which gives 3 + 3 = 6 deliveries.
    centre->activateAll();
    centre->activateAll();
    EXPECT_EQ(centre->shown().size(), 0);
    EXPECT_EQ(centre->delivered().size(), 6) << "each queue: the first, then the rest as one";
    EXPECT_EQ(centre->mostShown(), 3);
}

TEST_F(ThreatQueuesTest, LongNamesAndPathsAreCut)
{
    // The path has 401 characters. The name has 400 and then a line break with more text, which
    // would make a third line if it were passed on.
    feed({threatMessage(1, QStringLiteral("/") + QString(400, u'p'), QString(400, u'n') + QStringLiteral("\nfake line"))});
    ASSERT_EQ(centre->shown().size(), 1);
    const QStringList lines = centre->shown().front()->informativeText().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << "a name cannot add lines";
    // Each isolated (U+2068 … U+2069 around it).
    EXPECT_EQ(lines.at(0).size(), UX::kNotificationTextValueLength + 2);
    EXPECT_EQ(lines.at(1).size(), UX::kNotificationTextValueLength + 2);
    // chopped(1) drops the closing isolate, so the ellipsis must be the last character of the name
    // itself.
    EXPECT_TRUE(lines.at(0).chopped(1).endsWith(QChar(0x2026)));
}

// The queues with the own windows on a screen of two slots, both taken.
TEST(ThreatQueuesOwnWindows, AQueuedNotificationWhoseThreatIsCuredDoesNotStopTheNextThreat)
{
    KRFakeScheduler clock;
    KRFakeUserDefaults defaults;
    auto screen = std::make_shared<UXFixedNotificationScreen>(QRectF(0, 0, 400, 200));
    // The real centre with its own windows and waiting queue, in place of the fake one.
    auto windows = std::make_shared<UXVelkaUserNotificationCenter>(screen);
    KRInstalled<UXUserNotificationCenter> installed(windows.get());
    auto registry = KRFileThreatRegistry::create();
    NotificationTest::RecordingActions actions;
    actions.installOn(registry);
    auto manager = UXThreatNotificationManager::create(std::make_shared<UXConfig>(defaults), registry);
    manager->setEnabled(true);

    // Delivers notifications that belong to none of the threat queues, only to take up the slots.
    auto other = [](const QString &title) {
        auto notification = UXUserNotification::userNotificationWithTitle(title, QString());
        notification->deliver();
        return notification;
    };
    auto first = other(QStringLiteral("update"));
    auto second = other(QStringLiteral("battery"));
    ASSERT_FALSE(windows->layoutManager().hasSpace());

    registry->updateFromThreatList(QList<vk::FileThreat>{threatMessage(1, QStringLiteral("/a"))});
    // This is the waiting queue of the windows, not of the manager: the threat queue has delivered
    // its notification, but no slot was free to show it.
    ASSERT_EQ(windows->queue().size(), 1);
    const KRFileThreatPtr record = NotificationTest::recordOf(registry, threatMessage(1, QStringLiteral("/a")));
    registry->performAction(KRActionCure, KRActionSet::defaultActionSet(), std::nullopt, {record});
    KRTest::drainEvents();
    // A notification can be withdrawn before it was ever on screen. The threat queue must learn of
    // this too; otherwise it would go on waiting for it to close and hold back threat 2.
    EXPECT_TRUE(windows->queue().isEmpty()) << "withdrawn while it waited";

    registry->updateFromThreatList(QList<vk::FileThreat>{threatMessage(2, QStringLiteral("/b"))});
    ASSERT_EQ(windows->queue().size(), 1) << "the queue is not stuck";
    EXPECT_EQ(windows->queue().front()->title(), kDetected);
    // Frees one of the two slots for the waiting notification.
    windows->discard(first);
    // The slot is refilled by scheduled work, which runs only when the fake clock is moved on.
    clock.advance(0.3);
    // Two windows again: the battery one that stayed and the new threat's, which stands at the
    // front.
    ASSERT_EQ(windows->layoutManager().windows().size(), 2);
    EXPECT_EQ(windows->layoutManager().windows().front()->notification()->title(), kDetected);
    // There is no fixture to do this here, so the manager is ended while the registry and the
    // windows still exist.
    manager->terminate();
}

} // namespace
