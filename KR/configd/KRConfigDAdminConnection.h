// Used by a tool that needs the daemon's admin channel; nothing in this program creates one yet.
//
// KRConfigDAdminConnection: the client of the configuration daemon's admin
// channel: token requests for a process, whole-configuration writes, the
// central-management server, update rollback. Built like the public channel
// (same first-send and first-packet rules, same request pattern), but it
// subscribes to nothing, never sends a token, logs every message it sends and
// receives at debug level, and completes handlers at once, inside the
// dispatch, before the next receive starts.
//
//   auto channel = KRConfigDAdminConnection::create(path);
//   channel->handler<KRRequestTokenHandler>(vk::Configd2AdminMessage::GET_TOKEN_RESPONSE)
//       ->registerProcessingBlock([](const std::optional<QByteArray> &token, const KRErrorOpt &error) { ... });
//   channel->requestAuthToken();
//
// Main thread only.
#pragma once

#include "KR/configd/KRConfigDConnection.h"
#include "KR/configd/KRConfigDNotificationHandlers.h"
#include "KR/configd/KRConfigDSingleResponseHandlers.h"
#include "schema/configd_admin_ipc.pb.h"

class KRConfigDAdminConnection final : public KRConfigDConnection
{
public:
    // initWithSocketPath:; null when the socket does not open. Sends nothing.
    static std::shared_ptr<KRConfigDAdminConnection> create(const QString &socketPath);

    // A token for this process (origin 300, the process id).
    void requestAuthToken();
    void requestAuthTokenForPid(quint32 pid);
    void setConfig(const vk::AppConfig *config);
    void connectToHqUsingData(const vk::HQConnection *data);
    void disconnectFromHQ();
    void rollbackUpdate();

private:
    KRConfigDAdminConnection();
    void setUp();

    vk::Admin2ConfigdMessage &request(vk::Admin2ConfigdMessage::MessageTag tag);

    void _asyncReceive() override;
    void _recived() override;
    void _asyncSend() override;

    std::shared_ptr<vk::Configd2AdminMessage> m_IncomingMessage;
    vk::Admin2ConfigdMessage m_OutgoingMessage;
};
