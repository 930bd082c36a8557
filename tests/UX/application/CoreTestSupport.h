// The suite the core tests run against, in this process: the fake agent on
// a thread of its own (the rights block on it), the fake configuration
// daemon and file checker on sockets in a temporary directory, the clients
// wired as the application wires them, a settings model and persistent data
// over in-memory defaults, and the system stand-ins (sleep inhibitor,
// mounts, clock, notification centre) as fakes. Time is a test clock.
#pragma once

#include "KR/agent/KRAgentSocket.h"
#include "base/KRSignal.h"
#include "UX/application/UXCore.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "tests/support/FakeAgentThread.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

class KRFakeConfigD;
class KRFakeFileCheck;
class KRFakeMountSource;
class KRFakeSleepInhibitor;
class KRFakeSystemClock;
class KRMountObserver;
class KRNotificationCenter;
class UXConfigPro;
class UXPersistentData;
struct KRSuiteClients;

namespace vk {
class AppConfig;
}

namespace CoreTest {

class SuiteFixture : public ::testing::Test
{
protected:
    SuiteFixture();
    ~SuiteFixture() override;

    void SetUp() override;
    void TearDown() override;

    // The GUI's configuration the daemon starts with (before SetUp returns).
    virtual void fillDaemon();
    // Clients, settings model and persistent data; waits until both daemons
    // are reached.
    void connectClients();
    // Waits (moving the test clock when nothing happens) until it holds.
    bool settle(const std::function<bool()> &predicate, int timeoutMs = 30000);
    // Return once the daemon has read everything the clients sent before
    // (tests/support/Barrier.h): checks that nothing was sent come after one.
    [[nodiscard]] bool configDBarrier();
    [[nodiscard]] bool fileCheckBarrier();
    UXCoreServices services() const;

    KRFakeScheduler clock; // first: outlives everything that schedules
    QTemporaryDir dir;
    KRFakeUserDefaults defaults;
    KRVelkaAgentSettings settings;
    std::unique_ptr<KRTest::FakeAgentThread> agentThread;
    std::shared_ptr<KRFakeConfigD> configd;
    std::shared_ptr<KRFakeFileCheck> fcheck;
    std::shared_ptr<KRFakeMountSource> mountSource;
    std::shared_ptr<KRMountObserver> mounts;
    std::shared_ptr<KRFakeSleepInhibitor> inhibitor;
    std::shared_ptr<KRNotificationCenter> center;
    std::shared_ptr<KRFakeSystemClock> systemClock;
    std::shared_ptr<KRSuiteClients> suite;
    std::shared_ptr<UXConfigPro> config;
    std::shared_ptr<UXPersistentData> persistentData;
    KRSubscriptions subscriptions;
    unsigned logLevel = 0;
};

} // namespace CoreTest
