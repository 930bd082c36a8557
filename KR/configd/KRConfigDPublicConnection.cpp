/*
 * Turns method calls into tagged protobuf envelopes for the daemon and routes the envelopes that
 * come back to a handler chosen by tag. create() opens the socket, installs the handler table,
 * starts receiving and then subscribes, in that order. Requests share one outgoing envelope, which
 * request() clears and tags before the caller fills and sends it. Incoming data lands in one
 * reused envelope, which _recived() checks, announces if it is a configuration, and passes to its
 * handler. Nothing here waits for an answer; results reach callers through the blocks registered
 * with the handlers.
 */
#include "KR/configd/KRConfigDPublicConnection.h"

#include "base/KRLog.h"

using Request = vk::Public2ConfigdMessage;
using Response = vk::Configd2PublicMessage;

std::shared_ptr<KRConfigDPublicConnection> KRConfigDPublicConnection::create(const QString &socketPath)
{
    // The constructor is private, so std::make_shared cannot reach it; the object is made with new
    // inside this member instead.
    std::shared_ptr<KRConfigDPublicConnection> channel(new KRConfigDPublicConnection());
    if (!channel->open(socketPath))
        return nullptr;
    // Must come before startReceiving(): until setUp() runs, m_InputMessage is null and there are
    // no handlers to look up. Subscribing comes last, so that the answers it brings find both in
    // place.
    channel->setUp();
    channel->startReceiving();
    channel->subscribe();
    return channel;
}

KRConfigDPublicConnection::KRConfigDPublicConnection()
    : KRConfigDConnection("KRConfigDPublicConnection", KRLogLevelInfo)
{
    // The daemon answers both copies of the first subscription, in any
    // order with the rest: one configuration of its own is dropped.
    m_DropsFirstPacket = false;
}

void KRConfigDPublicConnection::setUp()
{
    // The same envelope object is given to each receive, so a handler that completes on a later
    // turn must take its values out first, as the single-response handlers do in
    // asyncPerformMessage().
    m_InputMessage = std::make_shared<Response>();
    std::map<int, std::shared_ptr<KRConfigDMessageHandler>> table;
    // Each tag gets its own handler object. A single-response handler keeps one pending block, so
    // with a shared one a request for the mail socket would cancel a pending request for the scan
    // engine socket.
    for (int tag : {Response::GET_SE_RESPONSE, Response::GET_NCHECK_RESPONSE, Response::GET_GATED_RESPONSE,
                    Response::GET_MAILD_RESPONSE, Response::GET_CLOUDD_RESPONSE, Response::GET_LOOKUPD_RESPONSE,
                    Response::GET_VPND_RESPONSE, Response::GET_MESHD_RESPONSE})
        table[tag] = std::make_shared<KRAnySocketInfoHandler>();
    table[Response::GET_FCHECK_RESPONSE] = std::make_shared<KRFCheckSocketInfoHandler>();
    for (int tag : {Response::GET_CONFIG_RESPONSE, Response::GET_DEFAULT_CONFIG_RESPONSE, Response::CONFIG_NOTIFICATION})
        table[tag] = std::make_shared<KRConfigAnyHandler>();
    table[Response::SET_CONFIG_RESPONSE] = std::make_shared<KRSetConfigAnyHandler>();
    // Start and stop have separate tags and separate handlers, so registering for a stop does not
    // cancel a start that is still waiting.
    for (int tag : {Response::START_SENTRA_RESPONSE, Response::STOP_SENTRA_RESPONSE, Response::START_GATE_RESPONSE,
                    Response::STOP_GATE_RESPONSE, Response::START_FIREWALL_RESPONSE, Response::STOP_FIREWALL_RESPONSE,
                    Response::CONNECT_TO_HQ_RESPONSE, Response::DISCONNECT_FROM_HQ_RESPONSE,
                    Response::START_UPDATE_RESPONSE, Response::STOP_UPDATE_RESPONSE, Response::REVOKE_TOKEN_RESPONSE})
        table[tag] = std::make_shared<KRErrorHandler>();
    table[Response::GET_CERTIFICATE_RESPONSE] = std::make_shared<KRGetCertificateHandler>();
    table[Response::APPINFO_NOTIFICATION] = std::make_shared<KRAppInfoHandler>();
    table[Response::INCIDENTS_NOTIFICATION] = std::make_shared<KRNetIncidentHandler>();
    table[Response::STAT_NOTIFICATION] = std::make_shared<KRAppStatHandler>();
    table[Response::UPDATE_NOTIFICATION] = std::make_shared<KRUpdateInfoHandler>();
    table[Response::CHECK_TOKEN_RESPONSE] = std::make_shared<KRCheckTokenHandler>();
    table[Response::MESSAGE_NOTIFICATION] = std::make_shared<KRHQMessageHandler>();
    table[Response::QUESTION_NOTIFICATION] = std::make_shared<KRQuestionHandler>();
    setHandlers(std::move(table));
}

// APP_CONFIGD has to stay first. The first subscription is the one sent twice, and _recived()
// drops the extra answer by looking for APP_CONFIGD. With another application in front, that one's
// duplicate would get through and the single notification of APP_CONFIGD would be lost.
const std::array<vk::Application, 6> &KRConfigDPublicConnection::configSubscriptions()
{
    static const std::array<vk::Application, 6> applications{vk::APP_CONFIGD, vk::APP_MAC_SENTRA, vk::APP_MAC_FIREWALL,
                                                              vk::APP_MAC_GUI, vk::APP_UPDATE, vk::APP_MAC_MEDIA_MONITOR};
    return applications;
}

// Also run by subscribeAgain(). m_FirstCopyAnswerDue is not set again here, so once the first
// round's extra answer has been dropped, the answers to a repeated round all go through.
void KRConfigDPublicConnection::subscribe()
{
    for (vk::Application application : configSubscriptions())
        _subscribeToConfigFor(application);
    _subscribeToAppInfo();
    _subscribeToIncidents();
    _subscribeToAppStat();
    _subscribeToUpdate();
    _subscribeToMessage();
    _subscribeToQuestion();
}

// Receiving

void KRConfigDPublicConnection::_asyncReceive()
{
    receive(m_InputMessage);
}

void KRConfigDPublicConnection::_recived()
{
    Response &message = *m_InputMessage;
    if (!message.has_tag()) {
        // An absent tag would read as 1 and could complete an unrelated request.
        logDroppedUntagged(message, Response::kTagFieldNumber);
        return;
    }
    // Drops one notification before it reaches the signal or a handler. If notifications arrive
    // for APP_MAC_GUI, APP_CONFIGD and APP_CONFIGD, the first is delivered, the second is dropped
    // and clears the flag, and the third is delivered. The test is on content and not on position
    // because the answers come in any order.
    if (m_FirstCopyAnswerDue && message.tag() == Response::CONFIG_NOTIFICATION && message.has_config() &&
        message.config().app() == vk::APP_CONFIGD) {
        m_FirstCopyAnswerDue = false;
        return;
    }
    switch (message.tag()) {
    case Response::GET_CONFIG_RESPONSE:
    case Response::GET_DEFAULT_CONFIG_RESPONSE:
    case Response::CONFIG_NOTIFICATION:
        // Without an application there is nothing reliable to announce, since reading an absent
        // field gives its default. Such an envelope skips the signal but still goes on to its
        // handler below.
        if (message.has_config() && message.config().has_app())
            m_ConfigReceived.fire({int(message.tag()), int(message.config().app())});
        break;
    default:
        break;
    }
    // With tags as the sole match, asking twice for one socket path before an answer comes works
    // out like this: the second registration cancels the first block, the first answer completes
    // the second block, and the second answer finds no block and is dropped.
    const auto handler = objectAtIndexedSubscript(message.tag());
    if (handler && handler->canHandleMessage())
        handler->asyncPerformReceived(message);
}

// Sending

void KRConfigDPublicConnection::_asyncSend()
{
    send(m_OutputMessage);
}

// The reference points at the one shared envelope, so it must be filled and sent before request()
// is called again. Clearing matters: without it, a startFirewall() after a setConfig() would still
// carry the earlier configuration and token.
Request &KRConfigDPublicConnection::request(Request::MessageTag tag)
{
    m_OutputMessage.Clear();
    m_OutputMessage.set_tag(tag);
    return m_OutputMessage;
}

// An absent token and an empty one differ: std::nullopt leaves the field unset, while an empty
// QByteArray sets it to an empty string.
void KRConfigDPublicConnection::requestWithToken(Request::MessageTag tag, const std::optional<QByteArray> &token)
{
    Request &message = request(tag);
    if (token)
        message.set_token(token->toStdString());
    _asyncSend();
}

void KRConfigDPublicConnection::getScanEngineSocket()
{
    request(Request::GET_SE_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::getFileCheckSocketForUid(quint32 uid)
{
    request(Request::GET_FCHECK_REQUEST).set_uid(uid);
    _asyncSend();
}

void KRConfigDPublicConnection::getNetCheckSocket()
{
    request(Request::GET_NCHECK_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::getGateDSocket()
{
    request(Request::GET_GATED_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::getMailDSocket()
{
    request(Request::GET_MAILD_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::getCloudDSocket()
{
    request(Request::GET_CLOUDD_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::getLookupDSocket()
{
    request(Request::GET_LOOKUPD_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::getVPNDSocket()
{
    request(Request::GET_VPND_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::getMeshDSocket()
{
    request(Request::GET_MESHD_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::getConfigFor(vk::Application application)
{
    request(Request::GET_CONFIG_REQUEST).set_app(application);
    _asyncSend();
}

void KRConfigDPublicConnection::getDefaultConfigFor(vk::Application application)
{
    request(Request::GET_DEFAULT_CONFIG_REQUEST).set_app(application);
    _asyncSend();
}

// Answers arrive as CONFIG_NOTIFICATION, not as GET_CONFIG_RESPONSE, so a block registered for the
// latter is not completed by them.
void KRConfigDPublicConnection::_subscribeToConfigFor(vk::Application application)
{
    request(Request::SUBSCRIBE_TO_CONFIG).set_app(application);
    _asyncSend();
}

// The configuration is copied into the envelope, so the caller keeps its own object and may change
// or free it after the call. A null pointer leaves the field unset, whereas a pointer to an empty
// configuration marks it present.
void KRConfigDPublicConnection::setConfig(const vk::AppConfig *config, const std::optional<QByteArray> &token)
{
    Request &message = request(Request::SET_CONFIG_REQUEST);
    if (config)
        *message.mutable_config() = *config;
    if (token)
        message.set_token(token->toStdString());
    _asyncSend();
}

void KRConfigDPublicConnection::startSentraGuard()
{
    request(Request::START_SENTRA_REQUEST);
    _asyncSend();
}

// Stopping passes a token on, while startSentraGuard() takes none; the gate and the firewall
// follow the same split.
void KRConfigDPublicConnection::stopSentraGuardUsingToken(const std::optional<QByteArray> &token)
{
    requestWithToken(Request::STOP_SENTRA_REQUEST, token);
}

void KRConfigDPublicConnection::startSentraGate()
{
    request(Request::START_GATE_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::stopSentraGateUsingToken(const std::optional<QByteArray> &token)
{
    requestWithToken(Request::STOP_GATE_REQUEST, token);
}

void KRConfigDPublicConnection::getCertificate()
{
    request(Request::GET_CERTIFICATE_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::startFirewall()
{
    request(Request::START_FIREWALL_REQUEST);
    _asyncSend();
}

void KRConfigDPublicConnection::stopFirewallUsingToken(const std::optional<QByteArray> &token)
{
    requestWithToken(Request::STOP_FIREWALL_REQUEST, token);
}

void KRConfigDPublicConnection::_subscribeToAppInfo()
{
    request(Request::SUBSCRIBE_TO_APPINFO);
    _asyncSend();
}

// The connection data follows the same rule as the payload of setConfig(): copied when given,
// unset when null. Data and token are independent, so either can be sent without the other.
void KRConfigDPublicConnection::connectToHqUsingData(const vk::HQConnection *data,
                                                     const std::optional<QByteArray> &token)
{
    Request &message = request(Request::CONNECT_TO_HQ_REQUEST);
    if (data)
        *message.mutable_hq_data() = *data;
    if (token)
        message.set_token(token->toStdString());
    _asyncSend();
}

void KRConfigDPublicConnection::disconnectFromHqUsingToken(const std::optional<QByteArray> &token)
{
    requestWithToken(Request::DISCONNECT_FROM_HQ_REQUEST, token);
}

void KRConfigDPublicConnection::_subscribeToIncidents()
{
    request(Request::SUBSCRIBE_TO_INCIDENTS);
    _asyncSend();
}

void KRConfigDPublicConnection::_subscribeToAppStat()
{
    request(Request::SUBSCRIBE_TO_STAT);
    _asyncSend();
}

void KRConfigDPublicConnection::_subscribeToUpdate()
{
    request(Request::SUBSCRIBE_TO_UPDATE);
    _asyncSend();
}

// Names APP_MAC_GUI as the application of the request; stopUpdate() names none. The answer to the
// start carries just an error, while progress comes separately as UPDATE_NOTIFICATION.
void KRConfigDPublicConnection::startUpdate()
{
    request(Request::START_UPDATE_REQUEST).set_app(vk::APP_MAC_GUI);
    _asyncSend();
}

void KRConfigDPublicConnection::stopUpdate()
{
    request(Request::STOP_UPDATE_REQUEST);
    _asyncSend();
}

// The token to be checked travels in the same field that other requests use for their authorising
// token. The answer is handled by KRCheckTokenHandler, which treats a missing token as a failure.
void KRConfigDPublicConnection::checkToken(const std::optional<QByteArray> &token)
{
    requestWithToken(Request::CHECK_TOKEN_REQUEST, token);
}

void KRConfigDPublicConnection::revokeToken(const std::optional<QByteArray> &token)
{
    requestWithToken(Request::REVOKE_TOKEN_REQUEST, token);
}

void KRConfigDPublicConnection::_subscribeToMessage()
{
    request(Request::SUBSCRIBE_TO_MESSAGE);
    _asyncSend();
}

void KRConfigDPublicConnection::_subscribeToQuestion()
{
    request(Request::SUBSCRIBE_TO_QUESTION);
    _asyncSend();
}

// Sent in reply to a question that came in as QUESTION_NOTIFICATION. The answer is copied, so the
// pointer need not outlive the call.
void KRConfigDPublicConnection::answer(const vk::Answer *answer)
{
    Request &message = request(Request::ANSWER_TO_QUESTION_REQUEST);
    if (answer)
        *message.mutable_answer() = *answer;
    _asyncSend();
}
