// The settings file's saves: a whole new file in the same folder that takes
// the settings file's place in one rename, and only ever where a regular
// file (or nothing) is; whatever else is found there at a save is set aside
// as at start and never written through.
#include "platform/KRUserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    };
    const Case cases[] = {
        {"a link to another file",
         [&](const QString &path) {
             writeSettingsBytes(scratch, scratchBytes);
             ASSERT_EQ(::symlink(QFile::encodeName(scratch).constData(), QFile::encodeName(path).constData()), 0);
         },
         S_IFLNK, QStringLiteral("it is a link")},
        {"a FIFO",
         [](const QString &path) { ASSERT_EQ(::mknod(QFile::encodeName(path).constData(), S_IFIFO | 0600, 0), 0); },
         S_IFIFO, QStringLiteral("it is not a regular file")},
        {"a directory",
         [](const QString &path) {
             ASSERT_TRUE(QDir().mkpath(path));
             writeSettingsBytes(path + QStringLiteral("/inside"), "kept");
         },
         S_IFDIR, QStringLiteral("it is not a regular file")},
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
        EXPECT_TRUE(defaults.setAsidePath().startsWith(path + QStringLiteral(".unreadable-")));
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
    KRSettingsUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Config")).toMap(), soundOff()) << "nothing lost";
    EXPECT_EQ(reread.objectForKey(QStringLiteral("Other")), QStringLiteral("more"));
}

} // namespace
