/*
 * Thin adapters that put the file checker's small interfaces on top of the application's own
 * clients. Each shares ownership of its client and hands blocks and replies on unwrapped, so their
 * timing, thread and errors are whatever the client gives.
 */
#include "KR/scan/KRFileCheckServices.h"

#include "KR/agent/KRVelkaAgent.h"
#include "KR/configd/KRConfigD.h"
#include "KR/sys/KRMountObserver.h"

// Defined out of line, each destructor is its interface's key function, which keeps the vtable in
// this one object file.
KRFileCheckConfigD::~KRFileCheckConfigD() = default;
KRFileCheckTokenIssuer::~KRFileCheckTokenIssuer() = default;
KRVolumeObserver::~KRVolumeObserver() = default;

KRMountVolumeObserver::KRMountVolumeObserver(std::shared_ptr<KRMountObserver> observer) : m_Observer(std::move(observer))
{
}

std::shared_ptr<KRSignalSlotBase> KRMountVolumeObserver::subscribeToVolumeChanges(std::function<void()> block)
{
    // Without an observer the caller gets a null slot and block is dropped, so even the promised
    // first call never comes.
    if (!m_Observer)
        return nullptr;
    return m_Observer->subscribe(std::move(block));
}

KRConfigDFileCheckLink::KRConfigDFileCheckLink(std::shared_ptr<KRConfigD> configD) : m_ConfigD(std::move(configD)) {}

bool KRConfigDFileCheckLink::isReady() const
{
    // A client that is not connected counts as not ready, whatever its own flag says.
    return m_ConfigD->isConnected() && m_ConfigD->isReady();
}

std::shared_ptr<KRSignalSlotBase> KRConfigDFileCheckLink::waitForReady(std::function<void()> block)
{
    return m_ConfigD->waitForReady(std::move(block));
}

std::shared_ptr<KRSignalSlotBase> KRConfigDFileCheckLink::waitForDisconnect(std::function<void()> block)
{
    return m_ConfigD->waitForDisconnect(std::move(block));
}

void KRConfigDFileCheckLink::getFileCheckSocket(SocketReply reply)
{
    // Without rights: the socket of this process's user.
    m_ConfigD->getFileCheckSocketUsingRights(nullptr, std::move(reply));
}

void KRConfigDFileCheckLink::revokeToken(const QByteArray &token, KRCompletion completion)
{
    m_ConfigD->revokeToken(token, std::move(completion));
}

KRAgentTokenIssuer::KRAgentTokenIssuer(std::shared_ptr<KRVelkaAgent> agent) : m_Agent(std::move(agent)) {}

void KRAgentTokenIssuer::getAuthToken(qint64 pid, const QByteArray &rights, TokenReply reply)
{
    m_Agent->getAutTokenForPid(pid, rights, std::move(reply));
}
