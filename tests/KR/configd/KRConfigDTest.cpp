/*
 * Tests the daemon client against fakes: an agent that hands out the socket path and tokens,
 * channels that record what is sent, and a clock that the tests advance. A client asks the agent
 * for a path, opens a channel there, subscribes its component proxies and becomes ready once the
 * daemon has said something. The tests then play the daemon through the channel's notify and
 * answer calls, or break the channel, and look at state, callbacks and sent messages. Many signals
 * come on a later turn of the event loop, so drainEvents() or waitFor() has to run before they are
 * checked, and time limits need clock.advance() first.
 */
#include "ConfigDClientFakes.h"
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/vk/NSError+KRComponent.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "schema/application.pb.h"
#include "schema/question.pb.h"
#include "schema/root_config.pb.h"
#include "schema/rules.pb.h"
#include "schema/update.pb.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace {

using Envelope = vk::Public2ConfigdMessage;

// Owns the fakes and one client at a time. Nothing connects until start() or startReady() is
// called, so a test can first set the fakes to refuse, stay silent or hold their replies.
struct ConfigDFixture : ::testing::Test
{
    // Declared first, so it exists before the client and is destroyed after it. It is not passed
    // to create(), yet advancing it is what makes the client's time limits and retries fall due.
    KRFakeScheduler clock;
    KRFakeAuthority authority{false};
    // Both rights objects are given the address of authority, which is therefore declared before
    // them.
    std::shared_ptr<KRAdminRights> configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    std::shared_ptr<FakeConfigDAgent> agent = std::make_shared<FakeConfigDAgent>();
    FakeChannelFactory channels;
    std::shared_ptr<KRConfigD> client;
    // Grows by one for each channel that becomes ready, and goes on counting across reconnects
    // unless a test resets it.
    int readyCount = 0;
    int closedCount = 0;
    // Declared after client and so destroyed before it, the same order that TearDown() follows.
    KRSubscriptions subscriptions;

    // With an answerWait of 0 the client does not watch for silence. Tests about a quiet daemon or
    // agent pass KRConfigD::kAnswerWait.
    void start(double answerWait = 0)
    {
        // Subscribing right after create() is early enough, because the agent's reply is taken on
        // a later turn.
        client = KRConfigD::create({agent, channels.factory(), configRights, adminRights, answerWait});
        subscriptions += client->waitForReady([this] { ++readyCount; });
        subscriptions += client->waitForDisconnect([this] { ++closedCount; });
    }

    // Brings the client to ready and lets tests count disconnects from zero, while readyCount
    // stays at 1. A failed ASSERT in here leaves only this function, not the test that called it.
    void startReady(double answerWait = 0)
    {
        start(answerWait);
        ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
        KRTest::drainEvents();
        // Subscribed before the first connection: told of the disconnect.
        ASSERT_EQ(closedCount, 1);
        closedCount = 0;
    }

    // The newest channel. After a reconnect the same call gives another object, so tests that
    // still need the old one keep channels.last() in a variable.
    FakeConfigDChannel &channel() { return *channels.last(); }

    void TearDown() override
    {
        // The callbacks point into the fixture and, in many tests, to locals that are gone by now,
        // so they are dropped before the client is destroyed.
        subscriptions.clear();
        client.reset();
    }
};

// With neither a switch-on nor a switch-off time the component counts as running. Callers add a
// switch-on time for a starting component and a switch-off time for a stopped one.
vk::AppInfo runningAppInfo(vk::Application app)
{
    vk::AppInfo info;
    info.set_app(app);
    info.set_pid(7);
    return info;
}

constexpr int kDefaultConfigAnswer = vk::Configd2PublicMessage::GET_DEFAULT_CONFIG_RESPONSE;

// The default configurations of an application asked so far.
size_t defaultConfigQuestions(const FakeConfigDChannel &channel, int application)
{
    size_t asked = 0;
    // Questions about different applications share one tag and are told apart by app().
    for (const auto &message : channel.sentWithTag(Envelope::GET_DEFAULT_CONFIG_REQUEST))
        asked += message.app() == application ? 1 : 0;
    return asked;
}

// Answers every probe (the daemon's own default configuration) the channel
// was asked so far, in order.
void answerProbes(FakeConfigDChannel &channel)
{
    // Counted before the first answer goes out, so a question sent in reaction to an answer is
    // left for the next call.
    const size_t asked = defaultConfigQuestions(channel, vk::APP_CONFIGD);
    for (size_t answer = 0; answer < asked; ++answer)
        channel.notifyConfig(vk::APP_CONFIGD, vk::RootConfig(), 1, kDefaultConfigAnswer);
}

TEST_F(ConfigDFixture, ConnectsWiresEveryProxyAndSignalsReadyOnce)
{
    agent->path = QStringLiteral("/run/velka/public.sock");
    start();
    // The question to the agent goes out during create(), without a turn of the event loop; only
    // its reply waits.
    EXPECT_EQ(agent->pathRequests, 1);
    EXPECT_FALSE(client->isReady()) << "the agent's reply is taken on a later turn";
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(channels.paths, QStringList{QStringLiteral("/run/velka/public.sock")});
    EXPECT_EQ(readyCount, 1);

    // The kinds of subscription cover different sets: configurations all ten applications,
    // component states all but 100 and 104, statistics five. The zeros are checked as well, so a
    // subscription added by mistake fails too.
    for (int app : {1, 2, 3, 4, 5, 41, 102, 103})
        EXPECT_EQ(channel().appInfoSubscriberCount(app), 1) << app;
    for (int app : {100, 104})
        EXPECT_EQ(channel().appInfoSubscriberCount(app), 0) << app;
    for (int app : {1, 2, 3, 4, 5, 41, 100, 102, 103, 104})
        EXPECT_EQ(channel().configSubscriberCount(22, app), 1) << app;
    for (int app : {1, 2, 3, 4, 41})
        EXPECT_EQ(channel().appStatSubscriberCount(app), 1) << app;
    for (int app : {5, 100, 102, 103, 104})
        EXPECT_EQ(channel().appStatSubscriberCount(app), 0) << app;
    EXPECT_EQ(channel().updateSubscriberCount(), 1);

    // A late subscriber to readiness is told on the next turn, once.
    int late = 0;
    subscriptions += client->waitForReady([&] { ++late; });
    EXPECT_EQ(late, 0);
    KRTest::drainEvents();
    EXPECT_EQ(late, 1);
    EXPECT_EQ(readyCount, 1);
    EXPECT_EQ(closedCount, 1) << "subscribed while not connected yet";
    int closedLate = 0;
    subscriptions += client->waitForDisconnect([&] { ++closedLate; });
    KRTest::drainEvents();
    EXPECT_EQ(closedLate, 0) << "connected: no disconnect to report";

    // Notifications reach the proxies; configuration changes are announced later.
    std::vector<int> changed;
    subscriptions += client->waitForConfigApdate([&](auto &, int app) { changed.push_back(app); });
    KRTest::drainEvents();
    // Subscribing leads to an announcement for application 1 by itself, so the list is not empty
    // before the first notification.
    EXPECT_EQ(changed, std::vector<int>{1});
    vk::MacSentraConfig sentra;
    sentra.set_start(true);
    channel().notifyConfig(vk::APP_MAC_SENTRA, sentra, 3);
    // The proxy has the new value as soon as notifyConfig() returns, while the announcement for
    // application 102 waits for a turn of the event loop.
    EXPECT_TRUE(client->macSentra()->isEnabled());
    EXPECT_EQ(changed.size(), 1u);
    KRTest::drainEvents();
    EXPECT_EQ(changed, (std::vector<int>{1, 102}));

    vk::AppInfo info = runningAppInfo(vk::APP_MAC_FIREWALL);
    // This time stamp is what turns a running component into a starting one.
    info.set_switch_on_time(5);
    channel().notifyAppInfo(info);
    EXPECT_EQ(client->macFirewall()->state(), KRComponentStateStarting);
    vk::AppStat stat;
    stat.set_app(vk::APP_GATED);
    stat.MutableExtension(vk::gated_stat)->mutable_connections()->set_in(3);
    channel().notifyAppStat(stat);
    EXPECT_EQ(client->gated()->appStat()->connections().in(), 3u);
    vk::UpdateInfo update;
    // A stage such as INSTALLING makes the update process count as running, and a running update
    // rules out starting another.
    update.mutable_progress()->set_stage(vk::UpdateProgress::INSTALLING);
    channel().notifyUpdate(update);
    EXPECT_TRUE(client->updateProcess()->isRunning());
    EXPECT_FALSE(client->canStartUpdate());
}

// A daemon that accepts the channel and says nothing is connected, not
// ready; its first component state or update state makes it ready on a later
// turn, once, and a channel that closes before that never was.
TEST_F(ConfigDFixture, ReadyOnlyOnceTheDaemonHasAnswered)
{
    // Both kinds of first word go through the same script. Each pass builds its own client and
    // channels and removes them at its end.
    const std::vector<std::pair<const char *, std::function<void(FakeConfigDChannel &)>>> answers = {
        {"component state",
         [](FakeConfigDChannel &channel) {
             vk::AppInfo info = runningAppInfo(vk::APP_MAC_SENTRA);
             info.set_switch_off_time(4);
             channel.notifyAppInfo(info);
         }},
        {"update state", [](FakeConfigDChannel &channel) { channel.notifyUpdate(vk::UpdateInfo()); }},
    };
    for (const auto &[name, answer] : answers) {
        SCOPED_TRACE(name);
        readyCount = 0;
        // The channels now open without a word from the daemon. The setting stays on, so the
        // channel made after the loss further down is silent too.
        channels.silent = true;
        start();
        ASSERT_TRUE(KRTest::waitFor([&] { return client->isConnected(); }));
        // Half a minute passes to show that time alone does not make a connected client ready.
        clock.advance(30.0);
        KRTest::drainEvents();
        EXPECT_FALSE(client->isReady());
        EXPECT_FALSE(client->hasAnswered());
        EXPECT_EQ(readyCount, 0);
        int late = 0;
        subscriptions += client->waitForReady([&] { ++late; });
        KRTest::drainEvents();
        EXPECT_EQ(late, 0) << "not told of a readiness that has not come";

        answer(channel());
        // hasAnswered() turns true inside the notification and isReady() one turn later, so the
        // two must not be taken for the same state.
        EXPECT_TRUE(client->hasAnswered());
        EXPECT_FALSE(client->isReady()) << "the rest of the first message comes first";
        KRTest::drainEvents();
        EXPECT_TRUE(client->isReady());
        EXPECT_EQ(readyCount, 1);
        EXPECT_EQ(late, 1);
        answer(channel());
        KRTest::drainEvents();
        EXPECT_EQ(readyCount, 1) << "once per channel";

        // The next channel closes before it answers: never ready, and an
        // answer pending from the old one does not count for it.
        channel().fail(KRIOError(KRIOErrorConnectionReset));
        KRTest::drainEvents();
        // The loss has to be drained before the clock moves, and the new channel then needs the
        // event loop again, because the agent's reply comes on a later turn.
        clock.advance(1.0);
        ASSERT_TRUE(KRTest::waitFor([&] { return channels.channels.size() >= 2 && channel().isOpen(); }));
        answer(channel());
        // The answer above has readiness pending for a later turn and the channel fails before
        // that turn, so the pending step must not make the client ready for a channel that is
        // gone.
        channel().fail(KRIOError(KRIOErrorConnectionReset));
        KRTest::drainEvents();
        EXPECT_FALSE(client->isReady());
        EXPECT_EQ(readyCount, 1);

        subscriptions.clear();
        client.reset();
        // The next pass waits for its second channel by the length of this list, so channels left
        // over from this pass would end that wait too early.
        channels.channels.clear();
    }
}

TEST_F(ConfigDFixture, LossOfTheChannelIsSignalledAndRepairedOneSecondLater)
{
    startReady();
    vk::MacFirewallConfig firewall;
    firewall.set_enabled(true);
    // Revision 50 is far above the 1 that the next channel sends. The lower number has to win
    // there, since revisions count per channel.
    channel().notifyConfig(vk::APP_MAC_FIREWALL, firewall, 50);

    channel().fail(KRIOError(KRIOErrorConnectionReset));
    EXPECT_FALSE(client->isReady()) << "not ready at once";
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(closedCount, 0) << "closed is signalled on the next turn";
    ASSERT_TRUE(client->error());
    EXPECT_TRUE(client->error()->is(KRIOErrorDomain, KRIOErrorConnectionReset));
    KRTest::drainEvents();
    EXPECT_EQ(closedCount, 1);
    EXPECT_EQ(agent->pathRequests, 1) << "no attempt before the second has passed";
    EXPECT_TRUE(client->macFirewall()->isEnabled()) << "the proxies keep their last values";

    // The steps of 0.9 and 0.1 pin the delay: at 0.9 seconds after the loss there is still one
    // question to the agent, at 1.0 there are two.
    clock.advance(0.9);
    EXPECT_EQ(agent->pathRequests, 1);
    clock.advance(0.1);
    EXPECT_EQ(agent->pathRequests, 2);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    EXPECT_EQ(channels.channels.size(), 2u);
    EXPECT_EQ(readyCount, 2);
    // A new channel starts without subscribers, so a count of 1 shows that the proxies were wired
    // to it again.
    EXPECT_EQ(channel().configSubscriberCount(22, vk::APP_MAC_FIREWALL), 1);

    // The restarted daemon numbers its configurations afresh.
    firewall.set_enabled(false);
    channel().notifyConfig(vk::APP_MAC_FIREWALL, firewall, 1);
    EXPECT_FALSE(client->macFirewall()->isEnabled());
    EXPECT_EQ(client->macFirewall()->appConfigRevision(), 1u);
}

TEST_F(ConfigDFixture, FailuresToConnectAreRetriedEverySecond)
{
    // Three failures follow one another: two different agent errors, then a refused channel. The
    // changing code shows that error() holds the latest failure and not the first.
    agent->pathError = KRError(QStringLiteral("NSCocoaErrorDomain"), 4097);
    start();
    KRTest::drainEvents();
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(closedCount, 1) << "not connected: told on the next turn";
    ASSERT_TRUE(client->error());
    EXPECT_EQ(client->error()->code(), 4097);

    agent->pathError = KRError(QStringLiteral("NSCocoaErrorDomain"), 4099);
    clock.advance(1.0);
    // Both steps are needed in each round: advancing the clock starts the attempt, and draining
    // takes the agent's reply, whose failure leads to the next attempt.
    KRTest::drainEvents();
    EXPECT_EQ(agent->pathRequests, 2);
    EXPECT_EQ(client->error()->code(), 4099);

    // Now the agent answers, but nothing listens at the socket.
    agent->pathError.reset();
    channels.refuse = true;
    clock.advance(1.0);
    KRTest::drainEvents();
    EXPECT_EQ(agent->pathRequests, 3);
    ASSERT_TRUE(client->error());
    // A refused channel is reported as not connected in the POSIX domain, while failures of the
    // agent pass through with their own codes.
    EXPECT_TRUE(client->error()->is(KRPOSIXErrorDomain, KRErrorNotConnected));

    channels.refuse = false;
    clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    EXPECT_EQ(readyCount, 1);
    EXPECT_TRUE(client->error()) << "a success does not clear the last failure";
    EXPECT_EQ(clock.pendingCount(), 0) << "no attempt left once ready";
}

TEST_F(ConfigDFixture, AgentLossClosesTheChannelAndTriesOnceAtATime)
{
    startReady();
    // Kept in a variable because channel() names the replacement after the reconnect.
    auto first = channels.last();
    // The channel itself has not failed here; losing the agent is enough to close it. The loss of
    // the agent and the closing of the channel must lead to one retry between them, not two.
    agent->terminate();
    KRTest::drainEvents();
    EXPECT_FALSE(first->isOpen());
    EXPECT_FALSE(client->isReady());
    EXPECT_EQ(closedCount, 1);
    EXPECT_EQ(clock.pendingCount(), 1) << "one attempt pending";

    clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    // Five more seconds would bring a surplus attempt to light; the counts stay at two questions
    // and two channels.
    clock.advance(5.0);
    KRTest::drainEvents();
    EXPECT_EQ(agent->pathRequests, 2);
    EXPECT_EQ(channels.channels.size(), 2u);
    EXPECT_EQ(readyCount, 2) << "ready once per entry";
    // The reconnect neither loses the subscription to the agent's termination nor adds a second
    // one.
    EXPECT_EQ(agent->terminationSubscriberCount(), 1);
}

TEST_F(ConfigDFixture, DisconnectDropsTheSubscribersAndTheClientComesBack)
{
    startReady();
    int changed = 0;
    subscriptions += client->waitForConfigApdate([&] { ++changed; });
    KRTest::drainEvents();
    // Subscribing leads to an announcement of its own, so the counter starts again after that one
    // has been delivered.
    changed = 0;
    auto first = channels.last();

    // Unlike a lost channel, disconnect() also drops the ready, closed and configuration
    // subscribers. The client itself still connects again after the same second.
    client->disconnect();
    EXPECT_FALSE(first->isOpen());
    EXPECT_FALSE(client->isReady());
    KRTest::drainEvents();
    EXPECT_EQ(closedCount, 0) << "the closed subscribers were dropped";
    clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    EXPECT_EQ(readyCount, 1) << "the ready subscribers were dropped";
    // Would be announced to the earlier configuration subscriber if that one had survived the
    // disconnect.
    channel().notifyConfig(vk::APP_MAC_GUI, vk::MacGUIConfig(), 1);
    KRTest::drainEvents();
    EXPECT_EQ(changed, 0);
}

TEST_F(ConfigDFixture, RequestsWithoutAChannelFailOnALaterTurn)
{
    // An agent that fails keeps the client without a channel for the whole test.
    agent->pathError = KRError(QStringLiteral("NSCocoaErrorDomain"), 4097);
    start();
    KRTest::drainEvents();
    ASSERT_FALSE(client->isConnected());

    std::vector<KRErrorOpt> errors;
    // Shared by requests of different shapes; where a callback also carries a value, a lambda
    // below reduces it to its error.
    auto record = [&errors](const KRErrorOpt &error) { errors.push_back(error); };
    std::vector<std::function<void()>> requests = {
        [&] { client->startMacSentra(record); },
        [&] { client->stopMacSentra(record); },
        [&] { client->startGateD(record); },
        [&] { client->stopGateDUsingToken(QByteArray("t"), record); },
        [&] { client->startMacFirewall(record); },
        [&] { client->stopMacFirewall(record); },
        [&] { client->connectToHqServerWithData(vk::HQConnection(), record); },
        [&] { client->disconnectFromHqServer(record); },
        [&] { client->startUpdate(record); },
        [&] { client->stopUpdate(record); },
        [&] { client->revokeToken(QByteArray("t"), record); },
        [&] { client->setConfig(vk::MacSentraConfig(), vk::APP_MAC_SENTRA, record); },
        [&] { client->setCameraAccessProtection(true, record); },
        [&] { client->addToMicrophoneWhitelistAppPath(QStringLiteral("/Applications/A.app"), record); },
        [&] { client->getScanEngineSocket([&](const KRErrorOpt &e, const std::optional<QString> &) { record(e); }); },
        [&] {
            client->getFileCheckSocketUsingRights(nullptr,
                                                  [&](const KRErrorOpt &e, const std::optional<QString> &) { record(e); });
        },
        [&] { client->getCertificate([&](const KRErrorOpt &e, const std::optional<QByteArray> &) { record(e); }); },
        [&] {
            client->checkToken(QByteArray("t"),
                               [&](const KRErrorOpt &e, const QByteArray &, const vk::TokenPassport &) { record(e); });
        },
    };
    for (auto &request : requests)
        request();
    EXPECT_TRUE(errors.empty()) << "never during the call";
    KRTest::drainEvents();
    // Equal sizes rule out both a dropped completion and a doubled one.
    ASSERT_EQ(errors.size(), requests.size());
    for (const auto &error : errors) {
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(KRPOSIXErrorDomain, KRErrorNotConnected)) << error->description().toStdString();
    }
    // With a channel, a camera setting shows in the proxy before the daemon answers. Without one
    // no refusal could come to undo it, so the proxy must stay untouched.
    EXPECT_FALSE(client->macMediaMonitor()->appConfig()->has_camera_access_protection())
        << "nothing is changed for a request that cannot go";
}

TEST_F(ConfigDFixture, SetConfigurationOfAnUnknownApplicationIsAnInvalidArgument)
{
    startReady();
    std::vector<KRErrorOpt> errors;
    auto record = [&errors](const KRErrorOpt &error) { errors.push_back(error); };
    // Application 99 has no proxy, while the second call names a known application but brings the
    // message type of another. Both are refused by the client, and nothing is sent.
    client->setConfig(vk::MacSentraConfig(), 99, record);
    client->setConfig(vk::MacFirewallConfig(), vk::APP_MAC_SENTRA, record); // not that application's message
    EXPECT_TRUE(errors.empty());
    KRTest::drainEvents();
    ASSERT_EQ(errors.size(), 2u);
    for (const auto &error : errors)
        EXPECT_TRUE(error && error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + EINVAL));
    EXPECT_TRUE(channel().sentWithTag(Envelope::SET_CONFIG_REQUEST).empty());
}

TEST_F(ConfigDFixture, RequestsRegisterThenSendWithTheirTokens)
{
    // With autoToken set the fake agent answers token requests without a replyToken() call.
    agent->autoToken = QByteArray("config-token");
    // The right comes before the token, because the client keeps a token only for a right that is
    // held.
    ASSERT_TRUE(configRights->obtain(0));
    startReady();
    // Starts as an error, so that the wait below can recognise success by the value being cleared;
    // result further down uses the same trick.
    KRErrorOpt configResult = KRError(QStringLiteral("x"), 1);
    client->withConfigRights([&](const KRErrorOpt &error) { configResult = error; });
    ASSERT_TRUE(KRTest::waitFor([&] { return !configResult; }));
    ASSERT_EQ(client->configRightsToken(), QByteArray("config-token"));

    KRErrorOpt result = KRError(QStringLiteral("pending"), 0);
    vk::MacSentraConfig sentra;
    sentra.set_start(true);
    client->setConfig(sentra, vk::APP_MAC_SENTRA, [&](const KRErrorOpt &error) { result = error; });
    // The request is on the channel when setConfig() returns, without a turn of the event loop.
    auto sent = channel().sentWithTag(Envelope::SET_CONFIG_REQUEST);
    ASSERT_EQ(sent.size(), 1u);
    // The client attached the cached configuration token by itself; the caller of setConfig()
    // passed none.
    EXPECT_EQ(sent[0].token(), "config-token");
    EXPECT_EQ(sent[0].config().app(), vk::APP_MAC_SENTRA);
    EXPECT_TRUE(sent[0].config().GetExtension(vk::mac_sentra_config).start());
    channel().answerSetConfig(vk::APP_MAC_SENTRA, std::nullopt);
    EXPECT_FALSE(result);

    // A null completion is accepted. The request is still sent and still registers for its answer,
    // as the pending checks below show.
    client->stopMacSentra(nullptr);
    client->startMacFirewall(nullptr);
    client->stopGateDUsingToken(QByteArray("given"), nullptr);
    ASSERT_EQ(channel().sentWithTag(Envelope::STOP_SENTRA_REQUEST).size(), 1u);
    EXPECT_FALSE(channel().sentWithTag(Envelope::STOP_SENTRA_REQUEST)[0].has_token())
        << "no administrator token is cached";
    EXPECT_TRUE(channel().hasPendingError(31));
    EXPECT_TRUE(channel().hasPendingError(35));
    // This is the caller's own token and not the configuration token cached earlier.
    EXPECT_EQ(channel().sentWithTag(Envelope::STOP_GATE_REQUEST)[0].token(), "given");

    // The rights passed decide the uid in the request: 0 with the administrator rights, the
    // current user's with none.
    client->getFileCheckSocketUsingRights(adminRights.get(), nullptr);
    client->getFileCheckSocketUsingRights(nullptr, nullptr);
    auto fcheck = channel().sentWithTag(Envelope::GET_FCHECK_REQUEST);
    ASSERT_EQ(fcheck.size(), 2u);
    EXPECT_EQ(fcheck[0].uid(), 0u);
    EXPECT_EQ(fcheck[1].uid(), static_cast<quint32>(getuid()));

    vk::Question question;
    question.set_serial(77);
    // The question comes from the firewall, but the answer goes out with the GUI as its origin.
    // The serial 77 is what ties it to the question.
    question.set_origin(vk::APP_MAC_FIREWALL);
    vk::RuleAction action;
    action.mutable_pass();
    client->answer(action, question);
    auto answers = channel().sentWithTag(Envelope::ANSWER_TO_QUESTION_REQUEST);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].answer().serial(), 77u);
    EXPECT_EQ(answers[0].answer().origin(), vk::APP_MAC_GUI);
    EXPECT_TRUE(answers[0].answer().action().has_pass());
}

TEST_F(ConfigDFixture, RefusedCameraSettingIsUndoneInTheProxy)
{
    startReady();
    auto media = client->macMediaMonitor();
    int signalled = 0;
    subscriptions += media->subscribeToConfigUpdate([&] { ++signalled; });
    KRTest::drainEvents();
    // Clears whatever the subscription itself signalled, so that the counts below belong to the
    // setting.
    signalled = 0;

    KRErrorOpt result;
    client->setCameraAccessProtection(true, [&](const KRErrorOpt &error) { result = error; });
    EXPECT_TRUE(media->isEnabled()) << "shown at once";
    // Nothing has been signalled for the early change, so the count of 1 after the refusal belongs
    // to the undo.
    EXPECT_EQ(signalled, 0);
    auto sent = channel().sentWithTag(Envelope::SET_CONFIG_REQUEST);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].config().GetExtension(vk::media_monitor_config).camera_access_protection());

    channel().answerSetConfig(vk::APP_MAC_MEDIA_MONITOR, KR::errorWithVKErrorCode(vk::EC_CANCELED));
    ASSERT_TRUE(result);
    // Undone means that the field is absent again, as it was before the request, and not that it
    // is set to false.
    EXPECT_FALSE(media->appConfig()->has_camera_access_protection()) << "undone";
    EXPECT_FALSE(media->isEnabled());
    EXPECT_EQ(signalled, 1);

    // Accepted: kept.
    client->setMicrophoneAccessProtection(true, nullptr);
    channel().answerSetConfig(vk::APP_MAC_MEDIA_MONITOR, std::nullopt);
    EXPECT_TRUE(media->appConfig()->microphone_access_protection());

    // The daemon's own configuration arriving first is not undone.
    client->setCameraAccessProtection(true, nullptr);
    vk::MacMediaMonitorConfig daemon;
    daemon.set_camera_access_protection(false);
    channel().notifyConfig(vk::APP_MAC_MEDIA_MONITOR, daemon, 2);
    // The undo would bring back the state before the request. The daemon's configuration has
    // replaced that state meanwhile, so the field has to stay present with the value false.
    channel().answerSetConfig(vk::APP_MAC_MEDIA_MONITOR, KR::errorWithVKErrorCode(vk::EC_CANCELED));
    EXPECT_TRUE(media->appConfig()->has_camera_access_protection());
    EXPECT_FALSE(media->appConfig()->camera_access_protection());

    // Whitelist additions: no test for a path already listed; a refusal puts
    // the list back.
    const QString path = QStringLiteral("/Applications/Camera.app");
    client->addToCameraWhitelistAppPath(path, nullptr);
    client->addToCameraWhitelistAppPath(path, nullptr);
    sent = channel().sentWithTag(Envelope::SET_CONFIG_REQUEST);
    // A request carries the whole list and not just the addition, so the second one holds two
    // entries for the same path.
    EXPECT_EQ(sent.back().config().GetExtension(vk::media_monitor_config).camera_access_application_whitelist().path_size(),
              2);
    channel().answerSetConfig(vk::APP_MAC_MEDIA_MONITOR, KR::errorWithVKErrorCode(vk::EC_CANCELED));
    // One refusal takes the list back to before the first addition, although two were made.
    EXPECT_FALSE(media->appConfig()->has_camera_access_application_whitelist());
}

TEST_F(ConfigDFixture, InterruptingAnUpdateStopsItThroughTheDaemon)
{
    startReady();
    auto process = client->updateProcess();
    vk::UpdateInfo running;
    running.mutable_progress()->set_stage(vk::UpdateProgress::PREPARING);
    channel().notifyUpdate(running);

    // interrupt() sends a stop request and leaves the outcome to the daemon. An answer without an
    // error is recorded as a cancellation, a refusal with the refusal's own code.
    process->interrupt();
    ASSERT_EQ(channel().sentWithTag(Envelope::STOP_UPDATE_REQUEST).size(), 1u);
    channel().answerError(112, std::nullopt);
    ASSERT_TRUE(process->error());
    EXPECT_TRUE(process->error()->is(KRVKErrorDomain, vk::EC_CANCELED));
    EXPECT_TRUE(process->isFinished());

    // A running notice brings the finished process back to running, which makes a second interrupt
    // possible.
    channel().notifyUpdate(running);
    process->interrupt();
    channel().answerError(112, KR::errorWithVKErrorCode(vk::EC_NOT_READY));
    EXPECT_TRUE(process->error()->is(KRVKErrorDomain, vk::EC_NOT_READY));

    // A finished process is not stopped.
    process->interrupt();
    // Still the two requests from above: after the refused stop the process counts as finished, so
    // the third interrupt sends nothing.
    EXPECT_EQ(channel().sentWithTag(Envelope::STOP_UPDATE_REQUEST).size(), 2u);
}

TEST_F(ConfigDFixture, TokensAreFetchedOnceCachedAndDroppedWhenTheRightChanges)
{
    startReady();
    // Not obtained: refused during the call, the agent is not asked.
    KRErrorOpt refused;
    bool called = false;
    client->withAdministratorRights([&](const KRErrorOpt &error) {
        called = true;
        refused = error;
    });
    EXPECT_TRUE(called);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is(KRPOSIXErrorDomain, KRErrorRightNotObtained));
    EXPECT_TRUE(agent->tokenRequests.empty());

    ASSERT_TRUE(adminRights->obtain(0));
    std::vector<KRErrorOpt> results;
    client->withAdministratorRights([&](const KRErrorOpt &error) { results.push_back(error); });
    client->withAdministratorRights([&](const KRErrorOpt &error) { results.push_back(error); });
    ASSERT_EQ(agent->tokenRequests.size(), 1u) << "one request for both callers";
    EXPECT_EQ(agent->tokenRequests[0].pid, QCoreApplication::applicationPid());
    EXPECT_EQ(agent->tokenRequests[0].rights, *adminRights->externalForm());
    KRTest::drainEvents(); // the obtain's own notice changes nothing
    // The index is the position in tokenRequests, so 0 answers the request that both callers
    // share.
    agent->replyToken(0, std::nullopt, QByteArray("T1"));
    ASSERT_TRUE(KRTest::waitFor([&] { return results.size() == 2; }));
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(results[1]);

    called = false;
    client->withAdministratorRights([&](const KRErrorOpt &error) {
        called = true;
        EXPECT_FALSE(error);
    });
    EXPECT_TRUE(called) << "a cached token answers during the call";
    client->stopMacFirewall(nullptr);
    // The client adds the cached administrator token to the request; the caller does not name it.
    EXPECT_EQ(channel().sentWithTag(Envelope::STOP_FIREWALL_REQUEST).back().token(), "T1");

    // The right is given up: the token is gone at once and revoked once.
    adminRights->discard();
    KRTest::drainEvents();
    EXPECT_FALSE(client->defaultRightsToken());
    auto revokes = channel().sentWithTag(Envelope::REVOKE_TOKEN_REQUEST);
    ASSERT_EQ(revokes.size(), 1u);
    EXPECT_EQ(revokes[0].token(), "T1");
    client->stopMacFirewall(nullptr);
    EXPECT_FALSE(channel().sentWithTag(Envelope::STOP_FIREWALL_REQUEST).back().has_token());

    // A second token, a second change: still one revoke per change.
    ASSERT_TRUE(adminRights->obtain(0));
    // Obtaining a right sends a notice, and a notice that came once T2 is cached would drop it, as
    // the repeated obtain below does. Draining here keeps the two apart.
    KRTest::drainEvents();
    // A null completion still fetches the token and caches it.
    client->withAdministratorRights(nullptr);
    agent->replyToken(1, std::nullopt, QByteArray("T2"));
    ASSERT_TRUE(KRTest::waitFor([&] { return client->defaultRightsToken().has_value(); }));
    // Obtaining a right that is already held counts as a change too, so the token cached under the
    // earlier grant is dropped and revoked.
    ASSERT_TRUE(adminRights->obtain(0)); // obtained again
    KRTest::drainEvents();
    revokes = channel().sentWithTag(Envelope::REVOKE_TOKEN_REQUEST);
    ASSERT_EQ(revokes.size(), 2u);
    EXPECT_EQ(revokes[1].token(), "T2");
    EXPECT_FALSE(client->defaultRightsToken());
    adminRights->discard();
    KRTest::drainEvents();
    EXPECT_EQ(channel().sentWithTag(Envelope::REVOKE_TOKEN_REQUEST).size(), 2u) << "nothing cached, nothing revoked";
}

TEST_F(ConfigDFixture, ATokenIssuedForARightGivenUpMeanwhileIsRevoked)
{
    startReady();
    ASSERT_TRUE(configRights->obtain(0));
    KRTest::drainEvents();
    KRErrorOpt result;
    bool called = false;
    client->withConfigRights([&](const KRErrorOpt &error) {
        called = true;
        result = error;
    });
    ASSERT_EQ(agent->tokenRequests.size(), 1u);
    // The order is the point: the request is out, the right goes, and only then does the token
    // arrive. Merely ignoring the token would leave it issued with nobody to use it, so the client
    // revokes it.
    configRights->discard();
    KRTest::drainEvents();
    agent->replyToken(0, std::nullopt, QByteArray("late"));
    ASSERT_TRUE(KRTest::waitFor([&] { return called; }));
    ASSERT_TRUE(result);
    // The caller gets the same error as one who asks without holding the right.
    EXPECT_TRUE(result->is(KRPOSIXErrorDomain, KRErrorRightNotObtained));
    EXPECT_FALSE(client->configRightsToken());
    auto revokes = channel().sentWithTag(Envelope::REVOKE_TOKEN_REQUEST);
    ASSERT_EQ(revokes.size(), 1u);
    EXPECT_EQ(revokes[0].token(), "late");

    // An agent failure caches nothing.
    ASSERT_TRUE(configRights->obtain(0));
    KRTest::drainEvents();
    called = false;
    client->withConfigRights([&](const KRErrorOpt &error) {
        called = true;
        result = error;
    });
    // The agent's own error reaches the caller unchanged.
    agent->replyToken(1, KRError(QStringLiteral("NSCocoaErrorDomain"), 4097), std::nullopt);
    ASSERT_TRUE(KRTest::waitFor([&] { return called; }));
    EXPECT_EQ(result->code(), 4097);
    EXPECT_FALSE(client->configRightsToken());
}

// An agent that takes the request for a token and never answers: its
// callers are told once the time limit has passed, once each, and nothing
// is cached; the next caller asks anew. A token that comes after the limit
// is revoked, never kept nor handed to anyone. An answer within the limit
// is taken as before, and the limit passing afterwards changes nothing.
TEST_F(ConfigDFixture, ATokenTheAgentDoesNotIssueInTimeFailsItsCallersAndALateOneIsRevoked)
{
    startReady();
    ASSERT_TRUE(adminRights->obtain(0));
    KRTest::drainEvents();
    std::vector<KRErrorOpt> results;
    const auto record = [&](const KRErrorOpt &error) { results.push_back(error); };
    client->withAdministratorRights(record);
    client->withAdministratorRights(record);
    ASSERT_EQ(agent->tokenRequests.size(), 1u);
    // The clock stands 0.1 before the limit here and 0.1 past it after the next step, so the two
    // checks bracket the limit without relying on exact equality.
    clock.advance(KRConfigD::kTokenTimeout - 0.1);
    KRTest::drainEvents();
    EXPECT_TRUE(results.empty()) << "still within the limit";
    clock.advance(0.2);
    ASSERT_TRUE(KRTest::waitFor([&] { return results.size() == 2; }));
    for (const KRErrorOpt &error : results) {
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(KRIOErrorDomain, KRIOErrorTimedOut)) << error->description().toStdString();
    }
    EXPECT_FALSE(client->defaultRightsToken());

    client->withAdministratorRights(record);
    ASSERT_EQ(agent->tokenRequests.size(), 2u) << "a request given up is asked anew";

    // The first request's token comes at last: revoked, and nobody hears of it.
    agent->replyToken(0, std::nullopt, QByteArray("late"));
    ASSERT_TRUE(KRTest::waitFor([&] { return channel().sentWithTag(Envelope::REVOKE_TOKEN_REQUEST).size() == 1; }));
    EXPECT_EQ(channel().sentWithTag(Envelope::REVOKE_TOKEN_REQUEST)[0].token(), "late");
    KRTest::drainEvents();
    // The late token answers the first request, while the third caller waits for the second one
    // and must not be completed by it.
    EXPECT_EQ(results.size(), 2u);
    EXPECT_FALSE(client->defaultRightsToken());

    // The second is answered within its limit: cached and used.
    agent->replyToken(1, std::nullopt, QByteArray("T2"));
    ASSERT_TRUE(KRTest::waitFor([&] { return results.size() == 3; }));
    EXPECT_FALSE(results[2]);
    // Lets the limit of the second request pass after its answer; a timer still running would now
    // report a time-out to a caller already served.
    clock.advance(KRConfigD::kTokenTimeout + 1);
    KRTest::drainEvents();
    EXPECT_EQ(results.size(), 3u) << "answered once";
    EXPECT_EQ(client->defaultRightsToken(), QByteArray("T2"));
    client->stopMacFirewall(nullptr);
    EXPECT_EQ(channel().sentWithTag(Envelope::STOP_FIREWALL_REQUEST).back().token(), "T2");
    // Still the single revoke of the late token, as T2 remains in use.
    EXPECT_EQ(channel().sentWithTag(Envelope::REVOKE_TOKEN_REQUEST).size(), 1u);

    // An answer with neither a token nor an error is no token.
    ASSERT_TRUE(configRights->obtain(0));
    KRTest::drainEvents();
    client->withConfigRights(record);
    // An empty reply must not read as success, or the caller would go on although no token is
    // cached.
    agent->replyToken(2, std::nullopt, std::nullopt);
    ASSERT_TRUE(KRTest::waitFor([&] { return results.size() == 4; }));
    ASSERT_TRUE(results[3]);
    EXPECT_TRUE(results[3]->is(KRIOErrorDomain, KRIOErrorBadMessage));
    EXPECT_FALSE(client->configRightsToken());
}

TEST_F(ConfigDFixture, WebMonitorFollowsTheCloudFlagAcrossChannels)
{
    startReady();
    vk::RootConfig root;
    root.set_use_cloud(true);
    // The flag is set in the daemon's own root configuration and read below from the gated proxy's
    // configuration, so the client has to carry it from one to the other.
    channel().notifyConfig(vk::APP_CONFIGD, root, 1);
    channel().notifyAppInfo(runningAppInfo(vk::APP_CONFIGD));
    KRTest::drainEvents();
    EXPECT_TRUE(client->gated()->appConfig()->use_cloud());

    channel().fail(KRIOError(KRIOErrorConnectionReset));
    KRTest::drainEvents();
    clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    root.set_use_cloud(false);
    // The same revision as on the first channel with the opposite flag: it has to be accepted on
    // the new channel, and the copied flag has to follow.
    channel().notifyConfig(vk::APP_CONFIGD, root, 1);
    channel().notifyAppInfo(runningAppInfo(vk::APP_CONFIGD));
    KRTest::drainEvents();
    EXPECT_FALSE(client->gated()->appConfig()->use_cloud());
}

TEST_F(ConfigDFixture, ComponentPredicates)
{
    startReady();
    // loading has an effect for one application only, APP_MAC_SENTRA, which can then be neither
    // started nor stopped.
    auto started = [&](vk::Application app, bool loading = false) {
        vk::AppInfo info = runningAppInfo(app);
        if (loading && app == vk::APP_MAC_SENTRA)
            info.MutableExtension(vk::mac_sentra_info)->set_state(vk::MSS_LOADING);
        channel().notifyAppInfo(info);
    };
    auto stopped = [&](vk::Application app) {
        vk::AppInfo info = runningAppInfo(app);
        info.set_switch_off_time(1);
        channel().notifyAppInfo(info);
    };

    stopped(vk::APP_MAC_SENTRA);
    EXPECT_TRUE(client->canStartSentraGuard());
    EXPECT_FALSE(client->canStopSentraGuard());
    started(vk::APP_MAC_SENTRA, true);
    EXPECT_FALSE(client->canStartSentraGuard()) << "loading";
    EXPECT_FALSE(client->canStopSentraGuard()) << "loading";
    started(vk::APP_MAC_SENTRA);
    EXPECT_FALSE(client->canStartSentraGuard());
    EXPECT_TRUE(client->canStopSentraGuard());

    vk::MacFirewallConfig firewall;
    firewall.set_enabled(true);
    firewall.set_gated_enabled(true);
    channel().notifyConfig(vk::APP_MAC_FIREWALL, firewall, 1);
    stopped(vk::APP_MAC_FIREWALL);
    EXPECT_TRUE(client->canStartFirewall());
    EXPECT_FALSE(client->canStopFirewall());
    // This predicate looks beyond its own component: it is true while the firewall is stopped and
    // false once both the firewall and the gate are running.
    EXPECT_TRUE(client->canStartSentraGate()) << "firewall not started";
    started(vk::APP_MAC_FIREWALL);
    started(vk::APP_GATED);
    EXPECT_FALSE(client->canStartFirewall());
    EXPECT_TRUE(client->canStopFirewall());
    EXPECT_FALSE(client->canStartSentraGate());
    EXPECT_TRUE(client->canStopSentraGate());

    // The test has sent nothing about the file checker yet, so this is the state before any
    // notification of its own.
    EXPECT_TRUE(client->canStartScan()) << "the file checker is always enabled";
    vk::AppInfo fcheck = runningAppInfo(vk::APP_FILE_CHECK);
    fcheck.set_switch_on_time(1);
    channel().notifyAppInfo(fcheck);
    EXPECT_FALSE(client->canStartScan()) << "starting";
    EXPECT_TRUE(client->canStartUpdate());
}

TEST_F(ConfigDFixture, ProxiesByApplication)
{
    start();
    const auto components = client->components();
    // The sequence is part of the check: components() returns the proxies in a fixed order that
    // does not follow their numbers.
    const std::vector<int> order = {1, 102, 103, 41, 2, 3, 5, 4, 100, 104};
    ASSERT_EQ(components.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(components[i]->applicationId(), order[i]);
        // Lookup by number must give the very object that stands in the list, since pointers are
        // compared.
        EXPECT_EQ((*client)[order[i]], components[i]);
    }
    // An unknown application gives null, so callers of this operator have to test the result.
    EXPECT_EQ((*client)[99], nullptr);
    // The gated proxy refers to the client's firewall proxy and does not have a separate one.
    EXPECT_EQ(client->gated()->firewall(), client->macFirewall());
}

// A daemon that keeps the channel open and says nothing (stopped, hung):
// after a quiet interval it is asked for its own default configuration; a
// late answer with nothing else heard makes the client silent, the channel
// kept for good, probed every few seconds. Its next word of any kind ends
// the silence: every subscription is sent again on the same channel. Only
// the channel's end gives a new one. Nothing asks for a configuration by
// GetConfigRequest.
TEST_F(ConfigDFixture, AQuietDaemonIsProbedAndKeepsItsChannelThroughASilence)
{
    // Passing kAnswerWait turns the watching on; a client started with 0 keeps its channel without
    // looking for silence.
    startReady(KRConfigD::kAnswerWait);
    int changes = 0;
    subscriptions += client->subscribeToConnectionState([&] { ++changes; });
    const auto probes = [&] { return defaultConfigQuestions(channel(), vk::APP_CONFIGD); };

    // One word a second keeps the daemon from ever being quiet long enough, so no probe falls due.
    for (int second = 0; second < 10; ++second) {
        channel().notifyAppInfo(runningAppInfo(vk::APP_MAC_SENTRA));
        clock.advance(1);
        KRTest::drainEvents();
    }
    EXPECT_EQ(probes(), 0u) << "it talks";

    // Two quiet intervals pass and still only one probe is out: an unanswered probe holds back the
    // next one.
    clock.advance(2 * KRAnswerWatch::kQuietInterval);
    KRTest::drainEvents();
    ASSERT_EQ(probes(), 1u) << "one at a time";
    EXPECT_FALSE(client->isSilent());
    changes = 0;
    // A quiet daemon is not yet silent. The client calls it that only when the probe's own limit
    // has passed as well.
    clock.advance(KRAnswerWatch::kProbeLimit);
    KRTest::drainEvents();
    EXPECT_TRUE(client->isSilent());
    EXPECT_FALSE(client->isAnswering());
    EXPECT_GE(changes, 1);

    // Silent for minutes: the channel stays, probed at the silent pace.
    const size_t before = probes();
    clock.advance(300);
    KRTest::drainEvents();
    EXPECT_TRUE(client->isSilent());
    EXPECT_EQ(channels.channels.size(), 1u) << "never made anew";
    EXPECT_TRUE(channel().isOpen());
    // The expected number is 300 seconds divided by the silent interval; the margin of 2 allows
    // for where in an interval the measuring starts and ends.
    EXPECT_NEAR(double(probes() - before), 300 / KRAnswerWatch::kSilentProbeInterval, 2);
    EXPECT_EQ(closedCount, 0);

    // Any word ends it; then everything is subscribed again, once.
    changes = 0;
    channel().notifyAppInfo(runningAppInfo(vk::APP_MAC_SENTRA));
    // The silence is over inside the notification itself, before the event loop runs.
    EXPECT_FALSE(client->isSilent());
    KRTest::drainEvents();
    EXPECT_GE(changes, 1);
    EXPECT_EQ(channel().subscribedAgain, 1);
    EXPECT_EQ(channels.channels.size(), 1u);
    channel().notifyAppInfo(runningAppInfo(vk::APP_MAC_SENTRA));
    // Another word and the answers to all outstanding probes follow; a client that subscribed
    // again for each of them would raise the count.
    answerProbes(channel());
    KRTest::drainEvents();
    EXPECT_EQ(channel().subscribedAgain, 1) << "once per silence";
    EXPECT_TRUE(channel().sentWithTag(Envelope::GET_CONFIG_REQUEST).empty());

    // A closed channel is not silent: it is gone, and a new one comes.
    clock.advance(2 * KRAnswerWatch::kQuietInterval + KRAnswerWatch::kProbeLimit);
    KRTest::drainEvents();
    ASSERT_TRUE(client->isSilent());
    channel().fail(KRIOError(KRIOErrorConnectionReset));
    EXPECT_FALSE(client->isSilent());
    KRTest::drainEvents();
    clock.advance(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return channels.channels.size() == 2 && client->isReady(); }));
}

// What the daemon's Part lets it do keeps the channel: answers in any
// order, a subscription's first notification late while it answers the
// rest, a question left unanswered (its caller gives up at the give-up
// limit and may ask again), an error answer, work past its limit. None
// makes the channel anew, and none makes the daemon silent while it talks.
TEST_F(ConfigDFixture, LateAndUnansweredRequestsKeepTheChannel)
{
    channels.subscriptions = {vk::APP_CONFIGD, vk::APP_MAC_SENTRA};
    // An empty RootConfig serves for both applications, because only the arrival of a first
    // configuration matters in these cases, not its content.
    const auto configured = [](FakeConfigDChannel &channel, std::initializer_list<int> applications) {
        for (int application : applications)
            channel.notifyConfig(application, vk::RootConfig(), 1);
    };
    int timedOut = 0;
    int answered = 0;
    // Only an I/O time-out counts as timed out, so an error sent by the daemon lands under
    // answered.
    const KRCompletion count = [&](const KRErrorOpt &error) {
        if (error && error->is(KRIOErrorDomain, KRIOErrorTimedOut))
            ++timedOut;
        else
            ++answered;
    };
    // Lets time pass while the daemon says one word a second. A time-out seen in a case then comes
    // from the request's own limit and not from a silence.
    const auto talk = [&](FakeConfigDChannel &c, int seconds) {
        for (int second = 0; second < seconds; ++second) {
            c.notifyAppInfo(runningAppInfo(vk::APP_MAC_SENTRA));
            clock.advance(1);
            KRTest::drainEvents();
        }
    };
    const struct
    {
        const char *what;
        std::function<void(FakeConfigDChannel &)> play;
        // The expected counts; the variables of the same names outside hold what was actually
        // counted.
        int timedOut;
        int answered;
    } cases[] = {
        {"one application's first configuration 10 s late, the rest at once",
         [&](FakeConfigDChannel &c) {
             configured(c, {vk::APP_CONFIGD});
             talk(c, 10);
             configured(c, {vk::APP_MAC_SENTRA});
         },
         0, 0},
        {"a question answered after a later one",
         [&](FakeConfigDChannel &c) {
             configured(c, {vk::APP_CONFIGD, vk::APP_MAC_SENTRA});
             client->getScanEngineSocket([&](const KRErrorOpt &error, const auto &) { count(error); });
             client->revokeToken(QByteArray("t"), count);
             // The later question is answered first and the earlier one ten seconds afterwards, so
             // each answer has to find its own request.
             c.answerError(vk::Configd2PublicMessage::REVOKE_TOKEN_RESPONSE, std::nullopt);
             talk(c, 10);
             c.answerSocketPath(1, std::nullopt, QStringLiteral("/se"));
         },
         0, 2},
        {"a question never answered: given up for its caller",
         [&](FakeConfigDChannel &c) {
             configured(c, {vk::APP_CONFIGD, vk::APP_MAC_SENTRA});
             client->getScanEngineSocket([&](const KRErrorOpt &error, const auto &) { count(error); });
             // The cast cuts off a fraction, and the added second makes sure that the limit has
             // passed.
             talk(c, int(KRAnswerWatch::kGiveUpLimit) + 1);
         },
         1, 0},
        {"an error answer is an answer",
         [&](FakeConfigDChannel &c) {
             configured(c, {vk::APP_CONFIGD, vk::APP_MAC_SENTRA});
             client->getScanEngineSocket([&](const KRErrorOpt &error, const auto &) { count(error); });
             // The refusal completes the caller, so the 40 seconds that follow must not add a
             // time-out: the case expects 0 timed out and 1 answered.
             c.answerSocketPath(1, KR::errorWithVKErrorCode(vk::EC_INVALID_OPERATION), std::nullopt);
             talk(c, 40);
         },
         0, 1},
        {"a command past its limit, the daemon talking",
         [&](FakeConfigDChannel &c) {
             configured(c, {vk::APP_CONFIGD, vk::APP_MAC_SENTRA});
             client->startMacSentra(count);
             talk(c, int(KRConfigD::kCommandTimeLimit) + 1);
         },
         1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's client, subscriptions and channels; the later check for
        // exactly one channel holds only if the list starts empty.
        subscriptions.clear();
        client.reset();
        channels.channels.clear();
        timedOut = 0;
        answered = 0;
        start(KRConfigD::kAnswerWait);
        ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
        const auto first = channels.last();
        int silences = 0;
        // Adds one for each change announced while the client is silent, so a short silence that
        // is over before the final checks is still noticed.
        subscriptions += client->subscribeToConnectionState([&] { silences += client->isSilent() ? 1 : 0; });
        c.play(*first);
        // Probes sent during the case are answered late, and the next 20 seconds would show any
        // delayed effect of that.
        answerProbes(*first);
        talk(*first, 20);
        EXPECT_EQ(channels.channels.size(), 1u);
        EXPECT_TRUE(first->isOpen());
        EXPECT_EQ(silences, 0);
        EXPECT_FALSE(client->isSilent());
        EXPECT_EQ(timedOut, c.timedOut);
        EXPECT_EQ(answered, c.answered);
        // Subscribing again belongs to the end of a silence, and here there was none.
        EXPECT_EQ(first->subscribedAgain, 0);
        EXPECT_TRUE(first->sentWithTag(Envelope::GET_CONFIG_REQUEST).empty());
    }
}

// A daemon that drops what it was sent while silent (muted): when it speaks
// again, every subscription goes out again on the same channel and every
// prompt question still awaited is asked again; its answers then complete
// the callers and the proxies.
TEST_F(ConfigDFixture, ADaemonThatSpeaksAgainIsAskedAgainWhatItMayHaveDropped)
{
    channels.subscriptions = {vk::APP_CONFIGD, vk::APP_MAC_SENTRA};
    start(KRConfigD::kAnswerWait);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    std::optional<QString> fileCheckSocket;
    client->getFileCheckSocketUsingRights(nullptr, [&](const KRErrorOpt &, const std::optional<QString> &path) {
        fileCheckSocket = path;
    });
    ASSERT_EQ(channel().sentWithTag(Envelope::GET_FCHECK_REQUEST).size(), 1u);
    // The whole time limit of the subscriptions passes without a word from the daemon, which is
    // enough to make the client silent.
    clock.advance(KRConfigD::kSubscriptionTimeLimit);
    KRTest::drainEvents();
    ASSERT_TRUE(client->isSilent()) << "nothing came since the subscriptions";

    // This word concerns neither the socket nor a configuration; any sign of life is enough for
    // the client to ask again.
    channel().notifyAppInfo(runningAppInfo(vk::APP_MAC_SENTRA));
    KRTest::drainEvents();
    EXPECT_FALSE(client->isSilent());
    EXPECT_EQ(channel().subscribedAgain, 1);
    const auto again = channel().sentWithTag(Envelope::GET_FCHECK_REQUEST);
    ASSERT_EQ(again.size(), 2u) << "the socket asked again";
    // The repeated question keeps the uid of the first, and the answer below quotes that uid.
    EXPECT_EQ(again.back().uid(), again.front().uid());
    channel().notifyConfig(vk::APP_CONFIGD, vk::RootConfig(), 1);
    channel().notifyConfig(vk::APP_MAC_SENTRA, vk::MacSentraConfig(), 3);
    channel().answerFileCheckSocket(again.back().uid(), std::nullopt, QStringLiteral("/fcheck"));
    KRTest::drainEvents();
    EXPECT_EQ(fileCheckSocket, QStringLiteral("/fcheck"));
    // Revision 3 reached the proxy, so configurations still arrive through the renewed
    // subscriptions.
    EXPECT_EQ(client->macSentra()->appConfigRevision(), 3u);
    EXPECT_EQ(channels.channels.size(), 1u);
}

// Caught up: the daemon has answered a question asked at the call (the
// interface's default configuration) with no silence between, so it has
// read what was sent before; several out are answered in order, late is
// fine. A silence before the answer says it may have dropped what was sent:
// false, told when it speaks again. The channel's end says false too.
TEST_F(ConfigDFixture, CaughtUpWhenTheDaemonAnswersAQuestionAskedThen)
{
    startReady(KRConfigD::kAnswerWait);
    std::vector<int> results;
    // The sign carries the outcome: record(3) adds 3 when caught up and -3 when not, so one list
    // shows both order and result.
    const auto record = [&](int which) { return [&, which](bool caughtUp) { results.push_back(caughtUp ? which : -which); }; };
    // The answer names no particular question, so each call settles the oldest one outstanding.
    const auto answer = [&](FakeConfigDChannel &c) {
        c.notifyConfig(vk::APP_MAC_GUI, vk::RootConfig(), 1, kDefaultConfigAnswer);
        KRTest::drainEvents();
    };
    client->whenCaughtUp(record(1));
    client->whenCaughtUp(record(2));
    KRTest::drainEvents();
    // Two calls send two questions. They are not merged, because an answer vouches only for what
    // was sent before its own question.
    ASSERT_EQ(defaultConfigQuestions(channel(), vk::APP_MAC_GUI), 2u);
    EXPECT_TRUE(channel().sentWithTag(Envelope::GET_CONFIG_REQUEST).empty());
    EXPECT_TRUE(results.empty());
    answer(channel());
    EXPECT_EQ(results, (std::vector<int>{1})) << "the oldest first";
    // Unlike the requests with a completion, these questions have no time limit of their own as
    // long as the daemon talks.
    for (int second = 0; second < 60; ++second) {
        channel().notifyAppInfo(runningAppInfo(vk::APP_MAC_SENTRA));
        clock.advance(1);
    }
    KRTest::drainEvents();
    EXPECT_EQ(results, (std::vector<int>{1})) << "no give-up";
    answer(channel());
    EXPECT_EQ(results, (std::vector<int>{1, 2})) << "late, caught up";

    // Silent before the answer: false when it speaks again.
    results.clear();
    client->whenCaughtUp(record(3));
    // The question's limit passes without a word, which makes the client silent but does not yet
    // settle the question.
    clock.advance(KRConfigD::kQuestionTimeLimit);
    KRTest::drainEvents();
    ASSERT_TRUE(client->isSilent());
    EXPECT_TRUE(results.empty()) << "told when the silence ends";
    channel().notifyAppInfo(runningAppInfo(vk::APP_MAC_SENTRA));
    KRTest::drainEvents();
    EXPECT_EQ(results, (std::vector<int>{-3}));
    EXPECT_EQ(channels.channels.size(), 1u);
    // After the silence a new question is judged afresh: one answer is enough for it, and the
    // third, settled as false, does not get in its way.
    client->whenCaughtUp(record(4));
    answer(channel());
    EXPECT_EQ(results, (std::vector<int>{-3, 4}));

    results.clear();
    client->whenCaughtUp(record(5));
    channel().fail(KRIOError(KRIOErrorConnectionReset));
    KRTest::drainEvents();
    EXPECT_EQ(results, (std::vector<int>{-5})) << "the channel's end";
    // Without a channel nothing can be asked, so the callback hears false instead of waiting for
    // the next connection.
    client->whenCaughtUp(record(6));
    KRTest::drainEvents();
    EXPECT_EQ(results, (std::vector<int>{-5, -6})) << "no channel";
}

// An agent that takes the question for the socket and drops it (as one
// that hung, or was muted): after the wait the client says so once (not
// asking, the agent's silence as its error, for the screens) and asks again
// each time the wait passes, saying nothing new meanwhile. The questions
// the agent's client gives up change nothing; the first answer of the agent
// connects, and answers to the questions it had dropped, should they come,
// open nothing more.
TEST_F(ConfigDFixture, AnAgentThatDropsTheQuestionIsAskedAgainUntilItAnswers)
{
    // The agent's replies are held back, so the test can give them by index and in any order.
    agent->holdPaths = true;
    start(KRConfigD::kAnswerWait);
    int changes = 0;
    subscriptions += client->subscribeToConnectionState([&] { ++changes; });
    KRTest::drainEvents();
    // Two separate states: asking ends when the wait for the current question has passed, while
    // awaiting lasts until the agent has given a usable answer.
    EXPECT_TRUE(client->isAskingAgent());
    EXPECT_TRUE(client->isAwaitingAgent());
    EXPECT_EQ(agent->pathRequests, 1);

    clock.advance(KRConfigD::kAnswerWait - 0.25);
    KRTest::drainEvents();
    EXPECT_EQ(agent->pathRequests, 1) << "not before the wait";
    // Together with the step before this makes exactly one wait, so the second question has to
    // come at the limit and not after it.
    clock.advance(0.25);
    KRTest::drainEvents();
    EXPECT_FALSE(client->isAskingAgent());
    EXPECT_TRUE(client->isAwaitingAgent());
    EXPECT_TRUE(KRAgentTokenReply::isNotAnsweringError(client->agentError()));
    EXPECT_EQ(agent->pathRequests, 2);
    // The number of announcements once the agent's silence has been reported; the rounds below
    // must not raise it.
    const int said = changes;
    EXPECT_GE(said, 1);

    // Two questions have been asked so far, and one more in each of ten rounds makes 12.
    for (int round = 0; round < 10; ++round)
        clock.advance(KRConfigD::kAnswerWait);
    KRTest::drainEvents();
    EXPECT_EQ(agent->pathRequests, 12) << "once per wait";
    EXPECT_EQ(changes, said) << "nothing new to say";

    // The agent's client gives up the oldest: only the latest question's
    // failure would count.
    for (int index = 0; index < 5; ++index)
        agent->answerHeldPath(index, KRAgentTokenReply::notAnsweringError());
    KRTest::drainEvents();
    EXPECT_TRUE(client->isAwaitingAgent());
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(changes, said);

    // The latest of the 12 questions, index 11.
    agent->answerHeldPath(agent->heldPathCount() - 1);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    EXPECT_FALSE(client->agentError());
    EXPECT_FALSE(client->isAwaitingAgent());
    // Indexes 5 to 10 are still open. Their answers arrive with a channel already up and must not
    // open another.
    for (int index = 5; index < agent->heldPathCount() - 1; ++index)
        agent->answerHeldPath(index);
    KRTest::drainEvents();
    EXPECT_EQ(channels.channels.size(), 1u);
    EXPECT_TRUE(client->isReady());
}

// An answer is taken while no channel has opened since its question was
// asked, whichever question it answers: a slow agent's answer to an earlier
// question connects; answers to questions asked before that channel opened
// are not used, also after the channel has closed again.
TEST_F(ConfigDFixture, ALateAnswerIsTakenWhileNoChannelHasOpenedSinceItsQuestion)
{
    agent->holdPaths = true;
    start(KRConfigD::kAnswerWait);
    // One question at the start and one after each of the two waits make three, with indexes 0 to
    // 2.
    clock.advance(KRConfigD::kAnswerWait);
    clock.advance(KRConfigD::kAnswerWait);
    KRTest::drainEvents();
    ASSERT_EQ(agent->heldPathCount(), 3);

    // The oldest question is answered while two newer ones are out. No channel has opened since it
    // was asked, so its path is used.
    agent->answerHeldPath(0);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    ASSERT_EQ(channels.channels.size(), 1u);

    channel().fail(KRIOError(KRIOErrorConnectionReset));
    KRTest::drainEvents();
    EXPECT_FALSE(client->isConnected());
    // The client is unconnected again, but this question is older than the channel that failed, so
    // its answer must not open a new one.
    agent->answerHeldPath(1);
    KRTest::drainEvents();
    EXPECT_EQ(channels.channels.size(), 1u) << "asked before the channel opened";

    clock.advance(1); // the attempt after the loss
    KRTest::drainEvents();
    // The retry asks a fourth question and does not fall back on an answer it already has.
    ASSERT_EQ(agent->heldPathCount(), 4);
    // Indexes 2 and 3 differ in age: 2 was asked before the first channel opened and is ignored, 3
    // was asked after it and connects.
    agent->answerHeldPath(2);
    KRTest::drainEvents();
    EXPECT_EQ(channels.channels.size(), 1u);
    EXPECT_TRUE(client->isAwaitingAgent());
    agent->answerHeldPath(3);
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    EXPECT_EQ(channels.channels.size(), 2u);
}

// Requests the daemon leaves unanswered, on a client that does not watch
// its channel: each completes once with a plain time-out at its limit (not
// the agent's mark), not before, and its registration goes, so that a mute
// daemon piles nothing up; an answer that comes later completes nothing
// more. A camera setting given up is undone, as a refused one is.
TEST_F(ConfigDFixture, RequestsTheDaemonLeavesUnansweredTimeOutAndLeaveNothingBehind)
{
    // Started without an answer wait, so the daemon's silence is not acted upon as such and only
    // the limits of the single requests count.
    startReady();
    struct Case
    {
        const char *what;
        // The number by which requestTimeLimit() and the fake's answerError() know the request.
        int tag;
        double limit;
        // The completion is passed by value, so callbacks that also take a result can capture it
        // beyond the call.
        std::function<void(KRCompletion)> ask;
    };
    const Case cases[] = {
        {"start", 30, KRConfigD::kCommandTimeLimit, [&](KRCompletion done) { client->startMacSentra(done); }},
        {"update", 111, KRConfigD::kCommandTimeLimit, [&](KRCompletion done) { client->startUpdate(done); }},
        {"revoke", 122, KRConfigD::kQuestionTimeLimit,
         [&](KRCompletion done) { client->revokeToken(QByteArray("t"), done); }},
        {"configuration", 23, KRConfigD::kSetConfigTimeLimit,
         [&](KRCompletion done) { client->setConfig(vk::MacSentraConfig(), vk::APP_MAC_SENTRA, done); }},
        {"camera", 23, KRConfigD::kSetConfigTimeLimit,
         [&](KRCompletion done) { client->setCameraAccessProtection(true, done); }},
        {"file checker's socket", 2, KRConfigD::kQuestionTimeLimit,
         [&](KRCompletion done) {
             client->getFileCheckSocketUsingRights(nullptr, [done](const KRErrorOpt &error, const auto &) { done(error); });
         }},
        {"certificate", 34, KRConfigD::kQuestionTimeLimit,
         [&](KRCompletion done) {
             client->getCertificate([done](const KRErrorOpt &error, const auto &) { done(error); });
         }},
        {"token check", 121, KRConfigD::kQuestionTimeLimit,
         [&](KRCompletion done) {
             client->checkToken(QByteArray("t"), [done](const KRErrorOpt &error, const auto &, const auto &) { done(error); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KRConfigD::requestTimeLimit(c.tag), c.limit);
        int calls = 0;
        KRErrorOpt error;
        c.ask([&](const KRErrorOpt &e) {
            ++calls;
            error = e;
        });
        // The cases share one client and one channel, so a registration left behind by an earlier
        // case would make this 2.
        EXPECT_EQ(channel().pendingRequestCount(), 1);
        clock.advance(c.limit - 0.5);
        KRTest::drainEvents();
        EXPECT_EQ(calls, 0);
        // The two steps add up to exactly the limit: the request has to end at its limit, not some
        // time after it.
        clock.advance(0.5);
        KRTest::drainEvents();
        ASSERT_EQ(calls, 1);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(KRIOErrorDomain, KRIOErrorTimedOut));
        EXPECT_FALSE(KRAgentTokenReply::isNotAnsweringError(error)) << "the daemon's silence, not the agent's";
        EXPECT_EQ(channel().pendingRequestCount(), 0);
        // Each case gets all three late answers, whichever of them fits it. With the registration
        // gone, none may reach the completion.
        channel().answerError(c.tag, std::nullopt);
        channel().answerSetConfig(vk::APP_MAC_SENTRA, std::nullopt);
        channel().answerSetConfig(vk::APP_MAC_MEDIA_MONITOR, std::nullopt);
        KRTest::drainEvents();
        EXPECT_EQ(calls, 1) << "a late answer completes nothing more";
    }
    EXPECT_FALSE(client->macMediaMonitor()->isEnabled()) << "the camera setting given up is undone";

    // A question for a configuration has no error to give: unanswered, its
    // registration goes without a call.
    int configs = 0;
    client->getDefaultConfigFor(vk::APP_MAC_SENTRA, [&](const auto &, quint32) { ++configs; return false; });
    // Counted under the tag of the default-configuration question, apart from the standing
    // subscriptions.
    EXPECT_EQ(channel().configSubscriberCount(Envelope::GET_DEFAULT_CONFIG_REQUEST, vk::APP_MAC_SENTRA), 1);
    clock.advance(KRConfigD::kQuestionTimeLimit);
    KRTest::drainEvents();
    EXPECT_EQ(channel().configSubscriberCount(Envelope::GET_DEFAULT_CONFIG_REQUEST, vk::APP_MAC_SENTRA), 0);
    EXPECT_EQ(configs, 0);

    // A daemon mute for ten minutes while settings are changed every few
    // seconds: only the limit's worth waits at any time.
    int peak = 0;
    // 120 rounds of 5 seconds make 600 seconds. Without the time limit the number of pending
    // requests would climb towards 120.
    for (int round = 0; round < 120; ++round) {
        client->setConfig(vk::MacSentraConfig(), vk::APP_MAC_SENTRA, nullptr);
        clock.advance(5);
        peak = std::max(peak, channel().pendingRequestCount());
    }
    // One request for each 5 seconds of the limit may be waiting, plus one at the edge; a limit of
    // 30, for instance, would allow 30 / 5 + 1 = 7.
    EXPECT_LE(peak, int(KRConfigD::kSetConfigTimeLimit / 5) + 1);
    EXPECT_TRUE(client->isReady()) << "unwatched, the channel stays";
}

} // namespace
