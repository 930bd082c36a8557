#include "tools/fakes/KRFakeAgent.h"

#include "KR/agent/KRAdminRights.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "platform/KRAuthority.h"
#include "platform/KRIdentityAuthority.h"
#include "tools/fakes/KRFakeWire.h"

#include <QDateTime>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>

#include <algorithm>
#include <unistd.h>

namespace {

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + size));
    return bytes;
}

KRError refused(int errnum)
{
    return KRError::posix(KRErrorPOSIXBase + errnum);
}

bool needsRights(vk::AgentRequest::Operation operation)
{
    switch (operation) {
    case vk::AgentRequest::GET_AUT_TOKEN:
    case vk::AgentRequest::SET_CONFIG:
    case vk::AgentRequest::CONNECT_TO_HQ:
    case vk::AgentRequest::DISCONNECT_FROM_HQ:
    case vk::AgentRequest::ROLLBACK_UPDATE:
    case vk::AgentRequest::DEPLOY_BUNDLE:
    case vk::AgentRequest::REMOVE:
        return true;
    default:
        return false;
    }
}

bool isAuthorizationService(vk::AgentRequest::Operation operation)
{
    return operation >= vk::AgentRequest::CREATE_AUTHORIZATION;
}

} // namespace

KRFakeAgent::KRFakeAgent(QString socketPath) : m_SocketPath(std::move(socketPath)), m_Context(std::make_unique<QObject>())
{
}

std::shared_ptr<KRFakeAgent> KRFakeAgent::create(const QString &socketPath)
{
    return std::shared_ptr<KRFakeAgent>(new KRFakeAgent(socketPath));
}

void KRFakeAgent::setVersion(const QString &version)
{
    QMutexLocker locker(&m_Lock);
    m_Version = version;
}

void KRFakeAgent::setPublicChannelSocketPath(const QString &path)
{
    QMutexLocker locker(&m_Lock);
    m_PublicChannelSocketPath = path;
}

void KRFakeAgent::setLaunchAgentRegistrationCommand(const QString &command)
{
    QMutexLocker locker(&m_Lock);
    m_LaunchAgentCommand = command;
}

void KRFakeAgent::setAllowedKernelExtensions(const QStringList &identifiers)
{
    QMutexLocker locker(&m_Lock);
    m_AllowedKernelExtensions = identifiers;
}

void KRFakeAgent::setDeployProgress(const QList<KRFakeAgentProgress> &steps)
{
    QMutexLocker locker(&m_Lock);
    m_DeployProgress = steps;
}

void KRFakeAgent::setError(vk::AgentRequest::Operation operation, const KRErrorOpt &error)
{
    QMutexLocker locker(&m_Lock);
    if (error)
        m_Errors.insert(operation, *error);
    else
        m_Errors.remove(operation);
}

void KRFakeAgent::setRightAnswer(const QString &right, int status)
{
    QMutexLocker locker(&m_Lock);
    m_RightAnswers.insert(right, status);
}

void KRFakeAgent::addAccount(const QString &user, const QString &password)
{
    QMutexLocker locker(&m_Lock);
    m_Accounts.insert(user, password);
}

void KRFakeAgent::setSilent(bool silent)
{
    QMutexLocker locker(&m_Lock);
    m_Silent = silent;
}

void KRFakeAgent::setFault(const KRFakeAgentFault &fault)
{
    QMutexLocker locker(&m_Lock);
    m_Fault = fault;
}

QList<KRFakeAgentRecord> KRFakeAgent::records() const
{
    QMutexLocker locker(&m_Lock);
    return m_Records;
}

QList<KRFakeAgentRecord> KRFakeAgent::records(vk::AgentRequest::Operation operation) const
{
    QMutexLocker locker(&m_Lock);
    QList<KRFakeAgentRecord> result;
    for (const KRFakeAgentRecord &record : m_Records) {
        if (record.operation == operation)
            result.append(record);
    }
    return result;
}

int KRFakeAgent::requestCount() const
{
    QMutexLocker locker(&m_Lock);
    return m_RequestCount;
}

std::optional<KRFakeAgentToken> KRFakeAgent::checkToken(const QByteArray &token) const
{
    QMutexLocker locker(&m_Lock);
    const auto it = m_Tokens.constFind(token);
    if (it == m_Tokens.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<vk::TokenPassport> KRFakeAgent::tokenPassport(const QByteArray &token) const
{
    const auto holder = checkToken(token);
    if (!holder)
        return std::nullopt;
    vk::TokenPassport passport;
    passport.set_app(vk::APP_MAC_GUI);
    passport.set_pid(static_cast<quint32>(holder->pid));
    const auto user = KRIdentityAuthority::defaultAuthority().userWithID(holder->uid);
    passport.set_user((user ? user->posixName : QString::number(holder->uid)).toStdString());
    return passport;
}

bool KRFakeAgent::revokeToken(const QByteArray &token)
{
    QMutexLocker locker(&m_Lock);
    return m_Tokens.remove(token) > 0;
}

int KRFakeAgent::tokenCount() const
{
    QMutexLocker locker(&m_Lock);
    return static_cast<int>(m_Tokens.size());
}

int KRFakeAgent::authorizationCount() const
{
    QMutexLocker locker(&m_Lock);
    return static_cast<int>(m_Authorizations.size());
}

QStringList KRFakeAgent::grantedRights(const QByteArray &externalForm) const
{
    QMutexLocker locker(&m_Lock);
    const auto it = m_Authorizations.constFind(externalForm);
    if (it == m_Authorizations.constEnd())
        return {};
    QStringList rights(it->begin(), it->end());
    rights.sort();
    return rights;
}

const QSet<QString> *KRFakeAgent::rightsOf(const std::string &form) const
{
    const auto it = m_Authorizations.constFind(QByteArray::fromStdString(form));
    return it == m_Authorizations.constEnd() ? nullptr : &*it;
}

void KRFakeAgent::setRequestObserver(std::function<void()> observer)
{
    QMutexLocker locker(&m_Lock);
    m_RequestObserver = std::move(observer);
}

std::vector<vk::AgentMessage> KRFakeAgent::handle(const vk::AgentRequest &request, const KRAgentPeer &caller)
{
    std::function<void()> observer;
    auto messages = handleLocked(request, caller, &observer);
    if (observer)
        observer();
    return messages;
}

std::vector<vk::AgentMessage> KRFakeAgent::handleLocked(const vk::AgentRequest &request, const KRAgentPeer &caller,
                                                        std::function<void()> *observer)
{
    std::vector<vk::AgentMessage> messages;
    QMutexLocker locker(&m_Lock);
    ++m_RequestCount;
    *observer = m_RequestObserver;
    if (m_Silent)
        return messages;
    if (request.operation() == vk::AgentRequest::DEPLOY_BUNDLE) {
        for (const KRFakeAgentProgress &step : m_DeployProgress) {
            vk::AgentMessage progress;
            progress.set_tag(vk::AgentMessage::DEPLOY_PROGRESS);
            progress.set_progress(step.progress);
            progress.set_stage(step.stage);
            progress.set_argument(step.argument.toStdString());
            messages.push_back(std::move(progress));
        }
    }
    vk::AgentMessage reply;
    reply.set_tag(vk::AgentMessage::REPLY);
    reply.set_serial(request.serial());
    answer(&reply, request, caller);
    messages.push_back(std::move(reply));
    return messages;
}

// Called with m_Lock held.
void KRFakeAgent::answer(vk::AgentMessage *reply, const vk::AgentRequest &request, const KRAgentPeer &caller)
{
    const vk::AgentRequest::Operation operation = request.operation();
    if (!isAuthorizationService(operation)) {
        KRFakeAgentRecord record;
        record.operation = operation;
        record.caller = caller;
        record.pid = request.pid();
        record.path = QString::fromStdString(request.path());
        record.destinationPath = QString::fromStdString(request.destination_path());
        record.name = QString::fromStdString(request.name());
        record.command = QString::fromStdString(request.command());
        record.hqMode = request.hq_mode();
        if (operation != vk::AgentRequest::CONNECT_TO_HQ) // carries the station's password
            record.data = QByteArray::fromStdString(request.data());
        m_Records.append(record);
    }
    if (!request.has_operation()) {
        // An operation this agent does not know (the number stays unknown).
        KRAgentSocket::setError(reply, refused(ENOTSUP));
        return;
    }
    const auto scripted = m_Errors.constFind(operation);
    if (scripted != m_Errors.constEnd()) {
        KRAgentSocket::setError(reply, *scripted);
        if (operation == vk::AgentRequest::IS_KERNEL_EXTENSION_ALLOWED)
            reply->set_allowed(false);
        return;
    }

    const QSet<QString> *rights = needsRights(operation) ? rightsOf(request.rights()) : nullptr;
    if (needsRights(operation)) {
        const bool deploying = operation == vk::AgentRequest::DEPLOY_BUNDLE || operation == vk::AgentRequest::REMOVE;
        const bool held = rights && (deploying ? rights->contains(KRServiceManagementRightName) : !rights->isEmpty());
        if (!held) {
            KRAgentSocket::setError(reply, KRError::posix(KRErrorRightNotObtained));
            return;
        }
    }

    switch (operation) {
    case vk::AgentRequest::GET_AUT_TOKEN: {
        // Bound to who is really calling: the claimed process id is not trusted.
        if (request.pid() != caller.pid)
            KR_LOG_DEBUG(QStringLiteral("KRFakeAgent: token asked for pid %1 by pid %2").arg(request.pid()).arg(caller.pid));
        QByteArray token = randomBytes(32);
        KRFakeAgentToken holder;
        holder.pid = caller.pid;
        holder.uid = caller.uid;
        holder.rights = QStringList(rights->begin(), rights->end());
        holder.rights.sort();
        m_Tokens.insert(token, holder);
        reply->set_token(token.constData(), static_cast<size_t>(token.size()));
        break;
    }
    case vk::AgentRequest::ROLLBACK_UPDATE:
        reply->set_date(static_cast<quint64>(QDateTime::currentSecsSinceEpoch()));
        break;
    case vk::AgentRequest::DEPLOY_BUNDLE:
        reply->set_text(request.path());
        break;
    case vk::AgentRequest::GET_VERSION:
        reply->set_text(m_Version.toStdString());
        break;
    case vk::AgentRequest::GET_LAUNCH_AGENT_REGISTRATION_COMMAND:
        reply->set_text(m_LaunchAgentCommand.toStdString());
        break;
    case vk::AgentRequest::GET_PUBLIC_CHANNEL_SOCKET_PATH:
        if (m_PublicChannelSocketPath.isEmpty())
            KRAgentSocket::setError(reply, refused(ENOENT));
        else
            reply->set_text(m_PublicChannelSocketPath.toStdString());
        break;
    case vk::AgentRequest::COPY_ITEM:
    case vk::AgentRequest::MOVE_ITEM:
    case vk::AgentRequest::REMOVE_ITEM:
    case vk::AgentRequest::CREATE_DIRECTORY:
    case vk::AgentRequest::EXECUTE_SHELL_COMMAND:
    case vk::AgentRequest::TERMINATE_APPLICATION_BY_NAME:
    case vk::AgentRequest::TERMINATE_APPLICATION_BY_PATH:
    case vk::AgentRequest::TERMINATE_APPLICATION_BY_PID:
    case vk::AgentRequest::TERMINATE_APPLICATION_BY_BUNDLE_IDENTIFIER:
        KRAgentSocket::setError(reply, refused(ENOTSUP));
        break;
    case vk::AgentRequest::IS_KERNEL_EXTENSION_ALLOWED:
        reply->set_allowed(m_AllowedKernelExtensions.contains(QString::fromStdString(request.name())));
        break;
    case vk::AgentRequest::SET_CONFIG:
    case vk::AgentRequest::CONNECT_TO_HQ:
    case vk::AgentRequest::DISCONNECT_FROM_HQ:
    case vk::AgentRequest::SET_PRIVACY_PROTECTION_CONFIG:
    case vk::AgentRequest::REMOVE:
    case vk::AgentRequest::SELF_REMOVE:
        break; // recorded; nothing else to do

    case vk::AgentRequest::CREATE_AUTHORIZATION: {
        const QByteArray form = randomBytes(KRAuthorizationExternalFormLength);
        m_Authorizations.insert(form, {});
        reply->set_status(KRAuthoritySuccess);
        reply->set_authorization(form.constData(), static_cast<size_t>(form.size()));
        break;
    }
    case vk::AgentRequest::CHECK_AUTHORIZATION:
        reply->set_status(rightsOf(request.authorization()) ? KRAuthoritySuccess : KRAuthorityInvalidReference);
        break;
    case vk::AgentRequest::COPY_RIGHTS: {
        const auto it = m_Authorizations.find(QByteArray::fromStdString(request.authorization()));
        if (it == m_Authorizations.end()) {
            reply->set_status(KRAuthorityInvalidReference);
            break;
        }
        const QString right = QString::fromStdString(request.right_name());
        int status;
        if (request.has_user()) {
            const auto account = m_Accounts.constFind(QString::fromStdString(request.user()));
            status = account != m_Accounts.constEnd() && account->toStdString() == request.password()
                         ? KRAuthoritySuccess
                         : KRAuthorityDenied;
        } else {
            status = m_RightAnswers.value(right, KRAuthoritySuccess);
        }
        if (status == KRAuthoritySuccess)
            it->insert(right);
        reply->set_status(status);
        break;
    }
    case vk::AgentRequest::FREE_AUTHORIZATION:
        reply->set_status(m_Authorizations.remove(QByteArray::fromStdString(request.authorization())) > 0
                              ? KRAuthoritySuccess
                              : KRAuthorityInvalidReference);
        break;
    case vk::AgentRequest::AUTHENTICATE_USER: {
        const auto account = m_Accounts.constFind(QString::fromStdString(request.user()));
        reply->set_status(account != m_Accounts.constEnd() && account->toStdString() == request.password()
                              ? KRAuthoritySuccess
                              : KRAuthorityDenied);
        break;
    }
    }
}

QByteArray KRFakeAgent::addAuthorization(const QStringList &rights)
{
    const QByteArray form = randomBytes(KRAuthorizationExternalFormLength);
    QMutexLocker locker(&m_Lock);
    m_Authorizations.insert(form, QSet<QString>(rights.begin(), rights.end()));
    return form;
}

// Socket side.

struct KRFakeAgent::Connection
{
    int id = 0;
    QLocalSocket *socket = nullptr;
    KRAgentPeer peer;
    QByteArray buffer;
    bool mute = false; // a fault left a packet unfinished: nothing more is sent
};

KRFakeAgent::~KRFakeAgent()
{
    stop();
    m_Context.reset(); // the server and the sockets whose deletion was pending
}

bool KRFakeAgent::isRunning() const
{
    return m_Server && m_Server->isListening();
}

int KRFakeAgent::connectionCount() const
{
    return static_cast<int>(m_Connections.size());
}

bool KRFakeAgent::start()
{
    if (m_Server)
        return true;
    auto *server = KRFakeWire::listen(m_SocketPath, m_Context.get());
    if (!server)
        return false;
    QObject::connect(server, &QLocalServer::newConnection, server, KR::whileAlive(this, &KRFakeAgent::accept));
    m_Server = server;
    return true;
}

void KRFakeAgent::stop()
{
    // The peers see the end at once.
    for (auto &connection : std::exchange(m_Connections, {}))
        KRFakeWire::discard(connection->socket);
    KRFakeWire::stopListening(std::exchange(m_Server, nullptr), m_SocketPath);
}

void KRFakeAgent::accept()
{
    KRFakeWire::acceptAll(m_Server, m_Connections, m_NextConnectionId, KR::whileAlive(this, &KRFakeAgent::receive),
                          KR::whileAlive(this, &KRFakeAgent::drop));
}

void KRFakeAgent::receive(const std::shared_ptr<Connection> &connection)
{
    // The agent answers only a peer it can identify.
    if (connection->peer.pid == 0 &&
        !KRAgentSocket::peerOf(int(connection->socket->socketDescriptor()), &connection->peer)) {
        drop(connection);
        return;
    }
    connection->buffer += connection->socket->readAll();
    QByteArray payload;
    for (;;) {
        const KRFakeWire::Frame frame = KRFakeWire::takePacket(connection->buffer, &payload);
        if (frame == KRFakeWire::Frame::Incomplete)
            return;
        vk::AgentRequest request;
        if (frame == KRFakeWire::Frame::Oversize ||
            !request.ParsePartialFromArray(payload.constData(), int(payload.size()))) {
            drop(connection);
            return;
        }
        KRFakeAgentFault fault;
        if (!isAuthorizationService(request.operation())) {
            QMutexLocker locker(&m_Lock);
            fault = m_Fault;
        }
        for (const vk::AgentMessage &message : handle(request, connection->peer)) {
            if (fault.kind != KRFakeAgentFault::None && message.tag() == vk::AgentMessage::REPLY) {
                if (!sendFaulty(connection, message, fault))
                    return;
            } else if (!connection->mute) {
                send(connection, message);
            }
        }
        if (request.has_password())
            KRAgentSocket::wipe(*request.mutable_password());
        KRAgentSocket::wipe(payload);
        if (std::find(m_Connections.begin(), m_Connections.end(), connection) == m_Connections.end())
            return;
    }
}

void KRFakeAgent::send(const std::shared_ptr<Connection> &connection, const vk::AgentMessage &message)
{
    connection->socket->write(KRFakeWire::packet(KRFakeWire::serialized(message)));
}

bool KRFakeAgent::sendFaulty(const std::shared_ptr<Connection> &connection, const vk::AgentMessage &message,
                             const KRFakeAgentFault &fault)
{
    if (connection->mute)
        return true;
    const QByteArray payload = KRFakeWire::serialized(message);
    switch (fault.kind) {
    case KRFakeAgentFault::None:
        send(connection, message);
        return true;
    case KRFakeAgentFault::Drop:
        return true;
    case KRFakeAgentFault::Close:
        drop(connection);
        return false;
    case KRFakeAgentFault::Garbage:
        connection->socket->write(KRFakeWire::lengthHeader(KRFakeWire::kOversizeLength) + KRFakeWire::garbage());
        connection->mute = true;
        return true;
    case KRFakeAgentFault::Truncated:
        connection->socket->write(KRFakeWire::lengthHeader(quint32(payload.size())) + payload.left(payload.size() / 2));
        connection->mute = true;
        return true;
    case KRFakeAgentFault::BadPayload:
        connection->socket->write(KRFakeWire::packet(KRFakeWire::garbage()));
        return true;
    case KRFakeAgentFault::MissingField: {
        vk::AgentMessage changed = message;
        if (const auto *field = changed.GetDescriptor()->FindFieldByNumber(fault.field))
            changed.GetReflection()->ClearField(&changed, field);
        connection->socket->write(KRFakeWire::packet(KRFakeWire::serialized(changed)));
        return true;
    }
    case KRFakeAgentFault::BadError: {
        vk::AgentMessage changed;
        changed.set_tag(message.tag());
        changed.set_serial(message.serial());
        changed.mutable_error()->set_description("refused");
        connection->socket->write(KRFakeWire::packet(KRFakeWire::serialized(changed)));
        return true;
    }
    }
    return true;
}

void KRFakeAgent::drop(const std::shared_ptr<Connection> &connection)
{
    if (std::find(m_Connections.begin(), m_Connections.end(), connection) == m_Connections.end())
        return;
    std::erase(m_Connections, connection);
    KRFakeWire::discard(connection->socket);
}
