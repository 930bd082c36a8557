// The system clock's time-zone watch over zone files of our own, its
// notifications, and the fake clock the other tests use.
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRLinuxSystemClock.h"
#include "platform/KRNotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Replaces the file at once, as an installer does (no half-written state).
bool writeZoneFile(const QString &path, const QByteArray &contents)
{
    const QString staged = path + QStringLiteral(".new");
    QFile file(staged);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        return false;
    file.close();
    return ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()) == 0;
}

TEST(KRLinuxSystemClock, ANewZoneIsReportedOnceAndTheSameZoneNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString localtime = dir.filePath(QStringLiteral("localtime"));
    const QString zoneName = dir.filePath(QStringLiteral("timezone"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Etc/UTC"), localtime));
    ASSERT_TRUE(writeZoneFile(zoneName, "Etc/UTC\n"));

    KRLinuxSystemClock clock({localtime, zoneName});
    QList<KRSystemClock::Change> changes;
    ASSERT_TRUE(clock.start([&](KRSystemClock::Change change) { changes << change; }));
    EXPECT_LE(qAbs(clock.currentDate().secsTo(QDateTime::currentDateTimeUtc())), 1);
    EXPECT_EQ(clock.currentDate().timeSpec(), Qt::UTC);

    // What timedatectl does: a new link renamed over the old one.
    const QString staged = dir.filePath(QStringLiteral("localtime.new"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin"), staged));
    ASSERT_EQ(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(localtime).constData()), 0);
    ASSERT_TRUE(KRTest::waitFor([&] { return !changes.isEmpty(); }));
    KRTest::drainEvents();
    EXPECT_EQ(changes, QList<KRSystemClock::Change>{KRSystemClock::TimeZoneDidChange});
    const int reported = int(changes.size());

    // Rewritten as it was, and another file of the folder: nothing to report;
    // the next real change is the only one reported (events come in order).
    ASSERT_TRUE(writeZoneFile(zoneName, "Etc/UTC\n"));
    ASSERT_TRUE(writeZoneFile(dir.filePath(QStringLiteral("unrelated")), "x"));
    ASSERT_TRUE(writeZoneFile(zoneName, "Asia/Tokyo\n"));
    ASSERT_TRUE(KRTest::waitFor([&] { return changes.size() > reported; }));
    KRTest::drainEvents();
    EXPECT_EQ(changes.size(), reported + 1);

    clock.stop();
    ASSERT_TRUE(writeZoneFile(zoneName, "Europe/Berlin\n"));
    KRTest::drainEvents();
    EXPECT_EQ(changes.size(), reported + 1) << "nothing after stop";
}

TEST(KRSystemClock, ChangesArePostedUnderTheirNotificationNames)
{
    KRFakeScheduler scheduler;
    const QDateTime start(QDate(2024, 3, 24), QTime(10, 0), Qt::UTC);
    KRFakeSystemClock clock(start);
    auto center = std::make_shared<KRNotificationCenter>();
    QStringList posted;
    int token = 0;
    center->addObserver(&token, QString(), nullptr, [&](const KRNotification &n) { posted << n.name; });
    ASSERT_TRUE(clock.startPosting(center));

    scheduler.advance(90);
    EXPECT_EQ(clock.currentDate(), start.addSecs(90)) << "time passes with the scheduler";
    EXPECT_TRUE(posted.isEmpty());
    clock.setClock(start.addDays(-3));
    EXPECT_EQ(clock.currentDate(), start.addDays(-3));
    clock.changeTimeZone();
    EXPECT_EQ(posted, (QStringList{QStringLiteral("NSSystemClockDidChangeNotification"),
                                   QStringLiteral("NSSystemTimeZoneDidChangeNotification")}));
    center->removeObserver(&token);
}

} // namespace
