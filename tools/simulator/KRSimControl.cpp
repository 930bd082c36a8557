/*
 * Feeds command lines to an executor and hands back its replies, from two sources: a file
 * descriptor watched by a notifier, and a local socket that serves several connections. Both
 * collect bytes in a buffer, cut complete lines off it with takeLines() and pass them on in order;
 * descriptor replies go to the output callback, socket replies back to the connection they came
 * from. The executor may call close() while a socket line is being handled, so m_Server also tells
 * whether the control is still open. The client at the end sends one line over such a socket and
 * reports the outcome once, through the scheduler.
 */
#include "tools/simulator/KRSimControl.h"

#include "base/KRScheduler.h"
#include "base/KRWhileAlive.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

// One accepted client. It has its own buffer, so partial lines of two clients never mix.
struct KRSimControl::Connection
{
    QLocalSocket *socket = nullptr;
    QByteArray buffer;
};

KRSimControl::KRSimControl(Executor executor, Output output)
    : m_Executor(std::move(executor))
    , m_Output(std::move(output))
    , m_Context(std::make_unique<QObject>())
{
}

KRSimControl::~KRSimControl()
{
    close();
}

// Cuts the complete lines off the buffer and leaves the unfinished rest for the next read:
// "a\r\nb\nc" gives "a" and "b" and keeps "c".
QStringList KRSimControl::takeLines(QByteArray &buffer)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n', start)) {
        QByteArray line = buffer.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines << QString::fromUtf8(line);
        start = end + 1;
    }
    buffer.remove(0, start);
    return lines;
}

// ---- standard input

void KRSimControl::readCommands(int fd, std::function<void()> endOfInput)
{
    m_Fd = fd;
    m_EndOfInput = std::move(endOfInput);
    m_Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, m_Context.get());
    QObject::connect(m_Notifier, &QSocketNotifier::activated, m_Notifier, [this] { readDescriptor(); });
}

void KRSimControl::readDescriptor()
{
    char chunk[4096];
    const ssize_t count = ::read(m_Fd, chunk, sizeof chunk);
    // Nothing was read, but the input has not ended; the notifier fires again when there is data.
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // The end: a last line without its newline still counts.
        m_Notifier->setEnabled(false);
        // Deleted later because this runs inside the notifier's own signal.
        m_Notifier->deleteLater();
        m_Notifier = nullptr;
        const QString last = QString::fromUtf8(m_Input);
        m_Input.clear();
        if (!m_Discarding && !last.trimmed().isEmpty()) {
            for (const QString &reply : m_Executor(last))
                m_Output(reply);
        }
        if (m_EndOfInput)
            m_EndOfInput();
        return;
    }
    m_Input.append(chunk, count);
    // Still inside a line that was too long: drop bytes up to its newline, over several reads if
    // need be, so that its tail is not run as a command.
    if (m_Discarding) {
        const qsizetype end = m_Input.indexOf('\n');
        if (end < 0) {
            m_Input.clear();
            return;
        }
        m_Input.remove(0, end + 1);
        m_Discarding = false;
    }
    const QStringList lines = takeLines(m_Input);
    // Only the unfinished rest is measured. Complete lines from the same read still run below,
    // after the error is output.
    if (m_Input.size() > kMaxLine) {
        m_Input.clear();
        m_Discarding = true;
        m_Output(QStringLiteral("error: line too long"));
    }
    for (const QString &line : lines) {
        for (const QString &reply : m_Executor(line))
            m_Output(reply);
    }
}

// ---- control socket

bool KRSimControl::listen(const QString &path, QString *error)
{
    // Already listening: succeeds and keeps the first path, whatever path is given now.
    if (m_Server)
        return true;
    // A socket file left by a process that crashed would make listen() fail on Unix.
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(m_Context.get());
    // Limits connections to the same user; it has to be set before listen().
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1: %2").arg(path, server->errorString());
        delete server;
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [this] { accept(); });
    m_Server = server;
    m_SocketPath = path;
    return true;
}

void KRSimControl::accept()
{
    // Several clients may be waiting at one signal, so take them until none is left.
    while (QLocalSocket *socket = m_Server ? m_Server->nextPendingConnection() : nullptr) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_Connections.push_back(connection);
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         KR::whileAlive(connection, [this](const auto &connection) { receive(connection); }));
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket] { drop(socket); });
    }
}

void KRSimControl::receive(const std::shared_ptr<Connection> &connection)
{
    connection->buffer += connection->socket->readAll();
    const QStringList lines = takeLines(connection->buffer);
    if (connection->buffer.size() > kMaxLine) {
        connection->socket->write("error: line too long\n");
        connection->socket->disconnectFromServer();
        return;
    }
    for (const QString &line : lines) {
        QByteArray reply;
        for (const QString &replyLine : m_Executor(line))
            reply += replyLine.toUtf8() + '\n';
        // The executor may have closed the control (quit).
        if (!m_Server)
            return;
        // The replies to one line go out in a single write, in the order of the lines.
        connection->socket->write(reply);
    }
}

void KRSimControl::drop(QLocalSocket *socket)
{
    for (auto it = m_Connections.begin(); it != m_Connections.end(); ++it) {
        if ((*it)->socket == socket) {
            m_Connections.erase(it);
            break;
        }
    }
    // This runs from the socket's own disconnected signal, so it must not be deleted at once.
    socket->deleteLater();
}

void KRSimControl::close()
{
    if (m_Notifier) {
        m_Notifier->setEnabled(false);
        delete m_Notifier;
        m_Notifier = nullptr;
    }
    for (const auto &connection : m_Connections) {
        // Disconnect first: abort() would otherwise emit disconnected, and drop() would erase from
        // the list while this loop walks it.
        QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
        connection->socket->abort();
        connection->socket->deleteLater();
    }
    m_Connections.clear();
    if (m_Server) {
        QObject::disconnect(m_Server, nullptr, nullptr, nullptr);
        m_Server->close();
        delete m_Server;
        m_Server = nullptr;
        QLocalServer::removeServer(m_SocketPath);
    }
}

// ---- a client

KRSimControlClient::KRSimControlClient(QString socketPath, QString line, Done done)
    : m_SocketPath(std::move(socketPath))
    , m_Line(std::move(line))
    , m_Done(std::move(done))
    , m_Context(std::make_unique<QObject>())
{
}

KRSimControlClient::~KRSimControlClient()
{
    // Without the callback finish() does nothing, so destroying the client early reports no
    // result.
    m_Done = nullptr;
    if (m_Socket)
        QObject::disconnect(m_Socket, nullptr, nullptr, nullptr);
}

// Judges by the last line alone: "ok" and "ok 3" pass, "okay" and an empty reply do not.
bool KRSimControlClient::isCarriedOut(const QStringList &reply)
{
    return !reply.isEmpty() && (reply.last() == u"ok" || reply.last().startsWith(QLatin1String("ok ")));
}

// The handlers are connected before connectToServer(), which may already signal success or failure
// before it returns.
void KRSimControlClient::start()
{
    m_Socket = new QLocalSocket(m_Context.get());
    QObject::connect(m_Socket, &QLocalSocket::connected, m_Socket,
                     [this] { m_Socket->write(m_Line.toUtf8() + '\n'); });
    QObject::connect(m_Socket, &QLocalSocket::readyRead, m_Socket, [this] { receive(); });
    QObject::connect(m_Socket, &QLocalSocket::errorOccurred, m_Socket, [this](QLocalSocket::LocalSocketError) {
        finish(QStringLiteral("no simulator answers on %1: %2").arg(m_SocketPath, m_Socket->errorString()));
    });
    KRScheduler::current().post(kTimeout, KR::whileAlive(m_Context.get(), [this](const auto &) {
        finish(QStringLiteral("no reply from %1 within %2 s").arg(m_SocketPath).arg(kTimeout));
    }));
    m_Socket->connectToServer(m_SocketPath);
}

void KRSimControlClient::receive()
{
    m_Buffer += m_Socket->readAll();
    for (const QString &line : KRSimControl::takeLines(m_Buffer)) {
        m_Reply << line;
        // One of these lines ends the reply; lines before it are only collected. If the server
        // closes without sending one, the socket's error handler reports the failure.
        if (line == u"ok" || line.startsWith(QLatin1String("ok ")) || line.startsWith(QLatin1String("error: "))) {
            finish(QString());
            return;
        }
    }
}

// The first outcome wins: a later timeout or socket error finds m_Done empty and is ignored. An
// empty failure means that a full reply came; otherwise the partial reply is dropped.
void KRSimControlClient::finish(const QString &failure)
{
    if (!m_Done)
        return;
    Done done = std::move(m_Done);
    m_Done = nullptr;
    const QStringList reply = failure.isEmpty() ? m_Reply : QStringList();
    // Never inside the socket's own signal.
    KRScheduler::current().post(0, [done, reply, failure] { done(reply, failure); });
}
