/*
 * Adapts one daemon connection to the general channel interface: nearly every method passes
 * straight to the connection, and the channel keeps no state besides that reference. Registrations
 * take another path: the tag selects the handler object that owns the blocks, the cast application
 * number serves as its key, and a small lambda reorders or fills in arguments where the two block
 * signatures differ. Requests return nothing, so a caller registers its block first and then
 * sends. Where a registration number is returned, it goes back to unregister() together with the
 * same tag, and 0 means that nothing was registered.
 */
#include "KR/configd/KRConfigDPublicChannel.h"

#include "KR/configd/KRConfigDPublicConnection.h"
#include "schema/hqconnection.pb.h"
#include "schema/question.pb.h"
#include "schema/token_passport.pb.h"

namespace {

using Tag = vk::Configd2PublicMessage;

vk::Application application(int value)
{
    // Keys only: never passed to a generated setter.
    return static_cast<vk::Application>(value);
}

// The handler of a tag, of the expected class; a tag of another class is a
// programming error.
template <class T>
std::shared_ptr<T> handlerOf(const KRConfigDPublicConnection &connection, int tag)
{
    // The lookup yields null when the tag has no handler of class T, so T and the tag must be
    // changed together.
    auto handler = connection.handler<T>(tag);
    // Q_ASSERT_X disappears from builds with QT_NO_DEBUG. A mismatch then comes back as null,
    // which is why the callers still test the result.
    Q_ASSERT_X(handler, "KRConfigDPublicChannel", "no handler of that class for the tag");
    return handler;
}

} // namespace

// Returns null when no connection can be made, so a channel made here has a connection.
std::shared_ptr<KRConfigDChannel> KRConfigDPublicChannel::create(const QString &socketPath)
{
    auto connection = KRConfigDPublicConnection::create(socketPath);
    if (!connection)
        return nullptr;
    return std::make_shared<KRConfigDPublicChannel>(std::move(connection));
}

// The connection must not be null: the other methods dereference it without a test.
KRConfigDPublicChannel::KRConfigDPublicChannel(std::shared_ptr<KRConfigDPublicConnection> connection)
    : m_Connection(std::move(connection))
{
}

KRConfigDPublicChannel::~KRConfigDPublicChannel() = default;

bool KRConfigDPublicChannel::isOpen() const
{
    return m_Connection->isOpen();
}

KRErrorOpt KRConfigDPublicChannel::error() const
{
    return m_Connection->error();
}

void KRConfigDPublicChannel::close()
{
    m_Connection->close();
}

std::shared_ptr<KRSignalSlotBase> KRConfigDPublicChannel::waitForClosed(std::function<void()> block)
{
    return m_Connection->waitForClosed(std::move(block));
}

std::shared_ptr<KRSignalSlotBase> KRConfigDPublicChannel::subscribeToReceived(std::function<void()> block)
{
    return m_Connection->subscribeToReceived(std::move(block));
}

void KRConfigDPublicChannel::subscribeAgain()
{
    m_Connection->subscribeAgain();
}

std::vector<int> KRConfigDPublicChannel::configSubscriptions() const
{
    const auto &applications = KRConfigDPublicConnection::configSubscriptions();
    // The braces choose the iterator-range constructor, since the iterators are not ints
    // themselves, and each element is converted to int. The result is a copy the caller may
    // change.
    return {applications.begin(), applications.end()};
}

std::shared_ptr<KRSignalSlotBase>
KRConfigDPublicChannel::subscribeToConfigsReceived(std::function<void(int tag, int application)> block)
{
    return m_Connection->subscribeToConfigsReceived(std::move(block));
}

// The tag selects one of several configuration handlers, each with its own blocks and latest
// values, so a block registered under tag 20 is not called for an answer with tag 21. With
// retrieveLatest the block may run before this returns, when the caller does not have the number
// yet.
quint64 KRConfigDPublicChannel::registerConfig(int tag, int app, KRConfigBlock block, bool retrieveLatest)
{
    auto handler = handlerOf<KRConfigAnyHandler>(*m_Connection, tag);
    if (!handler)
        return 0;
    return handler->registerProcessingBlock(
        [block = std::move(block)](const std::shared_ptr<const google::protobuf::Message> &config, quint32 revision) {
            // A null configuration skips the block and returns true, which keeps the registration.
            // The block gets a reference without shared ownership, so it must copy what it needs
            // after it returns.
            return config ? block(*config, revision) : true;
        },
        application(app), retrieveLatest);
}

// The handler's registration number is dropped here, so a caller can end the registration only by
// returning false from the block.
void KRConfigDPublicChannel::registerAppInfo(int app, KRAppInfoBlock block, bool retrieveLatest)
{
    if (auto handler = handlerOf<KRAppInfoHandler>(*m_Connection, Tag::APPINFO_NOTIFICATION))
        handler->registerProcessingBlock(std::move(block), application(app), retrieveLatest);
}

void KRConfigDPublicChannel::registerAppStat(int app, KRAppStatBlock block, bool retrieveLatest)
{
    if (auto handler = handlerOf<KRAppStatHandler>(*m_Connection, Tag::STAT_NOTIFICATION))
        handler->registerProcessingBlock(std::move(block), application(app), retrieveLatest);
}

void KRConfigDPublicChannel::registerUpdateInfo(KRUpdateInfoBlock block, bool retrieveLatest)
{
    if (auto handler = handlerOf<KRUpdateInfoHandler>(*m_Connection, Tag::UPDATE_NOTIFICATION))
        handler->registerProcessingBlock(std::move(block), retrieveLatest);
}

// Answers are matched by application, not by request. If two blocks wait for application 5, the
// first answer for 5 completes both with the same error. The handler accepts messages only while a
// block is active, so register before setConfig().
quint64 KRConfigDPublicChannel::registerSetConfig(int app, KRCompletion block)
{
    if (auto handler = handlerOf<KRSetConfigAnyHandler>(*m_Connection, Tag::SET_CONFIG_RESPONSE))
        return handler->registerProcessingBlock(std::move(block), application(app));
    return 0;
}

quint64 KRConfigDPublicChannel::registerError(int tag, KRCompletion block)
{
    if (auto handler = handlerOf<KRErrorHandler>(*m_Connection, tag))
        return handler->registerProcessingBlock(std::move(block));
    return 0;
}

quint64 KRConfigDPublicChannel::registerSocketPath(int tag, KRSocketPathBlock block)
{
    if (auto handler = handlerOf<KRAnySocketInfoHandler>(*m_Connection, tag)) {
        return handler->registerProcessingBlock(
            [block = std::move(block)](const std::optional<QString> &path, const KRErrorOpt &error) {
                // The handler reports the path first, the channel's block expects the error first.
                block(error, path);
            });
    }
    return 0;
}

// Each uid has one pending block. Registering twice for uid 501 cancels the first block on a later
// turn, and the first number then no longer matches, so unregistering with it leaves the second
// block alone.
quint64 KRConfigDPublicChannel::registerFileCheckSocket(quint32 uid, KRSocketPathBlock block)
{
    if (auto handler = handlerOf<KRFCheckSocketInfoHandler>(*m_Connection, Tag::GET_FCHECK_RESPONSE)) {
        return handler->registerProcessingBlock(
            [block = std::move(block)](const std::optional<QString> &path, const KRErrorOpt &error) {
                block(error, path);
            },
            uid);
    }
    return 0;
}

quint64 KRConfigDPublicChannel::registerCertificate(KRCertificateBlock block)
{
    if (auto handler = handlerOf<KRGetCertificateHandler>(*m_Connection, Tag::GET_CERTIFICATE_RESPONSE)) {
        return handler->registerProcessingBlock(
            [block = std::move(block)](const std::optional<QByteArray> &certificate, const KRErrorOpt &error) {
                // The optional is passed on as it is, so the block can tell a missing certificate
                // from an empty one.
                block(error, certificate);
            });
    }
    return 0;
}

quint64 KRConfigDPublicChannel::registerCheckToken(KRCheckTokenBlock block)
{
    if (auto handler = handlerOf<KRCheckTokenHandler>(*m_Connection, Tag::CHECK_TOKEN_RESPONSE)) {
        return handler->registerProcessingBlock([block = std::move(block)](const std::optional<QByteArray> &token,
                                                                           const std::optional<vk::TokenPassport> &passport,
                                                                           const KRErrorOpt &error) {
            // Missing values become an empty byte array and a default passport, so the block
            // cannot tell an absent token from an empty one.
            block(error, token.value_or(QByteArray()), passport.value_or(vk::TokenPassport()));
        });
    }
    return 0;
}

// Looks the handler up by its base class, so one method serves the tags of all handler classes,
// and a tag without a handler is ignored without an assertion. Only that tag's handler is asked,
// so the number must come from a registration under the same tag.
void KRConfigDPublicChannel::unregister(int tag, quint64 registration)
{
    // 0 is what a failed registration returns, so callers may pass it back unchecked.
    if (!registration)
        return;
    if (auto handler = m_Connection->handler<KRConfigDMessageHandler>(tag))
        handler->unregister(registration);
}

// Registering late is allowed: the handler keeps up to 256 unclaimed questions, and a 257th pushes
// out the oldest.
void KRConfigDPublicChannel::registerQuestion(int app, KRQuestionBlock block)
{
    if (auto handler = handlerOf<KRQuestionHandler>(*m_Connection, Tag::QUESTION_NOTIFICATION))
        handler->registerProcessingBlock(std::move(block), application(app));
}

// Unlike questions, incidents are not kept for a later registration, so register before they are
// expected.
void KRConfigDPublicChannel::registerNetIncident(int app, KRNetIncidentBlock block)
{
    if (auto handler = handlerOf<KRNetIncidentHandler>(*m_Connection, Tag::INCIDENTS_NOTIFICATION))
        handler->registerProcessingBlock(std::move(block), application(app));
}

// Blocks and messages share the fixed key 0, so each message is offered to all registered blocks.
void KRConfigDPublicChannel::registerHQMessage(KRHQMessageBlock block)
{
    if (auto handler = handlerOf<KRHQMessageHandler>(*m_Connection, Tag::MESSAGE_NOTIFICATION))
        handler->registerProcessingBlock(std::move(block));
}

void KRConfigDPublicChannel::getScanEngineSocket()
{
    m_Connection->getScanEngineSocket();
}

// The uid should be the one given to registerFileCheckSocket(), because the answer is matched to
// its block by uid.
void KRConfigDPublicChannel::getFileCheckSocketForUid(quint32 uid)
{
    m_Connection->getFileCheckSocketForUid(uid);
}

void KRConfigDPublicChannel::getDefaultConfigFor(int app)
{
    m_Connection->getDefaultConfigFor(application(app));
}

void KRConfigDPublicChannel::setConfig(const vk::AppConfig &config, const Token &token)
{
    // The connection takes a pointer, and the reference parameter ensures that it is not null.
    m_Connection->setConfig(&config, token);
}

void KRConfigDPublicChannel::startSentraGuard()
{
    m_Connection->startSentraGuard();
}

void KRConfigDPublicChannel::stopSentraGuardUsingToken(const Token &token)
{
    m_Connection->stopSentraGuardUsingToken(token);
}

void KRConfigDPublicChannel::startSentraGate()
{
    m_Connection->startSentraGate();
}

void KRConfigDPublicChannel::stopSentraGateUsingToken(const Token &token)
{
    m_Connection->stopSentraGateUsingToken(token);
}

void KRConfigDPublicChannel::getCertificate()
{
    m_Connection->getCertificate();
}

void KRConfigDPublicChannel::startFirewall()
{
    m_Connection->startFirewall();
}

void KRConfigDPublicChannel::stopFirewallUsingToken(const Token &token)
{
    m_Connection->stopFirewallUsingToken(token);
}

void KRConfigDPublicChannel::connectToHqUsingData(const vk::HQConnection &data, const Token &token)
{
    m_Connection->connectToHqUsingData(&data, token);
}

void KRConfigDPublicChannel::disconnectFromHqUsingToken(const Token &token)
{
    m_Connection->disconnectFromHqUsingToken(token);
}

void KRConfigDPublicChannel::startUpdate()
{
    m_Connection->startUpdate();
}

void KRConfigDPublicChannel::stopUpdate()
{
    m_Connection->stopUpdate();
}

void KRConfigDPublicChannel::checkToken(const QByteArray &token)
{
    m_Connection->checkToken(token);
}

void KRConfigDPublicChannel::revokeToken(const Token &token)
{
    m_Connection->revokeToken(token);
}

void KRConfigDPublicChannel::answer(const vk::Answer &answer)
{
    m_Connection->answer(&answer);
}
