/*
 * Turns each call to the agent into a protobuf request over a local socket and hands the answer to
 * the caller's reply. A request connects on demand, gets a serial, and waits in the session's
 * pending map with a time limit; received messages are matched to it by that serial. A handler is
 * taken out of the map before it is called, whether by an answer, a time-out, a broken connection
 * or destruction, and this keeps it from being called twice. After a break the next request opens
 * a new session. There are no locks: requests belong on the main thread.
 */
#include "KR/agent/KRVelkaAgentConnection.h"

#include "KR/agent/KRAgentTokenReply.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/io/KRConnection.h"
#include "KR/io/KRFileHandle.h"
#include "KR/io/KRPacket.h"
#include "KR/io/KRProtoIPC.h"
#include "base/KRScheduler.h"
#include "schema/agent_ipc.pb.h"

#include "KR/io/KRSocketSignature.h"

#include <QCoreApplication>
#include <QFile>

const QString KRCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
const QString KRDebugDescriptionErrorKey = QStringLiteral("NSDebugDescription");
// Only names the service in the error text here; the socket to connect to comes from the settings.
const QString KRVelkaAgentServiceName = QStringLiteral("com.velka.agent");
const QString KRAgentUnreachableErrorKey = QStringLiteral("KRAgentUnreachable");

// False for an absent error and for one without the mark, since a missing key yields an invalid
// QVariant, which converts to false.
bool KRIsAgentUnreachableError(const KRErrorOpt &error)
{
    return error && error->userInfo().value(KRAgentUnreachableErrorKey).toBool();
}

// One connection to the agent. A connection that could not reach the agent
// still exists until its break is reported, so that the requests made
// meanwhile learn why.
struct KRVelkaAgentConnection::Session
{
    // Null, like the channel, in a session that could not reach the agent.
    std::shared_ptr<KRConnection> connection;
    // Must be tested before use, because such a session has nothing to send on or close.
    std::shared_ptr<KRProtoIPC> channel;
    // The requests still waiting, by serial. Whoever removes an entry takes on the duty to call
    // its handler.
    std::map<quint32, Pending> pending;
    // Goes from false to true once and is not reset; callbacks that arrive late test it and do
    // nothing.
    bool broken = false;
};

namespace {

// The error with the mark of an agent that could not be reached.
KRError unreachable(const KRError &error)
{
    // Works on a copy, so the domain, the code and the other entries of the error stay as they
    // were.
    QVariantMap info = error.userInfo();
    info.insert(KRAgentUnreachableErrorKey, true);
    return KRError(error.domain(), error.code(), info);
}

// Builds the error for the case where not even a session could be made. It carries the same mark
// as unreachable(), so callers test both with KRIsAgentUnreachableError().
KRError noConnectionError(const KRVelkaAgentSettings &settings)
{
    QVariantMap info;
    info.insert(KRAgentUnreachableErrorKey, true);
    info.insert(KRDebugDescriptionErrorKey, QStringLiteral("connection to service named %1").arg(KRVelkaAgentServiceName));
    // Why no socket could be made, when it is the path.
    const QByteArray path = QFile::encodeName(settings.socketPath);
    // The limit counts encoded bytes, not characters: in UTF-8, 60 letters of two bytes each count
    // as 120. A path that is neither empty nor too long adds no description, as the cause then
    // lies elsewhere.
    if (path.isEmpty())
        info.insert(KRLocalizedDescriptionKey, QStringLiteral("no socket path is set"));
    else if (path.size() > KRSocketSignature::kMaxLocalPathLength)
        info.insert(KRLocalizedDescriptionKey, QStringLiteral("its socket path is longer than %1 bytes")
                                                   .arg(KRSocketSignature::kMaxLocalPathLength));
    return KRError(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted, info);
}

// The explicit length keeps zero bytes in binary data: the four bytes 'a', 0, 'b', 'c' arrive as
// four, where a plain C string would end after the first.
void setBytes(std::string *field, const QByteArray &bytes)
{
    field->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Whether a reply has what its kind of message and its request require.
bool isWellFormedReply(vk::AgentRequest::Operation operation, const vk::AgentMessage &reply)
{
    // Without a serial the reply cannot be tied to a request, even if the serial's default value
    // happens to match one.
    if (!reply.has_serial())
        return false;
    // Tested before the values, because a failed request has none to show: an error reply to
    // GET_VERSION is well formed without a text.
    if (reply.has_error())
        return reply.error().has_domain() && reply.error().has_code();
    switch (operation) {
    case vk::AgentRequest::GET_VERSION:
    case vk::AgentRequest::GET_PUBLIC_CHANNEL_SOCKET_PATH:
    case vk::AgentRequest::GET_LAUNCH_AGENT_REGISTRATION_COMMAND:
        return reply.has_text();
    case vk::AgentRequest::GET_AUT_TOKEN:
        return reply.has_token();
    // The other operations may leave their value out. Their handlers then read the protobuf
    // default, or test for it as the rollback does with its date.
    default:
        return true;
    }
}

// The agent's answer as (error, reply): a transport error, or the agent's own.
KRErrorOpt outcome(const KRErrorOpt &transportError, const vk::AgentMessage *reply)
{
    // Comes first because the handlers get a null reply together with a transport error.
    if (transportError)
        return transportError;
    // Neither an error nor a reply counts as a bad message, so a caller that sees no error may
    // dereference the reply.
    return reply ? KRAgentSocket::errorOf(*reply) : KRErrorOpt(KRIOError(KRIOErrorBadMessage));
}

} // namespace

// The settings are read once, on the first call; the connection itself is only opened by the first
// request.
const std::shared_ptr<KRVelkaAgentConnection> &KRVelkaAgentConnection::sharedConnection()
{
    // Never destroyed: it serves until the process ends.
    static const auto *shared = new std::shared_ptr<KRVelkaAgentConnection>(create(KRVelkaAgentSettings::shared()));
    return *shared;
}

std::shared_ptr<KRVelkaAgentConnection> KRVelkaAgentConnection::create(KRVelkaAgentSettings settings)
{
    return std::make_shared<KRVelkaAgentConnection>(std::move(settings));
}

KRVelkaAgentConnection::KRVelkaAgentConnection(KRVelkaAgentSettings settings)
    : m_Settings(std::move(settings))
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

KRVelkaAgentConnection::~KRVelkaAgentConnection()
{
    if (m_Connection) {
        // Taken out of the member first, so the object no longer has a session while this one is
        // being ended.
        auto session = std::move(m_Connection);
        session->broken = true;
        if (session->channel)
            session->channel->close();
        // Every reply is called once: the ones still waiting learn of the end
        // later (when there still is a loop to run them).
        for (auto &[serial, request] : session->pending) {
            if (!QCoreApplication::instance())
                break;
            // The task owns the handler and captures nothing of this object, which is gone by the
            // time it runs. Posting it also keeps callers' code from running inside the
            // destructor.
            performAfterDelay(0, KRRunLoopCommonModes(), [handler = std::move(request.handler)] {
                handler(KRIOError(KRIOErrorCancelled), nullptr);
            });
        }
    }
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

// The limit in seconds that send() arms for a request and requestTimedOut() reports in the log.
double KRVelkaAgentConnection::timeLimit(int operation)
{
    switch (operation) {
    case vk::AgentRequest::GET_AUT_TOKEN:
        // Derived from the token timeout, so a change of that constant moves this limit too: 10 s
        // there would give 20 s here.
        return 2 * KRAgentTokenReply::kTokenTimeout;
    case vk::AgentRequest::SET_CONFIG:
    case vk::AgentRequest::CONNECT_TO_HQ:
    case vk::AgentRequest::DISCONNECT_FROM_HQ:
    case vk::AgentRequest::SET_PRIVACY_PROTECTION_CONFIG:
        return kChangeTimeLimit;
    case vk::AgentRequest::ROLLBACK_UPDATE:
    case vk::AgentRequest::REMOVE:
    case vk::AgentRequest::COPY_ITEM:
    case vk::AgentRequest::MOVE_ITEM:
    case vk::AgentRequest::REMOVE_ITEM:
    case vk::AgentRequest::CREATE_DIRECTORY:
    case vk::AgentRequest::EXECUTE_SHELL_COMMAND:
    case vk::AgentRequest::SELF_REMOVE:
        return kFileTimeLimit;
    case vk::AgentRequest::DEPLOY_BUNDLE:
        return kDeployTimeLimit;
    // Takes the version, path and command questions, the terminate operations and the kernel
    // extension question. A new operation lands here as well, so a slow one needs a case of its
    // own above.
    default:
        return kQuestionTimeLimit;
    }
}

// Requests that were answered or given up no longer count, and without a session the result is 0.
int KRVelkaAgentConnection::pendingRequestCount() const
{
    return m_Connection ? int(m_Connection->pending.size()) : 0;
}

QString KRVelkaAgentConnection::logUUID() const
{
    return KRLogUUID("KRVelkaAgentConnection", this);
}

// Leaves m_Connection null when there is no socket, or when the connection or its channel cannot
// be made; the caller tells the two outcomes apart by that. In the remaining cases a session
// exists, even if the agent was not reached.
void KRVelkaAgentConnection::_connectToService()
{
    int fd = -1;
    // Must be filled by connect() for a result other than NoSocket and Connected, because it is
    // dereferenced below for the delayed break.
    KRErrorOpt error;
    const KRAgentSocket::Result result = KRAgentSocket::connect(m_Settings, &fd, &error);
    if (result == KRAgentSocket::NoSocket)
        return;
    auto session = std::make_shared<Session>();
    if (result == KRAgentSocket::Connected) {
        session->connection = KRConnection::create(std::make_shared<KRFileHandle>(fd, true));
        if (!session->connection)
            return;
        session->channel = KRProtoIPC::create(KRPacketReader::create(session->connection->rstream()),
                                              KRPacketWriter::create(session->connection->wstream()));
        if (!session->channel) {
            session->connection->close();
            return;
        }
    }
    // Set before receive() starts: breakSession() clears the member only if it holds this very
    // session, so a break reported earlier would leave a broken session behind.
    m_Connection = session;
    KR_LOG_DEBUG(QStringLiteral("%1: connected").arg(logUUID()));
    if (session->channel) {
        receive(session);
    } else {
        // Nothing listens, or the peer was refused: the break is reported on a
        // later turn, to the requests made until then.
        performAfterDelay(0, KRRunLoopCommonModes(),
                          KR::whileAlive(this, [session, error = unreachable(*error)](const auto &self) {
                              // The captured session stays alive until this turn, and the requests
                              // put into it meanwhile all get this error. The last argument only
                              // selects the word in the log.
                              self->breakSession(session, error, false);
                          }));
    }
}

// Calls the block exactly once and before returning, with an error only if there is no session.
// Callers rely on this when they capture their arguments by reference.
void KRVelkaAgentConnection::_connectAndExecuteBlock(const std::function<void(const KRErrorOpt &)> &block)
{
    // Compiled out when Qt's assertions are disabled, so callers must keep to the main thread
    // themselves.
    Q_ASSERT_X(KRScheduler::isMainThread(), "KRVelkaAgentConnection::_connectAndExecuteBlock", "[NSThread isMainThread]");
    // Also true after a break, which resets the member; this is how the next request reconnects.
    if (!m_Connection)
        _connectToService();
    // A session that failed to reach the agent passes too. Its error comes later, through the
    // break already posted for it.
    if (m_Connection)
        block(std::nullopt);
    else
        block(noConnectionError(m_Settings));
}

// Waits for a single message and starts itself again after handling it, so messages are dispatched
// one at a time and in order.
void KRVelkaAgentConnection::receive(const std::shared_ptr<Session> &session)
{
    // Made anew for each round and held by the callback, so the buffer outlives this function
    // while the read is under way.
    auto message = std::make_shared<vk::AgentMessage>();
    session->channel->asyncReceive(message, KR::whileAlive(session, KR::whileAlive(this, [message](
            const auto &self, const std::shared_ptr<Session> &session, const KRErrorOpt &error) {
        // The session may have been ended while the read was waiting; its handlers have been dealt
        // with by then.
        if (session->broken)
            return;
        if (error) {
            self->breakSession(session, *error, true);
            return;
        }
        self->dispatch(session, *message);
        // Tested again because dispatch() breaks the session on a malformed message, and a closed
        // channel must not be read further.
        if (!session->broken)
            self->receive(session);
    })));
}

void KRVelkaAgentConnection::dispatch(const std::shared_ptr<Session> &session, const vk::AgentMessage &message)
{
    // A message without what it must carry breaks the protocol: the agent
    // is not to be trusted further on this connection.
    if (!message.has_tag()) {
        KR_LOG_DEBUG(QStringLiteral("%1: message of an unknown kind").arg(logUUID()));
        breakSession(session, KRIOError(KRIOErrorBadMessage), true);
        return;
    }
    // Progress belongs to no pending request and is handled before the serial is looked at. It
    // leaves the deploy request waiting for its final reply.
    if (message.tag() == vk::AgentMessage::DEPLOY_PROGRESS) {
        updateDeployProgress(message.progress(), message.stage(), QString::fromStdString(message.argument()));
        return;
    }
    const auto it = session->pending.find(message.serial());
    // Normal after a time-out: if request 7 was given up and its answer comes later, the answer is
    // dropped and the connection stays in use.
    if (message.has_serial() && it == session->pending.end()) {
        KR_LOG_DEBUG(QStringLiteral("%1: reply to no request (serial %2)").arg(logUUID()).arg(message.serial()));
        return;
    }
    // Reached without an entry only if the serial is missing. With an incomplete reply the request
    // is still in the map, so breakSession() calls its handler with the error.
    if (it == session->pending.end() || !isWellFormedReply(vk::AgentRequest::Operation(it->second.operation), message)) {
        KR_LOG_DEBUG(QStringLiteral("%1: a reply without what it must carry (serial %2)").arg(logUUID()).arg(message.serial()));
        breakSession(session, KRIOError(KRIOErrorBadMessage), true);
        return;
    }
    // Moved out and erased before the call, because the handler may send new requests or cause a
    // break, and must not be found in the map again.
    Handler handler = std::move(it->second.handler);
    session->pending.erase(it);
    // No error here means only that a reply arrived; a failure reported by the agent is inside the
    // message and is extracted by outcome(). The message is valid only during the call.
    handler(std::nullopt, &message);
}

// Ends a session once: closes it, detaches it from the object and passes the error to the requests
// still waiting. Further calls for the same session do nothing.
void KRVelkaAgentConnection::breakSession(const std::shared_ptr<Session> &session, const KRError &error, bool interrupted)
{
    if (session->broken)
        return;
    // Set before closing and before the handlers run, so anything they set off already sees the
    // session as ended.
    session->broken = true;
    if (session->channel)
        session->channel->close();
    // The loop below runs over this local map, which handlers cannot change by sending new
    // requests.
    auto pending = std::move(session->pending);
    // A moved-from map is only guaranteed to be valid, not empty.
    session->pending.clear();
    // A late break of an old session must not drop the newer one that has taken its place.
    if (m_Connection == session) {
        m_Connection.reset();
        KR_LOG_DEBUG(QStringLiteral("%1: connection was %2").arg(logUUID(),
                                                                 interrupted ? QStringLiteral("interrupted")
                                                                             : QStringLiteral("invalidated")));
        // Posted to a later turn, so listeners are told after the handlers below have run and not
        // from within the code that caused the break.
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [](const auto &self) {
            self->m_Signal.fire(nullptr);
        }));
    }
    // The member is already reset here, so a handler that retries at once gets a new connection
    // instead of this one.
    for (auto &[serial, request] : pending)
        request.handler(error, nullptr);
}

// Gives up a single request. The session stays open for the others, and the agent is not told, so
// the operation may still take effect.
void KRVelkaAgentConnection::requestTimedOut(const std::shared_ptr<Session> &session, quint32 serial)
{
    // The timer is not cancelled when an answer comes; it then finds no entry and ends here.
    const auto it = session->pending.find(serial);
    if (session->broken || it == session->pending.end())
        return;
    Pending request = std::move(it->second);
    session->pending.erase(it);
    // Null for a number the schema does not know, in which case the number itself is logged.
    const auto *operation = vk::AgentRequest::Operation_descriptor()->FindValueByNumber(request.operation);
    KR_LOG_INFO(QStringLiteral("%1: the agent has not answered %2 in %3 s")
                    .arg(logUUID(),
                         operation ? QString::fromStdString(operation->name()) : QString::number(request.operation))
                    .arg(timeLimit(request.operation)));
    request.handler(KRAgentTokenReply::notAnsweringError(), nullptr);
}

// The common path of all requests. The handler gets either an error with a null message or a
// message without an error, and when no session can be made it is called before send() returns.
void KRVelkaAgentConnection::send(vk::AgentRequest &request, Handler handler, ConnectionErrorLog log)
{
    _connectAndExecuteBlock([&](const KRErrorOpt &error) {
        if (error) {
            if (log == ConnectionErrorLog::Debug)
                KR_LOG_DEBUG(QStringLiteral("%1: %2").arg(logUUID(), error->description()));
            handler(error, nullptr);
            return;
        }
        // The counter belongs to this object and not to the session, so it goes on across
        // reconnects.
        request.set_serial(++m_Serial);
        // Entered before sending, so that a reply, a failure or the time limit finds the request.
        m_Connection->pending.emplace(request.serial(), Pending{request.operation(), std::move(handler)});
        // Given up after its limit; the task is harmless once answered.
        const std::weak_ptr<Session> session = m_Connection;
        // The task holds the session weakly and therefore does not prolong its life; if the
        // session or this object is gone, there is nothing left to give up.
        KRScheduler::current().post(timeLimit(request.operation()),
                                    KR::whileAlive(session, KR::whileAlive(this, [serial = request.serial()](
                                            const auto &self, const std::shared_ptr<Session> &session) {
                                        self->requestTimedOut(session, serial);
                                    })));
        // Without a channel nothing is sent. The request just waits in the map for the posted
        // break, which tells it why the agent was not reached.
        if (m_Connection->channel)
            m_Connection->channel->asyncSend(request);
    });
}

// For operations whose answer is only success or failure; values in the reply are ignored.
void KRVelkaAgentConnection::sendPlain(vk::AgentRequest &request, KRAgentReply reply, ConnectionErrorLog log)
{
    send(
        request,
        [reply = std::move(reply)](const KRErrorOpt &transportError, const vk::AgentMessage *message) {
            reply(outcome(transportError, message));
        },
        log);
}

void KRVelkaAgentConnection::sendString(vk::AgentRequest &request, KRAgentStringReply reply)
{
    send(request, [reply = std::move(reply)](const KRErrorOpt &transportError, const vk::AgentMessage *message) {
        // A text is required only of the three operations named in isWellFormedReply(). A deploy
        // reply without one succeeds with an empty string.
        const KRErrorOpt error = outcome(transportError, message);
        if (error)
            reply(error, std::nullopt);
        else
            reply(std::nullopt, QString::fromStdString(message->text()));
    });
}

void KRVelkaAgentConnection::getAutTokenForPid(qint64 pid, const QByteArray &rights, KRAgentDataReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::GET_AUT_TOKEN);
    request.set_pid(pid);
    setBytes(request.mutable_rights(), rights);
    // The token needs no test here, because dispatch() breaks the session on a successful reply
    // that lacks it.
    send(request, [reply = std::move(reply)](const KRErrorOpt &transportError, const vk::AgentMessage *message) {
        const KRErrorOpt error = outcome(transportError, message);
        if (error)
            reply(error, std::nullopt);
        else
            reply(std::nullopt, QByteArray::fromStdString(message->token()));
    });
}

void KRVelkaAgentConnection::setConfig(const QByteArray &config, const QByteArray &rights, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::SET_CONFIG);
    setBytes(request.mutable_data(), config);
    setBytes(request.mutable_rights(), rights);
    sendPlain(request, std::move(reply));
}

void KRVelkaAgentConnection::connectToHq(const QByteArray &connection, const QByteArray &rights, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::CONNECT_TO_HQ);
    // Uses the same data field as setConfig(); the operation tells the agent how to read it.
    setBytes(request.mutable_data(), connection);
    setBytes(request.mutable_rights(), rights);
    sendPlain(request, std::move(reply));
}

void KRVelkaAgentConnection::disconnectFromHqWithRights(const QByteArray &rights, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::DISCONNECT_FROM_HQ);
    setBytes(request.mutable_rights(), rights);
    sendPlain(request, std::move(reply));
}

void KRVelkaAgentConnection::rollbackUpdateWithRights(const QByteArray &rights, KRAgentDateReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::ROLLBACK_UPDATE);
    setBytes(request.mutable_rights(), rights);
    send(request, [reply = std::move(reply)](const KRErrorOpt &transportError, const vk::AgentMessage *message) {
        const KRErrorOpt error = outcome(transportError, message);
        // The date is optional: a success without it calls the reply with both values absent, so
        // the caller must not take a missing date for a failure. Otherwise it counts seconds from
        // the epoch in UTC, and 86400 becomes 2 January 1970, 00:00.
        if (error || !message->has_date())
            reply(error, std::nullopt);
        else
            reply(std::nullopt, QDateTime::fromSecsSinceEpoch(static_cast<qint64>(message->date()), Qt::UTC));
    });
}

// Takes no rights, so the request goes out with that field unset.
void KRVelkaAgentConnection::setPrivacyProtectionConfig(const QByteArray &config, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::SET_PRIVACY_PROTECTION_CONFIG);
    setBytes(request.mutable_data(), config);
    sendPlain(request, std::move(reply));
}

void KRVelkaAgentConnection::deployBundleAtPath(const QString &path, bool hqMode, const QByteArray &rights,
                                                KRAgentStringReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::DEPLOY_BUNDLE);
    request.set_path(path.toStdString());
    request.set_hq_mode(hqMode);
    setBytes(request.mutable_rights(), rights);
    // This reply marks the end of the deployment; the steps before it arrive as separate progress
    // messages.
    sendString(request, std::move(reply));
}

void KRVelkaAgentConnection::getVersionWithReply(KRAgentStringReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::GET_VERSION);
    sendString(request, std::move(reply));
}

void KRVelkaAgentConnection::getLaunchAgentRegistrationCommandWithReply(KRAgentStringReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::GET_LAUNCH_AGENT_REGISTRATION_COMMAND);
    sendString(request, std::move(reply));
}

void KRVelkaAgentConnection::removeWithRights(const QByteArray &rights, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::REMOVE);
    setBytes(request.mutable_rights(), rights);
    sendPlain(request, std::move(reply));
}

void KRVelkaAgentConnection::getPublicChannelSocketPathWithReply(KRAgentStringReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::GET_PUBLIC_CHANNEL_SOCKET_PATH);
    sendString(request, std::move(reply));
}

// The one operation that runs towards the application: dispatch() calls it and nothing is sent.
// The delegate is held weakly, so progress is dropped once it is gone, and lock() keeps it alive
// during the call.
void KRVelkaAgentConnection::updateDeployProgress(double progress, qint64 stage, const QString &argument)
{
    if (auto delegate = m_DeployDelegate.lock())
        delegate->velkaAgent(*this, stage, argument, progress);
}

void KRVelkaAgentConnection::copyItemAtPath(const QString &source, const QString &destination,
                                            const QByteArray &rights, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::COPY_ITEM);
    // The source travels in the general path field and only the target has a field of its own;
    // both are encoded as UTF-8.
    request.set_path(source.toStdString());
    request.set_destination_path(destination.toStdString());
    setBytes(request.mutable_rights(), rights);
    sendPlain(request, std::move(reply));
}

void KRVelkaAgentConnection::moveItemAtPath(const QString &source, const QString &destination,
                                            const QByteArray &rights, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::MOVE_ITEM);
    request.set_path(source.toStdString());
    request.set_destination_path(destination.toStdString());
    setBytes(request.mutable_rights(), rights);
    sendPlain(request, std::move(reply));
}

void KRVelkaAgentConnection::removeItemAtPath(const QString &path, const QByteArray &rights, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::REMOVE_ITEM);
    request.set_path(path.toStdString());
    setBytes(request.mutable_rights(), rights);
    sendPlain(request, std::move(reply));
}

void KRVelkaAgentConnection::createDirectoryAtPath(const QString &path, bool intermediateDirectories,
                                                   const QVariantMap &attributes, const QByteArray &rights,
                                                   KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::CREATE_DIRECTORY);
    request.set_path(path.toStdString());
    request.set_intermediate_directories(intermediateDirectories);
    // QVariant has no counterpart in the message, so each attribute is sent as its key with one
    // typed value.
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        vk::AgentAttribute *attribute = request.add_attributes();
        attribute->set_key(it.key().toStdString());
        switch (it.value().typeId()) {
        case QMetaType::Bool: attribute->set_bool_value(it.value().toBool()); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        // All integer widths share one 64-bit field: an int of octal 0755 is sent as the number
        // 493.
        case QMetaType::UShort: attribute->set_int_value(it.value().toLongLong()); break;
        // Other types travel as text, a double 1.5 as "1.5". A type that QVariant cannot turn into
        // a string is sent as an empty one.
        default: attribute->set_string_value(it.value().toString().toStdString()); break;
        }
    }
    setBytes(request.mutable_rights(), rights);
    sendPlain(request, std::move(reply));
}

void KRVelkaAgentConnection::executeShellCommand(const QString &command, const QByteArray &rights, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::EXECUTE_SHELL_COMMAND);
    request.set_command(command.toStdString());
    setBytes(request.mutable_rights(), rights);
    sendPlain(request, std::move(reply));
}

void KRVelkaAgentConnection::terminateApplicationByName(const QString &name, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::TERMINATE_APPLICATION_BY_NAME);
    request.set_name(name.toStdString());
    // With None, a failure to make a session is not logged by send(); the caller learns of it from
    // the reply alone.
    sendPlain(request, std::move(reply), ConnectionErrorLog::None);
}

void KRVelkaAgentConnection::terminateApplicationByPath(const QString &path, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::TERMINATE_APPLICATION_BY_PATH);
    request.set_path(path.toStdString());
    sendPlain(request, std::move(reply), ConnectionErrorLog::None);
}

void KRVelkaAgentConnection::terminateApplicationByPid(qint32 pid, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::TERMINATE_APPLICATION_BY_PID);
    request.set_pid(pid);
    sendPlain(request, std::move(reply), ConnectionErrorLog::None);
}

void KRVelkaAgentConnection::terminateApplicationByBundleIdentifier(const QString &identifier, KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::TERMINATE_APPLICATION_BY_BUNDLE_IDENTIFIER);
    // The identifier shares the name field with terminateApplicationByName(), so only the
    // operation distinguishes the two requests.
    request.set_name(identifier.toStdString());
    sendPlain(request, std::move(reply), ConnectionErrorLog::None);
}

void KRVelkaAgentConnection::isKernelExtensionAllowed(const QString &identifier, KRAgentBoolReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::IS_KERNEL_EXTENSION_ALLOWED);
    request.set_name(identifier.toStdString());
    // Connects first in order to log a missing connection as an error, which send() would log at
    // debug level at most. The send() inside then finds the session already made.
    _connectAndExecuteBlock([&](const KRErrorOpt &error) {
        if (error) {
            KR_LOG_ERROR(QStringLiteral("XPC connection error: %1").arg(error->description()));
            reply(error, false);
            return;
        }
        send(request, [reply = std::move(reply)](const KRErrorOpt &transportError, const vk::AgentMessage *message) {
            // Only transport failures are logged here; an error reported by the agent goes to the
            // reply without a log entry.
            if (transportError)
                KR_LOG_ERROR(QStringLiteral("XPC error: %1").arg(transportError->description()));
            const KRErrorOpt failure = outcome(transportError, message);
            // The message is read only when there is no failure, as it may be null otherwise. If
            // the agent leaves the field out, the answer is false.
            reply(failure, !failure && message->allowed());
        });
    });
}

void KRVelkaAgentConnection::selfRemove(KRAgentReply reply)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::SELF_REMOVE);
    // Connects and logs in the same way as isKernelExtensionAllowed(). The references captured
    // here are valid because the block runs before this method returns.
    _connectAndExecuteBlock([&](const KRErrorOpt &error) {
        if (error) {
            KR_LOG_ERROR(QStringLiteral("XPC connection error: %1").arg(error->description()));
            reply(error);
            return;
        }
        send(request, [reply = std::move(reply)](const KRErrorOpt &transportError, const vk::AgentMessage *message) {
            if (transportError)
                KR_LOG_ERROR(QStringLiteral("XPC error: %1").arg(transportError->description()));
            // If the connection breaks before the agent has answered, the caller gets the error of
            // the break, which does not tell whether the removal took place.
            reply(outcome(transportError, message));
        });
    });
}
