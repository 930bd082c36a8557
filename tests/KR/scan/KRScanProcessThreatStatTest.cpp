#include "KR/scan/KRScanProcessThreatStat.h"
#include "KR/vk/NSError+KRComponent.h"
#include "ScanFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ScanFixtures;

namespace {

class FakeProcess : public KRScanProcessThreats
{
public:
    QDateTime start = QDateTime::fromMSecsSinceEpoch(1000500, Qt::UTC); // 1000.5 s
    QSet<QString> delta;
    QSet<QString> reported;
    std::optional<quint32> lost; // the task of a scan that ended with its connection
    KRSignal<> signal;

    QDateTime startTime() const override { return start; }
    QSet<QString> threatsUuidDelta() const override { return delta; }
    bool hasReportedThreat(const QString &uuid) const override { return reported.contains(uuid); }
    std::optional<quint32> lostTask() const override { return lost; }
    KRSignal<>::SlotPtr subscribe(KRSignalSlot<>::Callback callback) override
    {
        auto slot = signal.subscribe(std::move(callback));
        slot->fireAsync(nullptr);
        return slot;
    }
    void report(QSet<QString> uuids)
    {
        reported += uuids;
        delta = std::move(uuids);
        signal.fire();
    }
};

struct StatFixture
{
    std::shared_ptr<FakeProcess> process = std::make_shared<FakeProcess>();
    KRFileThreatRegistry::Ptr registry = KRFileThreatRegistry::create();
    KRScanProcessThreatStat::Ptr stat;
    int signals = 0;
    std::shared_ptr<KRSignalSlot<>> slot;
    QList<KRCompletion> completions;

    StatFixture()
    {
        registry->setActionBlock([this](const KRFileThreatRegistry::Ptr &, const KRFileThreatPtr &, unsigned, const KRActionSet &,
                                        const std::optional<QString> &, KRCompletion completion) { completions << completion; });
        stat = KRScanProcessThreatStat::create(process, registry);
        slot = stat->subscribe([this] { ++signals; });
        KRTest::drainEvents();
        signals = 0;
    }
    // A fire still waiting for its turn holds the slot: it must not call
    // into a fixture that is gone.
    ~StatFixture() { slot->unsubscribe(); }
    KRFileThreatPtr record(const char *uuid) const { return registry->fileThreatWithUuid(QString::fromLatin1(uuid)); }
    // Which set holds the record: "notNeutralized", "neutralizing", ...
    QString where(const char *uuid) const
    {
        const KRFileThreatPtr r = record(uuid);
        QStringList sets;
        if (stat->pending().contains(QString::fromLatin1(uuid)))
            sets << QStringLiteral("pending");
        if (r && stat->notNeutralized().contains(r))
            sets << QStringLiteral("notNeutralized");
        if (r && stat->neutralizing().contains(r))
            sets << QStringLiteral("neutralizing");
        if (r && stat->neutralized().contains(r))
            sets << QStringLiteral("neutralized");
        if (r && stat->errors().contains(r))
            sets << QStringLiteral("errors");
        return sets.join(QLatin1Char('+'));
    }
    int takeSignals()
    {
        KRTest::drainEvents();
        return std::exchange(signals, 0);
    }
};

const vk::ScanReport kPlain = infected("/home/u/evil");

} // namespace

TEST(KRScanProcessThreatStat, ReportedBeforeItsRecordIsPendingUntilAdded)
{
    StatFixture f;
    f.process->report({QStringLiteral("t:5")});
    EXPECT_EQ(f.where("t:5"), QStringLiteral("pending"));
    EXPECT_EQ(f.takeSignals(), 1);

    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(5, kPlain), threat(6, kPlain)});
    EXPECT_EQ(f.where("t:5"), QStringLiteral("notNeutralized"));
    EXPECT_EQ(f.where("t:6"), QString()); // not this scan's
    EXPECT_EQ(f.takeSignals(), 1);

    f.process->report({});
    EXPECT_EQ(f.takeSignals(), 0);
}

TEST(KRScanProcessThreatStat, ReportedRecordsAreSortedByTheirState)
{
    StatFixture f;
    f.registry->updateFromThreatList(QList<vk::FileThreat>{
        threat(1, kPlain),
        threat(2, kPlain, {fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_OK, 900)}),
        threat(3, kPlain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_PERMISSION_DENIED, 1000)}), // the scan's second
        threat(4, kPlain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_PERMISSION_DENIED, 999)}),  // before the scan
    });
    f.process->report({QStringLiteral("t:1"), QStringLiteral("t:2"), QStringLiteral("t:3"), QStringLiteral("t:4")});
    EXPECT_EQ(f.where("t:1"), QStringLiteral("notNeutralized"));
    EXPECT_EQ(f.where("t:2"), QStringLiteral("neutralized"));
    EXPECT_EQ(f.where("t:3"), QStringLiteral("errors"));
    EXPECT_EQ(f.where("t:4"), QStringLiteral("notNeutralized"));
    EXPECT_EQ(f.takeSignals(), 1);

    // Settled by the file checker's next notification.
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_OK, 1100)})});
    EXPECT_EQ(f.where("t:1"), QStringLiteral("neutralized"));
    EXPECT_EQ(f.takeSignals(), 1);

    // Reported again: each stays where it stands, counted once.
    f.process->report({QStringLiteral("t:1"), QStringLiteral("t:3")});
    EXPECT_EQ(f.where("t:1"), QStringLiteral("neutralized"));
    EXPECT_EQ(f.where("t:3"), QStringLiteral("errors"));
}

TEST(KRScanProcessThreatStat, AFirstActionUnderWayShowsAsNeutralizing)
{
    StatFixture f;
    f.registry->updateFromThreatList(QList<vk::FileThreat>{
        threat(1, kPlain), threat(2, kPlain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_PERMISSION_DENIED, 500)})});
    f.process->report({QStringLiteral("t:1"), QStringLiteral("t:2")});
    EXPECT_EQ(f.where("t:1"), QStringLiteral("notNeutralized"));
    EXPECT_EQ(f.where("t:2"), QStringLiteral("notNeutralized")); // its error is older than the scan
    f.takeSignals();

    f.registry->performAction(KRActionQuarantine, KRActionSet(), std::nullopt, f.registry->allThreats());
    EXPECT_EQ(f.takeSignals(), 1);
    ASSERT_EQ(f.completions.size(), 2);
    EXPECT_EQ(f.where("t:1"), QStringLiteral("neutralizing"));
    EXPECT_EQ(f.where("t:2"), QStringLiteral("neutralizing"));

    // A failure without a new time counts as this scan's.
    for (const KRCompletion &completion : f.completions)
        completion(KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED));
    EXPECT_EQ(f.where("t:1"), QStringLiteral("errors"));
    EXPECT_EQ(f.where("t:2"), QStringLiteral("errors"));
    EXPECT_EQ(f.takeSignals(), 2); // one per failed record

    // Acting again takes them back to neutralizing, then the notification settles one.
    f.completions.clear();
    f.registry->performAction(KRActionDelete, KRActionSet(), std::nullopt, {f.record("t:1")});
    KRTest::drainEvents();
    EXPECT_EQ(f.where("t:1"), QStringLiteral("neutralizing"));
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_OK, 1200)})});
    EXPECT_EQ(f.where("t:1"), QStringLiteral("neutralized"));

    // A record refilled without any history goes back to untreated.
    f.completions.clear();
    f.registry->performAction(KRActionDelete, KRActionSet(), std::nullopt, {f.record("t:2")});
    KRTest::drainEvents();
    EXPECT_EQ(f.where("t:2"), QStringLiteral("neutralizing"));
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(2, kPlain)});
    EXPECT_EQ(f.where("t:2"), QStringLiteral("notNeutralized"));
}

TEST(KRScanProcessThreatStat, RemovedRecordsAreRememberedAndSignalled)
{
    StatFixture f;
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, kPlain)});
    f.process->report({QStringLiteral("t:1")});
    f.takeSignals();
    const KRFileThreatPtr one = f.record("t:1");

    f.registry->removeAll();
    EXPECT_EQ(f.takeSignals(), 1);
    EXPECT_TRUE(f.stat->notNeutralized().contains(one)); // stays where it was

    // A reported threat that went does not wait for its record; one the scan
    // had not reported when it went (t:2) does, as does a new one.
    f.process->report({QStringLiteral("t:1"), QStringLiteral("t:2"), QStringLiteral("t:9")});
    EXPECT_FALSE(f.stat->pending().contains(QStringLiteral("t:1")));
    EXPECT_TRUE(f.stat->pending().contains(QStringLiteral("t:2")));
    EXPECT_TRUE(f.stat->pending().contains(QStringLiteral("t:9")));
    EXPECT_TRUE(f.stat->notNeutralized().contains(one));
}

// The registry drops the previous scan's records when the next scan starts;
// that scan then finds the same threats again and acts on them.
TEST(KRScanProcessThreatStat, ThreatsFoundAgainAfterTheRegistryWasEmptiedAreCounted)
{
    StatFixture f;
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, kPlain), threat(3, kPlain)});
    f.registry->removeAll();
    EXPECT_EQ(f.takeSignals(), 0); // nothing of this scan's

    f.process->report({QStringLiteral("t:1"), QStringLiteral("t:2"), QStringLiteral("t:3")});
    EXPECT_EQ(f.stat->pending().size(), 3);
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, kPlain), threat(3, kPlain)});
    EXPECT_TRUE(f.stat->pending().isEmpty());
    EXPECT_EQ(f.stat->notNeutralized().size(), 3);

    // Automatic actions: two quarantined, one failed.
    f.registry->updateFromThreatList(QList<vk::FileThreat>{
        threat(1, kPlain, {fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_OK, 1001)}),
        threat(2, kPlain, {fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_OK, 1001)}),
        threat(3, kPlain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_RECORD_BUSY, 1001)})});
    EXPECT_EQ(f.where("t:1"), QStringLiteral("neutralized"));
    EXPECT_EQ(f.where("t:2"), QStringLiteral("neutralized"));
    EXPECT_EQ(f.where("t:3"), QStringLiteral("errors"));
    EXPECT_GE(f.takeSignals(), 1);
}

TEST(KRScanProcessThreatStat, SubscribersAndClosing)
{
    StatFixture f;
    int calls = 0;
    auto slot = f.stat->subscribe([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);

    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain)});
    f.process->report({QStringLiteral("t:1"), QStringLiteral("t:2")});
    KRTest::drainEvents();
    calls = 0;
    f.stat->close();
    EXPECT_TRUE(f.stat->pending().isEmpty());
    EXPECT_TRUE(f.stat->notNeutralized().isEmpty());
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(slot->isSubscribed());

    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(2, kPlain)});
    f.process->report({QStringLiteral("t:1")});
    KRTest::drainEvents();
    EXPECT_TRUE(f.stat->pending().isEmpty());
    EXPECT_TRUE(f.stat->notNeutralized().isEmpty());
    EXPECT_EQ(calls, 1);
}

TEST(KRScanProcessThreatStat, DroppedStatisticsStopFollowing)
{
    auto process = std::make_shared<FakeProcess>();
    auto registry = KRFileThreatRegistry::create();
    {
        auto stat = KRScanProcessThreatStat::create(process, registry);
        EXPECT_FALSE(process->signal.isEmpty());
    }
    EXPECT_TRUE(process->signal.isEmpty());
    registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain)});
    KRTest::drainEvents();
}

// A threat reported while an action on it runs counts as under way at once,
// and each modify event moves its own records only.
TEST(KRScanProcessThreatStat, ReportedUnderWayAndMovedByItsOwnEvents)
{
    StatFixture f;
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, kPlain), threat(3, kPlain)});
    f.registry->performAction(KRActionDelete, KRActionSet(), std::nullopt, {f.record("t:1")});
    KRTest::drainEvents();
    f.process->report({QStringLiteral("t:1"), QStringLiteral("t:2"), QStringLiteral("t:3")});
    EXPECT_EQ(f.where("t:1"), QStringLiteral("neutralizing"));
    EXPECT_EQ(f.where("t:2"), QStringLiteral("notNeutralized"));
    f.takeSignals();

    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(2, kPlain, {fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_OK, 1200)})});
    EXPECT_EQ(f.where("t:1"), QStringLiteral("neutralizing"));
    EXPECT_EQ(f.where("t:2"), QStringLiteral("neutralized"));
    EXPECT_EQ(f.where("t:3"), QStringLiteral("notNeutralized"));
    EXPECT_EQ(f.takeSignals(), 1);

    ASSERT_EQ(f.completions.size(), 1);
    f.completions.first()(KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED));
    EXPECT_EQ(f.where("t:1"), QStringLiteral("errors"));
    EXPECT_EQ(f.where("t:3"), QStringLiteral("notNeutralized"));
}

// The file checker went away and came back with a new registry: the statistic
// follows it; each counted record gives way to the new registry's record of
// the same threat, at once when it holds one, else when it adds it, and is
// counted where that one stands. The old registry is heard no more.
TEST(KRScanProcessThreatStat, AFollowedRegistryTakesOverTheCountedRecords)
{
    StatFixture f;
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, kPlain), threat(3, kPlain)});
    f.process->report({QStringLiteral("t:1"), QStringLiteral("t:2"), QStringLiteral("t:3")});
    ASSERT_EQ(f.stat->notNeutralized().size(), 3);
    f.takeSignals();
    const KRFileThreatRegistry::Ptr old = f.registry;
    old->setError(KRIOError(KRIOErrorConnectionReset));
    EXPECT_EQ(f.stat->notNeutralized().size(), 3) << "records that left stay counted";
    f.takeSignals();

    // The new registry holds t:1 already (cured meanwhile), the rest later.
    f.registry = KRFileThreatRegistry::create();
    f.registry->updateFromThreatList(
        QList<vk::FileThreat>{threat(1, kPlain, {fileOperation(vk::FILE_ACTION_CURE, vk::EC_OK, 1100)})});
    f.stat->followRegistry(f.registry);
    EXPECT_EQ(f.stat->registry(), f.registry);
    EXPECT_EQ(f.where("t:1"), QStringLiteral("neutralized"));
    EXPECT_EQ(f.stat->notNeutralized().size(), 2) << "t:2 and t:3 of the old registry, until the new one has them";
    EXPECT_EQ(f.takeSignals(), 1);

    f.registry->updateFromThreatList(QList<vk::FileThreat>{
        threat(2, kPlain, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_PERMISSION_DENIED, 1100)}), threat(3, kPlain)});
    EXPECT_EQ(f.where("t:2"), QStringLiteral("errors"));
    EXPECT_EQ(f.where("t:3"), QStringLiteral("notNeutralized"));
    EXPECT_EQ(f.stat->notNeutralized().size(), 1);
    EXPECT_EQ(f.stat->neutralized().size() + f.stat->errors().size() + f.stat->notNeutralized().size(), 3);
    EXPECT_GE(f.takeSignals(), 1);

    // Acted on through the new registry: followed by its events.
    f.registry->setActionBlock([&](const KRFileThreatRegistry::Ptr &, const KRFileThreatPtr &, unsigned,
                                   const KRActionSet &, const std::optional<QString> &,
                                   KRCompletion completion) { f.completions << completion; });
    f.registry->performAction(KRActionQuarantine, KRActionSet(), std::nullopt, {f.record("t:3")});
    KRTest::drainEvents();
    EXPECT_EQ(f.where("t:3"), QStringLiteral("neutralizing"));
    ASSERT_EQ(f.completions.size(), 1);
    f.completions.takeFirst()(KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED));
    KRTest::drainEvents();
    EXPECT_EQ(f.where("t:3"), QStringLiteral("errors"));

    // Closed: no more following.
    f.stat->close();
    f.stat->followRegistry(KRFileThreatRegistry::create());
    EXPECT_EQ(f.stat->registry(), f.registry);
}

// A scan that ended with its connection before it reported what it found:
// the statistic counts every record of the scan's task, in the registry
// then, added later and in a registry followed after it, where it stands,
// and names those not reported. Records of another task or of none are not
// the scan's; before its end it counts only what it reported.
TEST(KRScanProcessThreatStat, AScanEndedWithItsConnectionCountsTheRecordsOfItsTask)
{
    const auto ofTask = [](quint32 id, std::optional<quint32> task,
                           std::initializer_list<vk::FileOperation> history = {}) {
        vk::FileThreat message = threat(id, kPlain, history);
        if (task)
            message.set_task_id(*task);
        return message;
    };
    StatFixture f;
    f.registry->updateFromThreatList(QList<vk::FileThreat>{
        ofTask(1, 7), ofTask(2, 7, {fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_OK, 1100)}), ofTask(3, 8),
        ofTask(4, std::nullopt)});
    f.process->report({QStringLiteral("t:1")});
    EXPECT_EQ(f.where("t:1"), QStringLiteral("notNeutralized"));
    EXPECT_EQ(f.where("t:2"), QString()) << "not reported, and the scan not ended";
    f.takeSignals();

    f.process->lost = 7;
    f.process->delta.clear();
    f.process->signal.fire(); // the end
    EXPECT_EQ(f.where("t:2"), QStringLiteral("neutralized"));
    EXPECT_EQ(f.where("t:3"), QString()) << "another scan's";
    EXPECT_EQ(f.where("t:4"), QString()) << "no scan's";
    EXPECT_EQ(f.stat->found(), (QSet<QString>{QStringLiteral("t:2")})) << "t:1 was reported";
    EXPECT_EQ(f.takeSignals(), 1);

    // A later list brings more of the task.
    f.registry->updateFromThreatList(QList<vk::FileThreat>{ofTask(5, 7), ofTask(6, 8)});
    EXPECT_EQ(f.where("t:5"), QStringLiteral("notNeutralized"));
    EXPECT_EQ(f.where("t:6"), QString());
    EXPECT_EQ(f.stat->found().size(), 2);
    EXPECT_EQ(f.takeSignals(), 1);

    // The file checker back with a new registry: the counted records are
    // taken over, and what it alone holds of the task is counted.
    f.registry->setError(KRIOError(KRIOErrorTimedOut));
    f.registry = KRFileThreatRegistry::create();
    f.registry->updateFromThreatList(QList<vk::FileThreat>{
        ofTask(1, 7), ofTask(2, 7, {fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_OK, 1100)}), ofTask(5, 7),
        ofTask(9, 7, {fileOperation(vk::FILE_ACTION_DELETE, vk::EC_PERMISSION_DENIED, 1200)}), ofTask(3, 8)});
    f.stat->followRegistry(f.registry);
    EXPECT_EQ(f.where("t:1"), QStringLiteral("notNeutralized"));
    EXPECT_EQ(f.where("t:2"), QStringLiteral("neutralized"));
    EXPECT_EQ(f.where("t:5"), QStringLiteral("notNeutralized"));
    EXPECT_EQ(f.where("t:9"), QStringLiteral("errors"));
    EXPECT_EQ(f.where("t:3"), QString());
    EXPECT_EQ(f.stat->notNeutralized().size() + f.stat->neutralized().size() + f.stat->errors().size(), 4);
    EXPECT_EQ(f.stat->found().size(), 3);
    EXPECT_GE(f.takeSignals(), 1);

    f.stat->close();
    EXPECT_TRUE(f.stat->found().isEmpty());
}
