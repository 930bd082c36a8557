/*
 * Builds the surroundings of a core test in order and takes them down in reverse dependence. SetUp
 * starts the two daemons and then the agent that vouches for their tokens; a test then calls
 * connectClients, which needs those sockets listening. Waiting goes through settle, which drives
 * the test clock as well as real time.
 */
#include "tests/UX/application/CoreTestSupport.h"

#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/sys/KRMountObserver.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "app/KRSuiteClients.h"
#include "platform/KRFakeMountSource.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRNotificationCenter.h"
#include "schema/application.pb.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include <QDeadlineTimer>
#include <unistd.h>

namespace CoreTest {

SuiteFixture::SuiteFixture() = default;
SuiteFixture::~SuiteFixture() = default;

void SuiteFixture::SetUp()
{
    // Lost connections are part of these tests; keep the log to errors.
    logLevel = KRLog::defaultLog().level();
    // Setting VK_TEST_LOG, even to an empty value, gives level 0.
    KRLog::defaultLog().setLevel(qEnvironmentVariableIsSet("VK_TEST_LOG") ? 0 : KRLogLevelNotice + 1);
    ASSERT_TRUE(dir.isValid());
    settings.socketPath = dir.filePath(QStringLiteral("agent.sock"));
    settings.peerUid = static_cast<quint32>(::getuid());
    agentThread = std::make_unique<KRTest::FakeAgentThread>(settings.socketPath);
    configd = KRFakeConfigD::create(dir.filePath(QStringLiteral("configd.sock")));
    fcheck = KRFakeFileCheck::create(dir.filePath(QStringLiteral("fcheck.sock")));
    // Held weakly, so the daemons' callbacks do not keep the agent alive: once it is gone, a token
    // has no passport and a revocation returns false.
    const std::weak_ptr<KRFakeAgent> agent = agentThread->agent;
    auto checker = [agent](const QByteArray &token) -> std::optional<vk::TokenPassport> {
        const auto strong = agent.lock();
        return strong ? strong->tokenPassport(token) : std::nullopt;
    };
    configd->setTokenChecker(checker);
    configd->setTokenRevoker([agent](const QByteArray &token) {
        const auto strong = agent.lock();
        return strong && strong->revokeToken(token);
    });
    fcheck->setTokenChecker(checker);
    configd->setFileCheckSocketPath(fcheck->socketPath());
    // Runs before the daemon starts, so an override's configuration is in place for the first
    // client.
    fillDaemon();
    ASSERT_TRUE(configd->start());
    ASSERT_TRUE(fcheck->start());
    agentThread->agent->setPublicChannelSocketPath(configd->socketPath());
    ASSERT_TRUE(agentThread->start());

    mountSource = std::make_shared<KRFakeMountSource>();
    mounts = KRMountObserver::create(mountSource);
    ASSERT_TRUE(mounts);
    inhibitor = std::make_shared<KRFakeSleepInhibitor>();
    center = std::make_shared<KRNotificationCenter>();
    systemClock = std::make_shared<KRFakeSystemClock>(QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC));
    ASSERT_TRUE(systemClock->startPosting(center));
}

void SuiteFixture::fillDaemon()
{
    vk::AppConfig gui;
    gui.set_app(vk::APP_MAC_GUI);
    configd->setConfig(gui);
}

void SuiteFixture::connectClients()
{
    suite = KRSuiteClients::create(settings);
    config = UXConfigPro::create(suite->configD, defaults);
    persistentData = std::make_shared<UXPersistentData>(defaults);
    // A failure here returns from connectClients only; the calling test goes on unless it checks
    // for a fatal failure.
    ASSERT_TRUE(settle([&] { return suite->configD->isReady() && suite->fileCheck->isConnected(); }));
}

bool SuiteFixture::configDBarrier()
{
    return KRTest::configDBarrier(*suite->configD, *configd);
}

bool SuiteFixture::fileCheckBarrier()
{
    return KRTest::wireBarrier(*fcheck);
}

bool SuiteFixture::settle(const std::function<bool()> &predicate, int timeoutMs)
{
    // The deadline is real time, while each fruitless 20 ms slice moves the test clock by 0.25.
    // The default 30000 ms thus allows about 1500 rounds, some 375 on the test clock. The
    // predicate is tried before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        if (KRTest::waitFor(predicate, 20))
            return true;
        clock.advance(0.25);
    }
    return true;
}

// Reads through suite, so connectClients must have run.
UXCoreServices SuiteFixture::services() const
{
    UXCoreServices services;
    services.configD = suite->configD;
    services.fileCheck = suite->fileCheck;
    services.adminRights = suite->adminRights;
    services.configRights = suite->configRights;
    services.mounts = mounts;
    services.sleepInhibitor = inhibitor;
    services.notificationCenter = center;
    services.clock = systemClock;
    return services;
}

void SuiteFixture::TearDown()
{
    subscriptions.clear();
    config.reset();
    // GoogleTest runs TearDown even after a fatal failure in SetUp, and a test may never connect,
    // so these pointers can be null.
    if (suite)
        suite->terminate();
    KRTest::drainEvents();
    suite.reset();
    if (configd)
        configd->stop();
    if (fcheck)
        fcheck->stop();
    KRTest::drainEvents();
    // Goes after the daemons have stopped, since their token checks ask this agent.
    agentThread.reset();
    mounts.reset();
    // The log is shared by the whole process; without this the next test would inherit the level.
    KRLog::defaultLog().setLevel(logLevel);
}

} // namespace CoreTest
