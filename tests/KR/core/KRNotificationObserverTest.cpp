/*
 * Checks how notifications reach observers and how registrations end. The callbacks made by
 * observe() append one "tag:name:k" string to the fixture's list, so a single comparison covers
 * which observers ran, in what order and with what data. The observer handed back owns its
 * registration, which lasts until it is unsubscribed or the last pointer to it goes. The last test
 * does without observers and registers with the center under a bare key.
 */
#include "KR/core/NSNotificationCenter+KR.h"
#include "tests/support/TestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

class NotificationTest : public ::testing::Test
{
protected:
    std::shared_ptr<KRNotificationCenter> m_Center = std::make_shared<KRNotificationCenter>();
    QObject m_Window;
    QObject m_Other;
    Calls m_Calls;

    // The callback captures this, so an observer must not fire once the fixture is gone; the tests
    // keep theirs in locals, which end first. Without user info the value of k becomes empty text,
    // as in "third:key:".
    std::shared_ptr<KRNotificationObserver> observe(const std::string &tag, const QString &name, QObject *object)
    {
        return KR::observeForName(m_Center, name, object, [this, tag](const KRNotification &n) {
            m_Calls.push_back(tag + ":" + n.name.toStdString() + ":" + n.userInfo.value("k").toString().toStdString());
        });
    }
};

TEST_F(NotificationTest, DeliversByNameAndSenderAtOnceInRegistrationOrder)
{
    auto named = observe("named", QStringLiteral("key"), nullptr);
    auto fromWindow = observe("window", QStringLiteral("key"), &m_Window);
    // With neither name nor sender this one also gets "other", hence the last entry any:other:3.
    auto any = observe("any", QString(), nullptr);

    m_Center->post(QStringLiteral("key"), &m_Window, {{"k", "1"}});
    m_Center->post(QStringLiteral("key"), &m_Other, {{"k", "2"}});
    m_Center->post(QStringLiteral("other"), &m_Window, {{"k", "3"}});
    EXPECT_EQ(m_Calls, (Calls{"named:key:1", "window:key:1", "any:key:1", "named:key:2", "any:key:2", "any:other:3"}));
}

TEST_F(NotificationTest, UnsubscribeEndsTheRegistrationOnce)
{
    auto observer = observe("o", QStringLiteral("key"), nullptr);
    EXPECT_TRUE(observer->isSubscribed());
    EXPECT_EQ(m_Center->observerCount(), 1);
    observer->unsubscribe();
    observer->unsubscribe();
    EXPECT_FALSE(observer->isSubscribed());
    EXPECT_EQ(m_Center->observerCount(), 0);
    m_Center->post(QStringLiteral("key"));
    observer->fire(KRNotification{QStringLiteral("key"), nullptr, {}});
    EXPECT_TRUE(m_Calls.empty());
}

TEST_F(NotificationTest, CallbacksMayRemoveThemselvesOrOthersDuringAPost)
{
    std::shared_ptr<KRNotificationObserver> second;
    // The callback takes first and second by reference because neither is set yet here; both are
    // by the first post.
    std::shared_ptr<KRNotificationObserver> first =
        KR::observeForName(m_Center, QStringLiteral("key"), nullptr, [&](const KRNotification &) {
            m_Calls.push_back("first");
            first->unsubscribe();
            second->unsubscribe();
        });
    second = observe("second", QStringLiteral("key"), nullptr);
    auto third = observe("third", QStringLiteral("key"), nullptr);
    m_Center->post(QStringLiteral("key"));
    m_Center->post(QStringLiteral("key"));
    // The first post runs first, which drops second before its turn, while third still gets that
    // post and the next one.
    EXPECT_EQ(m_Calls, (Calls{"first", "third:key:", "third:key:"}));
}

TEST_F(NotificationTest, FireAsyncRunsLaterAndOnlyIfStillSubscribed)
{
    auto kept = observe("kept", QStringLiteral("key"), nullptr);
    auto dropped = observe("dropped", QStringLiteral("key"), nullptr);
    kept->fireAsync(KRNotification{QStringLiteral("late"), nullptr, {}});
    dropped->fireAsync(KRNotification{QStringLiteral("late"), nullptr, {}});
    dropped->unsubscribe();
    EXPECT_TRUE(m_Calls.empty());
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_Calls.empty(); }));
    // Gives the dropped observer's queued call the chance to show up, so the list proves that it
    // was skipped and not merely late.
    KRTest::drainEvents();
    EXPECT_EQ(m_Calls, (Calls{"kept:late:"}));
}

TEST_F(NotificationTest, SubscriptionsEndTheObserverAndADroppedObserverLeavesNothing)
{
    {
        KRSubscriptions subscriptions;
        subscriptions += observe("o", QStringLiteral("key"), nullptr);
        m_Center->post(QStringLiteral("key"));
    }
    m_Center->post(QStringLiteral("key"));
    EXPECT_EQ(m_Calls, (Calls{"o:key:"}));

    observe("dropped", QStringLiteral("key"), nullptr); // never unsubscribed
    // The center does not keep an observer alive: the returned pointer was a temporary, and its
    // end took the registration along.
    EXPECT_EQ(m_Center->observerCount(), 0);
    m_Center->post(QStringLiteral("key"));
    EXPECT_EQ(m_Calls.size(), 1u);
}

TEST_F(NotificationTest, CentreRemovesRegistrationsByNameAndSender)
{
    int calls = 0;
    int key = 0;
    m_Center->addObserver(&key, QStringLiteral("a"), nullptr, [&](const KRNotification &) { ++calls; });
    m_Center->addObserver(&key, QStringLiteral("b"), &m_Window, [&](const KRNotification &) { ++calls; });
    m_Center->removeObserver(&key, QStringLiteral("b"), &m_Other); // no such registration
    EXPECT_EQ(m_Center->observerCount(), 2);
    m_Center->removeObserver(&key, QStringLiteral("a"), nullptr);
    m_Center->post(QStringLiteral("a"));
    m_Center->post(QStringLiteral("b"), &m_Window);
    // Only b for m_Window is left to count, as a was removed before its post.
    EXPECT_EQ(calls, 1);
    m_Center->removeObserver(&key);
    EXPECT_EQ(m_Center->observerCount(), 0);
    EXPECT_TRUE(KRNotificationCenter::defaultCenter());
    EXPECT_EQ(KRNotificationCenter::defaultCenter(), KRNotificationCenter::defaultCenter());
}

} // namespace
