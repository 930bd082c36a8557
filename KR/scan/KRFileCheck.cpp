/*
 * Keeps one connection to the file checker going and lends it administrator rights. The
 * configuration daemon tells the socket path, a connection is made on it, and when that ends the
 * path is asked for again, with at least a second between attempts. Ready and disconnect signals
 * follow the connection, while reachability turns true only once a connection has proved itself.
 * Privileged work runs from a right to a token, then to the connection that sends it, and the
 * right is given up some time after its last use. Counters mark late answers and retries as stale,
 * since several may be on their way at once.
 */
#include "KR/scan/KRFileCheck.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentTokenReply.h"
#include "platform/KRAuthority.h"
#include "KR/io/KRConnectionLoss.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "KR/core/KRTimer.h"
#include "base/KRWhileAlive.h"
#include "KR/scan/KRFileCheckServices.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "base/KRScheduler.h"

#include <unistd.h>

namespace {

// Between two attempts, however long the file checker stays away.
constexpr double kRetryDelay = 1.0;
// Counted from the last discardRight call, so work that follows soon after needs no second dialog.
constexpr double kDiscardRightsDelay = 30.0;

// For callbacks whose outcome is known at once: the caller returns before its block runs.
void later(KRBlock block)
{
    performAfterDelay(0, KRRunLoopCommonModes(), std::move(block));
}

// Why, for the screen that asked: the authority's answer.
KRError rightNotObtainedError(int status)
{
    // The status under this key also tells the two kinds of failure apart: startScanUsingRights
    // logs an error only when the key is absent.
    return KRError(KRPOSIXErrorDomain, KRErrorRightNotObtained, QVariantMap{{KRFileCheckAuthorityStatusKey, status}});
}

} // namespace

const QString KRFileCheckAuthorityStatusKey = QStringLiteral("KRAuthorityStatus");

// Two steps because start() and what it leads to need the object already held by a shared_ptr:
// connectTo calls shared_from_this(), which throws inside a constructor.
KRFileCheck::Ptr KRFileCheck::create(Services services)
{
    auto service = std::make_shared<KRFileCheck>(Private(), std::move(services));
    service->start();
    return service;
}

KRFileCheck::KRFileCheck(Private, Services services) : m_Services(std::move(services)) {}

KRFileCheck::~KRFileCheck()
{
    // Harmless after an explicit terminate(): every slot, timer and connection was exchanged for
    // null there, so nothing is ended twice.
    terminate();
    KR_LOG_DEBUG(QStringLiteral("%1: dealocated").arg(logUUID()));
}

QString KRFileCheck::logUUID() const
{
    return KRLogUUID("KRFileCheck", this);
}

// Subscribes to the daemon before the first attempt. Without a known path, connecting depends on
// the daemon's readiness.
void KRFileCheck::start()
{
    if (m_Services.configD) {
        // One socket-path request per readiness of the configuration daemon.
        m_ConfigDReadySlot = m_Services.configD->waitForReady(KR::whileAlive(this, [](const auto &self) {
            // Readiness may come while a connection is open. The path is asked for all the same,
            // and its answer replaces that connection in connectTo.
            if (self->m_Terminated)
                return;
            KR_LOG_DEBUG(QStringLiteral("%1: ConfigD connected.").arg(self->logUUID()));
            // A daemon that came back may name another file checker: a new
            // start, and a retry still waiting is not needed.
            self->m_LastFailure = Failure::None;
            // Makes a retry already posted stale, as it compares this number when it runs.
            // Clearing the flag alone would leave two retries running side by side.
            ++self->m_RetryGeneration;
            self->m_RetryScheduled = false;
            self->requestSocketPath();
        }));
        m_ConfigDDisconnectSlot = m_Services.configD->waitForDisconnect(KR::whileAlive(this, [](const auto &self) {
            // Forget the path; an answer still on its way is stale.
            self->m_SocketPath.reset();
            // Lets the next readiness or retry ask again. The open connection is left alone:
            // losing the daemon does not mean losing the file checker.
            self->m_PathRequested = false;
            ++self->m_PathEpoch;
        }));
    }
    connectIfNeeded();
    KR_LOG_DEBUG(QStringLiteral("%1: initialized").arg(logUUID()));
}

void KRFileCheck::terminate()
{
    // Set first, so that callbacks reached during the teardown return early and start no
    // connection, retry or timer.
    m_Terminated = true;
    for (auto *slot : {&m_ConfigDReadySlot, &m_ConfigDDisconnectSlot, &m_RightsSlot}) {
        if (auto taken = std::exchange(*slot, nullptr))
            taken->unsubscribe();
    }
    if (auto timer = std::exchange(m_DiscardRightsTimer, nullptr))
        timer->invalidate();
    m_ReadySignal.unsubscribeAll();
    m_DisconnectSignal.unsubscribeAll();
    m_ReachabilitySignal.unsubscribeAll();
    // Must go before closeNow(), which runs the connection's end inside the call: connectionClosed
    // would otherwise handle that end as a loss and go on to reconnect.
    for (auto *slot : {&m_ClosedSlot, &m_ServingSlot}) {
        if (auto taken = std::exchange(*slot, nullptr))
            taken->unsubscribe();
    }
    // The program may end before another turn: nothing is left to end later.
    for (const auto &weak : std::exchange(m_Closing, {})) {
        if (auto closing = weak.lock())
            closing->closeNow();
    }
    if (auto connection = std::exchange(m_Connection, nullptr))
        connection->closeNow();
}

// ---- waits

KRFileCheck::SlotPtr KRFileCheck::waitForReady(std::function<void()> block)
{
    // The subscription outlives the first call: the signal fires again for each new connection.
    // When connected already, only this new slot is fired, not the other subscribers.
    SlotPtr slot = m_ReadySignal.subscribe(std::move(block));
    if (isConnected())
        slot->fireAsync(nullptr);
    return slot;
}

KRFileCheck::SlotPtr KRFileCheck::waitForDisconnect(std::function<void()> block)
{
    SlotPtr slot = m_DisconnectSignal.subscribe(std::move(block));
    if (!isConnected())
        slot->fire(nullptr);
    return slot;
}

KRFileCheck::SlotPtr KRFileCheck::subscribeToReachability(std::function<void()> block)
{
    return m_ReachabilitySignal.subscribe(std::move(block));
}

void KRFileCheck::setReachable(bool reachable)
{
    m_Reachable = reachable;
    reachabilityMayHaveChanged();
}

// Compares with what subscribers were last told, so a file checker that stays away and fails an
// attempt each second is reported once, not at every attempt.
void KRFileCheck::reachabilityMayHaveChanged()
{
    const bool reachable = isReachable();
    const bool silent = isSilent();
    if (reachable == m_ReachableSaid && silent == m_SilentSaid)
        return;
    // Stored before firing: a subscriber that leads back here finds no difference and causes no
    // second round.
    m_ReachableSaid = reachable;
    m_SilentSaid = silent;
    m_ReachabilitySignal.fire(nullptr);
}

// ---- connecting

void KRFileCheck::connectIfNeeded()
{
    if (m_Connection || m_Terminated)
        return;
    KR_LOG_DEBUG(QStringLiteral("%1: connecting to FCheck socket\u2026").arg(logUUID()));
    // A path survives a failed connect, so retries go straight to the same socket. It is forgotten
    // when a connection ends or the daemon is lost, and then the daemon is asked.
    if (m_SocketPath)
        connectTo(*m_SocketPath);
    else
        requestSocketPathIfNeeded();
}

void KRFileCheck::requestSocketPathIfNeeded()
{
    // An answer or a retry after its time-out is still to come; a second question would add
    // nothing.
    if (m_PathRequested)
        return;
    KR_LOG_DEBUG(QStringLiteral("%1: requesting FCheck socket\u2026").arg(logUUID()));
    // Not ready: the next readiness asks. Ready: the readiness already seen
    // will not come again, so ask now (the first one is on its way when the
    // daemon was ready before this service subscribed).
    if (m_Services.configD && m_Services.configD->isReady() && m_ConfigDReadySeenOnce)
        requestSocketPath();
}

void KRFileCheck::requestSocketPath()
{
    m_ConfigDReadySeenOnce = true;
    if (!m_Services.configD)
        return;
    // Two numbers with two uses: the question tells which request is the latest, the epoch whether
    // answers are still wanted at all. Say questions 1 and 2 go out in epoch 4. A failure of 1 is
    // ignored, as 2 is the latest. A path from 1 is used, and the connection made from it moves
    // the epoch to 5, so the answer to 2 is dropped.
    const quint64 question = ++m_PathQuestion;
    const quint64 epoch = m_PathEpoch;
    m_PathRequested = true;
    m_Services.configD->getFileCheckSocket(KR::whileAlive(this, [question, epoch](
            const auto &self, const KRErrorOpt &error, const std::optional<QString> &path) {
        self->socketPathReceived(question, epoch, error, path);
    }));
}

void KRFileCheck::socketPathReceived(quint64 question, quint64 epoch, const KRErrorOpt &error,
                                     const std::optional<QString> &path)
{
    // An answer fits until a connection is made or the daemon is lost after
    // its request; of failures, only the latest request's counts.
    if (epoch != m_PathEpoch || m_Terminated)
        return;
    if (error && !(m_PathRequested && question == m_PathQuestion))
        return;
    // Cleared before any outcome is handled, because the retry scheduled below asks again only
    // while no request is marked as out.
    m_PathRequested = false;
    if (error && error->is(KRIOErrorDomain, KRIOErrorTimedOut)) {
        // Given up: asked again a second later, on the same channel.
        logFailure(Failure::SocketPathUnanswered, KRLogLevelInfo,
                   QStringLiteral("%1: FCheck socket not told in time").arg(logUUID()));
        // With a connection open, a failed path request says nothing about the file checker, so
        // its reachability stays as it is.
        if (!m_Connection)
            setReachable(false);
        scheduleRetry(kRetryDelay);
        return;
    }
    if (error || !path || path->isEmpty()) {
        // An answer without an error but with no path, or an empty one, is handled as a bad
        // message.
        const KRError failure = error ? *error : KRIOError(KRIOErrorBadMessage);
        logFailure(Failure::SocketPath, KRLogLevelError,
                   QStringLiteral("%1: request FCheck socket error %2").arg(logUUID(), failure.description()));
        if (!m_Connection)
            setReachable(false);
        scheduleRetry(kRetryDelay);
        return;
    }
    KR_LOG_DEBUG(QStringLiteral("%1: recived socket path %2").arg(logUUID(), *path));
    // Kept before connecting, so that after a failed connect the retry finds it in
    // connectIfNeeded.
    m_SocketPath = *path;
    connectTo(*path);
}

// Makes a connection to the path and installs it, replacing one that may be open. If the socket
// does not open, the present connection stays in place.
void KRFileCheck::connectTo(const QString &path)
{
    if (m_Terminated)
        return;
    KRFCheckConnection::Services services;
    services.configD = m_Services.configD;
    services.volumes = m_Services.volumes;
    // The connection holds its runner weakly, so this pointer makes no ownership cycle between the
    // service and its connection.
    services.actionRunner = std::static_pointer_cast<KRPrivilegedActionRunner>(shared_from_this());
    // Starts without a token: one obtained for an earlier connection is not carried over, and
    // privileged work asks for a new one.
    KRFCheckConnection::Ptr connection = KRFCheckConnection::create(path, std::nullopt, services);
    if (!connection) {
        // Away (not started, ended, restarting): tried again each second.
        logFailure(Failure::Connect, KRLogLevelInfo, QStringLiteral("%1: cannot connect to %2").arg(logUUID(), path));
        setReachable(false);
        scheduleRetry(kRetryDelay);
        return;
    }
    // The connection is handed on with its end, so that connectionClosed can tell the current one
    // from one already replaced.
    KRSignal<>::SlotPtr closedSlot = connection->waitForClosed(KR::whileAlive(connection,
        KR::whileAlive(this, [](const auto &self, const auto &connection) { self->connectionClosed(connection); })));
    // The new connection is in place before the old one is closed, so whatever the closing sets
    // off already finds the new one.
    KRFCheckConnection::Ptr replaced = std::exchange(m_Connection, connection);
    m_ConnectedAt = KRScheduler::current().now();
    ++m_PathEpoch; // answers asked for before it no longer fit
    if (auto slot = std::exchange(m_ClosedSlot, closedSlot))
        slot->unsubscribe();
    // A silent file checker is not answering, for now.
    m_SilenceSlot = connection->subscribeToSilence(KR::whileAlive(this, &KRFileCheck::reachabilityMayHaveChanged));
    // An open socket alone does not make the file checker reachable; connectionServes decides that
    // later.
    watchServing(connection);
    if (replaced) {
        // A later answer of the daemon replaces the connection: close it, so
        // its scans, operations and registries end.
        const std::optional<QByteArray> token = replaced->authToken();
        // Its end runs on a later turn, and until then it keeps itself. The weak entry in
        // m_Closing lets terminate() end it at once if the program stops first.
        replaced->close();
        // Drops entries whose connection is gone, so the list does not grow with each replacement.
        std::erase_if(m_Closing, [](const auto &weak) { return weak.expired(); });
        m_Closing.push_back(replaced);
        revokeToken(token);
        // Fired ahead of the ready signal below, so users drop the old connection's scans and
        // registries before taking the new ones.
        m_DisconnectSignal.fireAsync(nullptr);
    }
    m_ReadySignal.fireAsync(nullptr);
    KR_LOG_DEBUG(QStringLiteral("%1: connected.").arg(logUUID()));
}

// Two triggers share one block: the first threat list, and the time after which a connection
// counts as lasting. The timer is not cancelled; connectionServes turns away whichever comes
// second.
void KRFileCheck::watchServing(const KRFCheckConnection::Ptr &connection)
{
    // Weak, so the waiting timer does not keep a connection that has ended or been replaced.
    const std::weak_ptr<KRFCheckConnection> weak = connection;
    auto serves = KR::whileAlive(this, [weak](const auto &self) {
        if (auto connection = weak.lock())
            self->connectionServes(connection);
    });
    if (auto slot = std::exchange(m_ServingSlot, connection->waitForThreatList(serves)))
        slot->unsubscribe();
    KRScheduler::current().post(kLastingConnection, serves);
}

void KRFileCheck::connectionServes(const KRFCheckConnection::Ptr &connection)
{
    // Once per connection: its list, or its 10 s, whichever comes first.
    if (connection != m_Connection || m_Terminated || !m_ServingSlot)
        return;
    // The empty slot is also the mark that this connection has been judged.
    std::exchange(m_ServingSlot, nullptr)->unsubscribe();
    // The trouble is over, so the next failure of the same kind is logged at its full level again.
    m_LastFailure = Failure::None;
    if (!m_Reachable)
        KR_LOG_INFO(QStringLiteral("%1: %2 answers again").arg(logUUID(), connection->socketPath()));
    setReachable(true);
}

// At most one retry waits at a time; further calls meanwhile change nothing, not even its delay.
void KRFileCheck::scheduleRetry(double delay)
{
    if (m_RetryScheduled || m_Terminated)
        return;
    m_RetryScheduled = true;
    const quint64 generation = ++m_RetryGeneration;
    KRScheduler::current().post(delay, KR::whileAlive(this, [generation](const auto &self) {
        // A stale retry leaves m_RetryScheduled alone, since the flag may by now belong to a newer
        // one. For example, a retry posted as 7 is outdated when readiness moves the number to 8,
        // and the next retry is 9.
        if (generation != self->m_RetryGeneration)
            return;
        self->m_RetryScheduled = false;
        if (self->m_Terminated || self->m_Connection)
            return;
        KR_LOG_DEBUG(QStringLiteral("%1: reconnecting.").arg(self->logUUID()));
        self->connectIfNeeded();
    }));
}

// A failure repeated each second is logged once at its level and then only for debugging, until
// another kind comes or m_LastFailure is reset.
void KRFileCheck::logFailure(Failure kind, KRLogLevel level, const QString &message)
{
    if (kind == m_LastFailure) {
        KR_LOG_DEBUG(message);
        return;
    }
    m_LastFailure = kind;
    KR_LOG(level, message);
}

void KRFileCheck::connectionClosed(const KRFCheckConnection::Ptr &connection)
{
    // Each watch acts for its own connection only.
    if (connection != m_Connection)
        return;
    // Also sets the pace of the reconnection: after 0.3 s open the next attempt waits 1.0 - 0.3 =
    // 0.7 s, after 5 s it comes at once.
    const double open = KRScheduler::current().now() - m_ConnectedAt;
    // A list counts as well as time: a connection that delivered one had a working file checker
    // behind it, however short it was.
    const bool lasted = open >= kLastingConnection || connection->hasThreatList() || connection->hasQuarantineList();
    const KRErrorOpt error = connection->error();
    const QString closed = QStringLiteral("%1: %2 connection closed! (%3)")
                               .arg(logUUID(), connection->socketPath(),
                                    error ? error->description() : QStringLiteral("no error"));
    if (lasted) {
        // Reset first, so that an error ending a working connection is logged in full even if the
        // one before ended the same way.
        m_LastFailure = Failure::None;
        // A connection that worked, lost (the daemon ended or restarts): the
        // reconnection below recovers it. One ended for what was on it is an
        // error all the same.
        if (!error || KRIsConnectionLoss(error))
            KR_LOG_INFO(closed);
        else
            logFailure(Failure::Closed, KRLogLevelError, closed);
    } else {
        // A file checker that accepts and drops each connection would otherwise fill the log, one
        // error a second.
        logFailure(Failure::Closed, KRLogLevelError, closed);
    }
    // Read before the connection is let go, as the token is revoked further down.
    const std::optional<QByteArray> token = connection->authToken();
    m_Connection.reset();
    m_ClosedSlot.reset();
    m_SilenceSlot.reset();
    if (auto slot = std::exchange(m_ServingSlot, nullptr))
        slot->unsubscribe();
    // Losing a connection that worked does not yet make the file checker unreachable, so a quick
    // restart goes unnoticed; a failed attempt then says so. One that did not last turns it false
    // at once.
    setReachable(lasted && m_Reachable);
    m_SocketPath.reset();
    revokeToken(token);
    m_DisconnectSignal.fireAsync(nullptr);
    // At once, yet never sooner than a second after the last attempt.
    if (open >= kRetryDelay)
        connectIfNeeded();
    else
        scheduleRetry(kRetryDelay - open);
}

// Accepts no token, which is the usual case for a connection without privileged work. The daemon's
// answer is not awaited.
void KRFileCheck::revokeToken(const std::optional<QByteArray> &token)
{
    if (token && m_Services.configD)
        m_Services.configD->revokeToken(*token, [](const KRErrorOpt &) {});
}

// ---- scans and actions

KRScanProcess::Ptr KRFileCheck::scan(const KRScanRequest &request)
{
    return m_Connection ? m_Connection->scan(request) : nullptr;
}

// First the right, then a token for it. The block gets either an error or a token; an error
// carrying the authority's status means the right itself was not obtained.
void KRFileCheck::obtainToken(const std::shared_ptr<KRAdminRights> &rights, TokenBlock block)
{
    if (!rights) {
        later([block = std::move(block)] { block(rightNotObtainedError(KRAuthorityInternal), std::nullopt); });
        return;
    }
    // On the right's worker: the user may take long at the dialog, and an
    // agent that does not answer holds the authority until its time-out.
    rights->obtain(1, KR::whileAlive(this, [rights, block = std::move(block)](const auto &self, int status) {
        if (status == KRAuthoritySuccess && !rights->externalForm())
            status = KRAuthorityInvalidReference; // given up again meanwhile
        if (status != KRAuthoritySuccess) {
            block(rightNotObtainedError(status), std::nullopt);
            return;
        }
        // The right is captured all the way, so it stays alive until the token request has been
        // made.
        self->requestToken(rights, block);
    }));
}

void KRFileCheck::requestToken(const std::shared_ptr<KRAdminRights> &rights, TokenBlock block)
{
    std::shared_ptr<KRFileCheckTokenIssuer> issuer = m_Services.tokenIssuer;
    if (!issuer) {
        // Carries no authority status, so callers see that the right was obtained and only the
        // token is lacking.
        block(KRError::posix(KRErrorNotConnected), std::nullopt);
        return;
    }
    std::weak_ptr<KRFileCheck> weak = weak_from_this();
    // The token is asked for this process and this right. The second block takes a token that the
    // first was not given and revokes it, so none stays valid without a holder.
    issuer->getAuthToken(qint64(::getpid()), rights->externalForm().value_or(QByteArray()),
                         KRAgentTokenReply::withTimeLimit(logUUID(), KR::whileAlive(weak, [block = std::move(block)](
                                 const auto &, const KRErrorOpt &error, const std::optional<QByteArray> &token) {
                             block(error, token);
                         }), KR::whileAlive(weak, [](const auto &self, const QByteArray &token) {
                             self->revokeToken(token);
                         })));
}

// The block is called with an error and no process, or without an error and with the result of
// scanWithToken, which is null when no scan could be started.
void KRFileCheck::startScanUsingRights(const std::shared_ptr<KRAdminRights> &rights, const KRScanRequest &request,
                                       ScanBlock block, std::function<bool()> wanted)
{
    obtainToken(rights, KR::whileAlive(this, [rights, request, block = std::move(block), wanted = std::move(wanted)](
            const auto &self, const KRErrorOpt &error, const std::optional<QByteArray> &token) {
        if (error) {
            // A right not obtained is the caller's to tell.
            if (!error->userInfo().contains(KRFileCheckAuthorityStatusKey))
                KR_LOG_ERROR(QStringLiteral("%1: Failed to request auth token for scan operation!\r\nError: %2")
                                 .arg(self->logUUID(), error->description()));
            if (block)
                block(error, nullptr);
            // The right was used even though no token came of it.
            if (rights && rights->isObtained())
                self->discardRight(rights);
            return;
        }
        // Asked only now because the dialog may have stayed open long after the caller lost
        // interest.
        if (wanted && !wanted()) {
            // Given up while the right was asked for: no scan, and no token kept.
            self->revokeToken(token);
            if (block)
                block(KRIOError(KRIOErrorCancelled), nullptr);
            self->discardRight(rights);
            return;
        }
        KRScanProcess::Ptr process = self->scanWithToken(request, *token, rights);
        if (block)
            block(std::nullopt, process);
    }));
}

// Takes over the token: it goes to the connection or is revoked. The right is given up after the
// usual delay when no scan starts, otherwise not before the scan has finished.
KRScanProcess::Ptr KRFileCheck::scanWithToken(const KRScanRequest &request, const QByteArray &token,
                                              const std::shared_ptr<KRAdminRights> &rights)
{
    KRScanProcess::Ptr process;
    if (m_Connection) {
        // Must come before scan(), since the connection sends the token it holds with a privileged
        // request. A token held from earlier work is revoked by this.
        m_Connection->setAuthToken(token);
        process = m_Connection->scan(request);
    } else {
        revokeToken(token); // nothing holds it
    }
    if (!process) {
        discardRight(rights);
        return nullptr;
    }
    // Fired once, when the scan ends (at the latest with the connection);
    // until then it keeps the right.
    KR::leaveSubscribed(process->waitForFinished(KR::whileAlive(process, KR::whileAlive(this, [rights](
            const auto &self, const auto &process) { self->privilegedScanFinished(process, rights); }))));
    return process;
}

// Decides how long the right outlives its scan. Without a statistic, or with no threats left to
// handle, the usual delay starts at once.
void KRFileCheck::privilegedScanFinished(const KRScanProcess::Ptr &process, const std::shared_ptr<KRAdminRights> &rights)
{
    std::shared_ptr<KRScanProcessThreatStat> stat = process->threatStat();
    if (!stat) {
        discardRight(rights);
        return;
    }
    // Keeps the right while the user works through threats that no
    // automatic action of the scan has handled.
    std::weak_ptr<KRFileCheck> weak = weak_from_this();
    std::weak_ptr<KRScanProcess> weakProcess = process;
    std::weak_ptr<KRScanProcessThreatStat> weakStat = stat;
    // Shared across calls of the block, so the comparison below is made once, at the first call
    // with nothing pending.
    auto noted = std::make_shared<bool>(false);
    // Ends itself (below) or with the statistic; until then it keeps the right.
    KR::leaveSubscribed(stat->subscribe([weak, weakProcess, weakStat, rights, noted](KRSignalSlot<> &slot,
                                                                                   const std::nullptr_t &) {
        auto self = weak.lock();
        auto process = weakProcess.lock();
        auto stat = weakStat.lock();
        if (!self || !process || !stat) {
            slot.unsubscribe();
            return;
        }
        if (process->threatsCount() == 0) {
            slot.unsubscribe();
            self->discardRight(rights);
            return;
        }
        // Some threats are still undecided, so it is too early to judge; the next change of the
        // statistic comes back here.
        if (!stat->pending().isEmpty())
            return;
        if (!*noted) {
            *noted = true;
            // Tells whether the scan's own actions handled anything. With 5 threats and 3 not
            // neutralized, they did, and the right goes after one delay. With 5 of 5 the user has
            // to act, and the subscription stays.
            if (stat->notNeutralized().size() != process->threatsCount()) {
                slot.unsubscribe();
                self->discardRight(rights);
                return;
            }
        }
        // Nothing is left to neutralize or under way, so this is the last renewal of the period.
        if (stat->notNeutralized().isEmpty() && stat->neutralizing().isEmpty())
            slot.unsubscribe();
        // Each change restarts the delay, so the right lasts while the user keeps working through
        // the list and ends once the changes stop.
        self->discardRight(rights);
    }));
}

// Runs the action once a token is on the connection. The action is called on failure too, with the
// error, and must check it.
void KRFileCheck::withRights(const std::shared_ptr<KRAdminRights> &rights, KRCompletion action)
{
    obtainToken(rights, KR::whileAlive(this, [rights, action = std::move(action)](const auto &self, const KRErrorOpt &error,
                                                                                  const std::optional<QByteArray> &token) {
        if (!error) {
            if (self->m_Connection)
                self->m_Connection->setAuthToken(token);
            else
                self->revokeToken(token); // nothing holds it
        }
        // After setAuthToken, so requests made inside the action already carry the token.
        if (action)
            action(error);
        if (rights && rights->isObtained())
            self->discardRight(rights);
    }));
}

// Starts the delay anew, replacing one that is running: called at 0 s and again at 20 s, it gives
// the right up at 50 s, not at 30 s. One timer and one slot serve the whole service, so the latest
// right takes them over.
void KRFileCheck::discardRight(const std::shared_ptr<KRAdminRights> &rights)
{
    if (m_Terminated || !rights)
        return;
    if (auto slot = std::exchange(m_RightsSlot, nullptr))
        slot->unsubscribe();
    if (auto timer = std::exchange(m_DiscardRightsTimer, nullptr))
        timer->invalidate();
    // Weak in both the timer and the slot, so waiting for the end of the period does not itself
    // keep the right alive.
    std::weak_ptr<KRAdminRights> weakRights = rights;
    m_DiscardRightsTimer = KRTimer::timerWithTimeInterval(kDiscardRightsDelay, false,
        KR::whileAlive(weakRights, [](const auto &rights, KRTimer &) { rights->discard(); }));
    std::weak_ptr<KRFileCheck> weak = weak_from_this();
    // Hears the next change of the right, whoever caused it, and acts on that one only.
    m_RightsSlot = rights->subsribe([weak, weakRights](KRAdminRights::Signal::Slot &slot, KRAdminRights *const &) {
        slot.unsubscribe();
        auto self = weak.lock();
        auto rights = weakRights.lock();
        if (!self || !rights)
            return;
        if (auto timer = std::exchange(self->m_DiscardRightsTimer, nullptr))
            timer->invalidate();
        // The token must not outlast its right: clearing it has the connection revoke it.
        if (!rights->isObtained()) {
            if (self->m_Connection)
                self->m_Connection->setAuthToken(std::nullopt);
        } else {
            // Obtained again meanwhile: a new period from now.
            self->discardRight(rights);
        }
    });
    // In the common modes the timer also fires while a dialog or menu runs its own loop.
    KR::addTimerForCommonModes(m_DiscardRightsTimer);
}

// ---- registries

KRFileThreatRegistry::Ptr KRFileCheck::currentScanRegistry()
{
    // Registries belong to their connection and close with it, so users must fetch them again
    // after each ready signal. Null while there is no connection.
    return m_Connection ? m_Connection->currentScanRegistry() : nullptr;
}

KRFileThreatRegistry::Ptr KRFileCheck::threatRegistry()
{
    return m_Connection ? m_Connection->threatRegistry() : nullptr;
}

KRFileThreatRegistry::Ptr KRFileCheck::quarantine()
{
    return m_Connection ? m_Connection->quarantine() : nullptr;
}

bool KRFileCheck::isRightsObtained() const
{
    // Concerns the service's shared right, not one that a caller passed to startScanUsingRights.
    return m_Services.adminRights && m_Services.adminRights->isObtained();
}

void KRFileCheck::withRights(KRCompletion work)
{
    // The connection's registries come in here for their privileged actions, and they use the
    // shared right. If there is none, obtainToken answers with an error on a later turn.
    withRights(m_Services.adminRights, std::move(work));
}
