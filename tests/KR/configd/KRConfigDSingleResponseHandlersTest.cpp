/*
 * Drives the handlers that complete one registered block with one daemon answer. The checks cover
 * the life of the pending block, which is the same for each handler, and the values a handler
 * takes out of its envelope. A recorder block turns the arguments it is called with into a Call, a
 * line of text plus an error, so blocks with different signatures share one comparison. The first
 * test runs one script over the factories of allMembers(), the second walks the table of
 * valueCases() through direct and queued delivery, and the others use single handlers.
 */
#include "KR/configd/KRConfigDSingleResponseHandlers.h"
#include "tests/KR/configd/ConfigDTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KRConfigDTest;

namespace {

// What one block received: the payload rendered as text, and the error.
struct Call
{
    // The parts joined by one space in argument order, without the error: a token and a passport
    // give "<ab> passport(pid 77)", and a block that takes an error alone leaves an empty string.
    QString payload;
    KRErrorOpt error;
};
using Calls = std::shared_ptr<std::vector<Call>>;

// The text overloads give each kind of value its own delimiters. A bare dash is an absent
// optional, which stays distinct from an empty string, rendered as two quotes.
QString text(const std::optional<QString> &value)
{
    return value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("-");
}
// Hex keeps unprintable bytes comparable as text: the bytes 01 02 become <0102>, and the letter k
// becomes <6b>.
QString text(const std::optional<QByteArray> &value)
{
    return value ? QStringLiteral("<%1>").arg(QString::fromLatin1(value->toHex())) : QStringLiteral("-");
}
// Converted to UTC first, so that the expected strings hold in whatever time zone the test runs.
QString text(const std::optional<QDateTime> &value)
{
    return value ? value->toUTC().toString(Qt::ISODate) : QStringLiteral("-");
}
// A passport that was never filled in reads pid 0, which tells an empty passport from an absent
// one.
QString text(const std::optional<vk::TokenPassport> &value)
{
    return value ? QStringLiteral("passport(pid %1)").arg(value->pid()) : QStringLiteral("-");
}

// The generic lambda takes any argument list, so one recorder fits blocks with an error alone or
// with one or two values beside it. The log is shared by value and outlives the handler if a block
// is released late.
template <class Handler>
typename Handler::Block recorder(const Calls &calls)
{
    return [calls](const auto &...args) {
        Call call;
        QStringList parts;
        auto add = [&](const auto &arg) {
            // Decided at compile time for each argument: text() has no overload for an error, so
            // an ordinary if would not compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(arg)>, KRErrorOpt>)
                call.error = arg;
            else
                parts << text(arg);
        };
        (add(args), ...);
        call.payload = parts.join(QLatin1Char(' '));
        calls->push_back(call);
    };
}

// The same behaviour on every member, one member per instance.
struct AnyHandler
{
    const char *name;
    std::function<std::shared_ptr<KRConfigDMessageHandler>()> create;
    // Takes the base type so that a loop can treat the members alike; the concrete type with the
    // block's signature is recovered inside.
    std::function<void(KRConfigDMessageHandler &, const Calls &)> registerRecorder;
    std::function<std::unique_ptr<google::protobuf::Message>()> plainAnswer;
};

// Binds a handler type to an answer it accepts and hides both behind std::function. The envelope
// stays in the closure and is copied for each plainAnswer() call.
template <class Handler, class Envelope>
AnyHandler member(const char *name, Envelope envelope)
{
    return AnyHandler{
        name,
        [] { return std::make_shared<Handler>(); },
        [](KRConfigDMessageHandler &handler, const Calls &calls) {
            // Valid only because create and registerRecorder of one entry come from the same
            // Handler; a handler of another entry would make this cast undefined.
            static_cast<Handler &>(handler).registerProcessingBlock(recorder<Handler>(calls));
        },
        [envelope] { return std::unique_ptr<google::protobuf::Message>(new Envelope(envelope)); },
    };
}

// The answers here have to lead to a call without an error, since the life-cycle test expects
// success. KRErrorHandler stands twice because it takes both public and admin envelopes.
std::vector<AnyHandler> allMembers()
{
    // A check-token answer with neither token nor error is reported as a bad message, so this one
    // needs a token to count as success.
    Public token = answer(Public::CHECK_TOKEN_RESPONSE);
    token.set_token("t");
    return {
        member<KRErrorHandler>("error", answer(Public::START_SENTRA_RESPONSE)),
        member<KRErrorHandler>("admin error", adminAnswer(Admin::CONNECT_TO_HQ_RESPONSE)),
        member<KRAnySocketInfoHandler>("socket", answer(Public::GET_SE_RESPONSE)),
        member<KRGetCertificateHandler>("certificate", answer(Public::GET_CERTIFICATE_RESPONSE)),
        member<KRCheckTokenHandler>("check token", token),
        member<KRRequestTokenHandler>("request token", adminAnswer(Admin::GET_TOKEN_RESPONSE)),
        member<KRRollbackUpdateHandler>("rollback", adminAnswer(Admin::ROLLBACK_UPDATE_RESPONSE)),
    };
}

} // namespace

TEST(KRConfigDSingleResponseHandlers, EveryMemberReplacesCompletesOnceAndFailsPending)
{
    for (const AnyHandler &member : allMembers()) {
        SCOPED_TRACE(member.name);
        auto handler = member.create();
        // One log per registered block shows which block was called, not just that some block was.
        auto first = std::make_shared<std::vector<Call>>();
        auto second = std::make_shared<std::vector<Call>>();
        EXPECT_FALSE(handler->canHandleMessage());

        // The replaced block is cancelled on a later turn; the answer goes to
        // the block pending when it is delivered.
        member.registerRecorder(*handler, first);
        member.registerRecorder(*handler, second);
        EXPECT_TRUE(first->empty());
        EXPECT_TRUE(handler->canHandleMessage());
        auto envelope = member.plainAnswer();
        // The handler has to take what it needs during this call: a check-token answer read after
        // the Clear below would have lost its token and come out as a bad message.
        handler->asyncPerformMessage(*envelope);
        envelope->Clear(); // the channel reuses its envelope at once
        EXPECT_TRUE(second->empty());
        ASSERT_TRUE(KRTest::waitFor([&] { return !first->empty() && !second->empty(); }));
        // Gives a wrong second call time to arrive, so the size checks below prove exactly one
        // call.
        KRTest::drainEvents();
        ASSERT_EQ(first->size(), 1u);
        EXPECT_TRUE(isIOError(first->front().error, KRIOErrorCancelled));
        ASSERT_EQ(second->size(), 1u);
        EXPECT_FALSE(second->front().error) << second->front().error->description().toStdString();
        EXPECT_FALSE(handler->canHandleMessage());

        // A failure completes the pending block at once, without payload;
        // on an idle handler it does nothing.
        auto third = std::make_shared<std::vector<Call>>();
        member.registerRecorder(*handler, third);
        handler->flowError(KRIOError(KRIOErrorConnectionReset));
        ASSERT_EQ(third->size(), 1u);
        EXPECT_TRUE(isIOError(third->front().error, KRIOErrorConnectionReset));
        // Quotes and angle brackets mark strings and bytes, so their absence shows that no such
        // value came with the failure. The dash of an absent optional is allowed.
        EXPECT_FALSE(third->front().payload.contains(QLatin1Char('"')) || third->front().payload.contains('<'));
        handler->flowError(KRIOError(KRIOErrorConnectionReset));
        EXPECT_EQ(third->size(), 1u);
        EXPECT_FALSE(handler->canHandleMessage());
    }
}

namespace {

struct ValueCase
{
    const char *name;
    std::function<std::shared_ptr<KRConfigDMessageHandler>(const Calls &)> create;
    std::function<std::unique_ptr<google::protobuf::Message>()> envelope;
    const char *payload;
    // One row uses 0 as a real error code, so the absence of an error needs a negative value.
    int vkError; // -1: no error
    // When not zero, this decides the check and vkError is ignored.
    quint64 ioError = 0;
};

// Returns a factory and not a handler, because a row runs twice and a block is used up by its
// first answer.
template <class Handler>
std::function<std::shared_ptr<KRConfigDMessageHandler>(const Calls &)> make()
{
    return [](const Calls &calls) {
        auto handler = std::make_shared<Handler>();
        handler->registerProcessingBlock(recorder<Handler>(calls));
        return handler;
    };
}

// The fill functions assign the whole message first and set single fields afterwards; the other
// way round the assignment would wipe those fields.
template <class Envelope>
std::function<std::unique_ptr<google::protobuf::Message>()> env(std::function<void(Envelope &)> fill)
{
    return [fill] {
        auto message = std::make_unique<Envelope>();
        fill(*message);
        return std::unique_ptr<google::protobuf::Message>(std::move(message));
    };
}

// Rows with both an error and a value fix how the two combine: socket path, requested token and
// check token pass both on, while certificate and rollback withhold the value.
std::vector<ValueCase> valueCases()
{
    return {
        {"error code with text", make<KRErrorHandler>(),
         env<Public>([](Public &m) { m = withError(answer(Public::STOP_SENTRA_RESPONSE), vk::EC_INVALID_TOKEN); }), "",
         vk::EC_INVALID_TOKEN},
        {"unlisted error code is not success", make<KRErrorHandler>(),
         env<Public>([](Public &m) { m = withError(answer(Public::STOP_SENTRA_RESPONSE), 4242); }), "", 4242},
        {"error code 0 still an error value", make<KRErrorHandler>(),
         env<Public>([](Public &m) { m = withError(answer(Public::STOP_SENTRA_RESPONSE), 0); }), "", 0},
        {"admin error", make<KRErrorHandler>(),
         env<Admin>([](Admin &m) { m = withError(adminAnswer(Admin::CONNECT_TO_HQ_RESPONSE), vk::EC_AUTH_FAILED); }),
         "", vk::EC_AUTH_FAILED},
        {"socket path", make<KRAnySocketInfoHandler>(),
         env<Public>([](Public &m) {
             m = answer(Public::GET_GATED_RESPONSE);
             m.set_socket_path("/run/gated.sock");
         }),
         "\"/run/gated.sock\"", -1},
        {"socket path with error keeps the path", make<KRAnySocketInfoHandler>(),
         env<Public>([](Public &m) {
             m = withError(answer(Public::GET_GATED_RESPONSE), vk::EC_NO_GATED);
             m.set_socket_path("/run/gated.sock");
         }),
         "\"/run/gated.sock\"", vk::EC_NO_GATED},
        {"socket without path", make<KRAnySocketInfoHandler>(),
         env<Public>([](Public &m) { m = answer(Public::GET_GATED_RESPONSE); }), "-", -1},
        {"certificate", make<KRGetCertificateHandler>(),
         env<Public>([](Public &m) {
             m = answer(Public::GET_CERTIFICATE_RESPONSE);
             m.set_certificate(std::string("\x01\x02", 2));
         }),
         "<0102>", -1},
        {"certificate with error gives no data", make<KRGetCertificateHandler>(),
         env<Public>([](Public &m) {
             m = withError(answer(Public::GET_CERTIFICATE_RESPONSE), vk::EC_NOT_READY);
             m.set_certificate("x");
         }),
         "-", vk::EC_NOT_READY},
        {"check token with passport", make<KRCheckTokenHandler>(),
         env<Public>([](Public &m) {
             m = answer(Public::CHECK_TOKEN_RESPONSE);
             m.set_token(std::string("\xab", 1));
             m.mutable_token_passport()->set_pid(77);
         }),
         "<ab> passport(pid 77)", -1},
        {"check token without passport gives an empty one", make<KRCheckTokenHandler>(),
         env<Public>([](Public &m) {
             // No passport is set here, yet the block gets a default one and not an absent one,
             // because the token is present.
             m = answer(Public::CHECK_TOKEN_RESPONSE);
             m.set_token(std::string("\xab", 1));
         }),
         "<ab> passport(pid 0)", -1},
        {"check token error with token passes both", make<KRCheckTokenHandler>(),
         env<Public>([](Public &m) {
             m = withError(answer(Public::CHECK_TOKEN_RESPONSE), vk::EC_INVALID_TOKEN);
             m.set_token(std::string("\xab", 1));
         }),
         "<ab> passport(pid 0)", vk::EC_INVALID_TOKEN},
        {"check token without token completes with its error", make<KRCheckTokenHandler>(),
         env<Public>([](Public &m) { m = withError(answer(Public::CHECK_TOKEN_RESPONSE), vk::EC_INVALID_TOKEN); }),
         "- -", vk::EC_INVALID_TOKEN},
        {"check token without token or error is a bad message", make<KRCheckTokenHandler>(),
         env<Public>([](Public &m) { m = answer(Public::CHECK_TOKEN_RESPONSE); }), "- -", -1, KRIOErrorBadMessage},
        {"requested token", make<KRRequestTokenHandler>(),
         env<Admin>([](Admin &m) {
             m = adminAnswer(Admin::GET_TOKEN_RESPONSE);
             m.set_token("k");
         }),
         "<6b>", -1},
        {"requested token with error keeps the token", make<KRRequestTokenHandler>(),
         env<Admin>([](Admin &m) {
             m = withError(adminAnswer(Admin::GET_TOKEN_RESPONSE), vk::EC_NOT_AUTHORIZED);
             m.set_token("k");
         }),
         "<6b>", vk::EC_NOT_AUTHORIZED},
        {"rollback at 0 is 1970", make<KRRollbackUpdateHandler>(),
         env<Admin>([](Admin &m) {
             m = adminAnswer(Admin::ROLLBACK_UPDATE_RESPONSE);
             // A zero that was set is a valid time, while the last row, with the field never set,
             // gives none. The handler therefore has to test for presence and not compare with
             // zero.
             m.set_timestamp(0);
         }),
         "1970-01-01T00:00:00Z", -1},
        {"rollback time", make<KRRollbackUpdateHandler>(),
         env<Admin>([](Admin &m) {
             m = adminAnswer(Admin::ROLLBACK_UPDATE_RESPONSE);
             // Seconds since 1970: 19675 days make 1699920000, and the remaining 80000 seconds are
             // 22:13:20 on 14 November 2023.
             m.set_timestamp(1700000000);
         }),
         "2023-11-14T22:13:20Z", -1},
        {"rollback with error gives no time", make<KRRollbackUpdateHandler>(),
         env<Admin>([](Admin &m) {
             m = withError(adminAnswer(Admin::ROLLBACK_UPDATE_RESPONSE), vk::EC_INVALID_STATE);
             m.set_timestamp(5);
         }),
         "-", vk::EC_INVALID_STATE},
        {"rollback without time", make<KRRollbackUpdateHandler>(),
         env<Admin>([](Admin &m) { m = adminAnswer(Admin::ROLLBACK_UPDATE_RESPONSE); }), "-", -1},
    };
}

} // namespace

TEST(KRConfigDSingleResponseHandlers, AnswerValuesReachTheBlock)
{
    for (const ValueCase &row : valueCases()) {
        SCOPED_TRACE(row.name);
        // performMessage completes the block during the call, asyncPerformMessage on a later turn;
        // both must give the same result. Handler and envelope are made anew for each path.
        for (const bool async : {false, true}) {
            auto calls = std::make_shared<std::vector<Call>>();
            auto handler = row.create(calls);
            auto envelope = row.envelope();
            if (async) {
                handler->asyncPerformMessage(*envelope);
                EXPECT_TRUE(calls->empty());
                ASSERT_TRUE(KRTest::waitFor([&] { return !calls->empty(); }));
            } else {
                handler->performMessage(*envelope);
            }
            ASSERT_EQ(calls->size(), 1u);
            EXPECT_EQ(calls->front().payload.toStdString(), row.payload);
            const KRErrorOpt &error = calls->front().error;
            // The order matters: a row that expects an I/O error also has vkError -1, and testing
            // that first would demand no error at all.
            if (row.ioError)
                EXPECT_TRUE(isIOError(error, row.ioError));
            else if (row.vkError < 0)
                EXPECT_FALSE(error) << error->description().toStdString();
            else
                EXPECT_TRUE(isVKError(error, row.vkError)) << (error ? error->description().toStdString() : "none");
        }
    }
}

TEST(KRConfigDSingleResponseHandlers, ErrorTextComesFromTheAnswer)
{
    auto calls = std::make_shared<std::vector<Call>>();
    auto handler = make<KRErrorHandler>()(calls);
    handler->performMessage(withError(answer(Public::STOP_FIREWALL_RESPONSE), vk::EC_INVALID_TOKEN, "token expired"));
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_EQ(calls->front().error->localizedDescription(), QStringLiteral("token expired"));
}

TEST(KRConfigDSingleResponseHandlers, BlockMayRegisterItsSuccessorFromInsideItsCall)
{
    auto handler = std::make_shared<KRErrorHandler>();
    std::vector<QString> order;
    // The handler stores this block, so the block holds the handler weakly; a strong capture would
    // be a cycle that keeps both alive.
    handler->registerProcessingBlock([&, weak = std::weak_ptr<KRErrorHandler>(handler)](const KRErrorOpt &) {
        order.push_back(QStringLiteral("first"));
        // Takes effect after this call: not cleared by the completion that
        // is running, not called by this answer.
        weak.lock()->registerProcessingBlock([&](const KRErrorOpt &) { order.push_back(QStringLiteral("second")); });
        // Until the running block returns, the handler counts as idle even though a successor has
        // been registered.
        EXPECT_FALSE(weak.lock()->canHandleMessage());
    });
    handler->performMessage(answer(Public::START_GATE_RESPONSE));
    ASSERT_EQ(order.size(), 1u);
    EXPECT_TRUE(handler->canHandleMessage());
    handler->performMessage(answer(Public::START_GATE_RESPONSE));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order.back(), QStringLiteral("second"));
    KRTest::drainEvents();
    EXPECT_EQ(order.size(), 2u); // nothing was replaced, so nothing cancelled
}

TEST(KRConfigDSingleResponseHandlers, DeliveryAfterTheHandlerIsGoneDoesNothing)
{
    auto calls = std::make_shared<std::vector<Call>>();
    auto handler = make<KRAnySocketInfoHandler>()(calls);
    handler->asyncPerformMessage(answer(Public::GET_SE_RESPONSE));
    // The delivery is already queued when the last reference goes, so it has to find out that its
    // handler no longer exists.
    handler.reset();
    KRTest::drainEvents();
    EXPECT_TRUE(calls->empty());
}

// A request given up drops its pending block without a call; the number of
// a block replaced since drops nothing (the later one stays).
TEST(KRConfigDSingleResponseHandlers, UnregisterDropsOnlyItsOwnPendingBlock)
{
    auto calls = std::make_shared<std::vector<Call>>();
    auto handler = std::make_shared<KRErrorHandler>();
    // The number returned identifies this registration and is what a caller needs to withdraw its
    // own request later.
    const quint64 first = handler->registerProcessingBlock(recorder<KRErrorHandler>(calls));
    handler->unregister(first);
    EXPECT_FALSE(handler->canHandleMessage());
    handler->performMessage(answer(Public::START_GATE_RESPONSE));
    KRTest::drainEvents();
    EXPECT_TRUE(calls->empty());

    const quint64 replaced = handler->registerProcessingBlock(recorder<KRErrorHandler>(calls));
    const quint64 current = handler->registerProcessingBlock(recorder<KRErrorHandler>(calls));
    EXPECT_NE(replaced, current);
    // The one call so far is the cancellation of the replaced block; waiting for it here keeps it
    // apart from the answer below.
    ASSERT_TRUE(KRTest::waitFor([&] { return calls->size() == 1; })) << "the replaced one is cancelled";
    // If a stale number hit the current block, one caller giving up would silently end the wait of
    // another.
    handler->unregister(replaced);
    EXPECT_TRUE(handler->canHandleMessage());
    handler->performMessage(answer(Public::START_GATE_RESPONSE));
    ASSERT_EQ(calls->size(), 2u);
    EXPECT_FALSE(calls->back().error);
}
