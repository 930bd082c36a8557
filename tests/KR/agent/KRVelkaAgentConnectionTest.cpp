/*
 * Runs the real client connection against a fake agent listening on a Unix socket in a temporary
 * directory. The fixture creates both and leaves the agent stopped, so a test decides when it
 * starts, falls silent, misbehaves or stops. Requests go out through the client, and their replies
 * and breaks mostly arrive through the event loop, so tests wait for a condition first and then
 * check it. What the agent received is read back from its records. Subscribers to termination hear
 * one break each and have to be renewed to hear another.
 */
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "platform/KRFakeScheduler.h"
#include "schema/agent_ipc.pb.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace {

// Holds what one reply delivered. The called flag separates "no reply yet" from a reply whose
// error and text are both empty. Reply blocks write to it by reference, so it has to stay in scope
// until the reply has come.
struct Outcome
{
    bool called = false;
    KRErrorOpt error;
    std::optional<QString> text;
};

// A client and a fake agent on a socket of the test's own; the fake runs as
// the current user, which the client is told to expect.
struct AgentFixture : ::testing::Test
{
    // Declared first and so destroyed last: the directory with the socket is removed only after
    // the client and the agent members are gone.
    QTemporaryDir dir;
    KRVelkaAgentSettings settings;
    std::shared_ptr<KRFakeAgent> agent;
    std::shared_ptr<KRVelkaAgentConnection> client;
    // Counts breaks over the whole test, so a test with several breaks compares it with an earlier
    // value rather than with 1.
    int terminations = 0;
    KRVelkaAgentConnection::TerminationSignal::SlotPtr termination;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings.socketPath = dir.filePath(QStringLiteral("agent.sock"));
        settings.peerUid = ::getuid();
        // Only created here, not started. Tests that need a listening agent call start()
        // themselves, which lets the first test ask while nobody listens.
        agent = KRFakeAgent::create(settings.socketPath);
        client = KRVelkaAgentConnection::create(settings);
        watchTermination();
    }

    // Subscribes anew and replaces the slot held before. A subscriber hears only one break, so a
    // test that expects a further one calls this again after each.
    void watchTermination()
    {
        termination = client->subscribeForTermination([this] { ++terminations; });
    }

    // Asks for the version and blocks until the reply is in. Failures here are EXPECTs, because a
    // gtest ASSERT returns without a value and cannot stand in a function that returns an Outcome.
    Outcome version()
    {
        Outcome outcome;
        client->getVersionWithReply([&](const KRErrorOpt &error, const std::optional<QString> &text) {
            outcome = {true, error, text};
        });
        // Checked before the event loop runs again: a reply made inside the call itself would
        // already have set the flag.
        EXPECT_FALSE(outcome.called) << "an answer from the agent comes later";
        EXPECT_TRUE(KRTest::waitFor([&] { return outcome.called; }));
        return outcome;
    }
};

TEST_F(AgentFixture, NoAgentGivesATransportErrorAndOneBreakThenARestartedAgentAnswers)
{
    // The agent has not been started yet, so this request finds nobody to answer it.
    const Outcome missing = version();
    ASSERT_TRUE(missing.error.has_value());
    // Sets this case apart from the one in the next test, where no connection can even be
    // attempted and the Cocoa error is given instead.
    EXPECT_FALSE(missing.error->is(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted));
    EXPECT_TRUE(KRIsAgentUnreachableError(missing.error)) << missing.error->description().toStdString();
    EXPECT_FALSE(missing.text.has_value()) << "an error carries no value";
    ASSERT_TRUE(KRTest::waitFor([&] { return terminations == 1; }));

    ASSERT_TRUE(agent->start());
    const Outcome answered = version();
    EXPECT_FALSE(answered.error.has_value());
    EXPECT_EQ(answered.text, QString::fromLatin1(KRFakeAgent::kDefaultVersion));

    // The old subscriber was called once and is gone; a new one hears the next break.
    int resubscribed = 0;
    // A separate counter for the new subscriber, so that the old one being called a second time
    // would show up in terminations.
    auto again = client->subscribeForTermination([&] { ++resubscribed; });
    agent->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return resubscribed == 1; }));
    // Lets events already queued run, so that a wrong second call to the old subscriber would be
    // counted before the check below.
    KRTest::drainEvents();
    EXPECT_EQ(terminations, 1);

    ASSERT_TRUE(agent->start());
    EXPECT_FALSE(version().error.has_value()) << "a request after the restart connects anew";
    // Still 1: starting the agent again and connecting to it is no break, and this subscriber has
    // had its one call.
    EXPECT_EQ(resubscribed, 1);
}

TEST_F(AgentFixture, NoSocketAtAllRepliesDuringTheCallWith4097)
{
    KRVelkaAgentSettings unusable = settings;
    // A path of 201 characters does not fit the address of a Unix socket, which holds about a
    // hundred, so the failure is known before any connection is tried.
    unusable.socketPath = QStringLiteral("/") + QString(200, QLatin1Char('x'));
    auto lost = KRVelkaAgentConnection::create(unusable);
    int breaks = 0;
    auto slot = lost->subscribeForTermination([&] { ++breaks; });
    // Captures from the debug level up, so that the connection's own lines are seen as well as the
    // errors.
    KRTest::LogCapture log(KRLogLevelDebug);

    Outcome outcome;
    lost->getPublicChannelSocketPathWithReply([&](const KRErrorOpt &error, const std::optional<QString> &text) {
        outcome = {true, error, text};
    });
    // No wait comes before this check on purpose: the reply has to be made while the call is still
    // running.
    ASSERT_TRUE(outcome.called);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_TRUE(outcome.error->is(KRCocoaErrorDomain, 4097));
    EXPECT_TRUE(KRIsAgentUnreachableError(outcome.error));
    EXPECT_EQ(outcome.error->userInfo().value(KRDebugDescriptionErrorKey).toString(),
              QStringLiteral("connection to service named com.velka.agent"));
    EXPECT_FALSE(outcome.text.has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("KRVelkaAgentConnection:")));
    EXPECT_TRUE(log.contains(QStringLiteral("Code=4097")));

    // The terminate operations report it without the log line.
    const int lines = log.lines().size();
    // Starts empty, so the value asserted after the call can only have come from the reply, again
    // without waiting.
    KRErrorOpt terminateError;
    lost->terminateApplicationByPid(1, [&](const KRErrorOpt &error) { terminateError = error; });
    ASSERT_TRUE(terminateError.has_value());
    EXPECT_EQ(log.lines().size(), lines);

    // Starts as true so that the false expected below must have been written by the reply.
    bool allowed = true;
    KRErrorOpt notAsked;
    lost->isKernelExtensionAllowed(QStringLiteral("com.velka.kext"), [&](const KRErrorOpt &error, bool answer) {
        notAsked = error;
        allowed = answer;
    });
    EXPECT_FALSE(allowed);
    EXPECT_TRUE(KRIsAgentUnreachableError(notAsked)) << "not the agent's no";
    EXPECT_TRUE(log.contains(QStringLiteral("[ERROR]: XPC connection error: Error Domain=NSCocoaErrorDomain Code=4097")));

    // A break would be reported through the event loop, so the queue is emptied before the count
    // is taken as final.
    KRTest::drainEvents();
    EXPECT_EQ(breaks, 0) << "there was no connection to break";
}

TEST_F(AgentFixture, AnAgentNotRunningAsTheExpectedUserIsRefused)
{
    ASSERT_TRUE(agent->start());
    KRVelkaAgentSettings strict = settings;
    // The fake runs in this process under the current uid, so expecting the next uid up can never
    // match it.
    strict.peerUid = ::getuid() + 1;
    auto wary = KRVelkaAgentConnection::create(strict);
    int breaks = 0;
    auto slot = wary->subscribeForTermination([&] { ++breaks; });
    KRTest::LogCapture log(KRLogLevelError);

    Outcome outcome;
    // A token request is used because it carries an authorization, which must not reach an agent
    // of the wrong user.
    wary->getAutTokenForPid(::getpid(), agent->addAuthorization({KRAdminRightsName}),
                            [&](const KRErrorOpt &error, const std::optional<QByteArray> &token) {
                                // Outcome has no room for a token, so a token that is present
                                // becomes an empty string and a missing one stays empty. Only its
                                // presence is checked, not its bytes.
                                outcome = {true, error, token ? std::optional<QString>(QString()) : std::nullopt};
                            });
    ASSERT_TRUE(KRTest::waitFor([&] { return outcome.called; }));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_TRUE(KRIsAgentUnreachableError(outcome.error)) << "not the agent it trusts";
    // Not taken for nobody listening there (a suite that has stopped).
    EXPECT_TRUE(outcome.error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + EPERM)) << outcome.error->description().toStdString();
    EXPECT_FALSE(outcome.text.has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("Refused the agent at")));
    // The refusal counts as a break: a connection had been made and was then given up, unlike the
    // case above where none existed.
    ASSERT_TRUE(KRTest::waitFor([&] { return breaks == 1; }));
    // The agent has seen the connection end: it has read all that came before.
    ASSERT_TRUE(KRTest::waitFor([&] { return agent->connectionCount() == 0; }));
    EXPECT_EQ(agent->requestCount(), 0) << "nothing was sent to it";
    EXPECT_EQ(agent->tokenCount(), 0);
}

TEST_F(AgentFixture, TokensAreIssuedForTheCallersRealProcessOnly)
{
    ASSERT_TRUE(agent->start());
    const QByteArray rights = agent->addAuthorization({KRConfigRightsName});
    // One row of the table: the pid the client claims, the authorization it sends and whether a
    // token is expected. The text in what names the row when a check fails.
    struct Case
    {
        const char *what;
        qint64 claimedPid;
        QByteArray rights;
        bool granted;
    };
    // The second row claims a pid that is not this process and is still granted, because the claim
    // is not what the token is issued for. The last two rows send an authorization the agent never
    // gave out and an empty one.
    const Case cases[] = {
        {"own pid", ::getpid(), rights, true},
        {"someone else's pid", ::getpid() + 4242, rights, true},
        {"unknown rights", ::getpid(), QByteArray(32, 'x'), false},
        {"no rights", ::getpid(), QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so each row starts with no reply, no error and no token left
        // over from the row before.
        bool called = false;
        KRErrorOpt error;
        std::optional<QByteArray> token;
        client->getAutTokenForPid(c.claimedPid, c.rights,
                                  [&](const KRErrorOpt &e, const std::optional<QByteArray> &t) {
                                      called = true;
                                      error = e;
                                      token = t;
                                  });
        ASSERT_TRUE(KRTest::waitFor([&] { return called; }));
        // A refusal must carry the error and no token; the checks on the token's holder below need
        // one, so the row ends here.
        if (!c.granted) {
            ASSERT_TRUE(error.has_value());
            EXPECT_TRUE(error->is(KRPOSIXErrorDomain, KRErrorRightNotObtained));
            EXPECT_FALSE(token.has_value());
            continue;
        }
        ASSERT_FALSE(error.has_value());
        ASSERT_TRUE(token.has_value());
        const auto holder = agent->checkToken(*token);
        ASSERT_TRUE(holder.has_value());
        // Compared with the real pid in each granted row, also the one that claimed another: the
        // token belongs to the process that asked, whatever it said.
        EXPECT_EQ(holder->pid, ::getpid());
        EXPECT_EQ(holder->uid, ::getuid());
        EXPECT_EQ(holder->rights, QStringList{KRConfigRightsName});
        // The passport is looked up by the token's bytes and has to agree with the holder checked
        // above.
        const auto passport = agent->tokenPassport(*token);
        ASSERT_TRUE(passport.has_value());
        EXPECT_EQ(passport->pid(), static_cast<quint32>(::getpid()));
        EXPECT_EQ(passport->app(), vk::APP_MAC_GUI);
    }
    EXPECT_FALSE(agent->tokenPassport(QByteArray(32, 'x')).has_value());
    // All four requests are recorded, the two refused ones included, in the order of the table.
    // Index 1 is therefore the row with the foreign pid.
    const auto records = agent->records(vk::AgentRequest::GET_AUT_TOKEN);
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[1].pid, ::getpid() + 4242) << "the claim reaches the agent unchanged";
}

// Turns each progress call into one string, so that order and values can be compared as a single
// list. Stage 1 with argument "copy" and progress 0.25 becomes "1 copy 0.25".
class RecordingDelegate : public KRVelkaAgentDeployDelegate
{
public:
    QStringList stages;
    void velkaAgent(KRVelkaAgent &, qint64 stage, const QString &argument, double progress) override
    {
        stages << QStringLiteral("%1 %2 %3").arg(stage).arg(argument).arg(progress);
    }
};

TEST_F(AgentFixture, DeployReportsProgressToTheDelegateAndIsRecorded)
{
    ASSERT_TRUE(agent->start());
    // Here the progress comes first and the stage second, while the delegate receives the stage
    // first: {0.25, 1, "copy"} arrives as stage 1, "copy", 0.25.
    agent->setDeployProgress({{0.25, 1, QStringLiteral("copy")}, {0.75, 2, QStringLiteral("load")}});
    // The test keeps its own pointer to the delegate, both to read the stages and to be able to
    // let go of it at the end.
    auto delegate = std::make_shared<RecordingDelegate>();
    client->setDeployDelegate(delegate);
    const QByteArray bless = agent->addAuthorization({KRServiceManagementRightName});

    Outcome deployed;
    client->deployBundleAtPath(QStringLiteral("/opt/Velka.app"), false, bless,
                               [&](const KRErrorOpt &error, const std::optional<QString> &text) {
                                   deployed = {true, error, text};
                                   // Has to be checked inside the reply. After the wait below,
                                   // progress that came late would look just like progress that
                                   // came in time.
                                   EXPECT_EQ(delegate->stages.size(), 2) << "progress comes before the reply";
                               });
    ASSERT_TRUE(KRTest::waitFor([&] { return deployed.called; }));
    EXPECT_FALSE(deployed.error.has_value());
    EXPECT_EQ(delegate->stages, (QStringList{"1 copy 0.25", "2 load 0.75"}));
    const auto records = agent->records(vk::AgentRequest::DEPLOY_BUNDLE);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].path, QStringLiteral("/opt/Velka.app"));
    EXPECT_FALSE(records[0].hqMode);

    // Another right than the service-management one does not deploy.
    Outcome refused;
    // The authorization is a real one issued by the agent, only for a different right, so the
    // refusal is about the right and not about an unknown authorization.
    client->deployBundleAtPath(QStringLiteral("/opt/Velka.app"), true, agent->addAuthorization({KRAdminRightsName}),
                               [&](const KRErrorOpt &error, const std::optional<QString> &text) {
                                   refused = {true, error, text};
                               });
    ASSERT_TRUE(KRTest::waitFor([&] { return refused.called; }));
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_FALSE(refused.text.has_value());

    // No delegate: progress goes nowhere.
    delegate.reset();
    // The first deployment's block reads delegate by reference, so the pointer is dropped only
    // after that reply has been seen. This run just has to finish with a reply.
    bool again = false;
    client->deployBundleAtPath(QStringLiteral("/opt/Velka.app"), false, bless,
                               [&](const KRErrorOpt &, const std::optional<QString> &) { again = true; });
    ASSERT_TRUE(KRTest::waitFor([&] { return again; }));
}

TEST_F(AgentFixture, SimpleOperationsReachTheAgentAndItsAnswersComeBack)
{
    ASSERT_TRUE(agent->start());
    agent->setPublicChannelSocketPath(QStringLiteral("/run/velka/configd.sock"));
    agent->setAllowedKernelExtensions({QStringLiteral("com.velka.sentra")});
    const QByteArray rights = agent->addAuthorization({KRConfigRightsName});

    // Six requests are sent one after another without waiting, so the replies must each find their
    // own block among several that are pending.
    Outcome path;
    client->getPublicChannelSocketPathWithReply([&](const KRErrorOpt &e, const std::optional<QString> &t) {
        path = {true, e, t};
    });
    // An empty optional means no reply yet, which a plain bool could not tell apart from a
    // refusal.
    std::optional<bool> sentra, gate;
    KRErrorOpt sentraError, gateError;
    client->isKernelExtensionAllowed(QStringLiteral("com.velka.sentra"), [&](const KRErrorOpt &e, bool a) {
        sentraError = e;
        sentra = a;
    });
    client->isKernelExtensionAllowed(QStringLiteral("com.velka.gate"), [&](const KRErrorOpt &e, bool a) {
        gateError = e;
        gate = a;
    });
    int done = 0;
    // Starts with an error so that a success is visible: only a reply without an error can empty
    // it.
    KRErrorOpt privacyError = KRError(QStringLiteral("unset"), 1);
    // The length is given explicitly so that exactly two bytes are sent, and the same two are
    // expected in the agent's record.
    client->setPrivacyProtectionConfig(QByteArray("\x08\x68", 2), [&](const KRErrorOpt &e) { privacyError = e; ++done; });
    std::optional<QDateTime> rolledBack;
    client->rollbackUpdateWithRights(rights, [&](const KRErrorOpt &, const std::optional<QDateTime> &d) {
        rolledBack = d;
        ++done;
    });
    // This starting value would pass the has_value() check below by itself. It is the increment of
    // done, made after the assignment, that shows a reply has replaced it.
    KRErrorOpt removeError = KRError(QStringLiteral("unset"), 1);
    client->removeWithRights(QByteArray(32, 'x'), [&](const KRErrorOpt &e) { removeError = e; ++done; });

    // Waits for all six at once and relies on no order between them. The three blocks without a
    // flag of their own count themselves in done.
    ASSERT_TRUE(KRTest::waitFor([&] { return path.called && sentra && gate && done == 3; }));
    EXPECT_EQ(path.text, QStringLiteral("/run/velka/configd.sock"));
    EXPECT_TRUE(*sentra);
    EXPECT_FALSE(*gate);
    EXPECT_FALSE(sentraError || gateError) << "a no is an answer";
    EXPECT_FALSE(privacyError.has_value());
    ASSERT_TRUE(rolledBack.has_value());
    EXPECT_EQ(rolledBack->timeSpec(), Qt::UTC);
    ASSERT_TRUE(removeError.has_value()) << "removal needs the service-management right";

    const auto privacy = agent->records(vk::AgentRequest::SET_PRIVACY_PROTECTION_CONFIG);
    ASSERT_EQ(privacy.size(), 1);
    EXPECT_EQ(privacy[0].data, QByteArray("\x08\x68", 2));
    // The refused removal is recorded as well: the request reached the agent and was turned down
    // there.
    EXPECT_EQ(agent->records(vk::AgentRequest::REMOVE).size(), 1);

    // A kernel-extension query the agent fails is false, with the agent's error.
    agent->setError(vk::AgentRequest::IS_KERNEL_EXTENSION_ALLOWED, KRError::posix(KRErrorPOSIXBase + 5));
    // The same extension was allowed above, so a false here comes from the failure and not from
    // the list.
    std::optional<bool> failed;
    KRErrorOpt failure;
    client->isKernelExtensionAllowed(QStringLiteral("com.velka.sentra"), [&](const KRErrorOpt &e, bool a) {
        failure = e;
        failed = a;
    });
    ASSERT_TRUE(KRTest::waitFor([&] { return failed.has_value(); }));
    // The bool alone reads like a refusal; a caller has to look at the error to know that the
    // question was not answered.
    EXPECT_FALSE(*failed);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + 5));
}

// Uses real paths in the temporary directory, so that an operation actually carried out would
// leave a trace that can be checked.
TEST_F(AgentFixture, FileShellAndTerminateOperationsAreRecordedAndRefused)
{
    ASSERT_TRUE(agent->start());
    const QByteArray rights = agent->addAuthorization({KRAdminRightsName});
    const QString victim = dir.filePath(QStringLiteral("victim"));
    const QString marker = dir.filePath(QStringLiteral("marker"));
    {
        // The inner scope closes the file before the first request, so that it exists on disk by
        // then.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::vector<KRErrorOpt> errors;
    // One block serves all nine requests. It only adds to the list, so the order in which the
    // replies come does not matter.
    auto collect = [&](const KRErrorOpt &error) { errors.push_back(error); };
    client->removeItemAtPath(victim, rights, collect);
    client->moveItemAtPath(victim, marker, rights, collect);
    client->copyItemAtPath(victim, marker, rights, collect);
    client->createDirectoryAtPath(dir.filePath(QStringLiteral("made")), true, {{"NSFilePosixPermissions", 0755}},
                                  rights, collect);
    client->executeShellCommand(QStringLiteral("touch ") + marker, rights, collect);
    client->terminateApplicationByName(QStringLiteral("init"), collect);
    client->terminateApplicationByPath(QStringLiteral("/sbin/init"), collect);
    // The pid is that of the test itself: if the request were carried out, the run would end here.
    client->terminateApplicationByPid(::getpid(), collect);
    client->terminateApplicationByBundleIdentifier(QStringLiteral("com.velka.gui"), collect);
    // Five operations that carry an authorization and four that terminate an application.
    ASSERT_TRUE(KRTest::waitFor([&] { return errors.size() == 9; }));
    for (const KRErrorOpt &error : errors)
        EXPECT_TRUE(error.has_value());
    // The victim still being there rules out the removal and the move; the missing marker rules
    // out the move, the copy and the shell command.
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("made"))));
    // value(0) yields an empty record when nothing was recorded, so the comparison fails instead
    // of reading past the end of the list.
    EXPECT_EQ(agent->records(vk::AgentRequest::EXECUTE_SHELL_COMMAND).value(0).command, QStringLiteral("touch ") + marker);
    EXPECT_EQ(agent->records(vk::AgentRequest::TERMINATE_APPLICATION_BY_PID).value(0).pid, ::getpid());
    EXPECT_EQ(agent->records().size(), 9);
}

// An agent that answers with what cannot be read, or without what its answer
// must carry, fails the request with a transport error and breaks the
// connection (it is not trusted further); it was reached, so the error does
// not say it is missing. An error of the agent's own is its answer.
TEST_F(AgentFixture, RepliesThatBreakTheProtocolEndTheConnection)
{
    ASSERT_TRUE(agent->start());
    struct Case
    {
        const char *what;
        KRFakeAgentFault fault;
        std::optional<quint64> transportError; // none: the agent's own error, no break
    };
    // The number beside MissingField picks the field left out of the reply, as the name of each
    // row says. The last row has no fault and expects the agent's own error.
    const Case cases[] = {
        {"closes at once", {KRFakeAgentFault::Close}, KRIOErrorConnectionReset},
        {"garbage", {KRFakeAgentFault::Garbage}, KRIOErrorMessageTooLong},
        {"a packet that is no message", {KRFakeAgentFault::BadPayload}, KRIOErrorBadMessage},
        {"a reply without its kind", {KRFakeAgentFault::MissingField, 1}, KRIOErrorBadMessage},
        {"a reply without its serial", {KRFakeAgentFault::MissingField, 2}, KRIOErrorBadMessage},
        {"a version reply without the version", {KRFakeAgentFault::MissingField, 5}, KRIOErrorBadMessage},
        {"an error without its domain and code", {KRFakeAgentFault::BadError}, KRIOErrorBadMessage},
        {"the agent's own error", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        agent->setFault(c.fault);
        // The agent's error is set only for the last row. For the others it is cleared, so that
        // nothing but the fault can explain the failure.
        agent->setError(vk::AgentRequest::GET_VERSION,
                        c.transportError ? KRErrorOpt() : KRErrorOpt(KRError::posix(100000 + 5)));
        // The counter runs on through the rows, so each row compares with the value it started
        // from.
        const int before = terminations;
        const Outcome outcome = version();
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_FALSE(outcome.text.has_value());
        EXPECT_FALSE(KRIsAgentUnreachableError(outcome.error));
        if (c.transportError) {
            EXPECT_TRUE(outcome.error->is(KRIOErrorDomain, qint64(*c.transportError))) << outcome.error->description().toStdString();
            ASSERT_TRUE(KRTest::waitFor([&] { return terminations == before + 1; }));
            // The break just seen used up the subscriber; without a new one the next row would
            // wait for a count that never rises.
            watchTermination();
        } else {
            EXPECT_TRUE(outcome.error->is(KRPOSIXErrorDomain, 100000 + 5));
            // Waits because the agent may still be noticing the end of the connections broken in
            // earlier rows. One must remain, the one that carried the error.
            ASSERT_TRUE(KRTest::waitFor([&] { return agent->connectionCount() == 1; }));
            KRTest::drainEvents();
            EXPECT_EQ(terminations, before) << "the connection stays";
        }
    }
    // Behaving again: the next request connects anew and is answered.
    agent->setFault({});
    agent->setError(vk::AgentRequest::GET_VERSION, std::nullopt);
    EXPECT_EQ(version().text, QString::fromLatin1(KRFakeAgent::kDefaultVersion));
}

// With a silent agent two requests are left waiting, and stopping it then has to fail both while
// the subscriber hears a single break.
TEST_F(AgentFixture, ABreakDuringARequestFailsItAndFiresOnce)
{
    ASSERT_TRUE(agent->start());
    agent->setSilent(true);
    Outcome pending;
    // The starting error has a domain of its own, so the check on the domain below passes only if
    // the break has replaced it.
    KRErrorOpt removed = KRError(QStringLiteral("unset"), 1);
    KRTest::LogCapture log(KRLogLevelError);
    client->getVersionWithReply([&](const KRErrorOpt &e, const std::optional<QString> &t) { pending = {true, e, t}; });
    client->selfRemove([&](const KRErrorOpt &e) { removed = e; });
    // Both requests must have arrived before the agent stops, so that the break meets requests
    // already sent and not ones still on their way out.
    ASSERT_TRUE(KRTest::waitFor([&] { return agent->requestCount() == 2; }));
    EXPECT_FALSE(pending.called);
    agent->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return pending.called && terminations == 1; }));
    ASSERT_TRUE(pending.error.has_value());
    EXPECT_EQ(pending.error->domain(), KRIOErrorDomain);
    EXPECT_FALSE(pending.text.has_value());
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->domain(), KRIOErrorDomain);
    EXPECT_TRUE(log.contains(QStringLiteral("XPC error: ")));
    KRTest::drainEvents();
    EXPECT_EQ(terminations, 1);
}

TEST_F(AgentFixture, PendingRepliesAreCalledOnceWhenTheClientGoesAway)
{
    ASSERT_TRUE(agent->start());
    agent->setSilent(true);
    Outcome pending;
    client->getVersionWithReply([&](const KRErrorOpt &e, const std::optional<QString> &t) { pending = {true, e, t}; });
    ASSERT_TRUE(KRTest::waitFor([&] { return agent->requestCount() == 1; }));
    // Drops the fixture's pointer while a request is waiting. The reply is still owed, but through
    // the event loop, where the caller is no longer in the middle of letting go.
    client.reset();
    EXPECT_FALSE(pending.called) << "not from the destructor";
    ASSERT_TRUE(KRTest::waitFor([&] { return pending.called; }));
    ASSERT_TRUE(pending.error.has_value());
    // The client going away is the caller's own doing and is not reported as a break.
    EXPECT_EQ(terminations, 0);
}

// An agent that takes requests and answers none (as a stopped one): each
// request is given up at its operation's limit, not before, with the
// agent's silence as its error; what is kept stays bounded however long the
// caller goes on asking, and the connection serves again once the agent
// answers.
TEST_F(AgentFixture, RequestsTheAgentLeavesUnansweredAreGivenUpAtTheirLimit)
{
    // Time moves only when advance() is called, so limits of any length pass without the test
    // having to wait for them.
    KRFakeScheduler clock;
    ASSERT_TRUE(agent->start());
    agent->setSilent(true);

    // One kind of request with its limit. The ask function adapts the operation to a reply that
    // takes only an error. The outcome is an optional within an optional: empty outside means no
    // reply yet, empty inside means a reply without an error.
    struct Asked
    {
        const char *what;
        double limit;
        std::function<void(KRAgentReply)> ask;
        std::optional<KRErrorOpt> outcome = {};
    };
    // The rows must stand in ascending order of their limits, because the loop below only moves
    // the clock forward and checks each row just before its own limit.
    std::vector<Asked> asked = {
        {"version", KRVelkaAgentConnection::kQuestionTimeLimit,
         [&](KRAgentReply reply) {
             client->getVersionWithReply([reply](const KRErrorOpt &e, const std::optional<QString> &) { reply(e); });
         }},
        {"token", 2 * KRAgentTokenReply::kTokenTimeout,
         [&](KRAgentReply reply) {
             client->getAutTokenForPid(::getpid(), QByteArray(32, 'r'),
                                       [reply](const KRErrorOpt &e, const std::optional<QByteArray> &) { reply(e); });
         }},
        {"copy", KRVelkaAgentConnection::kFileTimeLimit,
         [&](KRAgentReply reply) {
             client->copyItemAtPath(QStringLiteral("/a"), QStringLiteral("/b"), QByteArray(32, 'r'), reply);
         }},
        {"deployment", KRVelkaAgentConnection::kDeployTimeLimit,
         [&](KRAgentReply reply) {
             client->deployBundleAtPath(QStringLiteral("/opt/velka"), false, QByteArray(32, 'r'),
                                        [reply](const KRErrorOpt &e, const std::optional<QString> &) { reply(e); });
         }},
    };
    // The blocks keep a reference to their element of the vector, so nothing may be added to asked
    // from here on: growing could move the elements.
    for (Asked &request : asked)
        request.ask([&request](const KRErrorOpt &error) { request.outcome = error; });
    ASSERT_TRUE(KRTest::waitFor([&] { return agent->requestCount() == int(asked.size()); }));
    EXPECT_EQ(client->pendingRequestCount(), int(asked.size()));

    double now = 0;
    // The clock stops half a second before each limit and then goes the rest of the way. With
    // limits of 10 and 30, say, the steps would be 9.5, 0.5, 19.5 and 0.5.
    for (const Asked &request : asked) {
        SCOPED_TRACE(request.what);
        clock.advance(request.limit - 0.5 - now);
        KRTest::drainEvents();
        // The outer optional is tested here: it is still empty as long as the block has not been
        // called at all.
        EXPECT_FALSE(request.outcome) << "still waiting";
        clock.advance(0.5);
        KRTest::drainEvents();
        now = request.limit;
        ASSERT_TRUE(request.outcome);
        EXPECT_TRUE(KRAgentTokenReply::isNotAnsweringError(*request.outcome));
    }
    EXPECT_EQ(client->pendingRequestCount(), 0);
    EXPECT_EQ(terminations, 0) << "nothing broke";

    // Asked again every few seconds for ten minutes: never more than the
    // limit's worth of questions waits.
    int peak = 0;
    int givenUp = 0;
    // 200 rounds of 3 seconds make the ten minutes.
    for (int round = 0; round < 200; ++round) {
        client->getPublicChannelSocketPathWithReply([&](const KRErrorOpt &error, const std::optional<QString> &) {
            // Adds one for a reply with the agent's silence as its error, and nothing for any
            // other reply.
            givenUp += KRAgentTokenReply::isNotAnsweringError(error);
        });
        clock.advance(3);
        // Measured in each round, because a queue that grew and later shrank would not show at the
        // end.
        peak = std::max(peak, client->pendingRequestCount());
    }
    KRTest::drainEvents();
    // One question is asked every 3 seconds, so about limit / 3 of them can wait together, with
    // one to spare. A limit of 30, say, would allow 11.
    EXPECT_LE(peak, int(KRVelkaAgentConnection::kQuestionTimeLimit / 3) + 1);
    // The questions of the last rounds have not reached their limit yet, so up to ten of the 200
    // may be missing.
    EXPECT_GE(givenUp, 190);

    agent->setSilent(false);
    const Outcome answered = version();
    EXPECT_FALSE(answered.error.has_value());
    EXPECT_EQ(terminations, 0);
}

} // namespace
