// KRFileCheck: the file-checker service through which the application
// reaches the file checker. It asks the configuration daemon for the file
// checker's socket, keeps one connection (KRFCheckConnection), tries again
// after a failed attempt or a break, tells waiters
// when the file checker is reached and when it is lost, starts scans as the
// user or with an administrator right, runs actions with that right for the
// registries, and hands out the registries of its connection.
//
//   auto service = KRFileCheck::create({configD, agent, volumes, KRAdminRights::defaultRights()});
//   m_Subscriptions += service->waitForReady([=] { m_Threats = service->threatRegistry(); });
//   service->startScanUsingRights(rights, request, [](const KRErrorOpt &error, const KRScanProcess::Ptr &process) { ... });
//
// Privileged work uses a token the agent issues for this process and the
// right; the right is kept 30 s after its last use, then discarded, which
// clears (and revokes) the connection's token. Neither waits on the main
// loop: the right is obtained on its own worker (KRAdminRights::obtain with
// a completion) and the token is asked of the agent without a wait, given
// up after kTokenTimeout (a token that comes later is revoked). A right not
// obtained fails with POSIX 100001 whose user info says why
// (KRFileCheckAuthorityStatusKey: the authority's status).
//
// The socket path is asked for once per readiness of the configuration
// daemon (and again after a failure or a break); each answer connects anew,
// closing a connection it replaces. Each close watch acts only for its own
// connection. The first answer that still fits is taken, whichever request
// it answers: one asked before a connection was made, or before the daemon
// was lost, does not fit. Of failures only the latest request's counts. A
// request the daemon left unanswered until it was given up
// (KRIOErrorTimedOut) is asked again a second later.
//
// Retries come every second for as long as the file checker is away: 1 s
// after an error answer for the path or a socket that does not open. A
// break reconnects at once, or, when the connection was made less than a
// second before, a second after it was made, so that a file checker that
// drops every connection is tried once a second and no faster. Only a
// socket's end is a break: a silent file checker keeps its connection,
// which asks again what it may have dropped once it speaks (see
// KRFCheckConnection). The configuration daemon's
// return asks for the path at once and drops the retry that waited. A
// failure is logged once per change of kind (no path told, no socket,
// unanswered, closed), further ones of the same kind at debug level, until
// a connection serves: at info level where the file checker or the daemon
// is only away or silent (the socket does not open, the path or an answer
// is not told in time), as an error where one of them reports a fault (an
// error answer, a connection ended early).
//
// Reachability: after a failed attempt the file checker counts as not
// reachable (isReachable() false, for the screens) until a connection
// serves: its threat list comes, or it lasts kLastingConnection; and while
// the connection is silent (isSilent()), until the file checker speaks.
//
// Main thread only.
#pragma once

#include "KR/agent/KRAgentTokenReply.h"
#include "base/KRError.h"
#include "base/KRLog.h"
#include "base/KRSignal.h"
#include "KR/scan/KRFCheckConnection.h"
#include "KR/scan/KRPrivilegedActionRunner.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KRAdminRights;
class KRFileCheckConfigD;
class KRFileCheckTokenIssuer;
class KRTimer;
class KRVolumeObserver;

// In the user info of a right not obtained (KRErrorRightNotObtained): the
// authority's answer (KRAuthorityStatus), so that a screen can say why.
extern const QString KRFileCheckAuthorityStatusKey;

class KRFileCheck : public KRPrivilegedActionRunner, public std::enable_shared_from_this<KRFileCheck>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Ptr = std::shared_ptr<KRFileCheck>;
    using SlotPtr = KRSignal<>::SlotPtr;
    using ScanBlock = std::function<void(const KRErrorOpt &error, const KRScanProcess::Ptr &process)>;

    // How long the agent is given to issue a token; then the request fails
    // with KRIOErrorTimedOut (KRAgentTokenReply).
    static constexpr double kTokenTimeout = KRAgentTokenReply::kTokenTimeout;

    struct Services
    {
        std::shared_ptr<KRFileCheckConfigD> configD;
        std::shared_ptr<KRFileCheckTokenIssuer> tokenIssuer;
        std::shared_ptr<KRVolumeObserver> volumes;
        // The right the registries' actions use when it is held.
        std::shared_ptr<KRAdminRights> adminRights;
    };

    // The process's service on the configuration-daemon client, the agent,
    // the mount observer and the administrator right; made on first use
    // (main thread) and kept.
    static const Ptr &sharedInstance();
    // A service of its own that starts connecting at once.
    static Ptr create(Services services);
    KRFileCheck(Private, Services services);
    ~KRFileCheck() override;
    KRFileCheck(const KRFileCheck &) = delete;
    KRFileCheck &operator=(const KRFileCheck &) = delete;

    // A connection open this long serves, whether or not a list came on it.
    static constexpr double kLastingConnection = 10.0;

    bool isConnected() const { return m_Connection != nullptr; }
    // Connected, and the file checker is silent (see KRFCheckConnection).
    bool isSilent() const { return m_Connection && m_Connection->isSilent(); }
    // False from a failed attempt until a connection serves, and while the
    // connection is silent (see above).
    bool isReachable() const { return m_Reachable && !isSilent(); }
    // Called at every change of isReachable() or isSilent(). Keep the slot.
    [[nodiscard]] SlotPtr subscribeToReachability(std::function<void()> block);
    const KRFCheckConnection::Ptr &connection() const { return m_Connection; }
    // Called once at the next connection; on a later turn when connected.
    SlotPtr waitForReady(std::function<void()> block);
    // Called once at the next loss; at once, inside the call, when not connected.
    SlotPtr waitForDisconnect(std::function<void()> block);

    // A scan as the user; null without a connection.
    KRScanProcess::Ptr scan(const KRScanRequest &request);
    // A scan with a token of the right. The block gets the error (the right
    // not obtained: POSIX 100001; the agent's refusal or silence) or the
    // process (null without a connection), on a later turn. wanted, when
    // given, is asked once the token has come: false starts nothing (the
    // token is revoked, the block gets KRIOErrorCancelled).
    void startScanUsingRights(const std::shared_ptr<KRAdminRights> &rights, const KRScanRequest &request,
                              ScanBlock block, std::function<bool()> wanted = {});
    // Runs action with a token of the right set on the connection; the
    // action gets the error or none, on a later turn.
    void withRights(const std::shared_ptr<KRAdminRights> &rights, KRCompletion action);

    // The connection's registries; null without a connection.
    KRFileThreatRegistry::Ptr currentScanRegistry();
    KRFileThreatRegistry::Ptr threatRegistry();
    KRFileThreatRegistry::Ptr quarantine();

    // KRPrivilegedActionRunner, with the administrator right of the services.
    bool isRightsObtained() const override;
    void withRights(KRCompletion work) override;

    // Ends the service: no more attempts, the right's timer stopped. Its
    // connection, and those it replaced whose end has not run yet, end
    // inside the call (their scans, operations and registries with the
    // cancelled error), so none outlives the service for want of a later
    // turn. Waiters of the service are dropped without a call.
    void terminate();

    QString logUUID() const;

private:
    using TokenBlock = std::function<void(const KRErrorOpt &error, const std::optional<QByteArray> &token)>;

    void start();
    void connectIfNeeded();
    void requestSocketPathIfNeeded();
    void requestSocketPath();
    void socketPathReceived(quint64 question, quint64 epoch, const KRErrorOpt &error, const std::optional<QString> &path);
    void connectTo(const QString &path);
    void watchServing(const KRFCheckConnection::Ptr &connection);
    void connectionServes(const KRFCheckConnection::Ptr &connection);
    void setReachable(bool reachable);
    // Fires the reachability signal when isReachable() or isSilent() changed.
    void reachabilityMayHaveChanged();
    void scheduleRetry(double delay);
    enum class Failure { None, SocketPath, SocketPathUnanswered, Connect, Closed };
    void logFailure(Failure kind, KRLogLevel level, const QString &message);
    void connectionClosed(const KRFCheckConnection::Ptr &connection);
    void revokeToken(const std::optional<QByteArray> &token);

    void obtainToken(const std::shared_ptr<KRAdminRights> &rights, TokenBlock block);
    void requestToken(const std::shared_ptr<KRAdminRights> &rights, TokenBlock block);
    KRScanProcess::Ptr scanWithToken(const KRScanRequest &request, const QByteArray &token,
                                     const std::shared_ptr<KRAdminRights> &rights);
    void privilegedScanFinished(const KRScanProcess::Ptr &process, const std::shared_ptr<KRAdminRights> &rights);
    void discardRight(const std::shared_ptr<KRAdminRights> &rights);

    const Services m_Services;
    bool m_Terminated = false;
    std::optional<QString> m_SocketPath;
    KRFCheckConnection::Ptr m_Connection;
    KRSignal<>::SlotPtr m_ClosedSlot; // the close watch of m_Connection
    KRSignal<>::SlotPtr m_SilenceSlot; // its silence watch
    // Connections replaced and closed; each keeps itself until its end runs.
    std::vector<std::weak_ptr<KRFCheckConnection>> m_Closing;
    KRSignal<> m_ReadySignal{true};
    KRSignal<> m_DisconnectSignal{true};
    KRSignal<> m_ReachabilitySignal;
    bool m_Reachable = true;
    bool m_ReachableSaid = true; // what the last signal said
    bool m_SilentSaid = false;
    KRSignal<>::SlotPtr m_ServingSlot; // the threat-list watch of m_Connection
    std::shared_ptr<KRSignalSlotBase> m_ConfigDReadySlot;
    std::shared_ptr<KRSignalSlotBase> m_ConfigDDisconnectSlot;
    bool m_PathRequested = false; // a socket-path request waits for its answer
    bool m_ConfigDReadySeenOnce = false; // a readiness of the daemon has been delivered
    quint64 m_PathQuestion = 0; // the latest socket-path request
    // Bumped by each connection made and each loss of the daemon: an answer
    // to a request of an earlier epoch no longer fits.
    quint64 m_PathEpoch = 0;
    bool m_RetryScheduled = false;
    quint64 m_RetryGeneration = 0; // a retry of an older generation does nothing
    double m_ConnectedAt = 0; // when m_Connection was made (scheduler time)
    Failure m_LastFailure = Failure::None; // the kind last logged as an error
    std::shared_ptr<KRTimer> m_DiscardRightsTimer;
    std::shared_ptr<KRSignalSlotBase> m_RightsSlot;
};
