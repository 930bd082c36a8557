// KRSimNewsServer: the simulated suite's news service, so that the news
// panel has something to show: an HTTP server on the loopback address that
// serves RSS 2.0 feeds of its own under "/rss/get/?c=N;lng=LANG" (news 5,
// promotions 11, virus news 9; any other number is news) and a small page
// per item under "/news/<feed>-<n>.html". Anything else is 404.
//
//   KRSimNewsServer news([](const QString &line) { print(line); });
//   if (!news.listen(0, &error)) ...
//   news.base();                          // "http://127.0.0.1:PORT"
//
// One line per request ("news GET /rss/get/?c=5;lng=en 200"). Only GET is
// answered; requests longer than 8 KiB are refused. Item dates are days
// before the time of the request. setItemCount() makes every feed hold that
// many items (its own first, then made-up ones a few days apart, back over
// the years), for large lists. Main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>

#include <algorithm>
#include <functional>

class QTcpSocket;

class KRSimNewsServer
{
public:
    using Output = std::function<void(const QString &line)>;
    static constexpr qsizetype maximumRequestSize = 8 * 1024;

    explicit KRSimNewsServer(Output output);
    ~KRSimNewsServer();

    // Listens on 127.0.0.1 at the port (0: any free one).
    bool listen(quint16 port, QString *error);
    void close();
    quint16 port() const { return m_Server.serverPort(); }
    QString base() const;

    // The answer to a request target: status, content type and body.
    struct Response
    {
        int status = 404;
        QByteArray contentType = "text/plain; charset=utf-8";
        QByteArray body = "not found\n";
    };
    Response respond(const QByteArray &method, const QByteArray &target) const;
    // The feed of a number, in a language.
    QByteArray feed(int number, const QString &language) const;
    // Items per feed; 0 (the default): each feed's own few.
    static constexpr int maximumItemCount = 100000;
    void setItemCount(int count) { m_ItemCount = std::clamp(count, 0, maximumItemCount); }
    int itemCount() const { return m_ItemCount; }

private:
    void read(QTcpSocket *socket);

    Output m_Output;
    QTcpServer m_Server;
    int m_ItemCount = 0;
};
