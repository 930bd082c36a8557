// KRConfigDAgentConnection: the privileged agent's client
// (KRVelkaAgentConnection) as KRConfigD sees it (KRConfigDAgent).
// Main thread only, like the agent's client.
#pragma once

#include "KR/configd/KRConfigDAgent.h"

class KRVelkaAgentConnection;

class KRConfigDAgentConnection final : public KRConfigDAgent
{
public:
    explicit KRConfigDAgentConnection(std::shared_ptr<KRVelkaAgentConnection> connection);
    ~KRConfigDAgentConnection() override;

    const std::shared_ptr<KRVelkaAgentConnection> &connection() const { return m_Connection; }

    void getPublicChannelSocketPathWithReply(PathReply reply) override;
    void getAutTokenForPid(qint64 pid, const QByteArray &rights, TokenReply reply) override;
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> subscribeForTermination(std::function<void()> block) override;

private:
    std::shared_ptr<KRVelkaAgentConnection> m_Connection;
};
