// The program's environment over a suite test's clients, as app/ assembles
// it, on a desktop without a tray: the deployment with the given right and
// installer, the settings over the given defaults.
//
//   desktop = VelkaDesktop::create(
//       DesktopTest::environmentWithoutTray(m_Suite, coreServices(), rights, installer, defaults));
#pragma once

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRVelkaVersion.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "app/KRSuiteClients.h"
#include "app/VelkaDesktop.h"
#include "base/KRError.h"
#include "base/KRScheduler.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"

#include <gtest/gtest.h>

namespace DesktopTest {

// An installer whose every attempt fails: the fake agent is there, these
// tests install nothing. Counts the attempts.
class FailingInstaller final : public UXAgentInstaller
{
public:
    void installAgent(const QString &, const KRAdminRights &, KRCompletion completion) override
    {
        ++calls;
        KRScheduler::current().post(0, [completion] { completion(KRError::posix(100000 + 1)); });
    }
    int calls = 0;
};

// An installer the test does not expect to be asked: the simulated agent is
// as new as the program.
class NoInstaller final : public UXAgentInstaller
{
public:
    void installAgent(const QString &, const KRAdminRights &, KRCompletion completion) override
    {
        ADD_FAILURE() << "an installation was asked for";
        KRScheduler::current().post(0, [completion] { completion(KRError::posix(100000 + 1)); });
    }
};

inline VelkaDesktop::Environment environmentWithoutTray(const std::shared_ptr<KRSuiteClients> &suite,
                                                        UXCoreServices core, std::shared_ptr<KRAdminRights> rights,
                                                        std::shared_ptr<UXAgentInstaller> installer,
                                                        KRUserDefaults &defaults)
{
    VelkaDesktop::Environment environment;
    environment.deploy.agent = suite->agent;
    environment.deploy.rights = std::move(rights);
    environment.deploy.installer = std::move(installer);
    environment.deploy.core = std::move(core);
    environment.deploy.bundlePath = QStringLiteral("/opt/velka/bin/velka");
    environment.deploy.bundleVersion = KR::version();
    environment.config = UXConfigPro::create(suite->configD, defaults);
    environment.persistentData = std::make_shared<UXPersistentData>(defaults);
    auto panel = std::make_shared<UXFakeStatusBar>();
    panel->setAvailability(UXStatusBarAvailability::Unavailable);
    environment.statusBar = panel;
    environment.makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
    return environment;
}

// The program's environment over the fake daemons of a core test
// (CoreTest::SuiteFixture): their agent, a sleep inhibitor that holds
// nothing, the fake agent's version; no status bar is set.
inline VelkaDesktop::Environment environmentOverFakeDaemons(const std::shared_ptr<KRSuiteClients> &suite,
                                                            UXCoreServices core, std::shared_ptr<KRAdminRights> rights,
                                                            std::shared_ptr<UXAgentInstaller> installer,
                                                            std::shared_ptr<UXConfigPro> config,
                                                            std::shared_ptr<UXPersistentData> persistentData)
{
    VelkaDesktop::Environment environment;
    environment.deploy.agent = suite->agent;
    environment.deploy.rights = std::move(rights);
    environment.deploy.installer = std::move(installer);
    environment.deploy.core = std::move(core);
    environment.deploy.core.sleepInhibitor = std::make_shared<KRFakeSleepInhibitor>();
    environment.deploy.core.agent = suite->agent;
    environment.deploy.bundlePath = QStringLiteral("/opt/velka/bin/velka");
    environment.deploy.bundleVersion = KRVelkaVersion::create(QString::fromLatin1(KRFakeAgent::kDefaultVersion));
    environment.config = std::move(config);
    environment.persistentData = std::move(persistentData);
    environment.makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
    return environment;
}

} // namespace DesktopTest
