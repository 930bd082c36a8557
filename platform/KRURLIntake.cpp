#include "platform/KRURLIntake.h"

#include "platform/KRLocalURLIntake.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

const QString KRURLScheme = QStringLiteral("velka");

KRURLIntake::~KRURLIntake() = default;

namespace {

const char kEntryFileName[] = "velka-url-handler.desktop";

// Whether the peer of a local socket runs as this user.
bool isPeerOfThisUser(const QLocalSocket *socket)
{
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

} // namespace

struct KRLocalURLIntake::Connection
{
    QPointer<QLocalSocket> socket;
    QByteArray buffer;
    int links = 0;
};

KRLocalURLIntake::KRLocalURLIntake(QString socketPath, QStringList launchLinks)
    : m_SocketPath(std::move(socketPath)), m_LaunchLinks(std::move(launchLinks))
{
}

KRLocalURLIntake::~KRLocalURLIntake()
{
    stop();
}

bool KRLocalURLIntake::isListening() const
{
    return m_Server && m_Server->isListening();
}

bool KRLocalURLIntake::start(ReceiveBlock received)
{
    if (isListening()) {
        m_Received = std::move(received);
        return true;
    }
    if (m_SocketPath.isEmpty())
        return false;
    if (QFileInfo::exists(m_SocketPath)) {
        QLocalSocket probe;
        probe.connectToServer(m_SocketPath);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return false; // another program receives the links
        }
        QLocalServer::removeServer(m_SocketPath);
    }
    m_Context = std::make_unique<QObject>();
    m_Server = new QLocalServer(m_Context.get());
    m_Server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_Server->listen(m_SocketPath)) {
        m_Server = nullptr;
        m_Context.reset();
        return false;
    }
    m_Received = std::move(received);
    QObject::connect(m_Server, &QLocalServer::newConnection, m_Context.get(), [this] { accept(); });
    if (!m_LaunchLinks.isEmpty()) {
        QMetaObject::invokeMethod(
            m_Context.get(),
            [this] {
                const QStringList links = std::exchange(m_LaunchLinks, {});
                for (const QString &link : links) {
                    if (!m_Received)
                        return;
                    const auto received = m_Received;
                    received(link);
                }
            },
            Qt::QueuedConnection);
    }
    return true;
}

void KRLocalURLIntake::stop()
{
    m_Received = nullptr;
    m_Connections.clear();
    m_Server = nullptr;
    if (m_Context) {
        m_Context.reset(); // closes the server (its file goes) and the sockets
    }
}

void KRLocalURLIntake::accept()
{
    while (QLocalSocket *socket = m_Server ? m_Server->nextPendingConnection() : nullptr) {
        if (!isPeerOfThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_Connections.push_back(connection);
        QObject::connect(socket, &QLocalSocket::readyRead, m_Context.get(), [this, connection] { receive(connection); });
        QObject::connect(socket, &QLocalSocket::disconnected, m_Context.get(), [this, socket] { drop(socket); });
        if (socket->bytesAvailable() > 0)
            receive(connection);
    }
}

void KRLocalURLIntake::receive(const std::shared_ptr<Connection> &connection)
{
    QLocalSocket *socket = connection->socket;
    if (!socket)
        return;
    connection->buffer += socket->readAll();
    QStringList links;
    bool ended = false;
    bool refused = false;
    for (;;) {
        const qsizetype end = connection->buffer.indexOf('\n');
        if (end < 0) {
            refused = connection->buffer.size() > kMaxLine;
            break;
        }
        const QByteArray line = connection->buffer.left(end);
        connection->buffer.remove(0, end + 1);
        if (line.size() > kMaxLine) {
            refused = true;
            break;
        }
        if (line.isEmpty()) {
            ended = true;
            break;
        }
        if (++connection->links > kMaxLinks) {
            refused = true;
            break;
        }
        links << QString::fromUtf8(line);
    }
    // A hand-over of nothing (a plain start) arrives as one empty text.
    if (ended && connection->links == 0)
        links << QString();
    QPointer<QLocalSocket> guard = socket;
    for (const QString &link : links) {
        if (!m_Received)
            break;
        const auto received = m_Received; // it may stop the intake
        received(link);
    }
    if (!guard)
        return;
    if (refused) {
        guard->abort();
        drop(guard);
        return;
    }
    if (ended) {
        guard->write("ok\n");
        guard->disconnectFromServer();
    }
}

void KRLocalURLIntake::drop(QLocalSocket *socket)
{
    for (auto it = m_Connections.begin(); it != m_Connections.end(); ++it) {
        if ((*it)->socket == socket) {
            m_Connections.erase(it);
            break;
        }
    }
    if (socket)
        socket->deleteLater();
}

bool KRLocalURLIntake::handOver(const QString &socketPath, const QStringList &links, int timeoutMs)
{
    if (socketPath.isEmpty() || !QFileInfo::exists(socketPath))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    QByteArray message;
    for (const QString &link : links) {
        QString line = link;
        line.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (!line.isEmpty())
            message += line.toUtf8() + '\n';
    }
    message += '\n';
    socket.write(message);
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (deadline.hasExpired())
            return false;
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(deadline.remainingTime()));
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        answer += socket.readAll();
    }
    return answer.startsWith("ok\n");
}

QStringList KRLocalURLIntake::launchLinks(const QStringList &arguments)
{
    QStringList links;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).startsWith(KRURLScheme + QLatin1Char(':'), Qt::CaseInsensitive))
            links << arguments.at(i);
    }
    return links;
}

QString KRLocalURLIntake::defaultSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir()
                               ? runtime + QStringLiteral("/velka")
                               : QDir::tempPath() + QStringLiteral("/velka-") + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return folder + QStringLiteral("/url-handler.sock");
}

QString KRLocalURLIntake::execArgument(const QString &path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (const QChar c : path)
        quote = quote || reserved.contains(c);
    QString argument;
    if (quote) {
        argument += QLatin1Char('"');
        for (const QChar c : path) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                argument += QLatin1Char('\\');
            argument += c;
        }
        argument += QLatin1Char('"');
    } else {
        argument = path;
    }
    // The entry's own escapes: backslashes, and % for field codes.
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return argument;
}

QString KRLocalURLIntake::desktopEntry(const QString &executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velka\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=x-scheme-handler/%2;\n")
        .arg(execArgument(executable), KRURLScheme);
}

QString KRLocalURLIntake::defaultApplicationsFolder()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base = !data.isEmpty() && QDir::isAbsolutePath(data) ? data
                                                                        : QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/applications");
}

bool KRLocalURLIntake::installDesktopEntry(const QString &folder, const QString &executable, QString *error)
{
    for (const QChar c : executable) {
        if (c.category() == QChar::Other_Control) {
            *error = QStringLiteral("the program's path holds a control character");
            return false;
        }
    }
    if (!QDir::isAbsolutePath(executable)) {
        *error = QStringLiteral("the program's path is not absolute");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    const QString path = QDir(folder).filePath(QLatin1String(kEntryFileName));
    const QByteArray contents = desktopEntry(executable).toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.read(1 << 20) == contents)
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
