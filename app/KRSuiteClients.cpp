/*
 * Builds the suite's clients in the order of their dependencies and takes them down in reverse.
 * One agent connection serves both the configuration client and the token issuer, and one
 * authority serves both rights. A client added here belongs in create() after whatever it uses,
 * and in the destructor before it.
 */
#include "app/KRSuiteClients.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgentConnection.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileCheckServices.h"
#include "KR/sys/KRMountObserver.h"

// ---- KRSuiteClients

std::shared_ptr<KRSuiteClients> KRSuiteClients::create(const KRVelkaAgentSettings &settings,
                                                       std::shared_ptr<KRMountObserver> volumes)
{
    auto suite = std::make_shared<KRSuiteClients>();
    suite->agent = KRVelkaAgentConnection::create(settings);
    suite->authority = std::make_unique<KRAgentAuthority>(settings);
    // Both rights are given a plain pointer to the authority, which does not keep it alive.
    suite->configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, suite->authority.get());
    suite->adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, suite->authority.get());
    suite->configD = KRConfigD::create({
        std::make_shared<KRConfigDAgentConnection>(suite->agent),
        &KRConfigDPublicChannel::create,
        suite->configRights,
        suite->adminRights,
        KRConfigD::kAnswerWait,
    });
    suite->fileCheck = KRFileCheck::create({
        std::make_shared<KRConfigDFileCheckLink>(suite->configD),
        std::make_shared<KRAgentTokenIssuer>(suite->agent),
        std::make_shared<KRMountVolumeObserver>(volumes ? std::move(volumes) : KRMountObserver::defaultObserver()),
        suite->adminRights,
    });
    return suite;
}

KRSuiteClients::~KRSuiteClients()
{
    // Services end while everything they were built from still exists.
    terminate();
    // The clients go before the rights, the rights before their authority.
    fileCheck.reset();
    configD.reset();
    // reset() gives up only this struct's share, so nobody may keep a copy of a right past the
    // suite.
    adminRights.reset();
    configRights.reset();
    authority.reset();
    agent.reset();
}

void KRSuiteClients::terminate()
{
    // The tests allow a call on a suite that is only partly filled.
    if (fileCheck)
        fileCheck->terminate();
    if (configD)
        configD->disconnect();
}
