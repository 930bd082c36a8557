/*
 * Builds each admin request in one reused outgoing message and passes each received message to the
 * handler registered for its tag. A request method calls request() to empty and tag the message,
 * fills in what it needs, then calls _asyncSend(). Nothing here ties a completion to a request, so
 * the caller puts its block on the answer's handler before sending.
 */
#include "KR/configd/KRConfigDAdminConnection.h"

#include "base/KRLog.h"

#include <QCoreApplication>

using Request = vk::Admin2ConfigdMessage;
using Response = vk::Configd2AdminMessage;

std::shared_ptr<KRConfigDAdminConnection> KRConfigDAdminConnection::create(const QString &socketPath)
{
    // The constructor is private, so std::make_shared could not reach it; this static member can
    // call new itself.
    std::shared_ptr<KRConfigDAdminConnection> channel(new KRConfigDAdminConnection());
    if (!channel->open(socketPath))
        return nullptr;
    // The incoming message and the handler table must exist before receiving starts, since
    // _asyncReceive() and _recived() use them.
    channel->setUp();
    channel->startReceiving();
    return channel;
}

KRConfigDAdminConnection::KRConfigDAdminConnection()
    : KRConfigDConnection("KRConfigDAdminConnection", KRLogLevelDebug)
{
}

void KRConfigDAdminConnection::setUp()
{
    m_IncomingMessage = std::make_shared<Response>();
    std::map<int, std::shared_ptr<KRConfigDMessageHandler>> table;
    table[Response::SET_CONFIG_RESPONSE] = std::make_shared<KRSetConfigAnyHandler>();
    table[Response::CONNECT_TO_HQ_RESPONSE] = std::make_shared<KRErrorHandler>();
    table[Response::DISCONNECT_FROM_HQ_RESPONSE] = std::make_shared<KRErrorHandler>();
    table[Response::ROLLBACK_UPDATE_RESPONSE] = std::make_shared<KRRollbackUpdateHandler>();
    table[Response::GET_TOKEN_RESPONSE] = std::make_shared<KRRequestTokenHandler>();
    setHandlers(std::move(table));
}

void KRConfigDAdminConnection::_asyncReceive()
{
    receive(m_IncomingMessage);
}

void KRConfigDAdminConnection::_recived()
{
    const Response &message = *m_IncomingMessage;
    // An unset tag would read as the enum's default value and could be taken for a real answer, so
    // it is tested before tag() is used.
    if (!message.has_tag()) {
        logDroppedUntagged(message, Response::kTagFieldNumber);
        return;
    }
    KR_LOG_DEBUG(QStringLiteral("Recived message: %1").arg(QString::fromStdString(Response::MessageTag_Name(message.tag()))));
    const auto handler = objectAtIndexedSubscript(message.tag());
    // A message with no handler, or whose handler declines it, has been logged and goes no
    // further.
    if (handler && handler->canHandleMessage())
        handler->performMessage(message);
}

void KRConfigDAdminConnection::_asyncSend()
{
    send(m_OutgoingMessage);
    KR_LOG_DEBUG(QStringLiteral("Sended message: %1")
                     .arg(QString::fromStdString(Request::MessageTag_Name(m_OutgoingMessage.tag()))));
}

Request &KRConfigDAdminConnection::request(Request::MessageTag tag)
{
    // Without this, fields of the previous request would go out again: the pid of a token request
    // would travel with a later rollback.
    m_OutgoingMessage.Clear();
    m_OutgoingMessage.set_tag(tag);
    return m_OutgoingMessage;
}

void KRConfigDAdminConnection::requestAuthToken()
{
    requestAuthTokenForPid(quint32(QCoreApplication::applicationPid()));
}

void KRConfigDAdminConnection::requestAuthTokenForPid(quint32 pid)
{
    Request &message = request(Request::GET_TOKEN_REQUEST);
    message.set_origin(vk::APP_COMMAND_LINE_TOOL);
    message.set_pid(pid);
    _asyncSend();
}

void KRConfigDAdminConnection::setConfig(const vk::AppConfig *config)
{
    Request &message = request(Request::SET_CONFIG_REQUEST);
    // With null the request is still sent, just without its config field.
    if (config)
        *message.mutable_config() = *config;
    _asyncSend();
}

void KRConfigDAdminConnection::connectToHqUsingData(const vk::HQConnection *data)
{
    Request &message = request(Request::CONNECT_TO_HQ_REQUEST);
    if (data)
        *message.mutable_hq_data() = *data;
    _asyncSend();
}

void KRConfigDAdminConnection::disconnectFromHQ()
{
    request(Request::DISCONNECT_FROM_HQ_REQUEST);
    _asyncSend();
}

void KRConfigDAdminConnection::rollbackUpdate()
{
    request(Request::ROLLBACK_UPDATE_REQUEST);
    _asyncSend();
}
