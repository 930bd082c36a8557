/*
 * Parses RSS text into an RSSFeed and runs the download that supplies it. RSSFeedReader pulls XML
 * tokens and tracks element depth, handing each channel item to readItem(), which uses the date
 * and link helpers; its progress lives in State, so read() can stop between items and go on later.
 * A download goes from start() to _received() to repeated _read() turns, and each way it can end
 * by itself passes through finish(), which empties m_Block. That empty block is what later
 * callbacks check, so the caller hears one result at most.
 */
#include "UX/news/RSSFeed.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/text/NSString+UX.h"
#include "platform/KRHTTPFetcher.h"
#include "base/KRScheduler.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>

const QString RSSFeedErrorDomain = QStringLiteral("RSSFeedErrorDomain");

RSSItem::RSSItem(std::optional<QDateTime> date, QString title, QUrl url)
    : m_Date(std::move(date)), m_Title(std::move(title)), m_Url(std::move(url))
{
}

RSSFeedDownloadProcess::~RSSFeedDownloadProcess() = default;

RSSFeed::RSSFeed(QList<ItemPtr> items, QUrl url) : m_Items(std::move(items)), m_Url(std::move(url)) {}

namespace {

KRError feedError(qint64 code, const QString &description, QVariantMap userInfo = {})
{
    // Inserted last, so this text replaces a description the caller's map might already hold under
    // the same key.
    userInfo.insert(KRLocalizedDescriptionKey, description);
    return KRError(RSSFeedErrorDomain, code, userInfo);
}

// The zone names of RFC 822, in minutes east of UTC; single military
// letters count as unknown offsets and are read as UTC.
std::optional<int> zoneOffsetMinutes(const QString &zone)
{
    static const QHash<QString, int> names = {
        {QStringLiteral("UT"), 0},          {QStringLiteral("UTC"), 0},         {QStringLiteral("GMT"), 0},
        {QStringLiteral("Z"), 0},           {QStringLiteral("EST"), -5 * 60},   {QStringLiteral("EDT"), -4 * 60},
        {QStringLiteral("CST"), -6 * 60},   {QStringLiteral("CDT"), -5 * 60},   {QStringLiteral("MST"), -7 * 60},
        {QStringLiteral("MDT"), -6 * 60},   {QStringLiteral("PST"), -8 * 60},   {QStringLiteral("PDT"), -7 * 60},
    };
    // A date without a zone is taken as UTC; the pattern's last group is then empty.
    if (zone.isEmpty())
        return 0;
    // The date pattern lets a sign through only with four digits after it, so both mid() calls
    // find two digits. "-0330" gives 3 * 60 + 30 = 210, returned as -210.
    if (zone.startsWith(QLatin1Char('+')) || zone.startsWith(QLatin1Char('-'))) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(3, 2).toInt();
        if (minutes > 59)
            return std::nullopt;
        const int offset = hours * 60 + minutes;
        return zone.startsWith(QLatin1Char('-')) ? -offset : offset;
    }
    const QString upper = zone.toUpper();
    if (const auto found = names.constFind(upper); found != names.constEnd())
        return *found;
    // "Z" was found in the table above; the other single letters end here, except J, which is not
    // a zone letter and gives none.
    if (upper.size() == 1 && upper != QStringLiteral("J"))
        return 0;
    // An unknown name such as "CET" makes rssDateFromString() give no date at all, rather than one
    // that is hours off.
    return std::nullopt;
}

// Gives 1 to 12, or 0 for an unknown name, because indexOf() then returns -1. Three letters
// decide: "September" becomes "sep", index 8, month 9.
int monthFromName(const QString &name)
{
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    return int(months.indexOf(name.left(3).toLower())) + 1;
}

// The text of the element the reader stands on (its end consumed).
QString elementText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

// An item element: the reader stands on its start and ends on its end.
RSSFeed::ItemPtr readItem(QXmlStreamReader &xml)
{
    std::optional<QString> date, title, link;
    // Each child is consumed up to its own end, by elementText() or by skipCurrentElement(), so
    // the first end element this loop meets is the item's. A branch that left a child half read
    // would end the item too early.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.qualifiedName();
        // The first element of each name wins; a repeated one fails the test and is skipped whole.
        // The name is a view into the reader, valid only until the reader moves on, so it is
        // compared before anything is consumed.
        if (name == u"pubDate" && !date)
            date = elementText(xml);
        else if (name == u"title" && !title)
            title = elementText(xml);
        else if (name == u"link" && !link)
            link = elementText(xml);
        else
            xml.skipCurrentElement();
    }
    return std::make_shared<RSSItem>(date ? UX::rssDateFromString(*date) : std::nullopt, title.value_or(QString()),
                                     link ? UX::rssURLFromString(*link) : QUrl());
}

} // namespace

namespace UX {

std::optional<QDateTime> rssDateFromString(const QString &text)
{
    // The weekday is optional and not compared with the date; hyphens may stand for the blanks,
    // and the seconds and zone may be missing. "1-Mar-19 9:05" is read as 1 March 2019, 09:05 UTC.
    static const QRegularExpression rfc822(
        QStringLiteral("^\\s*(?:[A-Za-z]{2,9}\\s*,?\\s*)?(\\d{1,2})[\\s-]+([A-Za-z]{3,9})\\.?[\\s-]+(\\d{2,4})\\s+"
                       "(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*([+-]\\d{4}|[A-Za-z]{1,5})?\\s*$"));
    const QRegularExpressionMatch match = rfc822.match(text);
    if (match.hasMatch()) {
        const int month = monthFromName(match.captured(2));
        int year = match.captured(3).toInt();
        // Two digits split at 50: 49 is 2049, 50 is 1950. Three digits count from 1900, so 119 is
        // 2019.
        if (match.captured(3).size() == 2)
            year += year < 50 ? 2000 : 1900;
        else if (match.captured(3).size() == 3)
            year += 1900;
        const QDate date(year, month, match.captured(1).toInt());
        const int hour = match.captured(4).toInt();
        const int minute = match.captured(5).toInt();
        const int second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
        const std::optional<int> offset = zoneOffsetMinutes(match.captured(7));
        // A leap second is read as the second before it.
        const QTime time(hour, minute, std::min(second, 59));
        // Text that fits the pattern but names an impossible day, hour, month or zone ends here;
        // it is not tried as ISO 8601.
        if (month < 1 || !date.isValid() || !time.isValid() || !offset)
            return std::nullopt;
        // QTimeZone takes seconds east of UTC. For "10:00:00 +0300" the offset is 180 minutes, so
        // 10800 seconds, and the result is 07:00 UTC.
        const QDateTime local(date, time, QTimeZone(*offset * 60));
        return local.toUTC();
    }
    QDateTime iso = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!iso.isValid())
        return std::nullopt;
    // ISO text without an offset is parsed as local time. Setting the zone keeps the clock digits,
    // so "2019-03-01T10:00:00" means 10:00 UTC whatever zone the computer is in.
    if (iso.timeSpec() == Qt::LocalTime)
        iso.setTimeZone(QTimeZone::utc());
    return iso.toUTC();
}

QUrl rssURLFromString(const QString &text)
{
    const QUrl url = linkURLFromAddress(text.trimmed());
    // Invalid results become an empty QUrl, so callers need to test isEmpty() only.
    return url.isValid() ? url : QUrl();
}

} // namespace UX

// --- Reading a document ---------------------------------------------------------

struct RSSFeedReader::State
{
    explicit State(const QByteArray &data) : xml(data) {}

    QXmlStreamReader xml;
    QList<RSSFeed::ItemPtr> items;
    QUrl url;
    int depth = 0;
    bool channelSeen = false;
    bool inChannel = false;
    bool linkSeen = false;
    bool rootSeen = false;
};

RSSFeedReader::RSSFeedReader(const QByteArray &data)
{
    // Blank data leaves the reader done without a State; read() depends on m_Done to return before
    // it uses the null pointer.
    if (data.trimmed().isEmpty()) {
        _fail(QStringLiteral("it is empty"));
        return;
    }
    m_State = std::make_unique<State>(data);
    QXmlStreamReader &xml = m_State->xml;
    // With namespace processing on, a prefix the feed forgot to declare would be an error and lose
    // the whole document.
    xml.setNamespaceProcessing(false);
    // No document type is accepted (below), so nothing declares an entity;
    // the limit is a second guard.
    xml.setEntityExpansionLimit(1024);
}

RSSFeedReader::~RSSFeedReader() = default;

void RSSFeedReader::_fail(const QString &reason)
{
    // Frees the XML reader and the items gathered so far. References into the State dangle
    // afterwards, so read() returns straight after each call.
    m_State.reset();
    m_Done = true;
    m_Error = feedError(RSSFeedErrorNotXML, QStringLiteral("The news feed is not a readable document: %1").arg(reason));
}

bool RSSFeedReader::read(qsizetype itemCount)
{
    if (m_Done)
        return true;
    State &s = *m_State;
    QXmlStreamReader &xml = s.xml;
    qsizetype read = 0;
    while (!xml.atEnd()) {
        // Tested before the next token is taken, so a stop loses nothing. With 200 per call, 400
        // items take three calls: the second stops at its limit, and the third reads the closing
        // tags and returns true.
        if (itemCount > 0 && read >= itemCount)
            return false;
        const QXmlStreamReader::TokenType token = xml.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            _fail(QStringLiteral("document type declarations are not accepted"));
            return true;
        case QXmlStreamReader::StartElement: {
            ++s.depth;
            // The root's name is not checked: a well-formed document of another kind gives a feed
            // without items, not an error.
            if (s.depth == 1) {
                s.rootSeen = true;
                break;
            }
            const QStringView name = xml.qualifiedName();
            // Names are compared with their prefix, so "atom:link" is not taken for the channel's
            // "link". Elements that match no branch are walked through, and the depth tests keep
            // their children from matching.
            if (s.depth == 2 && !s.channelSeen && name == u"channel") {
                s.channelSeen = s.inChannel = true;
            } else if (s.depth == 3 && s.inChannel && name == u"item") {
                // An item with neither a title nor a link has nothing to show.
                RSSFeed::ItemPtr item = readItem(xml);
                if (!item->title().trimmed().isEmpty() || !item->url().isEmpty())
                    s.items.append(std::move(item));
                // readItem() has consumed the item's end, so the EndElement case never sees it.
                // Without this step the next item would be counted at depth 4 and passed over.
                --s.depth;
                // Dropped items count too: the limit bounds the work of a call, not the items
                // kept.
                ++read;
            } else if (s.depth == 3 && s.inChannel && name == u"link" && !s.linkSeen) {
                // Set even when the text forms no URL; a later link does not replace it.
                s.linkSeen = true;
                s.url = UX::rssURLFromString(elementText(xml));
                --s.depth;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (s.depth == 2)
                s.inChannel = false;
            --s.depth;
            break;
        default:
            break;
        }
    }
    // An error also ends the loop, whether it arose here or inside readItem(). Items read before
    // it are discarded with the State, so no partial feed is returned.
    if (xml.hasError()) {
        _fail(xml.errorString());
        return true;
    }
    if (!s.rootSeen) {
        _fail(QStringLiteral("it has no element"));
        return true;
    }
    m_Feed = std::make_shared<RSSFeed>(std::move(s.items), std::move(s.url));
    m_State.reset();
    m_Done = true;
    return true;
}

std::shared_ptr<RSSFeed> RSSFeed::feedWithData(const QByteArray &data, KRErrorOpt *error)
{
    RSSFeedReader reader(data);
    reader.read();
    // On success the caller's error variable is left as it was, so the returned pointer is what
    // tells the outcome.
    if (error && reader.error())
        *error = reader.error();
    return reader.feed();
}

namespace {

class _RSSFeedDownloadProcess final : public RSSFeedDownloadProcess,
                                      public std::enable_shared_from_this<_RSSFeedDownloadProcess>
{
public:
    explicit _RSSFeedDownloadProcess(RSSFeed::Completion block) : m_Block(std::move(block)) {}
    ~_RSSFeedDownloadProcess() override { cancel(); }

    void start(const QUrl &url, KRHTTPFetcher &fetcher)
    {
        if (!UX::isWebURL(url)) {
            const KRError error = feedError(RSSFeedErrorUnsupportedURL,
                                            QStringLiteral("Only http and https news feeds are read."));
            // The refusal is put off to a later turn, so the caller holds the returned download
            // object before its block runs.
            performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [error](const auto &self) {
                self->finish(nullptr, error);
            }));
            return;
        }
        KRHTTPRequest request;
        request.url = url;
        request.maximumRedirects = 5;
        request.allowsInsecureRedirects = false;
        request.maximumBytes = RSSFeed::bodyLimit;
        request.headers = {{"Accept", "application/rss+xml, application/xml, text/xml"}};
        m_Fetch = fetcher.fetch(request, KR::whileAlive(this, [](const auto &self, const KRHTTPResponse &response) {
            self->_received(response);
        }));
        KRScheduler &clock = KRScheduler::current();
        // Kept so that _stop() cancels the timer on the scheduler that started it; a timer number
        // means nothing to another one.
        m_Clock = &clock;
        m_Timer = clock.startTimer(RSSFeed::timeoutInterval, false, KR::whileAlive(this, [](const auto &self) {
            // The timer has fired and does not repeat; zeroing its number keeps _stop() from
            // cancelling it.
            self->m_Timer = 0;
            self->finish(nullptr, feedError(RSSFeedErrorTimedOut, QStringLiteral("The news server did not answer in time.")));
        }));
    }

    void cancel() override
    {
        // Also run by the destructor, so dropping the last reference cancels. After finish() the
        // members are already empty and this changes nothing.
        m_Block = nullptr;
        m_Reader.reset();
        _stop();
    }

private:
    void _received(const KRHTTPResponse &response)
    {
        const int status = response.status;
        // The fetcher's own errors are examined before the status, which is used only when none of
        // them is set. A 3xx status that still arrives here is a failure like 404.
        if (response.error == KRHTTPResponse::TooLarge) {
            finish(nullptr, feedError(RSSFeedErrorBodyTooLarge, QStringLiteral("The news feed is too large.")));
        } else if (response.error == KRHTTPResponse::Unavailable) {
            finish(nullptr, feedError(RSSFeedErrorUnavailable,
                                      QStringLiteral("News cannot be fetched: %1.").arg(response.reason)));
        } else if (response.error == KRHTTPResponse::Failed) {
            finish(nullptr, feedError(RSSFeedErrorNetwork, QStringLiteral("The news server cannot be reached."),
                                      {{QStringLiteral("reason"), response.reason}}));
        } else if (status >= 300 || status == 0) {
            finish(nullptr, feedError(RSSFeedErrorHTTPStatus,
                                      QStringLiteral("The news server answered with status %1.").arg(status),
                                      {{QStringLiteral("status"), status}}));
        } else if (response.body.isEmpty()) {
            finish(nullptr, feedError(RSSFeedErrorEmptyBody, QStringLiteral("The news server sent nothing.")));
        } else {
            // The body must be handed over before _stop(), and response must not be used after it.
            m_Reader = std::make_unique<RSSFeedReader>(response.body);
            // The answer is in (the response may end with the fetch): no
            // time-out while the body is read.
            _stop();
            _read();
        }
    }

    // Reads a slice of the body, the rest on later turns.
    void _read()
    {
        // A turn scheduled earlier may come after cancel(), which clears both members.
        if (!m_Reader || !m_Block)
            return;
        if (!m_Reader->read(kItemsPerTurn)) {
            performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [](const auto &self) { self->_read(); }));
            return;
        }
        // Moved to a local so that the feed and error stay valid even if the block destroys this
        // object during finish().
        const std::unique_ptr<RSSFeedReader> reader = std::move(m_Reader);
        finish(reader->feed(), reader->feed() ? KRErrorOpt() : reader->error());
    }

    // May be called repeatedly: the timer number is zeroed and the fetch pointer emptied, so a
    // second call finds nothing to stop.
    void _stop()
    {
        if (m_Timer && m_Clock)
            m_Clock->cancelTimer(m_Timer);
        m_Timer = 0;
        m_Fetch.reset(); // inside its own completion too
    }

    // Calls the block once and last: it may end this object.
    void finish(std::shared_ptr<RSSFeed> feed, const KRErrorOpt &error)
    {
        // The block moves to a local, which outlives this object if the call destroys it. A
        // moved-from std::function has no specified content, so the member is cleared explicitly.
        // No member may be touched after the call.
        RSSFeed::Completion block = std::move(m_Block);
        m_Block = nullptr;
        _stop();
        if (error)
            KR_LOG_INFO(QStringLiteral("News: %1").arg(error->description()));
        if (block)
            block(std::move(feed), error);
    }

    // Items read in one turn: a long feed is read over several.
    static constexpr qsizetype kItemsPerTurn = 200;

    RSSFeed::Completion m_Block;
    std::unique_ptr<RSSFeedReader> m_Reader;
    std::unique_ptr<KRHTTPFetch> m_Fetch;
    KRScheduler *m_Clock = nullptr;
    KRScheduler::TimerId m_Timer = 0;
};

} // namespace

std::shared_ptr<RSSFeedDownloadProcess> RSSFeed::downloadFromURL(const QUrl &url, Completion block,
                                                                 KRHTTPFetcher *fetcher)
{
    // start() is separate from the constructor because shared_from_this() works only once a
    // shared_ptr owns the object. The caller must keep the result: releasing it cancels the
    // download.
    auto process = std::make_shared<_RSSFeedDownloadProcess>(std::move(block));
    process->start(url, fetcher ? *fetcher : KRHTTPFetcher::current());
    return process;
}
