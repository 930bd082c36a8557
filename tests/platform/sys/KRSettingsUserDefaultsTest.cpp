// The settings file's reads and saves: read where it is (no copy in a
// temporary folder) and left alone when it cannot be; each save keeps the
// file's keys the program did not change and writes a whole new file in the
// same folder that takes the settings file's place in one rename, and only
// ever where a regular file (or nothing) is; whatever else is found there
// at a save is set aside under a name that says what it was.
#include "platform/KRUserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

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

QVariantMap soundOff()
{
    return {{QStringLiteral("SoundEnabled"), false}};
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
        std::function<void(const QString &path)> replace;
        mode_t asideType;
        QString reason;
        QString asideWord;
    };
    const Case cases[] = {
        {"a link to another file",
         [&](const QString &path) {
             writeSettingsBytes(scratch, scratchBytes);
             ASSERT_EQ(::symlink(QFile::encodeName(scratch).constData(), QFile::encodeName(path).constData()), 0);
         },
         S_IFLNK, QStringLiteral("it is a link"), QStringLiteral(".link-")},
        {"a FIFO",
         [](const QString &path) { ASSERT_EQ(::mknod(QFile::encodeName(path).constData(), S_IFIFO | 0600, 0), 0); },
         S_IFIFO, QStringLiteral("it is a FIFO"), QStringLiteral(".fifo-")},
        {"a directory",
         [](const QString &path) {
             ASSERT_TRUE(QDir().mkpath(path));
             writeSettingsBytes(path + QStringLiteral("/inside"), "kept");
         },
         S_IFDIR, QStringLiteral("it is a folder"), QStringLiteral(".folder-")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("Velka/Velka.conf"));
        KRSettingsUserDefaults defaults(path);
        defaults.setObject(QVariantMap{{QStringLiteral("NotificationsEnabled"), false}}, QStringLiteral("Config"));
        ASSERT_TRUE(defaults.synchronize());
        ASSERT_EQ(typeAt(path), mode_t(S_IFREG));

        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
        c.replace(path);
        defaults.setObject(soundOff(), QStringLiteral("Config"));
        EXPECT_TRUE(defaults.synchronize());

        EXPECT_EQ(typeAt(path), mode_t(S_IFREG)) << "a regular file of its own in its place";
        EXPECT_EQ(defaults.setAsideReason(), c.reason);
        EXPECT_TRUE(defaults.setAsidePath().startsWith(path + c.asideWord)) << qPrintable(defaults.setAsidePath());
        EXPECT_EQ(typeAt(defaults.setAsidePath()), c.asideType) << "kept as it was";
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
    {
        KRSettingsUserDefaults first(target);
        first.setObject(soundOff(), QStringLiteral("Config"));
        ASSERT_TRUE(first.synchronize());
    }
    const QByteArray targetBytes = contentsOf(target);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);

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
        {
            KRSettingsUserDefaults earlier(path);
            earlier.setObject(soundOff(), QStringLiteral("Config"));
            ASSERT_TRUE(earlier.synchronize());
        }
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
        {"a FIFO", [&] { ASSERT_EQ(::mknod(QFile::encodeName(path).constData(), S_IFIFO | 0600, 0), 0); },
         "not a regular file"},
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
// the next save either.
TEST(KRSettingsUserDefaults, ASaveDoesNotReplaceAFileItCannotRead)
{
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
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("not saved")), 1) << qPrintable(log.text());
    EXPECT_EQ(contentsOf(path), garbage);
}

} // namespace
