#include "base/KRLog.h"
#include "tests/base/core/LocaleSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Collects finished lines and notes whether each came on the main thread.
class CaptureDestination : public KRLogDestination
{
public:
    // The flag only ever goes from true to false, so one line delivered off the main thread is
    // remembered however many good ones follow. The lock keeps the capture usable in just that
    // failing case, when a worker thread would be in here.
    void writeLine(const QString &line) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Lines.push_back(line);
        m_AllOnMainThread = m_AllOnMainThread && QThread::currentThread() == qApp->thread();
    }
    // Returns a copy made under the lock, so a test can walk the result without holding up later
    // writes.
    QStringList lines() const
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Lines;
    }
    bool allOnMainThread() const
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_AllOnMainThread;
    }

private:
    // Mutable because the const readers have to lock it too.
    mutable std::mutex m_Lock;
    QStringList m_Lines;
    bool m_AllOnMainThread = true;
};

// Hours and minutes may have one or two digits, seconds have two and the fraction has four, as in
// 2019-05-17 9:4:07.0310. Only ASCII digits match, which the locale test depends on.
const QString kDate = QStringLiteral("[0-9]+-[0-9]{2}-[0-9]{2} [0-9]{1,2}:[0-9]{1,2}:[0-9]{2}\\.[0-9]{4}");

// The pattern has to cover the whole line, so text left over at either end, such as a second date
// or an unexpected source position, makes the match fail.
bool matches(const QString &line, const QString &pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(line).hasMatch();
}

class KRLogTest : public ::testing::Test
{
protected:
    KRLogTest() { m_Log.setDestination(m_Capture); }

    // Shared between the fixture and the log, so the lines can still be read after a test takes
    // the destination away from the log.
    std::shared_ptr<CaptureDestination> m_Capture = std::make_shared<CaptureDestination>();
    KRLog m_Log;
};

TEST_F(KRLogTest, EveryLineOfAMessageGetsItsOwnDateAndLevel)
{
    m_Log.writeMessage(QStringLiteral("first\nsecond"), KRLogLevelError, "a.cpp", 3, "f");
    m_Log.writeMessage(QStringLiteral("trailing\n"), KRLogLevelInfo, "a.cpp", 4, "f");
    m_Log.writeMessage(QString(), KRLogLevelNotice, "a.cpp", 5, "f");
    const QStringList lines = m_Capture->lines();
    // Two lines come from "first\nsecond", two from "trailing\n" because the empty text after the
    // last newline counts as a line, and one from the null string: 2 + 2 + 1 = 5.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(matches(lines[0], kDate + QStringLiteral(" - \\[ERROR\\]: first"))) << lines[0].toStdString();
    EXPECT_TRUE(matches(lines[1], kDate + QStringLiteral(" - \\[ERROR\\]: second"))) << lines[1].toStdString();
    EXPECT_TRUE(matches(lines[2], kDate + QStringLiteral(" - \\[INFO\\]: trailing")));
    EXPECT_TRUE(matches(lines[3], kDate + QStringLiteral(" - \\[INFO\\]: ")));
    EXPECT_TRUE(matches(lines[4], kDate + QStringLiteral(" - \\[NOTICE\\]: ")));
}

TEST_F(KRLogTest, OnlyDebugLinesCarryTheSourcePosition)
{
    m_Log.writeMessage(QStringLiteral("a\nb"), KRLogLevelDebug, "/src/KR/x.cpp", 42, "start");
    m_Log.writeMessage(QStringLiteral("w"), KRLogLevelWarning, "/src/KR/x.cpp", 43, "start");
    m_Log.writeMessage(QStringLiteral("u"), 7, "/src/KR/x.cpp", 44, "start");
    const QStringList lines = m_Capture->lines();
    ASSERT_EQ(lines.size(), 4);
    // Both lines of the two-line debug message end with the same position. The dot and brackets
    // are escaped because this is part of a pattern.
    const QString suffix = QStringLiteral(" \\(/src/KR/x\\.cpp:42 - start\\)");
    EXPECT_TRUE(matches(lines[0], kDate + QStringLiteral(" - \\[DEBUG\\]: a") + suffix)) << lines[0].toStdString();
    EXPECT_TRUE(matches(lines[1], kDate + QStringLiteral(" - \\[DEBUG\\]: b") + suffix));
    EXPECT_TRUE(matches(lines[2], kDate + QStringLiteral(" - \\[WARNING\\]: w")));
    // A level outside the table is written, marked as unknown.
    EXPECT_TRUE(matches(lines[3], kDate + QStringLiteral(" - \\[UNKNOWN\\]: u")));
}

TEST(KRLogFormatter, DateLayoutAndLevelTexts)
{
    const QDateTime time(QDate(2019, 5, 17), QTime(9, 4, 7));
    // The second argument is the fraction, padded to four digits, so 310 becomes .0310. Seconds
    // are padded as well, but hours and minutes are not.
    EXPECT_EQ(KRLogFormatter::dateText(time, 310), QStringLiteral("2019-05-17 9:4:07.0310"));
    // A year below 1000 gets no leading zero, and 9999 is the largest fraction that fits four
    // digits.
    EXPECT_EQ(KRLogFormatter::dateText(QDateTime(QDate(987, 12, 1), QTime(23, 59, 0)), 9999),
              QStringLiteral("987-12-01 23:59:00.9999"));

    // The position in the list is the numeric level, so this ties the values 0 to 4 to their
    // texts. The last entry, 5, is the first value without a text of its own.
    const QStringList levels = {"[DEBUG]", "[WARNING]", "[ERROR]", "[INFO]", "[NOTICE]", "[UNKNOWN]"};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(KRLogLevelAsString(i), levels[i]);
    // The largest unsigned value must be caught by the range check too, not used as an index.
    EXPECT_EQ(KRLogLevelAsString(0xffffffffu), QStringLiteral("[UNKNOWN]"));
    const QStringList types = {"[SYSLOG]", "[FILE]", "[STDERR]", "[AUTO]", "[UNKNOWN]"};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(KRLogTypeAsString(i), types[i]);
}

TEST(KRLogFormatter, TheLineCarriesTheLocalTimeOfItsWriting)
{
    const auto formatter = KRLogFormatter::defaultFormatter();
    for (int i = 0; i < 3; ++i) {
        // The clock may pass into the next second during the call, so the time is read on both
        // sides and the line may agree with either reading.
        const QDateTime before = QDateTime::currentDateTime();
        const QString line = formatter->formatLine(QStringLiteral("text"), KRLogLevelError, "a.cpp", 1, "f");
        const QDateTime after = QDateTime::currentDateTime();
        // The first dot in the line is the one before the fraction, so this keeps the date down to
        // the second.
        const QString date = line.section(QLatin1Char('.'), 0, 0);
        const QString whole = KRLogFormatter::dateText(before, 0).section(QLatin1Char('.'), 0, 0);
        EXPECT_TRUE(date == whole || date == KRLogFormatter::dateText(after, 0).section(QLatin1Char('.'), 0, 0))
            << line.toStdString() << " at " << whole.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(" - [ERROR]: text"))) << line.toStdString();
    }
}

TEST_F(KRLogTest, DigitsStayAsciiUnderAnyLocale)
{
    KRTest::ScopedCommaLocale commaLocale;
    // A default-constructed QLocale is a copy of the current default, kept here so it can be put
    // back.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // The line number has seven digits so that group separators, if a locale added them, would
    // show up in the output.
    m_Log.writeMessage(QStringLiteral("x"), KRLogLevelDebug, "f.cpp", 1234567, "g");
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // the default locale applies to the whole process.
    QLocale::setDefault(previous);
    ASSERT_EQ(m_Capture->lines().size(), 1);
    EXPECT_TRUE(matches(m_Capture->lines()[0], kDate + QStringLiteral(" - \\[DEBUG\\]: x \\(f\\.cpp:1234567 - g\\)")))
        << m_Capture->lines()[0].toStdString();
}

TEST_F(KRLogTest, WriteLineIsPassedOnUnchangedAndALogCanBeADestination)
{
    KRLog outer;
    // The deleter does nothing because the fixture owns m_Log. That holds up since outer is a
    // local and is destroyed before the fixture's members.
    outer.setDestination(std::shared_ptr<KRLogDestination>(&m_Log, [](KRLogDestination *) {}));
    outer.writeLine(QStringLiteral("raw\ntext"));
    outer.writeMessage(QStringLiteral("m"), KRLogLevelError, "f", 1, "g");
    const QStringList lines = m_Capture->lines();
    // The raw text stays one line in spite of its newline, and the message arrives with a single
    // date, so the inner log passes on what the outer one has already formatted.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("raw\ntext"));
    EXPECT_TRUE(matches(lines[1], kDate + QStringLiteral(" - \\[ERROR\\]: m")));

    m_Log.setDestination(nullptr);
    m_Log.writeMessage(QStringLiteral("nowhere"), KRLogLevelError, "f", 1, "g"); // no destination: nothing
    EXPECT_EQ(m_Capture->lines().size(), 2);
}

TEST(KRLogSystemLog, EachLineGoesAtThePriorityOfItsLevel)
{
    std::vector<std::pair<int, QByteArray>> sent;
    // The function given here receives what would go to the system log. It refers to sent, which
    // is declared first and so outlives the destination.
    const auto systemLog = KRLogDestination::systemLogDestination([&](int priority, const QByteArray &line) {
        sent.emplace_back(priority, line);
    });
    ASSERT_TRUE(systemLog);
    // Through a log that writes to a log, and through a multiple destination.
    auto inner = std::make_shared<KRLog>();
    auto multi = std::make_shared<KRMultiLogDestination>();
    multi->add(systemLog);
    inner->setDestination(multi);
    KRLog log;
    log.setDestination(inner);

    struct Case
    {
        unsigned level;
        int priority;
    };
    // The last case is a level outside the table, which is sent as a notice.
    for (const Case &c : {Case{KRLogLevelDebug, LOG_DEBUG}, Case{KRLogLevelWarning, LOG_WARNING},
                          Case{KRLogLevelError, LOG_ERR}, Case{KRLogLevelInfo, LOG_INFO},
                          Case{KRLogLevelNotice, LOG_NOTICE}, Case{9, LOG_NOTICE}}) {
        sent.clear();
        log.writeMessage(QStringLiteral("one\ntwo"), c.level, "f.cpp", 1, "g");
        // A two-line message is sent as two entries, both at the priority of its level. The
        // assertion also guards the use of sent[0] below.
        ASSERT_EQ(sent.size(), 2u) << c.level;
        for (const auto &[priority, line] : sent)
            EXPECT_EQ(priority, c.priority) << c.level << " " << line.toStdString();
        EXPECT_TRUE(sent[0].second.contains(": one")) << sent[0].second.toStdString();
        EXPECT_EQ(KRLogSyslogPriority(c.level), c.priority);
    }
    // A line with no level of its own.
    sent.clear();
    log.writeLine(QString::fromUtf8("Velka: 1.0 \u00fc"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, LOG_NOTICE);
    EXPECT_EQ(sent[0].second, QByteArray("Velka: 1.0 \xc3\xbc"));

    // An empty function gives no destination at all.
    EXPECT_FALSE(KRLogDestination::systemLogDestination(nullptr));
}

TEST(KRLogMacros, TestTheLevelBeforeBuildingTheMessage)
{
    KRLog &log = KRLog::defaultLog();
    KRTest::LogCapture capture;

    int built = 0;
    // Counts how often a macro really evaluates its argument.
    auto text = [&](const char *t) {
        ++built;
        return QString::fromLatin1(t);
    };
    struct Step
    {
        unsigned level;
        int written; // lines expected from the five macros below
    };
    // Each step lets through one more kind of line: notice alone, then info, error, warning and
    // finally debug. At the error level, for instance, the error, info and notice macros write and
    // the other two do not, which makes 3.
    for (const Step step : {Step{KRLogLevelNotice, 1}, Step{KRLogLevelInfo, 2}, Step{KRLogLevelError, 3},
                            Step{KRLogLevelWarning, 4}, Step{KRLogLevelDebug, 5}}) {
        // The capture keeps the lines of earlier steps, so only the growth is compared.
        const auto before = capture.lines().size();
        built = 0;
        log.setLevel(step.level);
        KR_LOG_DEBUG(text("d"));
        KR_LOG_WARNING(text("w"));
        KR_LOG_ERROR(text("e"));
        KR_LOG_INFO(text("i"));
        KR_LOG_NOTICE(text("n"));
        EXPECT_EQ(capture.lines().size() - before, step.written) << step.level;
        // The same count as the lines written means that a suppressed macro never built its text.
        EXPECT_EQ(built, step.written) << step.level;
    }
    // The debug line names the call site.
    const QStringList debug = capture.lines().filter(QStringLiteral("[DEBUG]"));
    // Debug lines pass only in the last step, so there is exactly one.
    ASSERT_EQ(debug.size(), 1);
    EXPECT_TRUE(debug[0].contains(QStringLiteral("KRLogTest.cpp:"))) << debug[0].toStdString();
    // Google Test puts the body of a test in a method called TestBody, and that is the function
    // name the macro picks up.
    EXPECT_TRUE(debug[0].endsWith(QStringLiteral(" - TestBody)"))) << debug[0].toStdString();
}

TEST_F(KRLogTest, LinesFromOtherThreadsArriveOnTheMainThreadInOrder)
{
    constexpr int kThreads = 4;
    constexpr int kMessages = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int n = 0; n < kMessages; ++n)
                m_Log.writeMessage(QStringLiteral("t%1 %2").arg(t).arg(n), KRLogLevelError, "f", 1, "g");
        });
    }
    // The main thread is blocked here and runs no events, so this finishes only because
    // writeMessage does not wait for the main thread.
    for (auto &thread : threads)
        thread.join();
    // The workers' lines are still queued at this point; waiting runs the event loop until all 200
    // have arrived.
    ASSERT_TRUE(KRTest::waitFor([&] { return m_Capture->lines().size() == kThreads * kMessages; }));
    EXPECT_TRUE(m_Capture->allOnMainThread());

    // Holds the number expected next from each thread, starting at 0. Lines of different threads
    // may mix freely, but within one thread a gap, a repeat or a swap breaks the count.
    std::map<int, int> next;
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(kDate + QStringLiteral(" - \\[ERROR\\]: t(\\d) (\\d+)")));
    for (const QString &line : m_Capture->lines()) {
        const auto match = pattern.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int thread = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[thread]++) << line.toStdString();
    }
}

TEST(KRLogLifetime, LinesQueuedForALogThatIsGoneAreDropped)
{
    auto capture = std::make_shared<CaptureDestination>();
    auto log = std::make_unique<KRLog>();
    log->setDestination(capture);
    // The worker is joined before any event runs, so its line is still queued when the log is
    // destroyed below.
    std::thread([&] { log->writeMessage(QStringLiteral("late"), KRLogLevelError, "f", 1, "g"); }).join();
    log.reset();
    // Gives the queued line its chance to arrive. The test holds the capture itself, so a line
    // that got through would be seen.
    KRTest::drainEvents();
    EXPECT_TRUE(capture->lines().isEmpty());
}

class KRLogFileTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_Dir.filePath(name); }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        // The marker text keeps a file that cannot be opened from passing for an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // The descriptor open on path in this process, or -1.
    static int descriptorOf(const QString &path)
    {
        // On Linux this folder has one link for each open descriptor, named by its number. The
        // links point to resolved paths, so callers must pass a canonical path for the comparison
        // to work.
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &entry : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            if (QFile::symLinkTarget(fds.filePath(entry)) == path)
                return entry.toInt();
        }
        return -1;
    }

    QTemporaryDir m_Dir;
};

TEST_F(KRLogFileTest, CreatesAPrivateCloseOnExecFileAndAppends)
{
    const QString created = path(QStringLiteral("new.log"));
    {
        // Nothing flushes inside this block. The two lines checked after it are in the file
        // because the destination writes what it still holds when it is destroyed.
        auto destination = KRLogDestination::fileDestinationWithURL(created);
        ASSERT_TRUE(destination);
        destination->writeLine(QStringLiteral("one"));
        destination->writeLine(QString::fromUtf8("zwei \u00fc"));

        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(created).constData(), &info), 0);
        // The mask keeps the set-id and sticky bits along with the permissions, so an extra bit of
        // either kind would fail.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const int fd = descriptorOf(QFileInfo(created).canonicalFilePath());
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_APPEND);
    }
    EXPECT_EQ(contents(created), QByteArray("one\nzwei \xc3\xbc\n"));
    // Closed with the destination.
    EXPECT_EQ(descriptorOf(QFileInfo(created).canonicalFilePath()), -1);

    const QString existing = path(QStringLiteral("old.log"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
        // Group read is more than a newly created file gets, so a mode reset on opening would be
        // noticed at the end of the test.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
    auto destination = KRLogDestination::fileDestinationWithURL(existing);
    ASSERT_TRUE(destination);
    destination->writeLine(QStringLiteral("added"));
    destination->writeLine(QStringLiteral("and more"));
    EXPECT_EQ(contents(existing), QByteArray("kept\n")) << "lines wait for the end of the turn";
    KRTest::drainEvents();
    EXPECT_EQ(contents(existing), QByteArray("kept\nadded\nand more\n"));
    destination->writeLine(QStringLiteral("flushed"));
    destination->flush();
    EXPECT_EQ(contents(existing), QByteArray("kept\nadded\nand more\nflushed\n"));
    // The write planned for the end of the turn may still come after the flush. It must find
    // nothing left to write, or the line would appear twice.
    KRTest::drainEvents();
    EXPECT_EQ(contents(existing), QByteArray("kept\nadded\nand more\nflushed\n")) << "written once";
    EXPECT_EQ(QFile::permissions(existing) & QFile::ReadGroup, QFile::ReadGroup); // an existing file keeps its mode

    // A missing folder is not created. That, an empty path and a negative descriptor all give a
    // null destination.
    EXPECT_FALSE(KRLogDestination::fileDestinationWithURL(path(QStringLiteral("missing/dir.log"))));
    EXPECT_FALSE(KRLogDestination::fileDestinationWithURL(QString()));
    EXPECT_FALSE(KRLogDestination::destinationWithFileHandle(-1));
}

TEST_F(KRLogFileTest, TheFileIsRotatedBeforeItOutgrowsItsSize)
{
    const QString log = path(QStringLiteral("velka.log"));
    const QString old = log + QStringLiteral(".1");
    {
        // Bigger than the size already (written before there was a bound).
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(150, 'x') + '\n');
    }
    constexpr qint64 kSize = 100;
    auto destination = KRLogDestination::fileDestinationWithURL(log, kSize);
    ASSERT_TRUE(destination);

    // Lines of 19 bytes with their ends, flushed one by one: five fit.
    QByteArray all;
    for (int i = 0; i < 12; ++i) {
        // The number is padded to two digits so that each line has the same length, which the
        // offsets below count on.
        const QString line = QStringLiteral("line %1 of the log").arg(i, 2, 10, QLatin1Char('0'));
        destination->writeLine(line);
        destination->flush();
        all += line.toUtf8() + '\n';
        EXPECT_LE(QFileInfo(log).size(), kSize) << i;
    }
    // The old file went first; the newest lines are in the file, the five
    // before them in the one rotated last.
    EXPECT_EQ(contents(log), all.mid(10 * 19));
    EXPECT_EQ(contents(old), all.mid(5 * 19, 5 * 19));
    // The file started by a rotation is as private as one created from nothing.
    EXPECT_EQ(QFile::permissions(log) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A batch of several lines is written whole, after a rotation.
    for (int i = 0; i < 4; ++i)
        destination->writeLine(QStringLiteral("batch line %1 .....").arg(i));
    // The file holds two lines, 38 bytes, and the batch adds 76. Together they pass 100, so the
    // file is rotated once, before the batch, and the four lines stay together.
    destination->flush();
    EXPECT_EQ(contents(old), all.mid(10 * 19));
    EXPECT_EQ(QFileInfo(log).size(), 4 * 19);
}

TEST_F(KRLogFileTest, ARotatedFileIsLeftToWhoeverMovedIt)
{
    const QString log = path(QStringLiteral("velka.log"));
    constexpr qint64 kSize = 20;
    auto destination = KRLogDestination::fileDestinationWithURL(log, kSize);
    ASSERT_TRUE(destination);
    destination->writeLine(QStringLiteral("the first line"));
    destination->flush();

    // Moved away by another program: the next write past the size starts a
    // new file at the path and moves nothing.
    const QString moved = path(QStringLiteral("moved.log"));
    // The destination's descriptor follows the file to its new name. The next line would take it
    // from 15 to 31 bytes, past the 20 allowed, and that is when the path is found to hold no
    // file.
    ASSERT_TRUE(QFile::rename(log, moved));
    destination->writeLine(QStringLiteral("the second line"));
    destination->flush();
    EXPECT_EQ(contents(moved), QByteArray("the first line\n"));
    EXPECT_EQ(contents(log), QByteArray("the second line\n"));
    EXPECT_FALSE(QFile::exists(log + QStringLiteral(".1")));

    // Where the old file cannot be moved (a folder in the way), the file
    // starts again instead of growing.
    ASSERT_TRUE(QDir(m_Dir.path()).mkdir(QStringLiteral("velka.log.1")));
    // With a file inside, the folder cannot be cleared away by a plain remove either. The
    // temporary QFile closes again at the end of the statement.
    ASSERT_TRUE(QFile(log + QStringLiteral(".1/keep")).open(QIODevice::WriteOnly));
    destination->writeLine(QStringLiteral("the third line"));
    destination->flush();
    // The second line is given up here, since keeping the file within its size comes before
    // keeping old lines.
    EXPECT_EQ(contents(log), QByteArray("the third line\n"));
}

TEST(KRMultiLogDestination, PassesEachLineToEveryMember)
{
    auto a = std::make_shared<CaptureDestination>();
    auto b = std::make_shared<CaptureDestination>();
    KRMultiLogDestination multi;
    multi.add(a);
    multi.add(b);
    multi.add(a);
    multi.add(nullptr);
    // Four calls leave two members: adding a again and adding null both change nothing. Otherwise
    // a would receive each line twice.
    EXPECT_EQ(multi.destinations().size(), 2);
    multi.writeLine(QStringLiteral("both"));
    multi.remove(b);
    EXPECT_FALSE(multi.contains(b));
    multi.writeLine(QStringLiteral("only a"));
    multi.removeAll();
    multi.writeLine(QStringLiteral("none"));
    EXPECT_EQ(a->lines(), QStringList({"both", "only a"}));
    EXPECT_EQ(b->lines(), QStringList({"both"}));
}

TEST(KRLogDescription, Layouts)
{
    EXPECT_EQ(KRLogDescription(QVariantList{1, 2}), QStringLiteral("(\n\t1,\n\t2\n)"));
    EXPECT_EQ(KRLogDescription(QVariantList{}), QStringLiteral("(\n)"));
    EXPECT_EQ(KRLogSetDescription({QStringLiteral("a")}), QStringLiteral("{(\n\ta\n)}"));
    // The input holds a backslash followed by the letter t, and the result holds a real tab.
    EXPECT_EQ(KRLogDescription(QStringLiteral("tab\\there")), QStringLiteral("tab\there"));

    // QVariantMap sorts by key, so the output starts with bytes whatever the order here.
    const QVariantMap map{
        {QStringLiteral("list"), QVariantList{1, QVariantList{2}}},
        {QStringLiteral("text"), QStringLiteral("x\\ny")},
        {QStringLiteral("flag"), true},
        {QStringLiteral("bytes"), QByteArray("\x01\x02\x03\x04\x05", 5)},
    };
    // Bytes appear as hex in groups of four, true as 1, and each nested list is one tab deeper.
    // The escaped newline in the text becomes a real one, and the part after it is indented like
    // the entry it belongs to.
    EXPECT_EQ(KRLogDescription(map), QStringLiteral("{\n"
                                                    "\tbytes = <01020304 05>;\n"
                                                    "\tflag = 1;\n"
                                                    "\tlist = (\n"
                                                    "\t\t1,\n"
                                                    "\t\t(\n"
                                                    "\t\t\t2\n"
                                                    "\t\t)\n"
                                                    "\t);\n"
                                                    "\ttext = x\n"
                                                    "\ty;\n"
                                                    "}"));
    // The prefix goes before each line, the closing bracket included, and ahead of the tabs.
    EXPECT_EQ(KRLogDescriptionWithPrefix(QVariantList{1}, QStringLiteral("> ")), QStringLiteral("> (\n> \t1\n> )"));
    EXPECT_EQ(KRLogDescription(QVariant()), QStringLiteral("(null)"));
    int object = 0;
    // Only the address of the object matters. The expected text is built with %p as well, because
    // the way a pointer prints depends on the platform.
    EXPECT_EQ(KRLogUUID("KRThing", &object), QString::asprintf("<KRThing:%p>", static_cast<void *>(&object)));
}

} // namespace
