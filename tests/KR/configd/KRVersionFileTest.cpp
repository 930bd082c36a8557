/*
 * Checks that KRVersionFile reads the newest version and its links from an INI file and compares
 * it with the application's own version. The fixture supplies a temporary file path and the own
 * version 11.1.2.202001011. One test creates a reader without a client and goes through file
 * contents. The other connects it to a KRConfigD over fake channels and counts the readings, which
 * are expected only when an update finishes while the client is connected.
 */
#include "ConfigDClientFakes.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVersionFile.h"
#include "base/KRLog.h"
#include "platform/KRFakeScheduler.h"
#include "schema/update.pb.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct VersionFileFixture : ::testing::Test
{
    // Declared before path, whose initialiser uses it. Members are initialised in the order of
    // declaration.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("centreversion.ini"));
    std::optional<KRVelkaVersion> ownVersion = KRVelkaVersion::create(QStringLiteral("11.1.2.202001011"));
    // Taken when the fixture is built, before SetUp() changes the level, so that TearDown() can
    // put back what other tests expect from the shared log.
    unsigned logLevel = KRLog::defaultLog().level();

    void SetUp() override
    {
        // A missing file is logged as an error; keep the test output quiet.
        KRLog::defaultLog().setLevel(KRLogLevelNotice + 1);
    }
    void TearDown() override { KRLog::defaultLog().setLevel(logLevel); }

    // Replaces the whole file. The text reaches the disk when the QFile goes out of scope, so a
    // reader started after the call sees all of it.
    void write(const QString &text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
};

TEST_F(VersionFileFixture, ReadsTheNewestVersionAndItsLinks)
{
    // A file text and what must be read from it. Links count only when the version is newer than
    // the own one and when they are absolute http or https addresses with a host.
    struct Case
    {
        const char *name;
        const char *text; // null: no file
        bool available;
        const char *version; // expected latest, null: none
        const char *dmg;     // expected links, null: none
        const char *news;
    };
    // For the own version a valid DmgUrl is still not reported. The older case is dated 2023,
    // later than the own version, but major 10 is below 11 and decides first. A malformed version
    // gives neither a version nor links.
    const Case cases[] = {
        {"newer", "[ControlCentre]\nCurrentVersion=11.2.0.202101011\nDmgUrl=https://dl.example/v.dmg\n"
                  "NewsUrl=http://news.example/11.2\n",
         true, "11.2.0.202101011", "https://dl.example/v.dmg", "http://news.example/11.2"},
        {"newer, links that are not web links",
         "[ControlCentre]\nCurrentVersion=12.0.0.202101011\nDmgUrl=file:///etc/passwd\nNewsUrl=javascript:alert(1)\n",
         true, "12.0.0.202101011", nullptr, nullptr},
        {"newer, relative and broken links",
         "[ControlCentre]\nCurrentVersion=12.0.0.202101011\nDmgUrl=/v.dmg\nNewsUrl=http://\n", true,
         "12.0.0.202101011", nullptr, nullptr},
        {"the application's own version",
         "[ControlCentre]\nCurrentVersion=11.1.2.202001011\nDmgUrl=https://dl.example/v.dmg\n", false,
         "11.1.2.202001011", nullptr, nullptr},
        {"older", "[ControlCentre]\nCurrentVersion=10.0.0.202301011\n", false, "10.0.0.202301011", nullptr, nullptr},
        {"malformed version", "[ControlCentre]\nCurrentVersion=11.2\nDmgUrl=https://dl.example/v.dmg\n", false,
         nullptr, nullptr, nullptr},
        {"other section", "[Other]\nCurrentVersion=12.0.0.202101011\n", false, nullptr, nullptr, nullptr},
        {"not an INI file", "CurrentVersion 12\n", false, nullptr, nullptr, nullptr},
        {"no file", nullptr, false, nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The path is the same for all cases, so the file of the previous one must go, or the case
        // without a file would read it.
        QFile::remove(path);
        if (c.text)
            write(QString::fromUtf8(c.text));
        auto file = KRVersionFile::create(path, ownVersion, nullptr);
        int fired = 0;
        auto slot = file->subscribe([&] { ++fired; });
        KRTest::drainEvents();
        // The first reading happens in create(), before there is a subscriber. This one call is
        // the deferred first call every new subscriber gets.
        EXPECT_EQ(fired, 1);
        EXPECT_EQ(file->isNewVersionAvailable(), c.available);
        EXPECT_EQ(file->latestVersion().has_value(), c.version != nullptr);
        // EXPECT does not stop the test, so the value is looked at only when it exists. The same
        // guard protects the two links below.
        if (c.version && file->latestVersion()) {
            EXPECT_EQ(file->latestVersion()->description(), QString::fromLatin1(c.version));
        }
        EXPECT_EQ(file->dmgURL().has_value(), c.dmg != nullptr);
        if (c.dmg && file->dmgURL()) {
            EXPECT_EQ(file->dmgURL()->toString(), QString::fromLatin1(c.dmg));
        }
        EXPECT_EQ(file->newsURL().has_value(), c.news != nullptr);
        if (c.news && file->newsURL()) {
            EXPECT_EQ(file->newsURL()->toString(), QString::fromLatin1(c.news));
        }

        file->_checkForNewVersion();
        EXPECT_EQ(fired, 2) << "every reading is signalled";
    }
}

TEST_F(VersionFileFixture, ReadsAgainAfterEveryFinishedUpdateWhileConnected)
{
    // Stands in for real time, so the pause before the client connects again is passed by
    // advance() and not by waiting.
    KRFakeScheduler clock;
    auto agent = std::make_shared<FakeConfigDAgent>();
    FakeChannelFactory channels;
    auto client = KRConfigD::create({agent, channels.factory(), nullptr, nullptr});

    write(QStringLiteral("[ControlCentre]\nCurrentVersion=11.1.2.202001011\n"));
    auto file = KRVersionFile::create(path, ownVersion, client);
    EXPECT_FALSE(file->isNewVersionAvailable());
    int readings = 0;
    auto slot = file->subscribe([&] { ++readings; });
    ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
    KRTest::drainEvents();
    // Subscribing and connecting may both have signalled. Counting from zero leaves only the calls
    // caused by the messages below.
    readings = 0;

    // A newer version appears and an update finishes.
    write(QStringLiteral("[ControlCentre]\nCurrentVersion=11.2.0.202101011\nNewsUrl=https://news.example/\n"));
    vk::UpdateInfo running;
    // A stage makes the message one of a running update, which must not lead to a reading although
    // the newer file is already in place.
    running.mutable_progress()->set_stage(vk::UpdateProgress::DOWNLOADING);
    channels.last()->notifyUpdate(running);
    EXPECT_EQ(readings, 0) << "not while the update runs";
    vk::UpdateInfo finished;
    // No progress in this message: it tells the client that the update has ended.
    finished.mutable_last_attempt()->set_time(1700000000);
    finished.mutable_last_attempt()->set_exit_code(vk::EC_OK);
    channels.last()->notifyUpdate(finished);
    EXPECT_EQ(readings, 1);
    EXPECT_TRUE(file->isNewVersionAvailable());
    EXPECT_EQ(file->newsURL(), QUrl(QStringLiteral("https://news.example/")));

    // Several losses and returns of the channel: still one reading per
    // finished update.
    for (int i = 0; i < 3; ++i) {
        channels.last()->fail(KRIOError(KRIOErrorConnectionReset));
        KRTest::drainEvents();
        clock.advance(1.0);
        // The next failure needs a live channel, so each round waits until the client is ready
        // again. If every return added another subscription to the update process, the count after
        // the loop would be above one.
        ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
        KRTest::drainEvents();
    }
    readings = 0;
    // The factory's last channel is now the one opened by the latest reconnection.
    channels.last()->notifyUpdate(finished);
    EXPECT_EQ(readings, 1);

    // While disconnected nothing is read.
    channels.last()->fail(KRIOError(KRIOErrorConnectionReset));
    KRTest::drainEvents();
    // With the channel gone, the message is given straight to the client's update process. That
    // process still changes, but the count stays at the one reading from before.
    client->updateProcess()->update(finished);
    EXPECT_EQ(readings, 1);
}

} // namespace
