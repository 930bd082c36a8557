// UXRSSViewControllerPro: the news page of the news panel: downloads one
// feed, shows a spinner meanwhile, then the news list (UXRSSTileView) or,
// after a failure, the list's empty text. At most one download runs: a new
// feed cancels the one before, so only the last feed chosen reaches the
// list. A feed is downloaded again an hour after its last download ended,
// when the network link comes up, and whenever setRssURL() is called (also
// with the same address); nothing else reloads it.
//
//   auto page = std::make_shared<UXRSSViewControllerPro>(services);
//   page->view();                                   // builds the page, watches the link
//   page->setRssURL(url);
//   page->terminate();                              // before the page ends
//
// Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/news/RSSFeed.h"
#include "UX/news/UXRSSTileView.h"
#include "UX/toolkit/UXSpinningIndicator.h"
#include "UX/toolkit/UXViewController.h"
#include "base/KRScheduler.h"

#include <QPointer>
#include <QUrl>

#include <memory>

class KRNetworkStatus;
class KRHTTPFetcher;

// What the news pages need from outside.
struct UXNewsServices
{
    // The news server ("http://host:port"); empty: the feeds cannot load.
    QString server;
    // What downloads go through; null for the process's own.
    KRHTTPFetcher *fetcher = nullptr;
    // The link state; null: no reloads on link changes.
    std::shared_ptr<KRNetworkStatus> networkStatus;

    // The server from the user's "NewsServer" setting and the system's link.
    static UXNewsServices standard();
    // The news server a simulated suite (velka-sim) serves, from the
    // "news-server" file in its folder (read through the bounded reader,
    // at most 1 KiB); empty when there is none or it cannot be read.
    static QString serverOfSuite(const QString &suiteDirectory);
};

class UXRSSViewControllerPro final : public UXViewController,
                                     public std::enable_shared_from_this<UXRSSViewControllerPro>
{
public:
    static constexpr double refreshInterval = 3600;

    explicit UXRSSViewControllerPro(UXNewsServices services);
    ~UXRSSViewControllerPro() override;

    const QUrl &rssURL() const { return m_RssURL; }
    void setRssURL(const QUrl &url);
    // Ends the link subscription, the download and the refresh timer.
    void terminate();

    bool isLoading() const { return m_Download != nullptr; }
    // What the page says after a failed download: the network text for a
    // network failure (or none known), else what happened (a feed too large,
    // something that is not a news feed, the server's HTTP status).
    static QString emptyTextForError(const KRErrorOpt &error);
    UXRSSTileView *tileView() const { return m_TileView; }
    UXSpinningIndicator *progressIndicator() const { return m_ProgressIndicator; }

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    void _startTimer();
    void _stopTimer();
    void _animate(const std::function<void()> &block);
    void _downloadEnded(std::shared_ptr<RSSFeed> feed, const KRErrorOpt &error);
    void _linkChanged();

    UXNewsServices m_Services;
    QUrl m_RssURL;
    std::shared_ptr<RSSFeedDownloadProcess> m_Download;
    KRScheduler::TimerId m_Timer = 0;
    KRScheduler *m_TimerClock = nullptr;
    KRSignal<>::SlotPtr m_LinkSlot;
    std::optional<bool> m_LinkUp;
    QPointer<UXSpinningIndicator> m_ProgressIndicator;
    QPointer<UXRSSTileView> m_TileView;
};
