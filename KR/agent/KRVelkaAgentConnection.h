// KRVelkaAgentConnection: the process-wide client of the privileged agent.
//
//   auto agent = KRVelkaAgentConnection::sharedConnection();
//   m_Slot = agent->subscribeForTermination([] { ... the agent went away ... });
//   agent->getPublicChannelSocketPathWithReply([](const KRErrorOpt &error, const std::optional<QString> &path) {
//       performBlockOnMainThreadAsync([=] { ... });   // callers hop to the main thread
//   });
//
// The agent listens on a local stream socket (KRVelkaAgentSettings). The
// client connects on the first request, and again on the first request after
// a break; it talks only to a peer running as the expected user. Requests
// are forwarded unchanged, each with a serial that its reply carries back.
//
// Failures reach the request's reply: when no socket can be made at all the
// reply is called during the request with KRCocoaErrorDomain 4097; when the
// agent cannot be reached or the connection breaks, every pending reply gets
// the transport error and the one-shot termination signal fires on a later
// turn (subscribe again for the next break). A request the agent leaves
// unanswered for its operation's timeLimit() is given up: its reply gets
// KRAgentTokenReply::notAnsweringError() (KRIOErrorTimedOut, marked as the
// agent's silence) and an answer that comes later is dropped, so that
// however long the agent stays silent no request waits for ever and the
// requests kept stay few. An error of an agent that could
// not be reached (4097, nothing listening, a peer refused) carries
// KRAgentUnreachableErrorKey (KRIsAgentUnreachableError()). A message that
// lacks what it must carry (its kind, a reply's serial, an error's domain
// and code, the text or token its request asks for) breaks the connection
// with KRIOErrorBadMessage, as a packet that does not read does.
// isKernelExtensionAllowed() answers false with the error when it could not
// be asked or was not answered, so that a caller can tell a failed question
// from the agent's no.
//
// Main thread only (asserted); replies are called on the main thread.
#pragma once

#include "KR/agent/KRAgentSocket.h"
#include "KR/agent/KRVelkaAgent.h"
#include "base/KRSignal.h"

#include <map>
#include <memory>

namespace vk {
class AgentRequest;
class AgentMessage;
} // namespace vk

extern const QString KRCocoaErrorDomain;          // "NSCocoaErrorDomain"
extern const QString KRDebugDescriptionErrorKey;  // "NSDebugDescription"
extern const QString KRVelkaAgentServiceName;     // "com.velka.agent"
extern const QString KRAgentUnreachableErrorKey;  // true in the user info: the agent could not be reached
enum : qint64 { KRCocoaErrorXPCConnectionInterrupted = 4097 };

// Whether the error says that no agent could be reached (none listens, or
// not the expected one), rather than that one answered or broke off.
bool KRIsAgentUnreachableError(const KRErrorOpt &error);

class KRVelkaAgentConnection final : public KRVelkaAgent,
                                     public std::enable_shared_from_this<KRVelkaAgentConnection>
{
public:
    using TerminationSignal = KRSignal<std::nullptr_t>;

    // Made once, with the shared settings, and kept for the whole process.
    static const std::shared_ptr<KRVelkaAgentConnection> &sharedConnection();
    // A client of its own (tests, tools).
    static std::shared_ptr<KRVelkaAgentConnection> create(KRVelkaAgentSettings settings);
    ~KRVelkaAgentConnection() override;

    const KRVelkaAgentSettings &settings() const { return m_Settings; }

    // How long a request of the operation (vk::AgentRequest::Operation) may
    // wait for the agent's answer: seconds for a question, longer for what
    // changes files or configurations, longest for a deployment. A token
    // request waits past the token's own limit (KRAgentTokenReply), so that
    // a token that comes late still reaches its reply and is revoked.
    static double timeLimit(int operation);
    static constexpr double kQuestionTimeLimit = 10.0;
    static constexpr double kChangeTimeLimit = 60.0;
    static constexpr double kFileTimeLimit = 5 * 60.0;
    static constexpr double kDeployTimeLimit = 15 * 60.0;
    // Requests sent and not yet answered (nor given up).
    int pendingRequestCount() const;

    // Called once, on a later turn, when the current (or next) connection breaks.
    template <class F>
    TerminationSignal::SlotPtr subscribeForTermination(F &&callback)
    {
        return m_Signal.subscribe(std::forward<F>(callback));
    }

    std::shared_ptr<KRVelkaAgentDeployDelegate> deployDelegate() const { return m_DeployDelegate.lock(); }
    void setDeployDelegate(const std::shared_ptr<KRVelkaAgentDeployDelegate> &delegate) { m_DeployDelegate = delegate; }

    void getAutTokenForPid(qint64 pid, const QByteArray &rights, KRAgentDataReply reply) override;
    void setConfig(const QByteArray &config, const QByteArray &rights, KRAgentReply reply) override;
    void connectToHq(const QByteArray &connection, const QByteArray &rights, KRAgentReply reply) override;
    void disconnectFromHqWithRights(const QByteArray &rights, KRAgentReply reply) override;
    void rollbackUpdateWithRights(const QByteArray &rights, KRAgentDateReply reply) override;
    void setPrivacyProtectionConfig(const QByteArray &config, KRAgentReply reply) override;
    void deployBundleAtPath(const QString &path, bool hqMode, const QByteArray &rights, KRAgentStringReply reply) override;
    void getVersionWithReply(KRAgentStringReply reply) override;
    void getLaunchAgentRegistrationCommandWithReply(KRAgentStringReply reply) override;
    void removeWithRights(const QByteArray &rights, KRAgentReply reply) override;
    void getPublicChannelSocketPathWithReply(KRAgentStringReply reply) override;
    void updateDeployProgress(double progress, qint64 stage, const QString &argument) override;
    void copyItemAtPath(const QString &source, const QString &destination, const QByteArray &rights,
                        KRAgentReply reply) override;
    void moveItemAtPath(const QString &source, const QString &destination, const QByteArray &rights,
                        KRAgentReply reply) override;
    void removeItemAtPath(const QString &path, const QByteArray &rights, KRAgentReply reply) override;
    void createDirectoryAtPath(const QString &path, bool intermediateDirectories, const QVariantMap &attributes,
                               const QByteArray &rights, KRAgentReply reply) override;
    void executeShellCommand(const QString &command, const QByteArray &rights, KRAgentReply reply) override;
    void terminateApplicationByName(const QString &name, KRAgentReply reply) override;
    void terminateApplicationByPath(const QString &path, KRAgentReply reply) override;
    void terminateApplicationByPid(qint32 pid, KRAgentReply reply) override;
    void terminateApplicationByBundleIdentifier(const QString &identifier, KRAgentReply reply) override;
    void isKernelExtensionAllowed(const QString &identifier, KRAgentBoolReply reply) override;
    void selfRemove(KRAgentReply reply) override;

    explicit KRVelkaAgentConnection(KRVelkaAgentSettings settings); // use create()

private:
    struct Session;
    // The outcome of one request: a transport error, or the agent's reply.
    using Handler = std::function<void(const KRErrorOpt &transportError, const vk::AgentMessage *reply)>;
    struct Pending
    {
        int operation; // vk::AgentRequest::Operation
        Handler handler;
    };
    enum class ConnectionErrorLog { Debug, None };

    QString logUUID() const;
    void _connectAndExecuteBlock(const std::function<void(const KRErrorOpt &)> &block);
    void _connectToService();
    void receive(const std::shared_ptr<Session> &session);
    void dispatch(const std::shared_ptr<Session> &session, const vk::AgentMessage &message);
    void breakSession(const std::shared_ptr<Session> &session, const KRError &error, bool interrupted);
    void requestTimedOut(const std::shared_ptr<Session> &session, quint32 serial);
    void send(vk::AgentRequest &request, Handler handler, ConnectionErrorLog log = ConnectionErrorLog::Debug);
    void sendPlain(vk::AgentRequest &request, KRAgentReply reply, ConnectionErrorLog log = ConnectionErrorLog::Debug);
    void sendString(vk::AgentRequest &request, KRAgentStringReply reply);

    const KRVelkaAgentSettings m_Settings;
    std::shared_ptr<Session> m_Connection;
    TerminationSignal m_Signal{true};
    std::weak_ptr<KRVelkaAgentDeployDelegate> m_DeployDelegate;
    quint32 m_Serial = 0;
};
