// The process's file-checker service, on the process's own clients.
#include "KR/scan/KRFileCheck.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/scan/KRFileCheckServices.h"
#include "KR/sys/KRMountObserver.h"

const KRFileCheck::Ptr &KRFileCheck::sharedInstance()
{
    // Never destroyed: its timers and sockets belong to the event loop, which
    // is gone by static destruction (the program ends it before the loop).
    static const auto *instance = new Ptr(create({
        std::make_shared<KRConfigDFileCheckLink>(KRConfigD::sharedInstance()),
        std::make_shared<KRAgentTokenIssuer>(KRVelkaAgentConnection::sharedConnection()),
        std::make_shared<KRMountVolumeObserver>(KRMountObserver::defaultObserver()),
        KRAdminRights::defaultRights(),
    }));
    return *instance;
}
