/*
 * Runs a client channel against a fake daemon on a local socket and checks both ends: the requests
 * the fake records and the results the registered blocks receive. A test prepares the fake, opens
 * the channel, registers a block on the handler of the answer's tag, then sends and waits. Answers
 * are delivered by the event loop, so a block registered straight after the channel is created or
 * before a request is sent is in place in time. The waits stop as soon as their condition holds,
 * so draining events afterwards is what brings a surplus call to light.
 */
#include "KR/configd/KRConfigDPublicConnection.h"
#include "tests/KR/configd/ConfigDTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeConfigD.h"

#include "schema/mac_gui_config.pb.h"
#include "schema/root_config.pb.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace KRConfigDTest;
using PublicRequest = vk::Public2ConfigdMessage;
using Fault = KRFakeConfigDFault;

namespace {

// The subscriptions every new channel sends, in order.
const std::vector<std::pair<int, int>> kInitialRequests = {
    {PublicRequest::SUBSCRIBE_TO_CONFIG, 1},   {PublicRequest::SUBSCRIBE_TO_CONFIG, 1},   {PublicRequest::SUBSCRIBE_TO_CONFIG, 102},
    {PublicRequest::SUBSCRIBE_TO_CONFIG, 103}, {PublicRequest::SUBSCRIBE_TO_CONFIG, 100}, {PublicRequest::SUBSCRIBE_TO_CONFIG, 4},
    {PublicRequest::SUBSCRIBE_TO_CONFIG, 104}, {PublicRequest::SUBSCRIBE_TO_APPINFO, 0},  {PublicRequest::SUBSCRIBE_TO_INCIDENTS, 0},
    {PublicRequest::SUBSCRIBE_TO_STAT, 0},     {PublicRequest::SUBSCRIBE_TO_UPDATE, 0},   {PublicRequest::SUBSCRIBE_TO_MESSAGE, 0},
    {PublicRequest::SUBSCRIBE_TO_QUESTION, 0},
};

// Holds one fake daemon and at most one channel. The tests differ in what must be set on the fake
// before the channel connects, so SetUp starts only the daemon and each test creates the channel
// itself, through open() or directly. The table of failures calls SetUp and TearDown once per row,
// so both have to work when run repeatedly on one object.
class PublicChannel : public ::testing::Test
{
public:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so a test never runs with an
        // unusable directory or a daemon that did not start.
        ASSERT_TRUE(m_Dir.isValid());
        configd = KRFakeConfigD::create(m_Dir.filePath(QStringLiteral("configd.sock")));
        ASSERT_TRUE(configd->start());
    }
    void TearDown() override
    {
        // The channel goes before the daemon, so that it ends by its own destruction and not by
        // seeing the connection drop. The drain then runs whatever the two left in the event queue
        // before the next test or table row begins.
        channel.reset();
        configd.reset();
        KRTest::drainEvents();
    }

    // A channel whose initial subscriptions the fake has received.
    void open()
    {
        channel = KRConfigDPublicConnection::create(configd->socketPath());
        ASSERT_TRUE(channel);
        // Waits for 13 records: seven configuration subscriptions and six of other kinds. A test
        // that goes on to count or compare records needs this, because the requests reach the fake
        // only while the event loop runs. A failed assertion leaves just this helper, not the test
        // that called it.
        ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() >= int(kInitialRequests.size()); }));
    }
    // Holds back everything the fake sends until released.
    void holdAnswers() { configd->addFault({Fault::Drop, 0, 0, 0, -1}); }
    // Takes the first connection the fake lists, which suits tests with a single channel. With no
    // connection, value(0) gives a default value where plain indexing would be out of range.
    int connection() const { return configd->connectionIds().value(0); }

    // Waits for the fake to record a request of the tag (the n-th one).
    KRFakeConfigDRecord waitForRequest(int tag, int n = 1)
    {
        // The size is compared with at least n, so n counts from one over all records of the tag
        // since the fake started, not since the call. A non-fatal check is used because gtest's
        // fatal ones need a function returning void. After a timeout value(n - 1) returns a
        // default record and the caller's own checks run on that.
        EXPECT_TRUE(KRTest::waitFor([&] { return configd->records(tag).size() >= n; })) << "request " << tag;
        return configd->records(tag).value(n - 1);
    }

    // Declared first and so destroyed last: the directory holding the socket file outlives both
    // the daemon and the channel.
    QTemporaryDir m_Dir;
    std::shared_ptr<KRFakeConfigD> configd;
    std::shared_ptr<KRConfigDPublicConnection> channel;
};


TEST_F(PublicChannel, FirstPacketsOnTheWireAreTheDoubledFirstSubscriptionThenTheRest)
{
    open();
    const auto &records = configd->records();
    ASSERT_EQ(records.size(), int(kInitialRequests.size()));
    for (int i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(records[i].decoded);
        EXPECT_EQ(records[i].request.tag(), kInitialRequests[i].first);
        // A zero in the table stands for a request with no application, so the field must be
        // absent and not merely zero. For {SUBSCRIBE_TO_STAT, 0} has_app() must be false; for
        // {SUBSCRIBE_TO_CONFIG, 102} it must be true and app() must be 102.
        EXPECT_EQ(records[i].request.has_app(), kInitialRequests[i].second != 0);
        if (kInitialRequests[i].second) {
            EXPECT_EQ(records[i].request.app(), kInitialRequests[i].second);
        }
        EXPECT_FALSE(records[i].request.has_token());
    }
    // Later envelopes go out once.
    channel->getCertificate();
    waitForRequest(PublicRequest::GET_CERTIFICATE_REQUEST);
    // Waiting for the first certificate request cannot show that no second copy follows. The
    // barrier comes before the count so that a duplicate still on its way would be included in it.
    ASSERT_TRUE(KRTest::wireBarrier(*configd));
    EXPECT_EQ(configd->records(PublicRequest::GET_CERTIFICATE_REQUEST).size(), 1);
    // Seven configuration requests leave six applications, since the doubled subscription to
    // application 1 collapses in the set.
    EXPECT_EQ(configd->configSubscriptions(connection()), (std::set<int>{1, 4, 100, 102, 103, 104}));
    for (int tag : {70, 91, 100, 110, 130, 140})
        EXPECT_TRUE(configd->isSubscribed(connection(), tag)) << tag;
}

TEST_F(PublicChannel, TheAnswerToTheSecondCopyIsTheFirstOneDispatched)
{
    vk::AppConfig root;
    root.set_app(vk::APP_CONFIGD);
    // Asking for the mutable extension is enough to make it present, though empty, so the
    // configuration carries its component message.
    root.MutableExtension(vk::configd_config);
    configd->setConfig(root); // revision 1
    channel = KRConfigDPublicConnection::create(configd->socketPath());
    ASSERT_TRUE(channel);
    std::vector<quint32> revisions;
    // No event has been processed by the test since the channel was created, so the block is
    // registered before the first answer is delivered. That matters because the final comparison
    // needs revision 1 to be seen.
    channel->handler<KRConfigAnyHandler>(vk::Configd2PublicMessage::CONFIG_NOTIFICATION)
        ->registerProcessingBlock(
            [&](const std::shared_ptr<const google::protobuf::Message> &, quint32 revision) {
                revisions.push_back(revision);
                // Returning true keeps the block registered; the second revision below could not
                // reach it otherwise.
                return true;
            },
            vk::APP_CONFIGD, false);
    // The answers to both copies arrive; one is dropped.
    ASSERT_TRUE(KRTest::waitFor([&] { return !revisions.empty(); }));
    // Storing the same content again still raises the revision to 2 and notifies subscribers. If
    // neither copy's answer had been dropped the list would begin 1, 1 and the comparison with {1,
    // 2} would fail; if both had been, the wait above would time out.
    configd->setConfig(root);
    ASSERT_TRUE(KRTest::waitFor([&] { return revisions.size() == 2; }));
    EXPECT_EQ(revisions, (std::vector<quint32>{1, 2}));
}

// The daemon answers the two copies of the first subscription in any order
// with the rest: the first packet is read as any other, and one
// configuration of application 1 is dropped wherever it comes.
TEST_F(PublicChannel, OneCopysAnswerIsDroppedWhereverItComes)
{
    vk::AppConfig root;
    root.set_app(vk::APP_CONFIGD);
    root.MutableExtension(vk::configd_config);
    vk::Configd2PublicMessage own;
    own.set_tag(vk::Configd2PublicMessage::CONFIG_NOTIFICATION);
    *own.mutable_config() = root;
    own.set_config_revision(7);
    // The fake's own answers are held back so that the packets sent by hand below are the first
    // the channel reads. The fault has to be in place before open(), and it is cleared only after
    // all 13 requests have been recorded.
    holdAnswers();
    open();
    std::vector<KRErrorOpt> results;
    std::vector<quint32> revisions;
    channel->handler<KRErrorHandler>(vk::Configd2PublicMessage::START_SENTRA_RESPONSE)
        ->registerProcessingBlock([&](const KRErrorOpt &error) { results.push_back(error); });
    channel->handler<KRConfigAnyHandler>(vk::Configd2PublicMessage::CONFIG_NOTIFICATION)
        ->registerProcessingBlock(
            [&](const std::shared_ptr<const google::protobuf::Message> &, quint32 revision) {
                revisions.push_back(revision);
                return true;
            },
            vk::APP_CONFIGD, false);
    configd->clearFaults();
    // An unrelated answer with error 61 takes the first place, followed by two identical
    // configurations of revision 7. A channel that simply threw away its first packet would lose
    // the error and deliver 7 twice. The right result is one error and a single 7.
    configd->send(withError(answer(vk::Configd2PublicMessage::START_SENTRA_RESPONSE), 61)); // the first packet
    configd->send(own);
    configd->send(own);
    ASSERT_TRUE(KRTest::waitFor([&] { return !results.empty() && !revisions.empty(); }));
    // The wait ends at the first revision, so the queue is emptied here to let a wrongly kept
    // second copy show up before the lists are compared.
    KRTest::drainEvents();
    ASSERT_EQ(results.size(), 1u) << "the first packet is an answer like any other";
    EXPECT_TRUE(results.front());
    EXPECT_EQ(revisions, (std::vector<quint32>{7})) << "one copy dropped";
    EXPECT_TRUE(channel->isOpen());
}

// What every handler's pending registrations see when the channel breaks.
TEST_F(PublicChannel, AFailureClosesTheChannelAndReachesEveryHandler)
{
    struct Case
    {
        const char *name;
        std::function<void(PublicChannel &)> breakIt;
        quint64 code;
        bool beforeOpening; // a fault set up before the channel opens
    };
    // Each row names a way to break the connection and the code that pending blocks must then see.
    // The fourth number of a fault is how many packets pass before it strikes: 1 spoils the second
    // packet, 3 closes after the third, and leaving it out hits the first. Faults on packets need
    // the fake to answer the subscriptions, so they are set before the channel is created; the
    // other rows act on a channel that is already subscribed.
    const Case cases[] = {
        {"garbage second packet", [](PublicChannel &t) { t.configd->addFault({Fault::Garbage, 0, 0, 1}); },
         KRIOErrorBadMessage, true},
        {"oversize packet", [](PublicChannel &t) { t.configd->addFault({Fault::Oversize, 0, 0, 1}); },
         KRIOErrorMessageTooLong, true},
        {"oversize first packet", [](PublicChannel &t) { t.configd->addFault({Fault::Oversize}); },
         KRIOErrorMessageTooLong, true},
        {"daemon closes after the third packet", [](PublicChannel &t) { t.configd->addFault({Fault::Close, 0, 0, 3}); },
         KRIOErrorConnectionReset, true},
        {"daemon exits", [](PublicChannel &t) { t.configd->stop(); }, KRIOErrorConnectionReset, false},
        {"daemon closes the connection", [](PublicChannel &t) { t.configd->closeConnection(); },
         KRIOErrorConnectionReset, false},
        {"owner closes", [](PublicChannel &t) { t.channel->close(); }, KRIOErrorCancelled, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets its own daemon and channel, so a fault or a closed connection cannot carry
        // over. The fixture's own TearDown still runs after the loop and finds both pointers
        // empty, which reset() accepts.
        SetUp();
        KRTest::LogCapture log(KRLogLevelInfo);
        if (row.beforeOpening)
            row.breakIt(*this);
        else
            holdAnswers();
        channel = KRConfigDPublicConnection::create(configd->socketPath());
        ASSERT_TRUE(channel);
        using PublicAnswer = vk::Configd2PublicMessage;

        std::vector<QString> calls;
        // Records a call as name and code in one string, so a block called with the wrong error,
        // or with none, differs from the expected entry as plainly as one that was not called. The
        // blocks capture this and the list by reference, so the channel has to be gone before the
        // row's locals are; TearDown at the end of the row sees to that.
        auto note = [&](const QString &name, const KRErrorOpt &error) {
            calls.push_back(name + (error ? QStringLiteral("!%1").arg(error->code()) : QStringLiteral("!none")));
        };
        channel->handler<KRErrorHandler>(PublicAnswer::STOP_FIREWALL_RESPONSE)->registerProcessingBlock([&](const KRErrorOpt &e) { note("error", e); });
        channel->handler<KRAnySocketInfoHandler>(PublicAnswer::GET_MESHD_RESPONSE)
            ->registerProcessingBlock([&](const std::optional<QString> &path, const KRErrorOpt &e) { note(path ? "socket+path" : "socket", e); });
        channel->handler<KRGetCertificateHandler>(PublicAnswer::GET_CERTIFICATE_RESPONSE)
            ->registerProcessingBlock([&](const std::optional<QByteArray> &, const KRErrorOpt &e) { note("certificate", e); });
        channel->handler<KRCheckTokenHandler>(PublicAnswer::CHECK_TOKEN_RESPONSE)
            ->registerProcessingBlock([&](const std::optional<QByteArray> &, const std::optional<vk::TokenPassport> &,
                                          const KRErrorOpt &e) { note("token", e); });
        channel->handler<KRSetConfigAnyHandler>(PublicAnswer::SET_CONFIG_RESPONSE)
            ->registerProcessingBlock([&](const KRErrorOpt &e) { note("setconfig", e); }, vk::APP_MAC_GUI);
        channel->handler<KRFCheckSocketInfoHandler>(PublicAnswer::GET_FCHECK_RESPONSE)
            ->registerProcessingBlock([&](const std::optional<QString> &, const KRErrorOpt &e) { note("fcheck", e); }, 501);
        channel->handler<KRNetIncidentHandler>(PublicAnswer::INCIDENTS_NOTIFICATION)
            ->registerProcessingBlock([&](const vk::NetIncident *, const KRErrorOpt &e) { note("incident", e); return true; },
                                      vk::APP_MAC_FIREWALL);
        channel->handler<KRQuestionHandler>(PublicAnswer::QUESTION_NOTIFICATION)
            ->registerProcessingBlock([&](const vk::Question *, const KRErrorOpt &e) { note("question", e); return true; },
                                      vk::APP_MAC_FIREWALL);
        channel->handler<KRHQMessageHandler>(PublicAnswer::MESSAGE_NOTIFICATION)
            ->registerProcessingBlock([&](const vk::Message *, const KRErrorOpt &e) { note("message", e); return true; });
        // Subscribers of latest values are dropped without a call.
        channel->handler<KRAppInfoHandler>(PublicAnswer::APPINFO_NOTIFICATION)
            ->registerProcessingBlock([&](const vk::AppInfo &) { note("info", std::nullopt); return true; }, vk::APP_CONFIGD, false);
        channel->handler<KRUpdateInfoHandler>(PublicAnswer::UPDATE_NOTIFICATION)
            ->registerProcessingBlock([&](const vk::UpdateInfo &) { note("update", std::nullopt); return true; }, false);

        int closed = 0;
        bool openInsideClose = false;
        auto slot = channel->waitForClosed([&] {
            ++closed;
            openInsideClose = channel->isOpen();
        });
        if (!row.beforeOpening) {
            ASSERT_TRUE(KRTest::waitFor([&] { return configd->records().size() >= int(kInitialRequests.size()); }));
            row.breakIt(*this);
        }
        // Nine is the number of registered blocks that take an error. The wait is for at least
        // nine, and the drain after it lets extra calls arrive before the exact comparison.
        ASSERT_TRUE(KRTest::waitFor([&] { return calls.size() >= 9; }));
        KRTest::drainEvents();

        EXPECT_EQ(closed, 1);
        EXPECT_TRUE(openInsideClose); // subscribers run before the transport closes
        EXPECT_FALSE(channel->isOpen());
        ASSERT_TRUE(channel->error());
        EXPECT_TRUE(isIOError(channel->error(), row.code)) << channel->error()->description().toStdString();
        const QString e = QStringLiteral("!%1").arg(row.code);
        std::vector<QString> expected;
        for (const char *name : {"error", "socket", "certificate", "token", "setconfig", "fcheck", "incident", "question", "message"})
            expected.push_back(QString::fromLatin1(name) + e);
        // The order in which the handlers are told is not part of what is checked, so both lists
        // are sorted. Duplicates survive sorting, so a block called twice still makes the lists
        // differ.
        std::sort(calls.begin(), calls.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("ipc pipe closed (%1)").arg(channel->error()->description())), 1);

        // Nothing more reaches anybody; a second close fires nobody.
        channel->close();
        KRTest::drainEvents();
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(calls.size(), 9u);
        TearDown();
    }
}

TEST_F(PublicChannel, WaitForClosedOnAClosedChannelCallsOnceOnALaterTurn)
{
    open();
    channel->close();
    int calls = 0;
    auto slot = channel->waitForClosed([&] { ++calls; });
    // Checked before the event loop runs: the callback must not be called from inside
    // waitForClosed, where the caller does not yet hold the returned slot.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(KRTest::waitFor([&] { return calls == 1; }));
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);

    // A wait given up before the close is not called.
    open();
    int given = 0;
    auto dropped = channel->waitForClosed([&] { ++given; });
    dropped->unsubscribe();
    channel->close();
    // Nothing is expected to happen, so there is no condition to wait for. Draining gives a
    // wrongly kept callback its chance to run before the counter is read.
    KRTest::drainEvents();
    EXPECT_EQ(given, 0);
}

TEST_F(PublicChannel, NothingListeningGivesNoChannelAndOnlyDebugLines)
{
    KRTest::LogCapture log(KRLogLevelWarning);
    // Two ways of having no listener: a path where no socket was ever made, and the path of a
    // daemon that has stopped. Both must give a null channel at once, without an error for the
    // caller to handle.
    EXPECT_FALSE(KRConfigDPublicConnection::create(m_Dir.filePath(QStringLiteral("missing.sock"))));
    configd->stop();
    EXPECT_FALSE(KRConfigDPublicConnection::create(configd->socketPath()));
    KRTest::drainEvents();
    // Checked before the debug capture is set up. A missing daemon may be mentioned at debug
    // level, but must not leave a line at warning level or above.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    KRTest::LogCapture debug(KRLogLevelDebug);
    EXPECT_FALSE(KRConfigDPublicConnection::create(configd->socketPath()));
    EXPECT_EQ(debug.count(QStringLiteral("[DEBUG]"), QStringLiteral("cannot connect to ") + configd->socketPath()), 1);
}


using PublicAnswer = vk::Configd2PublicMessage;

// What a block received, as text: "payload!code" (code "none" on success).
using Results = std::vector<QString>;

// Joins payload and code so that one string comparison covers both. A path without an error gives
// "/run/se!none"; a missing path with error 10 gives "-!10"; an answer that carries only an error
// has an empty payload and gives "!none" or "!49".
QString outcome(const QString &payload, const KRErrorOpt &error)
{
    return payload + (error ? QStringLiteral("!%1").arg(error->code()) : QStringLiteral("!none"));
}

// One exchange from end to end. The test calls run, waits for the fake to record requestTag,
// passes that record to checkRequest and compares the joined results with expected. A new row must
// put at least one entry into the results, or the wait for them runs out.
struct RequestCase
{
    const char *name;
    // Registers on the handler of the answer, then sends.
    std::function<void(KRConfigDPublicConnection &, Results &)> run;
    int requestTag;
    std::function<void(const PublicRequest &)> checkRequest;
    const char *expected;
};

const QByteArray kToken = QByteArrayLiteral("tok\x00en");

// Builds the table with blocks made by small factories. The rows are used after this function has
// returned, so they capture the factories by copy; capturing them by reference would leave them
// dangling. The blocks themselves keep a reference to the caller's results, which must therefore
// live until the answer has come.
std::vector<RequestCase> requestCases()
{
    auto errorBlock = [](Results &results) {
        return [&results](const KRErrorOpt &e) { results.push_back(outcome(QString(), e)); };
    };
    auto socketBlock = [](Results &results) {
        return [&results](const std::optional<QString> &path, const KRErrorOpt &e) {
            results.push_back(outcome(path.value_or(QStringLiteral("-")), e));
        };
    };
    auto noFields = [](const PublicRequest &r) {
        EXPECT_FALSE(r.has_app() || r.has_uid() || r.has_token() || r.has_config());
    };
    // Comparing the token also proves it is present, because an absent one reads as an empty
    // string and differs from kToken.
    auto tokenOnly = [](const PublicRequest &r) {
        EXPECT_EQ(QByteArray::fromStdString(r.token()), kToken);
        EXPECT_FALSE(r.has_app() || r.has_config() || r.has_hq_data());
    };
    std::vector<RequestCase> cases = {
        {"scan engine socket",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRAnySocketInfoHandler>(PublicAnswer::GET_SE_RESPONSE)->registerProcessingBlock(socketBlock(r));
             c.getScanEngineSocket();
         },
         PublicRequest::GET_SE_REQUEST, noFields, "/run/se!none"},
        {"mesh socket not installed",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRAnySocketInfoHandler>(PublicAnswer::GET_MESHD_RESPONSE)->registerProcessingBlock(socketBlock(r));
             c.getMeshDSocket();
         },
         PublicRequest::GET_MESHD_REQUEST, noFields, "-!10"},
        {"file checker socket for a user",
         [=](KRConfigDPublicConnection &c, Results &r) {
             // The block is registered under user 501, the same number the request carries, since
             // answers of this tag are matched by user as well.
             c.handler<KRFCheckSocketInfoHandler>(PublicAnswer::GET_FCHECK_RESPONSE)->registerProcessingBlock(socketBlock(r), 501);
             c.getFileCheckSocketForUid(501);
         },
         PublicRequest::GET_FCHECK_REQUEST, [](const PublicRequest &q) { EXPECT_EQ(q.uid(), 501u); }, "/run/fc501!none"},
        {"configuration",
         [](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRConfigAnyHandler>(PublicAnswer::GET_CONFIG_RESPONSE)
                 ->registerProcessingBlock(
                     [&r](const std::shared_ptr<const google::protobuf::Message> &config, quint32 revision) {
                         // The descriptor's name shows which message the block is handed: the
                         // component message, MacGUIConfig, not the AppConfig envelope around it.
                         // The revision is 1 although the test stores no configuration, so the
                         // fake already has one.
                         r.push_back(QStringLiteral("%1@%2!none")
                                         .arg(QString::fromStdString(config->GetDescriptor()->name()))
                                         .arg(revision));
                         // Returning false gives up the registration after one answer. The block
                         // refers to the results of a single row, so it must not stay behind when
                         // the loop moves on.
                         return false;
                     },
                     vk::APP_MAC_GUI, false);
             c.getConfigFor(vk::APP_MAC_GUI);
         },
         PublicRequest::GET_CONFIG_REQUEST, [](const PublicRequest &q) { EXPECT_EQ(q.app(), vk::APP_MAC_GUI); }, "MacGUIConfig@1!none"},
        {"default configuration",
         [](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRConfigAnyHandler>(PublicAnswer::GET_DEFAULT_CONFIG_RESPONSE)
                 ->registerProcessingBlock(
                     [&r](const std::shared_ptr<const google::protobuf::Message> &config, quint32) {
                         r.push_back(QStringLiteral("%1!none").arg(QString::fromStdString(config->GetDescriptor()->name())));
                         return false;
                     },
                     vk::APP_CONFIGD, false);
             c.getDefaultConfigFor(vk::APP_CONFIGD);
         },
         PublicRequest::GET_DEFAULT_CONFIG_REQUEST, [](const PublicRequest &q) { EXPECT_EQ(q.app(), vk::APP_CONFIGD); }, "RootConfig!none"},
        {"start file monitor",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::START_SENTRA_RESPONSE)->registerProcessingBlock(errorBlock(r));
             c.startSentraGuard();
         },
         PublicRequest::START_SENTRA_REQUEST, noFields, "!none"},
        {"stop file monitor with a token",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::STOP_SENTRA_RESPONSE)->registerProcessingBlock(errorBlock(r));
             c.stopSentraGuardUsingToken(kToken);
         },
         PublicRequest::STOP_SENTRA_REQUEST, tokenOnly, "!none"},
        {"stop file monitor without a token is refused",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::STOP_SENTRA_RESPONSE)->registerProcessingBlock(errorBlock(r));
             // Nothing is refused on the client's side: the request still goes out, without a
             // token field, and error 49 comes back in the daemon's answer.
             c.stopSentraGuardUsingToken(std::nullopt);
         },
         PublicRequest::STOP_SENTRA_REQUEST, noFields, "!49"},
        {"start web monitor",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::START_GATE_RESPONSE)->registerProcessingBlock(errorBlock(r));
             c.startSentraGate();
         },
         PublicRequest::START_GATE_REQUEST, noFields, "!none"},
        {"stop web monitor",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::STOP_GATE_RESPONSE)->registerProcessingBlock(errorBlock(r));
             c.stopSentraGateUsingToken(kToken);
         },
         PublicRequest::STOP_GATE_REQUEST, tokenOnly, "!none"},
        {"start firewall",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::START_FIREWALL_RESPONSE)->registerProcessingBlock(errorBlock(r));
             c.startFirewall();
         },
         PublicRequest::START_FIREWALL_REQUEST, noFields, "!none"},
        {"stop firewall",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::STOP_FIREWALL_RESPONSE)->registerProcessingBlock(errorBlock(r));
             c.stopFirewallUsingToken(kToken);
         },
         PublicRequest::STOP_FIREWALL_REQUEST, tokenOnly, "!none"},
        {"certificate",
         [](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRGetCertificateHandler>(PublicAnswer::GET_CERTIFICATE_RESPONSE)
                 ->registerProcessingBlock([&r](const std::optional<QByteArray> &data, const KRErrorOpt &e) {
                     r.push_back(outcome(QString::fromLatin1(data.value_or("-")), e));
                 });
             c.getCertificate();
         },
         PublicRequest::GET_CERTIFICATE_REQUEST, noFields, "CERT!none"},
        {"connect to the central server",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::CONNECT_TO_HQ_RESPONSE)->registerProcessingBlock(errorBlock(r));
             // The message lives on the stack of this lambda, so the call has to take what it
             // needs from it before it returns.
             vk::HQConnection data;
             data.set_server("hq.example");
             c.connectToHqUsingData(&data, kToken);
         },
         PublicRequest::CONNECT_TO_HQ_REQUEST,
         [](const PublicRequest &q) {
             EXPECT_EQ(q.hq_data().server(), "hq.example");
             EXPECT_EQ(QByteArray::fromStdString(q.token()), kToken);
         },
         "!none"},
        {"disconnect from the central server",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::DISCONNECT_FROM_HQ_RESPONSE)->registerProcessingBlock(errorBlock(r));
             c.disconnectFromHqUsingToken(kToken);
         },
         PublicRequest::DISCONNECT_FROM_HQ_REQUEST, tokenOnly, "!none"},
        {"start update",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::START_UPDATE_RESPONSE)->registerProcessingBlock(errorBlock(r));
             c.startUpdate();
         },
         PublicRequest::START_UPDATE_REQUEST, [](const PublicRequest &q) { EXPECT_EQ(q.app(), vk::APP_MAC_GUI); }, "!none"},
        {"stop update refused",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::STOP_UPDATE_RESPONSE)->registerProcessingBlock(errorBlock(r));
             c.stopUpdate();
         },
         PublicRequest::STOP_UPDATE_REQUEST, noFields, "!69"},
        {"check token",
         [](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRCheckTokenHandler>(PublicAnswer::CHECK_TOKEN_RESPONSE)
                 ->registerProcessingBlock([&r](const std::optional<QByteArray> &token,
                                                const std::optional<vk::TokenPassport> &passport, const KRErrorOpt &e) {
                     // Checks that the token comes back along with its passport: an equal token
                     // gives 1 and process id 4242 gives "1/4242". A missing passport would show
                     // as -1.
                     r.push_back(outcome(QStringLiteral("%1/%2").arg(token == kToken).arg(passport ? passport->pid() : -1), e));
                 });
             c.checkToken(kToken);
         },
         PublicRequest::CHECK_TOKEN_REQUEST, tokenOnly, "1/4242!none"},
        {"revoke token",
         [=](KRConfigDPublicConnection &c, Results &r) {
             c.handler<KRErrorHandler>(PublicAnswer::REVOKE_TOKEN_RESPONSE)->registerProcessingBlock(errorBlock(r));
             c.revokeToken(kToken);
         },
         PublicRequest::REVOKE_TOKEN_REQUEST, tokenOnly, "!none"},
        {"answer to a question: nothing completes",
         [](KRConfigDPublicConnection &c, Results &r) {
             vk::Answer answer;
             answer.set_serial(7);
             answer.set_origin(vk::APP_MAC_FIREWALL);
             c.answer(&answer);
             // No answer exists for this request, so the row adds its own entry. Without it the
             // test would wait for a result that cannot come.
             r.push_back(QStringLiteral("sent"));
         },
         PublicRequest::ANSWER_TO_QUESTION_REQUEST,
         [](const PublicRequest &q) {
             EXPECT_EQ(q.answer().serial(), 7u);
             EXPECT_EQ(q.answer().origin(), vk::APP_MAC_FIREWALL);
         },
         "sent"},
    };
    return cases;
}


TEST_F(PublicChannel, EveryRequestGoesOutWithItsFieldsAndItsAnswerCompletesTheBlockOfItsTag)
{
    configd->setSocketPath(PublicRequest::GET_SE_REQUEST, QStringLiteral("/run/se"));
    configd->setFileCheckSocketPath(QStringLiteral("/run/fc501"), 501);
    configd->setCertificate(QByteArrayLiteral("CERT"));
    // The fake is told to fail this one request, which is where the 69 in the table comes from.
    configd->setError(PublicRequest::STOP_UPDATE_REQUEST, vk::EC_INVALID_STATE);
    // Accepts kToken alone. An absent or different token yields no passport, and the request is
    // answered with error 49.
    configd->setTokenChecker([](const QByteArray &token) -> std::optional<vk::TokenPassport> {
        if (token != kToken)
            return std::nullopt;
        vk::TokenPassport passport;
        passport.set_app(vk::APP_MAC_GUI);
        passport.set_pid(4242);
        return passport;
    });
    open();
    for (const RequestCase &row : requestCases()) {
        SCOPED_TRACE(row.name);
        Results results;
        // Tags can occur in more than one row, so the record is picked by its position. The second
        // row for STOP_SENTRA_REQUEST starts with before = 1 and waits for record 2; without this
        // it would check the earlier request, which does carry a token.
        const int before = configd->records(row.requestTag).size();
        row.run(*channel, results);
        const auto record = waitForRequest(row.requestTag, before + 1);
        row.checkRequest(record.request);
        ASSERT_TRUE(KRTest::waitFor([&] { return !results.empty(); }));
        // Gives a block that is completed twice the time to show it. The entries are joined with a
        // space, so a double call reads "!none !none" and does not match.
        KRTest::drainEvents();
        EXPECT_EQ(QStringList(results.begin(), results.end()).join(' ').toStdString(), row.expected);
    }
    EXPECT_TRUE(channel->isOpen());
}

TEST_F(PublicChannel, AConfigurationWithUnknownContentGoesBackIntact)
{
    // The interface's configuration as a newer daemon sends it: a field this
    // program does not know inside the component message.
    vk::AppConfig gui;
    gui.set_app(vk::APP_MAC_GUI);
    auto *typed = gui.MutableExtension(vk::mac_gui_config);
    typed->set_exe_path("/Applications/Velka.app");
    std::string unknown;
    unknown += char(0xF8); // field 9999, varint
    unknown += char(0xE0);
    unknown += char(0x04);
    unknown += char(0x2A);
    std::string known;
    typed->SerializePartialToString(&known);
    // Protobuf messages can be extended by appending encoded fields, so known bytes plus one extra
    // field parse as a single message. Parsing replaces the old content of typed, which is part of
    // gui, so the configuration stored in the fake carries the unknown field as well. The
    // assertion that follows makes sure it was kept and not discarded, or the rest of the test
    // would prove nothing.
    typed->ParsePartialFromString(known + unknown);
    ASSERT_EQ(typed->GetReflection()->GetUnknownFields(*typed).field_count(), 1);
    configd->setConfig(gui); // revision 1

    open();
    auto configs = channel->handler<KRConfigAnyHandler>(PublicAnswer::CONFIG_NOTIFICATION);
    // Registered once the subscription's answer has been delivered, so that
    // the latest value is given once (see StoredAtArrivalDeliveredOnALaterTurn).
    ASSERT_TRUE(KRTest::waitFor([&] { return configs->latest(vk::APP_MAC_GUI).has_value(); }));
    // The value can be stored before its delivery has run. Registering in between could hand over
    // revision 1 twice, and the list would read {1, 1} where {1, 2} is expected.
    KRTest::drainEvents();
    std::shared_ptr<const google::protobuf::Message> received;
    std::vector<quint32> revisions;
    configs->registerProcessingBlock(
            [&](const std::shared_ptr<const google::protobuf::Message> &config, quint32 revision) {
                received = config;
                revisions.push_back(revision);
                return true;
            },
            vk::APP_MAC_GUI, true);
    ASSERT_TRUE(KRTest::waitFor([&] { return received != nullptr; }));

    // Sent back unchanged, as the settings model does with a whole message.
    std::vector<KRErrorOpt> answers;
    channel->handler<KRSetConfigAnyHandler>(PublicAnswer::SET_CONFIG_RESPONSE)
        ->registerProcessingBlock([&](const KRErrorOpt &error) { answers.push_back(error); }, vk::APP_MAC_GUI);
    vk::AppConfig back;
    back.set_app(vk::APP_MAC_GUI);
    // A copy through the generic Message interface needs both sides to be of the same type, and it
    // takes unknown fields along. Rebuilding the message field by field would lose them.
    back.MutableExtension(vk::mac_gui_config)->CopyFrom(*received);
    channel->setConfig(&back, std::nullopt);
    const auto record = waitForRequest(PublicRequest::SET_CONFIG_REQUEST);
    EXPECT_FALSE(record.request.has_token());
    std::string sent, original;
    record.request.config().GetExtension(vk::mac_gui_config).SerializePartialToString(&sent);
    typed->SerializePartialToString(&original);
    // Comparing the encoded bytes covers the unknown field too, which a comparison of the known
    // fields would miss.
    EXPECT_EQ(sent, original);

    // Answered, then notified with the next revision.
    ASSERT_TRUE(KRTest::waitFor([&] { return !answers.empty() && revisions.size() == 2; }));
    EXPECT_FALSE(answers.front());
    EXPECT_EQ(revisions, (std::vector<quint32>{1, 2}));
    EXPECT_EQ(configd->configRevision(vk::APP_MAC_GUI), 2u);
}

TEST_F(PublicChannel, AnEnvelopeWithoutAListedTagIsDroppedNotTakenForTagOne)
{
    struct Case
    {
        const char *name;
        Fault fault;
    };
    // Both rows look alike to the reader. In proto2 an enum value that is not listed goes to the
    // unknown fields, so the tag counts as unset and its getter returns the default. The channel
    // therefore has to check that the tag is present before it looks for a handler.
    const Case cases[] = {
        {"unknown tag", {Fault::UnknownTag, PublicAnswer::GET_SE_RESPONSE}},
        {"missing tag", {Fault::MissingTag, PublicAnswer::GET_SE_RESPONSE}},
    };
    configd->setSocketPath(PublicRequest::GET_SE_REQUEST, QStringLiteral("/run/se"));
    open();
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        KRTest::LogCapture log(KRLogLevelWarning);
        Results results;
        channel->handler<KRAnySocketInfoHandler>(PublicAnswer::GET_SE_RESPONSE)
            ->registerProcessingBlock([&](const std::optional<QString> &path, const KRErrorOpt &e) {
                results.push_back(outcome(path.value_or("-"), e));
            });
        configd->addFault(row.fault);
        channel->getScanEngineSocket();
        // There is no answer to wait for, so the warning marks the moment the damaged envelope was
        // handled. Only after that does an empty list mean that the block was passed over.
        ASSERT_TRUE(KRTest::waitFor([&] { return log.count(QStringLiteral("[WARNING]"), QStringLiteral("dropped a message")) == 1; }));
        KRTest::drainEvents();
        EXPECT_TRUE(results.empty());
        EXPECT_TRUE(channel->isOpen());

        // The fault is used up by the first answer. The block was not completed by the dropped
        // envelope and is still registered, so a second request is enough to complete it, once.
        channel->getScanEngineSocket();
        ASSERT_TRUE(KRTest::waitFor([&] { return !results.empty(); }));
        EXPECT_EQ(results, Results({QStringLiteral("/run/se!none")}));
    }
}

TEST_F(PublicChannel, AnswersOfTagsWithoutAHandlerAreDropped)
{
    open();
    Results results;
    channel->handler<KRErrorHandler>(PublicAnswer::START_FIREWALL_RESPONSE)
        ->registerProcessingBlock([&](const KRErrorOpt &e) { results.push_back(outcome(QString(), e)); });
    // Each of these tags must have no handler, and its envelope carries an error, so one delivered
    // to the wrong block would show up as a code other than "none".
    for (int tag : {11, 40, 41, 43, 50, 51, 90, 120, 150}) {
        EXPECT_FALSE(channel->objectAtIndexedSubscript(tag)) << tag;
        configd->send(withError(answer(static_cast<PublicAnswer::MessageTag>(tag)), vk::EC_PROTOCOL_VIOLATION));
    }
    // Sent last on the same connection, so its arrival shows that the nine envelopes before it
    // have been read. A single "!none" means that none of them reached this block or closed the
    // channel.
    configd->send(answer(PublicAnswer::START_FIREWALL_RESPONSE));
    ASSERT_TRUE(KRTest::waitFor([&] { return !results.empty(); }));
    KRTest::drainEvents();
    EXPECT_EQ(results, Results({QStringLiteral("!none")}));
    EXPECT_TRUE(channel->isOpen());

    // Three configuration handlers, separate objects; one handler per tag.
    std::set<KRConfigDMessageHandler *> distinct;
    int count = 0;
    // Walks past the highest tag in use here, 150, and counts the tags that have a handler. Equal
    // totals for tags and distinct objects, 32 each, show that no handler serves two tags. Adding
    // or removing a handler means changing both numbers.
    for (int tag = 0; tag <= 160; ++tag) {
        if (const auto handler = channel->objectAtIndexedSubscript(tag)) {
            distinct.insert(handler.get());
            ++count;
        }
    }
    EXPECT_EQ(count, 32);
    EXPECT_EQ(int(distinct.size()), 32);
}

TEST_F(PublicChannel, TwoSetConfigurationsOfOneApplicationCompleteOnTheFirstAnswer)
{
    open();
    Results results;
    auto handler = channel->handler<KRSetConfigAnyHandler>(PublicAnswer::SET_CONFIG_RESPONSE);
    vk::AppConfig sentra;
    sentra.set_app(vk::APP_MAC_SENTRA);
    sentra.MutableExtension(vk::mac_gui_config); // any content: the fake stores it whole
    // Rejects every token, so both requests are answered with error 49.
    configd->setTokenChecker([](const QByteArray &) { return std::optional<vk::TokenPassport>(); });
    handler->registerProcessingBlock([&](const KRErrorOpt &e) { results.push_back(outcome("a", e)); }, vk::APP_MAC_SENTRA);
    channel->setConfig(&sentra, kToken);
    // Both blocks are registered under the same application with no wait in between. Answers are
    // matched by application and carry nothing that ties them to one request, so the first can
    // complete both blocks, in the order they were registered.
    handler->registerProcessingBlock([&](const KRErrorOpt &e) { results.push_back(outcome("b", e)); }, vk::APP_MAC_SENTRA);
    channel->setConfig(&sentra, kToken);
    ASSERT_TRUE(KRTest::waitFor([&] { return results.size() == 2; }));
    // Makes sure the second request was received as well, so that its answer can arrive during the
    // drain. It must find nobody waiting: the results stay at two and the handler has no
    // registration left.
    waitForRequest(PublicRequest::SET_CONFIG_REQUEST, 2);
    KRTest::drainEvents();
    EXPECT_EQ(results, Results({QStringLiteral("a!49"), QStringLiteral("b!49")}));
    EXPECT_FALSE(handler->canHandleMessage());
}

TEST_F(PublicChannel, AnAnswerMissingTheFieldItIsMatchedByStillCompletes)
{
    // A path is set so that the socket answer would succeed if it were complete. The error 4 and
    // the missing path expected below then come from the absent field alone.
    configd->setFileCheckSocketPath(QStringLiteral("/run/fc"));
    open();
    Results results;
    channel->handler<KRCheckTokenHandler>(PublicAnswer::CHECK_TOKEN_RESPONSE)
        ->registerProcessingBlock([&](const std::optional<QByteArray> &token, const std::optional<vk::TokenPassport> &,
                                      const KRErrorOpt &e) { results.push_back(outcome(token ? "token" : "-", e)); });
    auto sockets = channel->handler<KRFCheckSocketInfoHandler>(PublicAnswer::GET_FCHECK_RESPONSE);
    for (quint32 uid : {501u, 502u}) {
        sockets->registerProcessingBlock(
            [&, uid](const std::optional<QString> &path, const KRErrorOpt &e) {
                results.push_back(outcome(QStringLiteral("%1:%2").arg(uid).arg(path.value_or("-")), e));
            },
            uid);
    }
    // The fault names the answer's tag, a count of one and the number of the field to leave out:
    // the token here, the user id in the next line.
    configd->addFault({Fault::MissingField, PublicAnswer::CHECK_TOKEN_RESPONSE, 0, 0, 1, 0, PublicAnswer::kTokenFieldNumber});
    configd->addFault({Fault::MissingField, PublicAnswer::GET_FCHECK_RESPONSE, 0, 0, 1, 0, PublicAnswer::kUidFieldNumber});
    channel->checkToken(kToken);
    channel->getFileCheckSocketForUid(501);
    ASSERT_TRUE(KRTest::waitFor([&] { return results.size() == 3; }));
    KRTest::drainEvents();
    // Without a user id the answer cannot be assigned, so the blocks of 501 and 502 both end with
    // error 4, although only 501 was asked for. Leaving them pending would make their owners wait
    // for good. One damaged answer for the token and one for the socket thus give three results,
    // and the channel stays open.
    EXPECT_EQ(results, Results({QStringLiteral("-!4"), QStringLiteral("501:-!4"), QStringLiteral("502:-!4")}));
    EXPECT_TRUE(channel->isOpen());
}

} // namespace
