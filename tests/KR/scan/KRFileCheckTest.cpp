// The file-checker service with stand-ins for the configuration daemon and
// the agent, against the fake file checker over a socket.
#include "FCheckTestSupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "KR/vk/NSError+KRComponent.h"
#include "base/KRScheduler.h"
#include "platform/KRFakeAuthority.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstddef>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator (its header is not installed with g++).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace FCheckTest;
using Request = fc::ClientMessage;
using Reply = fc::ServerMessage;

namespace {

KRScanRequest scanRequest()
{
    KRScanRequest request;
    request.setPaths({QStringLiteral("/tmp/scan-me")});
    return request;
}

struct ScanOutcome
{
    int calls = 0;
    KRErrorOpt error;
    KRScanProcess::Ptr process;
};

class FileCheckFixture : public FCheckFixture
{
protected:
    void SetUp() override
    {
        FCheckFixture::SetUp();
        // The file checker accepts the tokens the agent issued and has not revoked.
        m_FCheck->setTokenChecker([issuer = m_Issuer](const QByteArray &token) -> std::optional<vk::TokenPassport> {
            if (!issuer->isValid(token))
                return std::nullopt;
            vk::TokenPassport passport;
            passport.set_app(vk::APP_MAC_GUI);
            passport.set_pid(quint32(issuer->lastPid));
            return passport;
        });
        m_ConfigD->onRevoke = [issuer = m_Issuer](const QByteArray &token) { issuer->revoked << token; };
    }

    void TearDown() override
    {
        if (m_Service)
            m_Service->terminate();
        m_Service.reset();
        FCheckFixture::TearDown();
    }

    KRFileCheck::Ptr &start()
    {
        m_Service = KRFileCheck::create({m_ConfigD, m_Issuer, m_Volumes, m_Rights});
        return m_Service;
    }

    // A service connected to the fake, with its subscriptions made.
    void startConnected()
    {
        m_ConfigD->setReady(true);
        start();
        ASSERT_TRUE(KRTest::waitFor([&] { return m_Service->isConnected() && m_FCheck->connectionCount() == 1; }));
        subscribe(m_Service->connection());
    }

    std::shared_ptr<ScanOutcome> privilegedScan(const KRScanRequest &request = scanRequest())
    {
        auto outcome = std::make_shared<ScanOutcome>();
        m_Service->startScanUsingRights(m_Rights, request,
                                        [outcome](const KRErrorOpt &error, const KRScanProcess::Ptr &process) {
                                            ++outcome->calls;
                                            outcome->error = error;
                                            outcome->process = process;
                                        });
        return outcome;
    }

    KRFakeAuthority m_Authority{false};
    std::shared_ptr<KRAdminRights> m_Rights = std::make_shared<KRAdminRights>(KRAdminRightsName, &m_Authority);
    std::shared_ptr<FakeTokenIssuer> m_Issuer = std::make_shared<FakeTokenIssuer>();
    KRFileCheck::Ptr m_Service;
};


TEST_F(FileCheckFixture, AsksForTheSocketOncePerReadinessAndConnects)
{
    for (const bool readyFirst : {true, false}) {
        SCOPED_TRACE(readyFirst ? "daemon ready first" : "daemon ready later");
        m_ConfigD = std::make_shared<FakeConfigD>();
        m_ConfigD->socketPath = socketPath();
        if (readyFirst)
            m_ConfigD->setReady(true);
        auto &service = start();
        int disconnected = 0;
        auto disconnectSlot = service->waitForDisconnect([&disconnected] { ++disconnected; });
        EXPECT_EQ(disconnected, 1) << "not connected: called inside the call";
        int ready = 0;
        auto readySlot = service->waitForReady([&ready] { ++ready; });
        if (!readyFirst) {
            KRTest::drainEvents();
            EXPECT_EQ(m_ConfigD->socketRequests, 0);
            m_ConfigD->setReady(true);
        }
        ASSERT_TRUE(KRTest::waitFor([&] { return ready == 1; }));
        EXPECT_TRUE(service->isConnected());
        KRTest::drainEvents();
        EXPECT_EQ(m_ConfigD->socketRequests, 1);
        EXPECT_EQ(ready, 1);

        int late = 0;
        auto lateSlot = service->waitForReady([&late] { ++late; });
        EXPECT_EQ(late, 0) << "connected: called on a later turn";
        KRTest::drainEvents();
        EXPECT_EQ(late, 1);
        service->terminate();
        service.reset();
        m_FCheck->closeConnection();
    }
}

// An attempt every second, whatever failed and however long: the path is
// asked for again after an error, the same path is tried again while
// nothing listens there, and the first attempt after the file checker is
// back makes the connection the service then uses.
TEST_F(FileCheckFixture, RetriesEverySecondUntilTheSocketIsKnownAndOpens)
{
    KRTest::LogCapture log(KRLogLevelDebug, KRTest::LogCapture::DrainQueued);
    m_ConfigD->socketError = KRError::posix(KRErrorNotConnected);
    m_ConfigD->setReady(true);
    auto &service = start();
    ASSERT_TRUE(KRTest::waitFor([&] { return log.contains(QStringLiteral("request FCheck socket error")); }));
    EXPECT_EQ(m_ConfigD->socketRequests, 1);
    for (int request = 2; request <= 4; ++request) {
        m_Clock.advance(0.75);
        KRTest::drainEvents();
        EXPECT_EQ(m_ConfigD->socketRequests, request - 1);
        log.clear();
        m_Clock.advance(0.25);
        ASSERT_TRUE(KRTest::waitFor([&] { return log.contains(QStringLiteral("request FCheck socket error")); }));
        EXPECT_EQ(m_ConfigD->socketRequests, request);
    }

    // The socket is known but nothing listens, for ten minutes.
    m_ConfigD->socketError.reset();
    m_FCheck->stop();
    m_Clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return log.contains(QStringLiteral("cannot connect to ") + socketPath()); }));
    const int requests = m_ConfigD->socketRequests;
    for (int second = 1; second <= 600; ++second) {
        log.clear();
        m_Clock.advance(0.5);
        KRTest::drainEvents();
        ASSERT_FALSE(log.contains(QStringLiteral("reconnecting."))) << "half a second into second " << second;
        m_Clock.advance(0.5);
        KRTest::drainEvents();
        ASSERT_EQ(log.count(QStringLiteral("[DEBUG]"), QStringLiteral("reconnecting.")), 1) << "second " << second;
        ASSERT_TRUE(log.contains(QStringLiteral("cannot connect to ") + socketPath()));
    }
    EXPECT_EQ(m_ConfigD->socketRequests, requests) << "the same path again";
    EXPECT_FALSE(service->isConnected());

    // Back: the next attempt connects, and the service works through it.
    ASSERT_TRUE(m_FCheck->start());
    m_Clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return service->isConnected() && m_FCheck->connectionCount() == 1; }));
    EXPECT_TRUE(service->threatRegistry());
    auto process = service->scan(scanRequest());
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitForRequests(Request::START_SCAN_REQUEST));
}

TEST_F(FileCheckFixture, KillingTheFileCheckerEndsTheScanAndTheServiceComesBack)
{
    startConnected();
    auto threats = m_Service->threatRegistry();
    auto quarantine = m_Service->quarantine();
    auto current = m_Service->currentScanRegistry();
    m_FCheck->queueScanScript(manualScript({KRFakeScanStep::progress(10, 2)}));
    auto process = m_Service->scan(scanRequest());
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_FCheck->runningTasks().isEmpty(); }));
    m_FCheck->advanceScan(m_FCheck->runningTasks().first());
    ASSERT_TRUE(KRTest::waitFor([&] { return process->countProcessed() == 2; }));
    int disconnected = 0;
    auto slot = m_Service->waitForDisconnect([&disconnected] { ++disconnected; });
    m_Clock.advance(5.0);

    m_FCheck->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished() && disconnected == 1; }));
    EXPECT_TRUE(process->error()->is(KRIOErrorDomain, KRIOErrorConnectionReset));
    for (const auto &registry : {threats, quarantine, current})
        EXPECT_FALSE(registry->isOpen());
    EXPECT_FALSE(m_Service->isConnected());
    EXPECT_EQ(m_Service->threatRegistry(), nullptr);
    // The connection was older than a second: the path is asked for anew at once.
    ASSERT_TRUE(KRTest::waitFor([&] { return m_ConfigD->socketRequests == 2; }));

    // Nothing listens: an attempt each second.
    for (int second = 0; second < 3; ++second) {
        m_Clock.advance(1.0);
        KRTest::drainEvents();
    }
    EXPECT_FALSE(m_Service->isConnected());
    int ready = 0;
    auto readySlot = m_Service->waitForReady([&ready] { ++ready; });
    ASSERT_TRUE(m_FCheck->start());
    m_FCheck->clearRecords();
    m_Clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return m_Service->isConnected() && ready == 1; }));
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->connectionCount() == 1; }));
    ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
    EXPECT_TRUE(m_FCheck->records().isEmpty());
    m_Clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->records().size() >= 2; }));
    EXPECT_EQ(receivedTags(), (QList<int>{Request::SUBSCRIBE_TO_QUARANTINE, Request::SUBSCRIBE_TO_THREATS}));

    // Serials restart with the connection.
    auto next = m_Service->scan(scanRequest());
    ASSERT_TRUE(waitForRequests(Request::START_SCAN_REQUEST));
    EXPECT_EQ(m_FCheck->records(Request::START_SCAN_REQUEST).first().request.serial(), 0u);
}

// A file checker that sends a packet over the limit: the client says what
// it refused and why the connection closed, and the registries keep the
// reason.
TEST_F(FileCheckFixture, APacketOverTheLimitIsLoggedWithItsSizeAndTheReasonOfTheClose)
{
    KRTest::LogCapture log(KRLogLevelError, KRTest::LogCapture::DrainQueued);
    startConnected();
    auto threats = m_Service->threatRegistry();
    int disconnected = 0;
    auto slot = m_Service->waitForDisconnect([&disconnected] { ++disconnected; });

    m_FCheck->sendRaw(QByteArray::fromHex("ffffff00")); // a payload of 16,777,215 bytes
    ASSERT_TRUE(KRTest::waitFor([&] { return disconnected == 1; }));
    EXPECT_TRUE(threats->error()->is(KRIOErrorDomain, KRIOErrorMessageTooLong));
    EXPECT_EQ(log.count(QStringLiteral("incoming packet of 16777219 bytes refused"), QStringLiteral("16777216")), 1)
        << log.text().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("connection closed! (")));
    EXPECT_TRUE(log.contains(KRIOError(KRIOErrorMessageTooLong).description())) << log.text().toStdString();
}

TEST_F(FileCheckFixture, TheDaemonComingBackReplacesAndClosesTheConnection)
{
    startConnected();
    auto old = m_Service->connection();
    m_FCheck->queueScanScript(manualScript({}));
    auto process = m_Service->scan(scanRequest());
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_FCheck->runningTasks().isEmpty(); }));
    // What a screen does: on the loss, wait for the next connection.
    QStringList events;
    KRSubscriptions subscriptions;
    subscriptions += m_Service->waitForDisconnect([&] {
        events << QStringLiteral("disconnect");
        subscriptions += m_Service->waitForReady([&events] { events << QStringLiteral("ready"); });
    });

    m_ConfigD->setReady(false);
    KRTest::drainEvents();
    m_ConfigD->setReady(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return m_Service->connection() != old && process->isFinished(); }));
    EXPECT_EQ(m_ConfigD->socketRequests, 2);
    EXPECT_FALSE(old->isOpen());
    EXPECT_TRUE(process->error()->is(KRIOErrorDomain, KRIOErrorCancelled));
    ASSERT_TRUE(KRTest::waitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("disconnect"), QStringLiteral("ready")}));

    // The old connection's end leaves the new one alone.
    KRTest::drainEvents();
    EXPECT_TRUE(m_Service->isConnected());
    EXPECT_TRUE(m_Service->connection()->isOpen());
    EXPECT_EQ(m_ConfigD->socketRequests, 2);
}

// The program ends with terminate() and gives the loop no further turn:
// here on the turn the daemon's answer replaced the connection, before the
// replaced one's end has run. Both connections end inside the call (their
// scans with the cancelled error) and nothing keeps them.
TEST_F(FileCheckFixture, TerminateEndsEveryConnectionInsideTheCallSoNoneOutlivesTheProgram)
{
    startConnected();
    std::weak_ptr<KRFCheckConnection> replaced = m_Service->connection();
    m_FCheck->queueScanScript(manualScript({}));
    m_FCheck->queueScanScript(manualScript({}));
    const KRScanProcess::Ptr replacedScan = m_Service->scan(scanRequest());
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->runningTasks().size() == 1; }));

    m_ConfigD->holdAnswers = true;
    m_ConfigD->setReady(false);
    KRTest::drainEvents();
    m_ConfigD->setReady(true);
    ASSERT_EQ(m_ConfigD->socketRequests, 2);
    m_ConfigD->answerSocketRequests(); // connects on the next turn
    std::weak_ptr<KRFCheckConnection> current;
    KRScanProcess::Ptr currentScan;
    bool terminated = false;
    KRScheduler::current().post(0, [&] {
        ASSERT_TRUE(m_Service->connection());
        ASSERT_NE(m_Service->connection(), replaced.lock()) << "replaced on the turn before";
        ASSERT_FALSE(replacedScan->isFinished()) << "the replaced connection's end has not run";
        current = m_Service->connection();
        currentScan = m_Service->scan(scanRequest());
        ASSERT_TRUE(currentScan);
        m_Service->terminate();
        terminated = true;
        EXPECT_TRUE(replaced.expired());
        EXPECT_TRUE(current.expired());
        for (const KRScanProcess::Ptr &scan : {replacedScan, currentScan}) {
            EXPECT_TRUE(scan->isFinished());
            EXPECT_TRUE(scan->error() && scan->error()->is(KRIOErrorDomain, KRIOErrorCancelled));
        }
    });
    ASSERT_TRUE(KRTest::waitFor([&] { return terminated; }));
    // The cancellations still under way find nothing to end.
    KRTest::drainEvents();
    EXPECT_FALSE(m_Service->isConnected());
}

TEST_F(FileCheckFixture, APrivilegedScanCarriesATokenRevokedThirtySecondsAfterItsLastUse)
{
    startConnected();
    auto scan = privilegedScan();
    ASSERT_TRUE(KRTest::waitFor([&] { return scan->calls == 1; }));
    ASSERT_FALSE(scan->error);
    ASSERT_TRUE(scan->process);
    EXPECT_EQ(m_Issuer->lastPid, qint64(::getpid()));
    EXPECT_EQ(m_Issuer->lastRights, m_Rights->externalForm().value_or(QByteArray()));
    ASSERT_TRUE(waitForRequests(Request::START_SCAN_REQUEST));
    const KRFakeFileCheckRecord start = m_FCheck->records(Request::START_SCAN_REQUEST).first();
    EXPECT_TRUE(start.hadToken);
    ASSERT_TRUE(start.passport) << "the file checker accepted the token";
    EXPECT_EQ(start.passport->pid(), quint32(::getpid()));

    ASSERT_TRUE(KRTest::waitFor([&] { return scan->process->isFinished(); }));
    EXPECT_TRUE(scan->process->error()->is(KRVKErrorDomain, vk::EC_OK));
    m_Clock.advance(29.9);
    KRTest::drainEvents();
    EXPECT_TRUE(m_Rights->isObtained());
    EXPECT_TRUE(m_ConfigD->revokedTokens.isEmpty());
    EXPECT_EQ(m_Service->connection()->authToken(), QByteArray("token-1"));

    m_Clock.advance(0.2);
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_ConfigD->revokedTokens.isEmpty(); }));
    EXPECT_FALSE(m_Rights->isObtained());
    EXPECT_EQ(m_ConfigD->revokedTokens, QList<QByteArray>{"token-1"});
    EXPECT_FALSE(m_Service->connection()->authToken());
    EXPECT_FALSE(m_Issuer->isValid("token-1"));

    // Scans go on as the user.
    m_FCheck->clearRecords();
    m_Service->scan(scanRequest());
    ASSERT_TRUE(waitForRequests(Request::START_SCAN_REQUEST));
    EXPECT_FALSE(m_FCheck->records(Request::START_SCAN_REQUEST).first().hadToken);
}

TEST_F(FileCheckFixture, EachPrivilegedUseRenewsTheRightForThirtySeconds)
{
    startConnected();
    auto scan = privilegedScan();
    ASSERT_TRUE(KRTest::waitFor([&] { return scan->process && scan->process->isFinished(); }));
    KRTest::drainEvents();
    m_Clock.advance(10);

    auto action = std::make_shared<Outcome>();
    m_Service->withRights(m_Rights, record(action));
    ASSERT_TRUE(KRTest::waitFor([&] { return action->done(); }));
    EXPECT_FALSE(action->error);
    EXPECT_EQ(m_Service->connection()->authToken(), QByteArray("token-2"));
    EXPECT_EQ(m_ConfigD->revokedTokens, QList<QByteArray>{"token-1"}) << "the replaced token is revoked";
    KRTest::drainEvents();

    m_Clock.advance(25); // 35 s after the scan, 25 s after the action
    KRTest::drainEvents();
    EXPECT_TRUE(m_Rights->isObtained());
    m_Clock.advance(5.1);
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_Rights->isObtained() && m_ConfigD->revokedTokens.size() == 2; }));
    EXPECT_EQ(m_ConfigD->revokedTokens.last(), QByteArray("token-2"));
}

TEST_F(FileCheckFixture, TheRightIsDiscardedEvenWhenNoTokenCameOfIt)
{
    KRTest::LogCapture log(KRLogLevelError, KRTest::LogCapture::DrainQueued);
    startConnected();
    m_Issuer->error = KRError::posix(100000 + 13);
    auto scan = privilegedScan();
    ASSERT_TRUE(KRTest::waitFor([&] { return scan->calls == 1; }));
    ASSERT_TRUE(scan->error);
    EXPECT_EQ(scan->error->code(), 100013);
    EXPECT_FALSE(scan->process);
    // The log writes the message's two lines one by one.
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to request auth token for scan operation!")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error: ") + scan->error->description()));
    EXPECT_TRUE(m_Rights->isObtained());
    EXPECT_TRUE(m_FCheck->records(Request::START_SCAN_REQUEST).isEmpty());
    m_Clock.advance(30.1);
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_Rights->isObtained(); }));

    auto action = std::make_shared<Outcome>();
    m_Service->withRights(m_Rights, record(action));
    ASSERT_TRUE(KRTest::waitFor([&] { return action->done(); }));
    EXPECT_EQ(action->error->code(), 100013);
    m_Clock.advance(30.1);
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_Rights->isObtained(); }));
}

// A right the authority does not give fails scans and actions alike with
// 100001, saying why: cancelled, refused, or the agent not answering.
TEST_F(FileCheckFixture, ARightNotObtainedFailsWithPOSIXErrorOneHundredThousandAndOneSayingWhy)
{
    startConnected();
    for (const int status : {int(KRAuthorityCanceled), int(KRAuthorityDenied), int(KRAuthorityUnavailable)}) {
        SCOPED_TRACE(status);
        m_Authority.setAnswer(KRAdminRightsName, status);
        auto scan = privilegedScan();
        auto action = std::make_shared<Outcome>();
        m_Service->withRights(m_Rights, record(action));
        EXPECT_EQ(scan->calls, 0);
        EXPECT_FALSE(action->done());
        ASSERT_TRUE(KRTest::waitFor([&] { return scan->calls == 1 && action->done(); }));
        for (const KRErrorOpt &error : {scan->error, action->error}) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), KRPOSIXErrorDomain);
            EXPECT_EQ(error->code(), KRErrorRightNotObtained);
            EXPECT_EQ(error->userInfo().value(KRFileCheckAuthorityStatusKey), QVariant(status));
        }
        EXPECT_FALSE(scan->process);
        EXPECT_EQ(m_Issuer->requests, 0);
    }
}

// The authority may not answer for long (the user at its dialog, an agent
// that accepts and does not answer): a privileged scan and an action wait
// for it off the loop, which turns meanwhile; the answer, when it comes,
// carries both out with one request of the right.
TEST_F(FileCheckFixture, ThePrivilegedWorkWaitsForTheAuthorityWithoutHoldingTheLoop)
{
    startConnected();
    m_Authority.hold();
    auto scan = privilegedScan();
    auto action = std::make_shared<Outcome>();
    m_Service->withRights(m_Rights, record(action));
    ASSERT_TRUE(KRTest::waitFor([&] { return m_Authority.heldCount() == 1; }));
    bool fired = false;
    KRScheduler::current().post(0.5, [&] { fired = true; });
    m_Clock.advance(0.5);
    ASSERT_TRUE(KRTest::waitFor([&] { return fired; })) << "the loop turns while the authority is asked";
    EXPECT_EQ(scan->calls, 0);
    EXPECT_FALSE(action->done());

    m_Authority.release();
    ASSERT_TRUE(KRTest::waitFor([&] { return scan->calls == 1 && action->done(); }));
    EXPECT_FALSE(scan->error);
    EXPECT_TRUE(scan->process);
    EXPECT_FALSE(action->error);
    EXPECT_EQ(m_Authority.count(QStringLiteral("copyRights")), 1) << "the action joined the scan's request";
    ASSERT_TRUE(waitForRequests(Request::START_SCAN_REQUEST));
    EXPECT_TRUE(m_FCheck->records(Request::START_SCAN_REQUEST).first().hadToken);
}

// An agent that gives the right and then issues no token: the request is
// given up after its time limit, and the token that comes later is revoked,
// never kept.
TEST_F(FileCheckFixture, ATokenThatDoesNotComeInTimeFailsTheWorkAndALateOneIsRevoked)
{
    startConnected();
    m_Issuer->silent = true;
    auto scan = privilegedScan();
    ASSERT_TRUE(KRTest::waitFor([&] { return m_Issuer->requests == 1; }));
    m_Clock.advance(KRFileCheck::kTokenTimeout - 0.1);
    KRTest::drainEvents();
    EXPECT_EQ(scan->calls, 0);
    m_Clock.advance(0.2);
    ASSERT_TRUE(KRTest::waitFor([&] { return scan->calls == 1; }));
    ASSERT_TRUE(scan->error);
    EXPECT_TRUE(scan->error->is(KRIOErrorDomain, KRIOErrorTimedOut));
    EXPECT_FALSE(scan->process);

    m_Issuer->answerHeld();
    ASSERT_TRUE(KRTest::waitFor([&] { return m_ConfigD->revokedTokens == QList<QByteArray>{"token-1"}; }));
    EXPECT_EQ(scan->calls, 1);
    EXPECT_FALSE(m_Service->connection()->authToken());
    EXPECT_TRUE(m_FCheck->records(Request::START_SCAN_REQUEST).isEmpty());
}

// A scan given up while its right was asked for starts nothing: its token
// is revoked at once and the right goes 30 s later.
TEST_F(FileCheckFixture, AScanNoLongerWantedWhenItsTokenComesStartsNothing)
{
    startConnected();
    auto outcome = std::make_shared<ScanOutcome>();
    m_Service->startScanUsingRights(
        m_Rights, scanRequest(),
        [outcome](const KRErrorOpt &error, const KRScanProcess::Ptr &process) {
            ++outcome->calls;
            outcome->error = error;
            outcome->process = process;
        },
        [] { return false; });
    ASSERT_TRUE(KRTest::waitFor([&] { return outcome->calls == 1; }));
    ASSERT_TRUE(outcome->error);
    EXPECT_TRUE(outcome->error->is(KRIOErrorDomain, KRIOErrorCancelled));
    EXPECT_FALSE(outcome->process);
    ASSERT_TRUE(KRTest::waitFor([&] { return m_ConfigD->revokedTokens == QList<QByteArray>{"token-1"}; }));
    EXPECT_FALSE(m_Service->connection()->authToken());
    ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
    EXPECT_TRUE(m_FCheck->records(Request::START_SCAN_REQUEST).isEmpty());
    m_Clock.advance(30.1);
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_Rights->isObtained(); }));
}

TEST_F(FileCheckFixture, LosingTheFileCheckerRevokesTheTokenAndTheNextConnectionHasNone)
{
    startConnected();
    auto action = std::make_shared<Outcome>();
    m_Service->withRights(m_Rights, record(action));
    ASSERT_TRUE(KRTest::waitFor([&] { return action->done(); }));
    ASSERT_EQ(m_Service->connection()->authToken(), QByteArray("token-1"));

    m_FCheck->closeConnection();
    ASSERT_TRUE(KRTest::waitFor([&] { return m_ConfigD->revokedTokens == QList<QByteArray>{"token-1"}; }));
    m_Clock.advance(1.0); // the retry after a break
    ASSERT_TRUE(KRTest::waitFor([&] { return m_Service->isConnected(); }));
    EXPECT_FALSE(m_Service->connection()->authToken());
}

TEST_F(FileCheckFixture, RegistryActionsUseTheAdministratorRightWhileItIsHeld)
{
    startConnected();
    auto threats = m_Service->threatRegistry();
    const quint32 id = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/virus")));
    KRFileThreatPtr record;
    ASSERT_TRUE(KRTest::waitFor([&] { return (record = threats->fileThreatWithUuid(QStringLiteral("t:%1").arg(id))) != nullptr; }));

    threats->performAction(KRActionQuarantine, KRActionSet::defaultActionSet(), std::nullopt, {record});
    ASSERT_TRUE(waitForRequests(Request::QUARANTINE_THREAT_REQUEST));
    EXPECT_FALSE(m_FCheck->records(Request::QUARANTINE_THREAT_REQUEST).first().hadToken) << "as the user";

    m_FCheck->setTokenRequired(true);
    ASSERT_TRUE(m_Rights->obtain());
    const quint32 other = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/virus2")));
    ASSERT_TRUE(KRTest::waitFor([&] { return (record = threats->fileThreatWithUuid(QStringLiteral("t:%1").arg(other))) != nullptr; }));
    threats->performAction(KRActionDelete, KRActionSet::defaultActionSet(), std::nullopt, {record});
    ASSERT_TRUE(waitForRequests(Request::DELETE_THREAT_REQUEST));
    const KRFakeFileCheckRecord sent = m_FCheck->records(Request::DELETE_THREAT_REQUEST).first();
    EXPECT_TRUE(sent.hadToken);
    EXPECT_TRUE(sent.passport);
    ASSERT_TRUE(KRTest::waitFor([&] { return record->lastAction() == KRActionDelete && !record->error(); }));
}

TEST_F(FileCheckFixture, TheRightStaysWhileTheUserWorksThroughTheScansThreats)
{
    startConnected();
    auto current = m_Service->currentScanRegistry();
    const vk::FileThreat found = KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/scan-me/evil"));
    m_FCheck->queueScanScript(manualScript({KRFakeScanStep::found({found})}));
    auto scan = privilegedScan(); // no automatic actions: the threat is left to the user
    ASSERT_TRUE(KRTest::waitFor([&] { return scan->process != nullptr && !m_FCheck->runningTasks().isEmpty(); }));
    auto process = scan->process;
    process->setThreatStat(KRScanProcessThreatStat::create(process->threatsSource(), current));
    const quint32 task = m_FCheck->runningTasks().first();
    m_FCheck->advanceScan(task);
    ASSERT_TRUE(KRTest::waitFor([&] { return current->count() == 1; }));
    m_FCheck->advanceScan(task);
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    KRTest::drainEvents();

    // Every threat untreated: the statistic's changes restart the period.
    // The cure's result comes 10 s after the cure (the notification waits).
    m_Clock.advance(20);
    m_FCheck->addFault({KRFakeFileCheckFault::Delay, Reply::THREATS_NOTIFICATION, 0, 0, 1, 10.0});
    KRFileThreatPtr record = *current->allThreats().begin();
    current->performAction(KRActionCure, KRActionSet::defaultActionSet(), std::nullopt, {record});
    ASSERT_TRUE(waitForRequests(Request::CURE_THREAT_REQUEST));
    KRTest::drainEvents();
    EXPECT_FALSE(record->isInFinalState());
    m_Clock.advance(10);
    ASSERT_TRUE(KRTest::waitFor([&] { return record->isInFinalState(); }));
    KRTest::drainEvents();
    m_Clock.advance(25); // 35 s after the cure, 25 s after its result
    KRTest::drainEvents();
    EXPECT_TRUE(m_Rights->isObtained());
    m_Clock.advance(5.1);
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_Rights->isObtained(); }));
}


// A file checker that accepts every connection and closes it at once.
class DroppingServer
{
public:
    explicit DroppingServer(const QString &path)
    {
        QLocalServer::removeServer(path);
        m_Server.listen(path);
        QObject::connect(&m_Server, &QLocalServer::newConnection, &m_Server, [this] {
            while (QLocalSocket *socket = m_Server.nextPendingConnection()) {
                ++accepted;
                socket->abort();
                socket->deleteLater();
            }
        });
    }
    bool isListening() const { return m_Server.isListening(); }
    int accepted = 0;

private:
    QLocalServer m_Server;
};

std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return std::size_t(mallinfo2().uordblks);
#endif
}


// A file checker that accepts and drops every connection is tried once a
// second, no faster and no slower, with one error line in all; the end of
// a connection that lasted is a loss the client recovers from: logged as
// information, it reconnects at once.
TEST_F(FileCheckFixture, AFileCheckerThatDropsEveryConnectionIsTriedOnceASecond)
{
    m_FCheck->stop();
    auto server = std::make_unique<DroppingServer>(socketPath());
    ASSERT_TRUE(server->isListening());
    KRTest::LogCapture log(KRLogLevelDebug, KRTest::LogCapture::DrainQueued);
    m_ConfigD->setReady(true);
    auto &service = start();

    // Two minutes of the test clock in steps of 0.5 s.
    QList<double> attempts;
    const double started = m_Clock.now();
    for (int step = 0; step <= 240; ++step) {
        if (step > 0)
            m_Clock.advance(0.5);
        const int before = server->accepted;
        KRTest::drainEvents();
        if (service->isConnected() || server->accepted != before) {
            ASSERT_TRUE(KRTest::waitFor([&] { return !service->isConnected() && server->accepted > before; }));
        }
        if (server->accepted != before)
            attempts << m_Clock.now() - started;
    }
    ASSERT_FALSE(attempts.isEmpty());
    EXPECT_EQ(attempts.first(), 0);
    for (qsizetype i = 1; i < attempts.size(); ++i)
        ASSERT_EQ(attempts[i] - attempts[i - 1], 1) << "attempt " << i;
    EXPECT_EQ(attempts.last(), 120);
    EXPECT_EQ(m_ConfigD->socketRequests, attempts.size());
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 1) << log.text().toStdString();

    // A connection that served counts as a success.
    server.reset();
    ASSERT_TRUE(m_FCheck->start());
    m_Clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return service->isConnected(); }));
    subscribe(service->connection());
    // Its lists are read before the clock moves on: answers the fake gave at
    // once never pass their limits.
    ASSERT_TRUE(KRTest::waitFor([&] {
        const auto connection = service->connection();
        return connection && connection->hasThreatList() && connection->hasQuarantineList();
    })) << "the lists did not come";
    m_Clock.advance(10.0);
    KRTest::drainEvents();
    ASSERT_TRUE(service->isConnected());
    const int requests = m_ConfigD->socketRequests;
    m_FCheck->closeConnection();
    ASSERT_TRUE(KRTest::waitFor([&] { return service->isConnected() && m_ConfigD->socketRequests == requests + 1; }))
        << "at once, without the clock moving";
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 1) << log.text().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("connection closed!")), 1) << log.text().toStdString();
}

// The configuration daemon coming back is a new start: the file checker is
// asked for at once and the retry that waited is dropped, so attempts stay
// a second apart.
TEST_F(FileCheckFixture, TheConfigurationDaemonComingBackAsksAtOnceAndDropsTheWaitingRetry)
{
    m_FCheck->stop();
    auto server = std::make_unique<DroppingServer>(socketPath());
    ASSERT_TRUE(server->isListening());
    m_ConfigD->setReady(true);
    auto &service = start();
    auto attemptAfter = [&](double seconds) {
        const int before = server->accepted;
        if (seconds > 0)
            m_Clock.advance(seconds);
        return KRTest::waitFor([&] { return server->accepted > before && !service->isConnected(); });
    };
    auto noAttemptAfter = [&](double seconds) {
        const int before = server->accepted;
        m_Clock.advance(seconds);
        KRTest::drainEvents();
        return server->accepted == before;
    };
    ASSERT_TRUE(attemptAfter(0));
    ASSERT_TRUE(attemptAfter(1.0));
    m_Clock.advance(0.5); // half-way to the next attempt

    const int requests = m_ConfigD->socketRequests;
    m_ConfigD->setReady(false);
    KRTest::drainEvents(); // the loss reaches the service
    m_ConfigD->setReady(true);
    ASSERT_TRUE(attemptAfter(0));
    EXPECT_EQ(m_ConfigD->socketRequests, requests + 1);
    EXPECT_TRUE(noAttemptAfter(0.5)) << "the retry that waited does not come";
    ASSERT_TRUE(attemptAfter(0.5)) << "a second after the new start's attempt";
    EXPECT_TRUE(noAttemptAfter(0.75));
    ASSERT_TRUE(attemptAfter(0.25));
}

// A configuration daemon that answers other questions but leaves the one
// for the file checker's socket: the request waits (a request on its way
// is no failure), and when the daemon's client gives it up at its limit
// (the time-out), it is asked again a second later on the same daemon.
// Meanwhile the file checker counts as not reachable, with one line at
// info level and no error. The answer connects; the file checker is
// reachable again once it has served (its threat list came).
TEST_F(FileCheckFixture, AnUnansweredSocketRequestIsAskedAgainASecondAfterItIsGivenUp)
{
    KRTest::LogCapture log(KRLogLevelDebug, KRTest::LogCapture::DrainQueued);
    m_ConfigD->holdAnswers = true;
    m_ConfigD->setReady(true);
    auto &service = start();
    int changes = 0;
    auto slot = service->subscribeToReachability([&] { ++changes; });
    ASSERT_TRUE(KRTest::waitFor([&] { return m_ConfigD->socketRequests == 1; }));
    m_Clock.advance(30);
    KRTest::drainEvents();
    EXPECT_EQ(m_ConfigD->socketRequests, 1) << "nothing asks again";
    EXPECT_TRUE(service->isReachable()) << "a request on its way is no failure yet";

    m_ConfigD->socketError = KRIOError(KRIOErrorTimedOut);
    m_ConfigD->answerHeld(0);
    KRTest::drainEvents();
    EXPECT_FALSE(service->isReachable());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(m_ConfigD->socketRequests, 1);
    m_Clock.advance(1);
    KRTest::drainEvents();
    EXPECT_EQ(m_ConfigD->socketRequests, 2) << "asked again a second later, of the same daemon";
    EXPECT_FALSE(service->isConnected());
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("FCheck socket not told")), 1) << log.text().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 0) << log.text().toStdString();

    // The daemon answers it: connected.
    m_ConfigD->socketError.reset();
    m_ConfigD->holdAnswers = false;
    m_ConfigD->answerHeld(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return service->isConnected() && m_FCheck->connectionCount() == 1; }));
    EXPECT_EQ(m_ConfigD->socketRequests, 2);
    EXPECT_FALSE(service->isReachable()) << "connected, yet it has not served";
    subscribe(service->connection());
    ASSERT_TRUE(KRTest::waitFor([&] { return service->isReachable(); }));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("answers again")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 0) << log.text().toStdString();
}

// Answers to socket requests asked before the daemon was lost connect
// nothing, and of failures only the latest request's counts: an error that
// answers an older request brings no retry.
TEST_F(FileCheckFixture, ASocketAnswerOfADaemonSinceLostIsNotTaken)
{
    m_ConfigD->holdAnswers = true;
    m_ConfigD->setReady(true);
    auto &service = start();
    ASSERT_TRUE(KRTest::waitFor([&] { return m_ConfigD->heldCount() == 1; }));
    m_ConfigD->setReady(false);
    KRTest::drainEvents();
    m_ConfigD->setReady(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return m_ConfigD->heldCount() == 2; }));

    m_ConfigD->answerHeld(0);
    KRTest::drainEvents();
    EXPECT_FALSE(service->isConnected()) << "asked of the daemon that was lost";
    m_ConfigD->socketError = KRIOError(KRIOErrorCancelled);
    m_ConfigD->setReady(false);
    KRTest::drainEvents();
    m_ConfigD->setReady(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return m_ConfigD->heldCount() == 3; }));
    m_ConfigD->answerHeld(1);
    KRTest::drainEvents();
    m_Clock.advance(1);
    KRTest::drainEvents();
    EXPECT_EQ(m_ConfigD->heldCount(), 3) << "no retry for it: the latest request is still out";

    m_ConfigD->socketError.reset();
    m_ConfigD->answerHeld(2);
    ASSERT_TRUE(KRTest::waitFor([&] { return service->isConnected(); }));
    EXPECT_TRUE(KRTest::waitFor([&] { return m_FCheck->connectionCount() == 1; }))
        << m_FCheck->connectionCount() << " connections";
}

// Each kind of failed attempt makes the file checker unreachable, logged
// once at the level of what failed: the daemon's error answer and a
// connection dropped at once are faults (error), a socket that does not
// open is a file checker away (information). It is reachable again once a
// connection serves (its threat list came); a connection the file checker
// leaves unanswered is kept, silent and unreachable, until it answers.
TEST_F(FileCheckFixture, AFailedAttemptMakesItUnreachableUntilAConnectionServes)
{
    enum Failure { ErrorAnswer, NoSocket, Dropped };
    struct Case
    {
        const char *name;
        Failure failure;
        const char *level;
        QString line;
        bool listless; // the file checker that comes back answers nothing at first
    } cases[] = {
        {"the daemon's error answer", ErrorAnswer, "[ERROR]", QStringLiteral("request FCheck socket error"), false},
        {"no socket", NoSocket, "[INFO]", QStringLiteral("cannot connect to ") + socketPath(), true},
        {"dropped at once", Dropped, "[ERROR]", QStringLiteral("connection closed!"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KRTest::LogCapture log(KRLogLevelDebug, KRTest::LogCapture::DrainQueued);
        m_FCheck->stop();
        std::unique_ptr<DroppingServer> dropping;
        m_ConfigD = std::make_shared<FakeConfigD>();
        m_ConfigD->socketPath = socketPath();
        if (c.failure == ErrorAnswer)
            m_ConfigD->socketError = KRError::posix(KRErrorNotConnected);
        if (c.failure == Dropped)
            dropping = std::make_unique<DroppingServer>(socketPath());
        m_ConfigD->setReady(true);
        auto &service = start();
        int changes = 0;
        auto slot = service->subscribeToReachability([&] { ++changes; });
        ASSERT_TRUE(KRTest::waitFor([&] { return !service->isReachable(); }));
        for (int second = 0; second < 5; ++second) {
            m_Clock.advance(1.0);
            KRTest::drainEvents();
        }
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(log.count(QString::fromLatin1(c.level), c.line), 1) << log.text().toStdString();
        EXPECT_EQ(log.count(QStringLiteral("[ERROR]")) + log.count(QStringLiteral("[INFO]")), 1)
            << "once, the rest at debug level: " << log.text().toStdString();

        dropping.reset();
        m_ConfigD->socketError.reset();
        if (c.listless) {
            KRFakeFileCheckFault silence;
            silence.count = -1;
            m_FCheck->addFault(silence);
        }
        ASSERT_TRUE(m_FCheck->start());
        m_Clock.advance(1.0);
        ASSERT_TRUE(KRTest::waitFor([&] { return service->isConnected() && m_FCheck->connectionCount() == 1; }));
        EXPECT_FALSE(service->isReachable()) << "connected, yet it has not served";
        if (c.listless) {
            // Silent, not lost: the connection stays, unreachable, until it answers.
            const auto silent = service->connection();
            m_Clock.advance(1.0); // its subscriptions
            m_Clock.advance(KRFCheckConnection::kSubscriptionTimeLimit);
            ASSERT_TRUE(KRTest::waitFor([&] { return service->isSilent(); }));
            for (int second = 0; second < 60; ++second) {
                m_Clock.advance(1.0);
                KRTest::drainEvents();
            }
            EXPECT_FALSE(service->isReachable());
            EXPECT_EQ(service->connection(), silent) << "kept";
            m_FCheck->clearFaults();
            m_Clock.advance(KRFCheckConnection::kQuietInterval);
            ASSERT_TRUE(KRTest::waitFor([&] { return !service->isSilent(); }));
            EXPECT_EQ(service->connection(), silent);
            EXPECT_EQ(m_FCheck->connectionCount(), 1);
        }
        subscribe(service->connection());
        ASSERT_TRUE(KRTest::waitFor([&] { return service->isReachable(); }));
        // Silence told as a change of its own.
        EXPECT_EQ(changes, c.listless ? 3 : 2);
        service->terminate();
        service.reset();
        m_FCheck->clearFaults();
        m_FCheck->closeConnection();
    }
}

// Waiting for each connection and its end as the console does, over 10,000
// reconnections: the subscriptions stay few and the memory stays flat.
TEST_F(FileCheckFixture, ReconnectionsDoNotAccumulateSubscriptionsOrMemory)
{
    m_FCheck->stop();
    DroppingServer server(socketPath());
    ASSERT_TRUE(server.isListening());
    m_ConfigD->setReady(true);
    auto &service = start();

    KRSubscriptions connectionSubscriptions;
    int readies = 0;
    std::function<void()> watch = [&] {
        connectionSubscriptions.clear();
        connectionSubscriptions += service->waitForReady([&] {
            ++readies;
            connectionSubscriptions.clear();
            connectionSubscriptions += service->waitForDisconnect([&] { watch(); });
        });
    };
    watch();

    auto reconnect = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int before = server.accepted;
            m_Clock.advance(30.0);
            if (!KRTest::waitFor([&] { return server.accepted > before && !service->isConnected(); }))
                return false;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        KRTest::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    };
    ASSERT_TRUE(reconnect(500));
    const std::size_t warm = heapInUse();
    ASSERT_TRUE(reconnect(10000));
    const std::size_t after = heapInUse();
    EXPECT_GE(readies, 10000);
    EXPECT_LE(connectionSubscriptions.count(), 1u);
    // The old growth was about 600 bytes a reconnection (6 MB here).
    EXPECT_LT(after, warm + 256 * 1024) << "grew by " << (after - warm) << " bytes";
    connectionSubscriptions.clear();
}

} // namespace
