/*
 * These tests drive administrator rights and password checks through an authority that talks over
 * a Unix socket to a fake agent running on a thread of the same process. The fixture fills one
 * settings object and builds both the agent and the authority from it, so a test can copy those
 * settings and change one field to create a foreign, missing or silent agent. Results are checked
 * from both ends: what the caller receives, and what the agent has counted. Much of the work
 * finishes on another thread, so the tests wait for a condition before they read those counts.
 */
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRUser.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "platform/KRInstalled.h"
#include "tests/support/FakeAgentThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The waits for what must come before the agent's time-out ends a request
// the silent agent holds: room for a loaded machine, and still short of it.
constexpr int kBeforeTheAgentGivesUpMs = KRAgentAuthority::kTimeoutMs * 2 / 3;

// Members are destroyed in reverse order: the authority first, then the agent thread, and the
// directory holding the socket last. Keep this order when adding members.
struct AuthorityFixture : ::testing::Test
{
    QTemporaryDir dir;
    KRVelkaAgentSettings settings;
    std::unique_ptr<KRTest::FakeAgentThread> thread;
    std::unique_ptr<KRAgentAuthority> authority;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings.socketPath = dir.filePath(QStringLiteral("agent.sock"));
        // The fake agent lives in this process, so the expected peer is our own user.
        settings.peerUid = ::getuid();
        thread = std::make_unique<KRTest::FakeAgentThread>(settings.socketPath);
        ASSERT_TRUE(thread->start());
        authority = std::make_unique<KRAgentAuthority>(settings);
    }
    KRFakeAgent &agent() { return *thread->agent; }
};

// Follows one authorization through its whole life: obtained, exported, exchanged for a token and
// destroyed, with the agent's view compared at each stage.
TEST_F(AuthorityFixture, RightsAreObtainedFromTheAgentAndDestroyedThere)
{
    KRAdminRights rights(KRConfigRightsName, authority.get());
    ASSERT_TRUE(rights.obtain());
    ASSERT_TRUE(rights.externalForm().has_value());
    EXPECT_EQ(agent().grantedRights(*rights.externalForm()), QStringList{KRConfigRightsName});
    EXPECT_TRUE(KRAdminRights::isValidExternalForm(*rights.externalForm(), authority.get()));
    // Still one after the validity check above, which therefore leaves no second authorization
    // behind at the agent.
    EXPECT_EQ(agent().authorizationCount(), 1);

    // The external form is what the agent turns into a token for this process.
    auto client = KRVelkaAgentConnection::create(settings);
    // The reply fills this later, from the callback. If the agent answered with an error it would
    // stay empty and the wait below would fail.
    std::optional<QByteArray> token;
    client->getAutTokenForPid(::getpid(), *rights.externalForm(),
                              [&](const KRErrorOpt &, const std::optional<QByteArray> &t) { token = t; });
    ASSERT_TRUE(KRTest::waitFor([&] { return token.has_value(); }));
    ASSERT_TRUE(agent().checkToken(*token).has_value());
    EXPECT_EQ(agent().checkToken(*token)->rights, QStringList{KRConfigRightsName});

    // Copied before the discard, so that the same form can be presented again afterwards and be
    // found invalid.
    const QByteArray form = *rights.externalForm();
    rights.discard();
    ASSERT_TRUE(KRTest::waitFor([&] { return rights.isIdle(); })) << "the agent is told on the right's worker";
    EXPECT_EQ(agent().authorizationCount(), 0);
    EXPECT_FALSE(KRAdminRights::isValidExternalForm(form, authority.get()));
}

TEST_F(AuthorityFixture, ScriptedRefusalsAndCredentials)
{
    // The scripted answer applies to this one right, so the other right can still be granted
    // further down.
    agent().setRightAnswer(KRAdminRightsName, KRAuthorityCanceled);
    agent().addAccount(QStringLiteral("alice"), QStringLiteral("s3cret-unique"));
    KRAdminRights admin(KRAdminRightsName, authority.get());
    EXPECT_FALSE(admin.obtain());
    EXPECT_EQ(agent().authorizationCount(), 0) << "the failed authorization is destroyed";

    KRAdminRights config(KRConfigRightsName, authority.get());
    KRTest::LogCapture log(KRLogLevelDebug);
    EXPECT_FALSE(config.obtainWithUserName(QStringLiteral("alice"), QStringLiteral("wrong-unique")));
    EXPECT_TRUE(log.contains(QStringLiteral("Authorization failed: ") + KRAuthorityStatusText(KRAuthorityDenied)));
    EXPECT_TRUE(config.obtainWithUserName(QStringLiteral("alice"), QStringLiteral("s3cret-unique")));
    // Both passwords contain this word, so one search covers the refused attempt and the accepted
    // one.
    EXPECT_FALSE(log.contains(QStringLiteral("unique")));
    EXPECT_EQ(agent().grantedRights(*config.externalForm()), QStringList{KRConfigRightsName});
    config.discard();

    EXPECT_TRUE(authority->authenticateUser(QStringLiteral("alice"), QStringLiteral("s3cret-unique")));
    EXPECT_FALSE(authority->authenticateUser(QStringLiteral("alice"), QStringLiteral("guess")));
    // The password is correct for alice, but mallory has no account: a known password is no use
    // under another name.
    EXPECT_FALSE(authority->authenticateUser(QStringLiteral("mallory"), QStringLiteral("s3cret-unique")));
}

TEST_F(AuthorityFixture, AnUnreachableOrForeignAgentGrantsNothing)
{
    KRVelkaAgentSettings foreign = settings;
    // The fixture's agent is running and reachable at this path. Only the expected user differs,
    // so the mismatch alone must cause the failure.
    foreign.peerUid = ::getuid() + 1;
    KRAgentAuthority wary(foreign);
    KRAdminRights rights(KRAdminRightsName, &wary);
    KRTest::LogCapture log(KRLogLevelDebug);
    EXPECT_FALSE(rights.obtainWithUserName(QStringLiteral("alice"), QStringLiteral("pw-unique")));
    EXPECT_TRUE(log.contains(QStringLiteral("Authorization failed: ") + KRAuthorityStatusText(KRAuthorityUnavailable)));
    EXPECT_FALSE(log.contains(QStringLiteral("pw-unique")));
    // The peer is turned down before any request goes out, so the password never reaches it.
    EXPECT_EQ(agent().requestCount(), 0);

    KRVelkaAgentSettings nowhere = settings;
    // Nothing was ever bound to this path, so here the connection itself fails.
    nowhere.socketPath = dir.filePath(QStringLiteral("none.sock"));
    KRAgentAuthority missing(nowhere);
    KRAdminRights lost(KRAdminRightsName, &missing);
    EXPECT_FALSE(lost.obtain());
    EXPECT_FALSE(missing.authenticateUser(QStringLiteral("alice"), QStringLiteral("pw")));
}

// An agent that takes the request and never answers (stopped) was not
// reached once the time-out passes: never a refusal, never a wrong password.
TEST_F(AuthorityFixture, AnAgentThatDoesNotAnswerIsNotReached)
{
    const QString path = dir.filePath(QStringLiteral("silent.sock"));
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Strictly less, because the copy below leaves out the terminating zero and relies on the
    // zeroed address to supply it. With a 108-byte field, as on Linux, the longest path that
    // passes is 107 bytes.
    ASSERT_LT(size_t(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // Nobody ever accepts. The kernel still completes connections into the backlog, so the client
    // can connect and send, and then hears nothing.
    ASSERT_EQ(::listen(silent, 8), 0);

    KRVelkaAgentSettings stopped = settings;
    stopped.socketPath = path;
    // A short time-out of its own, so the test need not sit through the default one twice.
    KRAgentAuthority quiet(stopped, 200);
    EXPECT_EQ(quiet.authenticateUserStatus(QStringLiteral("alice"), QStringLiteral("pw")), KRAuthorityUnavailable);
    KRAdminRights rights(KRConfigRightsName, &quiet);
    // A list instead of a single value, so that a second answer arriving before the comparison
    // would show.
    QList<int> statuses;
    rights.obtainWithUserName(QStringLiteral("alice"), QStringLiteral("pw"), [&](int status) { statuses << status; });
    ASSERT_TRUE(KRTest::waitFor([&] { return !statuses.isEmpty(); }));
    EXPECT_EQ(statuses, QList<int>{KRAuthorityUnavailable});
    ::close(silent);
}

// Unlocks given up while the agent takes requests and answers none (a
// sheet's Cancel): each call waiting for the agent ends at once and closes
// its connection, and a request given up before its turn never reaches
// the agent. When the agent answers again, the next unlock is answered at
// once with its three requests, none of the given-up ones going on.
TEST_F(AuthorityFixture, UnlocksGivenUpWhileTheAgentIsSilentGoNoFurther)
{
    agent().addAccount(QStringLiteral("alice"), QStringLiteral("s3cret"));
    KRAdminRights rights(KRConfigRightsName, authority.get());
    // The list is captured by reference and must outlive every unlock that reports to it. The
    // returned ticket is what cancels that one unlock.
    const auto unlock = [&](QList<int> &statuses) {
        // The password checked first, then the right asked for, as the unlock sheet does.
        return rights.obtainWithUserName(
            QStringLiteral("alice"), QStringLiteral("s3cret"), [&statuses](int status) { statuses << status; },
            [this] { return authority->authenticateUserStatus(QStringLiteral("alice"), QStringLiteral("s3cret")); });
    };
    agent().setSilent(true);
    QList<int> cancelled;
    for (int i = 1; i <= 3; ++i) {
        const KRAdminRights::Ticket ticket = unlock(cancelled);
        // The request count only grows, while the connection count covers those open now. In round
        // 2 the agent has seen 2 requests but holds 1 connection, since round 1 closed its own.
        ASSERT_TRUE(KRTest::waitFor([&] { return agent().requestCount() == i && agent().connectionCount() == 1; }))
            << "the password check of unlock " << i << " waits at the agent";
        rights.cancelObtaining(ticket);
        // The limit is two thirds of the agent's time-out, so a wait that merely ran out by itself
        // would be too late to pass.
        ASSERT_TRUE(KRTest::waitFor([&] { return agent().connectionCount() == 0 && rights.isIdle(); },
                                    kBeforeTheAgentGivesUpMs))
            << "the wait of unlock " << i << " is given up at once";
    }
    // One waiting and one behind it, both given up: the second never goes.
    const KRAdminRights::Ticket waiting = unlock(cancelled);
    const KRAdminRights::Ticket behind = unlock(cancelled);
    // Three requests from the loop and one from the waiting unlock. A fifth would mean that the
    // one behind had been sent.
    ASSERT_TRUE(KRTest::waitFor([&] { return agent().requestCount() == 4; }));
    // The one behind goes first: cancelling the waiting one before it would free the turn and
    // could let it start.
    rights.cancelObtaining(behind);
    rights.cancelObtaining(waiting);
    ASSERT_TRUE(KRTest::waitFor([&] { return rights.isIdle(); }));
    EXPECT_EQ(agent().requestCount(), 4) << "a request given up before its turn reached the agent";
    EXPECT_FALSE(rights.isObtaining());

    agent().setSilent(false);
    QList<int> answered;
    unlock(answered);
    // Far below the agent's time-out, which a request queued behind a
    // given-up one waited for.
    ASSERT_TRUE(KRTest::waitFor([&] { return !answered.isEmpty(); }, kBeforeTheAgentGivesUpMs));
    EXPECT_EQ(answered, QList<int>{KRAuthoritySuccess});
    EXPECT_TRUE(rights.isObtained());
    // Idle first, then the pending events, so that a late request or callback has had its chance
    // before the counts are read.
    ASSERT_TRUE(KRTest::waitFor([&] { return rights.isIdle(); }));
    KRTest::drainEvents();
    EXPECT_EQ(agent().requestCount(), 4 + 3) << "the unlock's check, create and copy; nothing of the given-up ones";
    // The right is still held, so its authorization remains at the agent.
    EXPECT_EQ(agent().authorizationCount(), 1);
    EXPECT_TRUE(cancelled.isEmpty()) << "a given-up unlock is never answered";
}

TEST_F(AuthorityFixture, UserPasswordChecksGoThroughTheInstalledAuthority)
{
    // The user object is given no authority below, so its password check has to find the installed
    // one.
    KRInstalled<KRAuthority> installed(authority.get());
    agent().addAccount(QStringLiteral("root"), QStringLiteral("toor"));
    KRIdentity identity;
    // The name is the only field set, and it is enough for the check to reach the right account.
    identity.posixName = QStringLiteral("root");
    auto root = KRUser::create(identity);
    EXPECT_TRUE(root->authenticateWithPassword(QStringLiteral("toor")));
    EXPECT_FALSE(root->authenticateWithPassword(QStringLiteral("wrong")));
}

} // namespace
