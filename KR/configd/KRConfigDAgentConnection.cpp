/*
 * Forwards the agent calls KRConfigD needs to a shared KRVelkaAgentConnection, adding no thread
 * change, time limit or error handling of its own.
 */
#include "KR/configd/KRConfigDAgentConnection.h"

#include "KR/agent/KRVelkaAgentConnection.h"

KRConfigDAgentConnection::KRConfigDAgentConnection(std::shared_ptr<KRVelkaAgentConnection> connection)
    : m_Connection(std::move(connection))
{
}

KRConfigDAgentConnection::~KRConfigDAgentConnection() = default;

void KRConfigDAgentConnection::getPublicChannelSocketPathWithReply(PathReply reply)
{
    m_Connection->getPublicChannelSocketPathWithReply(std::move(reply));
}

void KRConfigDAgentConnection::getAutTokenForPid(qint64 pid, const QByteArray &rights, TokenReply reply)
{
    m_Connection->getAutTokenForPid(pid, rights, std::move(reply));
}

std::shared_ptr<KRSignalSlotBase> KRConfigDAgentConnection::subscribeForTermination(std::function<void()> block)
{
    // The slot goes straight to the caller and no copy is kept here.
    return m_Connection->subscribeForTermination([block = std::move(block)] { block(); });
}
