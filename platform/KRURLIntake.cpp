/*
 * Passes links of the program's URL scheme from a newly started process to the one already
 * running, over a local stream socket. The sender writes one link per line and an empty line as
 * the end. The listener collects the lines per connection, sends back one answer line, and only
 * then gives the texts to its receiver on the event loop. The rest chooses a folder for the socket
 * that both sides can work out alone, and writes the desktop entry through which the desktop
 * starts the program with a link. The receiver may stop or destroy the intake from inside its
 * call, so deliveries check for that before they touch a member.
 */
#include "platform/KRURLIntake.h"

#include "base/KRFileTrust.h"
#include "base/KRLog.h"
#include "base/KRSmallFile.h"
#include "base/KRWhileAlive.h"
#include "platform/KRLocalSocket.h"
#include "platform/KRLocalURLIntake.h"
#include "base/KRScheduler.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Without the colon: launchLinks() adds it to match arguments, and desktopEntry() needs the bare
// name for the MIME type.
const QString KRURLScheme = QStringLiteral("velka");

KRURLIntake::~KRURLIntake() = default;

namespace {

const char kEntryFileName[] = "velka-url-handler.desktop";

} // namespace

// ---- KRURLHandOverReader

QStringList KRURLHandOverReader::read(const QByteArray &bytes)
{
    // Chunks may be cut anywhere, since an unfinished line waits in m_Line for the next call. "ab"
    // followed by "c\n\n" gives nothing from the first call and "abc" from the second, whose empty
    // line then sets m_Ended.
    QStringList texts;
    if (m_Ended || m_Overrun)
        return texts;
    // Counts the bytes of skipped and refused lines too, so a sender cannot go on without limit by
    // sending only those.
    m_Bytes += bytes.size();
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        if (!m_Skipping) {
            // Compares the new piece with the room left in the line: exactly kMaxLine bytes,
            // without the newline, still fit.
            if (stop - from > kMaxLine - m_Line.size()) {
                // The part already held is released at once, and the rest of the line is passed
                // over, in later chunks too, until its newline.
                m_Skipping = true;
                m_Line = QByteArray();
            } else {
                m_Line.append(bytes.constData() + from, stop - from);
            }
        }
        if (end < 0)
            break;
        from = end + 1;
        // This newline ends a line that was too long. It is counted here, once, and must not go on
        // to the check below, where the emptied m_Line would look like the end of the hand-over.
        if (m_Skipping) {
            m_Skipping = false;
            ++m_TooLong;
            continue;
        }
        const QByteArray line = std::exchange(m_Line, QByteArray());
        // Whatever follows the empty line in the chunk is ignored. When links came but were all
        // refused, no empty text is added, so the hand-over does not pass for a plain start.
        if (line.isEmpty()) {
            m_Ended = true;
            // A hand-over of nothing (a plain start) arrives as one empty text.
            if (m_Taken == 0 && refused() == 0)
                texts << QString();
            break;
        }
        // Reading goes on past the limit so that the end is still found and the answer can say how
        // many links were refused.
        if (m_Taken >= kMaxLinks) {
            ++m_TooMany;
            continue;
        }
        ++m_Taken;
        texts << QString::fromUtf8(line);
    }
    // Checked after the chunk is parsed: a hand-over whose end lies in the very chunk that passes
    // kMaxBytes is still taken. Once the flag is set, further calls return nothing.
    if (!m_Ended && m_Bytes > kMaxBytes)
        m_Overrun = true;
    return texts;
}

// Empty when nothing was refused. The text becomes the tail of the answer line, so it must hold no
// newline.
QString KRURLHandOverReader::refusal() const
{
    QStringList parts;
    if (m_TooLong > 0)
        parts << QStringLiteral("%1 longer than %2 KiB").arg(m_TooLong).arg(kMaxLine / 1024);
    if (m_TooMany > 0)
        parts << QStringLiteral("%1 over the limit of %2 at once").arg(m_TooMany).arg(kMaxLinks);
    return parts.join(QStringLiteral(", "));
}

// The reason goes last because it has spaces of its own: three links taken and one too long give
// "partial 3 1 1 longer than ...", which KRURLHandOverAnswer::parse() splits again by its first
// three spaces.
QByteArray KRURLHandOverReader::answer() const
{
    if (refused() == 0)
        return QByteArrayLiteral("ok\n");
    return QStringLiteral("partial %1 %2 %3\n").arg(m_Taken).arg(refused()).arg(refusal()).toUtf8();
}

// The counterpart of KRURLHandOverReader::answer(). A line in any other form gives none, and
// handOver() then keeps its NoAnswer status.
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
    // Zero taken is possible, when every link was refused, but zero refused is not: that case is
    // answered with "ok".
    if (!takenOk || !refusedOk || answer.taken < 0 || answer.refused <= 0)
        return std::nullopt;
    // The 3 stands for the spaces after the first three words. In "partial 3 1 x y" the reason
    // starts at 7 + 1 + 1 + 3 = 12, which is the "x"; without a reason the result is empty.
    QString reason = QString::fromUtf8(text.mid(parts.at(0).size() + parts.at(1).size() + parts.at(2).size() + 3));
    // The words come from another process; control characters become spaces so that the reason
    // stays one plain line.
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
    // Owned by the connection; -1 once closed, which is what isOpen() reports and what makes a
    // second close() do nothing.
    int fd = -1;
    std::unique_ptr<QSocketNotifier> readable;
    KRURLHandOverReader reader;
    QStringList texts; // read, delivered once answered
    // 0 while no timer is waiting.
    KRScheduler::TimerId idleTimer = 0;

    ~Connection() { close(); }

    bool isOpen() const { return fd >= 0; }
    // The peer sees the end of the stream (after what was written to it).
    void close()
    {
        if (idleTimer)
            KRScheduler::current().cancelTimer(idleTimer);
        idleTimer = 0;
        // The notifier goes before the descriptor is closed, since the system may give the same
        // number to another file at once.
        readable.reset();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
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
    return m_Server >= 0;
}

bool KRLocalURLIntake::start(ReceiveBlock received)
{
    // A second start() only replaces the receiver; the socket and the connections being read stay
    // as they are.
    if (isListening()) {
        m_Received = std::move(received);
        return true;
    }
    // defaultSocketPath() returns an empty path when no folder will do; such a program cannot
    // listen.
    if (m_SocketPath.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(m_SocketPath);
    struct stat existing = {};
    if (::lstat(native.constData(), &existing) == 0) {
        // A file at the path does not show that somebody listens; connecting does. The probe is
        // closed without sending a byte, which the listening program's receive() sees as a hang-up
        // without texts and drops without a report.
        const int probe = KR::connectLocalSocket(m_SocketPath);
        // Connected, or its queue is full: a program listens there.
        if (probe >= 0 || errno == EAGAIN) {
            if (probe >= 0)
                ::close(probe);
            return false; // another program receives the links
        }
        ::unlink(native.constData()); // left by a program that ended without removing it
    }
    m_Server = KR::listenLocalSocket(m_SocketPath, 16);
    if (m_Server < 0)
        return false;
    m_Received = std::move(received);
    m_ServerNotifier = std::make_unique<QSocketNotifier>(m_Server, QSocketNotifier::Read);
    // The notifier is also the context object, so resetting it in stop() ends the connection that
    // captures this.
    QObject::connect(m_ServerNotifier.get(), &QSocketNotifier::activated, m_ServerNotifier.get(), [this] { accept(); });
    if (!m_LaunchLinks.isEmpty()) {
        // Dropped with the notifier when the intake stops first.
        QMetaObject::invokeMethod(
            m_ServerNotifier.get(),
            [this] {
                // Taken out of the member so that they are delivered once, even if the intake is
                // stopped and started again.
                const QStringList links = std::exchange(m_LaunchLinks, {});
                // A receiver may stop or destroy the intake. Both reset the notifier, so this
                // local pointer turns null and is asked first; m_Received is not touched when the
                // intake may be gone.
                QPointer<QSocketNotifier> listening = m_ServerNotifier.get();
                for (const QString &link : links) {
                    if (!listening || !m_Received)
                        return;
                    // The copy keeps the callable alive while it runs, since stop() called from
                    // inside it clears m_Received.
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
    // Closed here, so that a delivery in progress sees its connection end.
    for (const std::shared_ptr<Connection> &connection : std::exchange(m_Connections, {}))
        connection->close();
    // Before the descriptor is closed, for the same reason as in Connection::close().
    m_ServerNotifier.reset();
    // The socket file is removed only by an intake that listens: one whose start() failed because
    // another program has the socket must leave that program's file in place.
    if (m_Server >= 0) {
        ::close(m_Server);
        m_Server = -1;
        ::unlink(QFile::encodeName(m_SocketPath).constData());
    }
}

void KRLocalURLIntake::accept()
{
    // One activation can stand for several waiting starts, so they are taken until the queue is
    // empty or the places are full.
    while (m_Server >= 0) {
        if (int(m_Connections.size()) >= kMaxConnections) {
            // The rest wait their turn in the socket's queue; a start that
            // finds that full too is told so (KRURLHandOverResult::Busy).
            report(QStringLiteral("%1 hand-overs are read at once; the next wait their turn").arg(m_Connections.size()));
            // The notifier would otherwise fire on every turn of the loop while starts wait in the
            // queue. drop() enables it again when a place is free.
            m_ServerNotifier->setEnabled(false);
            return;
        }
        const int fd = KR::acceptLocalSocket(m_Server);
        if (fd < 0) {
            // An empty queue is the normal way out of this loop. ECONNABORTED means that one start
            // left before it was taken, so the next one is tried.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED)
                report(QStringLiteral("cannot take a hand-over: %1").arg(QString::fromLocal8Bit(std::strerror(errno))),
                       KRLogLevelError);
            if (errno == ECONNABORTED)
                continue;
            return;
        }
        // Only processes of the same user may hand links over. Others are closed without an
        // answer.
        if (KR::localSocketPeerUser(fd) != qint64(::geteuid())) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The connection owns the notifier, and the notifier holds this lambda: a strong reference
        // here would keep both alive for ever. The locked one keeps the connection alive until
        // receive() returns, even after it is dropped from the list.
        QObject::connect(connection->readable.get(), &QSocketNotifier::activated, connection->readable.get(),
                         [this, weak = std::weak_ptr<Connection>(connection)] {
                             if (const auto connection = weak.lock())
                                 receive(connection);
                         });
        m_Connections.push_back(connection);
        restartIdleTimer(connection); // what came with it is read when its notifier fires
    }
}

void KRLocalURLIntake::restartIdleTimer(const std::shared_ptr<Connection> &connection)
{
    KRScheduler &scheduler = KRScheduler::current();
    if (connection->idleTimer)
        scheduler.cancelTimer(connection->idleTimer);
    // Limits the silence between arrivals, not the length of the whole hand-over, since receive()
    // starts the timer afresh whenever bytes came.
    connection->idleTimer = scheduler.startTimer(kIdleTimeout, false, KR::whileAlive(connection, [this](const auto &idle) {
        // A timer that has fired is over; the 0 keeps close() from cancelling it.
        idle->idleTimer = 0;
        report(QStringLiteral("a hand-over sent nothing for %1 s; dropped").arg(kIdleTimeout));
        drop(idle);
    }));
}

void KRLocalURLIntake::receive(const std::shared_ptr<Connection> &connection)
{
    // A receiver that runs an event loop can bring the notifier's call here again while texts are
    // being delivered. The ended reader turns it away, so there is one answer and one delivery.
    if (!connection->isOpen() || connection->reader.isEnded())
        return;
    bool hungUp = false;
    bool arrived = false;
    char buffer[64 * 1024];
    // Reads until nothing more is waiting, the end has come or the limit is passed. A peer that
    // sent its end and then left is not noticed here but by the failed answer below.
    while (!connection->reader.isEnded() && !connection->reader.isOverrun()) {
        const ssize_t count = ::recv(connection->fd, buffer, sizeof buffer, 0);
        if (count > 0) {
            arrived = true;
            connection->texts += connection->reader.read(QByteArray(buffer, qsizetype(count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // The end of the stream, or an error: the peer is gone.
        hungUp = count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (arrived)
        restartIdleTimer(connection);
    const KRURLHandOverReader &reader = connection->reader;
    if (reader.isOverrun()) {
        report(QStringLiteral("a hand-over sent more than %1 bytes; dropped, nothing taken")
                   .arg(KRURLHandOverReader::kMaxBytes));
        // Complete links among the texts are dropped as well. The peer gets no answer line, so its
        // handOver() ends with NoAnswer.
        drop(connection);
        return;
    }
    // Without the end mark nothing is delivered: an open connection waits for more bytes, and one
    // that hung up is dropped with what it had sent.
    if (!reader.isEnded()) {
        if (hungUp) {
            if (!connection->texts.isEmpty())
                report(QStringLiteral("a hand-over ended before its end; its %1 link(s) are not taken")
                           .arg(connection->texts.size()));
            drop(connection);
        }
        return;
    }
    if (reader.refused() > 0)
        report(QStringLiteral("took %1 of a hand-over, refused %2 (%3)")
                   .arg(reader.taken())
                   .arg(reader.refused())
                   .arg(reader.refusal()));
    // The answer goes first, and the texts only to a start that has it: one
    // that gave up waiting has told its user that nothing was taken. A line
    // of a few dozen bytes into a socket this side has not written to fits
    // at once.
    const QByteArray answer = reader.answer();
    // A part of the answer counts as none, since the peer needs the whole line up to its newline.
    const bool answered = KR::sendLocalSocket(connection->fd, answer.constData(), size_t(answer.size()))
        == ssize_t(answer.size());
    if (!answered) {
        report(QStringLiteral("a hand-over's start gave up before its answer; its %1 link(s) are not taken")
                   .arg(connection->texts.size()));
        drop(connection);
        return;
    }
    const QStringList texts = std::exchange(connection->texts, {});
    // The connection is asked before m_Received because the intake itself may be gone after a
    // receiver ran. stop() has closed the connection by then, and the caller's reference keeps it
    // readable.
    for (const QString &text : texts) {
        // A receiver may stop or end the intake: its connections close first.
        if (!connection->isOpen() || !m_Received)
            return;
        const auto received = m_Received;
        received(text);
    }
    // Still open means that the intake was not stopped, so its list may be used.
    if (connection->isOpen())
        drop(connection);
}

void KRLocalURLIntake::drop(const std::shared_ptr<Connection> &connection)
{
    const std::shared_ptr<Connection> kept = connection; // the list may hold the last reference
    connection->close();
    const auto it = std::find(m_Connections.begin(), m_Connections.end(), kept);
    // Not found when stop() has already emptied the list.
    if (it != m_Connections.end())
        m_Connections.erase(it);
    // A place is free: the next waiting start is taken on a later turn.
    if (m_ServerNotifier && int(m_Connections.size()) < kMaxConnections)
        m_ServerNotifier->setEnabled(true);
}

namespace {

// Waits until fd is ready for events or the deadline passes; false then.
bool waitForSocket(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        // A deadline that never expires gives -1, which passes this check and makes poll() wait
        // without limit.
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return false;
        pollfd entry = {fd, events, 0};
        // Capped to fit poll()'s int: with 90000 ms left it waits 60000, then loops for the
        // remaining 30000.
        const int result = ::poll(&entry, 1, int(std::min<qint64>(remaining, 60000)));
        // An error or a hang-up on the socket also counts as ready; the caller's next send or recv
        // then finds it.
        if (result > 0)
            return true;
        if (result < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

KRURLHandOverResult KRLocalURLIntake::handOver(const QString &socketPath, const QStringList &links, int timeoutMs)
{
    // The returns before a connection is tried or when it is refused leave the starting status,
    // which stands for nobody listening.
    KRURLHandOverResult result;
    if (socketPath.isEmpty() || !QFileInfo::exists(socketPath))
        return result;
    // One deadline for connecting, sending and waiting for the answer together.
    QDeadlineTimer deadline(timeoutMs);
    int fd = -1;
    for (;;) {
        fd = KR::connectLocalSocket(socketPath);
        if (fd >= 0)
            break;
        switch (errno) {
        case ENOENT:
        case ECONNREFUSED:
        case EACCES:
        case ENOTSOCK:
            return result; // a socket file left behind: nobody listens
        case EAGAIN:
            // Somebody listens, with a full queue: ask again shortly.
            if (deadline.remainingTime() > 10) {
                ::usleep(10 * 1000);
                continue;
            }
            result.status = KRURLHandOverResult::Busy; // nothing was sent
            return result;
        default:
            result.status = KRURLHandOverResult::NoAnswer;
            return result;
        }
    }
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    // From here on the links may have reached the other program, so every return before a valid
    // answer says NoAnswer rather than that nobody listens.
    result.status = KRURLHandOverResult::NoAnswer;
    QByteArray message;
    for (const QString &link : links) {
        // Newlines separate the links, so none may stay inside one, and a link left empty is
        // skipped because an empty line would end the message early. The single link "velka:a"
        // becomes "velka:a\n\n"; no links at all become "\n", which the reader turns into one
        // empty text.
        QString line = link;
        line.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (!line.isEmpty())
            message += line.toUtf8() + '\n';
    }
    message += '\n';
    qsizetype written = 0;
    while (written < message.size()) {
        // The socket may take only a part; the next round goes on from there.
        const ssize_t count = KR::sendLocalSocket(fd, message.constData() + written, size_t(message.size() - written));
        if (count > 0) {
            written += count;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitForSocket(fd, POLLOUT, deadline))
                return result;
        } else {
            break; // the program hung up: it may have answered already
        }
    }
    QByteArray answer;
    while (!answer.contains('\n')) {
        // Gives up on a peer that sends on without a newline. At most 8192 bytes are held: 4096
        // still pass, and one more buffer of 4096 can follow.
        if (answer.size() > 4096)
            return result;
        char buffer[4096];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count > 0) {
            answer.append(buffer, qsizetype(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitForSocket(fd, POLLIN, deadline))
                return result;
        } else {
            return result; // hung up without an answer
        }
    }
    const std::optional<KRURLHandOverAnswer> parsed = KRURLHandOverAnswer::parse(answer.left(answer.indexOf('\n') + 1));
    if (!parsed)
        return result;
    result.answer = *parsed;
    // Refused also covers a hand-over taken in part; the answer's counts tell how many links went
    // through.
    result.status = parsed->refused > 0 ? KRURLHandOverResult::Refused : KRURLHandOverResult::Taken;
    return result;
}

QStringList KRLocalURLIntake::launchLinks(const QStringList &arguments)
{
    QStringList links;
    // Argument 0 is the program itself. Schemes ignore case, so "VELKA:x" is a link too, while
    // "velkax" lacks the colon and is not. The links are kept as they were typed.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).startsWith(KRURLScheme + QLatin1Char(':'), Qt::CaseInsensitive))
            links << arguments.at(i);
    }
    return links;
}

QString KRLocalURLIntake::socketFolderRefusal(const struct stat &info, uid_t user)
{
    switch (KR::trustProblem(info, KRTrustedEntry::Folder, user)) {
    case KRTrustProblem::None:
        return {};
    case KRTrustProblem::Link:
        return QStringLiteral("it is a link");
    case KRTrustProblem::WrongKind:
        return QStringLiteral("it is not a folder");
    case KRTrustProblem::NotOwners:
        return QStringLiteral("it belongs to user %1, not to this user (%2)").arg(info.st_uid).arg(user);
    case KRTrustProblem::Writable:
        // Printed in octal with four digits, as chmod takes it: a folder open to everybody shows
        // as 0777.
        return QStringLiteral("others can write to it (mode %1)").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    return {};
}

namespace {

constexpr auto kSocketName = "url-handler.sock";

QString socketPathIn(const QString &folder)
{
    return folder + QLatin1Char('/') + QLatin1String(kSocketName);
}

// Why the folder, as it is now, will not do for the socket; empty when it will.
QString existingSocketFolderProblem(const QString &folder)
{
    // lstat() does not follow a link, so a link in the folder's place is judged as a link and not
    // by what it points to.
    struct stat info = {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return QStringLiteral("it cannot be looked at (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return KRLocalURLIntake::socketFolderRefusal(info, ::geteuid());
}

// Makes the folder (mode 0700) unless it is there, and says why it will not
// do for the socket; empty when it will.
QString madeFolderProblem(const QString &folder)
{
    // A folder that is already there is no failure, but it may have been made by somebody else or
    // with wider rights, so it is examined either way.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("it cannot be made (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return existingSocketFolderProblem(folder);
}

QString socketFolderProblem(const QString &folder)
{
    // Measured in encoded bytes, not characters, and with >= to leave room for the ending zero:
    // where sun_path has 108 bytes, the path may have 107.
    if (size_t(QFile::encodeName(socketPathIn(folder)).size()) >= sizeof(sockaddr_un::sun_path))
        return QStringLiteral("its path is too long for a socket");
    return madeFolderProblem(folder);
}

// The folder of the user's own, in the cache folder, for when the usual one
// is not: per host, since a home folder can be shared between computers.
QString fallbackSocketFolder()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    QString host = QSysInfo::machineHostName();
    // A slash in the host's name would split it into further folders.
    host.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    return cache + QStringLiteral("/velka/instance-") + host;
}

// The fallback folder, and the "velka" folder it is in, checked alike: who
// owns or can write to the one above can empty or replace the one below.
// Made first (the cache folder as well) when make.
QString fallbackSocketFolderProblem(const QString &fallback, bool make)
{
    // With the fallback "/home/u/.cache/velka/instance-pc" this is "/home/u/.cache/velka".
    // mkpath() makes only the cache folder above it; the two lower ones are made with mode 0700
    // and checked, the upper one first.
    const QString above = QFileInfo(fallback).path();
    if (make)
        QDir().mkpath(QFileInfo(above).path());
    const QString aboveProblem = make ? madeFolderProblem(above) : existingSocketFolderProblem(above);
    if (!aboveProblem.isEmpty())
        return QStringLiteral("the folder %1 above it will not do: %2").arg(above, aboveProblem);
    return make ? socketFolderProblem(fallback) : existingSocketFolderProblem(fallback);
}

} // namespace

QString KRLocalURLIntake::defaultSocketPath()
{
    // Every start must arrive at the same path without asking anyone, so it depends only on the
    // environment and the user: for user 1000 typically "/run/user/1000/velka", or
    // "/tmp/velka-1000" where the number keeps users apart in the shared folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir()
                               ? runtime + QStringLiteral("/velka")
                               : QDir::tempPath() + QStringLiteral("/velka-") + QString::number(::geteuid());
    // Not only a check: this makes the folder when it is missing.
    const QString problem = socketFolderProblem(folder);
    if (problem.isEmpty())
        return socketPathIn(folder);
    const QString fallback = fallbackSocketFolder();
    const QString fallbackProblem = fallbackSocketFolderProblem(fallback, true);
    if (fallbackProblem.isEmpty()) {
        KR_LOG_ERROR(QStringLiteral("Single instance: %1 is not used: %2; the program listens in %3, "
                                    "where its later starts look too")
                         .arg(folder, problem, fallback));
        return socketPathIn(fallback);
    }
    KR_LOG_ERROR(QStringLiteral("Single instance: neither %1 (%2) nor %3 (%4) will do; this start runs on its own "
                                "and later starts will not find it")
                     .arg(folder, problem, fallback, fallbackProblem));
    // With an empty path handOver() returns at once and start() returns false.
    return {};
}

QString KRLocalURLIntake::fallbackSocketPath()
{
    // Only looks and makes nothing, so asking for this path leaves no folders behind. Empty when
    // the folder is missing or will not do.
    const QString folder = fallbackSocketFolder();
    if (!fallbackSocketFolderProblem(folder, false).isEmpty())
        return {};
    return socketPathIn(folder);
}

QString KRLocalURLIntake::execArgument(const QString &path)
{
    // Characters that the Exec key allows only inside double quotes. Two layers of escapes follow,
    // and their order matters: the backslashes that the quoting adds must be doubled as well. The
    // path /opt/a $b becomes "/opt/a \$b" and then "/opt/a \\$b", quotes included.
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
    // A path holding "50%" is written as "50%%", since a single % would start a field code.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return argument;
}

QString KRLocalURLIntake::desktopEntry(const QString &executable)
{
    // Both values go in with one arg() call, which replaces the markers in a single pass. With two
    // chained calls, a "%2" inside the path would be taken for the second marker. The %u stays for
    // the desktop, which puts the link there.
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
    // A relative XDG_DATA_HOME is ignored, as the base directory specification asks, and the usual
    // folder is used.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base = !data.isEmpty() && QDir::isAbsolutePath(data) ? data
                                                                        : QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/applications");
}

bool KRLocalURLIntake::installDesktopEntry(const QString &folder, const QString &executable, QString *error)
{
    // A newline in the path would end the Exec line and start a key of its own in the entry. Each
    // failure here writes to error, so the caller must pass a valid pointer.
    for (const QChar c : executable) {
        if (c.category() == QChar::Other_Control) {
            *error = QStringLiteral("the program's path holds a control character");
            return false;
        }
    }
    // The desktop starts the program from a folder of its own choosing, where a relative path
    // would lead elsewhere.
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
    // An entry that is already right is not written again. The read is limited to the expected
    // size; a longer file gives no contents and counts as different.
    if (KR::contentsOfSmallFile(path, contents.size(), nullptr) == contents)
        return true;
    // Written beside the old entry and put in its place by commit(), so a failure part way leaves
    // the old one whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
