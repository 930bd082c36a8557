// What of a threat's state is news: once per state, only when it began
// while the program runs (threats still waiting may count from before), a
// list sent again is not news; and the queues and the sounds follow it
// across a reconnection (a new registry fed the same list).
#include "NotificationTestSupport.h"

#include "KR/scan/KRAction.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "UX/notifications/UXSoundManager.h"
#include "UX/notifications/UXThreatNews.h"
#include "UX/notifications/UXThreatNotificationManager.h"
#include "UX/settings/UXConfig.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using NotificationTest::threatMessage;
using NotificationTest::withAction;

// The second in which the program counts as started; the times in the tests are offsets from it.
constexpr quint64 kStart = 1700000100;

KRFileThreatPtr record(const vk::FileThreat &message)
{
    auto threat = std::make_shared<KRFileThreat>();
    threat->updateFromFileThreat(message);
    return threat;
}

vk::FileThreat found(quint32 id, quint64 when)
{
    return threatMessage(id, QStringLiteral("/f/%1").arg(id), QStringLiteral("T"), when);
}

// Detected at second 1 and acted on at when, so whether the state began before the start depends
// on the action alone. An error as the result makes the threat a failed one.
vk::FileThreat acted(quint32 id, quint64 when, vk::ErrorCode result = vk::EC_OK)
{
    return withAction(found(id, 1), vk::FILE_ACTION_CURE, when, result);
}

TEST(ThreatNews, OnceForEachStateThatBeganWhileTheProgramRuns)
{
    struct Case
    {
        const char *what;
        KRFileThreatPtr threat;
        UXThreatNews::Option option;
        bool first;
    };
    // Found 5 s after the start, it would be news if it waited; the running action is what rules
    // it out.
    const KRFileThreatPtr running = record(found(9, kStart + 5));
    running->beginAction(KRActionCure);
    // WaitingAtStart widens the rule only for threats that still wait: the one found 600 s early
    // passes with it and fails without it. Cures and failures from before the start stay out even
    // with it.
    const QList<Case> cases{
        {"found before the start, still waiting", record(found(1, kStart - 600)), UXThreatNews::OnlyWhileRunning, false},
        {"the same, where waiting threats count at start", record(found(1, kStart - 600)), UXThreatNews::WaitingAtStart,
         true},
        {"found in the starting second", record(found(2, kStart)), UXThreatNews::OnlyWhileRunning, true},
        {"cured before the start", record(acted(3, kStart - 1)), UXThreatNews::WaitingAtStart, false},
        {"cured while running", record(acted(4, kStart + 30)), UXThreatNews::WaitingAtStart, true},
        {"failed before the start", record(acted(5, kStart - 30, vk::EC_IO_ERROR)), UXThreatNews::WaitingAtStart, false},
        {"failed while running", record(acted(6, kStart + 30, vk::EC_IO_ERROR)), UXThreatNews::WaitingAtStart, true},
        {"an action runs", running, UXThreatNews::WaitingAtStart, false},
        {"cured at an unknown time", record(acted(7, 0)), UXThreatNews::WaitingAtStart, false},
    };
    for (const Case &c : cases) {
        // The start lies 0.4 s into its second while threats carry whole seconds. A threat stamped
        // kStart must still count, so the start may not be compared with its milliseconds. Each
        // row gets its own object because two rows share threat 1.
        UXThreatNews news(QDateTime::fromSecsSinceEpoch(qint64(kStart), Qt::UTC).addMSecs(400));
        // isNews() only asks, while take() also remembers the state. So the first take() still
        // agrees with isNews(), and the second one returns false.
        EXPECT_EQ(news.isNews(*c.threat, c.option), c.first) << c.what;
        EXPECT_EQ(news.take(*c.threat, c.option), c.first) << c.what;
        EXPECT_FALSE(news.take(*c.threat, c.option)) << c.what << ": sent again";
    }
}

TEST(ThreatNews, ANewStateOfAThreatIsNewsAgain)
{
    UXThreatNews news(QDateTime::fromSecsSinceEpoch(qint64(kStart), Qt::UTC));
    // One threat passes through all the states below. The failure and the cure share the detection
    // time 1, so it is the action's time and result that set them apart.
    EXPECT_TRUE(news.take(*record(found(1, kStart + 1))));
    EXPECT_TRUE(news.take(*record(acted(1, kStart + 2, vk::EC_IO_ERROR)))) << "failed";
    EXPECT_TRUE(news.take(*record(acted(1, kStart + 3)))) << "tried again and cured";
    EXPECT_FALSE(news.take(*record(acted(1, kStart + 3))));
    EXPECT_TRUE(news.take(*record(found(1, kStart + 10)))) << "found again later";
    // Threat 1 has since been found at kStart + 10, but its earlier state at kStart + 1 was taken
    // above and stays known. Comparing with the latest state alone would let it through again.
    EXPECT_FALSE(news.take(*record(found(1, kStart + 1)))) << "the first detection, re-sent";
}

// Threats are told apart by their identifiers, whatever else they share:
// a threat and a quarantine entry of the same time, two entries of one
// chunk, two threats of one path.
TEST(ThreatNews, EachIdentifierHasStatesOfItsOwn)
{
    // Builds a quarantine record with the same path as the threats, leaving only the chunk and
    // entry identifiers to tell the entries apart.
    const auto entry = [](const char *chunk, const char *id, quint64 when) {
        vk::QEntry message;
        message.set_entry_id(id);
        message.set_chunk_id(chunk);
        message.set_creation_time(when);
        message.mutable_report()->set_object("/f/0");
        auto threat = std::make_shared<KRFileThreat>();
        threat->updateFromQEntry(message);
        return threat;
    };
    UXThreatNews news(QDateTime::fromSecsSinceEpoch(qint64(kStart), Qt::UTC));
    // The first pair shares a path, "c/e1" and "c/e2" share a chunk, and "c/e1" and "d/e1" share
    // an entry identifier. Neither part of an entry's identity is therefore enough alone.
    const KRFileThreatPtr threats[] = {
        record(found(0, kStart + 1)),
        record(threatMessage(1, QStringLiteral("/f/0"), QStringLiteral("T"), kStart + 1)),
        entry("c", "e1", kStart + 1),
        entry("c", "e2", kStart + 1),
        entry("d", "e1", kStart + 1),
    };
    // Everything is taken before anything is checked again, so two threats mistaken for one would
    // fail in this loop, where the second is no longer news.
    for (const KRFileThreatPtr &threat : threats)
        EXPECT_TRUE(news.take(*threat)) << threat->uuid().toStdString();
    for (const KRFileThreatPtr &threat : threats)
        EXPECT_FALSE(news.isNews(*threat)) << threat->uuid().toStdString() << ": seen";
    // A new object with the same identifiers: what was seen is known by identity and state, not by
    // pointer.
    EXPECT_FALSE(news.take(*entry("c", "e2", kStart + 1))) << "the same entry, made again";
}

// A registry per connection, as the file checker gives; one rule for all.
class ReconnectionTest : public ::testing::Test
{
protected:
    // Plays one connection: the managers of the last one end, and new registries and managers take
    // their place. The two news objects belong to the fixture and are handed on, which is what
    // lets a new manager know the old states. The managers are enabled before the list is fed.
    void connect(const QList<vk::FileThreat> &list)
    {
        if (manager)
            manager->terminate();
        if (sound)
            sound->terminate();
        registry = KRFileThreatRegistry::create();
        quarantine = KRFileThreatRegistry::create();
        manager = UXThreatNotificationManager::create(config, registry, notificationNews);
        manager->setEnabled(true);
        sound = UXSoundManager::create(config, registry, quarantine, systemClock, soundNews);
        sound->setEnabled(true);
        registry->updateFromThreatList(list);
        KRTest::drainEvents();
    }
    // Without null checks, so a test on this fixture has to call connect() at least once.
    void TearDown() override
    {
        manager->terminate();
        sound->terminate();
    }

    KRFakeScheduler clock;
    KRFakeSoundPlayer sounds;
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfig> config = std::make_shared<UXConfig>(defaults);
    std::shared_ptr<KRFakeSystemClock> systemClock =
        std::make_shared<KRFakeSystemClock>(QDateTime::fromSecsSinceEpoch(qint64(kStart), Qt::UTC));
    // Notifications and sounds each have a news object, because taking a state uses it up: with a
    // shared one, whichever manager asked first would silence the other.
    std::shared_ptr<UXThreatNews> notificationNews = std::make_shared<UXThreatNews>(systemClock);
    std::shared_ptr<UXThreatNews> soundNews = std::make_shared<UXThreatNews>(systemClock);
    std::shared_ptr<UXFakeUserNotificationCenter> sharedCentre = std::make_shared<UXFakeUserNotificationCenter>();
    UXFakeUserNotificationCenter &centre = *sharedCentre;
    KRInstalled<UXUserNotificationCenter> installed{sharedCentre.get()};
    KRFileThreatRegistry::Ptr registry;
    KRFileThreatRegistry::Ptr quarantine;
    std::shared_ptr<UXThreatNotificationManager> manager;
    std::shared_ptr<UXSoundManager> sound;
};

TEST_F(ReconnectionTest, AListSentAgainNotifiesNothingAndSoundsNothing)
{
    const QString detected = QStringLiteral("Security threats detected");
    const QString neutralized = QStringLiteral("Threats neutralized");
    const QString failed = QStringLiteral("Cannot neutralize");
    // At start: one waiting from before, one cured and one failed before.
    QList<vk::FileThreat> list{found(1, kStart - 60), acted(2, kStart - 60), acted(3, kStart - 60, vk::EC_IO_ERROR)};
    connect(list);
    // Threat 1 is 60 s older than the start but still waits, so it is notified. The cure and the
    // failure of that time are over and are not.
    EXPECT_EQ(centre.deliveredCount(detected), 1) << "the threat that waits for the user";
    EXPECT_EQ(centre.deliveredCount(neutralized), 0);
    EXPECT_EQ(centre.deliveredCount(failed), 0);
    // Even the waiting threat makes no sound, as it was found 60 s ago.
    EXPECT_TRUE(sounds.played().isEmpty());
    // Closes what is shown; a queue with a notification still on screen would hold back the next
    // one.
    centre.activateAll();

    // While running: one found, one cured, one failed, each fresh.
    systemClock->setCurrentDate(QDateTime::fromSecsSinceEpoch(qint64(kStart) + 100, Qt::UTC));
    // The list still holds threats 1 to 3, as the daemon sends it whole. Each count below grows by
    // exactly one, for threats 4, 5 and 6.
    list << found(4, kStart + 100) << acted(5, kStart + 100) << acted(6, kStart + 100, vk::EC_IO_ERROR);
    registry->updateFromThreatList(list);
    KRTest::drainEvents();
    EXPECT_EQ(centre.deliveredCount(detected), 2);
    EXPECT_EQ(centre.deliveredCount(neutralized), 1);
    EXPECT_EQ(centre.deliveredCount(failed), 1);
    // The find gives "alert" and the cure "cured"; the failed cure has no sound.
    EXPECT_EQ(sounds.played(), QStringList({"alert", "cured"}));
    centre.activateAll();

    // The daemon comes back at once and sends it all again, twice.
    sounds.clear();
    const int before = centre.delivered().size();
    // The clock has not moved, so threats 4 to 6 are still 0 s old and would sound if freshness
    // alone decided. Only the news objects kept by the fixture can silence them. The second call
    // shows that this holds for more than one reconnection.
    connect(list);
    connect(list);
    EXPECT_EQ(centre.delivered().size(), before);
    EXPECT_TRUE(sounds.played().isEmpty());

    // News after the reconnection still counts.
    list << acted(7, kStart + 100);
    registry->updateFromThreatList(list);
    KRTest::drainEvents();
    EXPECT_EQ(centre.deliveredCount(neutralized), 2);
}

} // namespace
