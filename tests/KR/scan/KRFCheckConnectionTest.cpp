// The file-checker connection against the fake file checker over a socket.
#include "FCheckTestSupport.h"

#include "KR/agent/KRAgentTokenReply.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "KR/vk/NSError+KRComponent.h"
#include "base/KRScheduler.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeWire.h"

#include <unistd.h>

using namespace FCheckTest;
using Request = fc::ClientMessage;
using Reply = fc::ServerMessage;

namespace {

// Runs the loop while it looks, since a record shows up only after the fake's notification has
// been read and merged. Gives null when the wait runs out, so callers check the result before they
// use it.
KRFileThreatPtr waitForRecord(const KRFileThreatRegistry::Ptr &registry, const QString &uuid)
{
    KRFileThreatPtr record;
    KRTest::waitFor([&] {
        record = registry->fileThreatWithUuid(uuid);
        return record != nullptr;
    });
    return record;
}

// Runs the registry's action block on a record, as the registry does.
void act(const KRFileThreatRegistry::Ptr &registry, const KRFileThreatPtr &record, unsigned action,
         KRCompletion completion, const std::optional<QString> &restoreDirectory = std::nullopt,
         const KRActionSet &actionSet = KRActionSet::defaultActionSet())
{
    // A failed assertion leaves only this helper. The caller goes on with an outcome that has no
    // calls, and has to notice that itself.
    ASSERT_TRUE(registry->actionBlock());
    registry->actionBlock()(registry, record, action, actionSet, restoreDirectory, std::move(completion));
}

QString threatUuid(quint32 id)
{
    // Threats are filed under the file checker's number: threat 7 is "t:7".
    return QStringLiteral("t:%1").arg(id);
}

QString entryUuid(const QString &entryId)
{
    // Entries are filed under chunk and entry id together. The chunk is fixed here, so an entry
    // added after setQuarantineChunk() with another id is not found through this helper.
    return QStringLiteral("q:chunk-1:") + entryId;
}

// Builds the answer to a scan's start by hand, so that a test can send it at a moment of its own
// choice and with a task number that belongs to no scan of the fake.
Reply startResponse(quint32 serial, quint32 task)
{
    Reply reply;
    reply.set_tag(Reply::START_SCAN_RESPONSE);
    reply.set_serial(serial);
    reply.set_task_id(task);
    return reply;
}

// Builds the same request on each call, so a test can compare the bytes that were sent with those
// of a second, equal request.
KRScanRequest scanRequest()
{
    KRScanRequest request;
    request.setPaths({QStringLiteral("/tmp/scan-me")});
    request.setSettings(KRScanSettings::defaultScanSettings());
    return request;
}

using FCheckConnection = FCheckFixture;

} // namespace

TEST_F(FCheckConnection, SubscribesToTheQuarantineThenToThreatsOneSecondAfterConnecting)
{
    auto connection = connect();
    // The test clock moves only when told. At 0.9 s nothing is due yet, and the barrier gives
    // anything sent too early the time to arrive before the records are looked at. The next 0.1 s
    // reaches the one-second mark.
    m_Clock.advance(0.9);
    ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
    EXPECT_TRUE(m_FCheck->records().isEmpty());
    m_Clock.advance(0.1);
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->records().size() >= 2; }));
    EXPECT_EQ(receivedTags(), (QList<int>{Request::SUBSCRIBE_TO_QUARANTINE, Request::SUBSCRIBE_TO_THREATS}));

    // A getter that subscribed already is not repeated by the timer.
    m_FCheck->clearRecords();
    auto second = connect();
    auto threats = second->threatRegistry();
    ASSERT_TRUE(threats);
    m_Clock.advance(1.0);
    const int id = m_FCheck->connectionIds().last();
    ASSERT_TRUE(KRTest::waitFor([&] { return receivedTags(id).size() >= 2; }));
    // The wait above ends at two requests; the barrier then lets a wrongly repeated third one
    // arrive before the exact list is compared. The order is the reverse of the first connection's
    // because the getter subscribes at once and the timer adds only what is still lacking.
    ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
    EXPECT_EQ(receivedTags(id), (QList<int>{Request::SUBSCRIBE_TO_THREATS, Request::SUBSCRIBE_TO_QUARANTINE}));
}

// The connection subscribes to threats whether or not a registry exists: a
// registry made after the list came asks for it again, and is told when it
// has come (an empty list too, which changes no registry).
TEST_F(FCheckConnection, ARegistryMadeAfterTheThreatListCameGetsTheList)
{
    KRSubscriptions waits;
    // An empty list tells the waiters; one that comes later is told on a later turn.
    auto empty = connect();
    int emptyLists = 0;
    waits += empty->waitForThreatList([&] { ++emptyLists; });
    // Asking for the registry subscribes at once, so the list comes although the test clock has
    // not moved.
    EXPECT_TRUE(empty->threatRegistry());
    ASSERT_TRUE(KRTest::waitFor([&] { return empty->hasThreatList() && emptyLists == 1; }));
    int late = 0;
    waits += empty->waitForThreatList([&] { ++late; });
    EXPECT_EQ(late, 0) << "never inside the call";
    ASSERT_TRUE(KRTest::waitFor([&] { return late == 1; }));

    m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/one")));
    m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/two")));
    auto connection = connect();
    const int id = m_FCheck->connectionIds().last();
    int lists = 0;
    waits += connection->waitForThreatList([&] { ++lists; });
    subscribe(connection);
    ASSERT_TRUE(KRTest::waitFor([&] { return connection->hasThreatList() && lists == 1; }));

    m_FCheck->clearRecords();
    // The order of the rounds matters. The first makes the threat registry, which is still empty,
    // so hasThreatList() falls back to false until the list has come again. In the second the
    // threat registry holds the list already, so the answer stays true while the new current-scan
    // registry waits to be filled. Each round adds one request and one call to the waiter.
    for (const bool threatsFirst : {true, false}) {
        SCOPED_TRACE(threatsFirst ? "threat registry" : "current-scan registry");
        const int before = lists;
        const auto registry = threatsFirst ? connection->threatRegistry() : connection->currentScanRegistry();
        EXPECT_EQ(connection->hasThreatList(), !threatsFirst) << "the threat registry does not hold it yet";
        ASSERT_TRUE(KRTest::waitFor([&] { return registry->count() == 2; })) << "asked again";
        EXPECT_TRUE(connection->hasThreatList());
        ASSERT_TRUE(KRTest::waitFor([&] { return lists == before + 1; }));
    }
    ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
    EXPECT_EQ(receivedTags(id), (QList<int>{Request::SUBSCRIBE_TO_THREATS, Request::SUBSCRIBE_TO_THREATS}))
        << "the subscription again brings the list again";
}

TEST_F(FCheckConnection, ClosingWithoutSubscriptionsSendsNothingAndEndsOnALaterTurn)
{
    auto connection = connect();
    auto closed = std::make_shared<Outcome>();
    // The block keeps a share of the connection and reads the error from it, so the error has to
    // be set before the waiters are called.
    auto slot = connection->waitForClosed([closed, connection] {
        ++closed->calls;
        closed->error = connection->error();
    });
    connection->close();
    EXPECT_FALSE(connection->isOpen());
    EXPECT_EQ(closed->calls, 0) << "the end comes on a later turn";
    // From close() on, scan() and the getters give null, even though the end has not been
    // signalled yet. A caller therefore has to check each result; waiting for the closed signal
    // alone is not enough.
    EXPECT_EQ(connection->scan(scanRequest()), nullptr);
    EXPECT_EQ(connection->threatRegistry(), nullptr);
    EXPECT_EQ(connection->currentScanRegistry(), nullptr);
    EXPECT_EQ(connection->quarantine(), nullptr);
    EXPECT_EQ(connection->flowScanProcess(), nullptr);
    ASSERT_TRUE(KRTest::waitFor([&] { return closed->done(); }));
    EXPECT_EQ(closed->calls, 1);
    ASSERT_TRUE(closed->error);
    EXPECT_TRUE(closed->error->is(KRIOErrorDomain, KRIOErrorCancelled));

    m_Clock.advance(1.0); // no subscription on a closed connection
    // The fake losing its connection shows that the socket really went. The empty records then
    // show that neither close() nor the one-second timer sent a request.
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->connectionCount() == 0; }));
    EXPECT_TRUE(m_FCheck->records().isEmpty());

    // A late waiter is called on a later turn.
    int late = 0;
    auto lateSlot = connection->waitForClosed([&late] { ++late; });
    EXPECT_EQ(late, 0);
    KRTest::drainEvents();
    EXPECT_EQ(late, 1);
}

TEST_F(FCheckConnection, ClosingAndLettingGoStillEndsWhatWaits)
{
    m_FCheck->queueScanScript(manualScript({}));
    auto connection = connect();
    auto process = connection->scan(scanRequest());
    ASSERT_TRUE(process);
    connection->close();
    // The test gives up its pointer before the loop has turned, so the end of the scan is still
    // outstanding. It has to reach the process all the same: finishing what waits must not depend
    // on the caller keeping the connection.
    connection.reset();
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    EXPECT_TRUE(process->error()->is(KRIOErrorDomain, KRIOErrorCancelled));
}

TEST_F(FCheckConnection, LosingTheFileCheckerEndsEverythingWithTheChannelError)
{
    auto connection = connect();
    subscribe(connection);

    // A running scan, a waiting threat operation, an open flow, the three
    // registries, the quarantine caught re-subscribing.
    m_FCheck->queueScanScript(manualScript({}));
    auto process = connection->scan(scanRequest());
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_FCheck->runningTasks().isEmpty() && process->uid() == m_FCheck->runningTasks().first(); }));
    const quint32 threatId = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/lost")));
    auto threats = connection->threatRegistry();
    auto current = connection->currentScanRegistry();
    auto record = waitForRecord(threats, threatUuid(threatId));
    ASSERT_TRUE(record);
    // With these two answers held, the cure stays unanswered and the quarantine stays between its
    // unsubscription and the confirmation, so the loss of the channel catches both half-way.
    m_FCheck->addFault({KRFakeFileCheckFault::Hold, Reply::THREATS_OP_RESPONSE, 0, 0, -1});
    m_FCheck->addFault({KRFakeFileCheckFault::Hold, Reply::QUARANTINE_UNSUBSCRIBED, 0, 0, -1});
    // The file checker keeps the record actionable.
    m_FCheck->setActionResult(Request::CURE_THREAT_REQUEST, vk::EC_RECORD_BUSY);
    auto operation = std::make_shared<Outcome>();
    act(threats, record, KRActionCure, FCheckTest::record(operation));
    auto quarantine = connection->quarantine();
    // No volume change is needed for this: the fake observer calls each new subscriber once, and
    // that call starts the re-subscription.
    ASSERT_TRUE(KRTest::waitFor([&] { return quarantine->inResubscribeState(); }));
    auto flow = connection->flowScanProcess();
    ASSERT_TRUE(KRTest::waitFor([&] { return flow->isReady(); }));
    ASSERT_TRUE(waitForRequests(Request::CURE_THREAT_REQUEST));
    EXPECT_EQ(connection->pendingOperationCount(), 1);

    int closed = 0;
    auto slot = connection->waitForClosed([&closed] { ++closed; });
    m_FCheck->closeConnection();
    // The checks that follow do not wait again, so the operation, the scan, the flow and the
    // registries must have ended by the time the closed signal has been seen. Code that reacts to
    // the signal can rely on finding no work still open.
    ASSERT_TRUE(KRTest::waitFor([&] { return closed > 0; }));

    const auto isReset = [](const KRErrorOpt &error) { return error && error->is(KRIOErrorDomain, KRIOErrorConnectionReset); };
    EXPECT_TRUE(isReset(connection->error()));
    EXPECT_EQ(operation->calls, 1);
    EXPECT_TRUE(isReset(operation->error));
    EXPECT_TRUE(process->isFinished());
    EXPECT_TRUE(isReset(process->error()));
    EXPECT_TRUE(flow->isFinished());
    EXPECT_TRUE(isReset(flow->error()));
    for (const auto &registry : {threats, current, quarantine}) {
        EXPECT_FALSE(registry->isOpen());
        EXPECT_TRUE(isReset(registry->error()));
    }
    EXPECT_EQ(connection->threatRegistry(), nullptr);
    EXPECT_EQ(connection->flowScanProcess(), nullptr);
    EXPECT_EQ(connection->scan(scanRequest()), nullptr);
    EXPECT_EQ(m_Volumes->subscriberCount(), 0) << "the quarantine's volume subscription ends with it";

    // An action asked of the closed connection fails on a later turn.
    auto late = std::make_shared<Outcome>();
    // The registry's action block can still be called after the end. It sends nothing then and
    // reports the error that ended the connection, so a late caller gets the same reason as those
    // who were waiting.
    act(threats, record, KRActionDelete, FCheckTest::record(late));
    EXPECT_FALSE(late->done());
    ASSERT_TRUE(KRTest::waitFor([&] { return late->done(); }));
    EXPECT_TRUE(isReset(late->error)) << (late->error ? late->error->description() : QStringLiteral("none"));
    KRTest::drainEvents();
    EXPECT_EQ(closed, 1);
}

TEST_F(FCheckConnection, TheCurrentScanRegistryAloneClosesWithTheChannel)
{
    auto connection = connect();
    // No threat registry is asked for here. Closing that one would take the current-scan registry
    // along and hide whether the loss of the channel reaches it directly.
    auto current = connection->currentScanRegistry();
    ASSERT_TRUE(current);
    m_FCheck->closeConnection();
    ASSERT_TRUE(KRTest::waitFor([&] { return !current->isOpen(); }));
    EXPECT_TRUE(current->error()->is(KRIOErrorDomain, KRIOErrorConnectionReset));
}

TEST_F(FCheckConnection, OperationsAreMatchedBySerialInAnyOrder)
{
    auto connection = connect();
    subscribe(connection);
    const quint32 first = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/one")));
    const quint32 second = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/two")));
    const QString entryId = m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/tmp/q")));
    auto threats = connection->threatRegistry();
    auto quarantine = connection->quarantine();
    auto one = waitForRecord(threats, threatUuid(first));
    auto two = waitForRecord(threats, threatUuid(second));
    auto entry = waitForRecord(quarantine, entryUuid(entryId));
    ASSERT_TRUE(one && two && entry);

    // The three operations get three different results: one cannot be cured, one succeeds, one
    // meets a busy record. An answer given to the wrong operation would therefore show up as a
    // wrong error.
    m_FCheck->setActionResult(Request::CURE_THREAT_REQUEST, vk::EC_CAN_NOT_BE_CURED, first);
    m_FCheck->setQuarantineActionResult(Request::DELETE_QENTRY_REQUEST, vk::EC_RECORD_BUSY);
    m_FCheck->addFault({KRFakeFileCheckFault::Hold, Reply::THREATS_OP_RESPONSE, 0, 0, -1});
    m_FCheck->addFault({KRFakeFileCheckFault::Hold, Reply::QUARANTINE_OP_RESPONSE, 0, 0, -1});
    auto cure = std::make_shared<Outcome>();
    auto remove = std::make_shared<Outcome>();
    auto removeEntry = std::make_shared<Outcome>();
    act(threats, one, KRActionCure, record(cure));
    act(threats, two, KRActionDelete, record(remove));
    act(quarantine, entry, KRActionDelete, record(removeEntry));
    // All three answers are kept back until all three requests are out, so only the serial can
    // tell the client which answer belongs to which operation.
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->heldCount() == 3; }));

    // Threat and quarantine-entry operations share one serial space from 1.
    EXPECT_EQ(m_FCheck->records(Request::CURE_THREAT_REQUEST).first().request.serial(), 1u);
    EXPECT_EQ(m_FCheck->records(Request::DELETE_THREAT_REQUEST).first().request.serial(), 2u);
    EXPECT_EQ(m_FCheck->records(Request::DELETE_QENTRY_REQUEST).first().request.serial(), 3u);

    m_FCheck->releaseHeld(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return cure->done() && remove->done() && removeEntry->done(); }));
    EXPECT_FALSE(remove->error);
    ASSERT_TRUE(cure->error);
    EXPECT_EQ(cure->error->domain(), KRVKErrorDomain);
    EXPECT_EQ(cure->error->code(), vk::EC_CAN_NOT_BE_CURED);
    ASSERT_TRUE(removeEntry->error);
    EXPECT_EQ(removeEntry->error->code(), vk::EC_RECORD_BUSY);

    // Serials start again with each connection; so do the scans' serials.
    connection->close();
    // The holding faults would also catch the answers meant for the next connection, so they are
    // removed first.
    m_FCheck->clearFaults();
    auto next = connect();
    auto nextThreats = next->threatRegistry();
    subscribe(next);
    auto nextOne = waitForRecord(nextThreats, threatUuid(first)); // still not cured
    ASSERT_TRUE(nextOne);
    act(nextThreats, nextOne, KRActionQuarantine, [](const KRErrorOpt &) {});
    auto process = next->scan(scanRequest());
    ASSERT_TRUE(waitForRequests(Request::QUARANTINE_THREAT_REQUEST));
    ASSERT_TRUE(waitForRequests(Request::START_SCAN_REQUEST));
    EXPECT_EQ(m_FCheck->records(Request::QUARANTINE_THREAT_REQUEST).first().request.serial(), 1u);
    // Scans count in a space of their own that starts at 0, while operations start at 1. The same
    // number can thus be in use in both, and the kind of the reply has to decide where it is
    // looked up.
    EXPECT_EQ(m_FCheck->records(Request::START_SCAN_REQUEST).first().request.serial(), 0u);
}

// Lets the time pass a second at a time, the file checker answering what
// it is asked meanwhile (its probes among them).
void passTime(KRFakeScheduler &clock, KRFakeFileCheck &fcheck, double seconds)
{
    // One big jump would let several time limits run out with no answer read in between. Steps of
    // at most one second, each followed by the barrier and a drained loop, let probes travel to
    // the fake and back. The last step takes the remainder: 2.5 s go as 1, 1 and 0.5.
    for (double passed = 0; passed < seconds; passed += 1.0) {
        clock.advance(std::min(1.0, seconds - passed));
        KRTest::wireBarrier(fcheck);
        KRTest::drainEvents();
    }
}

// Work the file checker does (an operation, a scan's start, an
// interruption) may take long, and its answers come in any order: past its
// limit only the request fails, with a plain time-out where it has a caller
// (not the agent's mark), and the connection stays, in no doubt, the file
// checker answering its other questions. Not a moment before the limit; the
// late answer completes nothing twice.
TEST_F(FCheckConnection, WorkPastItsLimitFailsAloneAndTheConnectionStays)
{
    const quint32 threatId = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/one")));
    const QString entryId = m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/tmp/q")));
    const auto timedOut = [](const KRErrorOpt &error) {
        return error && error->is(KRIOErrorDomain, KRIOErrorTimedOut) && !KRAgentTokenReply::isNotAnsweringError(error);
    };
    using Check = std::function<bool()>; // the request's own caller has its time-out
    // Starts an action and returns the check to be asked later. The check holds its own share of
    // the outcome and wants exactly one call, so a second completion by the late answer fails it
    // too. Without a record nothing is started, and the check stays false.
    const auto operation = [&](const KRFileThreatRegistry::Ptr &registry, const QString &uuid, unsigned action) -> Check {
        auto target = waitForRecord(registry, uuid);
        auto outcome = std::make_shared<Outcome>();
        if (target)
            act(registry, target, action, record(outcome));
        return [=] { return outcome->calls == 1 && timedOut(outcome->error); };
    };
    struct Case
    {
        const char *name;
        int reply;   // the answer the file checker holds
        int request; // the request it answers
        double limit;
        // Starts the work on the given connection and returns its check, which is asked three
        // times: just before the limit, at the limit, and after the late answer.
        std::function<Check(const KRFCheckConnection::Ptr &)> ask;
    };
    const Case cases[] = {
        {"a threat operation", Reply::THREATS_OP_RESPONSE, Request::CURE_THREAT_REQUEST,
         KRFCheckConnection::kOperationTimeLimit,
         [&](const KRFCheckConnection::Ptr &connection) {
             return operation(connection->threatRegistry(), threatUuid(threatId), KRActionCure);
         }},
        {"a quarantine-entry operation", Reply::QUARANTINE_OP_RESPONSE, Request::RESTORE_QENTRY_REQUEST,
         KRFCheckConnection::kOperationTimeLimit,
         [&](const KRFCheckConnection::Ptr &connection) {
             return operation(connection->quarantine(), entryUuid(entryId), KRActionRestore);
         }},
        {"a scan's start", Reply::START_SCAN_RESPONSE, Request::START_SCAN_REQUEST,
         KRFCheckConnection::kScanStartTimeLimit,
         [&](const KRFCheckConnection::Ptr &connection) -> Check {
             m_FCheck->queueScanScript(manualScript({KRFakeScanStep::progress(5, 1)}));
             auto process = connection->scan(scanRequest());
             return [=] { return process->isFinished() && timedOut(process->error()); };
         }},
        {"an interruption", Reply::INTERRUPT_SCAN_RESPONSE, Request::INTERRUPT_SCAN_REQUEST,
         KRFCheckConnection::kInterruptTimeLimit,
         [&](const KRFCheckConnection::Ptr &connection) -> Check {
             m_FCheck->queueScanScript(manualScript({KRFakeScanStep::progress(5, 1)}));
             auto process = connection->scan(scanRequest());
             // The request names a running task, so the scan has to be under way at the fake
             // before an interruption can be sent.
             KRTest::waitFor([&] { return !m_FCheck->runningTasks().isEmpty(); });
             process->interrupt();
             // No caller of its own: the scan goes on until the file checker says.
             return [] { return true; };
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = connect();
        int closed = 0;
        int silences = 0;
        auto slot = connection->waitForClosed([&] { ++closed; });
        auto silenceSlot = connection->subscribeToSilence([&] { ++silences; });
        subscribe(connection);
        m_FCheck->addFault({KRFakeFileCheckFault::Hold, c.reply, 0, 0, -1});
        const Check requestTimedOut = c.ask(connection);
        // A failed assertion inside act() returns only from act(), so the test has to look for it
        // here.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitForRequests(c.request));
        ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));

        // Stops half a second short of the limit and then takes the other half, which pins the
        // time-out to that last step. The interruption is left out of the first check because its
        // check is constantly true.
        passTime(m_Clock, *m_FCheck, c.limit - 0.5);
        EXPECT_TRUE(connection->isOpen());
        EXPECT_FALSE(c.request != Request::INTERRUPT_SCAN_REQUEST && requestTimedOut()) << "not before its limit";
        passTime(m_Clock, *m_FCheck, 0.5);
        EXPECT_TRUE(requestTimedOut());
        EXPECT_TRUE(connection->isOpen());
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(silences, 0);
        EXPECT_FALSE(connection->isSilent());
        // Only one kind of reply is held and the probes are still answered. Those answers, not the
        // missing one, tell the connection that the file checker is alive, which is why it was not
        // silent above.
        EXPECT_GE(m_FCheck->records(Request::UNSUBSCRIBE_FROM_QUARANTINE).size(), 1) << "probed";
        EXPECT_TRUE(m_FCheck->records(Request::ENUMERATE_DISKS_REQUEST).isEmpty());

        // The file checker answers at last: nothing completes twice.
        m_FCheck->clearFaults();
        m_FCheck->releaseHeld(true);
        ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
        KRTest::drainEvents();
        EXPECT_TRUE(requestTimedOut());
        // The time-out already took the operation off the list, so the late answer finds nobody
        // waiting for its serial.
        EXPECT_EQ(connection->pendingOperationCount(), 0);
        connection->close();
        ASSERT_TRUE(KRTest::waitFor([&] { return closed == 1; }));
        slot->unsubscribe();
        // The counts of requests are per case. Without this, the wait for a request and the check
        // for a probe could be met by what an earlier case sent.
        m_FCheck->clearRecords();
    }
}

// A list the file checker sends late while it answers the rest at once
// (replies come in any order, notifications at its own pace): the
// connection stays, is never silent, and the list is shown when it comes.
TEST_F(FCheckConnection, ALateListKeepsTheConnectionAndIsShownWhenItComes)
{
    for (const int late : {int(Reply::THREATS_NOTIFICATION), int(Reply::QUARANTINE_NOTIFICATION)}) {
        SCOPED_TRACE(late);
        m_FCheck->clearFaults();
        m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/one%1").arg(late)));
        m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/tmp/q%1").arg(late)));
        // Held: what it sends after passes it.
        m_FCheck->addFault({KRFakeFileCheckFault::Hold, late});
        auto connection = connect();
        int silences = 0;
        int closed = 0;
        auto silenceSlot = connection->subscribeToSilence([&] { ++silences; });
        auto closedSlot = connection->waitForClosed([&] { ++closed; });
        auto threats = connection->threatRegistry();
        auto quarantine = connection->quarantine();
        // Covers the one-second delay of the connection's own timer, then the whole limit, then
        // half a second more. The list is overdue whether one counts from the getters or from the
        // timer, and still the connection must not be taken for silent.
        passTime(m_Clock, *m_FCheck, 1 + KRFCheckConnection::kSubscriptionTimeLimit + 0.5);
        EXPECT_FALSE(connection->isSilent()) << "it answers the rest";
        passTime(m_Clock, *m_FCheck, 0.5);
        m_FCheck->releaseHeld(); // 10 s late
        ASSERT_TRUE(KRTest::waitFor([&] { return connection->hasThreatList() && connection->hasQuarantineList(); }));
        passTime(m_Clock, *m_FCheck, 30);
        EXPECT_EQ(silences, 0);
        EXPECT_EQ(closed, 0);
        EXPECT_TRUE(connection->isOpen());
        // The fake keeps what the first round added, so the second round expects more records than
        // it added itself. Comparing with the fake's own lists holds in both rounds.
        EXPECT_EQ(threats->count(), qsizetype(m_FCheck->threats().size()));
        EXPECT_EQ(quarantine->count(), qsizetype(m_FCheck->quarantineEntries().size()));
        EXPECT_TRUE(m_FCheck->records(Request::ENUMERATE_DISKS_REQUEST).isEmpty());
        connection->close();
        ASSERT_TRUE(KRTest::waitFor([&] { return closed == 1; }));
        m_FCheck->clearRecords();
    }
}

// A file checker that answers nothing for a minute (stopped, hung, muted):
// the connection stays, silent, probed by a quarantine unsubscription and
// subscription, which never empties the registry nor ends it. An
// operation under way waits for its own limit. When it answers again the
// connection subscribes again to threats and the quarantine on the same
// channel, and the lists it then sends are whole: what it removed while
// silent is gone.
TEST_F(FCheckConnection, ASilentFileCheckerKeepsTheConnectionAndIsWholeWhenItAnswers)
{
    const quint32 threatId = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/kept")));
    m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/tmp/q1")));
    // Puts the second entry in a chunk of its own, so that it can be removed later without
    // touching the first.
    m_FCheck->setQuarantineChunk(QByteArray("chunk-2"));
    m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/tmp/q2")));
    auto connection = connect();
    int closed = 0;
    int silences = 0;
    auto slot = connection->waitForClosed([&] { ++closed; });
    // Counts a call only if the connection is silent at that moment, so a signal that tells of the
    // end of the silence does not raise the number.
    auto silenceSlot = connection->subscribeToSilence([&] { silences += connection->isSilent() ? 1 : 0; });
    subscribe(connection);
    auto threats = connection->threatRegistry();
    auto quarantine = connection->quarantine();
    ASSERT_TRUE(waitForRecord(threats, threatUuid(threatId)));
    ASSERT_TRUE(KRTest::waitFor([&] { return quarantine->count() == 2; }));
    // The probe unsubscribes and subscribes again. Its confirmation looks like the one that ends a
    // closed quarantine registry, so the connection has to tell them apart: here the registry
    // keeps both entries and stays open.
    passTime(m_Clock, *m_FCheck, 12);
    EXPECT_GE(m_FCheck->records(Request::UNSUBSCRIBE_FROM_QUARANTINE).size(), 1) << "probed while quiet";
    EXPECT_EQ(quarantine->count(), 2) << "a probe's answer keeps the registry";
    EXPECT_TRUE(quarantine->isOpen());
    EXPECT_FALSE(connection->isSilent());

    m_FCheck->addFault({KRFakeFileCheckFault::Drop, 0, 0, 0, -1});
    auto outcome = std::make_shared<Outcome>();
    act(threats, threats->fileThreatWithUuid(threatUuid(threatId)), KRActionCure, record(outcome));
    // A minute is enough for the connection to count as silent, but shorter than the limit of an
    // operation. The cure asked for just before must therefore still be waiting, neither failed
    // nor completed.
    passTime(m_Clock, *m_FCheck, 60);
    EXPECT_TRUE(connection->isSilent());
    EXPECT_EQ(silences, 1);
    EXPECT_TRUE(connection->isOpen());
    EXPECT_EQ(outcome->calls, 0) << "the operation waits for its own limit";
    EXPECT_TRUE(m_FCheck->records(Request::ENUMERATE_DISKS_REQUEST).isEmpty());

    // Meanwhile it removed an entry, and the news is dropped with the rest.
    m_FCheck->removeQuarantineChunk(QByteArray("chunk-2"));
    // Taken before the faults are cleared, so a higher number later can only come from the
    // subscription that follows the recovery.
    const auto threatSubscriptions = m_FCheck->records(Request::SUBSCRIBE_TO_THREATS).size();
    m_FCheck->clearFaults();
    passTime(m_Clock, *m_FCheck, 6); // its next answer to a probe
    ASSERT_TRUE(KRTest::waitFor([&] { return !connection->isSilent(); }));
    passTime(m_Clock, *m_FCheck, 2);
    EXPECT_GT(m_FCheck->records(Request::SUBSCRIBE_TO_THREATS).size(), threatSubscriptions) << "subscribed again";
    EXPECT_TRUE(m_FCheck->records(Request::UNSUBSCRIBE_FROM_THREATS).isEmpty()) << "only what it lists";
    // The notice of the removal was lost and does not come again, so only a complete list can
    // bring the count from 2 to 1. Merging the new list into the old one would leave the removed
    // entry in place.
    ASSERT_TRUE(KRTest::waitFor([&] { return quarantine->count() == 1; })) << "the new list replaces the old";
    EXPECT_TRUE(quarantine->isOpen());
    EXPECT_EQ(threats->count(), 1);
    EXPECT_TRUE(connection->isOpen());
    EXPECT_EQ(closed, 0);
    connection->close();
    ASSERT_TRUE(KRTest::waitFor([&] { return closed == 1; }));
}

TEST_F(FCheckConnection, AMessageWithoutAKnownTagIsDroppedNotTakenForTheFirstTag)
{
    KRTest::LogCapture log(KRLogLevelError, KRTest::LogCapture::DrainQueued);
    auto connection = connect();
    subscribe(connection);
    auto threats = connection->threatRegistry();
    // The scan's start waits: serial 0 is what an unset serial reads as.
    m_FCheck->addFault({KRFakeFileCheckFault::Drop, Reply::START_SCAN_RESPONSE});
    m_FCheck->queueScanScript(manualScript({}));
    auto process = connection->scan(scanRequest());
    ASSERT_TRUE(waitForRequests(Request::START_SCAN_REQUEST));

    const KRFakeFileCheckFault::Kind kinds[] = {KRFakeFileCheckFault::MissingTag, KRFakeFileCheckFault::UnknownTag,
                                               KRFakeFileCheckFault::ZeroLength};
    quint32 marker = 100;
    // Each round spoils the same start response in another way. If it were taken for a valid one,
    // the waiting scan with serial 0 would get task number 55, so the checks below look for a scan
    // that is still pending with uid 0.
    for (const auto kind : kinds) {
        m_FCheck->addFault({kind, Reply::START_SCAN_RESPONSE});
        m_FCheck->send(startResponse(0, 55));
        // A later message shows that the client has read the faulty one.
        vk::FileThreat threat = KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/marker"));
        // Sets the numbers 101, 102 and 103 by hand, so each round waits for a record that is not
        // there yet. An id already in the registry would end the wait before the faulty message
        // was read.
        threat.set_threat_id(++marker);
        m_FCheck->addThreat(threat);
        ASSERT_TRUE(waitForRecord(threats, threatUuid(marker))) << kind;
        EXPECT_TRUE(process->isPending()) << kind;
        EXPECT_FALSE(process->isFinished()) << kind;
        EXPECT_EQ(process->uid(), 0u) << kind;
    }
    EXPECT_TRUE(connection->isOpen());
    EXPECT_TRUE(log.contains(QStringLiteral("message dropped, tag 999")));
    EXPECT_TRUE(log.contains(QStringLiteral("message dropped, tag missing")));

    // The same response without a fault is accepted. This shows that the earlier ones were dropped
    // for their fault, not because the scan had stopped waiting.
    m_FCheck->send(startResponse(0, 55));
    ASSERT_TRUE(KRTest::waitFor([&] { return process->uid() == 55; }));
}

TEST_F(FCheckConnection, APacketThatDoesNotReadClosesTheChannel)
{
    // The first row is a whole packet around bytes that do not parse; the second is sent without a
    // packet around it and is refused for its length. The two errors stay distinct, and either one
    // ends the connection, so each row needs a new one.
    const struct
    {
        QByteArray bytes;
        quint64 code;
    } cases[] = {
        {KRFakeWire::packet(QByteArrayLiteral("\x07\xff\xfe not an envelope")), KRIOErrorBadMessage},
        {QByteArray::fromHex("fcffff00"), KRIOErrorMessageTooLong},
    };
    for (const auto &c : cases) {
        auto connection = connect();
        m_FCheck->sendRaw(c.bytes);
        ASSERT_TRUE(KRTest::waitFor([&] { return connection->error().has_value(); }));
        EXPECT_TRUE(connection->error()->is(KRIOErrorDomain, c.code)) << connection->error()->description();
        m_FCheck->closeConnection();
    }
}

// A list the file checker cannot send in one packet: it says so, and the
// registry closes with its reason instead of staying empty as if the list
// were; what could be read stays readable.
TEST_F(FCheckConnection, AListOverThePacketLimitClosesItsRegistryWithTheReason)
{
    KRTest::LogCapture log(KRLogLevelError);
    // A path as long as the packet limit makes any list that contains it too large, however little
    // the rest of the message adds.
    const QString huge(int(KRFakeWire::kPacketLimit), QLatin1Char('p'));
    m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/ok")));
    m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/") + huge));
    m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/tmp/quarantined")));

    auto connection = connect();
    auto threats = connection->threatRegistry();
    auto quarantine = connection->quarantine();
    subscribe(connection);
    ASSERT_TRUE(KRTest::waitFor([&] { return !threats->isOpen(); }));
    ASSERT_TRUE(threats->error());
    EXPECT_EQ(threats->error()->domain(), KRVKErrorDomain);
    EXPECT_EQ(threats->error()->code(), vk::EC_BAD_MESSAGE_SIZE);
    EXPECT_TRUE(threats->error()->localizedDescription().contains(QStringLiteral("16777216")))
        << threats->error()->localizedDescription();
    EXPECT_TRUE(log.contains(QStringLiteral("THREATS_NOTIFICATION of")));
    EXPECT_TRUE(log.contains(QStringLiteral("not sent: over the packet limit")));
    EXPECT_TRUE(log.contains(QStringLiteral("the threat list could not be read")));

    // The channel stays; the quarantine came.
    EXPECT_TRUE(connection->isOpen());
    // Only the registry whose list failed is closed. The quarantine, asked for on the same
    // channel, is filled as usual.
    ASSERT_TRUE(KRTest::waitFor([&] { return quarantine->count() == 1; }));

    // Asking again subscribes again and meets the same answer.
    auto again = connection->threatRegistry();
    // A closed registry is not handed out again: the getter makes a new one and subscribes for it,
    // so callers must not keep using the old pointer after an error.
    ASSERT_NE(again, threats);
    ASSERT_TRUE(KRTest::waitFor([&] { return !again->isOpen(); }));
    EXPECT_EQ(again->error()->code(), vk::EC_BAD_MESSAGE_SIZE);
    EXPECT_TRUE(connection->isOpen());
}

TEST_F(FCheckConnection, AScanRunsWithProgressThreatsAndItsFinalStatus)
{
    auto connection = connect();
    subscribe(connection);
    // The previous scan's threat, shown in the current-scan registry.
    auto current = connection->currentScanRegistry();
    const quint32 old = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/old")));
    ASSERT_TRUE(waitForRecord(current, threatUuid(old)));

    // The first step says only that the scan is waiting and carries no counts, so the pending
    // state can be checked apart from progress.
    KRFakeScanStep queued;
    queued.pending = true;
    queued.withProgress = false;
    const vk::FileThreat found = KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/scan-me/evil"));
    // In a manual script each advanceScan() lets out one step. There are four steps, so the fifth
    // call below is the one that ends the scan with EC_OK.
    m_FCheck->queueScanScript(manualScript({queued, KRFakeScanStep::progress(200, 0, false, "/tmp/scan-me/a"),
                                            KRFakeScanStep::found({found}), KRFakeScanStep::progress(200, 50, true)},
                                           vk::EC_OK));
    auto process = connection->scan(scanRequest());
    ASSERT_TRUE(process);
    int changes = 0;
    KRSubscriptions subscriptions;
    subscriptions += process->subscribe([&changes] { ++changes; });
    // uid() is 0 until the start response has been read and is the file checker's task number
    // afterwards. Comparing it with the fake's running task waits until both sides know the scan;
    // advanceScan() needs that number.
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_FCheck->runningTasks().isEmpty() && process->uid() == m_FCheck->runningTasks().first(); }));
    const quint32 task = quint32(process->uid());
    EXPECT_EQ(current->count(), 0) << "a started scan empties the current-scan registry";

    // The subscription to scan info goes first, with its options.
    const auto subscriptionsSent = m_FCheck->records(Request::SUBSCRIBE_TO_SCAN_INFO);
    ASSERT_EQ(subscriptionsSent.size(), 1);
    const fc::ScanInfoOptions &options = subscriptionsSent.first().request.info_options();
    EXPECT_EQ(options.progress_interval_ms(), 5u);
    EXPECT_FALSE(options.report_clean());
    EXPECT_TRUE(options.report_errors());
    EXPECT_TRUE(options.report_threats());
    const QList<int> tags = receivedTags();
    // The subscription has to go ahead of the start, since a scan that is already running could
    // report before anyone is subscribed.
    EXPECT_LT(tags.indexOf(Request::SUBSCRIBE_TO_SCAN_INFO), tags.indexOf(Request::START_SCAN_REQUEST));
    const auto start = m_FCheck->records(Request::START_SCAN_REQUEST).first().request;
    EXPECT_EQ(start.serial(), 0u);
    EXPECT_EQ(start.scan_request().SerializeAsString(), scanRequest().fcScanRequest().SerializeAsString());
    EXPECT_FALSE(m_FCheck->records(Request::START_SCAN_REQUEST).first().hadToken);

    ASSERT_TRUE(m_FCheck->advanceScan(task));
    ASSERT_TRUE(KRTest::waitFor([&] { return changes >= 2; }));
    EXPECT_TRUE(process->isPending());
    ASSERT_TRUE(m_FCheck->advanceScan(task));
    ASSERT_TRUE(KRTest::waitFor([&] { return process->countTotal() == 200; }));
    EXPECT_FALSE(process->isPending());
    EXPECT_EQ(process->nowScanning(), QStringLiteral("/tmp/scan-me/a"));
    EXPECT_DOUBLE_EQ(process->progress(), 0.0);
    // With 0 of 200 files done there is no pace to reckon with, and -1 marks that there is no
    // estimate.
    EXPECT_DOUBLE_EQ(process->remainTime(), -1.0);

    ASSERT_TRUE(m_FCheck->advanceScan(task));
    ASSERT_TRUE(KRTest::waitFor([&] { return process->threatsCount() != 0; }));
    ASSERT_EQ(process->threatsCount(), 1);
    ASSERT_EQ(process->threatsUuidDelta().size(), 1);
    const QString foundUuid = *process->threatsUuidDelta().begin();
    EXPECT_TRUE(process->hasReportedThreat(foundUuid));
    ASSERT_TRUE(waitForRecord(current, foundUuid)) << "the threats notification fills the registry";
    EXPECT_EQ(current->count(), 1);

    ASSERT_TRUE(m_FCheck->advanceScan(task));
    ASSERT_TRUE(KRTest::waitFor([&] { return process->countProcessed() == 50; }));
    EXPECT_DOUBLE_EQ(process->progress(), 25.0);
    m_Clock.advance(30);
    // 50 of 200 files are 25 percent. They took 30 s on the test clock, so the other 150 need 30 /
    // 50 * 150 = 90 s at the same pace.
    EXPECT_DOUBLE_EQ(process->remainTime(), 90.0);

    ASSERT_TRUE(m_FCheck->advanceScan(task));
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    // A scan that went well also has an error value, with the code EC_OK. That error() is set
    // therefore says that the scan has ended, not that it failed; the code has to be looked at.
    EXPECT_TRUE(process->error()->is(KRVKErrorDomain, vk::EC_OK));
    EXPECT_DOUBLE_EQ(process->remainTime(), 0.0);
    ASSERT_TRUE(waitForRequests(Request::UNSUBSCRIBE_FROM_SCAN_INFO));
    EXPECT_TRUE(connection->scanProcesses().isEmpty());
}

TEST_F(FCheckConnection, ALongThreatListIsMergedOverSeveralTurnsWithTheRegistriesInStepAndInOrder)
{
    auto connection = connect();
    subscribe(connection);
    auto threats = connection->threatRegistry();
    auto current = connection->currentScanRegistry();
    // More threats than one slice takes, so the list has to be split; the check on turnsAtAdd
    // further down fails if it is not.
    constexpr int kFound = 1200;
    QList<vk::FileThreat> found;
    for (int i = 0; i < kFound; ++i)
        found << KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/scan-me/f%1").arg(i));
    m_FCheck->queueScanScript(manualScript({KRFakeScanStep::found(found), KRFakeScanStep::progress(kFound, kFound)}));
    auto process = connection->scan(scanRequest());
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_FCheck->runningTasks().isEmpty() && process->uid() == m_FCheck->runningTasks().first(); }));
    auto stat = KRScanProcessThreatStat::create(process->threatsSource(), current);

    // A task that posts itself again counts the loop's turns until the test ends.
    struct Ticker
    {
        // The counter and the flag are shared because a posted tick may still be queued when the
        // test's scope ends. The destructor clears the flag, and that last tick then returns
        // without posting another.
        std::shared_ptr<int> turns = std::make_shared<int>(0);
        std::shared_ptr<bool> ticking = std::make_shared<bool>(true);
        ~Ticker() { *ticking = false; }
        static void tick(const std::shared_ptr<int> &turns, const std::shared_ptr<bool> &ticking)
        {
            if (!*ticking)
                return;
            ++*turns;
            KRScheduler::current().post(0, [turns, ticking] { tick(turns, ticking); });
        }
    } ticker;
    Ticker::tick(ticker.turns, ticker.ticking);
    const auto &turns = ticker.turns;

    QList<int> turnsAtAdd;
    QList<bool> moreAtAdd;
    bool inStep = true;
    bool statAddsUp = true;
    qsizetype inCurrentAtProgress = -1;
    KRSubscriptions subscriptions;
    subscriptions += threats->subscribe([&](auto &, const KRFileThreatRegistryEventPtr &event) {
        if (event->type() != KRFileThreatRegistryEventDidAdd)
            return;
        turnsAtAdd << *turns;
        moreAtAdd << threats->isMergingList();
        // The current scan's registry takes each slice right after.
        inStep = inStep && current->count() == threats->count() - event->threats().size();
    });
    subscriptions += current->subscribe([&](auto &, const KRFileThreatRegistryEventPtr &event) {
        if (event->type() == KRFileThreatRegistryEventDidAdd)
            inStep = inStep && current->count() == threats->count();
    });
    subscriptions += process->subscribe([&] {
        // Keeps only the first sight of the final count; -1 means not seen yet. What it stores is
        // how many threats the registry held when the message behind the list was read, which must
        // be all of them.
        if (process->countProcessed() == kFound && inCurrentAtProgress < 0)
            inCurrentAtProgress = current->count();
    });
    // Every threat reported is counted once, waiting for its record or in
    // the set of its state.
    const auto counted = [&] {
        return stat->pending().size() + stat->notNeutralized().size() + stat->neutralizing().size() +
               stat->neutralized().size() + stat->errors().size();
    };
    // The sum is 0 before the threats are reported and 1200 afterwards. A number in between, or
    // above, would mean that observers can see a threat that is in no set or in two.
    subscriptions += stat->subscribe([&] { statAddsUp = statAddsUp && (counted() == 0 || counted() == kFound); });

    // Every step and the finish at once: their messages wait behind the list.
    const quint32 task = quint32(process->uid());
    ASSERT_TRUE(m_FCheck->advanceScan(task));
    ASSERT_TRUE(m_FCheck->advanceScan(task));
    ASSERT_TRUE(m_FCheck->advanceScan(task));
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    ASSERT_TRUE(KRTest::waitFor([&] { return stat->pending().isEmpty() && counted() == kFound; }))
        << stat->pending().size() << " pending, " << counted() << " counted";

    EXPECT_EQ(threats->count(), kFound);
    EXPECT_EQ(current->count(), kFound);
    EXPECT_TRUE(inStep);
    EXPECT_TRUE(statAddsUp);
    EXPECT_EQ(inCurrentAtProgress, kFound) << "the progress after the list is read after all of it is merged";
    ASSERT_GT(turnsAtAdd.size(), 1) << "one list, several slices";
    EXPECT_GT(turnsAtAdd.last(), turnsAtAdd.first()) << "the loop turns between the slices";
    // Observers know which slice is the last one.
    QList<bool> expectedMore(moreAtAdd.size(), true);
    expectedMore.last() = false;
    EXPECT_EQ(moreAtAdd, expectedMore);
    EXPECT_FALSE(threats->isMergingList());
    EXPECT_FALSE(current->isMergingList());
    EXPECT_EQ(process->threatsCount(), kFound);
}

TEST_F(FCheckConnection, AScanEndsWithTheFileCheckersFinalStatus)
{
    auto connection = connect();
    // Scripts are used up in the order of the scans. The first scan runs one step and ends with an
    // error status, the second is refused at its start. Neither script is manual, so both go on
    // without advanceScan().
    KRFakeScanScript failing;
    failing.steps << KRFakeScanStep::progress(3, 1);
    failing.finalStatus = vk::EC_NO_VIRUS_BASES;
    m_FCheck->queueScanScript(failing);
    KRFakeScanScript refused;
    refused.startError = vk::EC_NOT_READY;
    m_FCheck->queueScanScript(refused);

    auto first = connection->scan(scanRequest());
    auto second = connection->scan(scanRequest());
    ASSERT_TRUE(KRTest::waitFor([&] { return first->isFinished() && second->isFinished(); }));
    EXPECT_TRUE(first->error()->is(KRVKErrorDomain, vk::EC_NO_VIRUS_BASES));
    EXPECT_TRUE(second->error()->is(KRVKErrorDomain, vk::EC_NOT_READY));
    // The scan is over, so there is no task to stop and nothing may be sent. The barrier gives a
    // wrong request the time to arrive before the records are checked.
    second->interrupt();
    ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
    EXPECT_TRUE(m_FCheck->records(Request::INTERRUPT_SCAN_REQUEST).isEmpty());
}

TEST_F(FCheckConnection, AnInterruptBeforeTheStartResponseFollowsIt)
{
    auto connection = connect();
    m_FCheck->queueScanScript(manualScript({KRFakeScanStep::progress(5, 1)}));
    m_FCheck->addFault({KRFakeFileCheckFault::Hold, Reply::START_SCAN_RESPONSE});
    auto process = connection->scan(scanRequest());
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->heldCount() == 1; }));
    // The task number is not known until the start response comes, so the client has to remember
    // the wish. Two calls still make one request, sent when the response supplies the number,
    // while isInterrupted() is already true before that.
    process->interrupt();
    process->interrupt();
    ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
    EXPECT_TRUE(m_FCheck->records(Request::INTERRUPT_SCAN_REQUEST).isEmpty());
    EXPECT_TRUE(process->isInterrupted());

    m_FCheck->releaseHeld();
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    const auto interrupts = m_FCheck->records(Request::INTERRUPT_SCAN_REQUEST);
    ASSERT_EQ(interrupts.size(), 1);
    EXPECT_EQ(interrupts.first().request.task_id(), quint32(process->uid()));
    // An accepted interruption ends the scan as cancelled in the input/output domain, whereas a
    // refused one, further down, ends it with the file checker's own code.
    EXPECT_TRUE(process->error()->is(KRIOErrorDomain, KRIOErrorCancelled));

    // An interrupted scan arms no withdrawal of the scan-info subscription.
    auto flow = connection->flowScanProcess();
    // The flow request serves as a later message on the same channel: once it has arrived, a
    // withdrawal sent before it would be in the records as well.
    ASSERT_TRUE(waitForRequests(Request::OPEN_FLOW_REQUEST));
    EXPECT_TRUE(m_FCheck->records(Request::UNSUBSCRIBE_FROM_SCAN_INFO).isEmpty());

    // A refused interruption ends the scan with the refusal.
    m_FCheck->queueScanScript(manualScript({}));
    m_FCheck->setInterruptError(vk::EC_INVALID_STATE);
    auto next = connection->scan(scanRequest());
    ASSERT_TRUE(KRTest::waitFor([&] { return next->uid() != 1 && !m_FCheck->runningTasks().isEmpty(); }));
    next->interrupt();
    ASSERT_TRUE(KRTest::waitFor([&] { return next->isFinished(); }));
    EXPECT_TRUE(next->error()->is(KRVKErrorDomain, vk::EC_INVALID_STATE));
}

TEST_F(FCheckConnection, EachThreatActionSendsItsRequestFromAClearedMessage)
{
    auto connection = connect(QByteArrayLiteral("secret-token"));
    subscribe(connection);
    auto threats = connection->threatRegistry();
    const quint32 infection = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/virus")));
    // An infection cannot be ignored, so the ignore case needs a record of a type that allows it.
    const quint32 adware = m_FCheck->addThreat(
        KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/ads"), QStringLiteral("Adware.Fake"), vk::SE_ADWARE));
    auto virus = waitForRecord(threats, threatUuid(infection));
    auto ads = waitForRecord(threats, threatUuid(adware));
    ASSERT_TRUE(virus && ads);

    const struct
    {
        unsigned action;
        bool adwareRecord;
        int tag;
    } cases[] = {
        {KRActionCure, false, Request::CURE_THREAT_REQUEST},
        {KRActionQuarantine, false, Request::QUARANTINE_THREAT_REQUEST},
        {KRActionDelete, false, Request::DELETE_THREAT_REQUEST},
        {KRActionNeutralize, false, Request::NEUTRALIZE_THREAT_REQUEST},
        {KRActionIgnore, true, Request::IGNORE_THREAT_REQUEST},
    };
    m_FCheck->addFault({KRFakeFileCheckFault::Drop, Reply::THREATS_OP_RESPONSE, 0, 0, -1});
    // Failing actions keep the records actionable.
    for (const auto &c : cases)
        m_FCheck->setActionResult(c.tag, vk::EC_RECORD_BUSY);
    KRActionSet set = KRActionSet::defaultActionSet();
    // Makes the set differ from the default one, so the neutralize request proves that it carries
    // the set handed over with the action.
    set.setAction(KRActionDelete, KRThreatTypeInfection);
    for (const auto &c : cases) {
        // A scan request first: nothing of it travels with the action.
        connection->scan(scanRequest());
        act(threats, c.adwareRecord ? ads : virus, c.action, [](const KRErrorOpt &) {}, std::nullopt, set);
        ASSERT_TRUE(waitForRequests(c.tag)) << c.tag;
        const KRFakeFileCheckRecord sent = m_FCheck->records(c.tag).first();
        fc::ClientMessage expected;
        expected.set_tag(static_cast<Request::ClientMessageTag>(c.tag));
        expected.set_origin(vk::APP_MAC_GUI);
        expected.set_pid(quint32(::getpid()));
        // The serial depends on the operations before, so it is copied from what was sent; the
        // other fields are built here. Comparing the serialized bytes also finds fields that
        // should not be there, such as the scan request sent just before.
        expected.set_serial(sent.request.serial());
        expected.set_threat_id(c.adwareRecord ? adware : infection);
        // Only neutralize takes the whole action set along. The other requests name their action
        // by the tag and would differ from the expected bytes if they carried a set.
        if (c.action == KRActionNeutralize)
            *expected.mutable_actions() = set.fcActionSet();
        EXPECT_EQ(sent.request.SerializeAsString(), expected.SerializeAsString()) << sent.request.DebugString();
        EXPECT_TRUE(sent.hadToken);
    }
    EXPECT_EQ(m_FCheck->records(Request::NEUTRALIZE_THREAT_REQUEST).size(), 1) << "one request, not one per action";
}

TEST_F(FCheckConnection, AnActionTheRecordDoesNotAllowFailsOnALaterTurnAndSendsNothing)
{
    auto connection = connect();
    subscribe(connection);
    auto threats = connection->threatRegistry();
    auto quarantine = connection->quarantine();
    const quint32 infection = m_FCheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/virus")));
    const QString entryId = m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/tmp/q")));
    auto virus = waitForRecord(threats, threatUuid(infection));
    auto entry = waitForRecord(quarantine, entryUuid(entryId));
    ASSERT_TRUE(virus && entry);
    const int before = m_FCheck->records().size();

    const struct
    {
        KRFileThreatRegistry::Ptr registry;
        KRFileThreatPtr record;
        unsigned action;
    } cases[] = {
        {threats, virus, KRActionIgnore},     // an infection is not ignored
        {threats, virus, KRActionRestore},    // threats are not restored
        {quarantine, entry, KRActionIgnore},  // entries are deleted, restored or cured
        {quarantine, entry, KRActionNone},
    };
    // The client refuses these itself, without asking the file checker, but in the same form as a
    // real answer: on a later turn and with a code from the file checker's domain. A caller thus
    // needs no second path for an immediate failure.
    for (const auto &c : cases) {
        auto outcome = std::make_shared<Outcome>();
        act(c.registry, c.record, c.action, record(outcome));
        EXPECT_FALSE(outcome->done()) << c.action;
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome->done(); }));
        ASSERT_TRUE(outcome->error);
        EXPECT_TRUE(outcome->error->is(KRVKErrorDomain, vk::EC_INVALID_OPERATION)) << c.action;
    }
    ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
    EXPECT_EQ(m_FCheck->records().size(), before);
}

TEST_F(FCheckConnection, RestoreToAChosenFolderTakesTheFileNameOnlyWhenItStaysThere)
{
    auto connection = connect();
    subscribe(connection);
    auto quarantine = connection->quarantine();
    // With a directory, the target is that directory plus the last part of the entry's path, so
    // /Users/a/x.doc becomes /restore/D/x.doc with or without the closing slash. A last part that
    // is empty, . or .. names no file inside the directory and is refused. Without a directory the
    // request goes out with no restore path.
    const struct
    {
        QString path;
        std::optional<QString> directory;
        std::optional<QString> restorePath; // none: refused, nothing sent
    } cases[] = {
        {QStringLiteral("/Users/a/x.doc"), QStringLiteral("/restore/D"), QStringLiteral("/restore/D/x.doc")},
        {QStringLiteral("/Users/a/x.doc"), QStringLiteral("/restore/D/"), QStringLiteral("/restore/D/x.doc")},
        {QStringLiteral("/Users/a/x.doc"), std::nullopt, std::nullopt},
        {QStringLiteral("/Users/a/"), QStringLiteral("/restore/D"), std::nullopt},
        {QStringLiteral("/Users/a/.."), QStringLiteral("/restore/D"), std::nullopt},
        {QStringLiteral("/Users/a/."), QStringLiteral("/restore/D"), std::nullopt},
        {QStringLiteral(".."), QStringLiteral("/restore/D"), std::nullopt},
        {QString(), QStringLiteral("/restore/D"), std::nullopt},
    };
    m_FCheck->addFault({KRFakeFileCheckFault::Drop, Reply::QUARANTINE_OP_RESPONSE, 0, 0, -1});
    for (const auto &c : cases) {
        vk::QEntry message = KRFakeFileCheck::makeQuarantineEntry(c.path);
        const QString entryId = m_FCheck->addQuarantineEntry(message);
        auto entry = waitForRecord(quarantine, entryUuid(entryId));
        ASSERT_TRUE(entry) << c.path;
        const int sent = m_FCheck->records(Request::RESTORE_QENTRY_REQUEST).size();
        auto outcome = std::make_shared<Outcome>();
        act(quarantine, entry, KRActionRestore, record(outcome), c.directory);
        // A row without a restore path is a refusal only if a directory was chosen. The row that
        // has neither is a plain restore, which is sent.
        const bool refused = c.directory && !c.restorePath;
        if (refused) {
            ASSERT_TRUE(KRTest::waitFor([&] { return outcome->done(); })) << c.path;
            EXPECT_TRUE(outcome->error->is(KRVKErrorDomain, vk::EC_INVALID_OPERATION)) << c.path;
            // A following request shows that nothing went before it.
            act(quarantine, entry, KRActionDelete, [](const KRErrorOpt &) {});
            ASSERT_TRUE(waitForRequests(Request::DELETE_QENTRY_REQUEST, 1));
            EXPECT_EQ(m_FCheck->records(Request::RESTORE_QENTRY_REQUEST).size(), sent) << c.path;
            // The next refused row again waits for a first delete request, and one left over from
            // this row would end that wait too early. Since the restore requests go too, sent is
            // counted afresh in each round.
            m_FCheck->clearRecords();
            continue;
        }
        ASSERT_TRUE(waitForRequests(Request::RESTORE_QENTRY_REQUEST, sent + 1)) << c.path;
        const fc::ClientMessage request = m_FCheck->records(Request::RESTORE_QENTRY_REQUEST).last().request;
        EXPECT_EQ(request.chunk_id(), "chunk-1");
        EXPECT_EQ(QString::fromStdString(request.entry_id()), entryId);
        // Quarantine requests name their entry by chunk and entry id and carry neither origin nor
        // pid, unlike the threat requests, which have both.
        EXPECT_FALSE(request.has_origin());
        EXPECT_FALSE(request.has_pid());
        if (c.restorePath)
            EXPECT_EQ(QString::fromStdString(request.restore_path()), *c.restorePath);
        else
            EXPECT_FALSE(request.has_restore_path());
    }
}

TEST_F(FCheckConnection, QuarantineRequestsCarryTheChunkIdBytesAsReceived)
{
    auto connection = connect();
    subscribe(connection);
    auto quarantine = connection->quarantine();
    // The length is given in bytes: the two that are not valid UTF-8 and the six of "/chunk" make
    // 8.
    const QByteArray chunk("\xff\xfe/chunk", 8); // not UTF-8: shown as text, sent back as bytes
    m_FCheck->setQuarantineChunk(chunk);
    const QString entryId = m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/a/b")));
    // The registry's key is text, so it uses the printable form of the chunk. The record keeps the
    // bytes beside it, as the next check shows.
    auto entry = waitForRecord(quarantine, QStringLiteral("q:%1:%2").arg(KRQuarantineChunkText(chunk), entryId));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->qchunkIDData(), chunk);
    act(quarantine, entry, KRActionDelete, [](const KRErrorOpt &) {});
    ASSERT_TRUE(waitForRequests(Request::DELETE_QENTRY_REQUEST, 1));
    const fc::ClientMessage request = m_FCheck->records(Request::DELETE_QENTRY_REQUEST).last().request;
    // A way through QString would replace the two invalid bytes, and the id sent back would no
    // longer match the file checker's chunk. That is why the request must be built from the bytes
    // and not from the key.
    EXPECT_EQ(QByteArray::fromStdString(request.chunk_id()), chunk);
}

TEST_F(FCheckConnection, TheQuarantineResubscribesWhenVolumesChange)
{
    auto connection = connect();
    const QString entryId = m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/Volumes/USB/x")));
    auto quarantine = connection->quarantine();
    // Made: subscribed, then the observer's first call re-subscribes once.
    ASSERT_TRUE(waitForRecord(quarantine, entryUuid(entryId)));
    ASSERT_TRUE(KRTest::waitFor([&] { return receivedTags().size() >= 3 && !quarantine->inResubscribeState(); }));
    EXPECT_EQ(receivedTags(), (QList<int>{Request::SUBSCRIBE_TO_QUARANTINE, Request::UNSUBSCRIBE_FROM_QUARANTINE,
                                          Request::SUBSCRIBE_TO_QUARANTINE}));
    EXPECT_TRUE(quarantine->isOpen());
    ASSERT_TRUE(waitForRecord(quarantine, entryUuid(entryId)));

    // A mounted volume: emptied at once, refilled by the next notification;
    // every change subscribes again, confirmed or not.
    m_FCheck->addFault({KRFakeFileCheckFault::Hold, Reply::QUARANTINE_UNSUBSCRIBED});
    m_FCheck->clearRecords();
    m_Volumes->change();
    ASSERT_TRUE(KRTest::waitFor([&] { return quarantine->inResubscribeState(); }));
    m_Volumes->change();
    // The entry returns while both confirmations may still be outstanding. The notification after
    // the new subscription refills the registry; the confirmation only ends the re-subscribe
    // state.
    ASSERT_TRUE(waitForRecord(quarantine, entryUuid(entryId)));
    KRTest::drainEvents();
    EXPECT_EQ(receivedTags(), (QList<int>{Request::UNSUBSCRIBE_FROM_QUARANTINE, Request::SUBSCRIBE_TO_QUARANTINE,
                                          Request::UNSUBSCRIBE_FROM_QUARANTINE, Request::SUBSCRIBE_TO_QUARANTINE}));
    m_FCheck->releaseHeld();
    ASSERT_TRUE(KRTest::waitFor([&] { return !quarantine->inResubscribeState(); }));
    // A confirmation that belongs to a re-subscription must not close the registry, although the
    // same message is what completes a close asked for by a caller.
    EXPECT_TRUE(quarantine->isOpen());

    // Entries of a chunk that disappears leave.
    m_FCheck->removeQuarantineChunk(QByteArrayLiteral("chunk-1"));
    ASSERT_TRUE(KRTest::waitFor([&] { return quarantine->count() == 0; }));
}

TEST_F(FCheckConnection, ALongQuarantineListIsMergedOverSeveralTurnsBeforeTheNextMessage)
{
    // Together 1200 entries, enough for several slices. The 100 in the second chunk are removed
    // while the list is on its way, and the 1100 in the first must stay.
    constexpr int kKept = 1100;
    constexpr int kGoing = 100;
    for (int i = 0; i < kKept; ++i)
        m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/q/kept-%1").arg(i)));
    m_FCheck->setQuarantineChunk(QByteArrayLiteral("chunk-2"));
    for (int i = 0; i < kGoing; ++i)
        m_FCheck->addQuarantineEntry(KRFakeFileCheck::makeQuarantineEntry(QStringLiteral("/q/going-%1").arg(i)));
    auto connection = connect();
    auto quarantine = connection->quarantine();
    // Waits until the re-subscription caused by the observer's first call is over, so that the
    // events counted below belong to the one list that the volume change brings.
    ASSERT_TRUE(KRTest::waitFor([&] {
        return quarantine->count() == kKept + kGoing && receivedTags().size() >= 3 && !quarantine->inResubscribeState();
    }));

    // A task that posts itself again counts the loop's turns.
    auto turns = std::make_shared<int>(0);
    auto ticking = std::make_shared<bool>(true);
    // The function reaches itself by reference, so it can post itself again only while this scope
    // lives. Clearing ticking at the end makes a tick that is still queued return before it uses
    // that reference.
    std::function<void()> tick = [turns, ticking, &tick] {
        if (!*ticking)
            return;
        ++*turns;
        KRScheduler::current().post(0, tick);
    };
    tick();
    QList<int> turnsAtAdd;
    qsizetype countAtRemove = -1;
    KRSubscriptions subscriptions;
    subscriptions += quarantine->subscribe([&](auto &, const KRFileThreatRegistryEventPtr &event) {
        // The re-subscription empties the registry before the list comes, and that removal must
        // not be taken for the chunk's, so a removal counts only after something has been added.
        // The event comes before the entries go, so the count still includes them.
        if (event->type() == KRFileThreatRegistryEventDidAdd)
            turnsAtAdd << *turns;
        else if (event->type() == KRFileThreatRegistryEventWillRemove && countAtRemove < 0 && !turnsAtAdd.isEmpty())
            countAtRemove = quarantine->count();
    });

    // A new subscription brings the whole list again; a removal sent right
    // after it is handled once every entry of the list is in.
    m_FCheck->clearRecords();
    m_Volumes->change();
    // The chunk is removed as soon as the fake has the subscription, which puts the removal
    // directly behind the list. Were it handled between two slices, the later slices could bring
    // back entries that are already gone.
    ASSERT_TRUE(waitForRequests(Request::SUBSCRIBE_TO_QUARANTINE));
    m_FCheck->removeQuarantineChunk(QByteArrayLiteral("chunk-2"));
    ASSERT_TRUE(KRTest::waitFor([&] { return quarantine->count() == kKept && !quarantine->inResubscribeState(); }));
    *ticking = false;

    ASSERT_GT(turnsAtAdd.size(), 1) << "one list, several slices";
    EXPECT_GT(turnsAtAdd.last(), turnsAtAdd.first()) << "the loop turns between the slices";
    EXPECT_EQ(countAtRemove, kKept + kGoing) << "the removal comes after the whole list";
    EXPECT_TRUE(quarantine->isOpen());
}

TEST_F(FCheckConnection, ClosingRegistriesUnsubscribesAndTheNextGetterMakesANewOne)
{
    auto connection = connect();
    subscribe(connection);
    auto quarantine = connection->quarantine();
    // Subscribed by the connection already; the volumes' first call re-subscribes.
    ASSERT_TRUE(KRTest::waitFor([&] {
        return m_FCheck->records(Request::SUBSCRIBE_TO_QUARANTINE).size() == 2 && !quarantine->inResubscribeState();
    }));

    // The quarantine stays until the file checker confirms.
    m_FCheck->addFault({KRFakeFileCheckFault::Hold, Reply::QUARANTINE_UNSUBSCRIBED});
    // The quarantine closes in two steps. isClosed() is true at once and the volume subscription
    // ends without waiting, but isOpen() turns false only when the file checker has confirmed.
    // Until then the getter returns the same object, and only afterwards a new one.
    quarantine->close();
    EXPECT_TRUE(quarantine->isClosed());
    EXPECT_EQ(connection->quarantine(), quarantine);
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->heldCount() == 1; }));
    EXPECT_EQ(m_Volumes->subscriberCount(), 0);
    m_FCheck->releaseHeld();
    ASSERT_TRUE(KRTest::waitFor([&] { return !quarantine->isOpen(); }));
    EXPECT_TRUE(quarantine->error()->is(KRIOErrorDomain, KRIOErrorCancelled));
    auto again = connection->quarantine();
    EXPECT_NE(again, quarantine);
    EXPECT_TRUE(again->isOpen());

    // Closing the threat registry closes the current-scan registry with it.
    auto threats = connection->threatRegistry();
    auto current = connection->currentScanRegistry();
    m_FCheck->clearRecords();
    // Unlike the quarantine, the threat registry does not wait for a confirmation: when close()
    // returns, it and the current-scan registry are both closed, and the unsubscription goes out
    // behind them.
    threats->close();
    EXPECT_FALSE(threats->isOpen());
    EXPECT_FALSE(current->isOpen());
    EXPECT_TRUE(current->error()->is(KRIOErrorDomain, KRIOErrorCancelled));
    ASSERT_TRUE(waitForRequests(Request::UNSUBSCRIBE_FROM_THREATS));
    auto newThreats = connection->threatRegistry();
    EXPECT_NE(newThreats, threats);
    ASSERT_TRUE(waitForRequests(Request::SUBSCRIBE_TO_THREATS));

    // The current-scan registry alone: closed and replaced, the threat registry untouched.
    auto scanRegistry = connection->currentScanRegistry();
    scanRegistry->close();
    EXPECT_FALSE(scanRegistry->isOpen());
    EXPECT_NE(connection->currentScanRegistry(), scanRegistry);
    // The tie runs one way only. Closing the current-scan registry leaves the threat registry
    // open, whereas closing the threat registry took both down above.
    EXPECT_TRUE(newThreats->isOpen());
}

TEST_F(FCheckConnection, AFlowOpensStreamsAndCloses)
{
    auto connection = connect();
    subscribe(connection);
    auto threats = connection->threatRegistry();
    m_FCheck->setFlowThreat(QByteArrayLiteral("/tmp/flow/bad"), KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/flow/bad")));
    m_FCheck->addFault({KRFakeFileCheckFault::Hold, Reply::OPEN_FLOW_RESPONSE});
    auto flow = connection->flowScanProcess();
    // While a flow is open or being opened, the getter returns that same flow, so a second call
    // does not send another open request.
    EXPECT_EQ(connection->flowScanProcess(), flow);
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->heldCount() == 1; }));
    EXPECT_EQ(m_FCheck->records(Request::OPEN_FLOW_REQUEST).size(), 1);
    const fc::ClientMessage open = m_FCheck->records(Request::OPEN_FLOW_REQUEST).first().request;
    EXPECT_TRUE(open.has_flow_options());
    // The options are present in the request but empty, 0 bytes long; the settings of the flow
    // travel later.
    EXPECT_EQ(open.flow_options().ByteSizeLong(), 0u);
    EXPECT_EQ(open.origin(), vk::APP_MAC_GUI);

    KRScanSettings settings;
    settings.setTimeout(12);
    settings.setCheckArchives(true);
    // The answer to the open request is still held, so the flow is not ready. Settings and paths
    // given now have to be kept and sent once it is, which the checks after releaseHeld() confirm
    // at the fake.
    flow->setSettings(settings);
    flow->scan({QByteArrayLiteral("/tmp/flow/a"), QByteArrayLiteral("/tmp/flow/bad")});
    m_FCheck->releaseHeld();
    ASSERT_TRUE(KRTest::waitFor([&] { return flow->isReady(); }));
    const int id = m_FCheck->connectionIds().last();
    ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->flowPaths(id).size() == 2; }));
    const auto options = m_FCheck->flowOptions(id);
    ASSERT_TRUE(options);
    // The timeout is sent in milliseconds, so 12 s are 12000. Archives are switched on and get
    // level 8; mail was left off, as in fresh settings, and gets level 0.
    EXPECT_EQ(options->scan_timeout_ms(), 12000u);
    EXPECT_EQ(options->archive_max_level(), 8u);
    EXPECT_EQ(options->mail_max_level(), 0u);
    ASSERT_TRUE(KRTest::waitFor([&] { return threats->count() == 1; })) << "a streamed path found a threat";

    flow->interrupt();
    ASSERT_TRUE(KRTest::waitFor([&] { return flow->isFinished(); }));
    EXPECT_TRUE(flow->error()->is(KRIOErrorDomain, KRIOErrorCancelled));
    flow->scan({QByteArrayLiteral("/tmp/flow/late")});
    flow->setSettings(settings);

    // Interrupted before it is ready: closed as soon as it is.
    m_FCheck->clearRecords();
    auto second = connection->flowScanProcess();
    // A finished flow is not handed out again, so the getter opens another one each time a flow
    // has ended.
    EXPECT_NE(second, flow);
    second->interrupt();
    ASSERT_TRUE(KRTest::waitFor([&] { return second->isFinished(); }));
    EXPECT_EQ(receivedTags(id), (QList<int>{Request::OPEN_FLOW_REQUEST, Request::CLOSE_FLOW_REQUEST}));

    // An alarm ends a flow with the file checker's error.
    auto third = connection->flowScanProcess();
    ASSERT_TRUE(KRTest::waitFor([&] { return third->isReady(); }));
    m_FCheck->sendFlowAlarm(vk::EC_SCAN_LIMIT_REACHED);
    ASSERT_TRUE(KRTest::waitFor([&] { return third->isFinished(); }));
    EXPECT_TRUE(third->error()->is(KRVKErrorDomain, vk::EC_SCAN_LIMIT_REACHED));
}

TEST_F(FCheckConnection, ReplacingTheTokenRevokesTheOneHeld)
{
    auto connection = connect();
    // No token is held at first, so this call revokes nothing. After that each change revokes the
    // value it replaces: "second" revokes "first", and the empty value revokes "second". The list
    // is complete without a turn of the loop, since the daemon is asked inside setAuthToken().
    connection->setAuthToken(QByteArrayLiteral("first"));
    EXPECT_TRUE(m_ConfigD->revokedTokens.isEmpty());
    connection->setAuthToken(QByteArrayLiteral("second"));
    connection->setAuthToken(std::nullopt);
    EXPECT_EQ(m_ConfigD->revokedTokens, (QList<QByteArray>{"first", "second"}));
    EXPECT_FALSE(connection->authToken());

    m_FCheck->queueScanScript(manualScript({}));
    // Sent after the token was taken away, so the request must go without one: the connection uses
    // the token it holds at the moment of sending, not the one it had before.
    connection->scan(scanRequest());
    ASSERT_TRUE(waitForRequests(Request::START_SCAN_REQUEST));
    EXPECT_FALSE(m_FCheck->records(Request::START_SCAN_REQUEST).first().hadToken);
}
