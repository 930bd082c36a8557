// The process's file-checker service, on the process's own clients.
#include "KR/scan/KRFileCheck.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/scan/KRFileCheckServices.h"
#include "KR/sys/KRMountObserver.h"

const KRFileCheck::Ptr &KRFileCheck::sharedInstance()
{
    static const Ptr instance = create({
        std::make_shared<KRConfigDFileCheckLink>(KRConfigD::sharedInstance()),
        std::make_shared<KRAgentTokenIssuer>(KRVelkaAgentConnection::sharedConnection()),
        std::make_shared<KRMountVolumeObserver>(KRMountObserver::defaultObserver()),
        KRAdminRights::defaultRights(),
    });
    return instance;
}
