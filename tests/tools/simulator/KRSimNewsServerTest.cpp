// The simulated news service's answers.
#include "tools/simulator/KRSimNewsServer.h"

#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

TEST(KRSimNewsServer, AnswersFeedsPagesAndNothingElse)
{
    KRSimNewsServer server(nullptr);
    QString error;
    // Port 0 lets the system pick a free port, so the test can't collide with another server.
    ASSERT_TRUE(server.listen(0, &error)) << error.toStdString();
    const struct
    {
        const char *method;
        const char *target;
        int status;
        const char *contains;
    } cases[] = {
        {"GET", "/rss/get/?c=5;lng=en", 200, "<rss version=\"2.0\">"},
        {"GET", "/rss/get/?c=9;lng=de", 200, "<language>de</language>"},
        {"GET", "/rss/get/?c=77;lng=en", 200, "Velka news"},
        {"GET", "/news/9-0.html", 200, "ransomware"},
        {"GET", "/news/", 200, "All news"},
        {"GET", "/news/9-99.html", 404, "not found"},
        {"GET", "/etc/passwd", 404, "not found"},
        {"POST", "/rss/get/?c=5;lng=en", 405, "only GET"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        // The request is handed over directly, without an HTTP client. The query's parameters are
        // separated by semicolons, and an unknown number such as 77 still gets a feed, not a 404.
        const KRSimNewsServer::Response response = server.respond(c.method, c.target);
        EXPECT_EQ(response.status, c.status);
        EXPECT_TRUE(response.body.contains(c.contains)) << response.body.constData();
    }
    // Each feed is a well-formed document whose links lead back here.
    for (int number : {5, 9, 11}) {
        const QByteArray feed = server.feed(number, QStringLiteral("en"));
        QXmlStreamReader xml(feed);
        int items = 0;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"item")
                ++items;
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_GE(items, 2);
        EXPECT_TRUE(feed.contains(server.base().toUtf8() + "/news/"));
    }
}

TEST(KRSimNewsServer, FeedsOfManyItemsForLargeLists)
{
    KRSimNewsServer server(nullptr);
    server.setItemCount(1000);
    const QByteArray feed = server.feed(5, QStringLiteral("en"));
    QXmlStreamReader xml(feed);
    int items = 0;
    QSet<QString> titles;
    // The year is the fourth word of a date: "Tue, 07 Mar 2023 10:00:00 GMT" gives "2023".
    QSet<QString> years;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Counting the item at its start tag lets the next branch skip the channel's own title,
        // which stands before the first item and would otherwise be counted among the items'
        // titles.
        if (xml.name() == u"item")
            ++items;
        else if (xml.name() == u"title" && items > 0)
            titles.insert(xml.readElementText());
        else if (xml.name() == u"pubDate")
            years.insert(xml.readElementText().section(QLatin1Char(' '), 3, 3));
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(items, 1000);
    EXPECT_EQ(titles.size(), 1000) << "every title its own";
    EXPECT_GT(years.size(), 2) << "spread over the years";
    EXPECT_TRUE(feed.contains("Velka 12 brings a faster full scan")) << "the feed's own items first";
    // Pages are numbered from 0, so 1000 items have the pages 0 to 999 and 1000 is the first that
    // is not there.
    EXPECT_EQ(server.respond("GET", "/news/5-999.html").status, 200);
    EXPECT_EQ(server.respond("GET", "/news/5-1000.html").status, 404);

    // A count above the maximum is cut down to it, not refused.
    server.setItemCount(KRSimNewsServer::maximumItemCount + 1);
    EXPECT_EQ(server.itemCount(), KRSimNewsServer::maximumItemCount);
    // Zero undoes the earlier count and does not mean an empty feed. Page 5 would be a sixth item,
    // which the feed's own few don't reach.
    server.setItemCount(0);
    EXPECT_EQ(server.respond("GET", "/news/5-5.html").status, 404) << "back to the feed's own few";
}
