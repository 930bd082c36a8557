// The desktop-service centre over a notification service in this process:
// how records become notifications, how they end (once), the 10 s end,
// and the fall back to the own windows.
#include "UX/notifications/UXDBusUserNotificationCenter.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "platform/KRFakeDesktopNotifications.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Drives the desktop-service centre with a fake service, a fake clock and a fake set of own
// windows. A test delivers records to the centre, then plays the desktop or the user through the
// service and moves the time by hand. Each record made here writes its end into a shared list, so
// a missing end and a double end both show. The centre first asks the service what it can do, and
// the tests wait for that answer unless the waiting itself is under test. Service answers come
// through the event loop, while timeouts come only from the clock.
class DBusCenterTest : public ::testing::Test
{
protected:
    std::shared_ptr<UXDBusUserNotificationCenter> makeCenter()
    {
        // The lambda reads the fallback member when it is called, so a test can put in another
        // fake before it makes a centre.
        auto center = UXDBusUserNotificationCenter::create(service, [this] {
            ++fallbacksMade;
            return std::static_pointer_cast<UXUserNotificationCenter>(fallback);
        });
        return center;
    }

    // A record that writes down how it ended.
    UXUserNotificationPtr record(const QString &title, std::optional<QString> action = std::nullopt,
                                 std::optional<UXUserNotification::Actions> actions = std::nullopt)
    {
        auto notification =
            UXUserNotification::userNotificationWithTitle(title, QStringLiteral("text"), action, std::nullopt, actions);
        // The block appends at every call and never overwrites, so comparing the whole list also
        // proves that no record ended twice. The type is kept as a number: 0 for no activation, 1
        // for a click on the contents, 2 for the action button.
        notification->setActivationBlock([this](UXUserNotification &ended, UXUserNotificationActivationType type) {
            endings.append({ended.title(), int(type)});
            extraIds.append(ended.additionalActionId().value_or(QString()));
        });
        return notification;
    }

    bool serving(const std::shared_ptr<UXDBusUserNotificationCenter> &center)
    {
        // True means only that the question is settled. The centre may be in Serving or in
        // Fallback, so tests that need one of them check the state as well.
        return KRTest::waitFor([&] { return center->state() != UXDBusUserNotificationCenter::Asking; });
    }

    // Declared first, so it is destroyed after the other members. Time stands still between calls
    // of advance(), which lets a test stop just short of a limit.
    KRFakeScheduler clock;
    std::shared_ptr<KRFakeDesktopNotifications> service = std::make_shared<KRFakeDesktopNotifications>();
    std::shared_ptr<UXFakeUserNotificationCenter> fallback = std::make_shared<UXFakeUserNotificationCenter>();
    int fallbacksMade = 0;
    // Title and activation type of every ended record, in the order they ended.
    QList<std::pair<QString, int>> endings;
    QStringList extraIds;
};

TEST(UXDBusUserNotificationCenterTranslation, RecordsBecomeNotificationsWithKeyedActions)
{
    // A record with each kind of button: the action, the closing button and one extra action. The
    // text holds characters that markup would read as tags.
    auto notification = UXUserNotification::userNotificationWithTitle(
        QStringLiteral("Security threats detected"), QStringLiteral("<img src=x>&b\n<b>a&b"),
        QStringLiteral("Neutralize"), QStringLiteral("Later"),
        UXUserNotification::Actions{{QStringLiteral("one"), QStringLiteral("First")}});
    // With markup on, the text is escaped and the line break stays: <b>a&b becomes
    // &lt;b&gt;a&amp;b. Unescaped, a file name could change how the notification looks.
    const KRDesktopNotification markup = UXDBusUserNotificationCenter::_translate(*notification, true);
    EXPECT_EQ(markup.summary, QStringLiteral("Security threats detected"));
    EXPECT_EQ(markup.body, QStringLiteral("&lt;img src=x&gt;&amp;b\n&lt;b&gt;a&amp;b"));
    QStringList keys;
    for (const auto &[key, label] : markup.actions)
        keys << key;
    // The order of the keys is part of the check. An extra action carries its identifier after the
    // "extra:" prefix, which is how the answer finds its way back.
    EXPECT_EQ(keys, (QStringList{"default", "close", "action", "extra:one"}));
    EXPECT_EQ(markup.expireTimeout, 0) << "extra actions stay until the user acts";

    const KRDesktopNotification plain = UXDBusUserNotificationCenter::_translate(
        *UXUserNotification::userNotificationWithTitle(QStringLiteral("T"), QStringLiteral("a<b")), false);
    EXPECT_EQ(plain.body, QStringLiteral("a<b")) << "a service without markup shows the text as it is";
    // The one action left is the click on the body, which is there even for a record without
    // buttons.
    EXPECT_EQ(plain.actions.size(), 1);
    // Milliseconds: 10000 is the same 10 s after which the centre ends the record itself.
    EXPECT_EQ(plain.expireTimeout, 10000) << "the desktop's own end comes with the record's";
    for (const KRDesktopNotification &translated : {markup, plain}) {
        EXPECT_EQ(translated.appIcon, QStringLiteral("velka")) << "the installed icon";
        EXPECT_EQ(translated.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("velka"))
            << "the installed desktop entry (app/resources/velka.desktop)";
    }

    // The way back, from the key the desktop reports to the activation type. The closing button
    // counts as no activation, and so does a key the centre never gave out, such as
    // "inline-reply".
    const QList<std::pair<QString, int>> activations{
        {"default", UXUserNotificationActivationTypeContentsClicked},
        {"action", UXUserNotificationActivationTypeActionButtonClicked},
        {"extra:one", UXUserNotificationActivationTypeAdditionalActionClicked},
        {"close", UXUserNotificationActivationTypeNone},
        {"inline-reply", UXUserNotificationActivationTypeNone},
    };
    for (const auto &[key, type] : activations)
        EXPECT_EQ(UXDBusUserNotificationCenter::_translate(key), type) << key.toStdString();
}

// No entry is left on the desktop that nothing answers: what the program
// ends (a discard, the 10 s) it withdraws; the user's ends the desktop closes.
TEST_F(DBusCenterTest, EachWayOfEndingCallsTheBlockOnceAndTheProgramsEndsWithdrawTheNotification)
{
    auto center = makeCenter();
    ASSERT_TRUE(serving(center));
    ASSERT_EQ(center->state(), UXDBusUserNotificationCenter::Serving);
    QList<UXUserNotificationPtr> records;
    // One record for each way to end: a click on the body, the button, a dismissal by the user, a
    // discard by the program and the time limit.
    for (const char *title : {"body", "button", "dismissed", "discarded", "timed out"}) {
        records << record(title, QStringLiteral("Go"));
        center->deliver(records.last());
    }
    ASSERT_TRUE(KRTest::waitFor([&] { return service->shown().size() == 5; }));
    KRTest::drainEvents(); // the ids are known
    const auto shown = service->shown();

    // The records showed at 0 on the fake clock. 3 + 6.9 = 9.9 s leaves the fifth one alive, and
    // the last 0.1 s brings it to 10.
    clock.advance(3);
    service->invokeAction(shown.at(0).id, QStringLiteral("default"));
    service->invokeAction(shown.at(1).id, QStringLiteral("action"));
    service->dismiss(shown.at(2).id);
    center->discard(records.at(3));
    // The two clicks give 1 and 2. The dismissal and the discard both give 0, so the block can't
    // tell them apart.
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"body", 1}, {"button", 2}, {"dismissed", 0}, {"discarded", 0}}));
    EXPECT_EQ(service->closeRequests(), QList<quint32>{shown.at(3).id}) << "only the withdrawn one is closed";

    clock.advance(6.9);
    EXPECT_EQ(endings.size(), 4);
    clock.advance(0.1); // 10 s after it showed
    ASSERT_EQ(endings.size(), 5);
    EXPECT_EQ(endings.last(), (std::pair<QString, int>{"timed out", 0}));
    EXPECT_EQ(service->closeRequests(), (QList<quint32>{shown.at(3).id, shown.at(4).id}))
        << "the timed-out one is withdrawn with its record";
    KRTest::drainEvents(); // the desktop's answer to the withdrawal comes after
    // Well past the limit of every record, so a timer left running after an early end would add a
    // sixth entry.
    clock.advance(20);
    EXPECT_EQ(endings.size(), 5) << "the stopped timers call nothing again";
    EXPECT_EQ(center->count(), 0);
}

TEST_F(DBusCenterTest, DiscardEndsWithZeroAndLateReportsAreIgnored)
{
    auto center = makeCenter();
    ASSERT_TRUE(serving(center));
    auto notification = record(QStringLiteral("n"));
    center->deliver(notification);
    center->deliver(notification); // shown once
    ASSERT_TRUE(KRTest::waitFor([&] { return service->history().size() == 1; }));
    KRTest::drainEvents();
    // The history is read because it still holds a notification after it has left the screen.
    const auto id = service->history().front().id;
    clock.advance(3);
    center->discard(notification);
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"n", 0}}));
    EXPECT_EQ(service->closeRequests(), QList<quint32>{id});
    // The id is still known to the test, but the record behind it has ended. Neither this report,
    // the second discard nor the 10 s that follow may call the block again.
    service->invokeAction(id, QStringLiteral("action")); // a report for a record that ended
    center->discard(notification);
    clock.advance(10);
    EXPECT_EQ(endings.size(), 1);
}

TEST_F(DBusCenterTest, ExtraActionsKeepTheNotificationAndReportTheirIdentifier)
{
    auto center = makeCenter();
    ASSERT_TRUE(serving(center));
    // An extra action turns the time limit off. The next record has a list with nothing in it,
    // which counts the same, while a record with no list at all keeps its 10 s.
    center->deliver(record(QStringLiteral("x"), std::nullopt,
                           UXUserNotification::Actions{{QStringLiteral("snooze"), QStringLiteral("Snooze")}}));
    center->deliver(record(QStringLiteral("empty"), std::nullopt, UXUserNotification::Actions{}));
    ASSERT_TRUE(KRTest::waitFor([&] { return service->shown().size() == 2; }));
    KRTest::drainEvents();
    clock.advance(60);
    EXPECT_TRUE(endings.isEmpty()) << "no 10 s end with extra actions, even an empty list";
    // The key is split again: the type says that an extra action was used, and the block reads
    // "snooze" from the record without the prefix.
    service->invokeAction(service->shown().front().id, QStringLiteral("extra:snooze"));
    ASSERT_EQ(endings.size(), 1);
    EXPECT_EQ(endings.front().second, UXUserNotificationActivationTypeAdditionalActionClicked);
    EXPECT_EQ(extraIds.front(), QStringLiteral("snooze"));
}

TEST_F(DBusCenterTest, RecordsDeliveredBeforeTheAnswerWaitAndADiscardMeanwhileEndsThem)
{
    auto center = makeCenter();
    auto first = record(QStringLiteral("first"));
    auto second = record(QStringLiteral("second"));
    center->deliver(first);
    center->deliver(second);
    // No event has run since the centre was made, so the service's answer can't have come in yet.
    // This makes sure the discard below meets a record that is still waiting.
    ASSERT_EQ(center->state(), UXDBusUserNotificationCenter::Asking);
    center->discard(first);
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"first", 0}}));
    // The first record ended without ever reaching the service, so the history holds the second
    // one alone.
    ASSERT_TRUE(KRTest::waitFor([&] { return service->history().size() == 1; }));
    EXPECT_EQ(service->history().front().notification.summary, QStringLiteral("second"));
}

TEST_F(DBusCenterTest, WithoutAServiceOrWithoutButtonsTheOwnWindowsShowEverything)
{
    // First no service at all, given as an empty optional, then a service that can show text but
    // does not name "actions".
    for (const std::optional<QStringList> &capabilities :
         {std::optional<QStringList>(), std::optional<QStringList>(QStringList{"body", "body-markup"})}) {
        service->capabilities = capabilities;
        // A new fake in each round, so the counts of shown windows start from nothing again.
        fallback = std::make_shared<UXFakeUserNotificationCenter>();
        auto center = makeCenter();
        auto early = record(QStringLiteral("early"));
        // Delivered while the question is still open, so it has to be kept and passed on once the
        // fallback is chosen. The late record goes there directly.
        center->deliver(early);
        ASSERT_TRUE(serving(center));
        EXPECT_EQ(center->state(), UXDBusUserNotificationCenter::Fallback);
        auto late = record(QStringLiteral("late"));
        center->deliver(late);
        ASSERT_EQ(fallback->shown().size(), 2);
        center->discard(late);
        EXPECT_EQ(fallback->shown().size(), 1) << "discards follow the record";
        clock.advance(30);
        EXPECT_EQ(fallback->shown().size(), 1) << "the fallback's own lifetimes apply";
        fallback->activateAll(UXUserNotificationActivationTypeContentsClicked);
    }
    // Each round adds two ends: the late record is discarded (0), then the early one is clicked
    // (1).
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"late", 0}, {"early", 1}, {"late", 0}, {"early", 1}}));
    EXPECT_TRUE(service->history().isEmpty());
}

TEST_F(DBusCenterTest, ARecordTheServiceRefusesGoesToTheOwnWindows)
{
    auto center = makeCenter();
    ASSERT_TRUE(serving(center));
    // Set after the centre has begun to serve, so only the single delivery fails and not the
    // question about capabilities.
    service->refuseNotify = true;
    center->deliver(record(QStringLiteral("refused")));
    ASSERT_TRUE(KRTest::waitFor([&] { return fallback->shown().size() == 1; }));
    // The centre lets go of the record when it hands it over. Handing over is not an end, so the
    // block stays uncalled even after the 10 s.
    EXPECT_EQ(center->count(), 0);
    clock.advance(10);
    EXPECT_TRUE(endings.isEmpty()) << "its timer went with it";
}

TEST_F(DBusCenterTest, AServiceThatNeverAnswersNotifyLeavesTheRecordToTheOwnWindowsAfterTwoSeconds)
{
    auto center = makeCenter();
    ASSERT_TRUE(serving(center));
    service->silentNotify = true;
    auto hung = record(QStringLiteral("Security threats detected"), QStringLiteral("Neutralize"));
    center->deliver(hung);
    KRTest::drainEvents();
    // 1.9 + 0.1 = 2 s, the time the service gets to answer. The record must move at that moment
    // and not before.
    clock.advance(1.9);
    EXPECT_TRUE(fallback->shown().isEmpty()) << "the service still has time";
    clock.advance(0.1);
    ASSERT_EQ(fallback->shown().size(), 1) << "shown in an own window while it is still wanted";
    // The same object is handed on, not a copy, so its block still reports the end when the own
    // window is clicked.
    EXPECT_EQ(fallback->shown().front(), hung);
    EXPECT_EQ(center->count(), 0);
    clock.advance(30);
    EXPECT_TRUE(endings.isEmpty()) << "the own window decides its end now";
    fallback->activateAll(UXUserNotificationActivationTypeActionButtonClicked);
    EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"Security threats detected", 2}}));

    service->silentNotify = false;
    center->deliver(record(QStringLiteral("later")));
    // The fake service lists the unanswered notification as well, so two are shown there: that one
    // and "later". The centre counts only the one it still holds.
    ASSERT_TRUE(KRTest::waitFor([&] { return center->count() == 1 && service->shown().size() == 2; }));
    EXPECT_EQ(fallback->delivered().size(), 1) << "an answering service serves again";
}

TEST_F(DBusCenterTest, ARecordsTenSecondsStartWhenItShowsAndASilentServiceMeansTheOwnWindows)
{
    {
        auto center = makeCenter();
        center->deliver(record(QStringLiteral("waited")));
        // Shorter than the 2 s the service has to answer, so the centre goes on waiting.
        clock.advance(1.5); // before the capabilities' answer
        ASSERT_TRUE(KRTest::waitFor([&] { return service->shown().size() == 1; }));
        KRTest::drainEvents();
        // 1.5 + 9.9 = 11.4 s after the delivery, but only 9.9 s after the record showed. A life
        // counted from the delivery would be over by now.
        clock.advance(9.9);
        EXPECT_TRUE(endings.isEmpty()) << "its life started when it showed";
        clock.advance(0.1);
        EXPECT_EQ(endings, (QList<std::pair<QString, int>>{{"waited", 0}}));
    }
    // The first centre is gone with its block. Its one end is removed, so that the list can be
    // empty again at the close of the test.
    endings.clear();
    service->silentCapabilities = true;
    auto center = makeCenter();
    center->deliver(record(QStringLiteral("waiting")));
    KRTest::drainEvents();
    clock.advance(2);
    // The state stays Asking, yet the waiting record has moved to the own windows and the next one
    // goes there without another wait.
    EXPECT_EQ(center->state(), UXDBusUserNotificationCenter::Asking);
    ASSERT_EQ(fallback->shown().size(), 1) << "no answer within 2 s: the own windows show it";
    center->deliver(record(QStringLiteral("next")));
    EXPECT_EQ(fallback->shown().size(), 2);
    EXPECT_EQ(service->history().size(), 1) << "only the first centre's";
    EXPECT_TRUE(endings.isEmpty());
}

TEST_F(DBusCenterTest, QuittingWithdrawsEverythingAndCallsNoBlock)
{
    auto center = makeCenter();
    ASSERT_TRUE(serving(center));
    center->deliver(record(QStringLiteral("a")));
    // This one has no time limit because of its empty list, so both a record with a timer and one
    // without are withdrawn.
    center->deliver(record(QStringLiteral("b"), std::nullopt, UXUserNotification::Actions{}));
    ASSERT_TRUE(KRTest::waitFor([&] { return service->shown().size() == 2; }));
    KRTest::drainEvents();
    // Unlike discard(), which ends a record with 0, this closes the notifications and leaves the
    // blocks uncalled.
    center->_discardAll();
    EXPECT_EQ(service->closeRequests().size(), 2);
    // Longer than the 10 s of the first record: its timer must not call the block after everything
    // was withdrawn.
    clock.advance(20);
    KRTest::drainEvents();
    EXPECT_TRUE(endings.isEmpty());
    EXPECT_TRUE(service->shown().isEmpty());
}

} // namespace
