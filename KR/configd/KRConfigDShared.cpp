// The process-wide instances of the configuration-daemon client and of the
// version-file watcher, built on the real agent, channel and rights.
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgentConnection.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "KR/configd/KRVersionFile.h"

const std::shared_ptr<KRConfigD> &KRConfigD::sharedInstance()
{
    // Never destroyed: its timers and sockets belong to the event loop, which
    // is gone by static destruction (the program ends it before the loop).
    static const auto *instance = new std::shared_ptr<KRConfigD>(create({
        std::make_shared<KRConfigDAgentConnection>(KRVelkaAgentConnection::sharedConnection()),
        &KRConfigDPublicChannel::create,
        KRAdminRights::configRights(),
        KRAdminRights::defaultRights(),
        KRConfigD::kAnswerWait,
    }));
    return *instance;
}

const std::shared_ptr<KRVersionFile> &KRVersionFile::defaultFile()
{
    // Never destroyed, as the client it subscribes to.
    static const auto *file =
        new std::shared_ptr<KRVersionFile>(create(defaultPath(), KR::version(), KRConfigD::sharedInstance()));
    return *file;
}
