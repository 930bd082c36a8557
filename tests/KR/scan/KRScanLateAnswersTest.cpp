// Answers of the file checker to a scan's start and interruption that come
// after their limits, against the fake file checker on the test clock.
#include "FCheckTestSupport.h"

#include "base/KRScheduler.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"

using namespace FCheckTest;
using Request = fc::ClientMessage;
using Reply = fc::ServerMessage;

namespace {

KRScanRequest lateAnswersScanRequest()
{
    KRScanRequest request;
    request.setPaths({QStringLiteral("/tmp/scan-me")});
    request.setSettings(KRScanSettings::defaultScanSettings());
    return request;
}

using ScanLateAnswers = FCheckFixture;

// Lets the time pass a second at a time, the file checker answering what
// it is asked meanwhile.
void letTimePass(KRFakeScheduler &clock, KRFakeFileCheck &fcheck, double seconds)
{
    for (double passed = 0; passed < seconds; passed += 1.0) {
        clock.advance(std::min(1.0, seconds - passed));
        KRTest::wireBarrier(fcheck);
        KRTest::drainEvents();
    }
}

} // namespace

// A start the file checker accepts only after the client gave up on it:
// the scan ended as one that did not start, and the task the file checker
// runs after all is interrupted at once, nothing of it shown on the scan.
// A late refusal needs no interruption.
TEST_F(ScanLateAnswers, AStartAcceptedAfterItsLimitIsInterruptedAtOnce)
{
    struct Case
    {
        const char *name;
        bool refused;
    };
    for (const Case &c : {Case{"accepted late", false}, Case{"refused late", true}}) {
        SCOPED_TRACE(c.name);
        auto connection = connect();
        subscribe(connection);
        KRFakeScanScript script = manualScript({KRFakeScanStep::progress(50, 10)});
        if (c.refused)
            script.startError = vk::EC_NOT_READY;
        m_FCheck->queueScanScript(script);
        m_FCheck->addFault({KRFakeFileCheckFault::Hold, Reply::START_SCAN_RESPONSE});
        auto process = connection->scan(lateAnswersScanRequest());
        ASSERT_TRUE(process);
        ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->heldCount() == 1; }));

        letTimePass(m_Clock, *m_FCheck, KRFCheckConnection::kScanStartTimeLimit - 0.5);
        EXPECT_FALSE(process->isFinished()) << "not before its limit";
        letTimePass(m_Clock, *m_FCheck, 0.5);
        ASSERT_TRUE(process->isFinished());
        EXPECT_TRUE(process->isStartUnanswered());
        EXPECT_TRUE(process->error()->is(KRIOErrorDomain, KRIOErrorTimedOut));
        EXPECT_FALSE(process->task());
        EXPECT_TRUE(connection->scanProcesses().isEmpty());
        EXPECT_TRUE(m_FCheck->records(Request::INTERRUPT_SCAN_REQUEST).isEmpty());

        const QList<quint32> running = m_FCheck->runningTasks();
        m_FCheck->releaseHeld();
        ASSERT_TRUE(KRTest::wireBarrier(*m_FCheck));
        KRTest::drainEvents();
        if (!c.refused) {
            ASSERT_EQ(running.size(), 1);
            ASSERT_TRUE(KRTest::waitFor([&] { return m_FCheck->runningTasks().isEmpty(); }))
                << "the late task was interrupted";
            const auto interrupts = m_FCheck->records(Request::INTERRUPT_SCAN_REQUEST);
            ASSERT_EQ(interrupts.size(), 1);
            EXPECT_EQ(interrupts.first().request.task_id(), running.first());
        } else {
            EXPECT_TRUE(m_FCheck->records(Request::INTERRUPT_SCAN_REQUEST).isEmpty());
        }
        // The scan stays as it ended: nothing of the late task is shown on it.
        EXPECT_TRUE(process->isStartUnanswered());
        EXPECT_TRUE(process->error()->is(KRIOErrorDomain, KRIOErrorTimedOut));
        EXPECT_EQ(process->countTotal(), 0u);
        EXPECT_FALSE(process->task());
        EXPECT_TRUE(connection->scanProcesses().isEmpty());
        EXPECT_TRUE(connection->isOpen());

        m_FCheck->clearRecords();
        connection->close();
        ASSERT_TRUE(KRTest::waitFor([&] { return !connection->isOpen(); }));
        m_FCheck->clearFaults();
    }
}

// An interruption the file checker leaves unanswered past its limit: the
// scan is not taken as stopped; it runs on as its infos say, may be
// stopped again (a new request), and a late answer still ends it.
TEST_F(ScanLateAnswers, AnUnansweredInterruptionLeavesTheScanRunning)
{
    auto connection = connect();
    subscribe(connection);
    m_FCheck->queueScanScript(
        manualScript({KRFakeScanStep::progress(100, 10), KRFakeScanStep::progress(100, 40)}));
    auto process = connection->scan(lateAnswersScanRequest());
    ASSERT_TRUE(KRTest::waitFor([&] { return process->task().has_value(); }));
    const quint32 task = *process->task();
    int changes = 0;
    KRSubscriptions subscriptions;
    subscriptions += process->subscribe([&changes] { ++changes; });
    KRTest::drainEvents();
    const int before = changes;

    // The file checker takes the interruption up only 100 s after it came,
    // scanning on meanwhile.
    m_FCheck->setAnswerDelay(Request::INTERRUPT_SCAN_REQUEST, 100);
    process->interrupt();
    ASSERT_TRUE(waitForRequests(Request::INTERRUPT_SCAN_REQUEST));
    EXPECT_TRUE(process->isInterrupted());

    letTimePass(m_Clock, *m_FCheck, KRFCheckConnection::kInterruptTimeLimit - 0.5);
    EXPECT_TRUE(process->isInterrupted()) << "not before its limit";
    EXPECT_FALSE(process->isStopUnconfirmed());
    letTimePass(m_Clock, *m_FCheck, 0.5);
    EXPECT_FALSE(process->isFinished());
    EXPECT_FALSE(process->isInterrupted());
    EXPECT_TRUE(process->isStopUnconfirmed());
    EXPECT_GT(changes, before) << "its followers are told";
    EXPECT_TRUE(connection->isOpen());

    // Its infos still count.
    ASSERT_TRUE(m_FCheck->advanceScan(task));
    ASSERT_TRUE(KRTest::waitFor([&] { return process->countProcessed() == 10; }));
    EXPECT_FALSE(process->isFinished());

    // Stop again: a new request.
    process->interrupt();
    ASSERT_TRUE(waitForRequests(Request::INTERRUPT_SCAN_REQUEST, 2));
    EXPECT_TRUE(process->isInterrupted());
    EXPECT_FALSE(process->isStopUnconfirmed());
    EXPECT_EQ(m_FCheck->records(Request::INTERRUPT_SCAN_REQUEST).last().request.task_id(), task);

    // The first answer, late: taken as usual.
    letTimePass(m_Clock, *m_FCheck, 100 - KRFCheckConnection::kInterruptTimeLimit);
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    EXPECT_TRUE(process->error()->is(KRIOErrorDomain, KRIOErrorCancelled));
    EXPECT_FALSE(process->isEndUnknown());
    EXPECT_TRUE(connection->scanProcesses().isEmpty());
}
