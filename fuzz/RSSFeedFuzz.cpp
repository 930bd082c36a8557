// Fuzz target: the news feed reader (RSS 2.0 through QXmlStreamReader) and
// its date and link readers.
//
// Input: the document; after a "\0\0", a date text and, after another, a
// link text.
#include "UX/news/RSSFeed.h"
#include "fuzz/FuzzSupport.h"

#include <QUrl>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("RSSFeedFuzz");
    const QList<QByteArray> parts = VKFuzz::parts(VKFuzz::bytes(data, size), 3);

    KRErrorOpt error;
    const auto feed = RSSFeed::feedWithData(parts.value(0), &error);
    if (bool(feed) == bool(error))
        std::abort(); // a feed or an error, never both or neither
    if (feed) {
        for (const auto &item : feed->items()) {
            if (item->title().trimmed().isEmpty() && item->url().isEmpty())
                std::abort(); // items with nothing to show are skipped
            if (item->date() && item->date()->timeSpec() != Qt::UTC && item->date()->offsetFromUtc() != 0)
                std::abort();
            if (!item->url().isEmpty() && !item->url().isValid())
                std::abort();
        }
    }

    const QString dateText = QString::fromUtf8(parts.value(1));
    if (const auto date = UX::rssDateFromString(dateText); date && !date->isValid())
        std::abort();
    const QUrl url = UX::rssURLFromString(QString::fromUtf8(parts.value(2)));
    if (!url.isEmpty() && !url.isValid())
        std::abort();
    // Escaping is never done twice: a link read again stays the same. Compared
    // as written out: QUrl may keep one address in two inner forms that
    // compare unequal ("%23" in a fragment).
    if (!url.isEmpty() && UX::rssURLFromString(QString::fromUtf8(url.toEncoded())).toEncoded() != url.toEncoded())
        std::abort();
    return 0;
}
