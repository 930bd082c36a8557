// KRConfigDPublicConnection: the application's channel to the configuration
// daemon. Every request follows one pattern: take the handler of the
// answer's tag, register the completion there, then call the request
// operation. Answers carry no serial and are matched by tag alone.
//
//   auto channel = KRConfigDPublicConnection::create(path);
//   if (!channel) ... // nothing listens: try again later
//   channel->handler<KRSetConfigAnyHandler>(vk::Configd2PublicMessage::SET_CONFIG_RESPONSE)
//       ->registerProcessingBlock(completion, vk::APP_MAC_GUI);
//   channel->setConfig(&config, std::nullopt);
//
// A new channel subscribes at once to the configurations of applications 1,
// 102, 103, 100, 4 and 104, then to information, incidents, statistics,
// update progress, administrator messages and questions; the first of these
// goes out twice (see KRConfigDConnection), and the first configuration
// notification of application 1 received, the answer to one copy, is
// dropped wherever it comes among the answers. Received envelopes go to the handler of their tag
// when it has something to complete; envelopes whose tag has no handler are
// dropped, and so are, with a log line, envelopes without a tag the schema
// lists. Completions run on a later turn of the main loop. Main thread only.
#pragma once

#include "KR/configd/KRConfigDConnection.h"
#include "KR/configd/KRConfigDNotificationHandlers.h"
#include "KR/configd/KRConfigDSingleResponseHandlers.h"
#include "schema/configd_public_ipc.pb.h"

#include <QByteArray>
#include <array>
#include <optional>

class KRConfigDPublicConnection final : public KRConfigDConnection
{
public:
    // initWithSocketPath:; null when the socket does not open.
    static std::shared_ptr<KRConfigDPublicConnection> create(const QString &socketPath);

    // The applications whose configuration a new channel subscribes to, in order.
    static const std::array<vk::Application, 6> &configSubscriptions();
    // Called with the tag and application of every configuration received
    // (tags 20, 21 and 22), before it is dispatched.
    KRSignal<std::pair<int, int>>::SlotPtr subscribeToConfigsReceived(std::function<void(int tag, int application)> block)
    {
        return m_ConfigReceived.subscribe(
            [block = std::move(block)](const std::pair<int, int> &received) { block(received.first, received.second); });
    }

    // Sends every subscription of a new channel again.
    void subscribeAgain() { subscribe(); }

    // Requests. None waits or reports: the answer goes to the handler of the
    // same tag. A token or payload given as none leaves its field unset.
    void getScanEngineSocket();
    void getFileCheckSocketForUid(quint32 uid);
    void getNetCheckSocket();
    void getGateDSocket();
    void getMailDSocket();
    void getCloudDSocket();
    void getLookupDSocket();
    void getVPNDSocket();
    void getMeshDSocket();
    void getConfigFor(vk::Application application);
    void getDefaultConfigFor(vk::Application application);
    void setConfig(const vk::AppConfig *config, const std::optional<QByteArray> &token);
    void startSentraGuard();
    void stopSentraGuardUsingToken(const std::optional<QByteArray> &token);
    void startSentraGate();
    void stopSentraGateUsingToken(const std::optional<QByteArray> &token);
    void getCertificate();
    void startFirewall();
    void stopFirewallUsingToken(const std::optional<QByteArray> &token);
    void connectToHqUsingData(const vk::HQConnection *data, const std::optional<QByteArray> &token);
    void disconnectFromHqUsingToken(const std::optional<QByteArray> &token);
    void startUpdate();
    void stopUpdate();
    void checkToken(const std::optional<QByteArray> &token);
    void revokeToken(const std::optional<QByteArray> &token);
    // Nothing answers it.
    void answer(const vk::Answer *answer);

private:
    KRConfigDPublicConnection();
    void setUp();
    void subscribe();

    void _subscribeToConfigFor(vk::Application application);
    void _subscribeToAppInfo();
    void _subscribeToIncidents();
    void _subscribeToAppStat();
    void _subscribeToUpdate();
    void _subscribeToMessage();
    void _subscribeToQuestion();

    // Clears the outgoing envelope and sets its tag.
    vk::Public2ConfigdMessage &request(vk::Public2ConfigdMessage::MessageTag tag);
    void requestWithToken(vk::Public2ConfigdMessage::MessageTag tag, const std::optional<QByteArray> &token);

    void _asyncReceive() override;
    void _recived() override;
    void _asyncSend() override;

    std::shared_ptr<vk::Configd2PublicMessage> m_InputMessage;
    vk::Public2ConfigdMessage m_OutputMessage;
    KRSignal<std::pair<int, int>> m_ConfigReceived; // tag, application
    bool m_FirstCopyAnswerDue = true; // the answer to the first subscription's copy
};
