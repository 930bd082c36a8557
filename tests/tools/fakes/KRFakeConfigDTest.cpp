// The fake configuration daemon's own behaviour: what the channel tests do
// not already show (state changes, delays, per-connection subscriptions,
// what it does with a client's bad packets, restarts, questions kept until
// answered).
#include "KR/configd/KRConfigDPublicConnection.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WirePeer.h"
#include "tools/fakes/KRFakeConfigD.h"

#include "schema/mac_gui_config.pb.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using Request = vk::Public2ConfigdMessage;
using R = vk::Configd2PublicMessage;
using Fault = KRFakeConfigDFault;

namespace {

// A client of the daemon that speaks the wire by hand.
class RawClient : public KRTest::WirePeer<R>
{
public:
    using WirePeer::WirePeer;

    void subscribe(Request::MessageTag tag)
    {
        // The request carries nothing but its tag, so the tests also use this for plain requests
        // that need no body, such as GET_CERTIFICATE_REQUEST.
        Request request;
        request.set_tag(tag);
        send(request);
    }
    void answer(quint32 serial, vk::Application origin = vk::APP_MAC_GUI)
    {
        // The origin says who is answering. It defaults to the interface; a test passes another to
        // see the answer ignored.
        Request request;
        request.set_tag(Request::ANSWER_TO_QUESTION_REQUEST);
        request.mutable_answer()->set_serial(serial);
        request.mutable_answer()->set_origin(origin);
        // Calling the mutable accessor is enough to mark the action as pass; the message needs no
        // fields set.
        request.mutable_answer()->mutable_action()->mutable_pass();
        send(request);
    }
};

// Each test gets its own running daemon on a socket in a temporary directory. Tests reach it
// through the real channel, by calling open(), or through a RawClient where the packets themselves
// matter; both can be connected at once.
class FakeConfigD : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        configd = KRFakeConfigD::create(m_Dir.filePath(QStringLiteral("configd.sock")));
        ASSERT_TRUE(configd->start());
    }
    void TearDown() override
    {
        // The client goes before the daemon, so the channel does not see its connection break.
        // Draining afterwards runs the events still queued here and not in the next test.
        channel.reset();
        configd.reset();
        KRTest::drainEvents();
    }
    void open()
    {
        channel = KRConfigDPublicConnection::create(configd->socketPath());
        ASSERT_TRUE(channel);
        // A new channel sends these packets by itself. The count is over all connections and all
        // records so far: another client's packet counts towards it, and a test that opens a
        // second channel has to clear the records first.
        ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() >= 13; }));
    }

    // Declared before the daemon, so the directory outlives the socket made in it.
    QTemporaryDir m_Dir;
    std::shared_ptr<KRFakeConfigD> configd;
    std::shared_ptr<KRConfigDPublicConnection> channel;
};

vk::Question firewallQuestion(quint32 serial)
{
    vk::Question question;
    question.set_serial(serial);
    // The origin ties the question to its component: when the firewall stops, this question is
    // withdrawn. The address is from a range reserved for documentation.
    question.set_origin(vk::APP_MAC_FIREWALL);
    question.mutable_connection()->set_exe_path("/usr/bin/curl");
    question.mutable_connection()->mutable_dst_address()->set_address("192.0.2.1");
    question.mutable_connection()->mutable_dst_address()->set_port(80);
    question.mutable_connection()->set_divert(vk::ConnectionInfo::OUTPUT);
    return question;
}

vk::Question cameraQuestion(quint32 serial)
{
    vk::Question question;
    question.set_serial(serial);
    // Asked by a different component than the firewall's question, so the two can be told apart
    // when one component ends.
    question.set_origin(vk::APP_MAC_MEDIA_MONITOR);
    auto *device = question.mutable_mediadevice();
    device->set_uid(1);
    device->set_gid(1);
    device->set_pid(2);
    device->set_mediatype(vk::MediaDeviceInfo::VIDEO);
    device->set_name("zoom");
    return question;
}

// The serials of the questions waiting, in order.
std::vector<quint32> waitingSerials(const KRFakeConfigD &configd)
{
    std::vector<quint32> serials;
    for (const vk::Question &question : configd.waitingQuestions())
        serials.push_back(question.serial());
    return serials;
}

std::vector<quint32> serialsOf(const R &notification)
{
    // In the order the notification carries them, for comparison with the order in which the
    // daemon keeps them.
    std::vector<quint32> serials;
    for (const vk::Question &question : notification.question())
        serials.push_back(question.serial());
    return serials;
}

// "on" / "starting" / "off" as the client derives it from the information.
QString stateOf(const vk::AppInfo &info)
{
    // Presence decides, not the value, and off is tested first: information with both a switch-on
    // time and an exit code is "off". With none of the three fields the component is "on", so a
    // switch-on time means that the start has not finished.
    if (info.has_exit_code() || info.has_switch_off_time())
        return QStringLiteral("off");
    return info.has_switch_on_time() ? QStringLiteral("starting") : QStringLiteral("on");
}


TEST_F(FakeConfigD, StartAndStopRequestsSwitchTheComponent)
{
    // Replaces real time while in scope: the start delay of 5 runs out when the test advances the
    // clock, not by waiting.
    KRFakeScheduler clock;
    configd->setStartDelay(5);
    open();
    std::vector<QString> states;
    channel->handler<KRAppInfoHandler>(R::APPINFO_NOTIFICATION)
        ->registerProcessingBlock(
            [&](const vk::AppInfo &info) {
                states.push_back(stateOf(info));
                return true;
            },
            vk::APP_MAC_FIREWALL, true);
    int answered = 0;
    // One block serves both responses, so answered reaches 1 with the start and 2 with the stop.
    auto handler = [&](const KRErrorOpt &error) {
        EXPECT_FALSE(error);
        ++answered;
    };
    channel->handler<KRErrorHandler>(R::START_FIREWALL_RESPONSE)->registerProcessingBlock(handler);
    channel->startFirewall();
    // The answer and the first notification come while the start is still pending; the answer does
    // not wait for the component to be on.
    ASSERT_TRUE(KRTest::waitFor([&] { return answered == 1 && states.size() == 1; }));
    EXPECT_EQ(states.back(), QStringLiteral("starting"));
    clock.advance(5);
    ASSERT_TRUE(KRTest::waitFor([&] { return states.size() == 2; }));
    EXPECT_EQ(states.back(), QStringLiteral("on"));

    channel->handler<KRErrorHandler>(R::STOP_FIREWALL_RESPONSE)->registerProcessingBlock(handler);
    channel->stopFirewallUsingToken(std::nullopt);
    ASSERT_TRUE(KRTest::waitFor([&] { return answered == 2 && states.size() == 3; }));
    EXPECT_EQ(states.back(), QStringLiteral("off"));
    // The daemon's own record has to agree with what it told the client.
    EXPECT_EQ(stateOf(*configd->info(vk::APP_MAC_FIREWALL)), QStringLiteral("off"));
}

TEST_F(FakeConfigD, ADelayedPacketHoldsBackTheOnesAfterIt)
{
    KRFakeScheduler clock;
    open();
    // Lets the traffic of opening the channel finish, so that what is measured below is only the
    // two requests.
    KRTest::drainEvents();
    configd->setCertificate(QByteArrayLiteral("C"));
    // The last field is the delay, 2.0, which clock.advance(2) below uses up. Only the certificate
    // response is named; the update response is held back merely because it comes behind it.
    configd->addFault({Fault::Delay, R::GET_CERTIFICATE_RESPONSE, 0, 0, 1, 2.0});
    std::vector<QString> order;
    channel->handler<KRGetCertificateHandler>(R::GET_CERTIFICATE_RESPONSE)
        ->registerProcessingBlock([&](const std::optional<QByteArray> &, const KRErrorOpt &) { order.push_back("certificate"); });
    channel->handler<KRErrorHandler>(R::START_UPDATE_RESPONSE)
        ->registerProcessingBlock([&](const KRErrorOpt &) { order.push_back("update"); });
    channel->getCertificate();
    channel->startUpdate();
    // Once the second request is recorded the daemon has seen both. Without this wait the empty
    // order below could just mean that the requests had not arrived.
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records(Request::START_UPDATE_REQUEST).size() == 1; }));
    KRTest::drainEvents();
    EXPECT_TRUE(order.empty());
    clock.advance(2);
    ASSERT_TRUE(KRTest::waitFor([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<QString>{"certificate", "update"}));
}

TEST_F(FakeConfigD, NotificationsGoToTheConnectionsSubscribedToThem)
{
    RawClient messagesOnly(configd->socketPath());
    ASSERT_TRUE(messagesOnly.isConnected());
    messagesOnly.subscribe(Request::SUBSCRIBE_TO_MESSAGE);
    open();
    // One subscription is from the raw client and one from the channel. open() may return before
    // the channel's own is in, since the raw client's packet counts towards its total.
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records(Request::SUBSCRIBE_TO_MESSAGE).size() == 2; }));

    int incidents = 0, messages = 0;
    // The increment counts the call, and the comparison makes the block return true.
    channel->handler<KRNetIncidentHandler>(R::INCIDENTS_NOTIFICATION)
        ->registerProcessingBlock([&](const vk::NetIncident *, const KRErrorOpt &) { return ++incidents > 0; }, vk::APP_GATED);
    channel->handler<KRHQMessageHandler>(R::MESSAGE_NOTIFICATION)
        ->registerProcessingBlock([&](const vk::Message *, const KRErrorOpt &) { return ++messages > 0; });

    vk::NetIncident incident;
    incident.set_origin(vk::APP_GATED);
    incident.set_origin_pid(1);
    // Pushed before the messages, so had it gone to the raw client too it would be the first
    // packet received there.
    configd->pushIncidents({incident});
    vk::Message message;
    message.set_acquisition_time(1);
    message.set_message("hello");
    // Two messages pushed together travel as one notification: the raw client receives one packet
    // holding two, while the channel calls its block once for each.
    configd->pushMessages({message, message});
    ASSERT_TRUE(KRTest::waitFor([&] { return incidents == 1 && messages == 2 && messagesOnly.received.size() == 1; }));
    KRTest::drainEvents();
    EXPECT_EQ(messagesOnly.received.front().tag(), R::MESSAGE_NOTIFICATION);
    EXPECT_EQ(messagesOnly.received.front().message_size(), 2);

    // Information and statistics on every change; the update state as set.
    vk::AppStat stat;
    stat.set_app(vk::APP_UPDATE);
    stat.set_pid(9);
    configd->setStat(stat);
    vk::UpdateInfo update;
    update.set_use_global_system(false);
    update.set_last_success_time(77);
    configd->setUpdateInfo(update);
    // The handlers keep the latest value they were sent, so they can be asked for it without a
    // block registered beforehand.
    auto stats = channel->handler<KRAppStatHandler>(R::STAT_NOTIFICATION);
    auto updates = channel->handler<KRUpdateInfoHandler>(R::UPDATE_NOTIFICATION);
    ASSERT_TRUE(KRTest::waitFor([&] { return stats->latest(vk::APP_UPDATE) && updates->latest(); }));
    EXPECT_EQ(updates->latest()->last_success_time(), 77u);
    // No update state is a state of its own and is notified: the client's latest value becomes
    // empty again.
    configd->setUpdateInfo(std::nullopt);
    ASSERT_TRUE(KRTest::waitFor([&] { return !updates->latest(); }));
    // Still the one packet from before, so neither the statistics nor the two update states went
    // to a connection that had subscribed to messages alone.
    EXPECT_EQ(messagesOnly.received.size(), 1);
}

TEST_F(FakeConfigD, AnUnreadablePacketIsRecordedAndEndsTheConnection)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    // Just the four-byte length header, in little-endian order, with no payload behind it: the
    // daemon has to refuse on the announced length without waiting for the rest.
    QByteArray oversize(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(KRFakeConfigD::kOversizeLength, oversize.data());
    const Case cases[] = {
        {"not an envelope", QByteArrayLiteral("\x04\x00\x00\x00\x07\xff\xff\xff")},
        {"oversize", oversize},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        configd->clearRecords();
        RawClient client(configd->socketPath());
        // The previous row's connection must be gone and this one accepted, or the count of 0
        // awaited below could be met too early.
        ASSERT_TRUE(KRTest::waitFor([&] { return configd->connectionCount() == 1; }));
        client.write(row.bytes);
        // Both are needed: the packet is kept in the records although it could not be decoded, and
        // the daemon closes its side.
        ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() == 1 && configd->connectionCount() == 0; }));
        EXPECT_FALSE(configd->records().front().decoded);
        // The client learns of the close through its own socket events, later than the daemon's
        // count changes.
        ASSERT_TRUE(KRTest::waitFor([&] { return !client.isConnected(); }));
    }
}

// A live daemon answers a subscription to information with its own state;
// a broken packet announces the length asked for, or is cut short, and
// nothing follows it on that connection.
TEST_F(FakeConfigD, ItAnswersWithItsOwnStateAndBrokenPacketsEndWhatItSends)
{
    {
        RawClient client(configd->socketPath());
        client.subscribe(Request::SUBSCRIBE_TO_APPINFO);
        ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 1; }));
        ASSERT_EQ(client.received[0].appinfo_size(), 1);
        EXPECT_EQ(client.received[0].appinfo(0).app(), vk::APP_CONFIGD);
        EXPECT_EQ(stateOf(client.received[0].appinfo(0)), QStringLiteral("on"));
    }

    struct Case
    {
        const char *name;
        KRFakeConfigDFault::Kind kind;
        // The length the fault is given; 0 leaves the choice to the daemon, which for an oversize
        // packet is kOversizeLength.
        quint32 length;
        quint32 announced; // 0: the packet's own length
        bool half;         // half of the payload follows the header
    };
    const Case cases[] = {
        {"over the limit", KRFakeConfigDFault::Oversize, 0, KRFakeConfigD::kOversizeLength, false},
        {"2^31", KRFakeConfigDFault::Oversize, quint32(1) << 31, quint32(1) << 31, false},
        {"2^32-1", KRFakeConfigDFault::Oversize, 0xffffffffu, 0xffffffffu, false},
        {"truncated", KRFakeConfigDFault::Truncated, 0, 0, true},
    };
    vk::AppInfo sentra;
    sentra.set_app(vk::APP_MAC_SENTRA);
    sentra.set_pid(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay with the daemon, not the connection, so the previous row's must not be left
        // to act on this one.
        configd->clearFaults();
        KRFakeConfigDFault fault;
        fault.kind = c.kind;
        fault.length = c.length;
        // Added before the client connects, so that the answer to its subscription is the packet
        // that gets broken.
        configd->addFault(fault);
        RawClient client(configd->socketPath());
        client.subscribe(Request::SUBSCRIBE_TO_APPINFO);
        // raw holds the bytes as they came, header included; four are enough to read the announced
        // length.
        ASSERT_TRUE(KRTest::waitFor([&] { return client.raw.size() >= 4; }));
        const quint32 announced = qFromLittleEndian<quint32>(client.raw.constData());
        // The truncated packet announces its true length, which depends on the message, so it is
        // only known to be above zero.
        if (c.announced)
            EXPECT_EQ(announced, c.announced);
        else
            EXPECT_GT(announced, 0u);
        // For a truncated packet announcing 10 bytes this is 4 + 5 = 9. An oversize packet is the
        // header alone, so 4, whatever it announces.
        const qsizetype expected = 4 + (c.half ? qsizetype(announced) / 2 : 0);
        ASSERT_TRUE(KRTest::waitFor([&] { return client.raw.size() >= expected; }));
        configd->setInfo(sentra); // would be notified to a subscriber
        // The condition cannot come true, so this runs the loop for the whole 200 given, leaving
        // time for a packet that should not come.
        KRTest::waitFor([] { return false; }, 200);
        EXPECT_EQ(client.raw.size(), expected) << "nothing after the broken packet";
        // Neither an incomplete nor an oversize packet may be taken for a message.
        EXPECT_TRUE(client.received.empty());
    }
}

TEST_F(FakeConfigD, ARestartDropsTheClientsAndKeepsTheState)
{
    vk::AppConfig gui;
    gui.set_app(vk::APP_MAC_GUI);
    gui.MutableExtension(vk::mac_gui_config)->set_exe_path("/gui");
    configd->setConfig(gui);
    // Setting an equal configuration still raises the revision. A state rebuilt by the restart
    // would not show 2 below, so the number proves that it was kept.
    configd->setConfig(gui); // revision 2
    open();
    // Connection numbers go on across the restart: 1 before it and 2 after, so a record's
    // connection stays unambiguous.
    EXPECT_EQ(configd->connectionIds(), QList<int>({1}));
    ASSERT_TRUE(configd->restart());
    ASSERT_TRUE(KRTest::waitFor([&] { return !channel->isOpen(); }));
    EXPECT_EQ(KRIOErrorCodeOf(channel->error()), KRIOErrorConnectionReset);

    // open() waits for a number of records, and those of the first connection would satisfy it
    // before the second had sent anything.
    configd->clearRecords();
    open();
    EXPECT_EQ(configd->connectionIds(), QList<int>({2}));
    auto configs = channel->handler<KRConfigAnyHandler>(R::CONFIG_NOTIFICATION);
    ASSERT_TRUE(KRTest::waitFor([&] { return configs->latest(vk::APP_MAC_GUI).has_value(); }));
    EXPECT_EQ(configs->latest(vk::APP_MAC_GUI)->revision, 2u);
    // The handler serves every component's configuration through a common base type. The cast is
    // right because the entry asked for is APP_MAC_GUI's.
    EXPECT_EQ(static_cast<const vk::MacGUIConfig &>(*configs->latest(vk::APP_MAC_GUI)->config).exe_path(), "/gui");

    configd->stop();
    EXPECT_FALSE(configd->isRunning());
    // With nothing listening, create returns null instead of a closed channel; open() relies on
    // this for its own check.
    EXPECT_FALSE(KRConfigDPublicConnection::create(configd->socketPath()));
}

TEST_F(FakeConfigD, AScriptedErrorAnswersTheSubscriptionAndEndsQuestionRegistrations)
{
    // Set before the channel is made, because the channel subscribes by itself as soon as it
    // opens.
    configd->setError(Request::SUBSCRIBE_TO_QUESTION, vk::EC_NOT_READY, QStringLiteral("not yet"));
    channel = KRConfigDPublicConnection::create(configd->socketPath());
    ASSERT_TRUE(channel);
    std::vector<KRErrorOpt> errors;
    channel->handler<KRQuestionHandler>(R::QUESTION_NOTIFICATION)
        ->registerProcessingBlock(
            [&](const vk::Question *question, const KRErrorOpt &error) {
                // The block is given either a question or an error; here the error comes with a
                // null question.
                EXPECT_FALSE(question);
                errors.push_back(error);
                return true;
            },
            vk::APP_MAC_FIREWALL);
    ASSERT_TRUE(KRTest::waitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front()->code(), vk::EC_NOT_READY);
    EXPECT_EQ(errors.front()->localizedDescription(), QStringLiteral("not yet"));
    // A refused subscription must not count as one, or questions would later be sent to it.
    // value(0) gives 0 instead of failing if the connection is already gone.
    EXPECT_FALSE(configd->isSubscribed(configd->connectionIds().value(0), Request::SUBSCRIBE_TO_QUESTION));
}

// Uniformly slow: every request is answered its delay late, what a
// subscription brings included, in the order the requests came, even when
// the delay changes meanwhile; what the daemon sends of its own goes at once.
TEST_F(FakeConfigD, EveryAnswerComesLateInOrderButItsOwnEventsDoNot)
{
    KRFakeScheduler clock;
    configd->setCertificate(QByteArrayLiteral("C"));
    RawClient client(configd->socketPath());
    ASSERT_TRUE(client.isConnected());
    client.subscribe(Request::SUBSCRIBE_TO_MESSAGE);
    // Subscribed before any delay is set, so that the message pushed later has a subscriber.
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() == 1; }));
    vk::Message message;
    message.set_acquisition_time(1);
    message.set_message("now");

    configd->setAnswerDelayForAll(4);
    client.subscribe(Request::SUBSCRIBE_TO_APPINFO);
    Request own;
    own.set_tag(Request::GET_CONFIG_REQUEST);
    own.set_app(vk::APP_CONFIGD);
    client.send(own);
    // Requests are recorded on arrival, so all three are seen although the answers to the last two
    // are still held.
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() == 3; }));
    // Half a second short of the delay of 4: the pushed message overtakes both answers, and the
    // remaining 0.5 then releases them together.
    clock.advance(3.5);
    configd->pushMessages({message});
    ASSERT_TRUE(KRTest::waitFor([&] { return !client.received.empty(); }));
    EXPECT_EQ(client.tags(), QList<int>{R::MESSAGE_NOTIFICATION}) << "nothing sent before it";
    clock.advance(0.5);
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 3; }));
    EXPECT_EQ(client.tags(), (QList<int>{R::MESSAGE_NOTIFICATION, R::APPINFO_NOTIFICATION, R::GET_CONFIG_RESPONSE}));

    // A shorter delay, then none: the later requests still wait their turn.
    client.received.clear();
    configd->setAnswerDelayForAll(10);
    client.subscribe(Request::GET_CERTIFICATE_REQUEST);
    // Each request must have arrived before the delay is changed, since it takes the delay in
    // force at that moment.
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() == 4; }));
    configd->setAnswerDelayForAll(1);
    client.send(own);
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() == 5; }));
    // Counted from the first of these requests, the answers are due after 10, 1 and 0, but the
    // last two stay behind the first. At 9.5 there is only the pushed message; at 10 all three
    // follow in the order asked.
    configd->setAnswerDelayForAll(0);
    client.subscribe(Request::START_UPDATE_REQUEST);
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() == 6; }));
    clock.advance(9.5);
    configd->pushMessages({message});
    ASSERT_TRUE(KRTest::waitFor([&] { return !client.received.empty(); }));
    EXPECT_EQ(client.tags(), QList<int>{R::MESSAGE_NOTIFICATION});
    clock.advance(0.5);
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 4; }));
    EXPECT_EQ(client.tags(), (QList<int>{R::MESSAGE_NOTIFICATION, R::GET_CERTIFICATE_RESPONSE,
                                               R::GET_CONFIG_RESPONSE, R::START_UPDATE_RESPONSE}));
    // With the queue empty and no delay set, the answer comes without the clock being moved.
    client.subscribe(Request::GET_CERTIFICATE_REQUEST);
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 5; })) << "at once again";
}

// Questions are kept until the interface answers them: a new subscriber,
// on this daemon or after its restart, gets those still waiting in one
// notification, in the order asked; an answer for no waiting question, or
// not the interface's, or one a muted daemon drops, changes nothing.
TEST_F(FakeConfigD, QuestionsWaitUntilAnsweredAndANewSubscriberGetsThem)
{
    // Nobody is connected yet, so the questions can only be kept for a later subscriber.
    configd->pushQuestions({firewallQuestion(1), cameraQuestion(2), firewallQuestion(3)});
    configd->pushQuestions({firewallQuestion(1)}); // asked again: keeps its place
    EXPECT_EQ(waitingSerials(*configd), (std::vector<quint32>{1, 2, 3}));
    {
        RawClient client(configd->socketPath());
        client.subscribe(Request::SUBSCRIBE_TO_QUESTION);
        ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 1; }));
        EXPECT_EQ(client.received[0].tag(), R::QUESTION_NOTIFICATION);
        EXPECT_EQ(serialsOf(client.received[0]), (std::vector<quint32>{1, 2, 3}));
        // Index 1 is the camera's question, second in the order asked. The whole question is kept,
        // not just its serial.
        EXPECT_EQ(client.received[0].question(1).mediadevice().name(), "zoom");

        client.answer(2);
        client.answer(9);                        // nothing waits for it
        client.answer(3, vk::APP_MAC_FIREWALL);  // not the interface's
        // Used as a marker: packets of one connection are handled in order, so once this is
        // answered the three answers before it have been dealt with. It also shows that none of
        // them drew a reply.
        client.subscribe(Request::GET_CERTIFICATE_REQUEST);
        ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 2; }));
        EXPECT_EQ(client.received[1].tag(), R::GET_CERTIFICATE_RESPONSE) << "nothing sent back for an answer";
        EXPECT_EQ(waitingSerials(*configd), (std::vector<quint32>{1, 3}));
    }

    // They outlive the daemon; muted, it drops the answers it is sent.
    ASSERT_TRUE(configd->restart());
    // The predicate picks the requests to leave unanswered; true for all mutes the daemon
    // altogether.
    configd->setUnanswered([](const Request &) { return true; });
    RawClient client(configd->socketPath());
    client.answer(1);
    // Three answers before the restart and this one make four: the records survive the restart,
    // and a dropped request is still recorded.
    ASSERT_TRUE(KRTest::waitFor([&] { return configd->records(Request::ANSWER_TO_QUESTION_REQUEST).size() == 4; }));
    EXPECT_EQ(waitingSerials(*configd), (std::vector<quint32>{1, 3}));
    // The same connection is served again from here on, so muting does not cost the client its
    // connection.
    configd->setUnanswered(nullptr);
    client.subscribe(Request::SUBSCRIBE_TO_QUESTION);
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 1; }));
    EXPECT_EQ(serialsOf(client.received[0]), (std::vector<quint32>{1, 3}));

    // Answered: a later subscriber gets nothing.
    client.answer(1);
    client.answer(3);
    RawClient later(configd->socketPath());
    later.subscribe(Request::SUBSCRIBE_TO_QUESTION);
    // That no questions came cannot be waited for. This answer comes after the place where their
    // notification would have been, so finding it alone shows that there was none.
    later.subscribe(Request::GET_CERTIFICATE_REQUEST);
    ASSERT_TRUE(KRTest::waitFor([&] { return !later.received.empty(); }));
    EXPECT_EQ(later.tags(), QList<int>{R::GET_CERTIFICATE_RESPONSE});
    EXPECT_TRUE(configd->waitingQuestions().empty());
}

// The component that asked stops or exits: its questions are no longer
// asked; the other component's still are.
TEST_F(FakeConfigD, AQuestionIsNoLongerAskedOnceItsComponentStopsOrExits)
{
    struct Case
    {
        const char *name;
        // Ends the firewall in one of three ways: by the daemon's own call, by information saying
        // that it exited, or by a client's request.
        std::function<void(KRFakeConfigD &)> end;
    };
    const Case cases[] = {
        {"stopped", [](KRFakeConfigD &daemon) { daemon.stopComponent(vk::APP_MAC_FIREWALL); }},
        {"exited",
         [](KRFakeConfigD &daemon) {
             // A copy of the current information, so the exit is added to what the daemon already
             // knows about the component.
             vk::AppInfo info = *daemon.info(vk::APP_MAC_FIREWALL);
             info.set_exit_time(1);
             info.set_exit_code(vk::EC_APP_CRASHED);
             daemon.setInfo(info);
         }},
        {"stopped by the interface",
         [](KRFakeConfigD &daemon) {
             RawClient client(daemon.socketPath());
             Request stop;
             stop.set_tag(Request::STOP_FIREWALL_REQUEST);
             client.send(stop);
             // This client has subscribed to nothing, so what it receives is the answer to the
             // stop. Waiting for it means the firewall has been stopped before the client goes out
             // of scope and the row goes on to its checks.
             ASSERT_TRUE(KRTest::waitFor([&] { return !client.received.empty(); }));
         }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The previous row ended the component, so each row starts it again before asking in its
        // name.
        configd->startComponent(vk::APP_MAC_FIREWALL);
        configd->pushQuestions({firewallQuestion(1), cameraQuestion(2)});
        row.end(*configd);
        // Serial 1 is the firewall's and goes with it; serial 2 is the camera's and stays.
        EXPECT_EQ(waitingSerials(*configd), std::vector<quint32>{2});
        RawClient client(configd->socketPath());
        client.subscribe(Request::SUBSCRIBE_TO_QUESTION);
        ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 1; }));
        EXPECT_EQ(serialsOf(client.received[0]), std::vector<quint32>{2});
        client.answer(2);
        // Answering the camera's question leaves nothing waiting, so the next row can use serials
        // 1 and 2 again from an empty list.
        ASSERT_TRUE(KRTest::waitFor([&] { return configd->waitingQuestions().empty(); }));
    }
}

} // namespace
