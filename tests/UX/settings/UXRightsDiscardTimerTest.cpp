// The right's one countdown as its users start it: a padlock's unlock and
// an operation that needs the right for a moment, over a fake authority on
// the test clock.
#include "UX/settings/UXRightsDiscardTimer.h"

#include "KR/agent/KRAdminRights.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An operation (a switch, a question's "Always") asks for the right while
// a password unlock is under way, and is answered after it: the padlock's
// 300 s countdown, started when the unlock ended, is not cut to the
// operation's 30 s. Asked in the other order, the unlock's countdown
// replaces the operation's.
TEST(UXRightsDiscardTimer, AnOperationAnsweredAfterAnUnlockKeepsThePadlocksCountdown)
{
    for (const bool operationFirst : {false, true}) {
        SCOPED_TRACE(operationFirst ? "the operation asked first" : "the unlock asked first");
        KRFakeScheduler clock;
        KRFakeAuthority authority;
        authority.addAccount(QStringLiteral("admin"), QStringLiteral("secret"));
        const auto rights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
        const auto padlock = UXRightsDiscardTimer::forRights(rights);
        std::optional<double> unlocked;
        const auto unlock = [&] {
            rights->obtainWithUserName(QStringLiteral("admin"), QStringLiteral("secret"), [&](int status) {
                EXPECT_EQ(status, KRAuthoritySuccess);
                // As a protected page does when its sheet ends.
                unlocked = clock.now();
                padlock->start();
            });
        };
        int operation = -1;
        const auto operate = [&] {
            UXRightsDiscardTimer::obtainForOneOperation(
                rights, [&](int status, const std::shared_ptr<UXRightsDiscardTimer> &) { operation = status; });
        };
        if (operationFirst) {
            operate();
            unlock();
        } else {
            unlock();
            operate();
        }
        ASSERT_TRUE(KRTest::waitFor([&] { return unlocked && operation != -1 && rights->isIdle(); }));
        EXPECT_EQ(operation, KRAuthoritySuccess);
        ASSERT_TRUE(padlock->fireTime());
        EXPECT_DOUBLE_EQ(*padlock->fireTime(), *unlocked + UXRightsDiscardTimer::kInterval);
        clock.advance(UXRightsDiscardTimer::kRightsLifetime + 1);
        EXPECT_TRUE(rights->isObtained()) << "given back after the operation's time";
        clock.advance(UXRightsDiscardTimer::kInterval - UXRightsDiscardTimer::kRightsLifetime);
        EXPECT_FALSE(rights->isObtained());
        EXPECT_TRUE(KRTest::waitFor([&] { return rights->isIdle(); }));
    }
}

} // namespace
