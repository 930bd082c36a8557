/*
 * Tests reading RSS text into a feed and fetching that text over HTTP. The parsing half hands byte
 * arrays to RSSFeed::feedWithData or steps an RSSFeedReader, then compares titles, dates and links
 * with expected values. The download half calls RSSFeed::downloadFromURL with a fetcher and a
 * block made by Outcome, and runs the event loop until the block has been called. The fixture's
 * tests talk to a local NewsTestServer, while the last two use a fake fetcher or a fetcher without
 * its module. Time-outs are reached by moving a fake clock by hand. A download's handle must be
 * kept while its result is wanted, because dropping it silences the block.
 */
#include "UX/news/RSSFeed.h"

#include "NewsTestServer.h"
#include "tests/support/TestSupport.h"
#include "platform/KRFakeHTTPFetcher.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRModuleHTTPFetcher.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// The items go in as raw markup, so a caller decides whether the document is well formed. An empty
// channelLink still leaves a <link></link> element, which the empty-feed test uses to get a feed
// without a URL.
QByteArray feedDocument(const QByteArray &items, const QByteArray &channelLink = "https://news.example/all")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>News</title><link>" +
           channelLink + "</link>" + items + "</channel></rss>";
}

// Expected dates are given in UTC because QDateTime compares instants: 10:00 at +0300 equals
// utc(..., 7, 0).
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// A download's end.
struct Outcome
{
    // The flag that waitFor polls; it stays false for a download that was cancelled or dropped.
    bool called = false;
    // Kept beside the flag so that a block called twice shows up as 2.
    int calls = 0;
    std::shared_ptr<RSSFeed> feed;
    KRErrorOpt error;
    // The block writes into this Outcome through a captured pointer, so the Outcome must stay in
    // place and outlive the download. The tests declare it before the handle, so at the end of the
    // scope the handle is destroyed first.
    RSSFeed::Completion block()
    {
        return [this](std::shared_ptr<RSSFeed> f, const KRErrorOpt &e) {
            called = true;
            ++calls;
            feed = std::move(f);
            error = e;
        };
    }
};

} // namespace

// Zone names and numeric offsets are both turned into UTC, which can move the day: 23:30 EST on 30
// December is 04:30 on the 31st. Two-digit years fall in either century, 18 as 2018 and 99 as
// 1999. The weekday is not checked against the date, as 5 January 2018 was a Friday and "Sat" is
// accepted. A day that does not exist, an unknown month or an unknown zone gives no date at all,
// not a nearby one.
TEST(RSSFeedDates, ReadsRFC822AndISODates)
{
    const struct
    {
        const char *text;
        // No value means that the text must be refused.
        std::optional<QDateTime> expected;
    } cases[] = {
        {"Fri, 01 Mar 2019 10:00:00 +0300", utc(2019, 3, 1, 7, 0)},
        {"Fri, 01 Mar 2019 10:00:00 GMT", utc(2019, 3, 1, 10, 0)},
        {"Sun, 30 Dec 2018 23:30:00 EST", utc(2018, 12, 31, 4, 30)},
        {"Sat, 5 Jan 18 08:15 PDT", utc(2018, 1, 5, 15, 15)},
        {"01 Mar 99 10:00:00 -0130", utc(1999, 3, 1, 11, 30)},
        {"  Mon, 1 Jul 2024 00:00:00 UT  ", utc(2024, 7, 1, 0, 0)},
        {"2019-03-01T10:00:00Z", utc(2019, 3, 1, 10, 0)},
        {"Fri, 31 Feb 2019 10:00:00 GMT", std::nullopt},
        {"Fri, 01 Foo 2019 10:00:00 GMT", std::nullopt},
        {"Fri, 01 Mar 2019 10:00:00 XYZ", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UX::rssDateFromString(QString::fromUtf8(c.text)), c.expected);
    }
}

// Characters that a URL cannot hold are percent-encoded, but an escape already present is left
// alone, so %20 does not become %2520. A lone percent sign is no escape and turns into %25.
// Surrounding white space is dropped, and the semicolon in a query survives.
TEST(RSSFeedLinks, EscapesOnceAndKeepsEscapes)
{
    const struct
    {
        const char *text;
        const char *expected; // encoded form, empty: no URL
    } cases[] = {
        {"https://news.example/a b", "https://news.example/a%20b"},
        {"https://news.example/a%20b", "https://news.example/a%20b"},
        {"  https://news.example/x?q=1;lng=en \n", "https://news.example/x?q=1;lng=en"},
        {"https://news.example/новости", "https://news.example/%D0%BD%D0%BE%D0%B2%D0%BE%D1%81%D1%82%D0%B8"},
        {"https://news.example/100%", "https://news.example/100%25"},
        {"", ""},
        {"http://[bad", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QUrl url = UX::rssURLFromString(QString::fromUtf8(c.text));
        // An invalid QUrl encodes to an empty array, so the same comparison covers texts that give
        // no URL.
        EXPECT_EQ(url.toEncoded(), QByteArray(c.expected));
    }
}

// The three items differ on purpose: one has everything, with a raw space in its link and an
// offset date, one lacks a date, and one has markup inside its title. The text of nested elements
// is joined, giving "Third bold". The third item's link is in the Atom namespace and must not be
// taken for the RSS link, so its URL stays empty.
TEST(RSSFeedParse, BuildsItemsInDocumentOrder)
{
    const QByteArray data = feedDocument(
        "<item><title>Первая новость</title><link>https://news.example/1 a</link>"
        "<pubDate>Fri, 01 Mar 2019 10:00:00 +0300</pubDate><description>x</description></item>"
        "<item><title>Second</title><link>https://news.example/2%20b</link></item>"
        "<item><title>Third <b>bold</b></title><atom:link href=\"x\" xmlns:atom=\"http://www.w3.org/2005/Atom\"/></item>");
    KRErrorOpt error;
    const auto feed = RSSFeed::feedWithData(data, &error);
    ASSERT_TRUE(feed);
    EXPECT_FALSE(error);
    EXPECT_EQ(feed->url(), QUrl(QStringLiteral("https://news.example/all")));
    ASSERT_EQ(feed->items().size(), 3);
    EXPECT_EQ(feed->items()[0]->title(), QStringLiteral("Первая новость"));
    EXPECT_EQ(feed->items()[0]->date(), utc(2019, 3, 1, 7, 0));
    EXPECT_EQ(feed->items()[0]->url().toEncoded(), QByteArray("https://news.example/1%20a"));
    EXPECT_FALSE(feed->items()[1]->date().has_value());
    EXPECT_EQ(feed->items()[1]->url().toEncoded(), QByteArray("https://news.example/2%20b"));
    EXPECT_EQ(feed->items()[2]->title(), QStringLiteral("Third bold"));
    EXPECT_TRUE(feed->items()[2]->url().isEmpty());
}

// A feed of empty items shows no blank tiles: an item needs a title or a link.
TEST(RSSFeedParse, SkipsItemsWithNeitherTitleNorLink)
{
    QByteArray items;
    // Each round adds two items to be skipped, 2000 in all. The second kind has a title of one
    // space and a date, so neither blank text nor a date is enough to keep an item.
    for (int i = 0; i < 1000; ++i)
        items += "<item></item><item><title> </title><pubDate>Fri, 01 Mar 2019 10:00:00 GMT</pubDate></item>";
    items += "<item><link>https://news.example/only-link</link></item><item><title>Only title</title></item>";
    const auto feed = RSSFeed::feedWithData(feedDocument(items));
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->items().size(), 2);
    EXPECT_EQ(feed->items()[0]->url().toEncoded(), QByteArray("https://news.example/only-link"));
    EXPECT_EQ(feed->items()[1]->title(), QStringLiteral("Only title"));
}

TEST(RSSFeedParse, EmptyFeedsAndErrors)
{
    // Well-formed documents without a channel or items are empty feeds.
    for (const QByteArray &empty : {QByteArray("<rss version=\"2.0\"/>"), QByteArray("<html><body/></html>"),
                                    feedDocument("", "")}) {
        SCOPED_TRACE(empty.constData());
        const auto feed = RSSFeed::feedWithData(empty);
        ASSERT_TRUE(feed);
        EXPECT_TRUE(feed->items().isEmpty());
        EXPECT_TRUE(feed->url().isEmpty());
    }
    // Anything else is an error, never a feed.
    const QByteArray notXML[] = {
        "",
        "   \n",
        "Service unavailable",
        "<rss><channel><item><title>cut",
        "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss/>",
        "<rss><channel><title>&undeclared;</title></channel></rss>",
    };
    // Text that ends early, a DOCTYPE and an undeclared entity all give the same code as text that
    // is no markup at all.
    for (const QByteArray &data : notXML) {
        SCOPED_TRACE(data.constData());
        KRErrorOpt error;
        EXPECT_FALSE(RSSFeed::feedWithData(data, &error));
        // An ASSERT, since the next line dereferences the error and must not run without one.
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(RSSFeedErrorDomain, RSSFeedErrorNotXML));
    }
}

// Each entity is ten references to the one before, so lol9 stands for 10^9 copies of "lol", about
// 3 GB of text from a document of under a kilobyte or so. The reader has to refuse it without
// expanding it; otherwise the test would run out of time or memory.
TEST(RSSFeedParse, RefusesEntityExpansionAtOnce)
{
    QByteArray lol = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    QByteArray previous = "lol";
    // Nine levels: lol1 holds ten of &lol;, lol2 ten of &lol1;, and so on up to lol9.
    for (int i = 1; i <= 9; ++i) {
        const QByteArray name = "lol" + QByteArray::number(i);
        lol += "<!ENTITY " + name + " \"" + ("&" + previous + ";").repeated(10) + "\">";
        previous = name;
    }
    lol += "]><rss><channel><title>&lol9;</title></channel></rss>";
    KRErrorOpt error;
    EXPECT_FALSE(RSSFeed::feedWithData(lol, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(RSSFeedErrorDomain, RSSFeedErrorNotXML));
}

// A long feed read a few items at a time is the feed read whole, and a
// fault near its end is still found.
TEST(RSSFeedParse, ReadingInSlicesGivesTheWholeFeed)
{
    QByteArray items;
    // The minute runs from 10 to 59, so it has two digits without padding. An empty item follows
    // each i divisible by 7, from 0 to 448, which makes 65 of them.
    for (int i = 0; i < 450; ++i)
        items += "<item><title>Item " + QByteArray::number(i) + "</title><link>https://news.example/" +
                 QByteArray::number(i) + "</link><pubDate>Fri, 01 Mar 2019 10:" + QByteArray::number(10 + i % 50) +
                 ":00 GMT</pubDate></item>" + (i % 7 == 0 ? "<item></item>" : "");
    const QByteArray whole = feedDocument(items);
    // Cuts the text inside the closing channel tag, after the last item, so the fault is met only
    // once all items have been read.
    const QByteArray broken = feedDocument(items).chopped(10);
    // A DOCTYPE is refused even when it declares no entities.
    const QByteArray laterDoctype = "<?xml version=\"1.0\"?><!DOCTYPE rss><rss/>";
    // A slice of 0 reads everything in one call; the others stop after that many items.
    for (const qsizetype slice : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(200)}) {
        SCOPED_TRACE(slice);
        RSSFeedReader reader(whole);
        int calls = 0;
        // read() returns false while there is more to do, so calls counts the unfinished reads and
        // leaves out the last one.
        while (!reader.read(slice))
            ++calls;
        EXPECT_TRUE(reader.isDone());
        // Skipped items count towards a slice too, hence 515 and not 450. With slices of 7 there
        // are 73 unfinished reads, covering 511 items, and the next takes the last 4 and ends.
        // With slices of 1 the 515th read is still unfinished, and one more finds the end of the
        // document.
        EXPECT_EQ(calls, slice ? 515 / slice : 0); // 450 items and 65 empty ones
        ASSERT_TRUE(reader.feed());
        EXPECT_FALSE(reader.error());
        EXPECT_EQ(reader.feed()->url(), QUrl(QStringLiteral("https://news.example/all")));
        ASSERT_EQ(reader.feed()->items().size(), 450);
        for (int i : {0, 1, 7, 200, 449}) {
            const RSSFeed::ItemPtr &item = reader.feed()->items()[i];
            EXPECT_EQ(item->title(), QStringLiteral("Item %1").arg(i));
            EXPECT_EQ(item->url(), QUrl(QStringLiteral("https://news.example/%1").arg(i)));
            EXPECT_EQ(item->date(), utc(2019, 3, 1, 10, 10 + i % 50));
        }
        EXPECT_TRUE(reader.read(slice)) << "done stays done";

        for (const QByteArray &bad : {broken, laterDoctype}) {
            RSSFeedReader failing(bad);
            // read() has to return true on a fault as well, or this loop would not end.
            while (!failing.read(slice)) {
            }
            EXPECT_FALSE(failing.feed());
            ASSERT_TRUE(failing.error());
            EXPECT_TRUE(failing.error()->is(RSSFeedErrorDomain, RSSFeedErrorNotXML));
        }
    }
}

class RSSFeedDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.isListening()); }
    // Declared before the fetcher and so destroyed after it: the client's connections close while
    // the server still exists.
    NewsTestServer server;
    // Ends with the test, its connections with it.
    KRModuleHTTPFetcher network;
};

// The status is judged before the body: /broken sends a well-formed feed with status 500 and still
// ends as an HTTP status error. With status 200 an empty body and a body that is not XML have
// separate codes.
TEST_F(RSSFeedDownloadTest, StatusesAndBodies)
{
    server.answer("/ok", {200, feedDocument("<item><title>One</title></item>")});
    server.answer("/missing", {404, "<html>gone</html>"});
    server.answer("/broken", {500, feedDocument("<item><title>error page</title></item>")});
    server.answer("/empty", {200, ""});
    server.answer("/text", {200, "Sorry"});
    const struct
    {
        const char *path;
        std::optional<RSSFeedErrorCode> error;
    } cases[] = {
        {"/ok", std::nullopt},
        {"/missing", RSSFeedErrorHTTPStatus},
        {"/broken", RSSFeedErrorHTTPStatus},
        {"/empty", RSSFeedErrorEmptyBody},
        {"/text", RSSFeedErrorNotXML},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Outcome outcome;
        auto download = RSSFeed::downloadFromURL(server.url(QString::fromLatin1(c.path)), outcome.block(), &network);
        EXPECT_FALSE(outcome.called); // never inside the call
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome.called; }));
        // Gives a mistaken second call the chance to arrive before the count is checked.
        KRTest::drainEvents();
        EXPECT_EQ(outcome.calls, 1);
        if (c.error) {
            EXPECT_FALSE(outcome.feed);
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(outcome.error->is(RSSFeedErrorDomain, *c.error)) << outcome.error->description().toStdString();
        } else {
            ASSERT_TRUE(outcome.feed);
            EXPECT_FALSE(outcome.error);
            ASSERT_EQ(outcome.feed->items().size(), 1);
            EXPECT_EQ(outcome.feed->items()[0]->title(), QStringLiteral("One"));
        }
        download->cancel(); // after the end: nothing
        EXPECT_EQ(outcome.calls, 1);
    }
}

// Checks both sides of the limit: nothing at 59 seconds, the time-out at 60. The clock is not
// passed to the download; it is made first and moved by hand.
TEST_F(RSSFeedDownloadTest, SlowAnswerTimesOutAfterSixtySeconds)
{
    KRFakeScheduler clock;
    server.answer("/slow", {200, {}, true});
    Outcome outcome;
    auto download = RSSFeed::downloadFromURL(server.url("/slow"), outcome.block(), &network);
    // The clock moves only after the request has reached the server, so the time-out falls on a
    // request that is really waiting for its answer.
    ASSERT_TRUE(KRTest::waitFor([&] { return server.requests("/slow") == 1; }));
    clock.advance(59);
    KRTest::drainEvents();
    EXPECT_FALSE(outcome.called);
    clock.advance(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return outcome.called; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->is(RSSFeedErrorDomain, RSSFeedErrorTimedOut));
}

// Calling cancel() and destroying the handle must both end a download without a call to its block.
TEST_F(RSSFeedDownloadTest, CancelAndReleaseCallNothing)
{
    KRFakeScheduler clock;
    server.answer("/slow", {200, {}, true});
    server.answer("/slower", {200, {}, true});
    server.answer("/ok", {200, feedDocument("")});
    Outcome cancelled, released;
    auto first = RSSFeed::downloadFromURL(server.url("/slow"), cancelled.block(), &network);
    auto second = RSSFeed::downloadFromURL(server.url("/slower"), released.block(), &network);
    ASSERT_TRUE(KRTest::waitFor([&] { return server.requests("/slow") == 1 && server.requests("/slower") == 1; }));
    first->cancel();
    second.reset();
    KRTest::drainEvents();
    Outcome later;
    // A complete download through the same fetcher shows that it still works after the other two
    // ended, and gives a stray call from them time to arrive.
    auto third = RSSFeed::downloadFromURL(server.url("/ok"), later.block(), &network);
    ASSERT_TRUE(KRTest::waitFor([&] { return later.called; }));
    // Twice the sixty-second limit, so a timer left running by either download would have fired.
    clock.advance(120); // no time-out either
    KRTest::drainEvents();
    EXPECT_FALSE(cancelled.called);
    EXPECT_FALSE(released.called);
}

TEST_F(RSSFeedDownloadTest, HostileAnswersEndQuicklyWithErrors)
{
    // One level of expansion, only a few dozen characters long, so the refusal cannot come from
    // the size of the result.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
                        "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]><rss><channel><title>&lol2;</title>"
                        "</channel></rss>";
    server.answer("/laughs", {200, laughs});
    // The server announces 50 MiB and writes it in chunks as the client takes them.
    server.answer("/huge", {200, {}, false, 50ll * 1024 * 1024});
    const struct
    {
        QUrl url;
        RSSFeedErrorCode error;
    } cases[] = {
        {server.url("/laughs"), RSSFeedErrorNotXML},
        {server.url("/huge"), RSSFeedErrorBodyTooLarge},
        {QUrl("file:///etc/passwd"), RSSFeedErrorUnsupportedURL},
        {QUrl("velka://threats"), RSSFeedErrorUnsupportedURL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        Outcome outcome;
        auto download = RSSFeed::downloadFromURL(c.url, outcome.block(), &network);
        // No hang; the byte count below shows the early stop.
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome.called; }));
        EXPECT_FALSE(outcome.feed);
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->is(RSSFeedErrorDomain, c.error)) << outcome.error->description().toStdString();
    }
    // The client stopped reading long before the end of the 50 MB.
    EXPECT_LT(server.bytesStreamed, 16ll * 1024 * 1024);
}

// /hopN redirects to the hop below it and /hop1 to /ok, so starting at /hopN takes N redirects to
// reach the feed. /hop5 just succeeds and /hop6 needs one too many. A redirect to another scheme
// ends as a network error, unlike a download started with such a URL, which reports an unsupported
// one.
TEST_F(RSSFeedDownloadTest, RedirectsAreFollowedFiveTimesAndOnlyToTheWeb)
{
    server.answer("/ok", {200, feedDocument("<item><title>One</title></item>")});
    for (int hop = 1; hop <= 6; ++hop)
        server.answer(QStringLiteral("/hop%1").arg(hop),
                      {302, {}, false, 0, false, hop == 1 ? QByteArray("/ok") : "/hop" + QByteArray::number(hop - 1)});
    server.answer("/file", {302, {}, false, 0, false, "file:///etc/passwd"});
    server.answer("/scheme", {302, {}, false, 0, false, "velka://threats"});
    const struct
    {
        const char *path;
        std::optional<RSSFeedErrorCode> error;
    } cases[] = {
        {"/hop1", std::nullopt},
        {"/hop2", std::nullopt},
        {"/hop5", std::nullopt},
        {"/hop6", RSSFeedErrorNetwork},
        {"/file", RSSFeedErrorNetwork},
        {"/scheme", RSSFeedErrorNetwork},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Outcome outcome;
        auto download = RSSFeed::downloadFromURL(server.url(QString::fromLatin1(c.path)), outcome.block(), &network);
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome.called; }));
        if (c.error) {
            ASSERT_TRUE(outcome.error);
            EXPECT_TRUE(outcome.error->is(RSSFeedErrorDomain, *c.error)) << outcome.error->description().toStdString();
        } else {
            ASSERT_TRUE(outcome.feed) << outcome.error->description().toStdString();
        }
    }
    // /hop1, /hop2 and /hop5 each reach /ok once; /hop6 gets as far as /hop1 and stops there.
    EXPECT_EQ(server.requests("/ok"), 3) << "the sixth hop is not taken";
}

// A long body is read over several turns: the block comes once, with the
// whole feed, after the last; a cancel in between or the clock's minute
// running out meanwhile ends nothing else.
TEST(RSSFeedDownload, LongFeedsAreReadOverSeveralTurns)
{
    KRFakeScheduler clock;
    KRFakeHTTPFetcher fetcher;
    QByteArray items;
    for (int i = 0; i < 1000; ++i)
        items += "<item><title>Item " + QByteArray::number(i) + "</title></item>";
    const KRHTTPResponse answer{KRHTTPResponse::NoError, 200, feedDocument(items), {}};

    Outcome whole, cancelled;
    auto download = RSSFeed::downloadFromURL(QUrl("https://news.example/rss"), whole.block(), &fetcher);
    auto dropped = RSSFeed::downloadFromURL(QUrl("https://news.example/rss"), cancelled.block(), &fetcher);
    ASSERT_EQ(fetcher.requests().size(), 2);
    // Both downloads have their whole body before either is read to the end, so the cancel below
    // falls between the answer and the result.
    fetcher.respond(0, answer);
    fetcher.respond(1, answer);
    EXPECT_FALSE(whole.called) << "the rest of the body is read on later turns";
    EXPECT_FALSE(cancelled.called);
    dropped->cancel();
    // Moves the clock by the full limit while the body is still being read: the limit covers the
    // wait for an answer, not the reading.
    clock.advance(RSSFeed::timeoutInterval); // answered: no time-out now
    ASSERT_TRUE(KRTest::waitFor([&] { return whole.called; }));
    KRTest::drainEvents();
    EXPECT_EQ(whole.calls, 1);
    EXPECT_FALSE(whole.error);
    ASSERT_TRUE(whole.feed);
    ASSERT_EQ(whole.feed->items().size(), 1000);
    EXPECT_EQ(whole.feed->items().first()->title(), QStringLiteral("Item 0"));
    EXPECT_EQ(whole.feed->items().last()->title(), QStringLiteral("Item 999"));
    EXPECT_FALSE(cancelled.called);
}

// When the fetcher's module cannot be loaded, the error still arrives on a later turn and its
// description names the module, so the cause can be read from the message.
TEST(RSSFeedDownload, WithoutTheNetworkModuleItSaysSo)
{
    KRModuleHTTPFetcher missing(QStringLiteral("velka-no-such-module"));
    Outcome outcome, dropped;
    auto download = RSSFeed::downloadFromURL(QUrl("https://news.example/rss"), outcome.block(), &missing);
    auto gone = RSSFeed::downloadFromURL(QUrl("https://news.example/rss"), dropped.block(), &missing);
    // Dropped before the event loop has run, so the error already due for it must not be
    // delivered.
    gone.reset();
    EXPECT_FALSE(outcome.called) << "never inside the call";
    ASSERT_TRUE(KRTest::waitFor([&] { return outcome.called; }));
    EXPECT_FALSE(outcome.feed);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->is(RSSFeedErrorDomain, RSSFeedErrorUnavailable));
    EXPECT_TRUE(outcome.error->description().contains(QStringLiteral("velka-no-such-module")))
        << outcome.error->description().toStdString();
    // A late call for the dropped download would arrive here.
    KRTest::drainEvents();
    EXPECT_FALSE(dropped.called);
}
