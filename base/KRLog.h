// KRLog: the process-wide leveled log (KRLog::defaultLog()).
//
//   KR_LOG_ERROR(QStringLiteral("%1: connection lost").arg(logUUID()));
//
// The macros test the level first, so a message that would not be written is
// never built. Messages may be written from any thread; they are formatted and
// handed to the destination on the main thread, in the order they were queued.
// Lines read "<date> - <level text>: <text>"; debug lines add
// " (<file>:<line> - <function>)".
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

enum KRLogLevel : unsigned {
    KRLogLevelDebug = 0,
    KRLogLevelWarning = 1,
    KRLogLevelError = 2,
    KRLogLevelInfo = 3,
    KRLogLevelNotice = 4,
};

enum KRLogType : unsigned {
    KRLogTypeSyslog = 0,
    KRLogTypeFile = 1,
    KRLogTypeStderr = 2,
    KRLogTypeAuto = 3,
};

// "[DEBUG]" ... "[NOTICE]"; "[UNKNOWN]" outside the table.
QString KRLogLevelAsString(unsigned level);
// "[SYSLOG]", "[FILE]", "[STDERR]", "[AUTO]"; "[UNKNOWN]" outside the table.
QString KRLogTypeAsString(unsigned type);
// The syslog(3) priority of a line of level: LOG_DEBUG, LOG_WARNING,
// LOG_ERR, LOG_INFO, LOG_NOTICE; LOG_NOTICE for a line without a level
// (KRLog::writeLine()) and outside the table.
int KRLogSyslogPriority(std::optional<unsigned> level);

// Where finished lines go. The base class writes to the console (stderr of
// the process as it was at start, see setConsoleDescriptor), a write per
// line. The console, standard-error and file destinations made here gather
// their lines and write them together at the end of the main thread's turn
// (at once without an application object, or when 64 KiB wait), and when
// the process exits; flush() writes what waits now. A file destination
// keeps its file bounded: before a write would take it past its rotation
// size, the file is renamed to "<path>.1" (replacing the one before) and a
// new file is started.
class KRLogDestination
{
public:
    // The size at which a file destination starts a new file.
    static constexpr qint64 kFileRotationSize = 1024 * 1024;

    virtual ~KRLogDestination();
    // A line with no level of its own (KRLog::writeLine()).
    virtual void writeLine(const QString &line);
    // A line the log formatted from a message of level. Destinations that
    // keep levels apart (the system log) override it; the others write the
    // line as writeLine() does.
    virtual void writeFormattedLine(const QString &line, unsigned level);
    // Writes what the destination holds back (this base holds nothing).
    virtual void flush();
    // Flushes every destination made here.
    static void flushAll();

    static std::shared_ptr<KRLogDestination> defaultDestination();
    static std::shared_ptr<KRLogDestination> stdoutDestination();
    static std::shared_ptr<KRLogDestination> stderrDestination();
    // The system log (syslog(3), which journald reads): each line at the
    // priority of its level (KRLogSyslogPriority).
    static std::shared_ptr<KRLogDestination> aslDestination();
    // A system log destination that hands each line's priority and bytes to
    // writer instead of syslog(3).
    using SystemLogWriter = std::function<void(int priority, const QByteArray &line)>;
    static std::shared_ptr<KRLogDestination> systemLogDestination(SystemLogWriter writer);
    // Writes to the descriptor (not owned); null for a negative descriptor.
    static std::shared_ptr<KRLogDestination> destinationWithFileHandle(int fd, bool ownsHandle = false);
    // Appends to the file, creating it (mode 0600) when missing; null when it
    // cannot be opened or is not a regular file of this user reached without
    // following a link (a FIFO never blocks the open). The file is rotated
    // at rotationSize (see above); the new file is opened the same way, and
    // while it cannot be, lines go on to the old one. When the old file
    // cannot be renamed it is emptied instead, so that it stays bounded.
    static std::shared_ptr<KRLogDestination> fileDestinationWithURL(const QString &path,
                                                                    qint64 rotationSize = kFileRotationSize);

    // The descriptor the console and standard-error destinations write to;
    // standard error capture points it at a duplicate of the original stderr.
    static void setConsoleDescriptor(int fd);
    static int consoleDescriptor();
};

class KRMultiLogDestination : public KRLogDestination
{
public:
    void writeLine(const QString &line) override;
    void writeFormattedLine(const QString &line, unsigned level) override;
    bool contains(const std::shared_ptr<KRLogDestination> &destination) const;
    void add(const std::shared_ptr<KRLogDestination> &destination);
    void remove(const std::shared_ptr<KRLogDestination> &destination);
    void removeAll();
    QSet<std::shared_ptr<KRLogDestination>> destinations() const;

private:
    mutable std::mutex m_Lock;
    QSet<std::shared_ptr<KRLogDestination>> m_Destinations;
};

class KRLogFormatter
{
public:
    virtual ~KRLogFormatter();
    static std::shared_ptr<KRLogFormatter> defaultFormatter();
    // "<date> - <level text>: <line>", at debug level followed by
    // " (<file>:<line number> - <function>)".
    virtual QString formatLine(const QString &line, unsigned level, const char *sourceFile,
                               unsigned long sourceFileLine, const char *functionName) const;
    // The date as "y-MM-dd H:m:ss.SSSS" in ASCII digits whatever the locale;
    // fraction in ten-thousandths of a second.
    static QString dateText(const QDateTime &time, int fraction);
};

class KRLog : public KRLogDestination
{
public:
    static KRLog &defaultLog();

    unsigned level() const { return m_Level.load(std::memory_order_relaxed); }
    void setLevel(unsigned level) { m_Level.store(level, std::memory_order_relaxed); }
    std::shared_ptr<KRLogFormatter> formatter() const;
    void setFormatter(std::shared_ptr<KRLogFormatter> formatter);
    std::shared_ptr<KRLogDestination> destination() const;
    void setDestination(std::shared_ptr<KRLogDestination> destination);

    // Whether a message of this level is written (debug only at level 0).
    bool isEnabled(unsigned level) const
    {
        const unsigned current = this->level();
        return level == KRLogLevelDebug ? current == KRLogLevelDebug : current <= level;
    }

    // Splits at "\n", formats and writes each line; does not test the level.
    void writeMessage(const QString &message, unsigned level, const char *sourceFile,
                      unsigned long sourceFileLine, const char *functionName);
    // Hands the text to the destination unchanged.
    void writeLine(const QString &line) override;
    // The same, with the level (a log as another log's destination).
    void writeFormattedLine(const QString &line, unsigned level) override;

    KRLog();

private:
    void writeNow(const QString &message, unsigned level, const char *sourceFile, unsigned long sourceFileLine,
                  const char *functionName);

    std::shared_ptr<void> m_Alive; // queued lines from other threads check it
    std::atomic<unsigned> m_Level{KRLogLevelError};
    mutable std::mutex m_Lock;
    std::shared_ptr<KRLogFormatter> m_Formatter;
    std::shared_ptr<KRLogDestination> m_Destination;
};

#define KR_LOG(lvl, message)                                                                          \
    do {                                                                                              \
        KRLog &kr_log_ = KRLog::defaultLog();                                                         \
        if (kr_log_.isEnabled(lvl))                                                                   \
            kr_log_.writeMessage((message), (lvl), __FILE__, static_cast<unsigned long>(__LINE__), __func__); \
    } while (0)
#define KR_LOG_DEBUG(message) KR_LOG(KRLogLevelDebug, message)
#define KR_LOG_WARNING(message) KR_LOG(KRLogLevelWarning, message)
#define KR_LOG_ERROR(message) KR_LOG(KRLogLevelError, message)
#define KR_LOG_INFO(message) KR_LOG(KRLogLevelInfo, message)
#define KR_LOG_NOTICE(message) KR_LOG(KRLogLevelNotice, message)

// Object texts for log lines.
// "<ClassName:0x...>": the tag with which objects name themselves.
QString KRLogUUID(const char *className, const void *object);
// Multi-line text of a value, with escape sequences unescaped. A list prints
// "(", one element per line after a tab, commas between, ")"; a map prints
// "{", "\t<key> = <value>;" per entry (further lines of a value stay
// indented), "}". Bytes print as "<0a0b0c0d 0e>", booleans as 1 and 0, an
// invalid value as "(null)".
QString KRLogDescription(const QVariant &value);
// The description with prefix before each of its lines.
QString KRLogDescriptionWithPrefix(const QVariant &value, const QString &prefix);
// The description of a set: the list layout between "{(" and ")}".
QString KRLogSetDescription(const QVariantList &elements);
