// KRLocalURLIntake: the single-instance hand-over of links over a local
// socket that only this user can reach, and the desktop entry that makes
// the program the handler of its scheme.
//
// Wire: the handing-over program writes each link as one line (UTF-8, line
// feed), then an empty line; the running program answers once it has read
// them: "ok" and a line feed when it took every one, else
// "partial <taken> <refused> <reason>" and a line feed. The links are
// delivered once the answer is sent, so a start that gave up before it
// takes nothing. A hand-over of no
// link (a start of the program with nothing to open) is delivered as one
// empty text. The running program takes at most 64 links of at most 64 KiB
// each per connection; longer lines and further links are read, skipped
// and counted as refused (with a log line). A peer of another user is
// dropped unread; a connection that sends more than kMaxBytes is dropped,
// one silent for kIdleTimeout is dropped, and at most kMaxConnections are
// read at a time: the next wait their turn in the socket's queue. Main thread only (handOver
// blocks the caller for at most its time-out: call it before the event
// loop runs).
#pragma once

#include "platform/KRURLIntake.h"

#include <QByteArray>
#include <memory>
#include <sys/types.h>
#include <optional>
#include <vector>

class QSocketNotifier;

extern const QString KRURLScheme; // "velka"

// The running program's reading of one hand-over, without the socket: bytes
// in, texts out. Pure and bounded (it keeps at most one line of kMaxLine
// bytes), so it can be fed anything.
//
//   KRURLHandOverReader reader;
//   for (const QString &text : reader.read(bytes)) ...;
//   if (reader.isEnded()) socket.write(reader.answer());
class KRURLHandOverReader
{
public:
    static constexpr qsizetype kMaxLine = 64 * 1024;
    static constexpr int kMaxLinks = 64;
    static constexpr qsizetype kMaxBytes = 16 * 1024 * 1024;

    // The texts completed by the bytes, in order; nothing once ended or
    // overrun. The end (the empty line) of a hand-over of no link gives one
    // empty text.
    QStringList read(const QByteArray &bytes);
    // The empty line has come: the answer is due.
    bool isEnded() const { return m_Ended; }
    // More than kMaxBytes came without the end: the connection goes.
    bool isOverrun() const { return m_Overrun; }
    int taken() const { return m_Taken; }
    int refused() const { return m_TooLong + m_TooMany; }
    // Why links were refused, in words ("2 longer than 64 KiB, 1 over the
    // 64 at once"); empty when none was.
    QString refusal() const;
    // The answer line, with its line feed.
    QByteArray answer() const;

private:
    QByteArray m_Line;
    qsizetype m_Bytes = 0;
    bool m_Skipping = false; // inside a line that is too long
    bool m_Ended = false;
    bool m_Overrun = false;
    int m_Taken = 0;
    int m_TooLong = 0;
    int m_TooMany = 0;
};

// What the running program answered (KRURLHandOverReader::answer()).
struct KRURLHandOverAnswer
{
    int taken = 0;   // with refused == 0 and no counts: every link
    int refused = 0;
    QString reason;

    // Nothing for a line that is not an answer.
    static std::optional<KRURLHandOverAnswer> parse(const QByteArray &line);
};

// How a hand-over to the running program went.
struct KRURLHandOverResult
{
    enum Status {
        NotRunning, // nobody listens: this start is the program
        Taken,      // every link was taken
        Refused,    // the running program took some and refused others
        NoAnswer,   // somebody listens but did not answer in time: nothing
                    // was taken (the program takes only what it answered for)
        Busy,       // the program's queue of starts stayed full until the
                    // time-out: nothing was sent
    };
    Status status = NotRunning;
    KRURLHandOverAnswer answer;
};

class KRLocalURLIntake : public KRURLIntake
{
public:
    static constexpr qsizetype kMaxLine = KRURLHandOverReader::kMaxLine;
    static constexpr int kMaxLinks = KRURLHandOverReader::kMaxLinks;
    static constexpr int kMaxConnections = 8;
    static constexpr double kIdleTimeout = 5.0;

    // Listens at socketPath; launchLinks are delivered first.
    KRLocalURLIntake(QString socketPath, QStringList launchLinks = {});
    ~KRLocalURLIntake() override;

    // False when another program listens at the path, or the path cannot be
    // listened at (a stale socket file is replaced).
    bool start(ReceiveBlock received) override;
    void stop() override;
    bool isListening() const;

    // Hands the links to the program listening at the path and reads its
    // answer. NotRunning only when no program listens there (no socket, or
    // one that refuses connections); Busy when its queue stayed full; any
    // other failure is NoAnswer, since a program runs.
    static KRURLHandOverResult handOver(const QString &socketPath, const QStringList &links, int timeoutMs = 3000);
    // Connections waiting now (for tests).
    int connectionCount() const { return int(m_Connections.size()); }

    // The arguments after the program's own path that are links of the
    // scheme ("velka:..."), in order.
    static QStringList launchLinks(const QStringList &arguments);
    // "$XDG_RUNTIME_DIR/velka/url-handler.sock", else
    // "$TMPDIR/velka-<uid>/url-handler.sock"; the folder is made (mode
    // 0700). A folder found there that is not this user's own (see
    // socketFolderRefusal) is never used: that is logged, and the socket
    // goes to "velka/instance-<host>" in the user's cache folder, made and
    // checked the same way (its "velka" folder too), where every later start
    // looks as well. Empty,
    // logged, when no folder will do (the program then runs on its own).
    static QString defaultSocketPath();
    // The socket in the user's cache folder that defaultSocketPath() falls
    // back to, when that folder is there and will do; empty otherwise. Makes
    // nothing. A program started while the usual folder would not do may
    // listen there still, after the usual folder came right.
    static QString fallbackSocketPath();
    // Why a folder as lstat() describes it is not this user's own place for
    // the socket: a link, not a folder, another user's, or one that others
    // can write to (they could put their own socket in its place). Empty
    // when it is.
    static QString socketFolderRefusal(const struct stat &info, uid_t user);

    // The desktop entry that opens the scheme with the program:
    // "MimeType=x-scheme-handler/velka;" and "Exec=<program> %u".
    static QString desktopEntry(const QString &executable);
    // The user's applications folder ($XDG_DATA_HOME/applications, else
    // ~/.local/share/applications).
    static QString defaultApplicationsFolder();
    // Writes "velka-url-handler.desktop" there (the folder is made; nothing
    // is written when the entry is already as it should be); false with the
    // reason.
    static bool installDesktopEntry(const QString &folder, const QString &executable, QString *error);
    // The program's path as one argument of an Exec line.
    static QString execArgument(const QString &path);

private:
    struct Connection;

    void accept();
    void receive(const std::shared_ptr<Connection> &connection);
    void drop(const std::shared_ptr<Connection> &connection);
    void restartIdleTimer(const std::shared_ptr<Connection> &connection);

    const QString m_SocketPath;
    QStringList m_LaunchLinks;
    ReceiveBlock m_Received;
    int m_Server = -1;
    std::unique_ptr<QSocketNotifier> m_ServerNotifier;
    std::vector<std::shared_ptr<Connection>> m_Connections;
};
