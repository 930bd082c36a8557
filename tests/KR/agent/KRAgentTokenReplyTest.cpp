// The reply made for a token asked of the agent: the agent's own refusal
// passes as it is; the client's errors (the connection to the agent gone
// meanwhile, no agent there) and the time limit read as the agent's
// silence, so that no screen takes them for another peer's.
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct Received
{
    bool called = false;
    KRErrorOpt error;
    std::optional<QByteArray> token;
};

TEST(KRAgentTokenReply, TheClientsErrorsReadAsTheAgentsSilenceAndARefusalAsItIs)
{
    KRFakeScheduler clock;
    const KRError refusal(QStringLiteral("KRAgentErrorDomain"), 13, QStringLiteral("not allowed"));
    const KRError unreachable(KRIOErrorDomain, KRIOErrorConnectionReset, QVariantMap{{KRAgentUnreachableErrorKey, true}});
    const struct
    {
        const char *what;
        KRErrorOpt error;
        bool silence;
    } cases[] = {
        {"the connection reset", KRIOError(KRIOErrorConnectionReset), true},
        {"the connection cancelled", KRIOError(KRIOErrorCancelled), true},
        {"no agent listening", unreachable, true},
        {"no socket at all", KRError(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted), true},
        {"the agent refuses", refusal, false},
        {"a bad message", KRIOError(KRIOErrorBadMessage), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Received received;
        KRAgentTokenReply::Block reply = KRAgentTokenReply::withTimeLimit(
            QStringLiteral("test"),
            [&](const KRErrorOpt &error, const std::optional<QByteArray> &token) {
                received = {true, error, token};
            },
            nullptr);
        reply(c.error, std::nullopt);
        ASSERT_TRUE(KRTest::waitFor([&] { return received.called; }));
        ASSERT_TRUE(received.error);
        EXPECT_EQ(received.error->domain(), c.error->domain()) << "the code is kept";
        EXPECT_EQ(received.error->code(), c.error->code());
        EXPECT_EQ(KRAgentTokenReply::isAgentSilence(received.error), c.silence);
        EXPECT_FALSE(KRAgentTokenReply::isNotAnsweringError(received.error)) << "no time limit passed";
        EXPECT_FALSE(received.token);
    }

    // The time limit: silent as well.
    Received late;
    KRAgentTokenReply::Block reply = KRAgentTokenReply::withTimeLimit(
        QStringLiteral("test"),
        [&](const KRErrorOpt &error, const std::optional<QByteArray> &token) { late = {true, error, token}; },
        nullptr);
    clock.advance(KRAgentTokenReply::kTokenTimeout);
    ASSERT_TRUE(KRTest::waitFor([&] { return late.called; }));
    EXPECT_TRUE(KRAgentTokenReply::isNotAnsweringError(late.error));
    EXPECT_TRUE(KRAgentTokenReply::isAgentSilence(late.error));
    reply(KRIOError(KRIOErrorConnectionReset), std::nullopt); // after the limit: nobody hears it
    KRTest::drainEvents();
    EXPECT_TRUE(KRAgentTokenReply::isNotAnsweringError(late.error));
}

} // namespace
