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
    static const std::shared_ptr<KRConfigD> instance = create({
        std::make_shared<KRConfigDAgentConnection>(KRVelkaAgentConnection::sharedConnection()),
        &KRConfigDPublicChannel::create,
        KRAdminRights::configRights(),
        KRAdminRights::defaultRights(),
    });
    return instance;
}

const std::shared_ptr<KRVersionFile> &KRVersionFile::defaultFile()
{
    static const std::shared_ptr<KRVersionFile> file =
        create(defaultPath(), KR::version(), KRConfigD::sharedInstance());
    return file;
}
