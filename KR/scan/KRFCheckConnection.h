// KRFCheckConnection: one open channel to the file checker. It sends the
// client's requests, hands every message of the file checker to the handler
// of its tag, matches operation replies to their completions by serial, and
// keeps what belongs to the channel: the scans (KRScanProcess), the waiting
// threat and quarantine-entry operations, the open flow scan and the three
// registries (current scan, threats, quarantine).
//
//   auto connection = KRFCheckConnection::create(path, std::nullopt, services);
//   if (!connection) ... retry later
//   m_Slot = connection->waitForClosed([=] { ... connection->error() ... });
//   auto process = connection->scan(request);
//   auto threats = connection->threatRegistry();
//
// One second after it is made the connection subscribes to the quarantine,
// then to threats. Two serial spaces: scans are numbered from 0, threat and
// quarantine-entry operations from 1, both per connection.
//
// A long threat list is merged a few hundred records a turn, both threat
// registries taking each slice in the same turn; no other message is read
// until the last slice is in, so the messages keep their order. After a
// long message (a last slice, a scan's progress with many threats) the next
// one is read on a later turn.
//
// Every answer the connection awaits has a limit (see KRAnswerWatch), and
// nothing but the channel's end ends the connection. Work: a scan's start
// (kScanStartTimeLimit), an interruption (kInterruptTimeLimit), a threat or
// quarantine-entry operation (kOperationTimeLimit); past its limit only
// that request fails with KRIOErrorTimedOut. Prompt: a subscription's list
// and the end of a quarantine subscription (kSubscriptionTimeLimit); late,
// they are still awaited. After a quiet kQuietInterval the file checker is
// probed: the quarantine unsubscribed and subscribed again, awaiting its
// QuarantineUnsubscribed. It is silent (isSilent()) while a prompt answer
// is late and it has sent nothing at all since that question; any message
// ends the silence, and then the connection subscribes again to what it
// holds (threats, the quarantine, whose next list replaces the
// registry's, a scan's progress) on the same channel; a scan the first
// progress list then leaves out ended unheard (its end unknown).
//
// Unsubscriptions from the quarantine that do not end the registry (a
// probe, a refresh, a change of the volumes) are counted: a
// QuarantineUnsubscribed answers one of them while any is out; one beyond
// them ends a registry its owner closed, or is ignored. The count starts
// again when a silence ends (a silent file checker may have dropped some).
//
// A broken channel is never reopened: the owner makes a new connection.
// When the channel ends (the peer went away, a bad packet, or close()), on
// a later turn every waiting operation completes with the channel's error,
// the flow and every unfinished scan end with it (the scans' ends not known:
// KRScanProcess::isEndUnknown), the three registries are
// closed with it and the closed signal fires once (closeNow: inside the
// call). Operations asked of a closed connection fail on a later turn. The
// transport's cancelled error (code 3) marks an end the client caused or
// the file checker confirmed.
//
// Main thread only.
#pragma once

#include "KR/configd/KRComponentConnection.h"
#include "KR/io/KRAnswerWatch.h"
#include "base/KRError.h"
#include "base/KRSignal.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRFlowScanProcess.h"
#include "KR/scan/KROperationList.h"
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/KRScanRequest.h"
#include "base/KRScheduler.h"

#include "schema/fcheck_client_ipc.pb.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class KRFileCheckConfigD;
class KRPrivilegedActionRunner;
class KRProtoIPC;
class KRVolumeObserver;

class KRFCheckConnection : public KRComponentConnection, public std::enable_shared_from_this<KRFCheckConnection>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Ptr = std::shared_ptr<KRFCheckConnection>;

    // What a connection reaches outside itself; each may be missing.
    struct Services
    {
        // Revokes a token the connection lets go of.
        std::weak_ptr<KRFileCheckConfigD> configD;
        // Changes of the mounted volumes re-subscribe the quarantine.
        std::shared_ptr<KRVolumeObserver> volumes;
        // Runs the registries' actions with administrator rights.
        std::weak_ptr<KRPrivilegedActionRunner> actionRunner;
    };

    // Connects to the socket and starts the channel; null when the socket
    // does not open.
    static Ptr create(const QString &socketPath, const std::optional<QByteArray> &token = std::nullopt,
                      Services services = {});
    KRFCheckConnection(Private, QString socketPath, std::optional<QByteArray> token, Services services,
                       std::shared_ptr<KRProtoIPC> channel);
    ~KRFCheckConnection() override;
    KRFCheckConnection(const KRFCheckConnection &) = delete;
    KRFCheckConnection &operator=(const KRFCheckConnection &) = delete;

    const QString &socketPath() const override { return m_SocketPath; }
    bool isOpen() const override;
    // Why the channel ended; none while it is open. After close() it is the
    // cancelled error, as for every end the client caused.
    const KRErrorOpt &error() const override { return m_Error; }
    // Whether the file checker has sent a threat list (a quarantine list)
    // on this channel: what the threat registry (the quarantine) shows is
    // then its answer, not the empty start.
    bool hasThreatList() const { return m_HasThreatList; }
    bool hasQuarantineList() const { return m_HasQuarantineList; }
    // Called each time a threat list comes on this channel (an empty one
    // too, which changes no registry); on a later turn as well when one has.
    KRSignal<>::SlotPtr waitForThreatList(std::function<void()> block);
    // Withdraws the active subscriptions and closes the channel; the end
    // described above follows on a later turn.
    void close() override;
    // Closes the channel and runs its end inside the call: for an owner that
    // ends with the program, when no later turn may come. Nothing then keeps
    // the connection but its holders.
    void closeNow();
    // Called once when the channel has ended; on a later turn when it has.
    KRSignal<>::SlotPtr waitForClosed(std::function<void()> block) override;
    // The file checker is silent (see above); false again at its next message.
    bool isSilent() const;
    // Called at every change of isSilent() while the connection is open.
    [[nodiscard]] KRSignal<>::SlotPtr subscribeToSilence(std::function<void()> block);

    // The token sent with privileged requests. Replacing a held token has
    // it revoked first.
    const std::optional<QByteArray> &authToken() const { return m_Token; }
    void setAuthToken(const std::optional<QByteArray> &token);

    // ---- scans

    // The scans sent and not yet accepted, then the running ones.
    QList<KRScanProcess::Ptr> scanProcesses() const { return m_ProcessList.all(); }
    // Starts a scan; null when the connection is not open.
    KRScanProcess::Ptr scan(const KRScanRequest &request);

    // How long the file checker may take to answer: a subscription with its
    // list, an unsubscription from the quarantine with its end (then late);
    // to accept a scan or an interruption; a threat or quarantine-entry
    // operation (curing a large archive takes a while) (then given up).
    static constexpr double kSubscriptionTimeLimit = 8.0;
    // Quiet this long, the file checker is probed.
    static constexpr double kQuietInterval = 5.0;
    static constexpr double kScanStartTimeLimit = 60.0;
    static constexpr double kInterruptTimeLimit = 60.0;
    static constexpr double kOperationTimeLimit = 600.0;

    // ---- registries (made on first use; null when the connection is not open)

    // The threats of the latest scan.
    KRFileThreatRegistry::Ptr currentScanRegistry();
    // Every threat the file checker keeps.
    KRFileThreatRegistry::Ptr threatRegistry();
    // The file checker's quarantine.
    KRFileThreatRegistry::Ptr quarantine();

    // ---- flow scans

    // The open flow, or a new one; null when the connection is not open.
    KRFlowScanProcess::Ptr flowScanProcess();

    // Operations waiting for their replies.
    int pendingOperationCount() const { return m_OperationList.count(); }

    QString logUUID() const;
    QVariantMap properties() const;
    QString description() const;

private:
    // Channel
    void startReceiving();
    // Reads the next message on a later turn of the loop.
    void readOnLaterTurn();
    void received();
    void failed(const KRError &error);
    void send();
    void clearRequest(fc::ClientMessage::ClientMessageTag tag);
    void setTokenIfHeld();
    void revokeToken(const QByteArray &token);
    void operationResponse();
    // Completes an operation on a later turn (invalid action, closed channel).
    void completeLater(KRCompletion completion, const KRError &error, const QString &logLine);
    KRError closedError() const;

    // Scans
    void interruptProcess(KRScanProcess &process);
    void interruptTask(quint32 task);
    void startScanResponse();
    void interruptScanResponse();
    void scanInfoNotification();
    void subscribeToScanInfo();
    void unsubscribeFromScanInfo();

    // Registries
    KRFileThreatRegistry::Ptr createThreatRegistry();
    void performThreatAction(const KRFileThreatRegistry::Ptr &registry, const KRFileThreatPtr &threat,
                             unsigned action, const KRActionSet &actionSet, KRCompletion completion);
    void performQuarantineAction(const KRFileThreatRegistry::Ptr &registry, const KRFileThreatPtr &entry,
                                 unsigned action, const std::optional<QString> &restoreDirectory,
                                 KRCompletion completion);
    // Registers the completion under a new serial, with the log line of its end.
    quint32 addOperation(const KRFileThreatRegistry::Ptr &registry, const KRFileThreatPtr &threat, unsigned action,
                         KRCompletion completion);
    void changeSubscription(bool &subscribed, bool subscribe, fc::ClientMessage::ClientMessageTag tag);
    void subscribeToThreats();
    // Subscribed: the subscription once more, which brings the whole list.
    void subscribeToThreatsAgain();
    void unsubscribeFromThreats();
    void subscribeToQuarantine();
    void unsubscribeFromQuarantine();
    void resubscribeQuarantine();
    // Sends an unsubscription from the quarantine that is answered without
    // ending the registry (counted), then the subscription when subscribed.
    void unsubscribeAndSubscribeQuarantine();
    // The same, awaiting the end of the old subscription and the new list.
    void resubscribeQuarantineAwaited();
    void quarantineUnsubscribed();
    // The probe; the answer to await.
    std::optional<KRAnswerWatch::Answer> probe();
    // The file checker spoke after a silence: subscribed again to what it holds.
    void subscribeAgain();
    // A scan the list after a silence leaves out ended unheard: its end unknown.
    void endScansNotListed();
    // A registry made after a threat list came asks for it again; listIsGone:
    // the threat registry, which was to hold it. Whether it asked.
    bool askForThreatListAgain(bool listIsGone);
    void updateThreatRegistry();
    // Merges the next slice of the threat list being read into both threat
    // registries; reading resumes after the last slice.
    void mergeThreatSlice();
    // No more of the list is merged (it was whole, or it is cut short).
    void endThreatList();
    void updateQuarantine();
    // Merges the next slice of the quarantine list being read; after the
    // last, the removed chunks go, and reading resumes.
    void mergeQuarantineSlice();
    // A long list is being merged over several turns.
    bool isMergingSlices() const { return m_ThreatSliceFrom >= 0 || m_QuarantineSliceFrom >= 0; }
    // After the last slice of a list: the next read on a later turn.
    void sliceMergeEnded();
    // channelLost: the channel ended, so every registry closes (also the
    // current-scan registry alone, and a quarantine being re-subscribed).
    void threatRegistryError(const KRError &error, bool channelLost);
    void quarantineError(const KRError &error, bool channelLost);

    // Flow scans
    void flowReady();
    void flowError(const KRError &error);
    void sendFlowOptions(KRFlowScanProcess &flow, const KRScanSettings &settings);
    void sendFlowData(KRFlowScanProcess &flow, const QSet<QByteArray> &paths);
    void interruptFlow(KRFlowScanProcess &flow);

    const QString m_SocketPath;
    const Services m_Services;
    std::shared_ptr<KRProtoIPC> m_ProtoIPC;
    std::shared_ptr<fc::ServerMessage> m_RMessage;
    fc::ClientMessage m_WMessage;
    KRScanProcessList m_ProcessList;
    KROperationList m_OperationList;
    KRFlowScanProcess::Ptr m_FlowScanProcess;
    KRFileThreatRegistry::Ptr m_CurrentScanRegistry;
    KRFileThreatRegistry::Ptr m_ThreatRegistry;
    KRFileThreatRegistry::Ptr m_Quarantine;
    bool m_SubscribedToScanInfo = false;
    bool m_SubscribedToQuarantine = false;
    bool m_SubscribedToThreats = false;
    bool m_HasThreatList = false;
    bool m_HasQuarantineList = false;
    // While a long threat list is merged over several turns: the index of
    // its first message not yet merged (the list stays in m_RMessage, which
    // no read replaces until the last slice).
    int m_ThreatSliceFrom = -1;
    // The same for a long quarantine list: its first entry not yet merged,
    // and the registry it goes to (null once that registry was emptied for
    // a new subscription: the rest of the list is dropped).
    int m_QuarantineSliceFrom = -1;
    std::weak_ptr<KRFileThreatRegistry> m_QuarantineSliceTarget;
    // The message just handled was a long one: read the next on a later turn.
    bool m_ReadOnLaterTurn = false;
    std::shared_ptr<KRSignalSlotBase> m_MPSlot;
    KRSignal<> m_ClosedSignal{true};
    KRSignal<> m_ThreatListSignal;
    std::optional<QByteArray> m_Token;
    KRErrorOpt m_Error;
    // The answers awaited on the channel.
    std::unique_ptr<KRAnswerWatch> m_Watch;
    KRSignal<> m_SilenceSignal;
    // Unsubscriptions from the quarantine out that keep the registry.
    int m_QuarantineUnsubscriptions = 0;
    // The next quarantine list replaces the registry's.
    bool m_QuarantineListReplaces = false;
    // The next scan info is the list a subscription after a silence brings.
    bool m_ScanInfoAfterSilence = false;
    bool m_Ended = false;  // the end has run: everything failed, closed signal fired
    bool m_Ending = false; // the end is running
    // Keeps the connection until its end has run once close() was called.
    std::shared_ptr<KRFCheckConnection> m_KeepUntilEnded;
};
