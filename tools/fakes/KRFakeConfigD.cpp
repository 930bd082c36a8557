/*
 * Plays the configuration daemon for tests: it takes requests off local socket connections,
 * records them and answers from state that the test sets. A packet passes from receive() to
 * handle(), which decides whether it is served at all, and then to respond(), which builds the
 * answer by request tag. The state is mostly one Component per application; its setters store a
 * value and, for what clients can subscribe to, notify the subscribed connections. Answers and
 * notifications built here leave through enqueuePayload(), where scripted faults may delay, spoil
 * or swallow them. Nothing here takes a lock, so test calls and socket events have to share a
 * thread.
 */
#include "tools/fakes/KRFakeConfigD.h"

#include "tools/fakes/KRFakeWireDaemon.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/vk/KRVKSchema.h"
#include "base/KRScheduler.h"

#include <QDateTime>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>
#include <deque>
#include <utility>

namespace {

using Request = vk::Public2ConfigdMessage;
using Answer = vk::Configd2PublicMessage;

using KRFakeWire::packet;
using KRFakeWire::serialized;

vk::Error makeError(vk::ErrorCode code, const QString &what)
{
    vk::Error error;
    error.set_code(code);
    // An empty text leaves the field unset, so the receiver sees has_what() as false rather than
    // an empty string.
    if (!what.isEmpty())
        error.set_what(what.toStdString());
    return error;
}

// The answer's tag of a request's tag; none for the client notifications.
std::optional<Answer::MessageTag> answerTag(int requestTag)
{
    // Only the two lexmap requests need a mapping by hand. Other requests share their number with
    // their answer, so a number that the answer enum does not know yields none.
    switch (requestTag) {
    case Request::SUBSCRIBE_TO_LEXMAP:
        return Answer::LEXMAP_NOTIFICATION;
    case Request::SET_LEXMAP_REQUEST:
        return Answer::SET_LEXMAP_RESPONSE;
    case Request::MY_APPINFO_NOTIFICATION:
    case Request::MY_INCIDENTS_NOTIFICATION:
        return std::nullopt;
    default:
        if (Answer::MessageTag_IsValid(requestTag))
            return static_cast<Answer::MessageTag>(requestTag);
        return std::nullopt;
    }
}

// The second half tests a span of tag numbers, so a tag added between those two enumerators would
// be taken for a socket request too. GET_FCHECK_REQUEST has its own case in respond(), as its
// answer depends on the user.
bool isSocketRequest(int tag)
{
    return tag == Request::GET_SE_REQUEST || (tag >= Request::GET_NCHECK_REQUEST && tag <= Request::GET_ANTISPAM_REQUEST);
}

// The component a start or stop request switches.
int componentOf(int tag)
{
    switch (tag) {
    case Request::START_SENTRA_REQUEST:
    case Request::STOP_SENTRA_REQUEST:
        return vk::APP_MAC_SENTRA;
    case Request::START_GATE_REQUEST:
    case Request::STOP_GATE_REQUEST:
        return vk::APP_GATED;
    case Request::START_FIREWALL_REQUEST:
    case Request::STOP_FIREWALL_REQUEST:
        return vk::APP_MAC_FIREWALL;
    // Zero stands for no component; respond() calls this only for the six tags above.
    default:
        return 0;
    }
}

quint64 now()
{
    return quint64(QDateTime::currentSecsSinceEpoch());
}

} // namespace

struct KRFakeConfigDConnection
{
    // Matched against a fault's connection number, where 0 means any connection.
    int id = 0;
    QLocalSocket *socket = nullptr;
    QByteArray buffer;
    // Applications whose configuration changes are sent here. They are kept apart from the other
    // subscriptions because a configuration subscription is made per application.
    std::set<int> configApps;
    // Holds tags of the subscribe requests, not of the notifications they bring; notify() looks
    // them up by the same request tag.
    std::set<int> subscriptions;
    std::map<int, quint64> epochs;
    std::deque<KRFakeWire::Outgoing> outgoing;
    KRFakeWire::LateRequests<KRFakeConfigDConnection> late;
    bool held = false;   // a delayed packet is waiting
    bool closed = false; // nothing more is read or sent
    bool mute = false;   // nothing more is sent
};

// What is known of one application. An unset member means nobody has set or needed it yet;
// configurations, default configurations and infos are filled in on first need, a stat only by
// setStat().
struct KRFakeConfigD::Component
{
    std::optional<vk::AppConfig> config;
    // Stays 0 until a configuration exists. A first setConfig() makes it 1; if a client asked
    // first, the empty configuration made for it took 1 and setConfig() makes it 2.
    quint32 revision = 0;
    std::optional<vk::AppConfig> defaultConfig;
    std::optional<vk::AppInfo> info;
    std::optional<vk::AppStat> stat;
};

KRFakeConfigD::KRFakeConfigD(QString socketPath)
    : Daemon(std::move(socketPath))
{
    // The daemon itself runs: what it answers a subscription to information
    // with when nothing else is set.
    storedInfo(vk::APP_CONFIGD);
}

// The object has to live in a shared_ptr from the start, since receive() calls shared_from_this().
std::shared_ptr<KRFakeConfigD> KRFakeConfigD::create(const QString &socketPath)
{
    return std::shared_ptr<KRFakeConfigD>(new KRFakeConfigD(socketPath));
}

KRFakeConfigD::~KRFakeConfigD()
{
    // Goes before the reset below because the connections hold plain pointers to sockets that die
    // with m_Context.
    stop();
    m_Context.reset(); // the server and the sockets whose deletion was pending
}

// Listening and connections

void KRFakeConfigD::stop()
{
    m_Wire.stop();
}

void KRFakeConfigD::closeQueued(const std::shared_ptr<Connection> &connection)
{
    closeConnection(connection->id);
}

void KRFakeConfigD::closeConnection(int id)
{
    for (const auto &connection : targets(id)) {
        // Set before the disconnect, so enqueuePayload() refuses whatever is still produced for
        // this connection. Packets waiting in outgoing, such as delayed ones, are lost.
        connection->closed = true;
        connection->outgoing.clear();
        connection->socket->disconnectFromServer(); // after what is written; then dropped
    }
}

// Returns a copy; an unknown id gives the same empty set as a connection without subscriptions.
std::set<int> KRFakeConfigD::configSubscriptions(int id) const
{
    const auto connection = connectionById(id);
    return connection ? connection->configApps : std::set<int>();
}

// Receiving

void KRFakeConfigD::receive(const std::shared_ptr<Connection> &connection)
{
    const auto self = shared_from_this(); // a record subscriber may drop its owner
    read(connection, [&](const QByteArray &payload) {
        KRFakeConfigDRecord record{connection->id, true, {}, payload};
        // A partial parse accepts a message that lacks required fields, so a request without a tag
        // still counts as decoded and is recorded; handle() then leaves it unanswered.
        record.decoded = record.request.ParsePartialFromArray(record.payload.constData(), int(record.payload.size()));
        // Stored before the signal fires, so a subscriber that reads the records already finds
        // this one.
        m_Records.append(record);
        m_RecordSignal.fire(record);
        beginAnswer(connection, 0);
        // A payload that does not parse ends the connection. The closed check in the next branch
        // matters because a record subscriber may have closed the connection during the signal.
        if (!record.decoded)
            closeConnection(connection->id);
        else if (!connection->closed)
            handle(connection, record);
    }, [&] {
        // No payload is available here, so the record keeps up to four bytes from the front of the
        // buffer and is marked as not decoded. The connection is closed before the signal, so
        // subscribers find it closed already.
        KRFakeConfigDRecord record{connection->id, false, {}, connection->buffer.left(4)};
        m_Records.append(record);
        closeConnection(connection->id);
        m_RecordSignal.fire(record);
    });
}

// Gives the error to answer with, or none if the request may go on. An error scripted with
// setError() wins over the token check, and without a token checker nothing is refused for its
// token.
std::optional<vk::Error> KRFakeConfigD::refusal(const Request &request) const
{
    if (const auto found = m_Errors.constFind(request.tag()); found != m_Errors.constEnd())
        return *found;
    if (!m_TokenChecker)
        return std::nullopt;
    // Stopping a component needs a token but starting one does not. Changing a configuration needs
    // one unless it is the configuration of APP_MAC_GUI.
    bool privileged = false;
    switch (request.tag()) {
    case Request::STOP_SENTRA_REQUEST:
    case Request::STOP_GATE_REQUEST:
    case Request::STOP_FIREWALL_REQUEST:
    case Request::CONNECT_TO_HQ_REQUEST:
    case Request::DISCONNECT_FROM_HQ_REQUEST:
        privileged = true;
        break;
    case Request::SET_CONFIG_REQUEST:
        privileged = request.config().app() != vk::APP_MAC_GUI;
        break;
    default:
        break;
    }
    if (privileged && (!request.has_token() || !m_TokenChecker(QByteArray::fromStdString(request.token()))))
        return makeError(vk::EC_INVALID_TOKEN, QStringLiteral("Invalid token"));
    return std::nullopt;
}

// Decides whether a request is served; receive() has already recorded it, so each early return
// leaves a record and no answer.
void KRFakeConfigD::handle(const std::shared_ptr<Connection> &connection, const KRFakeConfigDRecord &record)
{
    const Request &request = record.request;
    if (!request.has_tag())
        return; // unknown or missing tag: recorded only
    // Strict mode narrows the service to the tags in isListed(), even where respond() could answer
    // others.
    if (m_Muted || (m_Strict && !isListed(request.tag())))
        return;
    if (m_Unanswered && m_Unanswered(request))
        return;
    // The record is captured by value because the turn may come after the caller's record is gone.
    // The signal fires once respond() returns, even if it sent nothing.
    serveInTurn(connection, request.tag(), [this, record](const std::shared_ptr<Connection> &connection) {
        respond(connection, record.request);
        m_AnsweredSignal.fire(record);
    });
}

// Works in three steps: a refusal ends the request before it can change any state, socket requests
// are looked up in one table, and the switch serves the rest.
void KRFakeConfigD::respond(const std::shared_ptr<Connection> &connection, const Request &request)
{
    const int tag = request.tag();
    const auto replyTag = answerTag(tag);
    Answer reply;
    if (replyTag)
        reply.set_tag(*replyTag);

    if (const auto error = refusal(request)) {
        // A refused request that has no answer tag gets silence, and its effect, such as a
        // subscription, does not happen.
        if (!replyTag)
            return;
        *reply.mutable_error() = *error;
        // A refusal names the same application or user as a successful answer would, so the client
        // can tell which request failed.
        if (tag == Request::SET_CONFIG_REQUEST && request.has_config())
            reply.set_app(request.config().app());
        if (tag == Request::GET_FCHECK_REQUEST)
            reply.set_uid(request.uid());
        enqueue(connection, reply);
        return;
    }

    // A path counts as installed once setSocketPath() has stored it under this tag; otherwise the
    // answer is EC_NOT_INSTALLED.
    if (isSocketRequest(tag)) {
        if (const auto found = m_SocketPaths.constFind(tag); found != m_SocketPaths.constEnd())
            reply.set_socket_path(found->toStdString());
        else
            *reply.mutable_error() = makeError(vk::EC_NOT_INSTALLED, QStringLiteral("Not installed"));
        enqueue(connection, reply);
        return;
    }

    switch (tag) {
    case Request::GET_FCHECK_REQUEST: {
        reply.set_uid(request.uid());
        // A user's own path comes before the common one. With a path set for uid 501 and a common
        // path, 501 gets its own and 502 the common one; with neither set, the answer is an error
        // that still carries the uid.
        const auto perUser = m_FileCheckSocketPaths.constFind(request.uid());
        if (perUser != m_FileCheckSocketPaths.constEnd())
            reply.set_socket_path(perUser->toStdString());
        else if (m_FileCheckSocketPath)
            reply.set_socket_path(m_FileCheckSocketPath->toStdString());
        else
            *reply.mutable_error() = makeError(vk::EC_NO_FILE_CHECK, QStringLiteral("No file checker"));
        enqueue(connection, reply);
        return;
    }
    case Request::GET_CONFIG_REQUEST:
        enqueue(connection, configAnswer(Answer::GET_CONFIG_RESPONSE, request.app()));
        return;
    case Request::GET_DEFAULT_CONFIG_REQUEST: {
        Component &entry = component(request.app());
        // The default made on the first request is kept, so later requests return the same one
        // until setDefaultConfig() replaces it.
        if (!entry.defaultConfig) {
            vk::AppConfig fresh;
            fresh.set_app(request.app());
            KR::mutableExtensionMessage(&fresh, KR::appConfigExtensionForApplication(request.app()));
            entry.defaultConfig = fresh;
        }
        *reply.mutable_config() = *entry.defaultConfig;
        // This is the revision of the current configuration, not of the default, and is 0 while no
        // current configuration exists. Asking for the default does not create one.
        reply.set_config_revision(configRevision(request.app()));
        enqueue(connection, reply);
        return;
    }
    case Request::SUBSCRIBE_TO_CONFIG: {
        const int application = request.app();
        // The longer of the two waits applies, not their sum: a pace of 0.1 and a delay of 0.5
        // give 0.5.
        bringFirst(connection, tag, std::max(m_Pace, configAnswerDelay(application)),
                   [this, application](const std::shared_ptr<Connection> &connection) {
            // The connection joins only when its first configuration goes out. A change made
            // during the wait therefore brings no early notification but shows up in that first
            // answer.
            connection->configApps.insert(application);
            enqueue(connection, configAnswer(Answer::CONFIG_NOTIFICATION, application));
        });
        return;
    }
    case Request::SET_CONFIG_REQUEST:
        if (!request.has_config() || !request.config().has_app()) {
            *reply.mutable_error() = makeError(vk::EC_INVALID_ARGUMENT, QStringLiteral("No configuration"));
            enqueue(connection, reply);
            return;
        }
        reply.set_app(request.config().app());
        // Queued before setConfig(), whose notification also goes to the sender if it is
        // subscribed; the response thus comes ahead of the change it caused.
        enqueue(connection, reply);
        setConfig(request.config());
        return;
    case Request::START_SENTRA_REQUEST:
    case Request::START_GATE_REQUEST:
    case Request::START_FIREWALL_REQUEST:
        // As with configurations, the response is queued ahead of the notification that the switch
        // sets off.
        enqueue(connection, reply);
        startComponent(componentOf(tag));
        return;
    case Request::STOP_SENTRA_REQUEST:
    case Request::STOP_GATE_REQUEST:
    case Request::STOP_FIREWALL_REQUEST:
        enqueue(connection, reply);
        stopComponent(componentOf(tag));
        return;
    case Request::GET_CERTIFICATE_REQUEST:
        if (m_Certificate)
            reply.set_certificate(m_Certificate->toStdString());
        else
            *reply.mutable_error() = makeError(vk::EC_NO_SUCH_ENTRY, QStringLiteral("No certificate"));
        enqueue(connection, reply);
        return;
    // Accepted with a bare response; no state changes and no notification follows.
    case Request::CONNECT_TO_HQ_REQUEST:
    case Request::DISCONNECT_FROM_HQ_REQUEST:
    case Request::START_UPDATE_REQUEST:
    case Request::STOP_UPDATE_REQUEST:
        enqueue(connection, reply);
        return;
    case Request::CHECK_TOKEN_REQUEST: {
        const QByteArray token = QByteArray::fromStdString(request.token());
        std::optional<vk::TokenPassport> passport;
        // Without a checker, a token gets a stock passport for APP_MAC_GUI with pid 0. A request
        // that lacks the token field is refused in both cases by the test below.
        if (m_TokenChecker) {
            passport = m_TokenChecker(token);
        } else {
            passport.emplace();
            passport->set_app(vk::APP_MAC_GUI);
            passport->set_pid(0);
        }
        if (passport && request.has_token()) {
            reply.set_token(request.token());
            *reply.mutable_token_passport() = *passport;
        } else {
            *reply.mutable_error() = makeError(vk::EC_INVALID_TOKEN, QStringLiteral("Invalid token"));
        }
        enqueue(connection, reply);
        return;
    }
    case Request::REVOKE_TOKEN_REQUEST:
        // With no revoker set, revoking succeeds.
        if (m_TokenRevoker && !m_TokenRevoker(QByteArray::fromStdString(request.token())))
            *reply.mutable_error() = makeError(vk::EC_INVALID_TOKEN, QStringLiteral("Invalid token"));
        enqueue(connection, reply);
        return;
    case Request::SUBSCRIBE_TO_APPINFO:
    case Request::SUBSCRIBE_TO_STAT:
    case Request::SUBSCRIBE_TO_UPDATE:
    case Request::SUBSCRIBE_TO_QUESTION:
        // The whole list, as it stands when the subscription takes effect.
        bringFirst(connection, tag, m_Pace, [this, tag](const std::shared_ptr<Connection> &connection) {
            // Joining and listing happen in the same step, so no change falls between the list and
            // the notifications that follow it.
            connection->subscriptions.insert(tag);
            if (const auto list = subscriptionList(tag))
                enqueue(connection, *list);
        });
        return;
    case Request::SUBSCRIBE_TO_INCIDENTS:
    case Request::SUBSCRIBE_TO_MESSAGE:
        // Takes effect at once, without the turn or pace that bringFirst() applies to the others.
        connection->subscriptions.insert(tag); // they bring nothing first
        return;
    case Request::ANSWER_TO_QUESTION_REQUEST:
        settleQuestion(request.answer()); // nothing is sent back
        return;
    default:
        return; // requests this fake does not serve: recorded only
    }
}

// Builds the first notification of a new subscription from the stored state. None means there is
// nothing to tell, and the subscriber then hears nothing until the next change.
std::optional<KRFakeConfigD::Answer> KRFakeConfigD::subscriptionList(int tag) const
{
    Answer reply;
    switch (tag) {
    case Request::SUBSCRIBE_TO_APPINFO:
        reply.set_tag(Answer::APPINFO_NOTIFICATION);
        for (const auto &[application, entry] : m_Components) {
            if (entry.info)
                *reply.add_appinfo() = *entry.info;
        }
        // The constructor stores an info for APP_CONFIGD, so this list is empty only after
        // forgetInfo() has removed it and no other info is stored.
        return reply.appinfo_size() > 0 ? std::optional(reply) : std::nullopt;
    case Request::SUBSCRIBE_TO_STAT:
        reply.set_tag(Answer::STAT_NOTIFICATION);
        for (const auto &[application, entry] : m_Components) {
            if (entry.stat)
                *reply.add_stat() = *entry.stat;
        }
        return reply.stat_size() > 0 ? std::optional(reply) : std::nullopt;
    case Request::SUBSCRIBE_TO_UPDATE:
        if (!m_UpdateInfo)
            return std::nullopt;
        reply.set_tag(Answer::UPDATE_NOTIFICATION);
        *reply.mutable_update_info() = *m_UpdateInfo;
        return reply;
    case Request::SUBSCRIBE_TO_QUESTION:
        if (m_WaitingQuestions.empty())
            return std::nullopt;
        reply.set_tag(Answer::QUESTION_NOTIFICATION);
        for (const vk::Question &question : m_WaitingQuestions)
            *reply.add_question() = question;
        return reply;
    default:
        return std::nullopt;
    }
}

// The requests still served in strict mode. GET_CONFIG_REQUEST and CHECK_TOKEN_REQUEST, for
// example, are served by respond() but absent here, so strict mode leaves them unanswered. A new
// case in respond() needs an entry here too if strict mode is to serve it.
bool KRFakeConfigD::isListed(int requestTag)
{
    switch (requestTag) {
    case Request::GET_FCHECK_REQUEST:
    case Request::GET_DEFAULT_CONFIG_REQUEST:
    case Request::SUBSCRIBE_TO_CONFIG:
    case Request::SET_CONFIG_REQUEST:
    case Request::START_SENTRA_REQUEST:
    case Request::STOP_SENTRA_REQUEST:
    case Request::START_GATE_REQUEST:
    case Request::STOP_GATE_REQUEST:
    case Request::GET_CERTIFICATE_REQUEST:
    case Request::START_FIREWALL_REQUEST:
    case Request::STOP_FIREWALL_REQUEST:
    case Request::SUBSCRIBE_TO_APPINFO:
    case Request::CONNECT_TO_HQ_REQUEST:
    case Request::DISCONNECT_FROM_HQ_REQUEST:
    case Request::SUBSCRIBE_TO_INCIDENTS:
    case Request::SUBSCRIBE_TO_STAT:
    case Request::SUBSCRIBE_TO_UPDATE:
    case Request::START_UPDATE_REQUEST:
    case Request::STOP_UPDATE_REQUEST:
    case Request::REVOKE_TOKEN_REQUEST:
    case Request::SUBSCRIBE_TO_MESSAGE:
    case Request::SUBSCRIBE_TO_QUESTION:
    case Request::ANSWER_TO_QUESTION_REQUEST:
        return true;
    default:
        return false;
    }
}

void KRFakeConfigD::setStrict(bool strict)
{
    m_Strict = strict;
    // Strict mode also switches reversed batches on or off, overwriting an earlier
    // setReversedBatches().
    setReversedBatches(strict);
}

void KRFakeConfigD::setConfigAnswerDelay(int application, double seconds)
{
    // Zero or a negative delay removes the entry, which leaves the subscription with the general
    // pace.
    if (seconds > 0)
        m_ConfigAnswerDelays[application] = seconds;
    else
        m_ConfigAnswerDelays.erase(application);
}

double KRFakeConfigD::configAnswerDelay(int application) const
{
    const auto found = m_ConfigAnswerDelays.find(application);
    return found == m_ConfigAnswerDelays.end() ? 0 : found->second;
}

// State

KRFakeConfigD::Component &KRFakeConfigD::component(int application)
{
    // Creates an empty entry for an unknown application, which is why the const getters search
    // with find() instead.
    return m_Components[application];
}

// Returns the current configuration, making one at revision 1 if there is none. Merely asking for
// a configuration therefore changes the state.
vk::AppConfig &KRFakeConfigD::storedConfig(int application)
{
    Component &entry = component(application);
    if (!entry.config) {
        vk::AppConfig fresh;
        // A number outside the enum leaves app unset, since the setter takes only declared values.
        if (vk::Application_IsValid(application))
            fresh.set_app(static_cast<vk::Application>(application));
        KR::mutableExtensionMessage(&fresh, KR::appConfigExtensionForApplication(application));
        entry.config = fresh;
        entry.revision = 1;
    }
    return *entry.config;
}

KRFakeConfigD::Answer KRFakeConfigD::configAnswer(int tag, int application)
{
    Answer reply;
    reply.set_tag(static_cast<Answer::MessageTag>(tag));
    *reply.mutable_config() = storedConfig(application);
    // Has to follow storedConfig(), which may only now have created the configuration. Read
    // earlier, the revision would be 0 in the first answer instead of 1.
    reply.set_config_revision(component(application).revision);
    return reply;
}

void KRFakeConfigD::setConfig(const vk::AppConfig &config)
{
    const int application = config.app();
    Component &entry = component(application);
    entry.config = config;
    // Goes up by one on each call, even when the new configuration equals the old one; subscribers
    // are notified then as well.
    entry.revision += 1;
    notifyConfig(application);
}

// None both for an unknown application and for one without a configuration; unlike storedConfig(),
// it creates nothing.
std::optional<vk::AppConfig> KRFakeConfigD::config(int application) const
{
    const auto found = m_Components.find(application);
    return found == m_Components.end() ? std::nullopt : found->second.config;
}

quint32 KRFakeConfigD::configRevision(int application) const
{
    const auto found = m_Components.find(application);
    return found == m_Components.end() ? 0 : found->second.revision;
}

// Sends no notification and leaves the revision alone; clients see the new default when they next
// ask for it.
void KRFakeConfigD::setDefaultConfig(const vk::AppConfig &config)
{
    component(config.app()).defaultConfig = config;
}

void KRFakeConfigD::notifyConfig(int application)
{
    const Answer notification = configAnswer(Answer::CONFIG_NOTIFICATION, application);
    // Iterates over a copy, so a connection dropped while sending cannot upset the loop.
    const auto connections = m_Wire.connections();
    for (const auto &connection : connections) {
        if (connection->configApps.count(application))
            enqueue(connection, notification);
    }
}

void KRFakeConfigD::setInfo(const vk::AppInfo &info)
{
    component(info.app()).info = info;
    // A component that exited or was switched off no longer waits for answers, so its questions go
    // before subscribers hear of the change.
    if (info.has_exit_code() || info.has_switch_off_time())
        forgetQuestionsOf(info.app());
    notifyInfo(info);
}

// Subscribers are not told; the application is merely missing from later lists until an info is
// set or made again.
void KRFakeConfigD::forgetInfo(int application)
{
    if (const auto found = m_Components.find(application); found != m_Components.end())
        found->second.info.reset();
}

std::optional<vk::AppInfo> KRFakeConfigD::info(int application) const
{
    const auto found = m_Components.find(application);
    return found == m_Components.end() ? std::nullopt : found->second.info;
}

// Returns the info, making one for a running process if there is none. The number has to be a
// valid application, which startComponent() and stopComponent() check first.
vk::AppInfo &KRFakeConfigD::storedInfo(int application)
{
    Component &entry = component(application);
    if (!entry.info) {
        entry.info.emplace();
        entry.info->set_app(static_cast<vk::Application>(application));
        // Gives each component a pid of its own: application 7 would get 1007.
        entry.info->set_pid(1000 + application);
    }
    return *entry.info;
}

void KRFakeConfigD::notifyInfo(const vk::AppInfo &info)
{
    Answer notification;
    notification.set_tag(Answer::APPINFO_NOTIFICATION);
    *notification.add_appinfo() = info;
    notify(Request::SUBSCRIBE_TO_APPINFO, notification);
}

void KRFakeConfigD::setStat(const vk::AppStat &stat)
{
    component(stat.app()).stat = stat;
    Answer notification;
    notification.set_tag(Answer::STAT_NOTIFICATION);
    *notification.add_stat() = stat;
    notify(Request::SUBSCRIBE_TO_STAT, notification);
}

// Clearing the info still sends current subscribers a notification, one without update info. A
// client that subscribes later gets nothing, as subscriptionList() has none to list.
void KRFakeConfigD::setUpdateInfo(const std::optional<vk::UpdateInfo> &info)
{
    m_UpdateInfo = info;
    Answer notification;
    notification.set_tag(Answer::UPDATE_NOTIFICATION);
    if (info)
        *notification.mutable_update_info() = *info;
    notify(Request::SUBSCRIBE_TO_UPDATE, notification);
}

// Starting is shown in two notifications: the first carries a switch-on time and no trace of an
// earlier exit, the second, after m_StartDelay, has that time cleared. An invalid application,
// such as the 0 from componentOf(), is ignored.
void KRFakeConfigD::startComponent(int application)
{
    if (!vk::Application_IsValid(application))
        return;
    vk::AppInfo &info = storedInfo(application);
    info.clear_switch_off_time();
    info.clear_exit_time();
    info.clear_exit_code();
    info.set_switch_on_time(now());
    notifyInfo(info);
    // The delayed step does not run on a destroyed daemon and looks the info up afresh, since
    // setInfo() or forgetInfo() may have replaced or removed it during the wait.
    KRScheduler::current().post(m_StartDelay, KR::whileAlive(this, [application](const auto &self) {
        vk::AppInfo &info = self->storedInfo(application);
        if (!info.has_switch_on_time() || info.has_switch_off_time())
            return; // stopped meanwhile
        info.clear_switch_on_time();
        self->notifyInfo(info);
    }));
}

// Takes effect in one notification, and the switch-off time then stays until the next start.
// Clearing the switch-on time also makes a start still in progress end without a second
// notification.
void KRFakeConfigD::stopComponent(int application)
{
    if (!vk::Application_IsValid(application))
        return;
    vk::AppInfo &info = storedInfo(application);
    info.clear_switch_on_time();
    info.set_switch_off_time(now());
    forgetQuestionsOf(application);
    notifyInfo(info);
}

// Incidents are passed on but not kept, so a connection that subscribes afterwards does not get
// them. An empty list still sends a notification.
void KRFakeConfigD::pushIncidents(const std::vector<vk::NetIncident> &incidents)
{
    Answer notification;
    notification.set_tag(Answer::INCIDENTS_NOTIFICATION);
    for (const auto &incident : incidents)
        *notification.add_incident() = incident;
    notify(Request::SUBSCRIBE_TO_INCIDENTS, notification);
}

void KRFakeConfigD::pushMessages(const std::vector<vk::Message> &messages)
{
    Answer notification;
    notification.set_tag(Answer::MESSAGE_NOTIFICATION);
    for (const auto &message : messages)
        *notification.add_message() = message;
    notify(Request::SUBSCRIBE_TO_MESSAGE, notification);
}

// The notification carries only the questions given here, while the stored list of all waiting
// ones is what a later subscriber receives first.
void KRFakeConfigD::pushQuestions(const std::vector<vk::Question> &questions)
{
    Answer notification;
    notification.set_tag(Answer::QUESTION_NOTIFICATION);
    for (const auto &question : questions) {
        *notification.add_question() = question;
        // Origin and serial together identify a question. Pushing serial 5 of one origin twice
        // leaves one entry with the newer content; serial 5 of another origin is added as a
        // second.
        const auto kept = std::find_if(m_WaitingQuestions.begin(), m_WaitingQuestions.end(), [&](const vk::Question &waiting) {
            return waiting.origin() == question.origin() && waiting.serial() == question.serial();
        });
        if (kept != m_WaitingQuestions.end())
            *kept = question; // asked again: it keeps its place
        else
            m_WaitingQuestions.push_back(question);
    }
    notify(Request::SUBSCRIBE_TO_QUESTION, notification);
}

void KRFakeConfigD::settleQuestion(const vk::Answer &answer)
{
    // Only a complete answer from APP_MAC_GUI settles a question; others are ignored, and the
    // client is told nothing.
    if (!answer.has_serial() || !answer.has_origin() || answer.origin() != vk::APP_MAC_GUI)
        return;
    // Compared by serial alone, because the answer's origin names who answered and not who asked.
    // A serial that is not waiting changes nothing.
    const auto found = std::find_if(m_WaitingQuestions.begin(), m_WaitingQuestions.end(),
                                    [&](const vk::Question &question) { return question.serial() == answer.serial(); });
    if (found != m_WaitingQuestions.end())
        m_WaitingQuestions.erase(found);
}

void KRFakeConfigD::forgetQuestionsOf(int application)
{
    std::erase_if(m_WaitingQuestions, [application](const vk::Question &question) { return question.origin() == application; });
}

// Looks at the serial only, whichever component asked.
bool KRFakeConfigD::isQuestionWaiting(quint32 serial) const
{
    return std::any_of(m_WaitingQuestions.begin(), m_WaitingQuestions.end(),
                       [serial](const vk::Question &question) { return question.serial() == serial; });
}

// Reaches current subscribers only and leaves the waiting questions as they are.
void KRFakeConfigD::pushQuestionError(vk::ErrorCode code, const QString &what)
{
    Answer notification;
    notification.set_tag(Answer::QUESTION_NOTIFICATION);
    *notification.mutable_error() = makeError(code, what.isEmpty() ? QStringLiteral("Question error") : what);
    notify(Request::SUBSCRIBE_TO_QUESTION, notification);
}

// Takes the tag of the subscribe request, while the answer carries its own notification tag.
// Passing the latter here would look for the wrong subscription.
void KRFakeConfigD::notify(int subscriptionTag, const Answer &answer)
{
    const auto connections = m_Wire.connections();
    for (const auto &connection : connections) {
        if (connection->subscriptions.count(subscriptionTag))
            enqueue(connection, answer);
    }
}

// Only tags that isSocketRequest() accepts are looked up here; the file checker's path has its own
// setter.
void KRFakeConfigD::setSocketPath(int requestTag, const QString &path)
{
    m_SocketPaths.insert(requestTag, path);
}

// Without a uid this sets the common path, which serves users who have none of their own.
void KRFakeConfigD::setFileCheckSocketPath(const QString &path, std::optional<quint32> uid)
{
    if (uid)
        m_FileCheckSocketPaths.insert(*uid, path);
    else
        m_FileCheckSocketPath = path;
}

void KRFakeConfigD::setCertificate(const std::optional<QByteArray> &certificate)
{
    m_Certificate = certificate;
}

void KRFakeConfigD::setError(int requestTag, std::optional<vk::ErrorCode> code, const QString &what)
{
    // Calling without a code lifts the scripted error, and the tag is then answered as usual.
    if (code)
        m_Errors.insert(requestTag, makeError(*code, what));
    else
        m_Errors.remove(requestTag);
}

// Sending

void KRFakeConfigD::addFault(const KRFakeConfigDFault &fault)
{
    // The zeros are the counts of answers skipped and spoiled so far. Order matters: of several
    // faults that fit an answer, the earliest added one that is due acts.
    m_Faults.push_back(FaultState{fault, 0, 0});
}

// Faults are applied when an answer is queued, so packets already waiting keep what was done to
// them.
void KRFakeConfigD::clearFaults()
{
    m_Faults.clear();
}

void KRFakeConfigD::enqueue(const std::shared_ptr<Connection> &connection, const Answer &answer)
{
    // An answer without a tag counts as tag 0, so only faults that name no tag can match it.
    enqueuePayload(connection, serialized(answer), answer.has_tag() ? answer.tag() : 0, &answer);
}

// Frames a payload, applies at most one fault and queues the result. The message may be null for
// raw bytes, and faults that edit the message then pass it by.
void KRFakeConfigD::enqueuePayload(const std::shared_ptr<Connection> &connection, QByteArray payload, int tag,
                                   const Answer *message)
{
    // Answers dropped here do not count towards any fault's skip or count.
    if (connection->closed || m_Muted)
        return;
    // An answer too large for a packet is logged and not sent. The Oversize fault below gets past
    // this check because it replaces a payload that did fit.
    if (!KRFakeWire::fitsInPacket(payload.size())) {
        KR_LOG_ERROR(QStringLiteral("KRFakeConfigD: connection %1: %2")
                         .arg(connection->id)
                         .arg(KRFakeWire::refusalText(
                             QString::fromStdString(Answer::MessageTag_Name(Answer::MessageTag(tag))),
                             payload.size())));
        return;
    }
    KRFakeWire::Outgoing out{packet(payload)};
    for (FaultState &state : m_Faults) {
        const KRFakeConfigDFault &fault = state.fault;
        // A zero connection or tag in the fault matches any.
        if ((fault.connection && fault.connection != connection->id) || (fault.tag && fault.tag != tag))
            continue;
        // A negative count means no limit, and a count of 0 never acts.
        if (fault.count >= 0 && state.applied >= fault.count)
            continue;
        const bool needsMessage = fault.kind == KRFakeConfigDFault::UnknownTag
            || fault.kind == KRFakeConfigDFault::MissingTag || fault.kind == KRFakeConfigDFault::MissingField;
        if (needsMessage && !message)
            continue;
        // With skip 2 and count 1, the first two matching answers raise seen to 2 and pass, the
        // third is spoiled, and the fourth passes because applied has reached the count. While one
        // fault is skipping, a later one may still act on the same answer.
        if (state.seen < fault.skip) {
            ++state.seen;
            continue;
        }
        ++state.applied;
        switch (fault.kind) {
        case KRFakeConfigDFault::Delay:
            out.delay = fault.delay;
            break;
        case KRFakeConfigDFault::Drop:
            // Nothing is queued, yet the fault counts as applied.
            return;
        case KRFakeConfigDFault::Close:
            out = KRFakeWire::Outgoing{{}, 0, true};
            break;
        case KRFakeConfigDFault::Garbage:
            // Framed as an ordinary packet, so the length is right and the content is what the
            // client has to cope with.
            out.bytes = packet(KRFakeWire::garbage());
            break;
        case KRFakeConfigDFault::Oversize: {
            // Only the length is sent, with no payload after it.
            out.bytes = KRFakeWire::lengthHeader(fault.length ? fault.length : kOversizeLength);
            out.last = true;
            break;
        }
        case KRFakeConfigDFault::Truncated:
            // Announces the full size but sends half: for a payload of 10 bytes the header says 10
            // and 5 follow.
            out.bytes = KRFakeWire::lengthHeader(quint32(payload.size())) + payload.left(payload.size() / 2);
            out.last = true;
            break;
        case KRFakeConfigDFault::UnknownTag: {
            Answer changed = *message;
            changed.clear_tag();
            // The generated setter is meant for declared enumerators, so the foreign number is
            // written as a raw field in front of the message without its tag.
            out.bytes = packet(KRFakeWire::varintField(Answer::kTagFieldNumber, quint64(fault.unknownTag)) + serialized(changed));
            break;
        }
        case KRFakeConfigDFault::MissingTag: {
            Answer changed = *message;
            changed.clear_tag();
            out.bytes = packet(serialized(changed));
            break;
        }
        case KRFakeConfigDFault::MissingField: {
            Answer changed = *message;
            // A field number the message type does not have leaves the answer intact, though the
            // fault still counts as applied.
            if (const auto *field = changed.GetDescriptor()->FindFieldByNumber(fault.field))
                changed.GetReflection()->ClearField(&changed, field);
            out.bytes = packet(serialized(changed));
            break;
        }
        case KRFakeConfigDFault::ZeroLength:
            out.bytes = packet(QByteArray());
            break;
        }
        // Reached once a fault has acted, so no second fault touches the same answer.
        break;
    }
    enqueueOutgoing(connection, std::move(out));
}

// Instantiates the shared daemon code for this fake's types. It belongs in this file because
// KRFakeConfigDConnection is defined here.
template class KRFakeWire::Daemon<KRFakeConfigD, KRFakeConfigDConnection, KRFakeConfigDRecord, vk::Configd2PublicMessage>;
