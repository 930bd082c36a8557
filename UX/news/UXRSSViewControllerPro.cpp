/*
 * Loads one news feed at a time and swaps a spinner for the list when the download ends. The
 * caller, the refresh timer and a link that comes up all go through setRssURL(); _downloadEnded()
 * then fills the list or sets an error text and starts the timer for the next round. m_Download is
 * both the handle for cancelling and the mark that a download runs, so it is cleared as soon as
 * one ends.
 */
#include "UX/news/UXRSSViewControllerPro.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRSmallFile.h"
#include "base/KRWhileAlive.h"
#include "KR/sys/KRNetworkStatus.h"
#include "UX/news/UXRSSTileView.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/UXSpinningIndicator.h"
#include "platform/KRUserDefaults.h"

#include <QDir>

namespace {

const QSizeF kFeedPageSize(480, 480);
const double kSpinnerSide = 80;

} // namespace

UXNewsServices UXNewsServices::standard()
{
    UXNewsServices services;
    services.server = KRUserDefaults::standardUserDefaults().objectForKey(QStringLiteral("NewsServer")).toString();
    services.networkStatus = KRNetworkStatus::sharedNetworkStatus();
    return services;
}

QString UXNewsServices::serverOfSuite(const QString &suiteDirectory)
{
    // One line the suite wrote: never a wait, and nothing long.
    const QString path = QDir(suiteDirectory).filePath(QStringLiteral("news-server"));
    KRErrorOpt error;
    const std::optional<QByteArray> bytes = KR::contentsOfSmallFile(path, 1024, &error, KRSmallFileFollowLinks);
    if (!bytes) {
        // A missing file just means a suite without a news server and is not logged; the caller
        // gets an empty string either way.
        if (!KR::isMissingFileError(error))
            KR_LOG_INFO(QStringLiteral("News: %1 is not read: %2").arg(path, error->localizedDescription()));
        return QString();
    }
    const QString server = QString::fromUtf8(*bytes).trimmed();
    // Only the simulated suite's own service on this computer.
    const QUrl url(server);
    // The scheme and the whole host must match, while port and path are free: localhost with port
    // 8080 passes over http, but not over https. An empty file has no scheme and ends here too.
    if (url.scheme() != u"http" || (url.host() != u"127.0.0.1" && url.host() != u"localhost"))
        return QString();
    return server;
}

UXRSSViewControllerPro::UXRSSViewControllerPro(UXNewsServices services)
    : UXViewController(QStringLiteral("RSSView")), m_Services(std::move(services))
{
}

UXRSSViewControllerPro::~UXRSSViewControllerPro()
{
    terminate();
}

UXView *UXRSSViewControllerPro::loadView()
{
    auto *view = new UXView(QRectF(QPointF(0, 0), kFeedPageSize));
    auto *scroll = new UXScrollView(view->bounds());
    scroll->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    auto *list = new UXRSSTileView;
    scroll->setDocumentView(list);
    view->addSubview(scroll);
    // The spinner starts in the middle, (480 - 80) / 2 = 200 from each edge, and the four flexible
    // margins keep it there when the page is resized.
    auto *spinner = new UXSpinningIndicator(QRectF((kFeedPageSize.width() - kSpinnerSide) / 2,
                                                   (kFeedPageSize.height() - kSpinnerSide) / 2, kSpinnerSide,
                                                   kSpinnerSide));
    spinner->setAutoresizingMask(UXViewMinXMargin | UXViewMaxXMargin | UXViewMinYMargin | UXViewMaxYMargin);
    view->addSubview(spinner);
    m_TileView = list;
    m_ProgressIndicator = spinner;
    return view;
}

void UXRSSViewControllerPro::viewDidLoad()
{
    m_ProgressIndicator->setHidden(true);
    m_TileView->setEmptyText(emptyTextForError(std::nullopt));
    // On turns of their own, likely before the first feed is in: the date
    // column's width (its fonts), then a sample row.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [](const auto &self) {
        UXRSSDateTileCellView::minimumWidth();
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(self, [](const auto &page) {
            if (page->m_TileView)
                page->m_TileView->prepareDrawing();
        }));
    }));
    if (!m_Services.networkStatus)
        return;
    m_LinkSlot = m_Services.networkStatus->subscribe(KR::whileAlive(this, &UXRSSViewControllerPro::_linkChanged));
}

void UXRSSViewControllerPro::_linkChanged()
{
    const bool up = m_Services.networkStatus && m_Services.networkStatus->isLinkUp();
    // Before the first report m_LinkUp has no value, which counts as down but is told apart by
    // wasKnown. Down to up reloads even while a download runs; a first report of up reloads only
    // when none runs; up to up does nothing.
    const bool wasKnown = m_LinkUp.has_value();
    const bool wasUp = m_LinkUp.value_or(false);
    m_LinkUp = up;
    if (!up || wasUp || m_RssURL.isEmpty())
        return;
    // The first report does not restart a download that runs already; a
    // link that comes back always reloads.
    if (!wasKnown && m_Download)
        return;
    setRssURL(m_RssURL);
}

void UXRSSViewControllerPro::setRssURL(const QUrl &url)
{
    // Builds the page if need be: the list and spinner pointers used below are set in loadView().
    view();
    m_RssURL = url;
    // _downloadEnded() does not ask which download calls it, so the old one must be cancelled
    // first; a late end of it would clear the new handle and show the wrong feed.
    if (m_Download) {
        m_Download->cancel();
        m_Download.reset();
    }
    m_ProgressIndicator->stop();
    // The block takes url by reference, so it has to run before this function returns.
    _animate([&] {
        m_TileView->setFeed(nullptr);
        m_TileView->enclosingScrollView()->setHidden(true);
        m_ProgressIndicator->setHidden(true);
        m_Download = RSSFeed::downloadFromURL(
            url,
            KR::whileAlive(this, [](const auto &self, std::shared_ptr<RSSFeed> feed, const KRErrorOpt &error) {
                self->_downloadEnded(std::move(feed), error);
            }),
            m_Services.fetcher);
    });
    m_ProgressIndicator->start();
    m_ProgressIndicator->setHidden(false);
    // A refresh left from the download before would cut this one off; _downloadEnded() starts a
    // new hour.
    _stopTimer();
}

QString UXRSSViewControllerPro::emptyTextForError(const KRErrorOpt &error)
{
    // Codes are compared only within the RSSFeed domain, as another domain may use the same
    // numbers. What does not return from the switch gets the network text below: status 503 is
    // named in its message, while an error without a status entry reads as 0 and is not.
    if (error && error->domain() == RSSFeedErrorDomain) {
        switch (error->code()) {
        case RSSFeedErrorHTTPStatus:
            // Status 0: no HTTP answer at all, as good as no network.
            if (const int status = error->userInfo().value(QStringLiteral("status")).toInt(); status > 0)
                return UX::localizedString(
                    "The news server answered with an error (HTTP status %@).\nPlease try again later.",
                    QString::number(status));
            break;
        case RSSFeedErrorBodyTooLarge:
            return UX::localizedString("The news feed is larger than %@, more than the news page can show.",
                                       UX::localizedBytesStringValue(quint64(RSSFeed::bodyLimit)));
        case RSSFeedErrorUnavailable:
            return UX::localizedString("News cannot be loaded: a part of the program is missing.\nPlease install the program again.");
        case RSSFeedErrorEmptyBody:
        case RSSFeedErrorNotXML:
            // Said as it is: an empty list (with only the link to all news)
            // would tell that there is no news, which nobody knows.
            return UX::localizedString("The news server did not send a news feed.\nPlease try again later.");
        default:
            break;
        }
    }
    return UX::localizedString("An error occurred while loading news.\nPlease check your Internet connection.");
}

void UXRSSViewControllerPro::_downloadEnded(std::shared_ptr<RSSFeed> feed, const KRErrorOpt &error)
{
    m_Download.reset();
    m_ProgressIndicator->stop();
    // Started after a failure too, so a failed feed is tried again after refreshInterval.
    _startTimer();
    if (!feed)
        m_TileView->setEmptyText(emptyTextForError(error));
    _animate([&] {
        m_TileView->setFeed(std::move(feed));
        m_TileView->enclosingScrollView()->setHidden(false);
        m_ProgressIndicator->setHidden(true);
    });
}

void UXRSSViewControllerPro::terminate()
{
    // Each step clears what it ends, so a second call, as from the destructor after an explicit
    // one, finds nothing to do.
    if (m_LinkSlot) {
        m_LinkSlot->unsubscribe();
        m_LinkSlot.reset();
    }
    if (m_Download) {
        m_Download->cancel();
        m_Download.reset();
    }
    _stopTimer();
}

void UXRSSViewControllerPro::_startTimer()
{
    _stopTimer();
    // Kept because the id belongs to this scheduler: _stopTimer() must cancel it there, even if
    // another one is current by then.
    m_TimerClock = &KRScheduler::current();
    m_Timer = m_TimerClock->startTimer(refreshInterval, false, KR::whileAlive(this, [](const auto &self) {
        // The timer has fired, so its id is dropped before setRssURL() reaches _stopTimer(), which
        // would otherwise cancel a spent id.
        self->m_Timer = 0;
        self->setRssURL(self->m_RssURL);
    }));
}

void UXRSSViewControllerPro::_stopTimer()
{
    if (m_Timer && m_TimerClock)
        m_TimerClock->cancelTimer(m_Timer);
    m_Timer = 0;
}

void UXRSSViewControllerPro::_animate(const std::function<void()> &block)
{
    UX::transformWithAnimation(*view(), UXViewAnimationCrossFade, block);
}
