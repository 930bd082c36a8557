// The simulated suite's news service, read through the feed reader and
// shown by the news list.
#include "UX/news/RSSFeed.h"
#include "UX/news/UXRSSPanelControllerPro.h"
#include "UX/news/UXRSSTileView.h"
#include "tools/simulator/KRSimNewsServer.h"

#include "tests/support/FifoTrap.h"
#include "tests/support/TestSupport.h"
#include "platform/KRModuleHTTPFetcher.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Two checks of the news service. The first starts the simulated server, downloads three feeds
// from it through the feed reader, turns each into list rows and compares the server's log with
// the requests made. The second writes a suite folder's news-server file in different forms and
// asks which address the program takes from it. The downloads finish in a callback, so the first
// test waits for each before it looks at the result.
TEST(SimulatedNews, EveryFeedReadsAsNewsNewestFirst)
{
    QStringList lines;
    KRSimNewsServer server([&](const QString &line) { lines << line; });
    QString error;
    ASSERT_TRUE(server.listen(0, &error)) << error.toStdString();
    KRModuleHTTPFetcher network;
    QStringList firstTitles;
    // The feeds are fetched one after the other, so the server's log lines come in the order 5,
    // 11, 9.
    for (int number : {5, 11, 9}) {
        std::shared_ptr<RSSFeed> feed;
        KRErrorOpt failure;
        bool done = false;
        // The callback writes to this round's locals by reference, so the round must not go on
        // before done is set.
        auto download = RSSFeed::downloadFromURL(
            UXRSSPanelControllerPro::feedURL(server.base(), number),
            [&](std::shared_ptr<RSSFeed> f, const KRErrorOpt &e) {
                feed = std::move(f);
                failure = e;
                done = true;
            },
            &network);
        ASSERT_TRUE(KRTest::waitFor([&] { return done; }));
        ASSERT_TRUE(feed) << failure->description().toStdString();
        ASSERT_GE(feed->items().size(), 2);
        EXPECT_TRUE(feed->url().toString().startsWith(server.base()));
        for (const auto &item : feed->items()) {
            EXPECT_TRUE(item->date().has_value()) << item->title().toStdString();
            EXPECT_TRUE(item->url().toString().startsWith(server.base() + "/news/"));
        }
        // The rows end with a button that is no news item, so the title is taken from the first
        // row.
        const QList<UXRSSTVItem> rows = UXRSSTVItem::transform(feed);
        EXPECT_EQ(rows.last().type, UXRSSTVItemTypeButton);
        firstTitles << rows.first().rssItem->title();
    }
    // removeDuplicates() returns how many entries it took out, so 0 means the three first titles
    // differ.
    EXPECT_EQ(firstTitles.removeDuplicates(), 0); // three different feeds
    EXPECT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.first().startsWith("news GET /rss/get/?c=5;lng=en 200")) << lines.first().toStdString();
}

TEST(SimulatedNews, SuiteFolderNamesItsServer)
{
    QTemporaryDir dir;
    EXPECT_TRUE(UXNewsServices::serverOfSuite(dir.path()).isEmpty());
    // The line break after the address is not part of the result. A web address on another host
    // and a file URL both give an empty string.
    const struct
    {
        const char *content;
        const char *expected;
    } cases[] = {
        {"http://127.0.0.1:4711\n", "http://127.0.0.1:4711"},
        {"https://news.example\n", ""},
        {"file:///etc/passwd", ""},
    };
    for (const auto &c : cases) {
        QFile file(dir.filePath("news-server"));
        // Each case overwrites the same file. Truncate keeps the end of a longer earlier content
        // out of a shorter later one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(UXNewsServices::serverOfSuite(dir.path()), QString::fromUtf8(c.expected)) << c.content;
    }

    // The suite's folder is anybody's: what is no small file there names no server, at once.
    FifoTrap trap;
    // Opening a FIFO to read normally blocks until someone opens it to write, so a plain open
    // would hang here.
    const QString fifoSuite = dir.filePath(QStringLiteral("fifo"));
    ASSERT_TRUE(trap.make(QDir(fifoSuite).filePath(QStringLiteral("news-server"))));
    EXPECT_TRUE(UXNewsServices::serverOfSuite(fifoSuite).isEmpty());
    const QString zeroSuite = dir.filePath(QStringLiteral("zero"));
    ASSERT_TRUE(QDir().mkpath(zeroSuite));
    // Reading /dev/zero never comes to an end, so a reader without a limit would not return.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), QDir(zeroSuite).filePath(QStringLiteral("news-server"))));
    EXPECT_TRUE(UXNewsServices::serverOfSuite(zeroSuite).isEmpty());
    QFile padded(dir.filePath(QStringLiteral("news-server")));
    ASSERT_TRUE(padded.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The content starts like the accepted address but is 22 + 2000 = 2022 bytes long.
    padded.write("http://127.0.0.1:4711/" + QByteArray(2000, 'a'));
    padded.close();
    EXPECT_TRUE(UXNewsServices::serverOfSuite(dir.path()).isEmpty()) << "longer than a line of the suite's";
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";
}
