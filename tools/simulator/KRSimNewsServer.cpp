/*
 * Serves made-up news over HTTP from a fixed table of feeds. A new connection is wired to read(),
 * which gathers the request header on the socket, lets respond() choose the answer, reports the
 * request and closes the connection. The feed and the item pages both take their items from
 * itemsOf() with the same m_ItemCount, so a link written by feed() leads to the page with the same
 * title. Nothing is stored per item: titles and dates are worked out anew from the item's index.
 */
#include "tools/simulator/KRSimNewsServer.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

namespace {

struct NewsItem
{
    const char *title;
    int daysAgo;
};

// The number is what a request gives as "c" and what stands before the dash in an item page's
// name.
struct Feed
{
    int number;
    const char *title;
    QList<NewsItem> items;
};

const QList<Feed> &feeds()
{
    // Order matters twice here. The first feed is the one feedOf() falls back on, and each feed's
    // items run from newest to oldest, because itemsOf() continues from the age of the last one.
    static const QList<Feed> all = {
        {5,
         "Velka news",
         {{"Velka 12 brings a faster full scan", 2},
          {"How the cloud check recognises new threats in minutes", 9},
          {"Sentra Gate now checks downloads over HTTP/2", 30},
          {"What changes in the quarantine with this release", 75},
          {"Velka protects over a million desktops", 380}}},
        {11,
         "Velka promotions",
         {{"Renew for two years and get three months free", 1}, {"Family licence: five computers, one price", 40}}},
        {9,
         "Virus news",
         {{"New ransomware family spreads through fake invoice e-mails", 0},
          {"Banking trojan hides in a fake PDF reader", 4},
          {"Phishing wave imitates parcel delivery notices", 12},
          {"Old macro viruses are back in office documents", 300}}},
    };
    return all;
}

const Feed &feedOf(int number)
{
    for (const Feed &feed : feeds())
        if (feed.number == number)
            return feed;
    // An unknown number lands here, and so does a missing or unreadable one, which toInt() turns
    // into 0.
    return feeds().first();
}

// The feed's own items, then made-up ones a few days apart (count in all;
// 0: its own only).
QList<NewsItem> itemsOf(const Feed &feed, int count)
{
    if (count <= 0)
        return feed.items;
    // For feed 11 and a count of 4, its own two items (1 and 40 days old) are followed by made-up
    // ones of 43 and 46 days. With a count of 1 only the first of its own remains.
    QList<NewsItem> items = feed.items.mid(0, count);
    int daysAgo = items.isEmpty() ? 0 : items.last().daysAgo;
    static const char *const titles[] = {"Security update notes", "Threat report of the week",
                                         "Tips for safer downloads", "What the cloud check found"};
    // Starting at the number of own items ties a title to its position, so an index yields the
    // same title on each call. The 4 below must match the length of titles.
    for (qsizetype i = items.size(); i < count; ++i) {
        daysAgo += 3;
        items.append({titles[i % 4], daysAgo});
    }
    return items;
}

// A made-up item's title carries its number.
QString titleOf(const Feed &feed, const QList<NewsItem> &items, qsizetype i)
{
    const QString title = QString::fromUtf8(items[i].title);
    // The items must come from itemsOf() for the same feed, since an index past the feed's own
    // items is what marks a made-up one. Index 2 of feed 11 gives "Tips for safer downloads (3)".
    return i < feed.items.size() ? title : QStringLiteral("%1 (%2)").arg(title).arg(i + 1);
}

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray rfc822(const QDateTime &date)
{
    // The C locale keeps day and month names English whatever the user's language, and the
    // conversion to UTC is what makes the fixed "+0000" true.
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() + " +0000";
}

QByteArray statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 405:
        return "Method Not Allowed";
    default:
        return "Not Found";
    }
}

} // namespace

KRSimNewsServer::KRSimNewsServer(Output output) : m_Output(std::move(output))
{
    QObject::connect(&m_Server, &QTcpServer::newConnection, &m_Server, [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = m_Server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            // The server owns its sockets until it is destroyed itself. Deleting each one when it
            // disconnects keeps them from piling up, and deleteLater() lets a running handler of
            // the socket finish first.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

KRSimNewsServer::~KRSimNewsServer()
{
    close();
}

bool KRSimNewsServer::listen(quint16 port, QString *error)
{
    if (m_Server.listen(QHostAddress::LocalHost, port))
        return true;
    if (error)
        *error = QStringLiteral("news server: %1").arg(m_Server.errorString());
    return false;
}

void KRSimNewsServer::close()
{
    m_Server.close();
}

QString KRSimNewsServer::base() const
{
    // The port is 0 until listen() has succeeded, so links made earlier lead nowhere.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_Server.serverPort());
}

QByteArray KRSimNewsServer::feed(int number, const QString &language) const
{
    const Feed &feed = feedOf(number);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n<title>" +
                     escaped(QString::fromUtf8(feed.title)) + "</title>\n<link>" + escaped(base()) +
                     "/news/</link>\n<language>" + escaped(language) + "</language>\n";
    const QList<NewsItem> items = itemsOf(feed, m_ItemCount);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const NewsItem &item = items[i];
        // An item is at least one hour old, so one with daysAgo 0 is not dated in the future.
        // Index 0 at 2 days comes out 49 hours back, and the hours start again at 1 after index
        // 23.
        const QDateTime date = now.addDays(-item.daysAgo).addSecs(-3600 * (i % 24 + 1));
        // The link holds the feed's number and the index in the form respond() takes apart. An
        // item added at the front of a feed therefore shifts the links of those after it.
        xml += "<item>\n<title>" + escaped(titleOf(feed, items, i)) + "</title>\n<link>" +
               escaped(QStringLiteral("%1/news/%2-%3.html").arg(base()).arg(feed.number).arg(i)) +
               "</link>\n<pubDate>" + rfc822(date) + "</pubDate>\n</item>\n";
    }
    return xml + "</channel>\n</rss>\n";
}

KRSimNewsServer::Response KRSimNewsServer::respond(const QByteArray &method, const QByteArray &target) const
{
    if (method != "GET")
        return {405, "text/plain; charset=utf-8", "only GET\n"};
    const QUrl url(QString::fromLatin1(target));
    if (url.path() == u"/rss/get/") {
        // The query's keys are separated by ";".
        QUrlQuery query;
        // This must come before setQuery(), which splits with the delimiters set at that time.
        // With the usual "&", the query "c=5;lng=en" would be a single key with the value
        // "5;lng=en", which is no number.
        query.setQueryDelimiters(QLatin1Char('='), QLatin1Char(';'));
        query.setQuery(url.query());
        const int number = query.queryItemValue(QStringLiteral("c")).toInt();
        QString language = query.queryItemValue(QStringLiteral("lng"));
        if (language.isEmpty())
            language = QStringLiteral("en");
        return {200, "application/rss+xml; charset=utf-8", feed(number, language)};
    }
    if (url.path() == u"/news/" || url.path().startsWith(u"/news/")) {
        // Takes off "/news/" (6 characters) and ".html" (5), so "/news/9-2.html" leaves "9-2". The
        // bare folder leaves an empty name, which gets the "All news" page.
        const QString name = url.path().mid(6).chopped(url.path().endsWith(u".html") ? 5 : 0);
        const QStringList parts = name.split(QLatin1Char('-'));
        QString title = QStringLiteral("All news");
        if (parts.size() == 2) {
            const Feed &feed = feedOf(parts[0].toInt());
            const QList<NewsItem> items = itemsOf(feed, m_ItemCount);
            const int index = parts[1].toInt();
            // The bound follows the current item count, so a link from a longer list gives 404
            // once the count is lowered. An empty Response is that 404.
            if (index < 0 || index >= items.size())
                return {};
            title = titleOf(feed, items, index);
        } else if (!name.isEmpty()) {
            return {};
        }
        return {200, "text/html; charset=utf-8",
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escaped(title) +
                    "</title></head><body><h1>" + escaped(title) +
                    "</h1><p>A news item of the simulated suite.</p></body></html>\n"};
    }
    return {};
}

void KRSimNewsServer::read(QTcpSocket *socket)
{
    // A request can arrive in several pieces. What came so far is kept on the socket itself, so
    // connections do not mix.
    QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // Limits what a connection can pile up while the blank line that ends the header is
        // missing. This refusal is not reported through m_Output.
        if (buffer.size() > maximumRequestSize) {
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        socket->setProperty("request", buffer);
        return;
    }
    socket->setProperty("request", QByteArray());
    const QList<QByteArray> words = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QByteArray method = words.value(0);
    const QByteArray target = words.value(1);
    // A request line has three words: method, target and version. value() above gives an empty
    // word for a missing one, so a short line gets here without an index out of range.
    const Response response = words.size() == 3 ? respond(method, target) : Response{400, "text/plain", "bad request\n"};
    if (m_Output)
        m_Output(QStringLiteral("news %1 %2 %3")
                     .arg(QString::fromLatin1(method.left(16)), QString::fromLatin1(target.left(200)))
                     .arg(response.status));
    socket->write("HTTP/1.1 " + QByteArray::number(response.status) + " " + statusText(response.status) +
                  "\r\nContent-Type: " + response.contentType + "\r\nContent-Length: " +
                  QByteArray::number(response.body.size()) + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n" +
                  response.body);
    // Closes only after the pending answer has been written.
    socket->disconnectFromHost();
}
