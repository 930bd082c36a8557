#include "platform/KRURLIntake.h"

#include "KR/core/KRWhileAlive.h"
#include "platform/KRLocalURLIntake.h"
#include "platform/KRScheduler.h"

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

// ---- KRURLHandOverReader

QStringList KRURLHandOverReader::read(const QByteArray &bytes)
{
    QStringList texts;
    if (m_Ended || m_Overrun)
        return texts;
    m_Bytes += bytes.size();
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        if (!m_Skipping) {
            if (stop - from > kMaxLine - m_Line.size()) {
                m_Skipping = true;
                m_Line = QByteArray();
            } else {
                m_Line.append(bytes.constData() + from, stop - from);
            }
        }
        if (end < 0)
            break;
        from = end + 1;
        if (m_Skipping) {
            m_Skipping = false;
            ++m_TooLong;
            continue;
        }
        const QByteArray line = std::exchange(m_Line, QByteArray());
        if (line.isEmpty()) {
            m_Ended = true;
            // A hand-over of nothing (a plain start) arrives as one empty text.
            if (m_Taken == 0 && refused() == 0)
                texts << QString();
            break;
        }
        if (m_Taken >= kMaxLinks) {
            ++m_TooMany;
            continue;
        }
        ++m_Taken;
        texts << QString::fromUtf8(line);
    }
    if (!m_Ended && m_Bytes > kMaxBytes)
        m_Overrun = true;
    return texts;
}

QString KRURLHandOverReader::refusal() const
{
    QStringList parts;
    if (m_TooLong > 0)
        parts << QStringLiteral("%1 longer than %2 KiB").arg(m_TooLong).arg(kMaxLine / 1024);
    if (m_TooMany > 0)
        parts << QStringLiteral("%1 over the limit of %2 at once").arg(m_TooMany).arg(kMaxLinks);
    return parts.join(QStringLiteral(", "));
}

QByteArray KRURLHandOverReader::answer() const
{
    if (refused() == 0)
        return QByteArrayLiteral("ok\n");
    return QStringLiteral("partial %1 %2 %3\n").arg(m_Taken).arg(refused()).arg(refusal()).toUtf8();
}

std::optional<KRURLHandOverAnswer> KRURLHandOverAnswer::parse(const QByteArray &line)
{
    QByteArray text = line;
    if (text.endsWith('\n'))
        text.chop(1);
    if (text == "ok")
        return KRURLHandOverAnswer();
    if (!text.startsWith("partial ") || text.size() > 1024)
        return std::nullopt;
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() < 3)
        return std::nullopt;
    KRURLHandOverAnswer answer;
    bool takenOk = false;
    bool refusedOk = false;
    answer.taken = parts.at(1).toInt(&takenOk);
    answer.refused = parts.at(2).toInt(&refusedOk);
    if (!takenOk || !refusedOk || answer.taken < 0 || answer.refused <= 0)
        return std::nullopt;
    QString reason = QString::fromUtf8(text.mid(parts.at(0).size() + parts.at(1).size() + parts.at(2).size() + 3));
    for (QChar &c : reason) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    answer.reason = reason.trimmed();
    return answer;
}

// ---- KRLocalURLIntake

struct KRLocalURLIntake::Connection
{
    QPointer<QLocalSocket> socket;
    KRURLHandOverReader reader;
    KRScheduler::TimerId idleTimer = 0;

    ~Connection()
    {
        if (idleTimer)
            KRScheduler::current().cancelTimer(idleTimer);
    }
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
        if (int(m_Connections.size()) >= kMaxConnections) {
            report(QStringLiteral("%1 hand-overs wait; the oldest is dropped").arg(m_Connections.size()));
            const QPointer<QLocalSocket> oldest = m_Connections.front()->socket;
            m_Connections.erase(m_Connections.begin());
            if (oldest) {
                oldest->abort();
                oldest->deleteLater();
            }
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_Connections.push_back(connection);
        restartIdleTimer(connection);
        QObject::connect(socket, &QLocalSocket::readyRead, m_Context.get(), [this, connection] { receive(connection); });
        QObject::connect(socket, &QLocalSocket::disconnected, m_Context.get(), [this, socket] { drop(socket); });
        if (socket->bytesAvailable() > 0)
            receive(connection);
    }
}

void KRLocalURLIntake::restartIdleTimer(const std::shared_ptr<Connection> &connection)
{
    KRScheduler &scheduler = KRScheduler::current();
    if (connection->idleTimer)
        scheduler.cancelTimer(connection->idleTimer);
    connection->idleTimer = scheduler.startTimer(kIdleTimeout, false, KR::whileAlive(connection, [this](const auto &idle) {
        idle->idleTimer = 0;
        report(QStringLiteral("a hand-over sent nothing for %1 s; dropped").arg(kIdleTimeout));
        const QPointer<QLocalSocket> socket = idle->socket;
        if (socket)
            socket->abort();
        drop(socket);
    }));
}

void KRLocalURLIntake::receive(const std::shared_ptr<Connection> &connection)
{
    QPointer<QLocalSocket> guard = connection->socket;
    if (!guard || connection->reader.isEnded())
        return;
    restartIdleTimer(connection);
    QStringList texts;
    while (guard->bytesAvailable() > 0 && !connection->reader.isEnded() && !connection->reader.isOverrun())
        texts += connection->reader.read(guard->read(64 * 1024));
    for (const QString &text : std::as_const(texts)) {
        if (!m_Received)
            break;
        const auto received = m_Received; // it may stop the intake
        received(text);
    }
    if (!guard)
        return;
    const KRURLHandOverReader &reader = connection->reader;
    if (reader.isOverrun()) {
        report(QStringLiteral("a hand-over sent more than %1 bytes; dropped after taking %2")
                   .arg(KRURLHandOverReader::kMaxBytes)
                   .arg(reader.taken()));
        guard->abort();
        drop(guard);
        return;
    }
    if (reader.isEnded()) {
        if (reader.refused() > 0)
            report(QStringLiteral("took %1 of a hand-over, refused %2 (%3)")
                       .arg(reader.taken())
                       .arg(reader.refused())
                       .arg(reader.refusal()));
        if (connection->idleTimer) {
            KRScheduler::current().cancelTimer(connection->idleTimer);
            connection->idleTimer = 0;
        }
        guard->write(reader.answer());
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

KRURLHandOverResult KRLocalURLIntake::handOver(const QString &socketPath, const QStringList &links, int timeoutMs)
{
    KRURLHandOverResult result;
    if (socketPath.isEmpty() || !QFileInfo::exists(socketPath))
        return result;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
        case QLocalSocket::SocketAccessError:
            return result; // a socket file left behind: nobody listens
        default:
            result.status = KRURLHandOverResult::NoAnswer;
            return result;
        }
    }
    result.status = KRURLHandOverResult::NoAnswer;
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
        if (deadline.hasExpired() || answer.size() > 4096)
            return result;
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(deadline.remainingTime()));
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return result;
        answer += socket.read(4096);
    }
    const std::optional<KRURLHandOverAnswer> parsed = KRURLHandOverAnswer::parse(answer.left(answer.indexOf('\n') + 1));
    if (!parsed)
        return result;
    result.answer = *parsed;
    result.status = parsed->refused > 0 ? KRURLHandOverResult::Refused : KRURLHandOverResult::Taken;
    return result;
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
