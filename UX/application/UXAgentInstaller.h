// UXAgentInstaller: installs the privileged agent's system service. One
// call is one attempt; the deploy tool repeats failed attempts.
//
//   installer->installAgent(KRVelkaAgentServiceName, *rights, [](const KRErrorOpt &error) { ... });
//
// The system's installer starts a privileged helper through the desktop's
// authorization service (pkexec), which installs and starts the service
// named by the label. Its path and arguments are fixed at build time; the
// label must be a plain service name. The completion runs once, on a later
// turn, on the main thread.
#pragma once

#include "base/KRError.h"

#include <QString>
#include <memory>

class KRAdminRights;

class UXAgentInstaller
{
public:
    virtual ~UXAgentInstaller();

    virtual void installAgent(const QString &label, const KRAdminRights &rights, KRCompletion completion) = 0;

    // The helper through pkexec.
    static std::shared_ptr<UXAgentInstaller> systemInstaller();
    // Where the system's installer looks for its helper.
    static QString helperPath();
};
