// Registries of a file-checker connection: the current scan's threats, every
// threat, the quarantine, and the actions on their records.
#include "base/KRWhileAlive.h"
#include "KR/scan/KRFCheckConnection.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "KR/io/KRAnswerWatch.h"
#include "KR/io/KRProtoIPC.h"
#include "KR/scan/KRFileCheckServices.h"
#include "KR/vk/NSError+KRComponent.h"
#include "base/KRScheduler.h"

#include <algorithm>
#include <unistd.h>

namespace {

// Threats or quarantine entries merged in one turn of the loop; a longer
// list takes several.
constexpr int kThreatSliceSize = 250;

QString recordTag(const KRFileThreatPtr &record)
{
    return KRLogUUID("KRFileThreat", record.get());
}

fc::ClientMessage::ClientMessageTag threatRequestTag(unsigned action)
{
    switch (action) {
    case KRActionCure:
        return fc::ClientMessage::CURE_THREAT_REQUEST;
    case KRActionQuarantine:
        return fc::ClientMessage::QUARANTINE_THREAT_REQUEST;
    case KRActionDelete:
        return fc::ClientMessage::DELETE_THREAT_REQUEST;
    case KRActionNeutralize:
        return fc::ClientMessage::NEUTRALIZE_THREAT_REQUEST;
    default:
        return fc::ClientMessage::IGNORE_THREAT_REQUEST;
    }
}

fc::ClientMessage::ClientMessageTag quarantineRequestTag(unsigned action)
{
    switch (action) {
    case KRActionDelete:
        return fc::ClientMessage::DELETE_QENTRY_REQUEST;
    case KRActionRestore:
        return fc::ClientMessage::RESTORE_QENTRY_REQUEST;
    default:
        return fc::ClientMessage::CURE_QENTRY_REQUEST;
    }
}

// The name a restored file takes in the chosen folder: the last component of
// the path the file checker gave. None when that could leave the folder or
// name nothing.
std::optional<QString> restoredFileName(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    const QString name = path->section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return std::nullopt;
    return name;
}

QString joinedPath(const QString &directory, const QString &name)
{
    return directory.endsWith(QLatin1Char('/')) ? directory + name : directory + QLatin1Char('/') + name;
}

// For a connection that is gone by the time the registry acts.
void completeOnLaterTurn(KRCompletion completion, const KRError &error)
{
    performAfterDelay(0, KRRunLoopCommonModes(), [completion = std::move(completion), error] {
        if (completion)
            completion(error);
    });
}

KRError invalidActionError()
{
    return KR::errorWithVKErrorCode(vk::EC_INVALID_OPERATION);
}

} // namespace

// ---- getters

// A registry whose actions go to the file checker as threat requests.
KRFileThreatRegistry::Ptr KRFCheckConnection::createThreatRegistry()
{
    KRFileThreatRegistry::Ptr registry = KRFileThreatRegistry::create();
    registry->setActionBlock([weak = weak_from_this()](const KRFileThreatRegistry::Ptr &registry,
                                                       const KRFileThreatPtr &threat, unsigned action,
                                                       const KRActionSet &actionSet, const std::optional<QString> &,
                                                       KRCompletion completion) {
        if (auto self = weak.lock())
            self->performThreatAction(registry, threat, action, actionSet, std::move(completion));
        else
            completeOnLaterTurn(std::move(completion), KRError::posix(KRErrorNotConnected));
    });
    registry->setActionRunner(m_Services.actionRunner);
    return registry;
}

KRFileThreatRegistry::Ptr KRFCheckConnection::currentScanRegistry()
{
    if (!isOpen())
        return nullptr;
    if (m_CurrentScanRegistry)
        return m_CurrentScanRegistry;
    KRFileThreatRegistry::Ptr registry = createThreatRegistry();
    registry->setCloseBlock(KR::whileAlive(this, [](const auto &self, const KRFileThreatRegistry::Ptr &registry) {
        if (!registry->isOpen() || !self->isOpen() || self->m_CurrentScanRegistry != registry)
            return;
        self->m_CurrentScanRegistry.reset();
        registry->setError(KRIOError(KRIOErrorCancelled));
    }));
    m_CurrentScanRegistry = registry;
    askForThreatListAgain(false);
    return registry;
}

KRFileThreatRegistry::Ptr KRFCheckConnection::threatRegistry()
{
    if (!isOpen())
        return nullptr;
    if (m_ThreatRegistry)
        return m_ThreatRegistry;
    KRFileThreatRegistry::Ptr registry = createThreatRegistry();
    registry->setCloseBlock(KR::whileAlive(this, [](const auto &self, const KRFileThreatRegistry::Ptr &registry) {
        if (!registry->isOpen() || self->m_ThreatRegistry != registry)
            return;
        self->unsubscribeFromThreats();
        KR_LOG_DEBUG(QStringLiteral("%1:%2: unsubscribe from threats").arg(self->logUUID(), registry->logUUID()));
        self->threatRegistryError(KRIOError(KRIOErrorCancelled), false);
    }));
    m_ThreatRegistry = registry;
    if (!askForThreatListAgain(true))
        subscribeToThreats();
    KR_LOG_DEBUG(QStringLiteral("%1:%2: subscribe to threats").arg(logUUID(), registry->logUUID()));
    return registry;
}

KRFileThreatRegistry::Ptr KRFCheckConnection::quarantine()
{
    if (!isOpen())
        return nullptr;
    if (m_Quarantine)
        return m_Quarantine;
    std::weak_ptr<KRFCheckConnection> weak = weak_from_this();
    KRFileThreatRegistry::Ptr registry = KRFileThreatRegistry::create();
    m_Quarantine = registry;
    if (m_Services.volumes) {
        // Called once on a later turn, then at every change of the volumes.
        m_MPSlot = m_Services.volumes->subscribeToVolumeChanges(KR::whileAlive(this, &KRFCheckConnection::resubscribeQuarantine));
    }
    registry->setActionBlock([weak](const KRFileThreatRegistry::Ptr &registry, const KRFileThreatPtr &entry,
                                    unsigned action, const KRActionSet &, const std::optional<QString> &restorePath,
                                    KRCompletion completion) {
        if (auto self = weak.lock())
            self->performQuarantineAction(registry, entry, action, restorePath, std::move(completion));
        else
            completeOnLaterTurn(std::move(completion), KRError::posix(KRErrorNotConnected));
    });
    registry->setCloseBlock(KR::whileAlive(this, [](const auto &self, const KRFileThreatRegistry::Ptr &registry) {
        if (self->m_Quarantine != registry || registry->isClosed() || !registry->isOpen())
            return;
        self->unsubscribeFromQuarantine();
        registry->setClosed(true);
        if (auto slot = std::exchange(self->m_MPSlot, nullptr))
            slot->unsubscribe();
        KR_LOG_DEBUG(QStringLiteral("%1:%2: unsubscribe from quarantine").arg(self->logUUID(), registry->logUUID()));
    }));
    registry->setActionRunner(m_Services.actionRunner);
    subscribeToQuarantine();
    KR_LOG_DEBUG(QStringLiteral("%1:%2: subscribe to quarantine").arg(logUUID(), registry->logUUID()));
    return registry;
}

// ---- actions

quint32 KRFCheckConnection::addOperation(const KRFileThreatRegistry::Ptr &registry, const KRFileThreatPtr &threat,
                                         unsigned action, KRCompletion completion)
{
    const QString prefix = QStringLiteral("%1:%2:%3").arg(logUUID(), registry->logUUID(), recordTag(threat));
    const quint32 serial = m_OperationList.addOperation([prefix, action, completion = std::move(completion)](
                                                            const KRErrorOpt &error) {
        KR_LOG_DEBUG(QStringLiteral("%1: action completed (%2:%3)")
                         .arg(prefix, KRActionAsString(action),
                              error ? error->description() : QStringLiteral("(null)")));
        if (completion)
            completion(error);
    });
    // Unanswered for the limit (or lost), it fails and its serial waits no more.
    m_Watch->await({fc::ServerMessage::THREATS_OP_RESPONSE, serial}, kOperationTimeLimit,
                   QStringLiteral("operation %1 of %2").arg(serial).arg(prefix),
                   KR::whileAlive(this, [serial](const auto &self) {
                       self->m_OperationList.operationCompleted(serial, KRIOError(KRIOErrorTimedOut));
                   }),
                   KRAnswerWatch::Kind::Work);
    return serial;
}

void KRFCheckConnection::performThreatAction(const KRFileThreatRegistry::Ptr &registry, const KRFileThreatPtr &threat,
                                             unsigned action, const KRActionSet &actionSet, KRCompletion completion)
{
    const QString prefix = QStringLiteral("%1:%2:%3").arg(logUUID(), registry->logUUID(), recordTag(threat));
    KR_LOG_DEBUG(QStringLiteral("%1: perform action %2").arg(prefix, KRActionAsString(action)));
    if ((action & threat->allowedActions()) == 0) {
        completeLater(std::move(completion), invalidActionError(),
                      QStringLiteral("%1: invalid action (%2)").arg(prefix, KRActionAsString(action)));
        return;
    }
    if (!isOpen()) {
        completeLater(std::move(completion), closedError(), QString());
        return;
    }
    const quint32 serial = addOperation(registry, threat, action, std::move(completion));
    clearRequest(threatRequestTag(action));
    m_WMessage.set_origin(vk::APP_MAC_GUI);
    m_WMessage.set_pid(quint32(::getpid()));
    m_WMessage.set_serial(serial);
    m_WMessage.set_threat_id(threat->threatID());
    if (action == KRActionNeutralize)
        *m_WMessage.mutable_actions() = actionSet.fcActionSet();
    setTokenIfHeld();
    send();
}

void KRFCheckConnection::performQuarantineAction(const KRFileThreatRegistry::Ptr &registry,
                                                 const KRFileThreatPtr &entry, unsigned action,
                                                 const std::optional<QString> &restoreDirectory,
                                                 KRCompletion completion)
{
    const QString prefix = QStringLiteral("%1:%2:%3").arg(logUUID(), registry->logUUID(), recordTag(entry));
    KR_LOG_DEBUG(QStringLiteral("%1: perform action %2").arg(prefix, KRActionAsString(action)));
    const QString invalid = QStringLiteral("%1: invalid action (%2)").arg(prefix, KRActionAsString(action));
    if ((action & entry->allowedActions()) == 0) {
        completeLater(std::move(completion), invalidActionError(), invalid);
        return;
    }
    std::optional<QString> restorePath;
    if (restoreDirectory) {
        // The name comes from the file checker: one that could leave the
        // chosen folder is refused, and nothing is sent.
        const std::optional<QString> name = restoredFileName(entry->path());
        if (!name) {
            completeLater(std::move(completion), invalidActionError(), invalid);
            return;
        }
        restorePath = joinedPath(*restoreDirectory, *name);
    }
    if (!isOpen()) {
        completeLater(std::move(completion), closedError(), QString());
        return;
    }
    const quint32 serial = addOperation(registry, entry, action, std::move(completion));
    clearRequest(quarantineRequestTag(action));
    m_WMessage.set_serial(serial);
    m_WMessage.set_chunk_id(entry->qchunkIDData().value_or(QByteArray()).toStdString());
    m_WMessage.set_entry_id(entry->qentryID().value_or(QString()).toStdString());
    if (restorePath)
        m_WMessage.set_restore_path(restorePath->toStdString());
    setTokenIfHeld();
    send();
}

// ---- subscriptions

// Sends the subscription or unsubscription when it changes what the channel
// is subscribed to; a subscription needs an open channel.
void KRFCheckConnection::changeSubscription(bool &subscribed, bool subscribe, fc::ClientMessage::ClientMessageTag tag)
{
    if (subscribed == subscribe || (subscribe && !isOpen()))
        return;
    clearRequest(tag);
    send();
    subscribed = subscribe;
}

void KRFCheckConnection::subscribeToThreats()
{
    if (m_SubscribedToThreats)
        return;
    changeSubscription(m_SubscribedToThreats, true, fc::ClientMessage::SUBSCRIBE_TO_THREATS);
    if (m_SubscribedToThreats)
        m_Watch->await({fc::ServerMessage::THREATS_NOTIFICATION}, kSubscriptionTimeLimit, QStringLiteral("the threat list"));
}

void KRFCheckConnection::subscribeToThreatsAgain()
{
    clearRequest(fc::ClientMessage::SUBSCRIBE_TO_THREATS);
    send();
    if (!m_Watch->isAwaiting({fc::ServerMessage::THREATS_NOTIFICATION}))
        m_Watch->await({fc::ServerMessage::THREATS_NOTIFICATION}, kSubscriptionTimeLimit, QStringLiteral("the threat list"));
}

void KRFCheckConnection::unsubscribeFromThreats()
{
    changeSubscription(m_SubscribedToThreats, false, fc::ClientMessage::UNSUBSCRIBE_FROM_THREATS);
}

// The list the file checker sent while a registry did not exist never
// reached it: subscribing again brings the whole list once more.
bool KRFCheckConnection::askForThreatListAgain(bool listIsGone)
{
    if (!m_SubscribedToThreats || !m_HasThreatList || !isOpen())
        return false;
    subscribeToThreatsAgain();
    // What the threat registry shows is no answer until the list comes again.
    if (listIsGone)
        m_HasThreatList = false;
    return true;
}

void KRFCheckConnection::subscribeToQuarantine()
{
    if (m_SubscribedToQuarantine)
        return;
    changeSubscription(m_SubscribedToQuarantine, true, fc::ClientMessage::SUBSCRIBE_TO_QUARANTINE);
    if (m_SubscribedToQuarantine)
        m_Watch->await({fc::ServerMessage::QUARANTINE_NOTIFICATION}, kSubscriptionTimeLimit,
                       QStringLiteral("the quarantine list"));
}

void KRFCheckConnection::unsubscribeFromQuarantine()
{
    if (!m_SubscribedToQuarantine)
        return;
    changeSubscription(m_SubscribedToQuarantine, false, fc::ClientMessage::UNSUBSCRIBE_FROM_QUARANTINE);
    if (isOpen())
        m_Watch->await({fc::ServerMessage::QUARANTINE_UNSUBSCRIBED}, kSubscriptionTimeLimit,
                       QStringLiteral("the end of the quarantine subscription"));
}

void KRFCheckConnection::unsubscribeAndSubscribeQuarantine()
{
    if (!isOpen())
        return;
    clearRequest(fc::ClientMessage::UNSUBSCRIBE_FROM_QUARANTINE);
    send();
    ++m_QuarantineUnsubscriptions;
    if (m_SubscribedToQuarantine) {
        clearRequest(fc::ClientMessage::SUBSCRIBE_TO_QUARANTINE);
        send();
    }
}

void KRFCheckConnection::resubscribeQuarantineAwaited()
{
    unsubscribeAndSubscribeQuarantine();
    m_Watch->await({fc::ServerMessage::QUARANTINE_UNSUBSCRIBED}, kSubscriptionTimeLimit,
                   QStringLiteral("the end of the quarantine subscription"));
    if (!m_Watch->isAwaiting({fc::ServerMessage::QUARANTINE_NOTIFICATION}))
        m_Watch->await({fc::ServerMessage::QUARANTINE_NOTIFICATION}, kSubscriptionTimeLimit,
                       QStringLiteral("the quarantine list"));
}

void KRFCheckConnection::quarantineUnsubscribed()
{
    // The answer to a counted unsubscription: the registry stays.
    if (m_QuarantineUnsubscriptions > 0) {
        if (--m_QuarantineUnsubscriptions == 0 && m_Quarantine)
            m_Quarantine->setInResubscribeState(false);
        return;
    }
    // The end of a registry its owner closed; any other is ignored.
    if (m_Quarantine && m_Quarantine->isClosed()) {
        m_Quarantine->setInResubscribeState(false);
        quarantineError(KRIOError(KRIOErrorCancelled), false);
    }
}

void KRFCheckConnection::resubscribeQuarantine()
{
    KRFileThreatRegistry::Ptr registry = m_Quarantine;
    if (!registry || registry->isClosed() || !isOpen())
        return;
    registry->removeAll();
    // The rest of a list being merged is of the old subscription.
    m_QuarantineSliceTarget.reset();
    if (registry != m_Quarantine || !isOpen())
        return;
    if (!m_SubscribedToQuarantine) {
        subscribeToQuarantine();
        return;
    }
    resubscribeQuarantineAwaited();
    // Its QuarantineUnsubscribed ends the state.
    registry->setInResubscribeState(true);
}

void KRFCheckConnection::subscribeAgain()
{
    if (!isOpen() || m_Ending || m_Ended)
        return;
    KR_LOG_INFO(QStringLiteral("%1: the file checker answers again; subscribing again").arg(logUUID()));
    // It may have dropped any unsubscription of the silence: they count no more.
    m_QuarantineUnsubscriptions = 0;
    while (m_Watch->withdrawn({fc::ServerMessage::QUARANTINE_UNSUBSCRIBED})) {
    }
    if (m_Quarantine)
        m_Quarantine->setInResubscribeState(false);
    // A subscription sent again brings the whole list again.
    if (m_SubscribedToThreats)
        subscribeToThreatsAgain();
    if (m_SubscribedToQuarantine) {
        resubscribeQuarantineAwaited();
        // Entries removed while it was silent may have gone unsaid.
        m_QuarantineListReplaces = true;
        if (m_Quarantine)
            m_Quarantine->setInResubscribeState(true);
    }
    if (m_SubscribedToScanInfo) {
        m_SubscribedToScanInfo = false;
        subscribeToScanInfo();
        m_ScanInfoAfterSilence = true;
    }
}

// ---- notifications

void KRFCheckConnection::updateThreatRegistry()
{
    // Any threat notification, refused too, answers the subscription.
    m_Watch->answered({fc::ServerMessage::THREATS_NOTIFICATION});
    if (m_RMessage->has_error()) {
        // The file checker could not send the list (too long for a packet,
        // say): the registries close with its reason rather than stay empty.
        const KRError error = KR::errorWithVKError(m_RMessage->error());
        KR_LOG_ERROR(QStringLiteral("%1: the threat list could not be read: %2").arg(logUUID(), error.description()));
        m_SubscribedToThreats = false; // refused: the next registry asks again
        threatRegistryError(error, false);
        return;
    }
    m_HasThreatList = true;
    m_ThreatListSignal.fireAsync(nullptr);
    if (m_RMessage->threats().empty())
        return;
    m_ThreatSliceFrom = 0;
    mergeThreatSlice();
}

void KRFCheckConnection::mergeThreatSlice()
{
    const auto &threats = m_RMessage->threats();
    const int from = m_ThreatSliceFrom;
    const int to = std::min(threats.size(), from + kThreatSliceSize);
    // Both registries take a slice before the loop turns, so that observers
    // of either never see the other one ahead by more than the slice.
    const KRFileThreatRegistry::Ptr threatRegistry = m_ThreatRegistry;
    const KRFileThreatRegistry::Ptr currentScanRegistry = m_CurrentScanRegistry;
    // Observers learn whether more of the list follows the slice's events.
    const bool more = to < threats.size() && !m_Ending && !m_Ended;
    if (threatRegistry) {
        threatRegistry->setMergingList(more);
        threatRegistry->updateFromThreatList(threats, from, to);
    }
    if (currentScanRegistry) {
        currentScanRegistry->setMergingList(more);
        currentScanRegistry->updateFromThreatList(threats, from, to, threatRegistry.get());
    }
    if (!more || m_Ending || m_Ended) {
        endThreatList();
        return;
    }
    m_ThreatSliceFrom = to;
    // The rest on later turns; no other message is read before it is merged.
    KRScheduler::current().post(0, KR::whileAlive(this, [](const auto &self) {
        if (self->m_ThreatSliceFrom < 0)
            return;
        if (self->m_Ending || self->m_Ended) {
            self->endThreatList();
            return;
        }
        if (self->isOpen())
            self->mergeThreatSlice();
        else
            self->endThreatList(); // closed meanwhile: the read reports it
        if (self->m_ThreatSliceFrom < 0)
            self->sliceMergeEnded();
    }));
}

void KRFCheckConnection::endThreatList()
{
    m_ThreatSliceFrom = -1;
    // A list cut short ends too: its registries close, or the next list comes whole.
    for (const KRFileThreatRegistry::Ptr &registry : {m_ThreatRegistry, m_CurrentScanRegistry}) {
        if (registry)
            registry->setMergingList(false);
    }
}

void KRFCheckConnection::sliceMergeEnded()
{
    if (!isMergingSlices())
        readOnLaterTurn();
}

void KRFCheckConnection::updateQuarantine()
{
    m_Watch->answered({fc::ServerMessage::QUARANTINE_NOTIFICATION});
    m_HasQuarantineList = true;
    const KRFileThreatRegistry::Ptr registry = m_Quarantine;
    if (!registry)
        return;
    const fc::ServerMessage &message = *m_RMessage;
    if (message.has_error()) {
        const KRError error = KR::errorWithVKError(message.error());
        KR_LOG_ERROR(QStringLiteral("%1: the quarantine list could not be read: %2").arg(logUUID(), error.description()));
        m_SubscribedToQuarantine = false;
        quarantineError(error, false);
        return;
    }
    if (std::exchange(m_QuarantineListReplaces, false))
        registry->removeAll();
    m_QuarantineSliceFrom = 0;
    m_QuarantineSliceTarget = registry;
    mergeQuarantineSlice();
}

void KRFCheckConnection::mergeQuarantineSlice()
{
    const fc::ServerMessage &message = *m_RMessage;
    // A list goes only to the registry it was sent for (not one emptied for
    // a new subscription meanwhile, nor one made after it closed).
    const KRFileThreatRegistry::Ptr target = m_QuarantineSliceTarget.lock();
    const KRFileThreatRegistry::Ptr registry = target && target == m_Quarantine ? target : nullptr;
    const int from = m_QuarantineSliceFrom;
    const int to = std::min(message.entries_size(), from + kThreatSliceSize);
    if (registry && from < to)
        registry->updateFromQEntryList(message.entries(), from, to);
    if (registry && to < message.entries_size() && !m_Ending && !m_Ended) {
        m_QuarantineSliceFrom = to;
        // The rest on later turns; no other message is read before it is merged.
        KRScheduler::current().post(0, KR::whileAlive(this, [](const auto &self) {
            if (self->m_QuarantineSliceFrom < 0)
                return;
            if (self->m_Ending || self->m_Ended) {
                self->m_QuarantineSliceFrom = -1;
                return;
            }
            if (self->isOpen())
                self->mergeQuarantineSlice();
            else
                self->m_QuarantineSliceFrom = -1; // closed meanwhile: the read reports it
            if (self->m_QuarantineSliceFrom < 0)
                self->sliceMergeEnded();
        }));
        return;
    }
    m_QuarantineSliceFrom = -1;
    m_QuarantineSliceTarget.reset();
    // The removals after every entry, as the file checker sent them.
    if (registry && registry == m_Quarantine && !message.removed_chunks().empty()) {
        QList<QByteArray> chunks;
        chunks.reserve(message.removed_chunks_size());
        for (const std::string &chunk : message.removed_chunks())
            chunks << QByteArray::fromStdString(chunk);
        registry->removeWithQuarantineChunkID(chunks);
    }
}

void KRFCheckConnection::threatRegistryError(const KRError &error, bool channelLost)
{
    if (!m_ThreatRegistry && !(channelLost && m_CurrentScanRegistry))
        return;
    KRFileThreatRegistry::Ptr threatRegistry = std::exchange(m_ThreatRegistry, nullptr);
    KRFileThreatRegistry::Ptr currentScanRegistry = std::exchange(m_CurrentScanRegistry, nullptr);
    if (threatRegistry) {
        KR_LOG_DEBUG(QStringLiteral("%1:%2: threat registry error (%3)")
                         .arg(logUUID(), threatRegistry->logUUID(), error.description()));
        threatRegistry->setError(error);
    }
    if (currentScanRegistry)
        currentScanRegistry->setError(error);
}

void KRFCheckConnection::quarantineError(const KRError &error, bool channelLost)
{
    if (!m_Quarantine)
        return;
    if (!channelLost && m_Quarantine->inResubscribeState()) {
        m_Quarantine->setInResubscribeState(false);
        return;
    }
    KRFileThreatRegistry::Ptr registry = std::exchange(m_Quarantine, nullptr);
    if (auto slot = std::exchange(m_MPSlot, nullptr))
        slot->unsubscribe();
    KR_LOG_DEBUG(QStringLiteral("%1:%2: quarantine error (%3)").arg(logUUID(), registry->logUUID(), error.description()));
    registry->setInResubscribeState(false);
    registry->setError(error);
}
