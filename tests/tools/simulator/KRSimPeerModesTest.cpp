// The simulator's ways of being a stricter peer: strict (only the requests
// the program relies on are served, the answers to one batch reversed),
// pace (the first list of each subscription comes late), a component's
// configuration told late, and what every subscription brings: the whole
// list, each copy too, without a second effect.
#include "tools/simulator/KRSimulator.h"

#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include "platform/KRFakeScheduler.h"
#include "schema/configd_public_ipc.pb.h"
#include "schema/fcheck_client_ipc.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WirePeer.h"

#include <QTemporaryDir>

#include <algorithm>
#include <gtest/gtest.h>

#include <unistd.h>

// Named: the folder's files are built as one.
namespace KRSimPeerModes {

using Request = vk::Public2ConfigdMessage;
using Answer = vk::Configd2PublicMessage;
using FRequest = fc::ClientMessage;
using FReply = fc::ServerMessage;

// The tests count on these values: two threats, one quarantine entry, and a scan that takes its
// step after one second, with one of four files scanned and one threat found, and finishes a
// second later. A change here changes the expected sizes and the clock steps below.
constexpr const char *kScenario = R"(
title: "peer modes"
start_delay: 0
component { app: APP_MAC_SENTRA config { [vk.mac_sentra_config] { start: true } } }
component { app: APP_MAC_FIREWALL config { [vk.mac_firewall_config] { enabled: true } } }
component { app: APP_MAC_GUI }
component { app: APP_FILE_CHECK }
update { last_success_ago: 60 }
threat { path: "/home/u/a" }
threat { path: "/home/u/b" }
quarantine { path: "/home/u/q" }
scan { name: "slow" step { delay: 1 files_to_scan: 4 files_scanned: 1 threat { path: "/home/u/c" } } finish_delay: 1 }
)";

// An application of 0 leaves the field unset, which is not the same message as one with the field
// set to 0.
Request request(Request::MessageTag tag, int application = 0)
{
    Request message;
    message.set_tag(tag);
    if (application)
        message.set_app(vk::Application(application));
    return message;
}

// As above, a serial of 0 means that the message carries none.
FRequest fileCheckRequest(FRequest::ClientMessageTag tag, quint32 serial = 0)
{
    FRequest message;
    message.set_tag(tag);
    if (serial)
        message.set_serial(serial);
    return message;
}

// The packets of several messages in one write: the daemon reads them in one go.
template <class... Messages>
QByteArray batch(const Messages &...messages)
{
    // The packets are joined in the order of the arguments, which is the order of the requests
    // that the strict mode turns round. At least one message is needed, since this fold has no
    // value for an empty pack.
    return (KRFakeWire::packet(KRFakeWire::serialized(messages)) + ...);
}

// A test calls start() itself because the modes differ from test to test. One that needs several
// simulators stops and resets the current one before it starts the next in the same folder.
struct KRSimPeerModesTest : ::testing::Test
{
    QTemporaryDir dir;
    // The delays under test run on this clock, so a test steps over five seconds with advance()
    // and does not wait for them.
    KRFakeScheduler clock;
    // The lines the simulator prints, in order. The callback that fills this list holds the
    // fixture's pointer, so the simulator has to be gone before the fixture is.
    QStringList output;
    std::shared_ptr<KRSimulator> simulator;

    // The modes are set before the simulator starts, so they hold from the first connection on. A
    // pace of 0 delays nothing. As the checks are in a function of their own, a failed one returns
    // from here and the test goes on.
    void start(bool strict = false, double pace = 0)
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        auto scenario = KRSimScenario::parse(QString::fromUtf8(kScenario), &error);
        ASSERT_TRUE(scenario) << error.toStdString();
        simulator = KRSimulator::create(dir.path(), std::move(*scenario), [this](const QString &line) { output << line; });
        simulator->setStrict(strict);
        simulator->setPace(pace);
        ASSERT_TRUE(simulator->start(&error)) << error.toStdString();
    }

    // The pointer is null when start() failed early or when a test with several rows has already
    // reset it. Events left over are handled here, while the clock and the output list still
    // exist.
    void TearDown() override
    {
        if (simulator)
            simulator->stop();
        simulator.reset();
        KRTest::drainEvents();
    }

    // A command may answer with several lines; the verdict, "ok ..." in these tests, is read from
    // the last. No reply at all gives an empty string, which fails the comparisons.
    QString last(const char *line)
    {
        const QStringList reply = simulator->execute(QString::fromUtf8(line));
        return reply.isEmpty() ? QString() : reply.last();
    }
    // Finds a part of a line, where the tests' output.contains() wants the whole line. That makes
    // it the stronger check for something that must not have been printed.
    bool printed(const QString &text) const
    {
        return std::any_of(output.cbegin(), output.cend(), [&](const QString &line) { return line.contains(text); });
    }

    // Two certificate questions, one after the other's answer: the second
    // is read alone, so whatever was to come before its answer has come.
    // Both answers are taken off the list.
    static bool barrier(KRTest::WirePeer<Answer> &client)
    {
        const auto isAnswer = [](const Answer &answer) { return answer.tag() == Answer::GET_CERTIFICATE_RESPONSE; };
        // One question is not enough in strict mode. Read together with an earlier request, its
        // answer comes first and that request's answer after it. The second question leaves only
        // when the first answer is here, so its own answer follows everything still owed.
        for (int round = 1; round <= 2; ++round) {
            client.send(request(Request::GET_CERTIFICATE_REQUEST));
            if (!KRTest::waitFor([&] {
                    // The count must start from zero: an answer left in the list from before would
                    // satisfy the first round at once, and the barrier would prove nothing.
                    return std::count_if(client.received.cbegin(), client.received.cend(), isAnswer) == round;
                }))
                return false;
        }
        client.received.removeIf(isAnswer);
        return true;
    }
    // The same with a threat operation on no threat (serial 9000 and 9001).
    static bool barrier(KRTest::WirePeer<FReply> &client)
    {
        // Serials from 9000 on belong to the barrier. The tests' own operations use small ones
        // such as 1 and 2, so their answers stay in the list.
        const auto isAnswer = [](const FReply &reply) {
            return reply.tag() == FReply::THREATS_OP_RESPONSE && reply.serial() >= 9000;
        };
        for (quint32 serial : {9000u, 9001u}) {
            FRequest message = fileCheckRequest(FRequest::DELETE_THREAT_REQUEST, serial);
            // No threat has this number, so the operation is answered but removes nothing and sets
            // off no new threat list.
            message.set_threat_id(999999);
            client.send(message);
            if (!KRTest::waitFor([&] {
                    return std::any_of(client.received.cbegin(), client.received.cend(), [&](const FReply &reply) {
                        return isAnswer(reply) && reply.serial() == serial;
                    });
                }))
                return false;
        }
        client.received.removeIf(isAnswer);
        return true;
    }
};

// Strict, the configuration daemon answers each request the program relies
// on, and leaves every other one unanswered, without effect, written as not
// listed; a refusal of one of those changes nothing. Without strict, the
// same request refused is answered with the error.
TEST_F(KRSimPeerModesTest, StrictConfigurationDaemonAnswersOnlyTheListedRequests)
{
    start(true);
    EXPECT_TRUE(simulator->execute(QStringLiteral("status"))
                    .contains(QStringLiteral("  strict: only the requests the program relies on are answered, those "
                                             "read together in reverse order")));
    KRTest::WirePeer<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());

    struct Listed
    {
        Request message;
        int answer;
    };
    Request fcheck = request(Request::GET_FCHECK_REQUEST);
    // This request is sent for the user who runs the test.
    fcheck.set_uid(getuid());
    Request set = request(Request::SET_CONFIG_REQUEST);
    set.mutable_config()->set_app(vk::APP_MAC_GUI);
    for (const Listed &row : {
             Listed{fcheck, Answer::GET_FCHECK_RESPONSE},
             Listed{request(Request::GET_DEFAULT_CONFIG_REQUEST, vk::APP_CONFIGD), Answer::GET_DEFAULT_CONFIG_RESPONSE},
             Listed{request(Request::SUBSCRIBE_TO_CONFIG, vk::APP_MAC_SENTRA), Answer::CONFIG_NOTIFICATION},
             Listed{set, Answer::SET_CONFIG_RESPONSE},
             Listed{request(Request::SUBSCRIBE_TO_APPINFO), Answer::APPINFO_NOTIFICATION},
             Listed{request(Request::SUBSCRIBE_TO_UPDATE), Answer::UPDATE_NOTIFICATION},
             Listed{request(Request::START_FIREWALL_REQUEST), Answer::START_FIREWALL_RESPONSE},
             Listed{request(Request::STOP_UPDATE_REQUEST), Answer::STOP_UPDATE_RESPONSE},
             Listed{request(Request::REVOKE_TOKEN_REQUEST), Answer::REVOKE_TOKEN_RESPONSE},
         }) {
        SCOPED_TRACE(Request::MessageTag_Name(row.message.tag()));
        // Emptied before each row, so what is found afterwards came during that row.
        client.received.clear();
        client.send(row.message);
        ASSERT_TRUE(barrier(client));
        // Only the presence of the answer is checked. The subscriptions of earlier rows are still
        // in force, and a later request may bring their notifications along with its answer.
        EXPECT_NE(client.first(row.answer), nullptr);
    }

    // The command is accepted but says that it won't show: the GET_CONFIG_REQUEST sent below gets
    // neither a configuration nor this error.
    EXPECT_EQ(last("refuse get_config"),
              QStringLiteral("ok GET_CONFIG_REQUEST refused with EC_INVALID_OPERATION (strict: not listed, it stays "
                             "unanswered)"));
    client.received.clear();
    for (const Request &message : {request(Request::GET_CONFIG_REQUEST, vk::APP_CONFIGD),
                                   request(Request::GET_SE_REQUEST), request(Request::CHECK_TOKEN_REQUEST),
                                   request(Request::SUBSCRIBE_TO_LEXMAP)})
        client.send(message);
    ASSERT_TRUE(barrier(client));
    // Neither an answer nor an error may come, and the subscription in the batch may not bring a
    // first list either.
    EXPECT_TRUE(client.received.isEmpty()) << client.tags().size();
    // A printed line ends with the fields that were set. The first request names an application,
    // so it shows one; the other two carry nothing beyond their tag.
    for (const char *line : {"configd[1] GET_CONFIG_REQUEST (not listed: unanswered) app: APP_CONFIGD",
                             "configd[1] GET_SE_REQUEST (not listed: unanswered)",
                             "configd[1] CHECK_TOKEN_REQUEST (not listed: unanswered)"})
        EXPECT_TRUE(output.contains(QString::fromUtf8(line))) << line;
    // The opposite check: a listed request must not be marked, or the mark would say nothing.
    EXPECT_FALSE(printed(QStringLiteral("GET_FCHECK_REQUEST (not listed")));
}

TEST_F(KRSimPeerModesTest, WithoutStrictARefusedConfigurationRequestIsAnsweredWithTheError)
{
    start();
    KRTest::WirePeer<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    // The error can be named in the command. Left out, as in the strict test, it is
    // EC_INVALID_OPERATION.
    EXPECT_EQ(last("refuse get_config EC_NOT_AUTHORIZED"),
              QStringLiteral("ok GET_CONFIG_REQUEST refused with EC_NOT_AUTHORIZED"));
    client.send(request(Request::GET_CONFIG_REQUEST, vk::APP_CONFIGD));
    ASSERT_TRUE(KRTest::waitFor([&] { return client.first(Answer::GET_CONFIG_RESPONSE); }));
    // This refers to an element of the client's list, so the list must not be cleared while it is
    // in use.
    const Answer &answer = *client.first(Answer::GET_CONFIG_RESPONSE);
    EXPECT_EQ(answer.error().code(), vk::EC_NOT_AUTHORIZED);
    // A refusal brings the error in place of the configuration, not beside it.
    EXPECT_FALSE(answer.has_config());
    EXPECT_FALSE(printed(QStringLiteral("not listed")));
}

// Strict, the file checker serves its table only: the disk list and the
// end of a threat subscription are written as not listed and do nothing
// (threat changes still come).
TEST_F(KRSimPeerModesTest, StrictFileCheckerAnswersOnlyTheListedRequests)
{
    start(true);
    KRTest::WirePeer<FReply> client(simulator->paths().fcheck);
    ASSERT_TRUE(client.isConnected());
    // The subscription has to be there first, so that the ignored request to end it has something
    // it could have ended.
    client.send(fileCheckRequest(FRequest::SUBSCRIBE_TO_THREATS));
    ASSERT_TRUE(barrier(client));
    ASSERT_EQ(client.tags(), QList<int>{FReply::THREATS_NOTIFICATION});
    client.received.clear();

    client.send(fileCheckRequest(FRequest::ENUMERATE_DISKS_REQUEST, 5));
    client.send(fileCheckRequest(FRequest::UNSUBSCRIBE_FROM_THREATS));
    ASSERT_TRUE(barrier(client));
    EXPECT_TRUE(client.received.isEmpty());
    EXPECT_TRUE(output.contains(QStringLiteral("fcheck[1] ENUMERATE_DISKS_REQUEST (not listed: unanswered) serial: 5")));
    EXPECT_TRUE(output.contains(QStringLiteral("fcheck[1] UNSUBSCRIBE_FROM_THREATS (not listed: unanswered)")));
    // A new threat is the proof: its notification reaches the client only if the subscription is
    // still in force. The printed line alone would not show that.
    EXPECT_TRUE(last("threat /home/u/new").startsWith(QStringLiteral("ok threat")));
    ASSERT_TRUE(barrier(client));
    EXPECT_EQ(client.tags(), QList<int>{FReply::THREATS_NOTIFICATION}) << "still subscribed";

    client.received.clear();
    // A scan request is on the list, so it is answered even here, and with the serial it was sent
    // with.
    client.send(fileCheckRequest(FRequest::START_SCAN_REQUEST, 3));
    ASSERT_TRUE(barrier(client));
    ASSERT_NE(client.first(FReply::START_SCAN_RESPONSE), nullptr);
    EXPECT_EQ(client.first(FReply::START_SCAN_RESPONSE)->serial(), 3u);
}

// The answers to the requests read in one go come in reverse order, but an
// end of a subscription and the subscription again keep theirs: one
// "unsubscribed", then the whole list. Without strict they come in order.
TEST_F(KRSimPeerModesTest, StrictAnswersOneBatchInReverseOrder)
{
    struct Case
    {
        bool strict;
        QList<int> configd;
        // The tags alone can't show the order for the file checker: an operation stands first and
        // last, so the list reads the same both ways. The serials are compared for that further
        // down.
        QList<int> fcheck; // tags; serials 1 and 2 for the operations
    };
    const int op = FReply::THREATS_OP_RESPONSE;
    for (const Case &row : {
             Case{true,
                  {Answer::GET_DEFAULT_CONFIG_RESPONSE, Answer::GET_CERTIFICATE_RESPONSE, Answer::GET_FCHECK_RESPONSE},
                  {op, FReply::QUARANTINE_UNSUBSCRIBED, FReply::QUARANTINE_NOTIFICATION, op}},
             Case{false,
                  {Answer::GET_FCHECK_RESPONSE, Answer::GET_CERTIFICATE_RESPONSE, Answer::GET_DEFAULT_CONFIG_RESPONSE},
                  {op, FReply::QUARANTINE_UNSUBSCRIBED, FReply::QUARANTINE_NOTIFICATION, op}},
         }) {
        SCOPED_TRACE(row.strict ? "strict" : "plain");
        start(row.strict);
        KRTest::WirePeer<Answer> configd(simulator->paths().configd);
        ASSERT_TRUE(configd.isConnected());
        Request fcheck = request(Request::GET_FCHECK_REQUEST);
        fcheck.set_uid(getuid());
        // The batch must go out in one write. Sent one by one, the requests could be read one by
        // one, and there would be nothing to reverse.
        configd.write(batch(fcheck, request(Request::GET_CERTIFICATE_REQUEST),
                            request(Request::GET_DEFAULT_CONFIG_REQUEST, vk::APP_MAC_GUI)));
        // The answers are counted instead of using barrier(), which would take the certificate
        // answer, one of the three expected here, off the list.
        ASSERT_TRUE(KRTest::waitFor([&] { return configd.received.size() == 3; }));
        EXPECT_EQ(configd.tags(), row.configd);

        KRTest::WirePeer<FReply> checker(simulator->paths().fcheck);
        ASSERT_TRUE(checker.isConnected());
        FRequest first = fileCheckRequest(FRequest::DELETE_THREAT_REQUEST, 1);
        first.set_threat_id(999999);
        // The copy differs in its serial alone, so that is what tells the two answers apart.
        FRequest second = first;
        second.set_serial(2);
        // Strict, the order sent is 1, end, subscribe, 2 and the order answered is 2, end, list,
        // 1. The pair in the middle moves as one: reversed within itself, the list would come
        // first and the client would then be told that it is unsubscribed.
        checker.write(batch(first, fileCheckRequest(FRequest::UNSUBSCRIBE_FROM_QUARANTINE),
                            fileCheckRequest(FRequest::SUBSCRIBE_TO_QUARANTINE), second));
        ASSERT_TRUE(barrier(checker));
        EXPECT_EQ(checker.tags(), row.fcheck);
        QList<quint32> serials;
        for (const FReply &reply : checker.received) {
            if (reply.tag() == op)
                serials << reply.serial();
        }
        EXPECT_EQ(serials, row.strict ? (QList<quint32>{2, 1}) : (QList<quint32>{1, 2}));
        const FReply *list = checker.first(FReply::QUARANTINE_NOTIFICATION);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->entries_size(), 1) << "the whole list";

        // The next row starts another simulator in the same folder, so this one has to be gone
        // first, and its lines must not be taken for the next one's.
        simulator->stop();
        simulator.reset();
        output.clear();
        KRTest::drainEvents();
    }
}

// With a pace, what a subscription brings first comes that late, as it
// stands then; other requests are answered at once meanwhile, and a
// subscription ended meanwhile brings nothing.
TEST_F(KRSimPeerModesTest, PaceDelaysTheFirstListOfEachSubscriptionButNoAnswer)
{
    // The clock stands still unless the test moves it, so all the subscriptions below begin at the
    // same moment and fall due together at 5 seconds.
    start(false, 5);
    EXPECT_TRUE(simulator->execute(QStringLiteral("status"))
                    .contains(QStringLiteral("  pace: the first list of each subscription comes 5 s late")));
    KRTest::WirePeer<Answer> configd(simulator->paths().configd);
    KRTest::WirePeer<FReply> checker(simulator->paths().fcheck);
    ASSERT_TRUE(configd.isConnected() && checker.isConnected());
    for (const Request &message : {request(Request::SUBSCRIBE_TO_CONFIG, vk::APP_MAC_SENTRA),
                                   request(Request::SUBSCRIBE_TO_APPINFO), request(Request::SUBSCRIBE_TO_UPDATE)})
        configd.send(message);
    for (const FRequest &message : {fileCheckRequest(FRequest::SUBSCRIBE_TO_THREATS),
                                    fileCheckRequest(FRequest::SUBSCRIBE_TO_SCAN_INFO),
                                    fileCheckRequest(FRequest::SUBSCRIBE_TO_QUARANTINE),
                                    fileCheckRequest(FRequest::UNSUBSCRIBE_FROM_QUARANTINE)})
        checker.send(message);
    // The barrier's own questions are answered here without any step of the clock, which shows
    // that the pace holds back the lists and not the other answers.
    ASSERT_TRUE(barrier(configd));
    ASSERT_TRUE(barrier(checker));
    EXPECT_TRUE(configd.received.isEmpty()) << configd.tags().size();
    EXPECT_EQ(checker.tags(), QList<int>{FReply::QUARANTINE_UNSUBSCRIBED});
    // The configuration is changed while its first notification is still held back. The revision
    // noted next tells whether that notification was made up at the subscription or when it was
    // sent.
    EXPECT_TRUE(last("config sentra { start: false }").startsWith(QStringLiteral("ok sentra configuration revision")));
    const quint32 revision = simulator->configd()->configRevision(vk::APP_MAC_SENTRA);

    // Just short of the 5 seconds nothing may have come; the 0.1 that follows completes them.
    clock.advance(4.9);
    ASSERT_TRUE(barrier(configd));
    EXPECT_TRUE(configd.received.isEmpty());
    clock.advance(0.1);
    ASSERT_TRUE(barrier(configd));
    ASSERT_TRUE(barrier(checker));
    // Notifications due at the same moment keep the order of their subscriptions.
    EXPECT_EQ(configd.tags(), (QList<int>{Answer::CONFIG_NOTIFICATION, Answer::APPINFO_NOTIFICATION,
                                          Answer::UPDATE_NOTIFICATION}));
    EXPECT_EQ(configd.received.front().config_revision(), revision) << "as it stands when it comes";
    EXPECT_EQ(checker.tags(), (QList<int>{FReply::QUARANTINE_UNSUBSCRIBED, FReply::THREATS_NOTIFICATION,
                                          FReply::SCAN_INFO_NOTIFICATION}))
        << "no quarantine list: its subscription ended first";
    EXPECT_EQ(checker.first(FReply::THREATS_NOTIFICATION)->threats_size(), 2);

    // Later changes come at once.
    configd.received.clear();
    // The clock is not moved again from here on, so a change that was delayed too would not
    // arrive.
    EXPECT_TRUE(last("config sentra { start: true }").startsWith(QStringLiteral("ok sentra configuration revision")));
    ASSERT_TRUE(barrier(configd));
    EXPECT_EQ(configd.tags(), QList<int>{Answer::CONFIG_NOTIFICATION});
}

// One component's configuration told late; the others, and later changes
// of it, at once; 0 undoes it.
TEST_F(KRSimPeerModesTest, DelayConfigHoldsBackOneComponentsConfiguration)
{
    start();
    EXPECT_EQ(last("delay config firewall 5"), QStringLiteral("ok configuration of firewall answered 5 s late"));
    EXPECT_TRUE(simulator->execute(QStringLiteral("status"))
                    .contains(QStringLiteral("  configd answers the configuration of firewall 5 s late")));
    KRTest::WirePeer<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    // The delayed component is asked for first, so the other one's answer coming alone shows that
    // it does not wait in line behind it.
    client.send(request(Request::SUBSCRIBE_TO_CONFIG, vk::APP_MAC_FIREWALL));
    client.send(request(Request::SUBSCRIBE_TO_CONFIG, vk::APP_MAC_SENTRA));
    ASSERT_TRUE(barrier(client));
    ASSERT_EQ(client.tags(), QList<int>{Answer::CONFIG_NOTIFICATION});
    EXPECT_EQ(client.received.front().config().app(), vk::APP_MAC_SENTRA);
    // The delay ends at exactly 5 seconds, not after them.
    clock.advance(5);
    ASSERT_TRUE(barrier(client));
    ASSERT_EQ(client.received.size(), 2);
    EXPECT_EQ(client.received.at(1).config().app(), vk::APP_MAC_FIREWALL);

    // "fw" is accepted as another word for the same component, and the reply uses the full one.
    // Had it been taken for something else, the delay would still be in the status.
    EXPECT_EQ(last("delay config fw 0"), QStringLiteral("ok configuration of firewall answered at once"));
    EXPECT_FALSE(simulator->execute(QStringLiteral("status")).join(u'\n').contains(QStringLiteral("configuration of")));
    // Subscribing again brings the configuration once more, now without a step of the clock: the
    // third message in the list.
    client.send(request(Request::SUBSCRIBE_TO_CONFIG, vk::APP_MAC_FIREWALL));
    ASSERT_TRUE(barrier(client));
    EXPECT_EQ(client.received.size(), 3);
}

// The program's "are you there" question is answered, with a configuration
// that names its component and a revision, whatever the mode, unless the
// daemon is muted.
TEST_F(KRSimPeerModesTest, TheDefaultConfigurationIsAnsweredInEveryModeButMute)
{
    struct Case
    {
        const char *name;
        bool strict;
        double pace;
        // Null when the mode is set up by start() alone. The command runs before the client
        // connects, so it holds for both questions.
        const char *command;
        bool answered;
    };
    for (const Case &row : {
             Case{"plain", false, 0, nullptr, true},
             Case{"strict", true, 0, nullptr, true},
             Case{"paced", false, 5, nullptr, true},
             Case{"its configuration late", true, 5, "delay config configd 30", true},
             Case{"muted", false, 0, "mute configd", false},
         }) {
        SCOPED_TRACE(row.name);
        start(row.strict, row.pace);
        if (row.command)
            EXPECT_TRUE(last(row.command).startsWith(QStringLiteral("ok"))) << row.command;
        KRTest::WirePeer<Answer> client(simulator->paths().configd);
        ASSERT_TRUE(client.isConnected());
        client.send(request(Request::GET_DEFAULT_CONFIG_REQUEST, vk::APP_CONFIGD));
        client.send(request(Request::GET_DEFAULT_CONFIG_REQUEST, vk::APP_MAC_FIREWALL));
        if (row.answered) {
            // The clock is never moved in this test. An answer that waited for the pace or for the
            // 30 seconds would not come, and the row would fail.
            ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 2; }));
            QList<int> applications;
            for (const Answer &answer : client.received) {
                EXPECT_EQ(answer.tag(), Answer::GET_DEFAULT_CONFIG_RESPONSE);
                EXPECT_TRUE(answer.has_config_revision());
                EXPECT_FALSE(answer.has_error());
                applications << answer.config().app();
            }
            // Sorted because strict mode may answer the two questions in reverse when they are
            // read together, and the order is not the matter here.
            std::sort(applications.begin(), applications.end());
            EXPECT_EQ(applications, (QList<int>{vk::APP_CONFIGD, vk::APP_MAC_FIREWALL}));
        } else {
            // Silence can't be waited for, and barrier() needs an answer. So the test waits until
            // the daemon has noted both requests and read all there is, lets pending events run,
            // and then looks whether anything came.
            ASSERT_TRUE(KRTest::waitFor([&] { return simulator->configd()->records().size() >= 2; }));
            ASSERT_TRUE(KRTest::waitFor([&] { return simulator->configd()->hasReadEverything(); }));
            KRTest::drainEvents();
            EXPECT_TRUE(client.received.isEmpty());
        }
        simulator->stop();
        simulator.reset();
        KRTest::drainEvents();
    }
}

// Every subscription, a copy too, is answered with the whole list; a copy
// has no second effect (a later change comes once).
TEST_F(KRSimPeerModesTest, CopiesOfASubscriptionAreAnsweredWholeAndChangeNothingMore)
{
    start();
    KRTest::WirePeer<Answer> configd(simulator->paths().configd);
    KRTest::WirePeer<FReply> checker(simulator->paths().fcheck);
    ASSERT_TRUE(configd.isConnected() && checker.isConnected());
    configd.send(request(Request::SUBSCRIBE_TO_CONFIG, vk::APP_MAC_SENTRA));
    // The same request word for word: a copy, not a subscription to something else.
    configd.send(request(Request::SUBSCRIBE_TO_CONFIG, vk::APP_MAC_SENTRA));
    ASSERT_TRUE(barrier(configd));
    ASSERT_EQ(configd.tags(), (QList<int>{Answer::CONFIG_NOTIFICATION, Answer::CONFIG_NOTIFICATION}));
    // Both answers are compared byte by byte, so the copy can't get a shorter one or a new
    // revision.
    EXPECT_EQ(configd.received.at(0).SerializeAsString(), configd.received.at(1).SerializeAsString());
    EXPECT_TRUE(configd.received.at(1).config().HasExtension(vk::mac_sentra_config));

    // Six requests bring five messages: three threat lists, nothing for the end of the threat
    // subscription, and two quarantine lists. After that end, one subscription must be enough to
    // be told of changes again, though there were two before it.
    for (const FRequest &message : {fileCheckRequest(FRequest::SUBSCRIBE_TO_THREATS),
                                    fileCheckRequest(FRequest::SUBSCRIBE_TO_THREATS),
                                    fileCheckRequest(FRequest::UNSUBSCRIBE_FROM_THREATS),
                                    fileCheckRequest(FRequest::SUBSCRIBE_TO_THREATS),
                                    fileCheckRequest(FRequest::SUBSCRIBE_TO_QUARANTINE),
                                    fileCheckRequest(FRequest::SUBSCRIBE_TO_QUARANTINE)})
        checker.send(message);
    ASSERT_TRUE(barrier(checker));
    ASSERT_EQ(checker.tags(), (QList<int>{FReply::THREATS_NOTIFICATION, FReply::THREATS_NOTIFICATION,
                                          FReply::THREATS_NOTIFICATION, FReply::QUARANTINE_NOTIFICATION,
                                          FReply::QUARANTINE_NOTIFICATION}));
    // A threat list has two threats and no entries, a sum of 2; a quarantine list has no threats
    // and one entry, a sum of 1. An empty list would give 0 and fail.
    for (const FReply &reply : checker.received)
        EXPECT_EQ(reply.threats_size() + reply.entries_size(), reply.threats_size() ? 2 : 1) << "whole";

    configd.received.clear();
    checker.received.clear();
    // One change of each kind. If a copied subscription were counted as a second one, its
    // notification would come twice below.
    EXPECT_TRUE(last("config sentra { start: false }").startsWith(QStringLiteral("ok sentra configuration revision")));
    EXPECT_TRUE(last("threat /home/u/new").startsWith(QStringLiteral("ok threat")));
    EXPECT_TRUE(last("quarantine /home/u/new2").startsWith(QStringLiteral("ok quarantine entry")));
    ASSERT_TRUE(barrier(configd));
    ASSERT_TRUE(barrier(checker));
    EXPECT_EQ(configd.tags(), QList<int>{Answer::CONFIG_NOTIFICATION});
    EXPECT_EQ(checker.tags(), (QList<int>{FReply::THREATS_NOTIFICATION, FReply::QUARANTINE_NOTIFICATION}));
    // The scenario's two threats and the new one. The file put into quarantine is not among them.
    EXPECT_EQ(simulator->fileCheck()->threats().size(), 3) << "no entry twice";
}

// A subscription to scan information is answered with the connection's
// tasks as they stand: a finished one with its result and what it found,
// a running one with its progress; an interrupted one no longer; another
// connection's not at all.
TEST_F(KRSimPeerModesTest, ASubscriptionToScanInformationTellsTheConnectionsTasks)
{
    start();
    KRTest::WirePeer<FReply> client(simulator->paths().fcheck);
    // A second connection to the same file checker that starts no scan, to show that tasks belong
    // to the connection that started them.
    KRTest::WirePeer<FReply> other(simulator->paths().fcheck);
    ASSERT_TRUE(client.isConnected() && other.isConnected());
    // The scan's script is chosen anew each time, because the command holds for the next scan
    // only. The function returns a value, so it can't use ASSERT: it gives 0 on a failure and the
    // callers check for that. The list is emptied so that the next call doesn't find this call's
    // response.
    auto startScan = [&](quint32 serial) -> quint32 {
        EXPECT_EQ(last("scan slow"), QStringLiteral("ok the next scan runs \"slow\""));
        FRequest message = fileCheckRequest(FRequest::START_SCAN_REQUEST, serial);
        message.mutable_scan_request()->add_included_path("/home/u");
        message.mutable_scan_request()->set_origin(vk::APP_MAC_GUI);
        message.mutable_scan_request()->set_origin_pid(1);
        client.send(message);
        if (!barrier(client) || !client.first(FReply::START_SCAN_RESPONSE))
            return 0;
        const quint32 task = client.first(FReply::START_SCAN_RESPONSE)->task_id();
        client.received.clear();
        return task;
    };
    const quint32 finished = startScan(1);
    ASSERT_NE(finished, 0u);
    // The first second brings the scan's one step, the next its end. The scans started after this
    // are therefore still running when the clock moves one second more.
    clock.advance(1);
    clock.advance(1);
    const quint32 running = startScan(2);
    const quint32 interrupted = startScan(3);
    ASSERT_TRUE(running && interrupted);
    clock.advance(1); // both at their step
    FRequest interrupt = fileCheckRequest(FRequest::INTERRUPT_SCAN_REQUEST);
    interrupt.set_task_id(interrupted);
    // The scan is interrupted before the subscription, so its absence from the answer is that of a
    // task already given up.
    client.send(interrupt);
    ASSERT_TRUE(barrier(client));
    client.received.clear();

    client.send(fileCheckRequest(FRequest::SUBSCRIBE_TO_SCAN_INFO));
    other.send(fileCheckRequest(FRequest::SUBSCRIBE_TO_SCAN_INFO));
    ASSERT_TRUE(barrier(client));
    ASSERT_TRUE(barrier(other));
    ASSERT_EQ(client.tags(), QList<int>{FReply::SCAN_INFO_NOTIFICATION});
    const FReply &answer = client.received.front();
    // Three scans were started on this connection and one was interrupted, which leaves two.
    ASSERT_EQ(answer.info_size(), 2);
    // The order of the tasks in the answer is not relied on; each is picked by its number.
    const fc::ScanInfo &done = answer.info(0).task_id() == finished ? answer.info(0) : answer.info(1);
    const fc::ScanInfo &going = answer.info(0).task_id() == finished ? answer.info(1) : answer.info(0);
    EXPECT_EQ(done.task_id(), finished);
    EXPECT_EQ(done.state(), fc::SCAN_STATE_FINISHED);
    EXPECT_EQ(done.result().final_status(), vk::EC_OK);
    EXPECT_EQ(done.threat_size(), 1) << "what it found stays with it";
    EXPECT_EQ(going.task_id(), running);
    EXPECT_EQ(going.state(), fc::SCAN_STATE_RUNNING);
    // The running scan has taken its step, which scans one file of four, and its end is still a
    // second away.
    EXPECT_EQ(going.progress().files_scanned(), 1u);
    // A connection without tasks gets an empty list and not silence, so a client can tell "none"
    // from "not answered yet".
    ASSERT_EQ(other.tags(), QList<int>{FReply::SCAN_INFO_NOTIFICATION});
    EXPECT_EQ(other.received.front().info_size(), 0) << "not its tasks";
}

} // namespace KRSimPeerModes
