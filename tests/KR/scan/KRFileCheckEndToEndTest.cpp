// The file-checker service against the fake agent, the fake configuration
// daemon and the fake file checker over real sockets.
#include "FCheckTestSupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgentConnection.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "base/KRLog.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/vk/NSError+KRComponent.h"
#include "tests/support/FakeAgentThread.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"

#include <unistd.h>

using namespace FCheckTest;
using Request = fc::ClientMessage;
using Reply = fc::ServerMessage;

namespace {

// Both fake daemons use this as their token check, so a token counts as valid exactly when the
// fake agent knows its holder. An unknown or revoked token gives no passport, which is how
// revocation in the agent reaches the other two fakes.
std::optional<vk::TokenPassport> passportOf(const KRFakeAgent &agent, const QByteArray &token)
{
    const auto holder = agent.checkToken(token);
    if (!holder)
        return std::nullopt;
    vk::TokenPassport passport;
    passport.set_app(vk::APP_MAC_GUI);
    passport.set_pid(quint32(holder->pid));
    return passport;
}

// Member order matters here. Settings need the directory, the agent thread and the authority need
// the settings, and the two rights objects keep a plain pointer to the authority, so it must be
// built before them and destroyed after them.
struct SuiteFixture : ::testing::Test
{
    QTemporaryDir dir;
    // Tests move this clock by hand with advance, so reconnect delays and the thirty-second token
    // lifetime cost no real time.
    KRFakeScheduler clock;
    KRVelkaAgentSettings settings{dir.filePath(QStringLiteral("agent.sock")), quint32(::getuid())};
    KRTest::FakeAgentThread agentThread{settings.socketPath};
    // A reference into an object that agentThread owns, so it has to be declared after it.
    KRFakeAgent &agent = *agentThread.agent;
    KRAgentAuthority authority{settings};
    std::shared_ptr<KRAdminRights> configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    // One object shared by the daemon client and the file-check service. A token obtained through
    // either one shows up in isObtained here.
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    std::shared_ptr<KRFakeConfigD> configd = KRFakeConfigD::create(dir.filePath(QStringLiteral("configd.sock")));
    std::shared_ptr<KRFakeFileCheck> fcheck = KRFakeFileCheck::create(dir.filePath(QStringLiteral("fcheck.sock")));
    std::shared_ptr<KRVelkaAgentConnection> agentConnection = KRVelkaAgentConnection::create(settings);
    std::shared_ptr<FakeVolumes> volumes = std::make_shared<FakeVolumes>();
    std::shared_ptr<KRConfigD> client;
    KRFileCheck::Ptr service;
    // Highest connection id of the fake that connected() has seen. It starts at 0, so the first
    // accepted connection must have an id above that.
    int lastConnectionId = 0;
    // Read while the fixture is being built, before SetUp changes the level, so TearDown can put
    // the process-wide log back as it was.
    unsigned logLevel = KRLog::defaultLog().level();

    void SetUp() override
    {
        KRLog::defaultLog().setLevel(KRLogLevelNotice + 1); // losses are logged on purpose; keep quiet
        ASSERT_TRUE(dir.isValid());
        // The service is never given this path directly. It learns it by asking the configuration
        // daemon, which is why the restart test can count those requests.
        configd->setFileCheckSocketPath(fcheck->socketPath());
        configd->setTokenChecker([this](const QByteArray &token) { return passportOf(agent, token); });
        // Revocation goes from the client to the daemon and from there to the agent, so a token
        // that disappears from the agent has travelled the whole route.
        configd->setTokenRevoker([this](const QByteArray &token) { return agent.revokeToken(token); });
        fcheck->setTokenChecker([this](const QByteArray &token) { return passportOf(agent, token); });
        ASSERT_TRUE(configd->start());
        ASSERT_TRUE(fcheck->start());
        // Set before the agent thread starts, so the agent knows the path from its first client
        // on. Both daemons are already listening by then.
        agent.setPublicChannelSocketPath(configd->socketPath());
        ASSERT_TRUE(agentThread.start());
        // The client takes a factory for its public channel instead of a finished channel, because
        // the socket path is only known once the agent has been asked.
        client = KRConfigD::create({std::make_shared<KRConfigDAgentConnection>(agentConnection),
                                    &KRConfigDPublicChannel::create, configRights, adminRights});
        service = KRFileCheck::create({std::make_shared<KRConfigDFileCheckLink>(client),
                                       std::make_shared<KRAgentTokenIssuer>(agentConnection), volumes, adminRights});
    }

    void TearDown() override
    {
        // The client side goes down before the fakes. Were the file checker stopped first, the
        // service would take it for a broken connection and begin to reconnect.
        service->terminate();
        service.reset();
        client.reset();
        fcheck->stop();
        configd->stop();
        // Runs what is still queued while the fixture's members exist and the log is still quiet.
        KRTest::drainEvents();
        KRLog::defaultLog().setLevel(logLevel);
    }

    // Connected, with the registries a screen takes at once, subscribed.
    struct Registries
    {
        KRFileThreatRegistry::Ptr threats, quarantine, current;
    };
    // Returns a value, so it can use only EXPECT: a fatal ASSERT needs a void function. On failure
    // the registries stay null, and callers test for that before going on.
    Registries connected()
    {
        Registries registries;
        EXPECT_TRUE(KRTest::waitFor([&] { return service->isConnected(); }));
        if (!service->isConnected())
            return registries;
        registries = {service->threatRegistry(), service->quarantine(), service->currentScanRegistry()};
        // The fake's side of this connection: the newest it accepted.
        int id = 0;
        // The client can report a connection before the fake has accepted it, so this waits on the
        // fake's side too. Asking for an id above the last one keeps a second call after a
        // reconnect from settling for the old connection.
        EXPECT_TRUE(KRTest::waitFor([&] {
            const QList<int> ids = fcheck->connectionIds();
            id = ids.isEmpty() ? 0 : ids.last();
            return id > lastConnectionId;
        }));
        lastConnectionId = id;
        // Subscriptions are sent after a delay on the fake clock, so without this step the wait
        // below would time out.
        clock.advance(1.0);
        EXPECT_TRUE(KRTest::waitFor([&] {
            return fcheck->isSubscribed(id, Request::SUBSCRIBE_TO_THREATS)
                && fcheck->isSubscribed(id, Request::SUBSCRIBE_TO_QUARANTINE);
        }));
        return registries;
    }

    // Request kinds of a single connection in the order the fake recorded them. Filtering by id
    // keeps out requests from other connections.
    QList<int> tags(int connection) const
    {
        QList<int> list;
        for (const KRFakeFileCheckRecord &record : fcheck->records()) {
            if (record.connection == connection)
                list << int(record.request.tag());
        }
        return list;
    }

    // Gives the first record with this path, or null if there is none, so it can serve directly as
    // a condition to wait for.
    static KRFileThreatPtr recordAt(const KRFileThreatRegistry::Ptr &registry, const QString &path)
    {
        KRFileThreatPtr found;
        registry->enumerateFileThreats([&](const KRFileThreatPtr &record, bool &stop) {
            if (record->path() == path) {
                found = record;
                stop = true;
            }
        });
        return found;
    }
};

KRScanRequest customScan()
{
    KRScanRequest request;
    request.setPaths({QStringLiteral("/home/user/Downloads")});
    KRScanSettings settings = KRScanSettings::defaultScanSettings();
    settings.setActionSet(std::nullopt); // threats are left to the user
    request.setSettings(settings);
    return request;
}


TEST_F(SuiteFixture, ACustomScanItsThreatsAndTheirActions)
{
    auto registries = connected();
    ASSERT_TRUE(registries.threats);

    // A scan with progress and threats, paused and resumed, then stopped.
    const QString a = QStringLiteral("/home/user/Downloads/a.exe");
    const QString b = QStringLiteral("/home/user/Downloads/b.exe");
    const QString c = QStringLiteral("/home/user/Downloads/c.doc");
    // A manual script moves one step for each advanceScan call, so the three steps match the three
    // calls below and the scan is still running when it is interrupted.
    fcheck->queueScanScript(manualScript({KRFakeScanStep::progress(100, 10, false, a.toUtf8()),
                                          KRFakeScanStep::found({KRFakeFileCheck::makeThreat(a), KRFakeFileCheck::makeThreat(b),
                                                                 KRFakeFileCheck::makeThreat(c)}),
                                          KRFakeScanStep::progress(100, 60, true)}));
    auto process = service->scan(customScan());
    ASSERT_TRUE(process);
    ASSERT_TRUE(KRTest::waitFor([&] { return !fcheck->runningTasks().isEmpty(); }));
    const quint32 task = fcheck->runningTasks().first();
    for (int step = 0; step < 3; ++step)
        fcheck->advanceScan(task);
    ASSERT_TRUE(KRTest::waitFor([&] { return process->countProcessed() == 60; }));
    // 60 of 100 files processed gives 60.0, so progress is a percentage and not a fraction.
    EXPECT_DOUBLE_EQ(process->progress(), 60.0);
    EXPECT_EQ(process->threatsCount(), 3);
    // A threat found by the scan appears both in the registry of the current scan and in the full
    // one.
    ASSERT_TRUE(KRTest::waitFor([&] { return registries.current->count() == 3 && registries.threats->count() == 3; }));

    // Pausing has no state of its own: the process ends as cancelled, and resuming starts a new
    // one from its stored request.
    process->interrupt(); // pause
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    EXPECT_TRUE(process->error()->is(KRIOErrorDomain, KRIOErrorCancelled));

    auto resumed = service->scan(process->request()); // resume: the same request anew
    ASSERT_TRUE(KRTest::waitFor([&] { return resumed->isFinished(); }));
    // A finished scan carries an error object even on success, with the code EC_OK, so a test for
    // a missing error would not do here.
    EXPECT_TRUE(resumed->error()->is(KRVKErrorDomain, vk::EC_OK));
    const auto starts = fcheck->records(Request::START_SCAN_REQUEST);
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[1].request.serial(), 1u);
    // The serial lies outside scan_request, so the two messages may differ in serial while the
    // serialised scan requests must match byte for byte.
    EXPECT_EQ(starts[0].request.scan_request().SerializeAsString(), starts[1].request.scan_request().SerializeAsString());

    // An empty manual script reports nothing and does not end by itself, so the interrupt below
    // meets a running scan.
    fcheck->queueScanScript(manualScript({}));
    auto stopped = service->scan(customScan());
    ASSERT_TRUE(KRTest::waitFor([&] { return !fcheck->runningTasks().isEmpty(); }));
    stopped->interrupt();
    ASSERT_TRUE(KRTest::waitFor([&] { return stopped->isFinished(); }));
    EXPECT_TRUE(stopped->error()->is(KRIOErrorDomain, KRIOErrorCancelled));

    // Cure, quarantine and delete, answered in the reverse order.
    auto recordA = recordAt(registries.threats, a);
    auto recordB = recordAt(registries.threats, b);
    auto recordC = recordAt(registries.threats, c);
    ASSERT_TRUE(recordA && recordB && recordC);
    // Replies to the threat actions are kept back until all three requests have arrived, which
    // also shows that no action waits for the one before it.
    fcheck->addFault({KRFakeFileCheckFault::Hold, Reply::THREATS_OP_RESPONSE, 0, 0, -1});
    const KRActionSet set = KRActionSet::defaultActionSet();
    registries.threats->performAction(KRActionCure, set, std::nullopt, {recordA});
    registries.threats->performAction(KRActionQuarantine, set, std::nullopt, {recordB});
    registries.threats->performAction(KRActionDelete, set, std::nullopt, {recordC});
    ASSERT_TRUE(KRTest::waitFor([&] { return fcheck->heldCount() == 3; }));
    // Cleared before the release, so later replies such as the one to the restore are not held as
    // well. Replies already held stay until releaseHeld.
    fcheck->clearFaults();
    fcheck->releaseHeld(true);
    ASSERT_TRUE(KRTest::waitFor([&] {
        return recordA->isInFinalState() && recordB->isInFinalState() && recordC->isInFinalState();
    }));
    // If replies were matched by order of arrival instead of by serial, the reversed answers would
    // be credited to the wrong records.
    EXPECT_EQ(recordA->lastAction(), unsigned(KRActionCure));
    EXPECT_EQ(recordB->lastAction(), unsigned(KRActionQuarantine));
    EXPECT_EQ(recordC->lastAction(), unsigned(KRActionDelete));

    // The quarantined file is restored to a chosen folder.
    KRFileThreatPtr entry;
    // The quarantine registry has its own record for the file, so the entry is looked up there and
    // recordB is not reused.
    ASSERT_TRUE(KRTest::waitFor([&] { return (entry = recordAt(registries.quarantine, b)) != nullptr; }));
    registries.quarantine->performAction(KRActionRestore, set, QStringLiteral("/home/user/Restored"), {entry});
    ASSERT_TRUE(KRTest::waitFor([&] { return registries.quarantine->count() == 0; }));
    const auto restores = fcheck->records(Request::RESTORE_QENTRY_REQUEST);
    ASSERT_EQ(restores.size(), 1);
    // The target is the chosen folder joined with the original file name: /home/user/Restored and
    // b.exe.
    EXPECT_EQ(restores.first().request.restore_path(), "/home/user/Restored/b.exe");
    EXPECT_EQ(restores.first().request.serial(), 4u);

    // Serials start again with the next connection.
    auto old = service->connection();
    fcheck->closeConnection();
    ASSERT_TRUE(KRTest::waitFor([&] { return service->connection() != old; }));
    clock.advance(1.0); // a break reconnects at once, or a second after the connection was made
    ASSERT_TRUE(KRTest::waitFor([&] { return service->isConnected() && service->connection() != old; }));
    // Registries close together with their connection, so a fresh set is taken for the new one.
    auto next = connected();
    // Done after the subscriptions and before the scan, so the first scan and delete records found
    // below belong to the new connection.
    fcheck->clearRecords();
    fcheck->queueScanScript(manualScript({}));
    service->scan(customScan());
    // The fake still lists this threat although it was dealt with earlier, so its arrival shows
    // that existing entries are loaded and not just new ones.
    ASSERT_TRUE(KRTest::waitFor([&] { return recordAt(next.threats, a) != nullptr; })) << "the new registry is filled";
    const quint32 fresh = fcheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/home/user/new.exe")));
    KRFileThreatPtr freshRecord;
    // Threat records are keyed by "t:" and the fake's number, so threat 7 would be found as "t:7".
    ASSERT_TRUE(KRTest::waitFor([&] { return (freshRecord = next.threats->fileThreatWithUuid(QStringLiteral("t:%1").arg(fresh))) != nullptr; }));
    next.threats->performAction(KRActionDelete, set, std::nullopt, {freshRecord});
    ASSERT_TRUE(KRTest::waitFor([&] {
        return !fcheck->records(Request::START_SCAN_REQUEST).isEmpty() && !fcheck->records(Request::DELETE_THREAT_REQUEST).isEmpty();
    }));
    EXPECT_EQ(fcheck->records(Request::START_SCAN_REQUEST).first().request.serial(), 0u);
    EXPECT_EQ(fcheck->records(Request::DELETE_THREAT_REQUEST).first().request.serial(), 1u);
}

TEST_F(SuiteFixture, KillingTheFileCheckerMidScanAndItsReturn)
{
    auto registries = connected();
    ASSERT_TRUE(registries.threats);
    fcheck->queueScanScript(manualScript({KRFakeScanStep::progress(10, 1)}));
    auto process = service->scan(customScan());
    ASSERT_TRUE(KRTest::waitFor([&] { return !fcheck->runningTasks().isEmpty(); }));
    // Taken as a baseline, because connecting has already asked for the socket. The check below
    // wants exactly one more request.
    const int socketRequests = configd->records(vk::Public2ConfigdMessage::GET_FCHECK_REQUEST).size();

    fcheck->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    EXPECT_TRUE(process->error()->is(KRIOErrorDomain, KRIOErrorConnectionReset));
    for (const auto &registry : {registries.threats, registries.quarantine, registries.current})
        EXPECT_FALSE(registry->isOpen());
    clock.advance(1.0); // a second after the connection was made at the latest
    ASSERT_TRUE(KRTest::waitFor([&] {
        return configd->records(vk::Public2ConfigdMessage::GET_FCHECK_REQUEST).size() == socketRequests + 1;
    })) << "the socket is asked for anew";
    // Lets the new attempt run its course. Nothing listens on the socket now, so the service must
    // stay disconnected.
    KRTest::drainEvents();
    EXPECT_FALSE(service->isConnected());

    ASSERT_TRUE(fcheck->start());
    fcheck->clearRecords();
    clock.advance(1.0); // the next attempt, a second later
    ASSERT_TRUE(KRTest::waitFor([&] { return service->isConnected() && fcheck->connectionCount() == 1; }));
    const int id = fcheck->connectionIds().first();
    // Makes sure that whatever was sent has reached the fake. Otherwise an empty list could just
    // mean that requests were still on their way.
    ASSERT_TRUE(KRTest::wireBarrier(*fcheck));
    EXPECT_TRUE(tags(id).isEmpty());
    clock.advance(1.0);
    ASSERT_TRUE(KRTest::waitFor([&] { return tags(id).size() >= 2; }));
    // The wait accepts two or more requests, but this comparison fails on an extra one or on a
    // different order.
    EXPECT_EQ(tags(id), (QList<int>{Request::SUBSCRIBE_TO_QUARANTINE, Request::SUBSCRIBE_TO_THREATS}));
}

TEST_F(SuiteFixture, APrivilegedScansTokenIsRevokedThirtySecondsAfterItsLastUse)
{
    connected();
    KRErrorOpt error;
    KRScanProcess::Ptr process;
    // Counted so that the wait succeeds on a single callback and not on a repeated one.
    int calls = 0;
    service->startScanUsingRights(adminRights, customScan(), [&](const KRErrorOpt &e, const KRScanProcess::Ptr &p) {
        ++calls;
        error = e;
        process = p;
    });
    ASSERT_TRUE(KRTest::waitFor([&] { return calls == 1; }));
    ASSERT_FALSE(error) << error->description();
    ASSERT_TRUE(process);
    // Copied now, because the connection no longer has the token after revocation while the agent
    // must still be asked about it.
    const std::optional<QByteArray> token = service->connection()->authToken();
    ASSERT_TRUE(token);
    ASSERT_TRUE(KRTest::waitFor([&] { return !fcheck->records(Request::START_SCAN_REQUEST).isEmpty(); }));
    const KRFakeFileCheckRecord start = fcheck->records(Request::START_SCAN_REQUEST).first();
    ASSERT_TRUE(start.passport) << "the file checker took the agent's token";
    // Client and fakes share one process, so the token's holder is this very process.
    EXPECT_EQ(start.passport->pid(), quint32(::getpid()));

    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    KRTest::drainEvents();
    // The clock stands still between the start and the end of the scan, so its last use is at the
    // same reading either way. 29.5 seconds is short of the limit, and the 0.6 below brings it to
    // 30.1, just past it.
    clock.advance(29.5);
    KRTest::drainEvents();
    EXPECT_TRUE(adminRights->isObtained());
    EXPECT_TRUE(agent.checkToken(*token));

    clock.advance(0.6);
    ASSERT_TRUE(KRTest::waitFor([&] { return !agent.checkToken(*token); })) << "revoked through the daemon";
    EXPECT_FALSE(adminRights->isObtained());
    // The connection must drop its copy too, or later requests would carry a revoked token.
    EXPECT_FALSE(service->connection()->authToken());
}

} // namespace
