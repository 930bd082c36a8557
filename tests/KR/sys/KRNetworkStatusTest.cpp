/*
 * Tests how KRNetworkStatus derives one up or down answer from a source of interfaces and DNS
 * state, and when it tells subscribers. The fixture's fake source is shared with the status
 * through create(), so a test edits the source and then calls notifyChanged() to have the result
 * computed again. Subscribers get a first call on a later turn of the event loop, and after that a
 * call from inside the notification when the result differs. The last test uses the shared status
 * of the running system, whose link state it cannot know.
 */
#include "KR/sys/KRNetworkStatus.h"
#include "platform/KRFakeNetworkStateSource.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using Interface = KRFakeNetworkStateSource::Interface;

struct LinkCase
{
    const char *name;
    QList<Interface> interfaces;
    bool dns;
    bool up;
};

class KRNetworkStatusTest : public ::testing::Test
{
protected:
    std::shared_ptr<KRFakeNetworkStateSource> source = std::make_shared<KRFakeNetworkStateSource>();
};

TEST_F(KRNetworkStatusTest, LinkRuleOverTheInterfaceList)
{
    // The flags after the name are active, IPv4 and IPv6, in that order, as the named cases below
    // show.
    const Interface loopback{"lo", true, true, true};
    // Up needs global DNS and a single interface that is active, has IPv4 or IPv6, and is not
    // loopback. The second row shows that the loopback check is wider than the exact name "lo".
    const LinkCase cases[] = {
        {"only loopback", {loopback}, true, false},
        {"loopback-like name", {{"lo1", true, true, false}, {"loop0", true, true, true}}, true, false},
        {"ethernet with IPv6 only", {loopback, {"eth0", true, false, true}}, true, true},
        {"ethernet with IPv4", {loopback, {"eth0", true, true, false}}, true, true},
        {"no global DNS", {loopback, {"eth0", true, true, true}}, false, false},
        {"medium inactive", {loopback, {"eth0", false, true, true}}, true, false},
        {"active without configuration", {loopback, {"eth0", true, false, false}}, true, false},
        {"second interface qualifies", {{"eth0", false, true, true}, {"wlan0", true, true, false}}, true, true},
        {"no interfaces", {}, true, false},
    };
    for (const LinkCase &c : cases) {
        source->setInterfaces(c.interfaces);
        source->setGlobalDNS(c.dns);
        // A new status for each case, made after both setters, so the answer comes from the state
        // found at creation and not from a notification.
        auto status = KRNetworkStatus::create(source);
        ASSERT_TRUE(status) << c.name;
        EXPECT_EQ(status->isLinkUp(), c.up) << c.name;
        EXPECT_EQ(status->_isReallyLinkUp(), c.up) << c.name;
    }
}

TEST_F(KRNetworkStatusTest, FiresOnlyWhenTheComputedStateChanges)
{
    source->setGlobalDNS(true);
    source->setInterfaces({{"lo", true, true, true}});
    auto status = KRNetworkStatus::create(source);
    ASSERT_TRUE(status);
    ASSERT_FALSE(status->isLinkUp());

    std::vector<bool> seen;
    // The slot reads isLinkUp() itself, so the new state must be in place before subscribers are
    // called.
    auto slot = status->subscribe([&] { seen.push_back(status->isLinkUp()); });
    EXPECT_TRUE(seen.empty()) << "a new subscriber is called on a later turn, not at once";
    ASSERT_TRUE(KRTest::waitFor([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen, std::vector<bool>{false});

    // Changes that leave the result as it was fire nothing.
    source->setInterfaces({{"lo", true, true, true}, {"eth0", false, true, true}});
    source->notifyChanged();
    source->notifyChanged();
    EXPECT_EQ(seen.size(), 1u);

    // The link comes up: fired at once, from the notification itself.
    source->setInterfaces({{"lo", true, true, true}, {"eth0", true, true, true}});
    source->notifyChanged();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    // eth0 loses IPv4 but keeps IPv6, and one of them is enough, so the result stays true.
    source->setInterfaces({{"lo", true, true, true}, {"eth0", true, false, true}});
    source->notifyChanged();
    EXPECT_EQ(seen.size(), 2u);

    // DNS goes away: down.
    source->setGlobalDNS(false);
    source->notifyChanged();
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));

    // Running the pending events shows that the direct calls were not queued a second time.
    KRTest::drainEvents();
    EXPECT_EQ(seen.size(), 3u);

    slot->unsubscribe();
    source->setGlobalDNS(true);
    source->notifyChanged();
    EXPECT_TRUE(status->isLinkUp());
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(KRNetworkStatusTest, SourceThatCannotWatchYieldsNoStatusAndEndsWithTheStatus)
{
    source->setFailsToStart(true);
    EXPECT_FALSE(KRNetworkStatus::create(source));
    EXPECT_FALSE(KRNetworkStatus::create(nullptr));

    source->setFailsToStart(false);
    auto status = KRNetworkStatus::create(source);
    ASSERT_TRUE(status);
    EXPECT_TRUE(source->isStarted());
    int calls = 0;
    auto slot = status->subscribe([&] { ++calls; });
    // No events have run since subscribe(), so the first call is still pending here. The slot is
    // still held, which shows that a subscription does not keep the status or its source running.
    status.reset();
    EXPECT_FALSE(source->isStarted());
    source->notifyChanged(); // harmless after the status ended
    KRTest::drainEvents();
    EXPECT_EQ(calls, 0) << "the slots end with the status, the queued first call too";
    EXPECT_FALSE(slot->isSubscribed());
}

} // namespace

namespace {

TEST(KRNetworkStatusShared, OneStatusOfThisSystemsLink)
{
    auto status = KRNetworkStatus::sharedNetworkStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(KRNetworkStatus::sharedNetworkStatus(), status);
    int calls = 0;
    auto slot = status->subscribe([&] { ++calls; });
    // The real link may change during the wait, so the test accepts more than one call and asserts
    // no state.
    ASSERT_TRUE(KRTest::waitFor([&] { return calls >= 1; }));
}

} // namespace
