// RSSFeed: an RSS 2.0 document as a small model: the channel's link and its
// items (publication date, title, link), and its download over HTTP.
//
//   m_Download = RSSFeed::downloadFromURL(url, KR::whileAlive(this, [](const auto &self, std::shared_ptr<RSSFeed> feed,
//                                                                    const KRErrorOpt &error) {
//       self->show(feed);                                    // feed null on failure
//   }));
//   m_Download->cancel();                                    // the block is then never called
//
// A download bypasses every cache and gives up after 60 s (the scheduler's
// clock). Only http and https addresses are fetched, redirects too (at most
// five, never from https to http). An HTTP error status,
// an empty body, a body over 2 MiB (bodyLimit) or text that is not a
// well-formed XML document fails with an error of RSSFeedErrorDomain; a
// document type declaration is refused, so no entity is ever expanded.
// The body is read a few hundred items a turn. The block runs once, on a
// later turn of the main loop; never after cancel() or after the download
// object is gone.
//
// Dates are read as RFC 822 dates ("Fri, 01 Mar 2019 10:00:00 +0300",
// two-digit years and zone names such as "GMT" or "EST" included) or
// ISO 8601; others give no date. Links are percent-escaped as UTF-8 without
// escaping an escape again, and kept only when they form a URL.
//
// Main thread.
#pragma once

#include "base/KRError.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class KRHTTPFetcher;
class QXmlStreamReader;

extern const QString RSSFeedErrorDomain; // "RSSFeedErrorDomain"

enum RSSFeedErrorCode : qint64 {
    RSSFeedErrorUnsupportedURL = 1, // not http or https
    RSSFeedErrorHTTPStatus = 2,     // user info "status": the code
    RSSFeedErrorEmptyBody = 3,
    RSSFeedErrorBodyTooLarge = 4,
    RSSFeedErrorNotXML = 5,
    RSSFeedErrorTimedOut = 6,
    RSSFeedErrorNetwork = 7, // user info "reason": the network's text
    RSSFeedErrorUnavailable = 8, // the program cannot fetch (its network module is missing)
};

class RSSItem
{
public:
    RSSItem(std::optional<QDateTime> date, QString title, QUrl url);

    // UTC; none when the item has no date or it cannot be read.
    const std::optional<QDateTime> &date() const { return m_Date; }
    const QString &title() const { return m_Title; }
    // Empty when the item has no link or it does not form a URL.
    const QUrl &url() const { return m_Url; }

private:
    std::optional<QDateTime> m_Date;
    QString m_Title;
    QUrl m_Url;
};

class RSSFeedDownloadProcess
{
public:
    virtual ~RSSFeedDownloadProcess();
    // The block is never called after this; nothing once it has been.
    virtual void cancel() = 0;
};

class RSSFeed
{
public:
    using Completion = std::function<void(std::shared_ptr<RSSFeed> feed, const KRErrorOpt &error)>;
    using ItemPtr = std::shared_ptr<const RSSItem>;

    static constexpr qint64 bodyLimit = 2 * 1024 * 1024;
    static constexpr double timeoutInterval = 60;

    RSSFeed(QList<ItemPtr> items = {}, QUrl url = QUrl());

    // In document order, without items that have neither a title (other
    // than blanks) nor a link; empty when the document has no channel or items.
    const QList<ItemPtr> &items() const { return m_Items; }
    // The channel's link, or empty.
    const QUrl &url() const { return m_Url; }

    // The feed of an XML document; null and the error when it is not one.
    static std::shared_ptr<RSSFeed> feedWithData(const QByteArray &data, KRErrorOpt *error = nullptr);

    // Starts a download (see above) through the fetcher, or null for the
    // process's own (KRHTTPFetcher::current()).
    static std::shared_ptr<RSSFeedDownloadProcess> downloadFromURL(const QUrl &url, Completion block,
                                                                   KRHTTPFetcher *fetcher = nullptr);

private:
    QList<ItemPtr> m_Items;
    QUrl m_Url;
};

// Reads a feed's document a few items at a time, so that a long feed can
// be read over several turns of the main loop (RSSFeed::feedWithData reads
// it whole, the same way).
//
//   RSSFeedReader reader(body);
//   while (!reader.read(200)) {}                  // or one call a turn
//   use(reader.feed(), reader.error());           // exactly one of them
class RSSFeedReader
{
public:
    explicit RSSFeedReader(const QByteArray &data);
    ~RSSFeedReader();
    RSSFeedReader(const RSSFeedReader &) = delete;
    RSSFeedReader &operator=(const RSSFeedReader &) = delete;

    // Reads on past at most itemCount more items (0: to the end); true
    // once the document is read (or found not to be one).
    bool read(qsizetype itemCount = 0);
    bool isDone() const { return m_Done; }
    // Once done: the feed, or null and the error (RSSFeedErrorNotXML).
    const std::shared_ptr<RSSFeed> &feed() const { return m_Feed; }
    const KRErrorOpt &error() const { return m_Error; }

private:
    struct State;
    void _fail(const QString &reason);

    std::unique_ptr<State> m_State;
    bool m_Done = false;
    std::shared_ptr<RSSFeed> m_Feed;
    KRErrorOpt m_Error;
};

namespace UX {

// An RFC 822 (or ISO 8601) date as UTC, or none.
std::optional<QDateTime> rssDateFromString(const QString &text);
// The link text as a URL: trimmed, every byte that is not allowed in a URL
// percent-escaped (UTF-8), an escape already there kept; empty when it does
// not form a URL.
QUrl rssURLFromString(const QString &text);

} // namespace UX
