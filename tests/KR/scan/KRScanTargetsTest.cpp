/*
 * Tests of the functions that pick what a scan looks at: program directories, programs named in
 * launch lists, mail folders and mounted volumes. The folder tests build a small tree in a
 * temporary directory and pass its path in, so their exact results do not depend on the machine;
 * the list of all known folders, which takes no path, is checked only for repeats. The last test
 * goes the whole way from a fake mount source through the observer to the volume lists.
 */
#include "KR/scan/NSFileManager+KRExec.h"
#include "KR/scan/NSFileManager+KRVolume.h"
#include "KR/sys/KRMountObserver.h"
#include "platform/KRFakeMountSource.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates the parent folders first, because opening a file for writing does not create them.
// ASSERT_TRUE leaves only this helper: a failed open marks the test as failed, but the caller goes
// on.
void writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(KRScanTargets, ExecutableDirectoriesAddAbsolutePathEntries)
{
    // An empty search path leaves just the standard list, which serves below as the base that the
    // extra entries are appended to.
    const QStringList standard = KR::systemExecDirectories(QString());
    EXPECT_EQ(standard.first(), QStringLiteral("/bin"));
    EXPECT_TRUE(standard.contains(QStringLiteral("/usr/local/bin")));
    // Of the seven entries two are added. The empty one, "." and "bin" are not absolute, /usr/bin
    // adds nothing, and /opt/tools/bin/ is the first entry again once its trailing slash is gone.
    const QStringList withPath =
        KR::systemExecDirectories(QStringLiteral("/opt/tools/bin::.:bin:/usr/bin:/opt/tools/bin/:/snap/bin"));
    EXPECT_EQ(withPath, standard + (QStringList{QStringLiteral("/opt/tools/bin"), QStringLiteral("/snap/bin")}));
}

TEST(KRScanTargets, ProgramsOfLaunchLists)
{
    // A desktop entry counts only inside [Desktop Entry], a unit only inside [Service]. In a
    // desktop entry \s stands for a space, so the unquoted /opt/My\sApp/run splits there and gives
    // /opt/My. In the unit with several lines the prefixes -, @ and !! are stripped, ExecStop is
    // not a start, and the empty ExecStart= at the end neither adds a program nor drops the
    // earlier ones.
    const struct
    {
        const char *name;
        const char *contents;
        // Expected programs in the order of the file, each once; relative programs are left out.
        QStringList programs;
    } cases[] = {
        {"desktop entry", "[Desktop Entry]\nType=Application\nExec=/usr/bin/agent --start %U\n", {"/usr/bin/agent"}},
        {"quoted desktop program", "[Desktop Entry]\nExec=\"/opt/My App/run\" -x\n", {"/opt/My App/run"}},
        {"escaped space", "[Desktop Entry]\nExec=/opt/My\\sApp/run\n", {"/opt/My"}},
        {"relative desktop program", "[Desktop Entry]\nExec=agent --start\n", {}},
        {"Exec outside its group", "[Desktop Action new]\nExec=/usr/bin/other\n", {}},
        {"unit with prefixes and several lines",
         "[Unit]\nDescription=x\nExecStart=/not/this\n[Service]\nExecStartPre=-/usr/sbin/prep arg\nExecStart=@/usr/sbin/daemon daemon -f\n"
         "ExecStartPost=!!/usr/bin/post\nExecStop=/usr/bin/stop\nExecStart=\n",
         {"/usr/sbin/prep", "/usr/sbin/daemon", "/usr/bin/post"}},
        {"continued unit line", "[Service]\nExecStart=/usr/bin/long \\\n  --option\n", {"/usr/bin/long"}},
        {"quoted unit program", "[Service]\nExecStart='/opt/a b/d' x\n", {"/opt/a b/d"}},
        {"relative unit program", "[Service]\nExecStart=daemon -f\n", {}},
        {"comments and junk", "# [Service]\nExecStart=/x\n\x01\x02garbage=\n[Service\n", {}},
        {"not a launch list", "<?xml version=\"1.0\"?><plist/>", {}},
        {"same program twice", "[Service]\nExecStartPre=/usr/bin/a\nExecStart=/usr/bin/a\n", {"/usr/bin/a"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KR::executablePathsFromLaunchList(QByteArray(c.contents)), c.programs) << c.name;
}

TEST(KRScanTargets, LaunchListFoldersAndTheirPrograms)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString users = root.filePath(QStringLiteral("home"));
    writeFile(users + QStringLiteral("/alice/.config/autostart/sync.desktop"), "[Desktop Entry]\nExec=/usr/bin/sync-client\n");
    writeFile(users + QStringLiteral("/alice/.config/systemd/user/default.target.wants/agent.service"),
              "[Service]\nExecStart=/usr/bin/agent\n");
    // Names the same program as agent.service, so the result below must list /usr/bin/agent once.
    writeFile(users + QStringLiteral("/alice/.config/systemd/user/other.service"), "[Service]\nExecStart=/usr/bin/agent\n");
    // Launch lists directly in the user folder or outside .config are not looked at.
    writeFile(users + QStringLiteral("/bob/autostart/x.desktop"), "[Desktop Entry]\nExec=/usr/bin/x\n");
    writeFile(users + QStringLiteral("/bob/.local/share/autostart/y.desktop"), "[Desktop Entry]\nExec=/usr/bin/y\n");
    // A plain file among the user folders must not be taken for a user.
    writeFile(users + QStringLiteral("/stray-file"), "not a folder");
    // A huge file is skipped.
    writeFile(users + QStringLiteral("/alice/.config/autostart/huge.desktop"),
              QByteArray("[Desktop Entry]\nExec=/usr/bin/huge\n") + QByteArray(2 * 1024 * 1024, '#'));

    const QStringList folders = KR::allUsersKnownPlistDirectories(users);
    EXPECT_EQ(folders, (QStringList{users + QStringLiteral("/alice/.config/autostart"),
                                    users + QStringLiteral("/alice/.config/systemd/user")}));
    // This function looks directly inside the folder it is given. So it finds bob/autostart when
    // handed bob's folder, although the search over all users above does not list it.
    EXPECT_TRUE(KR::plistDirectoriesInDir(users + QStringLiteral("/bob")).contains(users + QStringLiteral("/bob/autostart")));
    EXPECT_TRUE(KR::plistDirectoriesInDir(root.filePath(QStringLiteral("missing"))).isEmpty());

    // The programs come out sorted, not in folder order: the autostart folder with sync-client is
    // first in the list, yet agent leads.
    EXPECT_EQ(KR::allKnownAutorunExecutables(folders), (QStringList{"/usr/bin/agent", "/usr/bin/sync-client"}));
    EXPECT_TRUE(KR::allKnownAutorunExecutables({root.filePath(QStringLiteral("missing"))}).isEmpty());

    // Every list names each folder once (whatever this machine has).
    const QStringList all = KR::allKnownPlistDirectories();
    // A set drops repeats, so equal sizes mean that no folder came twice.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size());
}

TEST(KRScanTargets, MailFoldersThatExist)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EXPECT_TRUE(KR::allKnownMailDirectories(home.path()).isEmpty());
    QDir(home.path()).mkpath(QStringLiteral("Maildir"));
    QDir(home.path()).mkpath(QStringLiteral(".thunderbird"));
    // The right name is not enough: this plain file must stay out of the result.
    writeFile(home.filePath(QStringLiteral("Mail")), "a file, not a folder");
    // The order is a fixed one, not alphabetical: by character code ".thunderbird" would come
    // before "Maildir".
    EXPECT_EQ(KR::allKnownMailDirectories(home.path()),
              (QStringList{home.filePath(QStringLiteral("Maildir")), home.filePath(QStringLiteral(".thunderbird"))}));
    EXPECT_TRUE(KR::allKnownMailDirectories(QString()).isEmpty());
}

TEST(KRScanTargets, VolumesAndNetworkVolumes)
{
    // The root is listed even when no volume is known, but it is not a network volume.
    EXPECT_EQ(KR::allKnownVolumes({}), QStringList{"/"});
    EXPECT_TRUE(KR::allKnownNetworkVolumes({}).isEmpty());

    // Unsorted on purpose, with one path twice, one trailing slash and one empty path. The lists
    // below are sorted, name /media/usb once, turn /mnt/share/ into /mnt/share, keep "/" as it is
    // and drop the empty path.
    const QList<KRVolumeInfo> volumes = {
        {QStringLiteral("/media/usb"), false},
        {QStringLiteral("/mnt/share/"), true},
        {QStringLiteral("/"), false},
        {QStringLiteral("/mnt/nfs"), true},
        {QString(), true},
        {QStringLiteral("/media/usb"), false},
    };
    EXPECT_EQ(KR::allKnownVolumes(volumes), (QStringList{"/", "/media/usb", "/mnt/nfs", "/mnt/share"}));
    EXPECT_EQ(KR::allKnownNetworkVolumes(volumes), (QStringList{"/mnt/nfs", "/mnt/share"}));
}

TEST(KRScanTargets, VolumesOfTheMountObserver)
{
    auto source = std::make_shared<KRFakeMountSource>();
    KRDiskDescription root;
    root.volumeUUID = QStringLiteral("6F1B2C3D-0000-4000-8000-000000000001");
    root.volumePath = QStringLiteral("/");
    root.fileSystemType = QStringLiteral("ext4");
    root.device = QStringLiteral("sda1");
    // The share has no volume UUID, yet the observer must hold it too, or the wait below would not
    // reach two volumes.
    KRDiskDescription share;
    share.volumePath = QStringLiteral("/mnt/share");
    share.fileSystemType = QStringLiteral("nfs4");
    share.source = QStringLiteral("server:/export");
    share.network = true;
    source->setPresent({root, share});
    auto observer = KRMountObserver::create(source);
    ASSERT_TRUE(observer);
    // Volumes already present reach the observer on later turns of the loop, so its set has to be
    // waited for.
    ASSERT_TRUE(KRTest::waitFor([&] { return observer->mounted().size() == 2; }));

    const QList<KRVolumeInfo> volumes = KR::mountedVolumes(*observer);
    EXPECT_EQ(KR::allKnownVolumes(volumes), (QStringList{"/", "/mnt/share"}));
    EXPECT_EQ(KR::allKnownNetworkVolumes(volumes), QStringList{"/mnt/share"});
}
