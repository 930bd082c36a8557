/*
 * Turns messages into dated lines and carries them to the console, files, the system log or a set
 * of such destinations. KRLog::writeMessage brings a message to the main thread, and writeNow
 * splits it into lines, has the formatter stamp each one and hands it to the destination.
 * Destinations that write to a descriptor gather lines in a buffer, which a posted task, the size
 * limit, an explicit flush or the process's exit empties. They share a registry, through which
 * flushAll finds them, and the console ones also share one descriptor. The description functions
 * at the end turn nested variants into indented text for such messages.
 */
#include "base/KRLog.h"

#include "base/NSString+KR.h"
#include "base/KRScheduler.h"
#include "base/KRWriteAll.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Read anew at each console write, on whatever thread that happens, while setConsoleDescriptor may
// replace it; hence atomic.
std::atomic<int> g_consoleFd{STDERR_FILENO};

// Lines for a descriptor, gathered and written together: at the end of the
// main thread's turn (one write for the lines of the turn), when 64 KiB are
// waiting, when the process exits or the console's descriptor changes, and
// at once where there is no application loop to run the write.
class BufferedLogDestination : public KRLogDestination,
                               public std::enable_shared_from_this<BufferedLogDestination>
{
public:
    // The first line after a write posts one flush, and lines that follow only join the buffer
    // until that flush runs.
    void writeLine(const QString &line) override
    {
        // Converted before the lock is taken, so other threads do not wait for it.
        const QByteArray bytes = line.toUtf8();
        std::unique_lock<std::mutex> guard(m_Lock);
        m_Pending.append(bytes).append('\n');
        // The size is tested after the append, so a single line of 64 KiB or more goes out at once
        // with what was waiting. A flush posted earlier then finds an empty buffer, or only newer
        // lines, and needs no cancelling.
        if (!QCoreApplication::instance() || m_Pending.size() >= kFlushSize) {
            writePending(guard);
            return;
        }
        if (m_FlushPosted)
            return;
        // Set while the lock is still held, or a second thread could post another flush for the
        // same lines.
        m_FlushPosted = true;
        // Must come before posting: if the task is dropped at once, its end calls flush() on this
        // thread, which would wait forever for a lock already held here.
        guard.unlock();
        registerForExit();
        // The lines go when the posted task ends, whether it ran or was
        // dropped unrun (the program's end drops what its loop holds).
        KRScheduler::postToMainThread([flush = std::make_shared<FlushWhenDone>(weak_from_this())] {});
    }

    void flush() override
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        writePending(guard);
    }

    // Every buffered destination that has lines waiting.
    static void flushAll()
    {
        // Strong references keep each destination alive until its flush. The writes happen after
        // the registry lock is released, so a slow descriptor does not hold up threads that are
        // registering.
        std::vector<std::shared_ptr<BufferedLogDestination>> live;
        {
            std::lock_guard<std::mutex> guard(registryLock());
            auto &all = registry();
            for (auto it = all.begin(); it != all.end();) {
                if (auto destination = it->lock()) {
                    live.push_back(std::move(destination));
                    ++it;
                } else {
                    // Destroyed destinations leave the registry here; erase() already gives the
                    // next entry, so the iterator is not advanced.
                    it = all.erase(it);
                }
            }
        }
        for (const auto &destination : live)
            destination->flush();
    }

protected:
    // Subclasses flush in their destructors, while their descriptor is there.
    virtual int descriptor() const = 0;
    // Called with the lock held before bytes go to the descriptor.
    virtual void willWrite(qsizetype bytes) { Q_UNUSED(bytes); }

private:
    // In bytes of UTF-8, terminators included. Four times this (256 KiB) is also the most capacity
    // the emptied buffer keeps.
    static constexpr qsizetype kFlushSize = 64 * 1024;

    // Flushes from its destructor. The task holds it by shared pointer, so copies of the task
    // share one object and the flush comes once, when the last copy goes. The weak reference does
    // not prolong the destination's life.
    struct FlushWhenDone
    {
        explicit FlushWhenDone(std::weak_ptr<BufferedLogDestination> destination) : m_Destination(std::move(destination)) {}
        ~FlushWhenDone()
        {
            if (const auto destination = m_Destination.lock())
                destination->flush();
        }
        std::weak_ptr<BufferedLogDestination> m_Destination;
    };

    // With m_Lock held: every line in one write, so lines of other writers
    // of the file never land between a line and its terminator.
    void writePending(std::unique_lock<std::mutex> &)
    {
        // Cleared even when nothing is waiting: the flush that was owed is done, and the next line
        // has to post its own.
        m_FlushPosted = false;
        if (m_Pending.isEmpty())
            return;
        // Comes before descriptor() is asked, because a rotation in here may replace the
        // descriptor the bytes should go to.
        willWrite(m_Pending.size());
        KR::writeAll(descriptor(), m_Pending);
        // A burst's large buffer is given back; a normal one keeps its memory for the next lines.
        if (m_Pending.capacity() > 4 * kFlushSize)
            m_Pending = QByteArray();
        else
            m_Pending.resize(0);
    }

    // Done at the first delayed line rather than in a constructor, where weak_from_this() would
    // still be empty. Lines written at once need no registration, as nothing of them is left
    // waiting.
    void registerForExit()
    {
        // When two threads arrive together, exchange() lets just one of them add the entry.
        if (m_Registered.exchange(true))
            return;
        static std::once_flag once;
        // One exit handler serves the whole process, however many destinations register.
        std::call_once(once, [] { std::atexit(flushAll); });
        std::lock_guard<std::mutex> guard(registryLock());
        registry().push_back(weak_from_this());
    }
    static std::mutex &registryLock()
    {
        static auto *lock = new std::mutex; // used at exit
        return *lock;
    }
    static std::vector<std::weak_ptr<BufferedLogDestination>> &registry()
    {
        // Never freed, like its lock: the exit handler may run after static objects are destroyed.
        static auto *all = new std::vector<std::weak_ptr<BufferedLogDestination>>;
        return *all;
    }

    std::mutex m_Lock;
    // Whole lines with their terminators, guarded by m_Lock.
    QByteArray m_Pending;
    // True while a posted flush is still owed for the waiting lines; guarded by m_Lock.
    bool m_FlushPosted = false;
    // Atomic because registerForExit() runs after m_Lock is released.
    std::atomic<bool> m_Registered{false};
};

// Opens a log file for appending: created 0600 when missing, a regular
// file of this user reached without following a link; -1 otherwise.
int openLogFile(const QByteArray &path)
{
    // O_APPEND sends each write to the file's end at that moment, which keeps several writers from
    // overwriting each other and lets writing go on properly after a truncation.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    // Judges the descriptor, not the path, so the answer is about the very file that was opened
    // even if the path is changed meanwhile.
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    // Non-blocking was only for the open (a FIFO must not hang it).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

class FileLogDestination : public BufferedLogDestination
{
public:
    // Leaves m_Path empty, and willWrite() then returns at once: a destination given only a
    // descriptor is never rotated.
    FileLogDestination(int fd, bool owns) : m_Fd(fd), m_Owns(owns) {}
    // A file of its own at path, rotated at rotationSize.
    FileLogDestination(int fd, QByteArray path, qint64 rotationSize)
        : m_Fd(fd), m_Owns(true), m_Path(std::move(path)), m_RotationSize(rotationSize)
    {
    }
    ~FileLogDestination() override
    {
        // Has to precede the close, and cannot be left to the base destructor, where descriptor()
        // no longer has an implementation.
        flush();
        if (m_Owns && m_Fd >= 0)
            ::close(m_Fd);
    }

protected:
    int descriptor() const override { return m_Fd; }

    // Rotates before the waiting bytes are written, so a batch is never divided between the old
    // and the new file. Runs under m_Lock, which makes it fine to replace m_Fd here.
    void willWrite(qsizetype bytes) override
    {
        if (m_Path.isEmpty())
            return;
        struct stat current = {};
        // With a limit of 1000 and 900 bytes in the file, 100 more still fit (1000 <= 1000), while
        // 150 more rotate first and begin the new file. An empty file is left alone, so a batch
        // larger than the limit goes into it whole.
        if (::fstat(m_Fd, &current) != 0 || current.st_size == 0 || current.st_size + bytes <= m_RotationSize)
            return;
        // The path may name another file by now (moved away or rotated by
        // another writer): that one is not ours to move.
        struct stat atPath = {};
        // Device and inode together identify a file. lstat() looks at the entry itself, so a link
        // put at the path does not count as our file.
        const bool stillAtPath = ::lstat(m_Path.constData(), &atPath) == 0 && atPath.st_dev == current.st_dev &&
                                 atPath.st_ino == current.st_ino;
        // The rename replaces an earlier ".1", so one old file is kept. When the path names
        // another file or none, the rename is skipped and the path is just opened again below.
        if (stillAtPath && ::rename(m_Path.constData(), (m_Path + ".1").constData()) != 0) {
            // Bounded all the same: the file starts again (appends go to
            // its new end).
            const int emptied = ::ftruncate(m_Fd, 0);
            Q_UNUSED(emptied);
            return;
        }
        // Creates a fresh file after a rename, or joins the one another writer has put there.
        const int fd = openLogFile(m_Path);
        // The old descriptor stays in use, so lines continue in the file already open instead of
        // being lost.
        if (fd < 0)
            return;
        ::close(m_Fd);
        m_Fd = fd;
    }

private:
    int m_Fd;
    // False for a borrowed descriptor, such as standard output, which must stay open when the
    // destination goes.
    bool m_Owns;
    QByteArray m_Path;
    qint64 m_RotationSize = 0;
};

// The console: standard error as the process had it, or its duplicate while
// captured.
class ConsoleLogDestination : public BufferedLogDestination
{
public:
    ~ConsoleLogDestination() override { flush(); }

protected:
    // Asked at each write, so buffered lines follow a console that has been moved.
    int descriptor() const override { return g_consoleFd.load(); }
};

// Hands each line to the writer straight away, with no buffer, so flush() has nothing to do here.
class SyslogDestination : public KRLogDestination
{
public:
    explicit SyslogDestination(SystemLogWriter writer) : m_Writer(std::move(writer)) {}

    // A line without a level is sent with the notice priority.
    void writeLine(const QString &line) override { m_Writer(KRLogSyslogPriority(std::nullopt), line.toUtf8()); }
    void writeFormattedLine(const QString &line, unsigned level) override
    {
        m_Writer(KRLogSyslogPriority(level), line.toUtf8());
    }

private:
    SystemLogWriter m_Writer;
};

} // namespace

KRLogDestination::~KRLogDestination() = default;

// The fallback for destinations that do not override it: an unbuffered write to the console.
void KRLogDestination::writeLine(const QString &line)
{
    KR::writeAll(g_consoleFd.load(), line.toUtf8() + '\n');
}

// The level is dropped because the formatted text already shows it; a destination that needs it as
// a number overrides this.
void KRLogDestination::writeFormattedLine(const QString &line, unsigned level)
{
    Q_UNUSED(level);
    writeLine(line);
}

void KRLogDestination::flush()
{
}

void KRLogDestination::flushAll()
{
    BufferedLogDestination::flushAll();
}

void KRLogDestination::setConsoleDescriptor(int fd)
{
    // Lines written before go where the console was then.
    BufferedLogDestination::flushAll();
    g_consoleFd.store(fd);
}

int KRLogDestination::consoleDescriptor()
{
    return g_consoleFd.load();
}

std::shared_ptr<KRLogDestination> KRLogDestination::defaultDestination()
{
    static const auto destination = std::make_shared<ConsoleLogDestination>();
    return destination;
}

std::shared_ptr<KRLogDestination> KRLogDestination::stdoutDestination()
{
    // Not owned, so standard output is left open when this is destroyed.
    static const auto destination = std::make_shared<FileLogDestination>(STDOUT_FILENO, false);
    return destination;
}

std::shared_ptr<KRLogDestination> KRLogDestination::stderrDestination()
{
    // A different object from defaultDestination(), with its own buffer. A KRMultiLogDestination
    // holding both would write each line to the console twice.
    static const auto destination = std::make_shared<ConsoleLogDestination>();
    return destination;
}

std::shared_ptr<KRLogDestination> KRLogDestination::aslDestination()
{
    // The line is passed as an argument to "%s", never as the format, so a percent sign in a
    // message stays plain text. The text ends at its first zero byte.
    static const auto destination = systemLogDestination([](int priority, const QByteArray &line) {
        ::syslog(priority, "%s", line.constData());
    });
    return destination;
}

std::shared_ptr<KRLogDestination> KRLogDestination::systemLogDestination(SystemLogWriter writer)
{
    // Refused here because calling an empty function later, at the first line, would throw.
    if (!writer)
        return nullptr;
    return std::make_shared<SyslogDestination>(std::move(writer));
}

std::shared_ptr<KRLogDestination> KRLogDestination::destinationWithFileHandle(int fd, bool ownsHandle)
{
    if (fd < 0)
        return nullptr;
    return std::make_shared<FileLogDestination>(fd, ownsHandle);
}

std::shared_ptr<KRLogDestination> KRLogDestination::fileDestinationWithURL(const QString &path, qint64 rotationSize)
{
    if (path.isEmpty())
        return nullptr;
    QByteArray native = QFile::encodeName(path);
    const int fd = openLogFile(native);
    // Null tells the caller that the file could not be opened or is not a regular file of this
    // user.
    if (fd < 0)
        return nullptr;
    return std::make_shared<FileLogDestination>(fd, std::move(native), rotationSize);
}

// Goes through a copy of the set, so no lock is held while writing and destinations may be added
// or removed meanwhile. One removed during the loop can still get this line. The order among
// destinations is not fixed.
void KRMultiLogDestination::writeLine(const QString &line)
{
    for (const auto &destination : destinations())
        destination->writeLine(line);
}

void KRMultiLogDestination::writeFormattedLine(const QString &line, unsigned level)
{
    for (const auto &destination : destinations())
        destination->writeFormattedLine(line, level);
}

bool KRMultiLogDestination::contains(const std::shared_ptr<KRLogDestination> &destination) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Destinations.contains(destination);
}

void KRMultiLogDestination::add(const std::shared_ptr<KRLogDestination> &destination)
{
    // Keeping null out lets the write loops use each entry without a check.
    if (!destination)
        return;
    std::lock_guard<std::mutex> guard(m_Lock);
    // Entries are compared by pointer: adding the same destination again changes nothing.
    m_Destinations.insert(destination);
}

void KRMultiLogDestination::remove(const std::shared_ptr<KRLogDestination> &destination)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Destinations.remove(destination);
}

void KRMultiLogDestination::removeAll()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Destinations.clear();
}

// The copy holds strong references, so its destinations outlive a removal for as long as the
// caller keeps it.
QSet<std::shared_ptr<KRLogDestination>> KRMultiLogDestination::destinations() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Destinations;
}

KRLogFormatter::~KRLogFormatter() = default;

std::shared_ptr<KRLogFormatter> KRLogFormatter::defaultFormatter()
{
    static const auto formatter = std::make_shared<KRLogFormatter>();
    return formatter;
}

namespace {

// The date of a second as "y-MM-dd H:m:ss" in local time, kept for the
// second it was made for (per thread).
struct SecondText
{
    // A value no real time reaches, so the first call on a thread fills the cache.
    qint64 second = std::numeric_limits<qint64>::min();
    char text[48] = {};
    int size = 0;
};

// The view points into this thread's cache: use or copy it before the next call on the same
// thread, which may overwrite the text.
QLatin1StringView secondText(qint64 second)
{
    thread_local SecondText cache;
    if (cache.second != second) {
        ::tzset(); // a zone set meanwhile counts from the next second
        const time_t seconds = time_t(second);
        struct tm local = {};
        ::localtime_r(&seconds, &local);
        // Hour and minute are not padded but the second is: seven minutes and four seconds past
        // nine gives "9:7:04".
        const int size = std::snprintf(cache.text, sizeof cache.text, "%d-%02d-%02d %d:%d:%02d", local.tm_year + 1900,
                                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        // snprintf() returns the length it wanted, which can exceed the buffer, or a negative
        // number on failure; the stored size must stay within the text.
        cache.size = std::clamp(size, 0, int(sizeof cache.text) - 1);
        cache.second = second;
    }
    return QLatin1StringView(cache.text, cache.size);
}

// The level's number is the index: 0 gives "[DEBUG]", 4 "[NOTICE]", and 5 or more "[UNKNOWN]". The
// order of the table must follow the level values.
QLatin1StringView levelText(unsigned level)
{
    static const char *const texts[] = {"[DEBUG]", "[WARNING]", "[ERROR]", "[INFO]", "[NOTICE]"};
    if (level >= sizeof(texts) / sizeof(texts[0]))
        return QLatin1StringView("[UNKNOWN]");
    return QLatin1StringView(texts[level]);
}

} // namespace

QString KRLogFormatter::formatLine(const QString &line, unsigned level, const char *sourceFile,
                                   unsigned long sourceFileLine, const char *functionName) const
{
    // "y-MM-dd H:m:ss.SSSS" with ASCII digits whatever the locale.
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // Rounds down for times before 1970 as well, which keeps the fraction from going negative: -1
    // microsecond gives second -1 and fraction 9999, where plain division would give second 0.
    const qint64 second = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
    // Ten-thousandths of a second, cut and not rounded: 1234567 microseconds is second 1 and
    // fraction 2345, written ".2345".
    const int fraction = int((us - second * 1000000) / 100);
    const QLatin1StringView date = secondText(second);
    const QLatin1StringView levelName = levelText(level);
    QString result;
    // Room for the fraction (5), " - " (3) and ": " (2) beside the texts. The source note of a
    // debug line is not counted and may make the string grow.
    result.reserve(date.size() + 5 + 3 + levelName.size() + 2 + line.size());
    result.append(date);
    const char digits[6] = {'.', char('0' + fraction / 1000), char('0' + fraction / 100 % 10),
                            char('0' + fraction / 10 % 10), char('0' + fraction % 10), 0};
    result.append(QLatin1StringView(digits, 5));
    result.append(QLatin1StringView(" - "));
    result.append(levelName);
    result.append(QLatin1StringView(": "));
    result.append(line);
    // Debug lines alone name their source. Null texts become empty because "%s" must not be given
    // null.
    if (level == KRLogLevelDebug) {
        result += QString::asprintf(" (%s:%lu - %s)", sourceFile ? sourceFile : "", sourceFileLine,
                                    functionName ? functionName : "");
    }
    return result;
}

// The same layout as formatLine, for a given time. The fraction comes from the caller in
// ten-thousandths, 0 to 9999; the milliseconds in time are not used.
QString KRLogFormatter::dateText(const QDateTime &time, int fraction)
{
    // QString::asprintf formats numbers in the C locale.
    const QDate d = time.date();
    const QTime t = time.time();
    return QString::asprintf("%d-%02d-%02d %d:%d:%02d.%04d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second(), fraction);
}

QString KRLogLevelAsString(unsigned level)
{
    return levelText(level).toString();
}

// No level and an unknown level both end as a notice.
int KRLogSyslogPriority(std::optional<unsigned> level)
{
    switch (level.value_or(KRLogLevelNotice)) {
    case KRLogLevelDebug:
        return LOG_DEBUG;
    case KRLogLevelWarning:
        return LOG_WARNING;
    case KRLogLevelError:
        return LOG_ERR;
    case KRLogLevelInfo:
        return LOG_INFO;
    default:
        return LOG_NOTICE;
    }
}

// Indexed by the type's number like levelText; 4 and above are unknown.
QString KRLogTypeAsString(unsigned type)
{
    static const char *const texts[] = {"[SYSLOG]", "[FILE]", "[STDERR]", "[AUTO]"};
    if (type >= sizeof(texts) / sizeof(texts[0]))
        return QStringLiteral("[UNKNOWN]");
    return QString::fromLatin1(texts[type]);
}

// m_Alive carries no data: it lives as long as the log, and posted messages watch it through a
// weak pointer.
KRLog::KRLog()
    : m_Alive(std::make_shared<char>(0)), m_Formatter(KRLogFormatter::defaultFormatter()), m_Destination(KRLogDestination::defaultDestination())
{
}

// The log is never destroyed, so code that runs while the program ends can still use it.
KRLog &KRLog::defaultLog()
{
    static KRLog *log = new KRLog; // a function-local static is created once, under a lock
    return *log;
}

std::shared_ptr<KRLogFormatter> KRLog::formatter() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Formatter;
}

// Null is accepted and stops formatted messages, since writeNow() needs both a formatter and a
// destination.
void KRLog::setFormatter(std::shared_ptr<KRLogFormatter> formatter)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Formatter = std::move(formatter);
}

std::shared_ptr<KRLogDestination> KRLog::destination() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Destination;
}

// Null silences the log. If this drops the last reference to the previous destination, its
// destructor, with its final flush, runs under m_Lock, so it must not call back into this log.
void KRLog::setDestination(std::shared_ptr<KRLogDestination> destination)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Destination = std::move(destination);
}

// Writes on the calling thread without the formatter, so the line can overtake messages from
// writeMessage() that still wait for the main thread.
void KRLog::writeLine(const QString &line)
{
    if (auto destination = this->destination())
        destination->writeLine(line);
}

void KRLog::writeFormattedLine(const QString &line, unsigned level)
{
    if (auto destination = this->destination())
        destination->writeFormattedLine(line, level);
}

// Messages from other threads are posted, so their date is the moment the main thread writes them,
// not the moment of the call.
void KRLog::writeMessage(const QString &message, unsigned level, const char *sourceFile,
                         unsigned long sourceFileLine, const char *functionName)
{
    if (KRScheduler::isMainThread() || !QCoreApplication::instance()) {
        writeNow(message, level, sourceFile, sourceFileLine, functionName);
        return;
    }
    // The source texts are copied: the work runs after the caller returns,
    // and maybe after this log is gone (then it does nothing).
    KRScheduler::postToMainThread([this, alive = std::weak_ptr<void>(m_Alive), message, level,
                                   file = QByteArray(sourceFile ? sourceFile : ""), sourceFileLine,
                                   function = QByteArray(functionName ? functionName : "")] {
        // The check does not hold the log alive. It is enough when the log is destroyed on the
        // main thread, where this task runs too.
        if (!alive.expired())
            writeNow(message, level, file.constData(), sourceFileLine, function.constData());
    });
}

void KRLog::writeNow(const QString &message, unsigned level, const char *sourceFile, unsigned long sourceFileLine,
                     const char *functionName)
{
    std::shared_ptr<KRLogFormatter> formatter;
    std::shared_ptr<KRLogDestination> destination;
    {
        // Both pointers are taken under one lock and used after it is released, so a setter on
        // another thread neither frees them during the write nor waits for it.
        std::lock_guard<std::mutex> guard(m_Lock);
        formatter = m_Formatter;
        destination = m_Destination;
    }
    if (!formatter || !destination)
        return;
    if (!message.contains(QLatin1Char('\n'))) {
        destination->writeFormattedLine(formatter->formatLine(message, level, sourceFile, sourceFileLine, functionName),
                                        level);
        return;
    }
    // Each part gets its own date and level, so no output line lacks them: "a\nb" becomes two
    // stamped lines, and a newline at the end adds a stamped line with no text.
    for (const QStringView line : QStringView(message).split(QLatin1Char('\n')))
        destination->writeFormattedLine(
            formatter->formatLine(line.toString(), level, sourceFile, sourceFileLine, functionName), level);
}

QString KRLogUUID(const char *className, const void *object)
{
    return QString::asprintf("<%s:%p>", className ? className : "", object);
}

namespace {

QString describeScalar(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        // An invalid variant, as opposed to one holding an empty text.
        return QStringLiteral("(null)");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QByteArray: {
        // "<01020304 05>": bytes never reach a log line raw.
        const QByteArray hex = value.toByteArray().toHex();
        QString text = QStringLiteral("<");
        // Eight hex digits are four bytes, so a space follows each fourth byte except at the end;
        // an empty array gives "<>".
        for (qsizetype i = 0; i < hex.size(); i += 8) {
            if (i > 0)
                text += QLatin1Char(' ');
            text += QString::fromLatin1(hex.mid(i, 8));
        }
        return text + QLatin1Char('>');
    }
    default:
        // A type that has no conversion to text shows up as an empty string.
        return KR::unescaped(value.toString());
    }
}

bool isList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

// "<open>\n", each element with a tab before every line and a comma after all
// but the last, then "<close>".
QString describeElements(const QVariantList &list, const QString &open, const QString &close)
{
    // An empty list still takes two lines, the opening and the closing bracket.
    QString text = open + QLatin1Char('\n');
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Recurses through KRLogDescription, so each level of nesting moves its lines one more tab
        // to the right.
        text += KRLogDescriptionWithPrefix(list.at(i), QStringLiteral("\t"));
        if (i + 1 < list.size())
            text += QLatin1Char(',');
        text += QLatin1Char('\n');
    }
    return text + close;
}

} // namespace

// Splits the finished text so that the prefix reaches the inner lines of a nested value too, not
// just the first.
QString KRLogDescriptionWithPrefix(const QVariant &value, const QString &prefix)
{
    QStringList lines = KRLogDescription(value).split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(prefix);
    return lines.join(QLatin1Char('\n'));
}

QString KRLogDescription(const QVariant &value)
{
    if (isList(value))
        return describeElements(value.toList(), QStringLiteral("("), QStringLiteral(")"));
    if (isMap(value)) {
        // A hash becomes a map here, which sorts it by key and gives the same order each time.
        const QVariantMap map = value.toMap();
        QString text = QStringLiteral("{\n");
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            QString valueText = KRLogDescriptionWithPrefix(it.value(), QStringLiteral("\t"));
            // The first line follows "key = ", so its tab goes while the later lines keep theirs.
            // Key k with a list of 1 gives "\tk = (\n\t\t1\n\t);". This relies on the prefix being
            // one character.
            valueText.remove(0, 1);
            text += QLatin1Char('\t') + KR::unescaped(it.key()) + QStringLiteral(" = ") + valueText + QStringLiteral(";\n");
        }
        return text + QLatin1Char('}');
    }
    return describeScalar(value);
}

// A variant has no set type to recognise, so the caller passes the elements as a list; they are
// shown in the order given.
QString KRLogSetDescription(const QVariantList &elements)
{
    return describeElements(elements, QStringLiteral("{("), QStringLiteral(")}"));
}
