// The settings file's reads and saves: read where it is (no copy in a
// temporary folder) and left alone when it cannot be; each save keeps the
// file's keys the program did not change and writes a whole new file in the
// same folder that takes the settings file's place in one rename, and only
// ever where a regular file (or nothing) is; whatever else is found there
// at a save is set aside under a name that says what it was. A file being
// rewritten in steps is written over only once no program holds it open
// for writing and it has stayed unchanged.
#include "platform/KRFakeScheduler.h"
#include "platform/KRUserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SettingsStoreWithASwap.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WriteLease.h"
#include "tests/support/WriterProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeSettingsBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

mode_t typeAt(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

ino_t inodeAt(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

constexpr double kSettle = KRSettingsUserDefaults::kSettleSeconds;

// What may take the settings file's place at path: a FIFO; a link to
// target; a character device node (the numbers of the null device), in the
// test's own folder, false with a message where the test has no right to
// make one.
bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool makeLink(const QString &target, const QString &path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

bool makeDevice(const QString &path)
{
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        return true;
    EXPECT_EQ(errno, EPERM) << std::strerror(errno);
    std::printf("[ SKIPPED  ] no device made: no right to make one here\n");
    return false;
}

// A scratch folder where the system shows a program holding a file open for
// writing (read leases work there); invalid when there is none.
QString scratchWithLeases()
{
    const QString folder = WriterProcess::folderWithLeases();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/velka-settings-XXXXXX");
}

QVariantMap soundOff()
{
    return {{QStringLiteral("SoundEnabled"), false}};
}

// The settings file at path as an earlier run of the program saved it, with
// the values.
testing::AssertionResult saveAsAnEarlierRun(const QString &path, const QVariantMap &values)
{
    KRSettingsUserDefaults earlier(path);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        earlier.setObject(it.value(), it.key());
    if (!earlier.synchronize())
        return testing::AssertionFailure() << "not saved to " << qPrintable(path);
    return testing::AssertionSuccess();
}

// The file holds a writer's edit whole (two lines added by hand after
// "Earlier") and the program's own value beside it.
void expectTheEditAndTheProgramsValue(const QString &path)
{
    KRSettingsUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Earlier")), QStringLiteral("from the file"));
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Hand1")), QStringLiteral("one"));
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Hand2")), QStringLiteral("two"));
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap(), soundOff());
}

TEST(KRSettingsUserDefaults, WhatReplacedTheFileWhileTheProgramRanIsSetAsideNotWrittenThrough)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scratch = dir.filePath(QStringLiteral("scratch"));
    const QByteArray scratchBytes = "[General]\nConfig=someone else's\n";
    struct Case
    {
        const char *what;
        std::function<bool(const QString &path)> replace; // false: cannot be made here
        mode_t asideType;
        QString reason;
        QString asideWord;
    };
    const Case cases[] = {
        {"a link to another file",
         [&](const QString &path) {
             writeSettingsBytes(scratch, scratchBytes);
             return makeLink(scratch, path);
         },
         S_IFLNK, QStringLiteral("it is a link"), QStringLiteral(".link-")},
        {"a FIFO", makeFifo, S_IFIFO, QStringLiteral("it is a FIFO"), QStringLiteral(".fifo-")},
        {"a directory",
         [](const QString &path) {
             if (!QDir().mkpath(path))
                 return false;
             writeSettingsBytes(path + QStringLiteral("/inside"), "kept");
             return true;
         },
         S_IFDIR, QStringLiteral("it is a folder"), QStringLiteral(".folder-")},
        {"a device", makeDevice, S_IFCHR, QStringLiteral("it is a device"), QStringLiteral(".device-")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("Velka/Velka.conf"));
        KRSettingsUserDefaults defaults(path);
        defaults.setObject(QVariantMap{{QStringLiteral("NotificationsEnabled"), false}}, QStringLiteral("Config"));
        ASSERT_TRUE(defaults.synchronize());
        ASSERT_EQ(typeAt(path), mode_t(S_IFREG));

        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
        if (!c.replace(path)) {
            ASSERT_EQ(c.asideType, mode_t(S_IFCHR)) << "only a device may be beyond the test's right";
            ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("Velka"))).removeRecursively());
            continue;
        }
        KRTest::LogCapture log(KRLogLevelError); // the level until the settings arrive
        defaults.setObject(soundOff(), QStringLiteral("Config"));
        EXPECT_TRUE(defaults.synchronize());

        EXPECT_EQ(typeAt(path), mode_t(S_IFREG)) << "a regular file of its own in its place";
        EXPECT_EQ(defaults.setAsideReason(), c.reason);
        EXPECT_TRUE(defaults.setAsidePath().startsWith(path + c.asideWord)) << qPrintable(defaults.setAsidePath());
        EXPECT_EQ(typeAt(defaults.setAsidePath()), c.asideType) << "kept as it was";
        EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("set aside as ") + defaults.setAsidePath()), 1)
            << "told at the default level: " << qPrintable(log.text());
        if (c.asideType == S_IFLNK) {
            EXPECT_EQ(contentsOf(scratch), scratchBytes) << "nothing written through the link";
            EXPECT_EQ(QFile::symLinkTarget(defaults.setAsidePath()), scratch);
        }
        if (c.asideType == S_IFDIR) {
            EXPECT_EQ(contentsOf(defaults.setAsidePath() + QStringLiteral("/inside")), QByteArray("kept"));
        }

        KRSettingsUserDefaults reread(path);
        EXPECT_TRUE(reread.setAsideReason().isEmpty());
        EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap(), soundOff());
        ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("Velka"))).removeRecursively());
        QFile::remove(scratch);
    }
}

// Each save writes a new file that replaces the old one whole: a reader of
// the old file never sees half of the new one, nothing is left beside it,
// and the file keeps its mode.
TEST(KRSettingsUserDefaults, ASaveReplacesTheFileWholeInOneRename)
{
    KRFakeScheduler clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    KRSettingsUserDefaults defaults(path);
    defaults.setObject(QVariantMap{{QStringLiteral("ScanSettingsTimeout"), 12.5}}, QStringLiteral("Config"));
    ASSERT_TRUE(defaults.synchronize());
    struct stat created = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &created), 0);
    EXPECT_EQ(created.st_mode & 0777, 0600u) << "a new file is the user's alone";
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    const QByteArray before = contentsOf(path);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    defaults.setObject(QVariantMap{{QStringLiteral("ScanSettingsTimeout"), 99.0}}, QStringLiteral("Config"));
    defaults.setObject(QStringLiteral("text"), QStringLiteral("Other"));
    ASSERT_TRUE(defaults.synchronize());
    clock.advance(kSettle); // the mode changed: written once that is over
    ASSERT_FALSE(defaults.isSavePending());
    EXPECT_EQ(old.readAll(), before) << "the old file is untouched: replaced, not rewritten";

    struct stat replaced = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &replaced), 0);
    EXPECT_NE(replaced.st_ino, created.st_ino);
    EXPECT_EQ(replaced.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Velka.conf")});

    KRSettingsUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap().value(QStringLiteral("ScanSettingsTimeout")), 99.0);
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Other")), QStringLiteral("text"));
    EXPECT_TRUE(reread.synchronize()) << "nothing to write";
}

// A link found at start to a regular file is read, as before; the first
// save then writes a file of its own in the link's place.
TEST(KRSettingsUserDefaults, ALinkReadAtStartIsNotWrittenThrough)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("elsewhere.conf"));
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    ASSERT_TRUE(saveAsAnEarlierRun(target, {{QStringLiteral("Config"), soundOff()}}));
    const QByteArray targetBytes = contentsOf(target);
    ASSERT_TRUE(makeLink(target, path));

    KRSettingsUserDefaults defaults(path);
    EXPECT_TRUE(defaults.setAsideReason().isEmpty());
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("Config")).toMap(), soundOff()) << "read through the link";
    defaults.setObject(QStringLiteral("more"), QStringLiteral("Other"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(contentsOf(target), targetBytes);
    EXPECT_EQ(typeAt(path), mode_t(S_IFREG));
    EXPECT_EQ(typeAt(defaults.setAsidePath()), mode_t(S_IFLNK));
    EXPECT_TRUE(defaults.setAsidePath().startsWith(path + QStringLiteral(".link-"))) << "named for what it was";
    KRSettingsUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap(), soundOff()) << "nothing lost";
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Other")), QStringLiteral("more"));
}

// Keys the program did not change are taken from the file as it is at the
// save: lines added, changed or removed by hand while the program runs are
// kept so; what the program set or removed goes over them.
TEST(KRSettingsUserDefaults, ASaveKeepsWhatWasEditedByHandMeanwhile)
{
    KRFakeScheduler clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    {
        KRSettingsUserDefaults first(path);
        first.setObject(soundOff(), QStringLiteral("Config"));
        first.setObject(QStringLiteral("old"), QStringLiteral("EditedByHand"));
        first.setObject(QStringLiteral("old"), QStringLiteral("RemovedByHand"));
        first.setObject(QStringLiteral("old"), QStringLiteral("RemovedByProgram"));
        ASSERT_TRUE(first.synchronize());
    }
    KRSettingsUserDefaults defaults(path);
    ASSERT_EQ(defaults.objectForKey(QStringLiteral("EditedByHand")), QStringLiteral("old"));

    QByteArray edited = contentsOf(path);
    edited.replace("EditedByHand=old", "EditedByHand=new");
    edited.replace("RemovedByHand=old\n", "");
    edited.replace("[General]\n", "[General]\nAddedByHand=by hand\nSetByBoth=by hand\n");
    writeSettingsBytes(path, edited);

    defaults.setObject(QStringLiteral("by the program"), QStringLiteral("SetByBoth"));
    defaults.setObject(QVariantMap{{QStringLiteral("SoundEnabled"), true}}, QStringLiteral("Config"));
    defaults.removeObjectForKey(QStringLiteral("RemovedByProgram"));
    ASSERT_TRUE(defaults.synchronize());
    clock.advance(kSettle);
    ASSERT_FALSE(defaults.isSavePending());

    KRSettingsUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey(QStringLiteral("AddedByHand")), QStringLiteral("by hand"));
    EXPECT_EQ(reread.objectForKey(QStringLiteral("EditedByHand")), QStringLiteral("new"));
    EXPECT_FALSE(reread.objectForKey(QStringLiteral("RemovedByHand")).isValid());
    EXPECT_EQ(reread.objectForKey(QStringLiteral("SetByBoth")), QStringLiteral("by the program"));
    EXPECT_FALSE(reread.objectForKey(QStringLiteral("RemovedByProgram")).isValid());
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap().value(QStringLiteral("SoundEnabled")), true)
        << "a map keeps its types";
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("AddedByHand")), QStringLiteral("by hand"))
        << "the store holds what it wrote";
}

// The file is parsed where it is read, not from a copy in the temporary
// folder: whatever TMPDIR names, earlier settings are read and kept.
TEST(KRSettingsUserDefaults, TheTemporaryFolderPlaysNoPart)
{
    KRFakeScheduler clock; // the last save waits for the file read at start on this clock
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    const QString aFile = dir.filePath(QStringLiteral("a-file"));
    writeSettingsBytes(aFile, "not a folder");
    const QByteArray previous = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", previous); });
    const struct
    {
        const char *what;
        QString tmpdir;
    } cases[] = {
        {"naming a file", aFile},
        {"missing", dir.filePath(QStringLiteral("missing"))},
        {"unwritable, even for root", QStringLiteral("/proc/self")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        qunsetenv("TMPDIR");
        ASSERT_TRUE(saveAsAnEarlierRun(path, {{QStringLiteral("Config"), soundOff()}}));
        qputenv("TMPDIR", QFile::encodeName(c.tmpdir));
        {
            KRSettingsUserDefaults defaults(path);
            EXPECT_TRUE(defaults.unreadableReason().isEmpty()) << qPrintable(defaults.unreadableReason());
            EXPECT_EQ(defaults.objectForKey(QStringLiteral("Config")).toMap(), soundOff());
            defaults.setObject(QStringLiteral("later"), QStringLiteral("Other"));
            EXPECT_TRUE(defaults.synchronize());
        }
        KRSettingsUserDefaults reread(path);
        EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap(), soundOff()) << "nothing lost";
        EXPECT_EQ(reread.objectForKey(QStringLiteral("Other")), QStringLiteral("later"));
    }
}

// Parses one after another of files of the same size at the same path of
// a descriptor each read their own values.
TEST(KRSettingsUserDefaults, EachFileIsParsedAnew)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    for (const char *value : {"1", "2", "3"}) {
        writeSettingsBytes(path, QByteArray("[General]\nKey=") + value + '\n');
        KRSettingsUserDefaults defaults(path);
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("Key")), QString::fromLatin1(value));
    }
}

// A file that cannot be read for any reason is left as it is for the
// session: the reason is an error in the log, changes stay in memory and no
// save replaces the file, not even the one at the store's end.
TEST(KRSettingsUserDefaults, AFileThatCannotBeReadIsLeftAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    const struct
    {
        const char *what;
        std::function<void()> make;
        const char *reason;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_TRUE(makeFifo(path)); }, "not a regular file"},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }, "not a regular file"},
        {"too large",
         [&] { writeSettingsBytes(path, QByteArray(KRSettingsUserDefaults::kMaxFileSize + 1, 'x')); },
         "larger than"},
        {"not the settings' format", [&] { writeSettingsBytes(path, "[General\nConfig=\"half\n"); },
         "not a settings file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        struct stat before = {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        KRTest::LogCapture log(KRLogLevelDebug);
        {
            KRSettingsUserDefaults defaults(path);
            EXPECT_TRUE(defaults.unreadableReason().contains(QLatin1String(c.reason)))
                << qPrintable(defaults.unreadableReason());
            EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), path), 1) << qPrintable(log.text());
            defaults.setObject(soundOff(), QStringLiteral("Config"));
            EXPECT_EQ(defaults.objectForKey(QStringLiteral("Config")).toMap(), soundOff()) << "kept in memory";
            EXPECT_FALSE(defaults.synchronize());
        }
        struct stat after = {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, in its place";
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("Velka.conf")})
            << "nothing set aside";
        ASSERT_TRUE(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    }
}

// A file that turns unreadable while the program runs is not replaced by
// the next save either, nor by the tries again after it failed: they end
// after a bounded number, in a bounded time, said in the log; the changes
// stay in memory and a later change has tries of its own.
TEST(KRSettingsUserDefaults, ASaveDoesNotReplaceAFileItCannotRead)
{
    KRFakeScheduler clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    KRSettingsUserDefaults defaults(path);
    defaults.setObject(soundOff(), QStringLiteral("Config"));
    ASSERT_TRUE(defaults.synchronize());
    const QByteArray garbage(KRSettingsUserDefaults::kMaxFileSize + 1, 'x');
    writeSettingsBytes(path, garbage);

    KRTest::LogCapture log(KRLogLevelDebug);
    defaults.setObject(QStringLiteral("later"), QStringLiteral("Other"));
    EXPECT_TRUE(defaults.synchronize()) << "first the file settles";
    clock.advance(kSettle);
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("not saved")), 1) << qPrintable(log.text());
    EXPECT_TRUE(defaults.isSavePending()) << "tried again";

    const double failed = clock.now();
    while (defaults.isSavePending() && clock.now() - failed < 120)
        clock.advance(0.5);
    EXPECT_FALSE(defaults.isSavePending());
    EXPECT_LE(clock.now() - failed, 31.5) << "1 + 2 + 4 + 8 + 16 s";
    EXPECT_EQ(clock.pendingCount(), 0) << "no try left waiting";
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("not saved")), 2) << qPrintable(log.text());
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("not saved after 6 tries")), 1);
    EXPECT_EQ(contentsOf(path), garbage);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("Other")), QStringLiteral("later")) << "kept in memory";

    defaults.setObject(QStringLiteral("more"), QStringLiteral("Other"));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(defaults.isSavePending()) << "tries of its own";
}

// How a writer holds the file between its pieces: through the one
// descriptor it opened with truncation, closed with its last piece or
// later, or opening it anew for each piece, which the system cannot show.
// A descriptor of this process open for writing refuses a read lease as
// one of another program does.
enum class Holding { OneDescriptor, OpenPerPiece };

// A writer that rewrites the file in place in pieces, as a script or a copy
// from a slow source does: the first piece at once, then each further piece
// at its time on the test clock. Holding one descriptor, what it writes
// after the file was replaced is lost, as it would be; opening it anew for
// each piece, it is added to whatever file is there then.
class SlowWriter
{
public:
    SlowWriter(const QString &path, const QByteArray &bytes, qsizetype firstPiece, std::vector<double> later,
               double closeAt, Holding holding, double start)
        : m_Path(QFile::encodeName(path)), m_Times(std::move(later)), m_CloseAt(closeAt), m_Holding(holding),
          m_Start(start)
    {
        m_Pieces.push_back(bytes.left(firstPiece));
        const qsizetype rest = bytes.size() - firstPiece;
        const qsizetype count = qsizetype(m_Times.size());
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype from = firstPiece + rest * i / count;
            m_Pieces.push_back(bytes.mid(from, firstPiece + rest * (i + 1) / count - from));
        }
        write(0);
        catchUp(start);
    }
    ~SlowWriter() { closeFile(); }

    // Writes every piece due by now (seconds on the test clock), and closes
    // the file when it is time.
    void catchUp(double now)
    {
        while (m_Next < m_Pieces.size() && now - m_Start >= m_Times[m_Next - 1] - 1e-9)
            write(m_Next);
        if (done() && now - m_Start >= m_CloseAt - 1e-9)
            closeFile();
    }
    void finish() { catchUp(1e18); }
    bool done() const { return m_Next == m_Pieces.size(); }
    bool isOpen() const { return m_Fd >= 0; }

private:
    void write(size_t index)
    {
        if (m_Fd < 0)
            m_Fd = ::open(m_Path.constData(), O_WRONLY | O_CLOEXEC | (index == 0 ? O_TRUNC : O_APPEND));
        EXPECT_GE(m_Fd, 0);
        const QByteArray &piece = m_Pieces[index];
        EXPECT_EQ(::write(m_Fd, piece.constData(), size_t(piece.size())), piece.size());
        m_Next = index + 1;
        if (m_Holding == Holding::OpenPerPiece)
            closeFile();
    }
    void closeFile()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = -1;
    }

    QByteArray m_Path;
    std::vector<QByteArray> m_Pieces;
    std::vector<double> m_Times;
    double m_CloseAt;
    Holding m_Holding;
    double m_Start;
    size_t m_Next = 0;
    int m_Fd = -1;
};

// The test clock, with the writer going on while the last save waits.
class WriterClock : public KRFakeScheduler
{
public:
    void sleep(double seconds) override
    {
        KRFakeScheduler::sleep(seconds);
        if (writer)
            writer->catchUp(now());
    }
    SlowWriter *writer = nullptr;
};

// A store that cannot ask the system whether the file is open for writing,
// as on a file system without leases or for a file not the user's own.
class StoreWithoutLeases : public KRSettingsUserDefaults
{
public:
    using KRSettingsUserDefaults::KRSettingsUserDefaults;

protected:
    Writers writersOf(int) override { return Writers::Unknown; }
};

// A file rewritten in place in steps, with the program's save in between:
// nothing is written over it while the writer holds it open, however long
// it pauses, nor until it has stayed unchanged for the settle time after
// its last piece, so the whole edit and the program's change both end up
// in the file; meanwhile the program's values stay its own, never the half
// file's. Where the system cannot show the writer (an open for each piece,
// no leases), the settle time alone tells, for pauses shorter than it. The
// last save at the end waits a bounded time: for a file that keeps
// changing, or is held open, it writes nothing and says what is lost.
TEST(KRSettingsUserDefaults, AFileRewrittenInStepsIsWrittenOverOnlyOnceItHasSettled)
{
    const QVariantMap programs{{QStringLiteral("SoundEnabled"), false},
                               {QStringLiteral("NotificationsEnabled"), false}};
    constexpr double kStep = 0.125;
    struct Case
    {
        const char *what;
        std::vector<double> later; // the pieces after the first, in seconds after it
        double closeAt;            // a held file is closed (< 0: with the last piece)
        double secondChangeAt;     // the program changes more (< 0: no)
        double endAt;              // the last save (< 0: none)
        bool saved;
        bool seenOnly;       // only for a writer the system shows
        double writtenBy;    // written by then (< 0: no bound)
        const char *endWhy;  // what the end's error says
    };
    const std::vector<double> everyHalfSecond{0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0};
    const double afterAClose = 6.0 + KRSettingsUserDefaults::kWriterLookSeconds + kStep;
    const Case cases[] = {
        {"the rest a moment later", {0.5}, -1, -1, -1, true, false, -1, nullptr},
        {"the rest just before the file is looked at again", {2.0}, -1, -1, -1, true, false, -1, nullptr},
        {"in pieces, each within the settle time of the last", {1.0, 2.5, 4.0, 5.5}, -1, -1, -1, true, false, -1,
         nullptr},
        {"the program changes more while it waits", {1.0}, -1, 1.5, -1, true, false, -1, nullptr},
        {"the end comes after the rest", {0.5}, -1, -1, 1.0, true, false, -1, nullptr},
        {"the end comes while pieces keep coming", everyHalfSecond, -1, -1, 1.0, false, false, -1, nullptr},
        {"held open, a pause of 3.5 s in the middle of a value", {3.5}, -1, -1, -1, true, true, -1, nullptr},
        {"held open, closed long after the last piece", {0.5}, 6.0, -1, -1, true, true, afterAClose, nullptr},
        {"the end comes while it is held open, paused", {5.0}, -1, -1, 1.0, false, true, -1,
         "open for writing in another program"},
    };
    const struct
    {
        const char *what;
        Holding holding;
        bool leases;
    } ways[] = {
        {"one descriptor", Holding::OneDescriptor, true},
        {"an open for each piece", Holding::OpenPerPiece, true},
        {"one descriptor, no leases", Holding::OneDescriptor, false},
    };
    for (const auto &way : ways) {
        for (const Case &c : cases) {
            const bool seen = way.leases && way.holding == Holding::OneDescriptor;
            if (c.seenOnly && !seen)
                continue;
            SCOPED_TRACE(std::string(way.what) + ": " + c.what);
            WriterClock clock;
            QTemporaryDir dir(scratchWithLeases());
            ASSERT_TRUE(dir.isValid()) << "no folder here where the system shows writers";
            const QString path = dir.filePath(QStringLiteral("Velka.conf"));
            ASSERT_TRUE(saveAsAnEarlierRun(
                path, {{QStringLiteral("Config"), soundOff()}, {QStringLiteral("Earlier"), QStringLiteral("kept")}}));
            // The edit: lines added before the file's own, which come last.
            const QByteArray header = "[General]\n";
            const QByteArray earlierBytes = contentsOf(path);
            ASSERT_TRUE(earlierBytes.startsWith(header));
            const QByteArray edit = header + "Hand1=one\nHand2=two\nHand3=three\nHand4=four\nHand5=five\n"
                + earlierBytes.mid(header.size());
            std::unique_ptr<KRSettingsUserDefaults> defaults = way.leases
                ? std::make_unique<KRSettingsUserDefaults>(path)
                : std::make_unique<StoreWithoutLeases>(path);
            clock.advance(kSettle + 1); // long after the start

            KRTest::LogCapture log(KRLogLevelDebug);
            const double start = clock.now();
            const double closeAt = std::max(c.closeAt, c.later.back());
            SlowWriter writer(path, edit, edit.indexOf("Hand2=") + 8, c.later, c.closeAt, way.holding, start);
            clock.writer = &writer;
            const ino_t edited = inodeAt(path);
            clock.advance(kStep);
            defaults->setObject(programs, QStringLiteral("Config"));
            EXPECT_TRUE(defaults->synchronize());

            double writtenAt = -1;
            double revertedAt = -1;
            bool ended = false;
            bool endedSaved = false;
            bool secondChanged = false;
            while (clock.now() - start < 20 && !ended) {
                if (c.secondChangeAt >= 0 && !secondChanged && clock.now() - start >= c.secondChangeAt) {
                    secondChanged = true;
                    defaults->setObject(QStringLiteral("more"), QStringLiteral("Other"));
                    EXPECT_TRUE(defaults->synchronize());
                }
                if (c.endAt >= 0 && clock.now() - start >= c.endAt) {
                    const double before = clock.now();
                    endedSaved = defaults->synchronizeAtEnd();
                    ended = true;
                    EXPECT_LE(clock.now() - before, KRSettingsUserDefaults::kEndWaitSeconds + 1e-9)
                        << "a bounded wait";
                } else {
                    clock.advance(kStep);
                }
                if (writtenAt < 0 && inodeAt(path) != edited) {
                    writtenAt = clock.now() - start;
                    EXPECT_TRUE(writer.done()) << "written over at " << writtenAt << " s, before the edit ended";
                    EXPECT_FALSE(writer.isOpen()) << "written over at " << writtenAt << " s, while held open";
                }
                writer.catchUp(clock.now());
                if (revertedAt < 0
                    && (defaults->objectForKey(QStringLiteral("Config")).toMap() != programs
                        || defaults->objectForKey(QStringLiteral("Earlier")) != QStringLiteral("kept")))
                    revertedAt = clock.now() - start;
            }
            EXPECT_LT(revertedAt, 0) << "the program's values took what the half file lacks at " << revertedAt
                                     << " s";
            clock.writer = nullptr;
            EXPECT_EQ(ended, c.endAt >= 0);
            EXPECT_EQ(endedSaved, ended && c.saved);
            if (c.saved) {
                ASSERT_GE(writtenAt, 0) << "written once it settled";
                EXPECT_GE(writtenAt, c.later.back() + kSettle - 1e-9);
                if (way.holding == Holding::OneDescriptor) {
                    EXPECT_GE(writtenAt, closeAt - 1e-9);
                }
                if (c.writtenBy >= 0) {
                    EXPECT_LE(writtenAt, c.writtenBy + 1e-9) << "looked at again soon after the close";
                }
                EXPECT_FALSE(defaults->isSavePending());
                KRSettingsUserDefaults reread(path);
                for (const char *key : {"Hand1", "Hand2", "Hand3", "Hand4", "Hand5", "Earlier"})
                    EXPECT_TRUE(reread.objectForKey(QLatin1String(key)).isValid()) << key << " lost";
                EXPECT_EQ(reread.objectForKey(QStringLiteral("Hand2")), QStringLiteral("two"));
                EXPECT_EQ(reread.objectForKey(QStringLiteral("Hand5")), QStringLiteral("five"));
                EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap(), programs);
                if (c.secondChangeAt >= 0) {
                    EXPECT_EQ(reread.objectForKey(QStringLiteral("Other")), QStringLiteral("more"));
                }
            } else {
                EXPECT_LT(writtenAt, 0) << "nothing written over a file that keeps changing";
                writer.finish();
                EXPECT_EQ(contentsOf(path), edit) << "the edit whole";
                EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("not saved at the end")), 1)
                    << qPrintable(log.text());
                EXPECT_TRUE(log.contains(QStringLiteral("(Config)"))) << "what is lost is named";
                if (c.endWhy) {
                    EXPECT_TRUE(log.contains(QLatin1String(c.endWhy))) << qPrintable(log.text());
                }
            }
            defaults.reset();
        }
    }
}

// Another program rewriting the file in place through a descriptor it keeps
// open, pausing 3.5 s or a minute around the program's save: nothing is
// written over the file while it holds it, and the save follows its close:
// once the file has stayed unchanged after the rest came, or at the next
// look when the file was whole before the pause. That the changes wait on
// it is told at the default log level, when the wait begins and after a
// minute.
TEST(KRSettingsUserDefaults, AProgramHoldingTheFileOpenIsWaitedForHoweverLongItPauses)
{
    const struct
    {
        const char *what;
        bool restAfterThePause;
        double pause;
    } cases[] = {
        {"paused in the middle of a value", true, 3.5},
        {"paused after its last write", false, 3.5},
        {"paused for a minute after its last write", false, 61.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KRFakeScheduler clock;
        QTemporaryDir dir(scratchWithLeases());
        ASSERT_TRUE(dir.isValid()) << "no folder here where the system shows writers";
        const QString path = dir.filePath(QStringLiteral("Velka.conf"));
        writeSettingsBytes(path, "[General]\nEarlier=from the file\n");
        KRSettingsUserDefaults defaults(path);
        clock.advance(kSettle + 1);

        const QByteArray edit = "[General]\nEarlier=from the file\nHand1=one\nHand2=two\n";
        const qsizetype cut = c.restAfterThePause ? edit.indexOf("Hand2=") + 8 : edit.size();
        WriterProcess writer(path);
        ASSERT_TRUE(writer.write(edit.left(cut)));
        const ino_t edited = inodeAt(path);
        KRTest::LogCapture log(KRLogLevelError); // the level until the settings arrive
        defaults.setObject(soundOff(), QStringLiteral("Config"));
        EXPECT_TRUE(defaults.synchronize());
        for (double paused = 0.25; paused <= c.pause; paused += 0.25) {
            clock.advance(0.25);
            ASSERT_EQ(inodeAt(path), edited) << "written over " << paused << " s into the pause";
        }
        EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("open for writing in another program")), 1)
            << qPrintable(log.text());
        EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("held by another program for 60 s")),
                  c.pause >= 60 ? 1 : 0)
            << qPrintable(log.text());
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("Config")).toMap(), soundOff());
        if (c.restAfterThePause) {
            ASSERT_TRUE(writer.write(edit.mid(cut)));
        }
        ASSERT_TRUE(writer.close());

        const double closed = clock.now();
        while (defaults.isSavePending() && clock.now() - closed < 10)
            clock.advance(0.125);
        ASSERT_FALSE(defaults.isSavePending());
        if (c.restAfterThePause) {
            EXPECT_GE(clock.now() - closed, kSettle) << "the rest settles first";
        } else {
            EXPECT_LE(clock.now() - closed, KRSettingsUserDefaults::kWriterLookSeconds + 0.125) << "at the next look";
        }
        expectTheEditAndTheProgramsValue(path);
    }
}

// A store at which a writer starts rewriting the file in place just after
// the look that found none, before the read.
class StoreWithAWriterAfterTheLook : public KRSettingsUserDefaults
{
public:
    using KRSettingsUserDefaults::KRSettingsUserDefaults;
    QByteArray firstPiece; // written at the next look, once

protected:
    Writers writersOf(int fd) override
    {
        const Writers writers = KRSettingsUserDefaults::writersOf(fd);
        if (!firstPiece.isEmpty()) {
            writeSettingsBytes(fileName(), firstPiece);
            firstPiece.clear();
        }
        return writers;
    }
};

// A file that changed between the look and the end of its read is not
// taken as whole: nothing read is taken over or written back, and it is
// looked at again until it has settled.
TEST(KRSettingsUserDefaults, AFileThatChangedWhileItWasReadWaits)
{
    KRFakeScheduler clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    writeSettingsBytes(path, "[General]\nEarlier=from the file\n");
    StoreWithAWriterAfterTheLook defaults(path);
    clock.advance(kSettle + 1); // seen unchanged since the start: whole

    const QByteArray edit = "[General]\nEarlier=from the file\nHand1=one\nHand2=two\n";
    const qsizetype cut = edit.indexOf("Hand2=") + 8;
    defaults.firstPiece = edit.left(cut);
    defaults.setObject(soundOff(), QStringLiteral("Config"));
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_TRUE(defaults.isSavePending()) << "the half file read was written over at once";
    EXPECT_EQ(contentsOf(path), edit.left(cut));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("Hand1")).isValid()) << "nothing of the half file taken";

    clock.advance(0.5);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(file.write(edit.mid(cut)), edit.size() - cut);
    }
    clock.advance(kSettle * 2);
    ASSERT_FALSE(defaults.isSavePending());
    expectTheEditAndTheProgramsValue(path);
}

// A file without a key the program set in this session (a writer that
// paused longer than the settle time, or a line removed by hand) never
// takes the program's value away: it is written back. A key the program did
// not set follows the file.
TEST(KRSettingsUserDefaults, AKeyTheProgramSetStaysItsOwnWhenTheFileLacksIt)
{
    KRFakeScheduler clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    writeSettingsBytes(path, "[General]\nEarlier=from the file\nHand=old\n");
    KRSettingsUserDefaults defaults(path);
    defaults.setObject(soundOff(), QStringLiteral("Config"));
    ASSERT_TRUE(defaults.synchronize());
    clock.advance(kSettle);
    ASSERT_FALSE(defaults.isSavePending());

    writeSettingsBytes(path, "[General]\nHand=new\n");
    defaults.setObject(QStringLiteral("later"), QStringLiteral("Other"));
    ASSERT_TRUE(defaults.synchronize());
    clock.advance(kSettle);
    ASSERT_FALSE(defaults.isSavePending());

    EXPECT_EQ(defaults.objectForKey(QStringLiteral("Config")).toMap(), soundOff());
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("Hand")), QStringLiteral("new"));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("Earlier")).isValid());
    KRSettingsUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap(), soundOff()) << "written back";
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Other")), QStringLiteral("later"));
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Hand")), QStringLiteral("new"));
    EXPECT_FALSE(reread.objectForKey(QStringLiteral("Earlier")).isValid());
}

// A store whose system clock runs ahead of the file times.
class StoreAhead : public KRSettingsUserDefaults
{
public:
    using KRSettingsUserDefaults::KRSettingsUserDefaults;
    double ahead = 0; // s
protected:
    qint64 wallClockNanoseconds() const override
    {
        return KRSettingsUserDefaults::wallClockNanoseconds() + qint64(ahead * 1e9);
    }
};

// A file nobody has touched for a while is whole: the first save after a
// start writes at once, without waiting on the scheduler; one touched a
// moment ago waits.
TEST(KRSettingsUserDefaults, AFileUntouchedForAWhileIsWrittenAtOnce)
{
    KRFakeScheduler clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    writeSettingsBytes(path, "[General]\nEarlier=from the file\n");

    StoreAhead defaults(path);
    defaults.ahead = 3600;
    defaults.setObject(soundOff(), QStringLiteral("Config"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(defaults.isSavePending()) << "written at once";
    KRSettingsUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap(), soundOff());
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Earlier")), QStringLiteral("from the file"));

    defaults.ahead = KRSettingsUserDefaults::kSettleSeconds / 2;
    writeSettingsBytes(path, "[General]\nHand=new\n");
    defaults.setObject(QStringLiteral("later"), QStringLiteral("Other"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(defaults.isSavePending()) << "touched a moment ago";
    clock.advance(KRSettingsUserDefaults::kSettleSeconds);
    EXPECT_FALSE(defaults.isSavePending());
}

// The file as the program wrote it is whole: saves one after another are
// written at once, however little time lies between them (the file's times
// never look old here); a file someone else touched meanwhile waits.
TEST(KRSettingsUserDefaults, TheProgramsOwnWriteIsWrittenOverAtOnce)
{
    KRFakeScheduler clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    StoreAhead defaults(path);
    defaults.ahead = -3600;
    for (int save = 1; save <= 3; ++save) {
        defaults.setObject(QString::number(save), QStringLiteral("Saves"));
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_FALSE(defaults.isSavePending()) << "save " << save;
        EXPECT_EQ(KRSettingsUserDefaults(path).objectForKey(QStringLiteral("Saves")), QString::number(save));
    }

    writeSettingsBytes(path, contentsOf(path) + "Hand=by hand\n");
    defaults.setObject(QStringLiteral("4"), QStringLiteral("Saves"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(defaults.isSavePending()) << "touched by someone else a moment ago";
    clock.advance(kSettle);
    ASSERT_FALSE(defaults.isSavePending());
    KRSettingsUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Saves")), QStringLiteral("4"));
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Hand")), QStringLiteral("by hand"));
}

// Removing a key the store does not hold is no change: nothing is written
// for it, and a line of that name added by hand meanwhile survives the
// next save of something else.
TEST(KRSettingsUserDefaults, RemovingAKeyTheStoreLacksChangesNothing)
{
    KRFakeScheduler clock;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Velka.conf"));
    KRSettingsUserDefaults defaults(path);
    defaults.setObject(soundOff(), QStringLiteral("Config"));
    ASSERT_TRUE(defaults.synchronize());
    QByteArray bytes = contentsOf(path);
    bytes.replace("[General]\n", "[General]\nAddedByHand=by hand\n");
    writeSettingsBytes(path, bytes);
    const ino_t edited = inodeAt(path);

    defaults.removeObjectForKey(QStringLiteral("AddedByHand"));
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_FALSE(defaults.isSavePending());
    clock.advance(kSettle * 2);
    EXPECT_EQ(inodeAt(path), edited) << "nothing written";

    defaults.setObject(QStringLiteral("later"), QStringLiteral("Other"));
    ASSERT_TRUE(defaults.synchronize());
    clock.advance(kSettle);
    ASSERT_FALSE(defaults.isSavePending());
    KRSettingsUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey(QStringLiteral("AddedByHand")), QStringLiteral("by hand"));
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Other")), QStringLiteral("later"));
}

// The test clock, on which another program lets go of its lease on the
// settings file at a time, also while the last save waits.
class LeaseClock : public KRFakeScheduler
{
public:
    void sleep(double seconds) override
    {
        KRFakeScheduler::sleep(seconds);
        letGoIfDue();
    }
    void letGoIfDue()
    {
        if (lease && letGoAt >= 0 && now() >= letGoAt - 1e-9)
            lease->release();
    }
    WriteLease *lease = nullptr;
    double letGoAt = -1; // on this clock; < 0: never
};

// Another program's lease on the file at the start (a file server's
// oplocks, a tool using F_SETLEASE) makes the read "would block": that is
// a wait, not a file that cannot be read. The file is read once the lease
// goes, looked at again on the scheduler, and the changes made meanwhile
// are saved over its values (a map built on nothing adds its entries to
// the file's); the wait is told at the default log level. Held longer than
// the store waits, the file is left alone as one that cannot be read; held
// through the end's short wait, nothing is written and what is lost is
// named.
TEST(KRSettingsUserDefaults, AFileLeasedAtTheStartIsReadOnceLetGoAndTheChangesMeanwhileSaved)
{
    const struct
    {
        const char *what;
        double letGoAt; // after the start; < 0: never
        double endAt;   // the last save; < 0: none
        bool read;
    } cases[] = {
        {"let go after 5 s", 5.0, -1, true},
        {"let go while the end waits", 3.25, 3.0, true},
        {"held through the end's wait", -1, 3.0, false},
        {"held longer than the store waits", -1, -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LeaseClock clock;
        QTemporaryDir dir(scratchWithLeases());
        ASSERT_TRUE(dir.isValid()) << "no folder here where the system grants leases";
        const QString path = dir.filePath(QStringLiteral("Velka.conf"));
        ASSERT_TRUE(saveAsAnEarlierRun(
            path, {{QStringLiteral("Config"),
                    QVariantMap{{QStringLiteral("SoundEnabled"), false}, {QStringLiteral("ScanAutoActions"), true}}},
                   {QStringLiteral("Earlier"), QStringLiteral("from the file")}}));
        const QByteArray before = contentsOf(path);
        WriteLease lease(path);
        ASSERT_TRUE(lease.isHeld()) << std::strerror(lease.error());

        KRTest::LogCapture log(KRLogLevelError); // the level until the settings arrive
        const double start = clock.now();
        auto defaults = std::make_unique<KRSettingsUserDefaults>(path);
        EXPECT_TRUE(defaults->isReadPending());
        EXPECT_TRUE(defaults->unreadableReason().isEmpty()) << qPrintable(defaults->unreadableReason());
        EXPECT_FALSE(defaults->objectForKey(QStringLiteral("Earlier")).isValid()) << "nothing read yet";
        // What a record stores before anything is read: its map built on nothing.
        defaults->setObject(QVariantMap{{QStringLiteral("NotificationsEnabled"), false}}, QStringLiteral("Config"));
        defaults->setObject(QStringLiteral("new"), QStringLiteral("Other"));
        EXPECT_TRUE(defaults->synchronize()) << "waits";
        EXPECT_TRUE(defaults->isSavePending());
        EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("held by another program")), 1)
            << "told at the default level: " << qPrintable(log.text());

        clock.lease = &lease;
        clock.letGoAt = c.letGoAt >= 0 ? start + c.letGoAt : -1;
        double readAt = -1;
        double leftAloneAt = -1;
        bool ended = false;
        bool endSaved = false;
        while (clock.now() - start < KRSettingsUserDefaults::kLeaseWaitSeconds + 10) {
            if (c.endAt >= 0 && clock.now() - start >= c.endAt) {
                const double ending = clock.now();
                endSaved = defaults->synchronizeAtEnd();
                ended = true;
                EXPECT_LE(clock.now() - ending, KRSettingsUserDefaults::kEndWaitSeconds + 1e-9) << "a short wait";
                break;
            }
            clock.advance(0.25);
            clock.letGoIfDue();
            if (readAt < 0 && !defaults->isReadPending())
                readAt = clock.now() - start;
            if (leftAloneAt < 0 && !defaults->unreadableReason().isEmpty())
                leftAloneAt = clock.now() - start;
            if (c.read && !defaults->isSavePending())
                break;
        }
        lease.release(); // before the file is opened here: that open would wait for it

        const QVariantMap config{{QStringLiteral("SoundEnabled"), false},
                                 {QStringLiteral("ScanAutoActions"), true},
                                 {QStringLiteral("NotificationsEnabled"), false}};
        if (c.read) {
            EXPECT_FALSE(defaults->isReadPending());
            EXPECT_FALSE(defaults->isSavePending());
            EXPECT_TRUE(defaults->unreadableReason().isEmpty()) << qPrintable(defaults->unreadableReason());
            if (!ended) {
                EXPECT_GE(readAt, c.letGoAt);
                EXPECT_LE(readAt, c.letGoAt + KRSettingsUserDefaults::kWriterLookSeconds + 0.25) << "looked at often";
            }
            EXPECT_EQ(endSaved, ended);
            EXPECT_EQ(defaults->objectForKey(QStringLiteral("Config")).toMap(), config);
            EXPECT_EQ(defaults->objectForKey(QStringLiteral("Earlier")), QStringLiteral("from the file"));
            KRSettingsUserDefaults reread(path);
            EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap(), config) << "saved";
            EXPECT_EQ(reread.objectForKey(QStringLiteral("Earlier")), QStringLiteral("from the file"));
            EXPECT_EQ(reread.objectForKey(QStringLiteral("Other")), QStringLiteral("new"));
            EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 0) << qPrintable(log.text());
        } else {
            EXPECT_EQ(contentsOf(path), before) << "left as it is";
            EXPECT_EQ(defaults->objectForKey(QStringLiteral("Other")), QStringLiteral("new")) << "kept in memory";
            if (ended) {
                EXPECT_FALSE(endSaved);
                EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("held by another program (a lease)")), 1)
                    << qPrintable(log.text());
                EXPECT_TRUE(log.contains(QStringLiteral("(Config, Other) is lost"))) << "what is lost is named";
            } else {
                EXPECT_NEAR(leftAloneAt, KRSettingsUserDefaults::kLeaseWaitSeconds, 0.75);
                EXPECT_TRUE(defaults->unreadableReason().contains(QLatin1String("lease")))
                    << qPrintable(defaults->unreadableReason());
                EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("cannot be read")), 1)
                    << qPrintable(log.text());
                EXPECT_FALSE(defaults->synchronize());
                EXPECT_EQ(clock.pendingCount(), 0) << "looked at no more";
            }
        }
        defaults.reset();
    }
}

// The settings path swapped for another kind of file between the save's
// look at it and its read: the save gives up, and is tried again within
// seconds on the scheduler, which sets the file aside and saves: a kill
// after that loses nothing.
TEST(KRSettingsUserDefaults, ASaveThatGaveUpAfterASwapIsTriedAgainWithinSeconds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.conf"));
    const struct
    {
        const char *what;
        std::function<bool(const QString &path)> swap; // false: cannot be made here
        QString asideWord;
    } cases[] = {
        {"a FIFO", makeFifo, QStringLiteral(".fifo-")},
        {"a link", [&](const QString &path) { return makeLink(elsewhere, path); }, QStringLiteral(".link-")},
        {"a folder", [](const QString &path) { return QDir().mkpath(path); }, QStringLiteral(".folder-")},
        {"a device", makeDevice, QStringLiteral(".device-")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KRFakeScheduler clock;
        writeSettingsBytes(elsewhere, "[General]\nElsewhere=1\n");
        const QString path = dir.filePath(QStringLiteral("Velka/Velka.conf"));
        ASSERT_TRUE(saveAsAnEarlierRun(path, {{QStringLiteral("Earlier"), QStringLiteral("from the file")}}));
        SettingsStoreWithASwap defaults(path);
        clock.advance(kSettle + 1); // seen unchanged since the start: whole
        bool swapped = true;
        defaults.swap = [&](const QString &at) { swapped = c.swap(at); };
        KRTest::LogCapture log(KRLogLevelError);
        defaults.setObject(soundOff(), QStringLiteral("Config"));
        const bool saved = defaults.synchronize();
        if (!swapped) {
            ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("Velka"))).removeRecursively());
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("cannot be read now")), 1) << qPrintable(log.text());
        EXPECT_TRUE(defaults.isSavePending()) << "tried again";

        clock.advance(KRSettingsUserDefaults::kFailedSaveRetrySeconds);
        EXPECT_FALSE(defaults.isSavePending());
        EXPECT_TRUE(defaults.setAsidePath().startsWith(path + c.asideWord)) << qPrintable(defaults.setAsidePath());
        EXPECT_EQ(typeAt(path), mode_t(S_IFREG));
        EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("saved to ") + path + QStringLiteral(" when tried again")), 1)
            << qPrintable(log.text());
        KRSettingsUserDefaults afterAKill(path);
        EXPECT_EQ(afterAKill.objectForKey(QStringLiteral("Config")).toMap(), soundOff());
        EXPECT_EQ(afterAKill.objectForKey(QStringLiteral("Earlier")), QStringLiteral("from the file"));
        EXPECT_EQ(contentsOf(elsewhere), QByteArray("[General]\nElsewhere=1\n")) << "nothing written through a link";
        ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("Velka"))).removeRecursively());
    }
}

} // namespace
