// KRSuiteClients: the clients through which this process reaches the suite,
// built in one place: the privileged agent's connection, the authorization
// service behind the rights, the two rights, the configuration-daemon client
// and the file-checker service wired to them.
//
//   auto suite = KRSuiteClients::create({QDir(dir).filePath("agent.sock"), getuid()});
//   m_Subscriptions += suite->fileCheck->waitForReady([] { ... });
//   ...
//   suite->terminate();
//
// Main thread only. terminate() ends the file-checker service first, then
// the configuration-daemon client's subscribers; the rights are discarded
// when the clients are destroyed.
#pragma once

#include "KR/agent/KRAgentSocket.h"

#include <memory>

class KRAdminRights;
class KRAgentAuthority;
class KRConfigD;
class KRFileCheck;
class KRMountObserver;
class KRVelkaAgentConnection;

struct KRSuiteClients
{
    // Clients of the agent at the settings' socket; they start connecting at
    // once. volumes: the observer of mounted volumes (the system's when null).
    static std::shared_ptr<KRSuiteClients> create(const KRVelkaAgentSettings &settings,
                                                  std::shared_ptr<KRMountObserver> volumes = nullptr);
    ~KRSuiteClients();

    void terminate();

    std::shared_ptr<KRVelkaAgentConnection> agent;
    std::unique_ptr<KRAgentAuthority> authority; // outlives the rights
    std::shared_ptr<KRAdminRights> configRights;
    std::shared_ptr<KRAdminRights> adminRights;
    std::shared_ptr<KRConfigD> configD;
    std::shared_ptr<KRFileCheck> fileCheck;
};
