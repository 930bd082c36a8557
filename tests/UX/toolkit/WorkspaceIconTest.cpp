// The desktop's icons as the workspace gives them: a file's by its kind,
// an application's from its desktop entry. Whatever stands at the paths
// (a FIFO, a device, a huge file) is never waited on.
#include "UX/toolkit/UXWorkspace.h"
#include "tests/support/FifoTrap.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a throwaway desktop in a temporary directory and asks one UXWorkspace for icons out of
// it. SetUp() points the XDG variables at that directory, so the entries come from writeEntry()
// and not from the machine's own applications. The tests put FIFOs and devices among the paths,
// ask for each icon, and look at the traps last, once every lookup has had its chance to open one.
class WorkspaceIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        m_OldDataHome = qgetenv("XDG_DATA_HOME");
        m_OldDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("share")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(path("none")));
    }
    void TearDown() override
    {
        // qgetenv() gives an empty array for an unset variable, so one that was unset comes back
        // as empty, which the XDG base directory specification treats alike.
        qputenv("XDG_DATA_HOME", m_OldDataHome);
        qputenv("XDG_DATA_DIRS", m_OldDataDirs);
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    // A failed ASSERT leaves only this helper: the test is marked as failed but goes on.
    void write(const QString &name, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(name)).path()));
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void writeEntry(const QString &identifier, const QString &icon)
    {
        write(QStringLiteral("share/applications/%1.desktop").arg(identifier),
              "[Desktop Entry]\nType=Application\nName=Tool\nExec=/bin/true\nIcon=" + icon.toUtf8() + "\n");
    }

    QTemporaryDir dir;
    // Constructed before SetUp() runs, so the redirected variables count only if they are read at
    // the lookup.
    UXWorkspace workspace;

private:
    QByteArray m_OldDataHome;
    QByteArray m_OldDataDirs;
};

TEST_F(WorkspaceIconTest, AFilesIconComesFromItsKindWithoutOpeningIt)
{
    FifoTrap trap;
    ASSERT_TRUE(trap.make(path(QStringLiteral("pipe.png"))));
    write(QStringLiteral("notes.txt"), "text");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder"))));
    for (const QString &file : {path(QStringLiteral("pipe.png")), path(QStringLiteral("notes.txt")),
                                path(QStringLiteral("folder")), QStringLiteral("/dev/zero"),
                                path(QStringLiteral("missing"))}) {
        const QImage icon = workspace.iconForFile(file, QSizeF(16, 16));
        EXPECT_FALSE(icon.isNull()) << file.toStdString() << ": at least the generic document";
        // The logical size is compared: at a pixel ratio of 2, an image of 32 x 32 pixels passes
        // as well.
        EXPECT_EQ(icon.deviceIndependentSize().toSize(), QSize(16, 16)) << file.toStdString();
    }
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";
}

TEST_F(WorkspaceIconTest, AnApplicationsIconFileIsReadBoundedAndNamesNoOtherPath)
{
    FifoTrap trap;
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(QColor(220, 30, 30));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("icons"))));
    ASSERT_TRUE(red.save(path(QStringLiteral("icons/red.png"))));
    ASSERT_TRUE(trap.make(path(QStringLiteral("icons/pipe.png"))));
    // Only 40,000 pixels of one colour, so the file stays small; the side of 4000 is what sets it
    // apart from the icon that is accepted.
    QImage huge(4000, 10, QImage::Format_ARGB32);
    huge.fill(Qt::blue);
    ASSERT_TRUE(huge.save(path(QStringLiteral("icons/wide.png"))));

    writeEntry(QStringLiteral("red"), path(QStringLiteral("icons/red.png")));
    writeEntry(QStringLiteral("pipe"), path(QStringLiteral("icons/pipe.png")));
    writeEntry(QStringLiteral("wide"), path(QStringLiteral("icons/wide.png")));
    writeEntry(QStringLiteral("zero"), QStringLiteral("/dev/zero"));
    // From share/applications this leads to icons/red.png, which exists and is accepted by its
    // absolute path, so a null icon shows that the relative name was refused, not that nothing was
    // found.
    writeEntry(QStringLiteral("relative"), QStringLiteral("../../icons/red.png"));
    // Made after the entries, whose write() creates share/applications.
    ASSERT_TRUE(trap.make(path(QStringLiteral("share/applications/fifo.desktop"))));

    const QImage icon = workspace.iconForApplication(QStringLiteral("red"), QSizeF(32, 32));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(220, 30, 30));
    for (const char *identifier : {"pipe", "wide", "zero", "relative", "fifo", "missing"})
        EXPECT_TRUE(workspace.iconForApplication(QString::fromLatin1(identifier), QSizeF(32, 32)).isNull())
            << identifier;
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";
}

} // namespace
