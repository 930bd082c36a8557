#include "KR/scan/KRFCheckConnection.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/io/KRAnswerWatch.h"
#include "KR/io/KRConnection.h"
#include "KR/io/KRPacket.h"
#include "KR/io/KRProtoIPC.h"
#include "KR/scan/KRFileCheckServices.h"
#include "KR/vk/KRVKSchema.h"
#include "KR/vk/NSError+KRComponent.h"
#include "base/KRScheduler.h"

#include <utility>

using ServerTag = fc::ServerMessage;

namespace {

// Records of a received list kept decoded for the next message to reuse.
constexpr int kKeptDecodedRecords = 1000;

} // namespace

KRFCheckConnection::Ptr KRFCheckConnection::create(const QString &socketPath, const std::optional<QByteArray> &token,
                                                   Services services)
{
    KRErrorOpt error;
    std::shared_ptr<KRConnection> socket = KRConnection::connectionToLocalSocketAtPath(socketPath, &error);
    if (!socket)
        return nullptr;
    std::shared_ptr<KRProtoIPC> channel =
        KRProtoIPC::create(KRPacketReader::create(socket->rstream()), KRPacketWriter::create(socket->wstream()));
    if (!channel)
        return nullptr;
    auto connection = std::make_shared<KRFCheckConnection>(Private(), socketPath, token, std::move(services),
                                                           std::move(channel));
    KRAnswerWatch::Events events;
    events.silenced = KR::whileAlive(connection, [](const auto &self) { self->m_SilenceSignal.fire(nullptr); });
    events.spoke = KR::whileAlive(connection, [](const auto &self) {
        self->subscribeAgain();
        self->m_SilenceSignal.fire(nullptr);
    });
    events.ask = KR::whileAlive(connection, &KRFCheckConnection::probe);
    events.quietInterval = kQuietInterval;
    connection->m_Watch = std::make_unique<KRAnswerWatch>(connection->logUUID(), KRAnswerWatch::Recovery::Watched,
                                                          std::move(events));
    connection->startReceiving();
    connection->m_Watch->startProbing();

    // Quarantine first, threats second, whether or not the registries exist.
    KRScheduler::current().post(1.0, KR::whileAlive(connection, [](const auto &self) {
        if (!self->isOpen())
            return;
        self->subscribeToQuarantine();
        self->subscribeToThreats();
    }));
    return connection;
}

KRFCheckConnection::KRFCheckConnection(Private, QString socketPath, std::optional<QByteArray> token,
                                       Services services, std::shared_ptr<KRProtoIPC> channel)
    : m_SocketPath(std::move(socketPath)), m_Services(std::move(services)), m_ProtoIPC(std::move(channel)),
      m_RMessage(std::make_shared<fc::ServerMessage>()), m_Token(std::move(token))
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated (%2)").arg(logUUID(), m_SocketPath));
}

KRFCheckConnection::~KRFCheckConnection()
{
    // The owner let go of an open connection: end the channel quietly.
    if (m_ProtoIPC)
        m_ProtoIPC->close();
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString KRFCheckConnection::logUUID() const
{
    return KRLogUUID("KRFCheckConnection", this);
}

bool KRFCheckConnection::isOpen() const
{
    return m_ProtoIPC->isOpen();
}

KRSignal<>::SlotPtr KRFCheckConnection::waitForClosed(std::function<void()> block)
{
    KRSignal<>::SlotPtr slot = m_ClosedSignal.subscribe(std::move(block));
    // Closed but not yet ended: the end is on its way and fires the signal.
    if (m_Ended)
        slot->fireAsync(nullptr);
    return slot;
}

KRSignal<>::SlotPtr KRFCheckConnection::waitForThreatList(std::function<void()> block)
{
    KRSignal<>::SlotPtr slot = m_ThreatListSignal.subscribe(std::move(block));
    if (m_HasThreatList)
        slot->fireAsync(nullptr);
    return slot;
}

void KRFCheckConnection::close()
{
    unsubscribeFromScanInfo();
    unsubscribeFromThreats();
    unsubscribeFromQuarantine();
    m_ProtoIPC->close();
    // The pending receive ends with the cancelled error on a later turn and
    // runs the end; the owner may let go of the connection before that.
    if (!m_Ended && !m_Ending)
        m_KeepUntilEnded = shared_from_this();
}

void KRFCheckConnection::closeNow()
{
    close();
    // The pending receive's cancellation, should a turn still come, finds
    // the end done.
    failed(KRIOError(KRIOErrorCancelled));
}

void KRFCheckConnection::setAuthToken(const std::optional<QByteArray> &token)
{
    if (m_Token)
        revokeToken(*m_Token);
    m_Token = token;
}

void KRFCheckConnection::revokeToken(const QByteArray &token)
{
    auto configD = m_Services.configD.lock();
    if (!configD)
        return;
    configD->revokeToken(token, [](const KRErrorOpt &error) {
        if (error)
            KR_LOG_ERROR(QStringLiteral("Revoking auth token error: %1").arg(error->description()));
        else
            KR_LOG_DEBUG(QStringLiteral("Token revoked."));
    });
}

// ---- channel

void KRFCheckConnection::startReceiving()
{
    if (!isOpen()) {
        // Closed while a message was being handled: no read is pending to
        // report the cancellation.
        performAfterDelay(0, KRRunLoopCommonModes(),
                          KR::whileAlive(this, [](const auto &self) { self->failed(KRIOError(KRIOErrorCancelled)); }));
        return;
    }
    // The records of a long list, merged by now, are given back before the
    // next read: a long message after it decodes into memory the process
    // has already touched instead of new pages (a fault each, costly).
    if (m_RMessage->threats_size() + m_RMessage->entries_size() > kKeptDecodedRecords)
        fc::ServerMessage().Swap(m_RMessage.get());
    m_ProtoIPC->asyncReceive(m_RMessage, KR::whileAlive(this, [](const auto &self, const KRErrorOpt &error) {
        if (error) {
            self->failed(*error);
            return;
        }
        self->received();
        // A long list still being merged resumes reading itself.
        if (self->m_Ending || self->m_Ended || self->isMergingSlices())
            return;
        // After a message of many records the loop turns before the next.
        if (std::exchange(self->m_ReadOnLaterTurn, false))
            self->readOnLaterTurn();
        else
            self->startReceiving();
    }));
}

void KRFCheckConnection::readOnLaterTurn()
{
    KRScheduler::current().post(0, KR::whileAlive(this, [](const auto &self) {
        if (!self->m_Ending && !self->m_Ended && !self->isMergingSlices())
            self->startReceiving();
    }));
}

void KRFCheckConnection::received()
{
    const fc::ServerMessage &message = *m_RMessage;
    m_Watch->heard();
    // An absent or unlisted tag reads as the first tag: never dispatch it.
    if (!message.has_tag()) {
        const std::optional<int> tag = KR::receivedEnumValue(message, fc::ServerMessage::kTagFieldNumber);
        KR_LOG_ERROR(QStringLiteral("%1: message dropped, tag %2")
                         .arg(logUUID(), tag ? QString::number(*tag) : QStringLiteral("missing")));
        return;
    }
    switch (message.tag()) {
    case ServerTag::START_SCAN_RESPONSE:
        startScanResponse();
        break;
    case ServerTag::INTERRUPT_SCAN_RESPONSE:
        interruptScanResponse();
        break;
    case ServerTag::SCAN_INFO_NOTIFICATION:
        scanInfoNotification();
        if (std::exchange(m_ScanInfoAfterSilence, false))
            endScansNotListed();
        break;
    case ServerTag::THREATS_NOTIFICATION:
        updateThreatRegistry();
        break;
    case ServerTag::THREATS_OP_RESPONSE:
    case ServerTag::QUARANTINE_OP_RESPONSE:
        operationResponse();
        break;
    case ServerTag::QUARANTINE_NOTIFICATION:
        updateQuarantine();
        break;
    case ServerTag::QUARANTINE_UNSUBSCRIBED:
        m_Watch->answered({ServerTag::QUARANTINE_UNSUBSCRIBED});
        quarantineUnsubscribed();
        break;
    case ServerTag::OPEN_FLOW_RESPONSE:
        flowReady();
        break;
    case ServerTag::CLOSE_FLOW_RESPONSE:
        flowError(KRIOError(KRIOErrorCancelled));
        break;
    case ServerTag::FLOW_ALARM:
        flowError(KR::errorWithVKError(message.error()));
        break;
    default:
        break;
    }
}

void KRFCheckConnection::operationResponse()
{
    const fc::ServerMessage &message = *m_RMessage;
    KRErrorOpt error;
    if (message.has_error())
        error = KR::errorWithVKError(message.error());
    m_Watch->answered({ServerTag::THREATS_OP_RESPONSE, message.serial()});
    m_OperationList.operationCompleted(message.serial(), error);
}

std::optional<KRAnswerWatch::Answer> KRFCheckConnection::probe()
{
    if (!isOpen() || m_Ending || m_Ended)
        return std::nullopt;
    // Answered from what it holds, by one QuarantineUnsubscribed; the
    // subscription, when there is one, is sent again at once.
    unsubscribeAndSubscribeQuarantine();
    return KRAnswerWatch::Answer{ServerTag::QUARANTINE_UNSUBSCRIBED};
}

void KRFCheckConnection::endScansNotListed()
{
    // The list a new subscription brings: a task it leaves out ended while
    // the file checker was silent, its last info dropped.
    QSet<quint32> listed;
    for (const fc::ScanInfo &info : m_RMessage->info())
        listed.insert(info.task_id());
    const auto started = m_ProcessList.started();
    for (auto it = started.begin(); it != started.end(); ++it) {
        if (listed.contains(it.key()))
            continue;
        KR_LOG_INFO(QStringLiteral("%1: task %2 ended unheard while the file checker was silent")
                        .arg(logUUID())
                        .arg(it.key()));
        const KRError error = KRIOError(KRIOErrorTimedOut);
        it.value()->connectionEnded(error);
        m_ProcessList.interrupted(it.key(), error);
    }
}

bool KRFCheckConnection::isSilent() const
{
    return m_Watch && m_Watch->isSilent() && !m_Ended;
}

KRSignal<>::SlotPtr KRFCheckConnection::subscribeToSilence(std::function<void()> block)
{
    return m_SilenceSignal.subscribe(std::move(block));
}

void KRFCheckConnection::failed(const KRError &error)
{
    if (m_Ending || m_Ended)
        return;
    auto guard = shared_from_this();
    m_Ending = true;
    KR_LOG_DEBUG(QStringLiteral("%1: ipc pipe closed (%2)").arg(logUUID(), error.description()));
    m_Error = error;
    close();
    // What waits ends with the channel's error below, not at its limit.
    m_Watch->reset();
    m_OperationList.allOperationsCompleted(error);
    flowError(error);
    threatRegistryError(error, true);
    quarantineError(error, true);
    m_ProcessList.interruptedAll(error);
    m_Ended = true;
    m_Ending = false;
    m_KeepUntilEnded.reset();
    m_ThreatListSignal.unsubscribeAll(); // no list comes on an ended channel
    m_SilenceSignal.unsubscribeAll();
    m_ClosedSignal.fire(nullptr);
}

KRError KRFCheckConnection::closedError() const
{
    return m_Error ? *m_Error : KRError::posix(KRErrorNotConnected);
}

void KRFCheckConnection::completeLater(KRCompletion completion, const KRError &error, const QString &logLine)
{
    performAfterDelay(0, KRRunLoopCommonModes(), [completion = std::move(completion), error, logLine] {
        if (!logLine.isEmpty())
            KR_LOG_DEBUG(logLine);
        if (completion)
            completion(error);
    });
}

void KRFCheckConnection::clearRequest(fc::ClientMessage::ClientMessageTag tag)
{
    m_WMessage.Clear();
    m_WMessage.set_tag(tag);
}

void KRFCheckConnection::setTokenIfHeld()
{
    if (m_Token)
        m_WMessage.set_token(m_Token->toStdString());
}

void KRFCheckConnection::send()
{
    // What a closed channel would only drop.
    if (m_ProtoIPC->isOpen())
        m_ProtoIPC->asyncSend(m_WMessage);
}

// ---- description

QVariantMap KRFCheckConnection::properties() const
{
    QVariantMap properties;
    if (!m_SocketPath.isEmpty())
        properties.insert(QStringLiteral("socketPath"), m_SocketPath);
    properties.insert(QStringLiteral("Open"), isOpen() ? QStringLiteral("Yes") : QStringLiteral("No"));
    QVariantList processes;
    for (const KRScanProcess::Ptr &process : m_ProcessList.all())
        processes << process->properties();
    properties.insert(QStringLiteral("ScanProcesses"), processes);
    if (m_FlowScanProcess)
        properties.insert(QStringLiteral("FlowScanProcess"), m_FlowScanProcess->properties());
    if (m_ThreatRegistry)
        properties.insert(QStringLiteral("ThreatRegistry"), m_ThreatRegistry->properties());
    if (m_Quarantine)
        properties.insert(QStringLiteral("Quarantine"), m_Quarantine->properties());
    if (m_Error)
        properties.insert(QStringLiteral("Error"), m_Error->description());
    return properties;
}

QString KRFCheckConnection::description() const
{
    return KRLogDescription(properties());
}
