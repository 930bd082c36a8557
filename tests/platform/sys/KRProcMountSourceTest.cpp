/*
 * Checks how mount table text becomes a set of disks and how changes to that set become reports.
 * Text goes through parseMountInfo() into entries, and disksFromTable() joins these with the links
 * of a disk folder to find UUIDs and labels. A started source does the same on its own and calls
 * back with what differs from its last scan. The first tests use made-up tables and plain files as
 * devices; the last one mounts for real in a private mount namespace.
 */
#include "platform/KRProcMountSource.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A disk folder with udev-style links to plain files standing for devices.
class DiskFolder
{
public:
    DiskFolder()
    {
        QDir(dir.path()).mkpath(QStringLiteral("disk/by-uuid"));
        QDir(dir.path()).mkpath(QStringLiteral("disk/by-label"));
        QDir(dir.path()).mkpath(QStringLiteral("dev"));
    }
    // The file must exist before its path is resolved, since canonicalFilePath() is empty for a
    // missing one. The resolved form is used because the temporary folder may itself lie behind a
    // link, and the table's source has to match what a disk link leads to.
    QString node(const QString &name)
    {
        const QString path = dir.filePath(QStringLiteral("dev/") + name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return QFileInfo(path).canonicalFilePath();
    }
    // The target is stored as given, and a relative one counts from the link's own folder:
    // ../../dev/sdb1 in disk/by-uuid leads to dev/sdb1 beside disk.
    void link(const QString &kind, const QString &name, const QString &target)
    {
        QFile::link(target, dir.filePath(QStringLiteral("disk/") + kind + QLatin1Char('/') + name));
    }
    QString disks() const { return dir.filePath(QStringLiteral("disk")); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

struct Report
{
    QString kind;
    KRDiskDescription disk;
};

// The callbacks keep a reference to the vector, so it must live as long as they may be called. The
// order of the three follows the fields of Callbacks.
KRMountSource::Callbacks recorder(std::vector<Report> &reports)
{
    return {
        [&](const KRDiskDescription &d) { reports.push_back({"appeared", d}); },
        [&](const KRDiskDescription &d) { reports.push_back({"disappeared", d}); },
        [&](const KRDiskDescription &d) { reports.push_back({"changed", d}); },
    };
}

// Builds one mountinfo row. Spaces separate the fields, so one inside the mount point is written
// as \040, as the kernel does. The device number follows the id: rows 1 and 2 get 0:41 and 0:42,
// so two rows of one device have only their source in common.
QByteArray line(int id, const QString &root, const QString &mountPoint, const QString &type, const QString &source)
{
    QByteArray escaped = mountPoint.toUtf8();
    escaped.replace(" ", "\\040");
    return QByteArray::number(id) + " 1 0:" + QByteArray::number(40 + id) + " " + root.toUtf8() + " " + escaped
           + " rw,relatime shared:1 - " + type.toUtf8() + " " + source.toUtf8() + " rw\n";
}

TEST(KRProcMountSource, ParsesTheMountTable)
{
    const QByteArray table = "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                             "28 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw,discard\n"
                             "77 28 8:17 /sub /media/My\\040Stick rw - vfat /dev/sdb1 rw\n"
                             "garbage line\n"
                             "78 28 x:y / /bad rw - ext4 /dev/sdc1 rw\n"
                             "79 28 0:50 / /net/home rw,nosuid - nfs4 server:/export/home rw,vers=4.2\n";
    // Of six rows four remain: the garbage line lacks the fields and x:y is no device number. The
    // rows kept have none or two optional fields before the lone dash, so the type and source must
    // be found from the dash, not by a fixed position.
    const QList<KRMountInfoEntry> entries = KRProcMountSource::parseMountInfo(table);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(0).fileSystemType, "proc");
    EXPECT_EQ(entries.at(1).major, 254u);
    EXPECT_EQ(entries.at(1).source, "/dev/vda");
    EXPECT_EQ(entries.at(1).mountPoint, "/");
    EXPECT_EQ(entries.at(2).root, "/sub");
    EXPECT_EQ(entries.at(2).mountPoint, "/media/My Stick");
    EXPECT_EQ(entries.at(2).minor, 17u);
    EXPECT_EQ(entries.at(3).fileSystemType, "nfs4");
    EXPECT_EQ(entries.at(3).source, "server:/export/home");
}

TEST(KRProcMountSource, DisksOfATable)
{
    DiskFolder folder;
    const QString sdb1 = folder.node("sdb1");
    const QString sdc1 = folder.node("sdc1");
    const QString loose = folder.node("loose");
    folder.link("by-uuid", "0f3c8d5e-1b2a-4c3d-8e9f-a0b1c2d3e4f5", "../../dev/sdb1");
    folder.link("by-uuid", "ABCD-1234", "../../dev/sdc1");
    // In udev link names a blank is written as \x20, which has to be decoded for the volume name,
    // unlike the octal \040 of the mount table.
    folder.link("by-label", "My\\x20Stick", "../../dev/sdc1");

    QByteArray table;
    table += line(1, "/sub", "/mnt/bind", "ext4", sdb1); // a bind mount listed before the whole volume
    table += line(2, "/", "/media/data", "ext4", sdb1);
    table += line(3, "/", "/media/My Stick", "vfat", sdc1);
    table += line(4, "/", "/net/home", "nfs4", "server:/export/home");
    table += line(5, "/", "/run", "tmpfs", "tmpfs");
    table += line(6, "/", "/mnt/loose", "ext4", loose); // neither linked nor a block device
    const auto disks = KRProcMountSource::disksFromTable(KRProcMountSource::parseMountInfo(table),
                                                         KRDiskLinks::read(folder.disks()));
    // Six rows give three disks: the two rows of sdb1 become one, and the tmpfs and the loose file
    // drop out.
    ASSERT_EQ(disks.size(), 3);
    QList<KRDiskDescription> values = disks.values();
    // Sorted by path so that the indices below do not depend on the container's keys. Capitals
    // sort before small letters, so "/media/My Stick" comes before "/media/data".
    std::sort(values.begin(), values.end(), [](auto &a, auto &b) { return a.volumePath < b.volumePath; });

    EXPECT_EQ(values.at(0).volumePath, "/media/My Stick");
    EXPECT_EQ(values.at(0).volumeUUID, "ABCD-1234");
    EXPECT_EQ(values.at(0).volumeName, "My Stick");
    EXPECT_EQ(values.at(0).device, "sdc1");
    EXPECT_FALSE(values.at(0).network);

    EXPECT_EQ(values.at(1).volumePath, "/media/data") << "the whole volume's mount is preferred";
    EXPECT_EQ(values.at(1).volumeUUID, "0f3c8d5e-1b2a-4c3d-8e9f-a0b1c2d3e4f5");
    EXPECT_EQ(values.at(1).device, "sdb1");

    EXPECT_EQ(values.at(2).volumePath, "/net/home");
    // A network share has no device node and no link, so its UUID and device stay empty and its
    // source is what identifies it.
    EXPECT_TRUE(values.at(2).network);
    EXPECT_TRUE(values.at(2).volumeUUID.isEmpty());
    EXPECT_TRUE(values.at(2).device.isEmpty());
    EXPECT_EQ(values.at(2).source, "server:/export/home");
    EXPECT_EQ(values.at(2).fileSystemType, "nfs4");
}

TEST(KRProcMountSource, ReportsTheDifferencesBetweenTables)
{
    DiskFolder folder;
    const QString sdb1 = folder.node("sdb1");
    const QString sdc1 = folder.node("sdc1");
    folder.link("by-uuid", "0f3c8d5e-1b2a-4c3d-8e9f-a0b1c2d3e4f5", "../../dev/sdb1");
    folder.link("by-uuid", "ABCD-1234", "../../dev/sdc1");
    const QString tablePath = folder.path("mountinfo");
    auto writeTable = [&](const QByteArray &text) {
        QFile file(tablePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    writeTable(line(1, "/", "/media/data", "ext4", sdb1) + line(2, "/", "/media/stick", "vfat", sdc1));

    KRProcMountSource source(tablePath, folder.disks());
    std::vector<Report> reports;
    ASSERT_TRUE(source.start(recorder(reports)));
    EXPECT_TRUE(reports.empty()) << "nothing is reported from inside start()";
    // The first scan runs from the event loop, after start() has returned, and reports each disk
    // already mounted as appeared.
    ASSERT_TRUE(KRTest::waitFor([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports.at(0).kind, "appeared");
    EXPECT_EQ(reports.at(1).kind, "appeared");

    // Moved, removed, added; a table read again unchanged reports nothing.
    reports.clear();
    writeTable(line(1, "/", "/media/moved", "ext4", sdb1) + line(3, "/", "/net", "cifs", "//server/share"));
    // rescan() reports before it returns, so the result is checked without a wait. The stick's row
    // is gone, sdb1 has a new mount point and the share is new: three reports.
    source.rescan();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.at(0).kind, "disappeared");
    EXPECT_EQ(reports.at(0).disk.volumeUUID, "ABCD-1234");
    // The disappearance must come first; the other two may come in either order, so they are
    // compared as a map from kind to path.
    std::map<QString, QString> rest{{reports.at(1).kind, reports.at(1).disk.volumePath},
                                    {reports.at(2).kind, reports.at(2).disk.volumePath}};
    EXPECT_EQ(rest, (std::map<QString, QString>{{"changed", "/media/moved"}, {"appeared", "/net"}}));
    reports.clear();
    source.rescan();
    EXPECT_TRUE(reports.empty());

    source.stop();
    writeTable({});
    // Two disks were known at this point, so a source still running would report both as
    // disappeared for the empty table.
    source.rescan();
    EXPECT_TRUE(reports.empty());
}

TEST(KRProcMountSource, WatchesTheMountTableOfAPrivateNamespace)
{
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    // The new namespace starts as a copy whose mounts may still be shared with the original.
    // Making the whole tree private keeps the test's mounts from spreading there, and is needed
    // for MS_MOVE too, which the kernel refuses below a shared mount.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);

    DiskFolder folder;
    // A tmpfs takes any text as its source and the mount table shows it, so this plain file,
    // linked by UUID, can pass for a mounted device.
    const QString node = folder.node("stick");
    folder.link("by-uuid", "ABCD-1234", "../../dev/stick");
    QDir(folder.dir.path()).mkpath("first");
    QDir(folder.dir.path()).mkpath("second");
    // The kernel lists mount points with links resolved, so the expected paths are resolved as
    // well.
    const QByteArray first = QFile::encodeName(QFileInfo(folder.path("first")).canonicalFilePath());
    const QByteArray second = QFile::encodeName(QFileInfo(folder.path("second")).canonicalFilePath());

    KRProcMountSource source(QStringLiteral("/proc/self/mountinfo"), folder.disks());
    std::vector<Report> reports;
    ASSERT_TRUE(source.start(recorder(reports)));
    // Waits for the scan itself and not for a report, since a system without disks of its own
    // would report nothing.
    ASSERT_TRUE(KRTest::waitFor([&] { return source.scanCount() == 1; }));
    reports.clear(); // the system's own disks

    // A small file system whose source names our stand-in device.
    ASSERT_EQ(::mount(QFile::encodeName(node).constData(), first.constData(), "tmpfs", 0, "size=64k"), 0)
        << std::strerror(errno);
    ASSERT_TRUE(KRTest::waitFor([&] { return !reports.empty(); }));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.at(0).kind, "appeared");
    EXPECT_EQ(reports.at(0).disk.volumeUUID, "ABCD-1234");
    EXPECT_EQ(reports.at(0).disk.volumePath, QString::fromUtf8(first));

    // A move keeps the mount and its source and alters only the mount point, so one "changed" is
    // expected and not a disappearance followed by an appearance.
    ASSERT_EQ(::mount(first.constData(), second.constData(), nullptr, MS_MOVE, nullptr), 0) << std::strerror(errno);
    ASSERT_TRUE(KRTest::waitFor([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports.at(1).kind, "changed");
    EXPECT_EQ(reports.at(1).disk.volumePath, QString::fromUtf8(second));

    // The unmount is the last change tested, and it also lets the temporary folder be removed,
    // which a mount inside it would prevent.
    ASSERT_EQ(::umount(second.constData()), 0);
    ASSERT_TRUE(KRTest::waitFor([&] { return reports.size() == 3; }));
    EXPECT_EQ(reports.at(2).kind, "disappeared");
}

} // namespace
