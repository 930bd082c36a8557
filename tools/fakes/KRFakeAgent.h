// KRFakeAgent: the privileged agent of the simulated suite. It listens on a
// local socket, speaks the agent's channel (schema/agent_ipc.proto) and
// answers every operation from a script:
//
//   auto agent = KRFakeAgent::create(dir.filePath("agent.sock"));
//   agent->setPublicChannelSocketPath(configdPath);
//   agent->setRightAnswer(KRConfigRightsName, KRAuthorityCanceled);
//   agent->start();
//   ... auto token = agent->checkToken(bytes); // what a fake daemon verifies
//   agent->stop();                               // as if the agent exited
//
// It learns each caller's process and user from the socket's credentials:
// a token is issued only for the caller's real process id, whatever the
// request claims. It grants and destroys authorizations as scripted, records
// deploy, remove, configuration, file, shell and terminate requests, and
// never executes a command or touches files or processes (those operations
// are recorded and refused).
//
// The socket side lives on the thread that calls start() and stop(); the
// script, the records and the tokens may be used from any thread. Callers
// that block on the agent (KRAgentAuthority) need it on another thread.
#pragma once

#include "KR/agent/KRAgentSocket.h"
#include "base/KRError.h"
#include "schema/agent_ipc.pb.h"
#include "schema/token_passport.pb.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QObject;

// What a token stands for.
struct KRFakeAgentToken
{
    qint64 pid = 0;
    quint32 uid = 0;
    QStringList rights;
};

// One request as the fake agent saw it (never the rights or a password).
struct KRFakeAgentRecord
{
    vk::AgentRequest::Operation operation = vk::AgentRequest::GET_VERSION;
    KRAgentPeer caller;
    qint64 pid = 0; // as the request claimed it
    QString path;
    QString destinationPath;
    QString name;
    QString command;
    bool hqMode = false;
    QByteArray data; // configurations (not the central-management connection)
};

// What the agent sends in place of its replies to the operations of its
// channel (the authorization service's answer as usual), for tests of a
// misbehaving agent.
struct KRFakeAgentFault
{
    enum Kind {
        None,
        Drop,         // sends nothing: the request stays unanswered
        Close,        // closes the connection in place of the reply
        Garbage,      // bytes that are no packet (a length over the limit), then nothing more
        Truncated,    // the reply's length and half of it, then nothing more
        BadPayload,   // a packet that is no agent message
        MissingField, // the reply without the field numbered `field` (1 tag, 2 serial, 5 text, ...)
        BadError,     // an error without its domain and code
    };
    Kind kind = None;
    int field = 0;
};

struct KRFakeAgentProgress
{
    double progress = 0;
    qint64 stage = 0;
    QString argument;
};

class KRFakeAgent : public std::enable_shared_from_this<KRFakeAgent>
{
public:
    static constexpr const char *kDefaultVersion = "1.0.0.202401011";

    static std::shared_ptr<KRFakeAgent> create(const QString &socketPath);
    ~KRFakeAgent();
    KRFakeAgent(const KRFakeAgent &) = delete;
    KRFakeAgent &operator=(const KRFakeAgent &) = delete;

    // Listens on the socket (replacing a stale file); false when it cannot.
    bool start();
    // Closes the listener and every connection, as an exiting agent would.
    void stop();
    bool isRunning() const;
    const QString &socketPath() const { return m_SocketPath; }
    // Connections currently open.
    int connectionCount() const;

    // Script.
    void setVersion(const QString &version);
    void setPublicChannelSocketPath(const QString &path);
    void setLaunchAgentRegistrationCommand(const QString &command);
    void setAllowedKernelExtensions(const QStringList &identifiers);
    void setDeployProgress(const QList<KRFakeAgentProgress> &steps);
    // Answers the operation with this error (none: as usual).
    void setError(vk::AgentRequest::Operation operation, const KRErrorOpt &error);
    // The answer to a request for the right without credentials (default: granted).
    void setRightAnswer(const QString &right, int status);
    // An account whose name and password obtain rights and authenticate.
    void addAccount(const QString &user, const QString &password);
    // Stops answering requests (they stay pending) until set back.
    void setSilent(bool silent);
    // A fault on every reply from now on (Kind None: none).
    void setFault(const KRFakeAgentFault &fault);

    // Records.
    QList<KRFakeAgentRecord> records() const;
    QList<KRFakeAgentRecord> records(vk::AgentRequest::Operation operation) const;
    int requestCount() const;
    // Called after each request is handled, on the thread that handled it
    // (the socket's, for requests that come through it), outside the lock.
    void setRequestObserver(std::function<void()> observer);

    // Tokens, as the fake daemons check them.
    std::optional<KRFakeAgentToken> checkToken(const QByteArray &token) const;
    // The same as a passport of the front end, for KRFakeConfigD::setTokenChecker.
    std::optional<vk::TokenPassport> tokenPassport(const QByteArray &token) const;
    bool revokeToken(const QByteArray &token);
    int tokenCount() const;
    // An authorization holding the rights, as if obtained; its external form.
    QByteArray addAuthorization(const QStringList &rights);
    // Authorizations the agent keeps, and the rights granted to one.
    int authorizationCount() const;
    QStringList grantedRights(const QByteArray &externalForm) const;

    // The messages that answer one request of a caller: progress, then the
    // reply. Empty while silent.
    std::vector<vk::AgentMessage> handle(const vk::AgentRequest &request, const KRAgentPeer &caller);

private:
    struct Connection;

    explicit KRFakeAgent(QString socketPath);
    void send(const std::shared_ptr<Connection> &connection, const vk::AgentMessage &message);
    // Sends the reply as the fault says; false when the connection is gone or mute.
    bool sendFaulty(const std::shared_ptr<Connection> &connection, const vk::AgentMessage &message,
                    const KRFakeAgentFault &fault);
    void accept();
    void receive(const std::shared_ptr<Connection> &connection);
    void drop(const std::shared_ptr<Connection> &connection);
    std::vector<vk::AgentMessage> handleLocked(const vk::AgentRequest &request, const KRAgentPeer &caller,
                                               std::function<void()> *observer);
    void answer(vk::AgentMessage *reply, const vk::AgentRequest &request, const KRAgentPeer &caller);
    // The rights of a live authorization named by an external form (locked).
    const QSet<QString> *rightsOf(const std::string &form) const;

    const QString m_SocketPath;

    // Socket side, framed by KRFakeWire (not the client's transport): owner
    // thread only.
    std::unique_ptr<QObject> m_Context; // parent of the server and the sockets
    QLocalServer *m_Server = nullptr;
    std::vector<std::shared_ptr<Connection>> m_Connections;
    int m_NextConnectionId = 1;

    // Script, records and tokens.
    mutable QMutex m_Lock;
    QString m_Version = QString::fromLatin1(kDefaultVersion);
    QString m_PublicChannelSocketPath;
    QString m_LaunchAgentCommand;
    QStringList m_AllowedKernelExtensions;
    QList<KRFakeAgentProgress> m_DeployProgress;
    QHash<int, KRError> m_Errors;
    QHash<QString, int> m_RightAnswers;
    QHash<QString, QString> m_Accounts;
    bool m_Silent = false;
    KRFakeAgentFault m_Fault;
    QList<KRFakeAgentRecord> m_Records;
    int m_RequestCount = 0;
    std::function<void()> m_RequestObserver;
    QHash<QByteArray, KRFakeAgentToken> m_Tokens;
    QHash<QByteArray, QSet<QString>> m_Authorizations;
};
