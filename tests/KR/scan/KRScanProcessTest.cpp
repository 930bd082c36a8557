// Scan requests, scan processes and their list, the operation list and flow
// processes, without a file checker.
#include "FCheckTestSupport.h"

#include "base/NSString+KR.h"
#include "KR/scan/KROperationList.h"
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "KR/vk/NSError+KRComponent.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <limits>
#include <unistd.h>

using namespace FCheckTest;

namespace {

// Leaves progress, result, threats and errors unset, which the process must read differently from
// messages that are present but hold zeros.
fc::ScanInfo info(quint32 task, fc::ScanState state)
{
    fc::ScanInfo message;
    message.set_task_id(task);
    message.set_state(state);
    return message;
}

// The first mutable_progress() call creates the progress part, so it is present even when the
// counts are 0.
fc::ScanInfo progressInfo(quint32 task, quint64 total, quint64 scanned, bool traverseDone)
{
    fc::ScanInfo message = info(task, fc::SCAN_STATE_RUNNING);
    message.mutable_progress()->set_files_to_scan(total);
    message.mutable_progress()->set_files_scanned(scanned);
    message.mutable_progress()->set_traverse_done(traverseDone);
    message.mutable_progress()->set_scanning_now("/home/a/file");
    return message;
}

// The id goes into the path as well, so threats with different ids also differ in their paths. Id
// 7 is known to the process as "t:7".
vk::FileThreat threatMessage(quint32 id)
{
    vk::FileThreat threat = KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/t%1").arg(id));
    threat.set_threat_id(id);
    return threat;
}

// Counts the calls of a process's signals.
struct SignalCount
{
    int changes = 0;
    int finishes = 0;
};

} // namespace

// Builds the request from real files on disk, because resolving the symbolic link needs a link
// that exists.
TEST(KRScanRequestTest, TheScanTaskCarriesTheSettingsPathsAndThisProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString real = dir.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(real));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));

    KRScanSettings settings;
    settings.setTimeout(2.5);
    settings.setCheckArchives(true);
    settings.setCheckEmails(false);
    settings.setActionSet(KRActionSet::defaultActionSet());
    KRScanRequest request;
    request.setSettings(settings);
    request.setCheckProcesses(true);
    request.setPaths({link});
    // Besides the ".." step, this path names an entry that was never created; normalizing must
    // still resolve the part that exists and keep "/skip" at its end.
    request.setExcludedPaths({dir.filePath(QStringLiteral("real/../real/skip"))});

    const fc::ScanRequest task = request.fcScanRequest();
    EXPECT_EQ(task.origin(), vk::APP_MAC_GUI);
    EXPECT_EQ(task.origin_pid(), quint32(::getpid()));
    EXPECT_EQ(task.scan_timeout_ms(), 2500u);
    EXPECT_EQ(task.archive_max_level(), 8u);
    // Switching mail off has to be sent as an explicit 0. An absent field would leave the file
    // checker with the schema's default instead.
    ASSERT_TRUE(task.has_mail_max_level());
    EXPECT_EQ(task.mail_max_level(), 0u);
    EXPECT_TRUE(task.scan_processes());
    ASSERT_EQ(task.included_path_size(), 1);
    EXPECT_EQ(QString::fromStdString(task.included_path(0)), KR::normalizedPath(link));
    // The link and its target normalize to the same path, which shows that the task carries the
    // resolved directory and not the link.
    EXPECT_EQ(QString::fromStdString(task.included_path(0)), KR::normalizedPath(real));
    ASSERT_EQ(task.excluded_path_size(), 1);
    EXPECT_EQ(QString::fromStdString(task.excluded_path(0)), KR::normalizedPath(real) + QStringLiteral("/skip"));
    ASSERT_TRUE(task.has_actions());
    // Protobuf messages have no equality operator, so the serialized bytes are compared.
    EXPECT_EQ(task.actions().SerializeAsString(), KRActionSet::defaultActionSet().fcActionSet().SerializeAsString());
    // The rest keeps the schema's defaults.
    EXPECT_FALSE(task.has_heuristic_analysis());
    EXPECT_FALSE(task.has_packer_max_level());
    EXPECT_FALSE(task.has_container_max_level());
    EXPECT_FALSE(task.has_max_compression_ratio());

    // Copies do not share state.
    KRScanRequest copy = request;
    copy.setPaths({});
    EXPECT_EQ(request.paths().size(), 1);
}

// Fractions are cut off, not rounded: 1.9999 s is 1999 ms. Negative values and NaN give 0, and
// 1e12 s, which is 1e15 ms, stops at the largest 32-bit value, 4294967295. The limits must be
// applied before the conversion, since casting a double that does not fit the integer type is
// undefined in C++.
TEST(KRScanRequestTest, TimeOutsBecomeWholeMillisecondsWithinTheField)
{
    const struct
    {
        double seconds;
        quint32 milliseconds;
    } cases[] = {
        {0, 0},
        {1.9999, 1999},
        {3600, 3600000},
        {-5, 0},
        {std::nan(""), 0},
        {1e12, std::numeric_limits<quint32>::max()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<quint32>::max()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KR::millisecondsFromSeconds(c.seconds), c.milliseconds) << c.seconds;
}

// The estimate assumes a steady rate: 50 of 200 files in 30 s leaves 150 files, so 30 * 150 / 50 =
// 90 s. It is -1, for unknown, while the traverse still runs, because the total may grow, and when
// nothing has been scanned, because there is no rate to divide by.
TEST(KRScanProcessTest, ProgressAndRemainingTime)
{
    const struct
    {
        quint64 total;
        quint64 scanned;
        bool traverseDone;
        bool finished;
        // A percentage, 50 of 200 being 25. It is -1 while the total is 0 and the scan runs; a
        // finished scan reads 100 even with a total of 0.
        double progress;
        double remain; // after 30 s
    } cases[] = {
        {0, 0, false, false, -1.0, -1.0},
        {200, 50, true, false, 25.0, 90.0},
        {200, 50, false, false, 25.0, -1.0},
        {200, 0, true, false, 0.0, -1.0},
        {200, 200, true, true, 100.0, 0.0},
        {0, 0, false, true, 100.0, -1.0},
    };
    for (const auto &c : cases) {
        // A new clock for each case, created before the process, so that exactly 30 s pass between
        // the process's start and the checks.
        KRFakeScheduler clock;
        auto process = KRScanProcess::create(KRScanRequest());
        process->update(progressInfo(1, c.total, c.scanned, c.traverseDone));
        // Success is also delivered as an error object, with code EC_OK; setting it is what
        // finishes the process.
        if (c.finished)
            process->setError(KR::errorWithVKErrorCode(vk::EC_OK));
        clock.advance(30);
        EXPECT_DOUBLE_EQ(process->progress(), c.progress) << c.total << "/" << c.scanned;
        EXPECT_DOUBLE_EQ(process->remainTime(), c.remain) << c.total << "/" << c.scanned;
    }
}

TEST(KRScanProcessTest, AnInfoTakesStateProgressErrorsAndThreats)
{
    auto process = KRScanProcess::create(KRScanRequest());
    EXPECT_TRUE(process->isPending());

    fc::ScanInfo first = progressInfo(4, 10, 3, true);
    *first.add_threat() = threatMessage(7);
    *first.add_threat() = threatMessage(8);
    // A report with an error describes a path that could not be scanned. It is collected in the
    // process's errors and does not end the scan.
    vk::ScanReport unreadable;
    unreadable.set_object("/tmp/locked");
    unreadable.set_error(vk::SE_NO_ACCESS);
    *first.add_error() = unreadable;
    process->update(first);
    EXPECT_FALSE(process->isPending());
    EXPECT_TRUE(process->isTraverseDone());
    EXPECT_EQ(process->countTotal(), 10u);
    EXPECT_EQ(process->countProcessed(), 3u);
    EXPECT_EQ(process->nowScanning(), QStringLiteral("/home/a/file"));
    EXPECT_EQ(process->threatsUuidDelta(), (QSet<QString>{QStringLiteral("t:7"), QStringLiteral("t:8")}));
    EXPECT_EQ(process->threatsCount(), 2);
    for (const char *uuid : {"t:7", "t:8"})
        EXPECT_TRUE(process->hasReportedThreat(QString::fromLatin1(uuid))) << uuid;
    // The match is on the exact text, not on the number: "t:07" is refused although it would parse
    // as 7, as are another prefix and an id with no digits.
    for (const char *uuid : {"t:9", "t:07", "q:7", "t:"})
        EXPECT_FALSE(process->hasReportedThreat(QString::fromLatin1(uuid))) << uuid;
    ASSERT_EQ(process->errors().size(), 1);
    EXPECT_EQ((*process->errors().begin())->path(), QStringLiteral("/tmp/locked"));

    // No progress: counts 0, traverse not done, nothing scanned now. No
    // threats: the delta empties, the whole set stays.
    process->update(info(4, fc::SCAN_STATE_PENDING));
    // The state follows the latest info, so a process that was running can go back to pending.
    EXPECT_TRUE(process->isPending());
    EXPECT_FALSE(process->isTraverseDone());
    EXPECT_EQ(process->countTotal(), 0u);
    EXPECT_EQ(process->countProcessed(), 0u);
    EXPECT_TRUE(process->nowScanning().isEmpty());
    EXPECT_TRUE(process->threatsUuidDelta().isEmpty());
    EXPECT_EQ(process->threatsCount(), 2);
    EXPECT_FALSE(process->isFinished());
}

// A finished process must have an error whatever the last info held, so callers can read
// error()->code() without first checking for a result. Code 0 stands for success, and also for an
// end that came without a result.
TEST(KRScanProcessTest, EveryFinishedScanCarriesItsEndError)
{
    const struct
    {
        const char *name;
        std::optional<int> finalStatus; // none: state 3 without a result
        int code;
    } cases[] = {
        {"no result", std::nullopt, 0},
        {"success", vk::EC_OK, 0},
        {"listed failure", vk::EC_NO_VIRUS_BASES, vk::EC_NO_VIRUS_BASES},
        {"unlisted code", 250, 250},
    };
    for (const auto &c : cases) {
        auto process = KRScanProcess::create(KRScanRequest());
        fc::ScanInfo last = info(1, fc::SCAN_STATE_FINISHED);
        if (c.finalStatus) {
            last.mutable_result()->set_stop_time(1);
            // Codes outside the enum cannot go through the typed setter, so they take the
            // hand-encoded path below.
            if (vk::ErrorCode_IsValid(*c.finalStatus)) {
                last.mutable_result()->set_final_status(static_cast<vk::ErrorCode>(*c.finalStatus));
            } else {
                // What a newer file checker may send: kept among the unknown fields.
                fc::ScanResult result;
                result.set_stop_time(1);
                // The partial variant is used because the final status is left out at this point;
                // it is appended by hand as raw bytes.
                std::string encoded = result.SerializePartialAsString();
                encoded += char(0x10); // field 2, varint
                // A varint carries seven bits per byte, lowest first, with the top bit set on all
                // but the last. 250 becomes 0xFA (0x7A with the top bit) and then 0x01. Two bytes
                // are enough for codes up to 16383.
                encoded += char((*c.finalStatus & 0x7f) | 0x80);
                encoded += char(*c.finalStatus >> 7);
                last.clear_result();
                // The parser does not store an unlisted value in the enum field, so the 250
                // expected below can only have been read from the unknown fields.
                ASSERT_TRUE(last.mutable_result()->ParsePartialFromString(encoded));
            }
        }
        process->update(last);
        ASSERT_TRUE(process->isFinished()) << c.name;
        ASSERT_TRUE(process->error()) << c.name;
        EXPECT_EQ(process->error()->domain(), KRVKErrorDomain) << c.name;
        EXPECT_EQ(process->error()->code(), c.code) << c.name;
        EXPECT_DOUBLE_EQ(process->progress(), 100.0);
    }
}

// Followers can rely on this order: by the time the finished callback runs, the change callback
// has already been called for the final state.
TEST(KRScanProcessTest, TheChangeSignalFiresALastTimeThenTheFinishedSignal)
{
    auto process = KRScanProcess::create(KRScanRequest());
    auto count = std::make_shared<SignalCount>();
    // The callbacks hold this by reference, so it is declared before the subscriptions and
    // outlives them.
    QStringList order;
    KRSubscriptions subscriptions;
    subscriptions += process->subscribe([count, &order] {
        ++count->changes;
        order << QStringLiteral("change");
    });
    subscriptions += process->waitForFinished([count, &order] {
        ++count->finishes;
        order << QStringLiteral("finished");
    });
    EXPECT_EQ(count->changes, 0) << "a new subscriber is called on a later turn";
    KRTest::drainEvents();
    EXPECT_EQ(count->changes, 1);

    process->update(progressInfo(1, 4, 1, false));
    EXPECT_EQ(count->changes, 2) << "updates fire at once";
    process->setError(KRIOError(KRIOErrorCancelled));
    process->setError(KRIOError(KRIOErrorConnectionReset)); // a finished scan keeps its end
    process->update(progressInfo(1, 4, 2, false));
    // One call for subscribing, one for the update and one for the first error. The second error
    // and the update after it change nothing and are not signalled.
    EXPECT_EQ(count->changes, 3);
    EXPECT_EQ(count->finishes, 1);
    EXPECT_EQ(order.mid(order.size() - 2), (QStringList{QStringLiteral("change"), QStringLiteral("finished")}));
    EXPECT_EQ(process->error()->code(), KRIOErrorCancelled);

    // Late subscribers hear it once, on a later turn.
    int late = 0;
    subscriptions += process->subscribe([&late] { ++late; });
    subscriptions += process->waitForFinished([&late] { ++late; });
    EXPECT_EQ(late, 0);
    KRTest::drainEvents();
    // One call from each of the two subscriptions: a finished process still answers a new change
    // subscriber, and a finished waiter that came too late for the signal itself.
    EXPECT_EQ(late, 2);
    process->update(progressInfo(1, 4, 3, false));
    KRTest::drainEvents();
    EXPECT_EQ(late, 2);
}

TEST(KRScanProcessTest, InterruptCallsTheBlockOfTheConnection)
{
    auto process = KRScanProcess::create(KRScanRequest());
    process->interrupt(); // no block: nothing
    int calls = 0;
    // The block receives the process as its argument. A block that captured a shared pointer to
    // the process storing it would keep that process alive.
    process->setInterruptBlock([&calls](KRScanProcess &) { ++calls; });
    process->interrupt();
    EXPECT_EQ(calls, 1);
}

// Follows three processes through the list, each leaving it in its own way: the first started and
// then interrupted, the second refused at its start, the third still waiting for an answer when
// the connection ends.
TEST(KRScanProcessListTest, SerialsTaskNumbersAndTheEmptySignal)
{
    KRScanProcessList list;
    auto first = list.addProcessWithRequest(KRScanRequest());
    auto second = list.addProcessWithRequest(KRScanRequest());
    auto third = list.addProcessWithRequest(KRScanRequest());
    // Until the file checker answers, the uid is a serial counted from 0, which is what a start's
    // answer is matched by.
    EXPECT_EQ(first->uid(), 0u);
    EXPECT_EQ(second->uid(), 1u);
    EXPECT_EQ(third->uid(), 2u);

    int empties = 0;
    auto waiting = list.waitForAllFinished([&empties] { ++empties; });

    EXPECT_EQ(list.started(5, 40, std::nullopt), nullptr) << "unknown serial";
    EXPECT_FALSE(first->task());
    EXPECT_EQ(list.started(0, 40, std::nullopt), first);
    // Once started, the task number replaces the serial as the uid, and later infos and
    // interruptions are matched by that number.
    EXPECT_EQ(first->uid(), 40u);
    EXPECT_EQ(first->task(), 40u);
    // A start answered with an error finishes the process and takes it off the list, yet still
    // returns it, so the caller can tell which one was refused.
    EXPECT_EQ(list.started(1, 0, KR::errorWithVKErrorCode(vk::EC_NOT_READY)), second);
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(second->error()->code(), vk::EC_NOT_READY);
    // The newest comes first, so the third stands before the first; the refused second is gone.
    EXPECT_EQ(list.all(), (QList<KRScanProcess::Ptr>{third, first}));

    EXPECT_EQ(list.updated(progressInfo(41, 1, 1, true)), nullptr) << "another task";
    EXPECT_EQ(list.updated(progressInfo(40, 2, 1, true)), first);
    EXPECT_EQ(first->countProcessed(), 1u);
    EXPECT_EQ(list.interrupted(40, KRIOError(KRIOErrorCancelled)), first);
    EXPECT_TRUE(first->isFinished());
    EXPECT_FALSE(first->isEndUnknown()) << "the file checker's word";
    EXPECT_FALSE(second->isEndUnknown()) << "refused by the file checker";
    // The third process is still listed, so two ended scans do not yet count as all finished.
    EXPECT_EQ(empties, 0);

    // The connection's end: the scans' ends are not known.
    list.interruptedAll(KRIOError(KRIOErrorConnectionReset));
    EXPECT_TRUE(third->isFinished());
    EXPECT_EQ(third->error()->code(), KRIOErrorConnectionReset);
    EXPECT_TRUE(third->isEndUnknown());
    // The signal fires within the call that empties the list, with no drain needed, unlike the
    // answer to a waiter that finds the list already empty.
    EXPECT_EQ(empties, 1);
    EXPECT_TRUE(list.all().isEmpty());

    // Waiting on an empty list: a later turn, once.
    auto waitingAgain = list.waitForAllFinished([&empties] { ++empties; });
    EXPECT_EQ(empties, 1);
    KRTest::drainEvents();
    EXPECT_EQ(empties, 2);
    // Ending an already empty list is no new transition, and both waiters have had their one call.
    list.interruptedAll(KRIOError(KRIOErrorConnectionReset));
    EXPECT_EQ(empties, 2);
}

// The process owns the statistic, so the statistic must not own the process in return, or neither
// would ever be freed. It is built from the process's threat source, and the weak pointers show
// that no such cycle exists.
TEST(KRScanProcessTest, AProcessKeepingItsThreatStatisticIsFreedWithItsLastOwner)
{
    std::weak_ptr<KRScanProcess> weakProcess;
    std::weak_ptr<KRScanProcessThreatStat> weakStat;
    {
        auto registry = KRFileThreatRegistry::create();
        auto process = KRScanProcess::create(KRScanRequest());
        auto stat = KRScanProcessThreatStat::create(process->threatsSource(), registry);
        ASSERT_TRUE(stat);
        process->setThreatStat(stat);
        weakProcess = process;
        weakStat = stat;

        // The statistic follows the process through its source.
        fc::ScanInfo found = progressInfo(1, 1, 1, true);
        *found.add_threat() = threatMessage(3);
        process->update(found);
        KRTest::drainEvents();
        // The registry was never given this threat, so its id stays pending in the statistic.
        EXPECT_EQ(stat->pending(), QSet<QString>{QStringLiteral("t:3")});
    }
    // Lets queued calls run out before ownership is checked, so that none of them can still be
    // holding one of the objects.
    KRTest::drainEvents();
    EXPECT_TRUE(weakProcess.expired());
    EXPECT_TRUE(weakStat.expired());
}

TEST(KROperationListTest, SerialsFromOneCompletedOnceEach)
{
    KROperationList list;
    QList<std::pair<int, KRErrorOpt>> calls;
    // Makes a completion that records its own number along with the error. The number is copied
    // into the inner lambda, which is called long after this one has returned.
    const auto completion = [&calls](int n) { return [&calls, n](const KRErrorOpt &error) { calls << std::pair(n, error); }; };
    // Serials start at 1, which leaves 0 free to mean that an answer carried none.
    EXPECT_EQ(list.addOperation(completion(1)), 1u);
    EXPECT_EQ(list.addOperation(completion(2)), 2u);
    EXPECT_EQ(list.addOperation(completion(3)), 3u);

    list.operationCompleted(0, std::nullopt); // a missing serial reads as 0
    list.operationCompleted(9, std::nullopt);
    EXPECT_TRUE(calls.isEmpty());
    list.operationCompleted(2, KR::errorWithVKErrorCode(vk::EC_RECORD_BUSY));
    // The first answer removed the operation, so a repeated one finds nothing to call, and the
    // recorded error stays the busy record.
    list.operationCompleted(2, std::nullopt);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].first, 2);
    EXPECT_EQ(calls[0].second->code(), vk::EC_RECORD_BUSY);

    // Fails what is left, operations 1 and 3, in the order they were added. The second call finds
    // the list empty, so the count stays at 3.
    list.allOperationsCompleted(KRIOError(KRIOErrorConnectionReset));
    list.allOperationsCompleted(KRIOError(KRIOErrorConnectionReset));
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[1].first, 1);
    EXPECT_EQ(calls[2].first, 3);
    EXPECT_EQ(list.count(), 0);
    // Numbering does not restart when the list empties, so a late answer to an old serial cannot
    // complete a newer operation.
    EXPECT_EQ(list.addOperation(completion(4)), 4u) << "serials go on";
}

TEST(KRFlowScanProcessTest, TheEndFiresChangeFinishedAndReady)
{
    auto flow = KRFlowScanProcess::create();
    QStringList order;
    KRSubscriptions subscriptions;
    subscriptions += flow->subscribe([&order] { order << QStringLiteral("change"); });
    // Delivers the queued first call of the new subscriber, so that clearing the list leaves only
    // what the end itself fires.
    KRTest::drainEvents();
    order.clear();
    // Registered ahead of the finished waiter but expected after it: the order comes from the
    // process, not from the order of subscribing.
    subscriptions += flow->waitForReady([&order] { order << QStringLiteral("ready"); });
    subscriptions += flow->waitForFinished([&order] { order << QStringLiteral("finished"); });
    flow->setError(KRIOError(KRIOErrorCancelled));
    EXPECT_EQ(order, (QStringList{QStringLiteral("change"), QStringLiteral("finished"), QStringLiteral("ready")}));

    // A flow that ended before it was ready still calls its ready waiters.
    int late = 0;
    subscriptions += flow->waitForReady([&late] { ++late; });
    KRTest::drainEvents();
    EXPECT_EQ(late, 1);
    // Ready waiters are called although the flow never became ready, so that none waits forever. A
    // callback must therefore check isReady() before it relies on the flow.
    EXPECT_FALSE(flow->isReady());
    EXPECT_TRUE(flow->isFinished());
}
