#include "app/KRSuiteClients.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgentConnection.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/sys/KRMountObserver.h"

// ---- KRConfigDFileCheckSource

KRConfigDFileCheckSource::KRConfigDFileCheckSource(std::shared_ptr<KRConfigD> configD) : m_ConfigD(std::move(configD))
{
}

bool KRConfigDFileCheckSource::isReady() const
{
    return m_ConfigD->isConnected() && m_ConfigD->isReady();
}

std::shared_ptr<KRSignalSlotBase> KRConfigDFileCheckSource::waitForReady(std::function<void()> block)
{
    return m_ConfigD->waitForReady([block = std::move(block)] { block(); });
}

std::shared_ptr<KRSignalSlotBase> KRConfigDFileCheckSource::waitForDisconnect(std::function<void()> block)
{
    return m_ConfigD->waitForDisconnect([block = std::move(block)] { block(); });
}

void KRConfigDFileCheckSource::getFileCheckSocket(SocketReply reply)
{
    m_ConfigD->getFileCheckSocketUsingRights(nullptr, std::move(reply));
}

void KRConfigDFileCheckSource::revokeToken(const QByteArray &token, KRCompletion completion)
{
    m_ConfigD->revokeToken(token, std::move(completion));
}

// ---- KRAgentTokenIssuer

KRAgentTokenIssuer::KRAgentTokenIssuer(std::shared_ptr<KRVelkaAgentConnection> agent) : m_Agent(std::move(agent)) {}

void KRAgentTokenIssuer::getAuthToken(qint64 pid, const QByteArray &rights, TokenReply reply)
{
    m_Agent->getAutTokenForPid(pid, rights, std::move(reply));
}

// ---- KRSuiteClients

std::shared_ptr<KRSuiteClients> KRSuiteClients::create(const KRVelkaAgentSettings &settings)
{
    auto suite = std::make_shared<KRSuiteClients>();
    suite->agent = KRVelkaAgentConnection::create(settings);
    suite->authority = std::make_unique<KRAgentAuthority>(settings);
    suite->configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, suite->authority.get());
    suite->adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, suite->authority.get());
    suite->configD = KRConfigD::create({
        std::make_shared<KRConfigDAgentConnection>(suite->agent),
        &KRConfigDPublicChannel::create,
        suite->configRights,
        suite->adminRights,
    });
    suite->fileCheck = KRFileCheck::create({
        std::make_shared<KRConfigDFileCheckSource>(suite->configD),
        std::make_shared<KRAgentTokenIssuer>(suite->agent),
        std::make_shared<KRMountVolumeObserver>(KRMountObserver::defaultObserver()),
        suite->adminRights,
    });
    return suite;
}

KRSuiteClients::~KRSuiteClients()
{
    terminate();
    // The clients go before the rights, the rights before their authority.
    fileCheck.reset();
    configD.reset();
    adminRights.reset();
    configRights.reset();
    authority.reset();
    agent.reset();
}

void KRSuiteClients::terminate()
{
    if (fileCheck)
        fileCheck->terminate();
    if (configD)
        configD->disconnect();
}
