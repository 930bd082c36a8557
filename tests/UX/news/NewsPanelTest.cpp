// The news panel and its pages: feeds, reloads, the about box.
#include "UX/news/UXAboutViewController.h"
#include "UX/news/UXRSSPanelControllerPro.h"
#include "UX/shared/UXHelpViewController.h"

#include "KR/sys/KRNetworkStatus.h"
#include "NewsTestServer.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXUpdater.h"
#include "UX/settings/UXConfig.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXMultiView.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "KR/core/NSBundle+KR.h"
#include "platform/KRFakeHTTPFetcher.h"
#include "platform/KRFakeNetworkStateSource.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"
#include "platform/KRModuleHTTPFetcher.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// The titles go in unescaped, so they must not hold markup characters. All items share one date,
// so only their order in the feed can order the rows, and no year heading appears.
QByteArray feedWithTitles(const QStringList &titles)
{
    QByteArray items;
    for (const QString &title : titles)
        items += "<item><title>" + title.toUtf8() + "</title><pubDate>Fri, 01 Mar 2019 10:00:00 GMT</pubDate></item>";
    return "<rss version=\"2.0\"><channel><link>https://news.example/</link>" + items + "</channel></rss>";
}

// An updater that has no process and never starts. It only lets a test send the update event by
// hand through tell().
class NewsUpdater final : public UXUpdater
{
public:
    explicit NewsUpdater(std::shared_ptr<UXPersistentData> data) : UXUpdater(std::move(data), {}) {}
    std::shared_ptr<KRUpdateProcess> process() const override { return nullptr; }
    bool canStart() const override { return false; }
    void start() override {}
    void terminate() override {}
    void tell() { fire(); }
};

// A core without scanner or registries. The tests use its engine version, its updater and its
// persistent data.
class NewsCore final : public UXCore
{
public:
    // The constructor is private and out of reach for make_shared, hence the plain new. Config and
    // data are built on the same fake store, so each core starts with settings of its own.
    static std::shared_ptr<NewsCore> create()
    {
        auto defaults = std::make_shared<KRFakeUserDefaults>();
        auto data = std::make_shared<UXPersistentData>(*defaults);
        return std::shared_ptr<NewsCore>(new NewsCore(defaults, std::make_shared<UXConfig>(*defaults), data));
    }
    std::shared_ptr<UXUpdater> updater() const override { return m_Updater; }
    std::shared_ptr<UXScanner> scanner() const override { return nullptr; }
    KRFileThreatRegistry::Ptr currentScanRegistry() const override { return nullptr; }
    KRFileThreatRegistry::Ptr threatRegistry() const override { return nullptr; }
    KRFileThreatRegistry::Ptr quarantine() const override { return nullptr; }
    std::optional<QString> coreEngineVersion() const override { return engineVersion; }
    // Drops the given callback and subscribes an empty one, so the caller gets a slot on a signal
    // that this class never fires.
    FileCheckSignal::SlotPtr subscribeToFileCheck(std::function<void()>) override { return m_FileCheck.subscribe([] {}); }
    void terminate() override {}

    // Empty until a test sets it. Changing it notifies nobody: a page sees the new value when it
    // next asks.
    std::optional<QString> engineVersion;
    const std::shared_ptr<NewsUpdater> &newsUpdater() const { return m_Updater; }

private:
    // The base class is initialised before the members, so it gets a copy of data, and only the
    // updater, which comes last, takes it by move. Core and updater thus share one persistent data
    // object.
    NewsCore(std::shared_ptr<KRFakeUserDefaults> defaults, std::shared_ptr<UXConfig> config,
             std::shared_ptr<UXPersistentData> data)
        : UXCore(std::move(config), data), m_Defaults(std::move(defaults)),
          m_Updater(std::make_shared<NewsUpdater>(std::move(data)))
    {
    }
    std::shared_ptr<KRFakeUserDefaults> m_Defaults;
    std::shared_ptr<NewsUpdater> m_Updater;
    FileCheckSignal m_FileCheck;
};

// GoogleTest makes a new fixture for each test, so server, network state and core start afresh.
// Panels are locals of the test body and are released before the members that services refers to.
class NewsPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        UXAnimationClock::shared().setAnimationsInstant(true);
        // The link is down before the status object is created from the source, so a later
        // setLink(true) is a real change.
        setLink(false);
        status = KRNetworkStatus::create(source);
        ASSERT_TRUE(status);
        services.server = server.base();
        services.networkStatus = status;
        // A plain pointer to a member of the fixture, which services does not own.
        services.fetcher = &network;
    }
    // The animation clock is shared by the whole process, so instant animations must be switched
    // off again for other tests.
    void TearDown() override { UXAnimationClock::shared().setAnimationsInstant(false); }

    // Interfaces and DNS are both changed before the one notification, so listeners never see a
    // half-changed network.
    void setLink(bool up)
    {
        if (up)
            source->setInterfaces({{QStringLiteral("en0"), true, true, false}});
        else
            source->setInterfaces({});
        source->setGlobalDNS(up);
        source->notifyChanged();
    }
    // Keeps only the item rows, in the order shown, so headings and the "All news" button do not
    // disturb the comparison.
    static QStringList titles(const UXRSSViewControllerPro &page)
    {
        QStringList out;
        for (const UXRSSTVItem &row : page.tileView()->items())
            if (row.type == UXRSSTVItemTypeNormal)
                out << row.rssItem->title();
        return out;
    }

    NewsTestServer server;
    KRModuleHTTPFetcher network;
    std::shared_ptr<KRFakeNetworkStateSource> source = std::make_shared<KRFakeNetworkStateSource>();
    std::shared_ptr<KRNetworkStatus> status;
    UXNewsServices services;
    std::shared_ptr<NewsCore> core = NewsCore::create();
};


TEST(NewsFeedAddresses, TemplateWithServerAndNumber)
{
    // The page's number becomes the "c" value, and a slash is put between server and path when the
    // server has none.
    EXPECT_EQ(UXRSSPanelControllerPro::feedURL("http://127.0.0.1:8080", 5).toEncoded(),
              QByteArray("http://127.0.0.1:8080/rss/get/?c=5;lng=en"));
    // The server is cleaned before use: the trailing blank goes, and its own slash does not make a
    // double one.
    EXPECT_EQ(UXRSSPanelControllerPro::feedURL("http://news.example/ ", 11).toEncoded(),
              QByteArray("http://news.example/rss/get/?c=11;lng=en"));
    // Without a server there is no address at all, not a relative one.
    EXPECT_TRUE(UXRSSPanelControllerPro::feedURL("", 9).isEmpty());
}

// Opening makes the page shown; the others come one a turn of the loop, and
// a page chosen before its turn is made and shown at once.
TEST_F(NewsPanelTest, PagesNotShownFirstAreMadeOnLaterTurns)
{
    for (const int first : {int(UXRSSPanelPageNews), int(UXRSSPanelPageAbout), int(UXRSSPanelPageHelp)}) {
        SCOPED_TRACE(first);
        // Takes default services and not the fixture's, so the test server has no part in counting
        // the turns.
        auto panel = UXRSSPanelControllerPro::create(core, UXNewsServices{}, first);
        UXMultiView *content = panel->contentView();
        // Kept in the order about, news, help. The choice of the shown key below relies on these
        // positions 0, 1 and 2.
        const QString keys[] = {panel->aboutController()->uid(), panel->newsController()->uid(),
                                panel->helpController()->uid()};
        // Counts the pages whose view exists so far. The lookup gives null for a page not made
        // yet.
        const auto made = [&] {
            int count = 0;
            for (const QString &key : keys)
                count += content->viewForKey(key) ? 1 : 0;
            return count;
        };
        const QString shown = keys[first == UXRSSPanelPageAbout ? 0 : first == UXRSSPanelPageHelp ? 2 : 1];
        EXPECT_EQ(made(), 1);
        EXPECT_EQ(content->activeViewKey(), shown);
        EXPECT_EQ(content->viewForKey(shown), content->subviews().value(0));

        // Only the run that starts with News chooses a page early. The loop has not turned since,
        // so the second page must have been made inside selectPage.
        if (first == UXRSSPanelPageNews) {
            panel->selectPage(UXRSSPanelPageHelp);
            EXPECT_EQ(content->activeViewKey(), keys[2]);
            EXPECT_EQ(made(), 2);
        }
        // Ten turns at most, so a page that never comes fails the count below and does not hang
        // the test.
        for (int turn = 0; turn < 10 && made() < 3; ++turn) {
            const int before = made();
            QCoreApplication::processEvents();
            EXPECT_LE(made() - before, 1) << "turn " << turn;
        }
        EXPECT_EQ(made(), 3);
        // Pages made later must not push the shown one aside. In the News run that is the help
        // page chosen above.
        EXPECT_EQ(content->activeViewKey(), first == UXRSSPanelPageNews ? keys[2] : shown);
        EXPECT_EQ(content->subviews().size(), 1) << "only the shown page is in the window";
        panel->terminate();
    }
}

TEST_F(NewsPanelTest, EachNewsPageAsksForItsOwnFeed)
{
    // Given without a query, this answer serves all feed numbers.
    server.answer("/rss/get/", {200, feedWithTitles({"Item"})});
    auto panel = UXRSSPanelControllerPro::create(core, services);
    const auto &news = panel->newsController();
    // Waits for the download to end and not just for the request, so the first choice below does
    // not cut into a download still under way.
    ASSERT_TRUE(KRTest::waitFor([&] { return server.totalRequests() == 1 && !news->isLoading(); }));
    EXPECT_EQ(server.asked, QStringList{"/rss/get/?c=5;lng=en"}) << "the news page comes first";
    const struct
    {
        int page;
        const char *asked;
    } cases[] = {
        {UXRSSPanelPagePromotions, "/rss/get/?c=11;lng=en"},
        {UXRSSPanelPageVirusNews, "/rss/get/?c=9;lng=en"},
        {UXRSSPanelPageNews, "/rss/get/?c=5;lng=en"},
    };
    // The last case goes back to the feed that was loaded first, and still has to produce a
    // request.
    for (const auto &c : cases) {
        const int before = server.totalRequests();
        panel->selectPage(c.page);
        ASSERT_TRUE(KRTest::waitFor([&] { return server.totalRequests() == before + 1 && !news->isLoading(); }))
            << c.asked;
        EXPECT_EQ(server.asked.last(), QString::fromLatin1(c.asked));
    }
    panel->terminate();
}

TEST_F(NewsPanelTest, SwitchingFeedsCancelsTheStaleDownload)
{
    NewsTestServer::Answer stale{200, feedWithTitles({"Stale"})};
    // The server takes the request but keeps the answer back until release(), so the download is
    // surely unfinished when the page changes.
    stale.held = true;
    server.answer("/rss/get/?c=5;lng=en", stale);
    server.answer("/rss/get/?c=11;lng=en", {200, feedWithTitles({"Sale"})});
    auto panel = UXRSSPanelControllerPro::create(core, services);
    const auto &news = panel->newsController();
    ASSERT_TRUE(KRTest::waitFor([&] { return server.totalRequests() == 1; }));
    EXPECT_TRUE(news->isLoading());
    EXPECT_FALSE(news->progressIndicator()->isHidden());

    panel->selectPage(UXRSSPanelPagePromotions);
    // The first answer is still held at this point, so isLoading() can turn false only because the
    // page has given that download up and finished the second.
    ASSERT_TRUE(KRTest::waitFor([&] { return !news->isLoading(); }));
    EXPECT_EQ(titles(*news), QStringList{"Sale"});
    EXPECT_TRUE(news->progressIndicator()->isHidden());
    server.release(); // the stale answer comes late: it never reaches the list
    // The late answer needs turns of the loop to arrive, so events are drained twice before the
    // list is checked for not having changed.
    KRTest::drainEvents();
    KRTest::drainEvents();
    EXPECT_EQ(titles(*news), QStringList{"Sale"});
    EXPECT_EQ(server.asked, (QStringList{"/rss/get/?c=5;lng=en", "/rss/get/?c=11;lng=en"}));

    // The same segment again downloads again; the about page downloads nothing.
    panel->selectPage(UXRSSPanelPagePromotions);
    ASSERT_TRUE(KRTest::waitFor([&] { return server.totalRequests() == 3 && !news->isLoading(); }));
    panel->selectPage(UXRSSPanelPageAbout);
    EXPECT_EQ(panel->contentView()->activeViewKey(), panel->aboutController()->uid());
    KRTest::drainEvents();
    // The about page is shown but the count stays at three: first feed, second feed, and the
    // second one asked again.
    EXPECT_EQ(server.totalRequests(), 3);
    panel->terminate();
}

TEST_F(NewsPanelTest, LinkUpAndTheHourReloadButShowingDoesNot)
{
    // Never handed to the panel: making it is enough to put timers under the test's control. It
    // must therefore exist before the panel sets its own.
    KRFakeScheduler clock;
    server.answer("/rss/get/", {500, "down"});
    auto panel = UXRSSPanelControllerPro::create(core, services);
    const auto &news = panel->newsController();
    ASSERT_TRUE(KRTest::waitFor([&] { return server.totalRequests() == 1 && !news->isLoading(); }));
    // A server error leaves no rows, but the list gets a text to show in their place.
    EXPECT_TRUE(news->tileView()->items().isEmpty());
    EXPECT_FALSE(news->tileView()->emptyText().isEmpty());

    panel->show();
    KRTest::drainEvents();
    // Showing raises the window to the status level, and closing brings it back to the normal one.
    // Neither asks for the feed.
    EXPECT_EQ(panel->window()->level(), UXStatusWindowLevel);
    EXPECT_EQ(server.totalRequests(), 1);

    // The new answer is in place before the link comes up, because that change alone starts the
    // download.
    server.answer("/rss/get/", {200, feedWithTitles({"Back"})});
    setLink(true);
    ASSERT_TRUE(KRTest::waitFor([&] { return server.totalRequests() == 2 && !news->isLoading(); }));
    EXPECT_EQ(titles(*news), QStringList{"Back"});

    // An hour after the last download ended.
    server.answer("/rss/get/", {200, feedWithTitles({"Later"})});
    // One second short of the hour: 3599 must do nothing, and the next single second makes 3600
    // and starts the download.
    clock.advance(3599);
    KRTest::drainEvents();
    EXPECT_EQ(server.totalRequests(), 2);
    clock.advance(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return server.totalRequests() == 3 && !news->isLoading(); }));
    EXPECT_EQ(titles(*news), QStringList{"Later"});

    panel->window()->close();
    EXPECT_EQ(panel->window()->level(), UXNormalWindowLevel);
    KRTest::drainEvents();
    EXPECT_EQ(server.totalRequests(), 3) << "before terminate";
    // After this neither timer nor network may start a download. The clock is moved two hours on,
    // enough for two hourly reloads.
    panel->terminate();
    clock.advance(7200);
    KRTest::drainEvents();
    EXPECT_EQ(server.totalRequests(), 3) << "after the clock";
    // The link is already up, so it goes down first. Setting it up again without that would be no
    // change.
    setLink(false);
    setLink(true);
    KRTest::drainEvents();
    EXPECT_EQ(server.totalRequests(), 3) << server.asked.join(" ").toStdString();
}

TEST_F(NewsPanelTest, AboutBoxWaitsForTheEngineVersion)
{
    KRFakeScheduler clock;
    // Set before the page is made, so that the label has a date to show from the start.
    core->persistentData()->setLastUpdateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8), QTimeZone::utc()));
    auto about = std::make_shared<UXAboutViewController>(core);
    // Asking for the view builds the page. The core has no engine version yet, so the page starts
    // to wait with its indicator running.
    about->view();
    EXPECT_TRUE(about->isWaitingForEngineVersion());
    EXPECT_FALSE(about->progressIndicator()->isHidden());
    EXPECT_TRUE(about->progressIndicator()->isStarted());
    EXPECT_FALSE(about->lastUpdateLabel()->title().isEmpty());
    EXPECT_TRUE(about->copyrightLabel()->title().contains(QString::number(QDate::currentDate().year())));
    const QString waiting = about->scanningEngineVersionLabel()->title();

    clock.advance(5); // asks again, still nothing
    EXPECT_TRUE(about->isWaitingForEngineVersion());
    EXPECT_EQ(about->scanningEngineVersionLabel()->title(), waiting);

    core->engineVersion = QStringLiteral("12.4.1");
    // The page asks again every five seconds, so the version set just before shows only after this
    // step.
    clock.advance(5);
    EXPECT_FALSE(about->isWaitingForEngineVersion());
    EXPECT_TRUE(about->progressIndicator()->isHidden());
    EXPECT_EQ(about->scanningEngineVersionLabel()->title(), QStringLiteral("12.4.1"));

    // An update event refreshes without reopening.
    core->engineVersion = QStringLiteral("12.5.0");
    const QString before = about->lastUpdateLabel()->title();
    // The new values alone change nothing on the page. They are shown when tell() sends the event,
    // and the old label text is kept for the comparison.
    core->persistentData()->setLastUpdateTime(QDateTime(QDate(2025, 1, 2), QTime(3, 4), QTimeZone::utc()));
    core->newsUpdater()->tell();
    EXPECT_EQ(about->scanningEngineVersionLabel()->title(), QStringLiteral("12.5.0"));
    EXPECT_NE(about->lastUpdateLabel()->title(), before);
    // Drops the only reference and so destroys the page. Ten seconds cover two of its five-second
    // checks. Reaching the end is the result: a timer or slot still tied to the page would call
    // into a dead object.
    about.reset();
    clock.advance(10);
    core->newsUpdater()->tell(); // the dead page's slot is gone
    SUCCEED();
}

// The version field shows the bundle's version string as it stands; the
// background picture is the watermark, mirrored in right to left.
TEST_F(NewsPanelTest, AboutBoxShowsTheBundleVersionOverItsWatermark)
{
    const QImage watermark = UX::imageNamed(QStringLiteral("watermark"));
    ASSERT_FALSE(watermark.isNull());
    for (const auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        // The direction has to be in force before the page is built, since the picture is chosen
        // for it.
        const UXLayoutDirectionScope scope(direction);
        const bool rtl = direction == UXUserInterfaceLayoutDirectionRightToLeft;
        auto about = std::make_shared<UXAboutViewController>(core);
        UXView *view = about->view();
        EXPECT_EQ(about->versionLabel()->title(), KR::versionString()) << rtl;
        ASSERT_TRUE(about->watermark());
        // In right to left the image must equal the watermark flipped exactly once; a second flip
        // would give the plain one again.
        EXPECT_EQ(about->watermark()->image(), rtl ? UX::flippedByX(watermark) : watermark) << rtl;
        EXPECT_EQ(about->watermark()->frame(), view->bounds()) << "it fills the page";
        // The first subview lies lowest, so the labels are drawn over the picture.
        EXPECT_EQ(view->subviews().value(0), about->watermark()) << "under everything else";
    }
}

// The program's picture turns once in right to left: the check mark's long
// stroke rises to the right, and to the left in right to left, where the
// other side shows the shield's green.
TEST_F(NewsPanelTest, AboutBoxPictureIsMirroredOnceInRightToLeft)
{
    // In the picture's 128 points, y up: near the upper end of the long
    // stroke, and the same place across the middle.
    const QPointF stroke(77, 76.75);
    // The mirror of the stroke's point across the middle: 128 - 77 = 51 at the same height.
    const QPointF across(128 - stroke.x(), stroke.y());
    for (const auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        const UXLayoutDirectionScope scope(direction);
        const bool rtl = direction == UXUserInterfaceLayoutDirectionRightToLeft;
        auto about = std::make_shared<UXAboutViewController>(core);
        about->view();
        ASSERT_TRUE(about->aboutImage());
        // Drawn at 128 by 128 points, so the two points above can be used as they are. The scale
        // of 2 gives two pixels per point.
        const UXTest::Picture picture = UXTest::Picture::render(*about->aboutImage(), QSizeF(128, 128), 2.0);
        // In right to left the two points trade places. A picture that was not turned, or was
        // turned twice, would show green where white is expected.
        const QColor mark = picture.pixel(rtl ? across : stroke);
        const QColor face = picture.pixel(rtl ? stroke : across);
        EXPECT_TRUE(UXTest::colorNear(mark, Qt::white, 12)) << rtl << " " << UXTest::describe(mark).toStdString();
        // Green must exceed red by more than 40. White or grey has equal channels and would fail,
        // while the exact shade stays free.
        EXPECT_GT(face.green() - face.red(), 40) << rtl << " " << UXTest::describe(face).toStdString();
    }
}

// A failed download says what happened: the network text only when the
// network failed, else the feed too large, not a feed, or the server's status.
TEST_F(NewsPanelTest, EachFailureShowsWhatHappened)
{
    const QString network = QStringLiteral("An error occurred while loading news.\nPlease check your Internet connection.");
    server.answer("/status", {503, "busy"});
    server.answer("/html", {200, "<!DOCTYPE html><html><body>Welcome</body></html>"});
    server.answer("/text", {200, "Service unavailable"});
    NewsTestServer::Answer huge;
    // One byte over the limit, the smallest body that must be refused as too large.
    huge.streamedLength = RSSFeed::bodyLimit + 1;
    server.answer("/huge", huge);
    server.answer("/feed", {200, feedWithTitles({"Fine"})});
    // The last two addresses give the network text: port 1 on this machine is expected to refuse
    // the connection, and a file URL is not fetched as a feed.
    const struct {
        QUrl url;
        QString text;
    } cases[] = {
        {server.url("/status"), QStringLiteral("The news server answered with an error (HTTP status 503).\nPlease try again later.")},
        {server.url("/html"), QStringLiteral("The news server did not send a news feed.\nPlease try again later.")},
        {server.url("/text"), QStringLiteral("The news server did not send a news feed.\nPlease try again later.")},
        {server.url("/huge"), QStringLiteral("The news feed is larger than 2 Mb, more than the news page can show.")},
        {QUrl(QStringLiteral("http://127.0.0.1:1/closed")), network},
        {QUrl(QStringLiteral("file:///etc/passwd")), network},
    };
    auto panel = UXRSSPanelControllerPro::create(core, services);
    const auto &news = panel->newsController();
    // The panel starts a download of its own when it is made. It has to end first, or the waits
    // below could be answered by the wrong one.
    ASSERT_TRUE(KRTest::waitFor([&] { return !news->isLoading(); }));
    for (const auto &c : cases) {
        // Setting an address starts its download at once, so isLoading() is already true when the
        // wait begins.
        news->setRssURL(c.url);
        ASSERT_TRUE(KRTest::waitFor([&] { return !news->isLoading(); })) << c.url.toString().toStdString();
        EXPECT_TRUE(news->tileView()->items().isEmpty());
        EXPECT_EQ(news->tileView()->emptyText(), c.text) << c.url.toString().toStdString();
    }
    // A feed after a failure: the items, no error text in the way.
    news->setRssURL(server.url("/feed"));
    ASSERT_TRUE(KRTest::waitFor([&] { return !news->isLoading(); }));
    EXPECT_EQ(titles(*news), QStringList{"Fine"});
    panel->terminate();
}

// A long feed is read over several turns: until the last one the page says
// it is loading (never an empty list), then it shows every item in order.
TEST_F(NewsPanelTest, APageShowsAFeedOnlyOnceItIsReadWhole)
{
    // Answers only when told to, so the test can look at the page between the answer's arrival and
    // the end of reading.
    KRFakeHTTPFetcher fetcher;
    services.fetcher = &fetcher;
    auto page = std::make_shared<UXRSSViewControllerPro>(services);
    page->view();
    // The address is never contacted, since the fake fetcher only records the request.
    page->setRssURL(QUrl(QStringLiteral("http://127.0.0.1:1/rss")));
    ASSERT_EQ(fetcher.requests().size(), 1);
    QStringList sent;
    // Enough items to need more than one turn of the loop. All have the same date, so the final
    // comparison also shows that equal dates keep the order of the feed.
    for (int i = 0; i < 700; ++i)
        sent << QStringLiteral("Item %1").arg(i);
    // The answer is delivered inside this call, yet the page must still be loading on the next
    // line because reading goes on over later turns.
    fetcher.respond(0, {KRHTTPResponse::NoError, 200, feedWithTitles(sent), {}});
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(page->progressIndicator()->isHidden());
    // The whole scroll view is hidden while the page loads, so neither an empty list nor its text
    // can be seen beside the indicator.
    EXPECT_TRUE(page->tileView()->enclosingScrollView()->isHidden());
    EXPECT_TRUE(page->tileView()->items().isEmpty());
    ASSERT_TRUE(KRTest::waitFor([&] { return !page->isLoading(); }));
    EXPECT_EQ(titles(*page), sent);
    EXPECT_TRUE(page->progressIndicator()->isHidden());
    EXPECT_FALSE(page->tileView()->enclosingScrollView()->isHidden());
    page->terminate();
}

} // namespace
