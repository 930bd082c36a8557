// The news panel on each page (with a loaded feed), the news list with a
// lifted card, the about box, the help viewer and the log viewer.
#include "tools/fakes/ux/UXFakeCore.h"
#include "UX/news/UXAboutViewController.h"
#include "UX/shared/UXHelpViewController.h"
#include "UX/news/UXLogPanelController.h"
#include "UX/news/UXRSSPanelControllerPro.h"
#include "UX/news/UXRSSTileView.h"
#include "UX/news/UXRSSViewControllerPro.h"
#include "UX/settings/UXConfig.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/UXWindow.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "tools/gallery/UXGallery.h"

#include <QTimeZone>

namespace {

// Passing std::nullopt gives a core that has no engine version yet, which the "waiting" picture of
// the about box relies on.
std::shared_ptr<UXFakeCore> newsCore(std::optional<QString> engineVersion)
{
    // Being static, the store outlives every core built on it, including those held by controllers
    // that stay until the program ends. It is also shared: a value written for one picture is
    // there for the next one.
    static KRFakeUserDefaults defaults;
    auto data = std::make_shared<UXPersistentData>(defaults);
    // A fixed time in UTC, not the current one, gives every run the same input whatever the clock
    // and time zone of the machine.
    data->setLastUpdateTime(QDateTime(QDate(2026, 12, 14), QTime(9, 30), QTimeZone::utc()));
    auto core = std::make_shared<UXFakeCore>(std::make_shared<UXConfig>(defaults), data);
    core->engineVersion = std::move(engineVersion);
    return core;
}

// withoutLinks: every other item has no link (and so no link icon).
std::shared_ptr<RSSFeed> galleryFeed(bool withoutLinks = false)
{
    // The entries run from newest to oldest and cross a year boundary, from December 2026 back to
    // December 2025. The second title is much longer than the rest.
    const struct
    {
        const char *title;
        QDate date;
    } news[] = {
        {"New ransomware family spreads through fake invoice e-mails", QDate(2026, 12, 10)},
        {"Virus bases now recognise 40 new variants of banking trojans found this week in the wild", QDate(2026, 12, 3)},
        {"Velka 12 released", QDate(2026, 11, 18)},
        {"Why you should keep automatic updates switched on", QDate(2025, 12, 29)},
        {"Phishing before the holidays: what to look out for", QDate(2025, 12, 1)},
    };
    QList<RSSFeed::ItemPtr> items;
    // items.size() is read before the new item is appended, so it equals the index of that item.
    // With withoutLinks set, indexes 1 and 3 get an empty QUrl, while 0, 2 and 4 keep their link.
    for (const auto &n : news)
        items << std::make_shared<RSSItem>(QDateTime(n.date, QTime(12, 0), QTimeZone::utc()), QString::fromUtf8(n.title),
                                           withoutLinks && items.size() % 2 == 1
                                               ? QUrl()
                                               : QUrl(QStringLiteral("https://news.example/item")));
    return std::make_shared<RSSFeed>(items, QUrl(QStringLiteral("https://news.example/")));
}

// The controllers of the pictures stay until the program ends (they let go
// of views and windows the gallery has deleted); kept where the leak checker
// still reaches them.
void keepWithWindow(QWidget &, std::shared_ptr<void> controller)
{
    // The vector is allocated once and not deleted, so the destructors of the controllers do not
    // run at exit, when static objects such as the defaults in newsCore() are being destroyed.
    // shared_ptr<void> remembers the real deleter, which lets controllers of different classes
    // share one list.
    static auto *kept = new std::vector<std::shared_ptr<void>>;
    kept->push_back(std::move(controller));
}

} // namespace

UX_GALLERY_AREA(news)
{
    // "about" has no branch below, because the panel is created on that page. "news" and the error
    // states fill the news page by hand, and "help" switches pages through the panel.
    gallery.add({QStringLiteral("news-panel"), QStringLiteral("UXRSSPanelControllerPro"), QSizeF(480, 528),
                 {QStringLiteral("news"), QStringLiteral("error"), QStringLiteral("error-status"),
                  QStringLiteral("error-too-large"), QStringLiteral("error-not-a-feed"),
                  QStringLiteral("error-unavailable"), QStringLiteral("about"), QStringLiteral("help")},
                 [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     // No server: nothing is downloaded; the pages are filled by hand.
                     auto panel = UXRSSPanelControllerPro::create(newsCore(QStringLiteral("12.4.1.2026")),
                                                                  UXNewsServices{}, UXRSSPanelPageAbout);
                     const auto &news = panel->newsController();
                     // The prefix covers the plain "error" state and the four specific ones, so
                     // they all take the same path as "news" up to the choice of feed and text.
                     if (context.state == QStringLiteral("news") || context.state.startsWith(QStringLiteral("error"))) {
                         // Pages not shown first are added on later turns; the gallery runs none.
                         panel->contentView()->setView(news->view(), news->uid());
                         // The caption is set separately from the content, since the page is put
                         // in by hand here and not through selectPage(). Both have to name the
                         // news page.
                         panel->captionViewTitle()->setSelectedSegment(UXRSSPanelPageNews);
                         // Error states pass a null feed, which leaves the list without items, so
                         // that the empty text set below has room to show.
                         news->tileView()->setFeed(context.state == QStringLiteral("news") ? galleryFeed() : nullptr);
                         // What each failed download leaves on the page.
                         KRErrorOpt error;
                         // Plain "error" matches none of these cases and leaves the variable as it
                         // was constructed, which gives the text for an unspecified failure. Only
                         // the status case carries a detail, the number 503.
                         if (context.state == QStringLiteral("error-status"))
                             error = KRError(RSSFeedErrorDomain, RSSFeedErrorHTTPStatus, {{QStringLiteral("status"), 503}});
                         else if (context.state == QStringLiteral("error-too-large"))
                             error = KRError(RSSFeedErrorDomain, RSSFeedErrorBodyTooLarge);
                         else if (context.state == QStringLiteral("error-not-a-feed"))
                             error = KRError(RSSFeedErrorDomain, RSSFeedErrorNotXML);
                         else if (context.state == QStringLiteral("error-unavailable"))
                             error = KRError(RSSFeedErrorDomain, RSSFeedErrorUnavailable);
                         if (context.state.startsWith(QStringLiteral("error")))
                             news->tileView()->setEmptyText(UXRSSViewControllerPro::emptyTextForError(error));
                         // The key has to be the one the view was added under above, so both calls
                         // take it from news->uid().
                         panel->contentView()->setActiveViewKey(news->uid());
                     } else if (context.state == QStringLiteral("help")) {
                         panel->selectPage(UXRSSPanelPageHelp);
                     }
                     // The window is taken out before the panel pointer is moved away in the next
                     // statement. From here the returned pointer owns the window, while the
                     // controller is kept separately and outlives it.
                     std::unique_ptr<QWidget> window(panel->window());
                     keepWithWindow(*window, std::move(panel));
                     return window;
                 }});

    gallery.add({QStringLiteral("news-list"), QStringLiteral("UXRSSTileView"), QSizeF(480, 300),
                 {QStringLiteral("normal"), QStringLiteral("hover"), QStringLiteral("without-links")},
                 [](UXGalleryContext &context) {
                     // The list becomes the document view before it receives its feed, so it is
                     // already inside the scroll view when the items arrive.
                     auto scroll = std::make_unique<UXScrollView>(QRectF(0, 0, 480, 300));
                     auto *list = new UXRSSTileView;
                     scroll->setDocumentView(list);
                     list->setFeed(galleryFeed(context.state == QStringLiteral("without-links")));
                     // No event loop runs, so the layout is forced to make the cells exist before
                     // one is looked up. The cell at index 1 may still be missing, and then no
                     // hover is sent. The mouse event is made by hand and handed straight to the
                     // cell.
                     if (context.state == QStringLiteral("hover")) {
                         list->relayout();
                         if (const auto tile = list->contentManager().cellAtIndex(1))
                             tile->rootView()->mouseEnteredToCell(
                                 UXEvent::mouseEvent(UXEventTypeMouseMoved, list, QPointF(20, 100)));
                     }
                     return scroll;
                 },
                 QColor(250, 250, 250)});

    gallery.add({QStringLiteral("about-box"), QStringLiteral("UXAboutViewController"), QSizeF(480, 480),
                 {QStringLiteral("version"), QStringLiteral("waiting")}, [](UXGalleryContext &context) {
                     // Only "version" supplies a number. "waiting" passes std::nullopt, so the box
                     // has nothing to show in its place.
                     auto core = newsCore(context.state == QStringLiteral("version")
                                                           ? std::optional<QString>(QStringLiteral("12.4.1.2026"))
                                                           : std::nullopt);
                     auto about = std::make_shared<UXAboutViewController>(core);
                     // The view is fetched before the clock moves, so whatever it animates has
                     // started by then. The returned pointer owns the view, and the controller
                     // stays in the kept list.
                     std::unique_ptr<UXView> view(about->view());
                     context.clock.advance(1.2); // the spinner's arc under way
                     keepWithWindow(*view, std::move(about));
                     return view;
                 },
                 QColor(250, 250, 250)});

    gallery.add({QStringLiteral("help-viewer"), QStringLiteral("UXHelpViewController"), QSizeF(480, 400),
                 {QStringLiteral("index"), QStringLiteral("page")}, [](UXGalleryContext &context) {
                     auto help = std::make_shared<UXHelpViewController>();
                     // Nothing presents this controller, so the call a host would make is made by
                     // hand. It comes before openPage(), so that the chosen page is the last one
                     // opened; "index" stops here.
                     help->viewWillAppear();
                     if (context.state == QStringLiteral("page"))
                         help->openPage(QStringLiteral("update.html"));
                     std::unique_ptr<UXView> view(help->view());
                     keepWithWindow(*view, std::move(help));
                     return view;
                 }});

    gallery.add({QStringLiteral("log-viewer"), QStringLiteral("UXLogView and UXLogLevelPopUpButton"), QSizeF(480, 240),
                 {QStringLiteral("normal"), QStringLiteral("hover")}, [](UXGalleryContext &context) {
                     // The log takes the top 200 of the 240 points. The pop-up button starts at
                     // 208 and is 24 high, which leaves 8 above it and 8 below.
                     auto view = std::make_unique<UXView>(QRectF(0, 0, 480, 240));
                     auto *log = new UXLogView(QRectF(0, 0, 480, 200));
                     // The lines are written straight into the view, so no log file is needed.
                     // There is one for each of three levels: error, info and warning.
                     log->_writeLines({QStringLiteral("26-12-14 9:30:01.0000 - [ERROR]: Scanner: the file checker is not connected"),
                                       QStringLiteral("26-12-14 9:30:02.1234 - [INFO]: News: the feed was read"),
                                       QStringLiteral("26-12-14 9:30:05.5000 - [WARNING]: Update: the server answered slowly")});
                     // The hover look is switched on directly, without a mouse event, unlike in
                     // the news list.
                     log->setButtonsVisible(context.state == QStringLiteral("hover"));
                     view->addSubview(log);
                     auto *level = new UXLogLevelPopUpButton(QRectF(8, 208, 140, 24));
                     view->addSubview(level);
                     return view;
                 },
                 QColor(250, 250, 250)});
}
