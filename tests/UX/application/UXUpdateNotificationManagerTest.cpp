// The update reminders over an updater whose state the test sets: the
// out-of-date reminder at most once a day, its button, and "Update error"
// once for each failed update; each with its picture.
#include "KR/configd/KRUpdateProcess.h"
#include "base/KRError.h"
#include "UX/application/UXUpdateNotificationManager.h"
#include "tools/fakes/ux/UXFakeUpdateNotificationSink.h"
#include "UX/application/UXUpdater.h"
#include "UX/settings/UXPersistentData.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRNotificationCenter.h"
#include "schema/update.pb.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// An updater over a process of its own.
class FakeUpdater : public UXUpdater
{
public:
    FakeUpdater(std::shared_ptr<UXPersistentData> data, Environment environment)
        : UXUpdater(std::move(data), std::move(environment))
    {
        m_Process->update(vk::UpdateInfo()); // finished, nothing known
    }
    static std::shared_ptr<FakeUpdater> create(std::shared_ptr<UXPersistentData> data, Environment environment)
    {
        auto updater = std::make_shared<FakeUpdater>(std::move(data), std::move(environment));
        updater->observeDateTime();
        return updater;
    }

    std::shared_ptr<KRUpdateProcess> process() const override { return m_Process; }
    bool canStart() const override { return true; }
    void start() override { ++starts; }
    void terminate() override {}

    void fail(const KRError &error, const QDateTime &tried)
    {
        setError(error, tried);
        fire();
    }
    void changed() { fire(); }

    std::shared_ptr<KRUpdateProcessPro> m_Process = std::make_shared<KRUpdateProcessPro>();
    int starts = 0;
};

struct ReminderFixture : ::testing::Test
{
    void SetUp() override
    {
        data->setLastUpdateTime(clock->currentDate().addDays(-8)); // out of date
        KRTest::drainEvents();
    }

    std::shared_ptr<UXUpdateNotificationManager> makeManager(std::shared_ptr<UXUpdateFailureNews> news = nullptr)
    {
        return UXUpdateNotificationManager::create(nullptr, updater, sink, clock, std::move(news));
    }

    KRFakeScheduler scheduler;
    KRFakeUserDefaults defaults;
    std::shared_ptr<KRFakeSystemClock> clock =
        std::make_shared<KRFakeSystemClock>(QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC));
    std::shared_ptr<KRNotificationCenter> center = std::make_shared<KRNotificationCenter>();
    std::shared_ptr<UXPersistentData> data = std::make_shared<UXPersistentData>(defaults);
    std::shared_ptr<FakeUpdater> updater = FakeUpdater::create(data, {center, clock});
    std::shared_ptr<UXFakeUpdateNotificationSink> sink = std::make_shared<UXFakeUpdateNotificationSink>();
};

TEST_F(ReminderFixture, TheOutOfDateReminderComesAfter30SecondsAndThenOnceADay)
{
    ASSERT_TRUE(clock->startPosting(center));
    ASSERT_EQ(updater->state(), UXUpdaterStateOutOfDate);
    auto manager = makeManager();
    EXPECT_FALSE(manager->isEnabled()) << "the reminder does not ask";
    scheduler.advance(29);
    EXPECT_EQ(sink->count(), 0);
    scheduler.advance(1);
    ASSERT_EQ(sink->count(), 1);
    EXPECT_EQ(sink->deliveries().front().notification,
              (UXUpdateNotification{QStringLiteral("Update required"),
                                    QStringLiteral("Virus bases are out of date. Please update them."),
                                    QStringLiteral("Update"), QStringLiteral("notification_update_required")}));
    EXPECT_EQ(manager->lastNeedUpdateShowTime(), clock->currentDate());

    scheduler.advance(86400 - 30);
    EXPECT_EQ(sink->count(), 1) << "not again within a day";
    scheduler.advance(30);
    EXPECT_EQ(sink->count(), 2);

    // Its button starts an update; other ways of closing it do not.
    sink->activate(0, UXUserNotificationActivationTypeContentsClicked);
    sink->activate(1, UXUserNotificationActivationTypeNone);
    EXPECT_EQ(updater->starts, 0);
    sink->clear();
    scheduler.advance(86400);
    ASSERT_EQ(sink->count(), 1);
    sink->activate(0, UXUserNotificationActivationTypeActionButtonClicked);
    EXPECT_EQ(updater->starts, 1);

    // Up to date again: no reminder.
    data->setLastUpdateTime(clock->currentDate());
    sink->clear();
    scheduler.advance(2 * 86400);
    EXPECT_EQ(sink->count(), 0);

    manager->terminate();
    data->setLastUpdateTime(clock->currentDate().addDays(-30));
    scheduler.advance(2 * 86400);
    EXPECT_EQ(sink->count(), 0) << "nothing after terminate";
}

TEST_F(ReminderFixture, AManagerMadeLaterStartsWithoutAReminderTime)
{
    auto first = makeManager();
    scheduler.advance(30);
    ASSERT_EQ(sink->count(), 1);
    first->terminate();
    scheduler.advance(70);
    auto second = makeManager();
    EXPECT_FALSE(second->lastNeedUpdateShowTime());
    scheduler.advance(30);
    EXPECT_EQ(sink->count(), 2);
}

// Every signal looks again, but each failed update (its error and when it
// was tried) is told once: not again at a later signal, a clock change or
// from a manager made later with the same rule; a new one is. A failure
// tried before the rule began, met while switched off or under the
// updater's own schedule is not told.
TEST_F(ReminderFixture, EachFailedUpdateIsToldOnce)
{
    ASSERT_TRUE(clock->startPosting(center));
    const QDateTime start = clock->currentDate();
    const auto news = std::make_shared<UXUpdateFailureNews>(clock);
    auto manager = makeManager(news);
    manager->setEnabled(true);
    KRTest::drainEvents(); // the subscription's first call
    updater->changed();
    const QString title = QStringLiteral("Update error");
    EXPECT_EQ(sink->count(title), 0) << "out of date is not a failure";

    const KRError network(QStringLiteral("KRVKErrorDomain"), 29, QStringLiteral("network"));
    updater->fail(network, start.addSecs(-3600));
    ASSERT_EQ(updater->state(), UXUpdaterStateFailed);
    EXPECT_EQ(sink->count(title), 0) << "recorded before the program started";

    clock->setClock(start.addSecs(10));
    updater->fail(network, clock->currentDate());
    ASSERT_EQ(sink->count(title), 1);
    EXPECT_EQ(sink->deliveries().back().notification,
              (UXUpdateNotification{title, QStringLiteral("Please check your Internet connection."), QString(),
                                    QStringLiteral("notification_update_error")}));
    updater->changed();
    clock->setClock(clock->currentDate().addSecs(60)); // the clock's signal comes on a later turn
    KRTest::drainEvents();
    manager->terminate();
    auto next = makeManager(news); // as after a reconnection
    next->setEnabled(true);
    KRTest::drainEvents();
    EXPECT_EQ(sink->count(title), 1) << "the same failed update";

    updater->fail(network, clock->currentDate());
    EXPECT_EQ(sink->count(title), 2) << "tried again, failed again";

    next->setEnabled(false);
    updater->fail(network, clock->currentDate().addSecs(1));
    next->setEnabled(true);
    updater->changed();
    EXPECT_EQ(sink->count(title), 2) << "met while notifications were off";

    updater->process()->setScheduled(true);
    updater->fail(network, clock->currentDate().addSecs(2));
    EXPECT_EQ(sink->count(title), 2) << "the updater's own schedule";
    updater->process()->setScheduled(false);
    updater->fail(KRError(QStringLiteral("KRVKErrorDomain"), 30), QDateTime());
    EXPECT_EQ(sink->count(title), 2) << "no time, no news";

    next->terminate();
    updater->fail(network, clock->currentDate().addSecs(3));
    EXPECT_EQ(sink->count(title), 2) << "nothing after terminate";
}

} // namespace
