// A small HTTP server on the loopback address for the news tests: each
// path answers with a status and a body, late, never, or with a long body
// written as the client reads it. Counts the requests per path.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

class NewsTestServer
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        bool never = false;          // reads the request and never answers
        qint64 streamedLength = 0;   // > 0: claims and streams this many bytes
        bool held = false;           // answers when release() is called
        QByteArray location = {};    // sent as the Location header (a redirect)
    };

    NewsTestServer()
    {
        QObject::connect(&m_Server, &QTcpServer::newConnection, &m_Server, [this] {
            while (QTcpSocket *socket = m_Server.nextPendingConnection()) {
                socket->setParent(&m_Server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
        m_Server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_Server.isListening(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_Server.serverPort()); }
    QUrl url(const QString &path) const { return QUrl(base() + path); }
    // By path with query, or by path alone.
    void answer(const QString &path, Answer answer) { m_Answers.insert(path, std::move(answer)); }
    int requests(const QString &path) const { return m_Requests.value(path); }
    int totalRequests() const
    {
        int total = 0;
        for (int count : m_Requests)
            total += count;
        return total;
    }
    // Answers the held requests whose client is still there.
    void release()
    {
        for (auto &[socket, answer] : std::exchange(m_Held, {}))
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                send(socket, answer);
    }
    // Requests left unanswered whose client hung up.
    int abandoned = 0;
    // The paths with their query, in the order asked.
    QStringList asked;
    qint64 bytesStreamed = 0;

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_Buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> words = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_Buffers.remove(socket);
        const QString target = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
        asked.append(target);
        const QString path = QUrl(target).path();
        m_Requests[path] += 1;
        const Answer answer = m_Answers.value(target, m_Answers.value(path, Answer{404, QByteArray("not found")}));
        if (answer.held) {
            m_Held.append({QPointer<QTcpSocket>(socket), answer});
            return;
        }
        if (answer.never) {
            // A client that hangs up on an unanswered request.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++abandoned; });
            return;
        }
        send(socket, answer);
    }

    void send(QTcpSocket *socket, const Answer &answer)
    {
        const qint64 length = answer.streamedLength > 0 ? answer.streamedLength : answer.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: application/rss+xml\r\n"
                          "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        head += "\r\n";
        socket->write(head);
        if (answer.streamedLength <= 0) {
            socket->write(answer.body);
            socket->disconnectFromHost();
            return;
        }
        // Streams in chunks as the client takes them, until it hangs up.
        auto left = std::make_shared<qint64>(answer.streamedLength);
        auto writeMore = [this, socket, left] {
            static const QByteArray chunk(64 * 1024, 'a');
            while (*left > 0 && socket->bytesToWrite() < 256 * 1024) {
                const qint64 n = std::min<qint64>(*left, chunk.size());
                socket->write(chunk.constData(), n);
                *left -= n;
                bytesStreamed += n;
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, writeMore);
        writeMore();
    }

    QList<std::pair<QPointer<QTcpSocket>, Answer>> m_Held;
    QTcpServer m_Server;
    QHash<QString, Answer> m_Answers;
    QHash<QString, int> m_Requests;
    QHash<QTcpSocket *, QByteArray> m_Buffers;
};
