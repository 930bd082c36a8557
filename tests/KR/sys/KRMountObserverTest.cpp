/*
 * Feeds disk descriptions through a fake mount source and checks which mount points the observer
 * holds and how often its signal fires. An event from the source changes the observer's set at
 * once, while the signal waits for a later turn of the loop; settle() runs that turn and returns
 * the count, so each event can be checked for its exact number of signals. Volumes are matched by
 * identifier, not by path, and many cases turn on which identifier a description gives. The last
 * test looks at the real mounts of the machine.
 */
#include "KR/sys/KRMountObserver.h"
#include "platform/KRFakeMountSource.h"
#include "tests/support/TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// A local volume. An empty path stands for one that is not mounted, an empty uuid for one that
// cannot be identified.
KRDiskDescription disk(const QString &uuid, const QString &path, const QString &name = {})
{
    KRDiskDescription d;
    d.volumeUUID = uuid;
    d.volumePath = path;
    d.volumeName = name;
    d.fileSystemType = QStringLiteral("ext4");
    d.source = QStringLiteral("/dev/sdb1");
    d.device = QStringLiteral("sdb1");
    return d;
}

// A network volume: it has neither UUID nor device, so its source has to identify it.
KRDiskDescription share(const QString &source, const QString &path)
{
    KRDiskDescription d;
    d.volumePath = path;
    d.fileSystemType = QStringLiteral("nfs4");
    d.source = source;
    d.network = true;
    return d;
}

const QString kData = QStringLiteral("0F3C8D5E-1B2A-4C3D-8E9F-A0B1C2D3E4F5");

class KRMountObserverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        observer = KRMountObserver::create(source);
        ASSERT_TRUE(observer);
        // The slot is kept in the fixture, so the subscription lasts for the whole test.
        slot = observer->subscribe([this] { ++fired; });
        // Without this the first call to a new subscriber would be counted as a signal of the
        // test's first event.
        settle(); // the new subscriber's own first call
        fired = 0;
    }

    // Lets queued signals run; returns how many fired meanwhile.
    int settle()
    {
        KRTest::drainEvents();
        const int count = fired;
        // Starting again from zero makes each call count only the signals since the one before.
        fired = 0;
        return count;
    }

    // The observer's points as identifier and path, so a whole state compares in one step; a point
    // without a path would show as an empty string.
    QMap<QString, QString> mountedPaths() const
    {
        QMap<QString, QString> paths;
        for (const auto &point : observer->mounted())
            paths.insert(point->uuid().UUIDString(), point->path().value_or(QString()));
        return paths;
    }

    std::shared_ptr<KRFakeMountSource> source = std::make_shared<KRFakeMountSource>();
    std::shared_ptr<KRMountObserver> observer;
    KRSignal<>::SlotPtr slot;
    int fired = 0;
};

TEST_F(KRMountObserverTest, AppearancesDisappearancesPathChangesAndRenames)
{
    // The steps run on one observer, so each starts from the state the one before left. Their
    // order matters: "then disappears" gives no signal only because the change before it has
    // already removed the volume.
    const struct Step
    {
        const char *what;
        char kind; // a appear, d disappear, c description change
        KRDiskDescription disk;
        // One signal for each point added or removed. A move counts 2, the old point going and the
        // new one coming; a rename at the same path counts 0.
        int signals;
        QMap<QString, QString> mounted;
    } steps[] = {
        {"appears", 'a', disk(kData, "/media/data"), 1, {{kData, "/media/data"}}},
        {"appears again: replaced", 'a', disk(kData, "/media/data"), 1, {{kData, "/media/data"}}},
        {"appears unmounted", 'a', disk("11111111-2222-3333-4444-555555555555", ""), 0, {{kData, "/media/data"}}},
        {"no identifier at all", 'a', disk("", "/media/blank"), 0, {{kData, "/media/data"}}},
        {"renamed, same path", 'c', disk(kData, "/media/data", "Backup"), 0, {{kData, "/media/data"}}},
        {"moved", 'c', disk(kData, "/media/moved"), 2, {{kData, "/media/moved"}}},
        {"unknown disappears", 'd', disk("11111111-2222-3333-4444-555555555555", ""), 0, {{kData, "/media/moved"}}},
        {"unmounted by a change", 'c', disk(kData, ""), 1, {}},
        {"then disappears", 'd', disk(kData, ""), 0, {}},
        {"mounted by a change", 'c', disk(kData, "/media/data"), 1, {{kData, "/media/data"}}},
        {"disappears", 'd', disk(kData, "/media/data"), 1, {}},
        {"change without identifier", 'c', disk("", "/media/blank"), 0, {}},
    };
    for (const Step &step : steps) {
        switch (step.kind) {
        case 'a': source->appear(step.disk); break;
        case 'd': source->disappear(step.disk); break;
        default: source->change(step.disk); break;
        }
        EXPECT_EQ(fired, 0) << step.what << ": changes fire on a later turn";
        EXPECT_EQ(settle(), step.signals) << step.what;
        EXPECT_EQ(mountedPaths(), step.mounted) << step.what;
    }
}

TEST_F(KRMountObserverTest, ARenameKeepsTheStoredPoint)
{
    source->appear(disk(kData, "/media/data"));
    ASSERT_EQ(observer->mounted().size(), 1);
    const auto stored = observer->mounted().first();
    source->change(disk(kData, "/media/data", "Renamed"));
    // Compares the pointers: the very same object must stay in the set, not an equal one.
    EXPECT_EQ(observer->mounted().first(), stored);
    source->change(disk(kData, "/media/elsewhere"));
    // A new path replaces the object, so a point held from before is no longer the one in the set.
    EXPECT_NE(observer->mounted().first(), stored);
}

TEST_F(KRMountObserverTest, VolumesAlreadyMountedFillTheSetOnTheFirstTurns)
{
    auto present = std::make_shared<KRFakeMountSource>();
    // The third volume has no UUID. Its source, /dev/sdb1 from disk(), does not stand in for one
    // because it is no network volume, so only two of the three are held.
    present->setPresent({disk(kData, "/"), share("server:/export", "/net"), disk("", "/media/blank")});
    auto other = KRMountObserver::create(present);
    ASSERT_TRUE(other);
    // Creating the observer does not fill the set; the volumes come once the loop runs.
    EXPECT_TRUE(other->mounted().isEmpty());
    int count = 0;
    auto otherSlot = other->subscribe([&] { ++count; });
    ASSERT_TRUE(KRTest::waitFor([&] { return other->mounted().size() == 2; }));
    // The set may be complete while signals are still queued, so these run before the count is
    // checked.
    KRTest::drainEvents();
    EXPECT_EQ(count, 3) << "once for the subscriber, once per volume";
}

TEST_F(KRMountObserverTest, IdentifiersOfVolumesWithoutAStandardUUID)
{
    // The standard form, in either case.
    EXPECT_EQ(KRMountPoint::volumeIdentifier(disk(kData.toLower(), "/a"))->UUIDString(), kData);

    // Serials of other forms and network volumes: derived, stable, distinct.
    const KRDiskDescription fat = disk("ABCD-1234", "/media/stick");
    const KRDiskDescription ntfs = disk("0123456789ABCDEF", "/media/win");
    const KRDiskDescription nfs = share("server:/export", "/net/a");
    QSet<QString> identifiers;
    for (const auto &d : {fat, ntfs, nfs, share("//server/share", "/net/b")}) {
        const auto first = KRMountPoint::volumeIdentifier(d);
        ASSERT_TRUE(first);
        // Changes and disappearances find their point by identifier, so the same description must
        // give the same one each time.
        EXPECT_EQ(KRMountPoint::volumeIdentifier(d), first);
        identifiers.insert(first->UUIDString());
    }
    EXPECT_EQ(identifiers.size(), 4);
    // Neither the case of the serial nor the path enters the identifier.
    EXPECT_EQ(KRMountPoint::volumeIdentifier(disk("abcd-1234", "/elsewhere")), KRMountPoint::volumeIdentifier(fat));
    // For a share the source counts and the path does not, which is why a share mounted elsewhere
    // is a move and not a new volume.
    EXPECT_EQ(KRMountPoint::volumeIdentifier(share("server:/export", "/net/moved")), KRMountPoint::volumeIdentifier(nfs));

    // Nothing to derive from.
    EXPECT_FALSE(KRMountPoint::volumeIdentifier(disk("", "/media/blank")));
    EXPECT_FALSE(KRMountPoint::volumeIdentifier(share("", "/net/c")));

    // Such volumes are observed like the others.
    source->appear(fat);
    source->appear(nfs);
    EXPECT_EQ(settle(), 2);
    source->change(share("server:/export", "/net/moved"));
    // Found again by its source: the old point goes and the new one comes, hence two signals.
    EXPECT_EQ(settle(), 2);
    source->disappear(fat);
    EXPECT_EQ(settle(), 1);
    ASSERT_EQ(observer->mounted().size(), 1);
    EXPECT_TRUE(observer->mounted().first()->isNetwork());
    EXPECT_EQ(observer->mounted().first()->path(), QStringLiteral("/net/moved"));
    // share() sets no device, and the point reports none instead of an empty string.
    EXPECT_FALSE(observer->mounted().first()->device());
}

TEST_F(KRMountObserverTest, PointsAndObserverDescribeThemselves)
{
    auto point = KRMountPoint::create(disk(kData, "/media/data"));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->properties(), (QVariantMap{{"UUID", kData}, {"Path", "/media/data"}, {"Device", "sdb1"},
                                                {"Network", "NO"}}));
    // A volume without a path still makes a point, as long as it can be identified.
    auto unmounted = KRMountPoint::create(share("server:/export", ""));
    ASSERT_TRUE(unmounted);
    // Path and Device are left out when there is no value, not listed as empty. The keys come in
    // sorted order because the map is a QMap.
    EXPECT_EQ(unmounted->properties().keys(), (QStringList{"Network", "UUID"}));
    EXPECT_EQ(unmounted->properties().value("Network"), QStringLiteral("YES"));
    EXPECT_FALSE(KRMountPoint::create(disk("", "/media/blank")));

    source->appear(disk(kData, "/media/data"));
    const QVariantList mounted = observer->properties().value("Mounted").toList();
    ASSERT_EQ(mounted.size(), 1);
    EXPECT_EQ(mounted.first().toMap().value("Path"), QStringLiteral("/media/data"));
    EXPECT_TRUE(observer->description().contains(QStringLiteral("/media/data")));
}

TEST_F(KRMountObserverTest, NewSubscriberIsCalledOnceAndTheSourceEndsWithTheObserver)
{
    int calls = 0;
    auto second = observer->subscribe([&] { ++calls; });
    // The first call to a subscriber also waits for a later turn and does not come from within
    // subscribe().
    EXPECT_EQ(calls, 0);
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);

    source->appear(disk(kData, "/media/data"));
    observer.reset(); // the queued change dies with the signal
    // The test still holds the source, so it is the end of the observer, not of the source, that
    // stops it.
    EXPECT_FALSE(source->isStarted());
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);
    source->appear(disk(kData, "/media/other")); // harmless

    auto failing = std::make_shared<KRFakeMountSource>();
    // If the source cannot start there is no observer at all, not one with an empty set; the same
    // goes for a missing source.
    failing->setFailsToStart(true);
    EXPECT_FALSE(KRMountObserver::create(failing));
    EXPECT_FALSE(KRMountObserver::create(nullptr));
}

} // namespace

namespace {

TEST(KRMountObserverDefault, OneObserverOfThisSystemsMounts)
{
    auto observer = KRMountObserver::defaultObserver();
    ASSERT_TRUE(observer);
    // Every caller shares one observer.
    EXPECT_EQ(KRMountObserver::defaultObserver(), observer);
    int calls = 0;
    auto slot = observer->subscribe([&] { ++calls; });
    // At least one call, not exactly one: the mounts of this machine may add signals of their own.
    ASSERT_TRUE(KRTest::waitFor([&] { return calls >= 1; }));
    // Whatever is mounted here, a point in the set must have a path.
    for (const auto &point : observer->mounted())
        EXPECT_TRUE(point->path().has_value());
}

} // namespace
