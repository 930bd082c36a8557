// The sound manager: which registry events sound, freshness, one sound per
// event, the two switches, and the registries it follows.
#include "NotificationTestSupport.h"

#include "UX/notifications/UXSoundManager.h"
#include "UX/settings/UXConfig.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRFakeUserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using NotificationTest::threatMessage;
using NotificationTest::withAction;

// The time the fake clock shows at the start. Records are given ages relative to it, so freshness
// does not depend on the real time.
constexpr quint64 kNow = 1700000100;

// The clock stands still unless a test moves it. Most checks hand events straight to the manager's
// handlers; the others feed the registries and so cover the subscription too.
class SoundManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = UXSoundManager::create(config, registry, quarantine, clock);
        ASSERT_TRUE(manager);
        manager->setEnabled(true);
    }
    void TearDown() override { manager->terminate(); }

    // A record detected (or last acted on) `age` seconds before now.
    static KRFileThreatPtr found(quint32 id, double age)
    {
        auto record = std::make_shared<KRFileThreat>();
        // The time is cut to whole seconds: an age of 2.25 gives 1700000097.75, stored as
        // 1700000097, which is 3 s before the clock.
        record->updateFromFileThreat(threatMessage(id, QStringLiteral("/f/%1").arg(id), QStringLiteral("T"),
                                                   quint64(double(kNow) - age)));
        return record;
    }
    // The detection is stamped with second 1, far in the past, so only the time of the action can
    // make such a record fresh. A result other than EC_OK makes it a failed action.
    static KRFileThreatPtr acted(quint32 id, vk::FileAction action, double age, vk::ErrorCode result = vk::EC_OK)
    {
        auto record = std::make_shared<KRFileThreat>();
        record->updateFromFileThreat(withAction(threatMessage(id, QStringLiteral("/f/%1").arg(id), QStringLiteral("T"), 1),
                                                action, quint64(double(kNow) - age), result));
        return record;
    }

    // Members are built in this order: the config needs the defaults, and the manager, made in
    // SetUp(), needs everything above it.
    KRFakeScheduler scheduler;
    KRFakeSoundPlayer sounds;
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfig> config = std::make_shared<UXConfig>(defaults);
    std::shared_ptr<KRFakeSystemClock> clock =
        std::make_shared<KRFakeSystemClock>(QDateTime::fromSecsSinceEpoch(qint64(kNow), Qt::UTC));
    KRFileThreatRegistry::Ptr registry = KRFileThreatRegistry::create();
    KRFileThreatRegistry::Ptr quarantine = KRFileThreatRegistry::create();
    std::shared_ptr<UXSoundManager> manager;
};

TEST_F(SoundManagerTest, EachEventPlaysEachFreshSoundOnce)
{
    // expected lists the sounds in the order they must play, and is empty where the event must
    // stay silent.
    struct Case
    {
        const char *what;
        unsigned type;
        KRFileThreatSet threats;
        QStringList expected;
    };
    // Sounds are counted per event and not per threat: three finds give one "alert", and a cure
    // with a quarantine gives one "cured". A find with a deletion needs two different sounds, so
    // both play. An action 1 s old still sounds and one 3 s old does not.
    const QList<Case> cases{
        {"three found now", KRFileThreatRegistryEventDidAdd, {found(1, 0), found(2, 1), found(3, 2)}, {"alert"}},
        {"found 2.25 s ago", KRFileThreatRegistryEventDidAdd, {found(1, 2.25)}, {}},
        {"cured now", KRFileThreatRegistryEventDidModify, {acted(1, vk::FILE_ACTION_CURE, 1)}, {"cured"}},
        {"cured and quarantined: one sound", KRFileThreatRegistryEventDidModify,
         {acted(1, vk::FILE_ACTION_CURE, 0), acted(2, vk::FILE_ACTION_QUARANTINE, 0)}, {"cured"}},
        {"found and deleted", KRFileThreatRegistryEventDidModify,
         {found(1, 0), acted(2, vk::FILE_ACTION_DELETE, 0)}, {"alert", "deleted"}},
        {"deleted and removed", KRFileThreatRegistryEventDidRemove, {acted(1, vk::FILE_ACTION_DELETE, 1)}, {"deleted"}},
        {"cured 3 s ago, announced again", KRFileThreatRegistryEventDidModify, {acted(1, vk::FILE_ACTION_CURE, 3)}, {}},
        {"an error, not settled", KRFileThreatRegistryEventDidModify,
         {acted(1, vk::FILE_ACTION_CURE, 0, vk::EC_IO_ERROR)}, {}},
        {"ignored", KRFileThreatRegistryEventDidModify, {acted(1, vk::FILE_ACTION_IGNORE, 0)}, {}},
        {"a will event", KRFileThreatRegistryEventWillModify, {found(1, 0)}, {}},
    };
    // One manager serves all rows and threat 1 comes back in them, found at the same time in the
    // first and the fifth. It sounds both times, so a row does not depend on those before it once
    // the player is cleared.
    for (const Case &c : cases) {
        sounds.clear();
        manager->_processThreatRegistryEvent(KRFileThreatRegistryEvent(c.type, c.threats));
        EXPECT_EQ(sounds.played(), c.expected) << c.what;
    }
}

// A list the registry takes in parts (a part a turn) sounds as one event,
// with its last part: the sound of a long scan's threats plays once.
TEST_F(SoundManagerTest, AListTakenInPartsSoundsOnceWithItsLastPart)
{
    // Makes count threats with consecutive identifiers, all stamped kNow, so that freshness cannot
    // be what silences a part.
    const auto part = [](quint32 from, quint32 count, bool deleted = false) {
        QList<vk::FileThreat> list;
        for (quint32 id = from; id < from + count; ++id) {
            vk::FileThreat threat = threatMessage(id, QStringLiteral("/f/%1").arg(id), QStringLiteral("T"), kNow);
            list << (deleted ? withAction(threat, vk::FILE_ACTION_DELETE, kNow) : threat);
        }
        return list;
    };
    // While this flag is set, an update is only a part of a list: threats 1 to 250 as found and
    // 251 to 500 as deleted are gathered without a sound.
    registry->setMergingList(true);
    registry->updateFromThreatList(part(1, 250));
    registry->updateFromThreatList(part(251, 250, true));
    EXPECT_TRUE(sounds.played().isEmpty()) << "more of the list follows";
    // The flag is cleared before the last part goes in, so that this update closes the list.
    // Cleared after it, threats 501 to 600 would count as one more part with others to follow.
    registry->setMergingList(false);
    registry->updateFromThreatList(part(501, 100));
    // 350 found and 250 deleted threats give one sound of each kind.
    EXPECT_EQ(sounds.played(), (QStringList{"alert", "deleted"}));

    // The next list starts afresh.
    sounds.clear();
    // Only "alert" may play: a "deleted" here would mean that the deletions of the list before
    // were carried over.
    registry->updateFromThreatList(part(601, 1));
    EXPECT_EQ(sounds.played(), QStringList{"alert"});
}

TEST_F(SoundManagerTest, QuarantineDeletionsSoundOnceAndRestoresNot)
{
    // The quarantine has a handler of its own. Five entries deleted in one event make one sound.
    manager->_processQuarantineEvent(KRFileThreatRegistryEvent(
        KRFileThreatRegistryEventDidRemove,
        {acted(1, vk::FILE_ACTION_DELETE, 0), acted(2, vk::FILE_ACTION_DELETE, 0), acted(3, vk::FILE_ACTION_DELETE, 0),
         acted(4, vk::FILE_ACTION_DELETE, 0), acted(5, vk::FILE_ACTION_DELETE, 0)}));
    EXPECT_EQ(sounds.played(), QStringList{"deleted"});
    sounds.clear();
    // Each of the three events misses one condition for "deleted": the first is an addition and
    // not a removal, the second removes an entry whose action was not a deletion, and the third
    // reports a deletion 5 s old.
    manager->_processQuarantineEvent(
        KRFileThreatRegistryEvent(KRFileThreatRegistryEventDidAdd, {acted(1, vk::FILE_ACTION_DELETE, 0)}));
    manager->_processQuarantineEvent(
        KRFileThreatRegistryEvent(KRFileThreatRegistryEventDidRemove, {acted(1, vk::FILE_ACTION_CURE, 0)}));
    manager->_processQuarantineEvent(
        KRFileThreatRegistryEvent(KRFileThreatRegistryEventDidRemove, {acted(1, vk::FILE_ACTION_DELETE, 5)}));
    EXPECT_TRUE(sounds.played().isEmpty());
}

TEST_F(SoundManagerTest, SwitchesAndASoundStillPlaying)
{
    // The same fresh event is used throughout, so any difference in what plays comes from the
    // switches or from the player.
    const KRFileThreatRegistryEvent event(KRFileThreatRegistryEventDidAdd, {found(1, 0)});
    config->setSoundEnabled(false);
    manager->_processThreatRegistryEvent(event);
    EXPECT_TRUE(sounds.played().isEmpty()) << "the setting silences at once";
    // The setting goes back on before the manager goes off, so the next silence can come only from
    // the manager's own switch.
    config->setSoundEnabled(true);
    manager->setEnabled(false);
    manager->_processThreatRegistryEvent(event);
    EXPECT_TRUE(sounds.played().isEmpty());
    manager->setEnabled(true);

    // From here a sound counts as playing until finish() is called, which lets the second event
    // arrive during the first one's sound.
    sounds.autoFinish = false;
    manager->_processThreatRegistryEvent(event);
    manager->_processThreatRegistryEvent(event);
    EXPECT_EQ(sounds.played(), QStringList{"alert"}) << "not queued while it plays";
    sounds.finish(QStringLiteral("alert"));
    manager->_processThreatRegistryEvent(event);
    // Two, not three: the first event and the one after finish(). The event in between was dropped
    // and is not made up for.
    EXPECT_EQ(sounds.count(QStringLiteral("alert")), 2);
}

TEST_F(SoundManagerTest, FollowsTheRegistriesAndTheirFirstDeliveryOfOldThreatsIsSilent)
{
    // Goes through the registry and not through a handler, which shows that the manager has
    // subscribed to it.
    registry->updateFromThreatList(QList<vk::FileThreat>{threatMessage(1, QStringLiteral("/a"), QStringLiteral("T"), kNow)});
    EXPECT_EQ(sounds.played(), QStringList{"alert"});
    sounds.clear();
    manager->terminate();
    registry->updateFromThreatList(QList<vk::FileThreat>{threatMessage(2, QStringLiteral("/b"), QStringLiteral("T"), kNow)});
    EXPECT_TRUE(sounds.played().isEmpty()) << "terminated";

    // Both threats are now 60 s old. The new manager gets them from the registry's first delivery,
    // which comes with the drain, and their age keeps it silent.
    clock->setCurrentDate(QDateTime::fromSecsSinceEpoch(qint64(kNow) + 60, Qt::UTC));
    manager = UXSoundManager::create(config, registry, quarantine, clock);
    manager->setEnabled(true);
    KRTest::drainEvents();
    EXPECT_TRUE(sounds.played().isEmpty());
    // Both registries are required: without either one, create() returns null.
    EXPECT_FALSE(UXSoundManager::create(config, registry, nullptr, clock));
    EXPECT_FALSE(UXSoundManager::create(config, nullptr, quarantine, clock));
}

} // namespace
