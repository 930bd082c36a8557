// The single-instance hand-over of links over a local socket, and the
// desktop entries of the URL scheme and of a login item.
#include "platform/KRLocalURLIntake.h"
#include "platform/KRLoginItems.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct IntakeFixture : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Hands the links over from another thread (the handing-over program
    // blocks; this thread's loop serves the intake meanwhile).
    bool handOver(const QStringList &links)
    {
        std::atomic<int> result{-1};
        std::unique_ptr<QThread> thread(QThread::create([&] {
            result = KRLocalURLIntake::handOver(socketPath, links, 5000) ? 1 : 0;
        }));
        thread->start();
        const bool done = KRTest::waitFor([&] { return result >= 0; });
        thread->wait();
        return done && result == 1;
    }

    QTemporaryDir dir;
    QString socketPath = dir.filePath(QStringLiteral("url.sock"));
};

TEST_F(IntakeFixture, TheRunningProgramReceivesTheLaunchLinksThenHandedOverOnes)
{
    KRLocalURLIntake intake(socketPath, {QStringLiteral("velka://launch")});
    QStringList received;
    ASSERT_TRUE(intake.start([&](const QString &text) { received << text; }));
    EXPECT_TRUE(received.isEmpty()) << "never inside start()";
    ASSERT_TRUE(KRTest::waitFor([&] { return received.size() == 1; }));

    EXPECT_TRUE(handOver({QStringLiteral("velka://scan?path=/tmp"), QStringLiteral("https://example.com/x")}));
    ASSERT_TRUE(KRTest::waitFor([&] { return received.size() == 3; }));
    EXPECT_EQ(received, (QStringList{QStringLiteral("velka://launch"), QStringLiteral("velka://scan?path=/tmp"),
                                     QStringLiteral("https://example.com/x")}))
        << "texts as they come: the receiver judges them";

    EXPECT_TRUE(handOver({})) << "a second start without links still finds the running one";
    ASSERT_TRUE(KRTest::waitFor([&] { return received.size() == 4; }));
    EXPECT_EQ(received.last(), QString()) << "a start with nothing to open arrives as one empty text";

    // A second program cannot listen while this one does.
    KRLocalURLIntake second(socketPath);
    EXPECT_FALSE(second.start([](const QString &) {}));
    EXPECT_TRUE(intake.isListening());

    intake.stop();
    EXPECT_FALSE(handOver({QStringLiteral("velka://late")})) << "nobody listens: the caller runs itself";
    EXPECT_EQ(received.size(), 4);
}

TEST_F(IntakeFixture, AStaleSocketIsReplacedAndAFloodEndsTheConnection)
{
    {
        // A socket file left by a program that crashed.
        KRLocalURLIntake crashed(socketPath);
        ASSERT_TRUE(crashed.start([](const QString &) {}));
    }
    QFile stale(socketPath);
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // the file stays after a crash
    }
    KRLocalURLIntake intake(socketPath);
    QStringList received;
    ASSERT_TRUE(intake.start([&](const QString &text) { received << text; }));

    QLocalSocket flood;
    flood.connectToServer(socketPath);
    ASSERT_TRUE(flood.waitForConnected(5000));
    flood.write(QByteArray(KRLocalURLIntake::kMaxLine + 2, 'a'));
    EXPECT_TRUE(KRTest::waitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(received.isEmpty());

    QStringList many;
    for (int i = 0; i < KRLocalURLIntake::kMaxLinks + 1; ++i)
        many << QStringLiteral("velka://%1").arg(i);
    EXPECT_FALSE(handOver(many));
    EXPECT_EQ(received.size(), KRLocalURLIntake::kMaxLinks) << "the rest is refused with the connection";
    EXPECT_TRUE(handOver({QStringLiteral("velka://after")})) << "the intake goes on";
}

TEST(KRLocalURLIntake, TheDesktopEntryNamesTheSchemeAndQuotesTheProgram)
{
    EXPECT_EQ(KRLocalURLIntake::execArgument(QStringLiteral("/usr/bin/velka")), QStringLiteral("/usr/bin/velka"));
    EXPECT_EQ(KRLocalURLIntake::execArgument(QStringLiteral("/opt/My Apps/velka")),
              QStringLiteral("\"/opt/My Apps/velka\""));
    EXPECT_EQ(KRLocalURLIntake::execArgument(QStringLiteral("/opt/a$b/100%/velka")),
              QStringLiteral("\"/opt/a\\\\$b/100%%/velka\""));
    const QString entry = KRLocalURLIntake::desktopEntry(QStringLiteral("/usr/bin/velka"));
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=/usr/bin/velka %u\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=x-scheme-handler/velka;\n")));
    EXPECT_EQ(KRLocalURLIntake::launchLinks({QStringLiteral("/usr/bin/velka"), QStringLiteral("--suite"),
                                             QStringLiteral("VELKA://x"), QStringLiteral("https://y"),
                                             QStringLiteral("velka:z")}),
              (QStringList{QStringLiteral("VELKA://x"), QStringLiteral("velka:z")}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("share/applications"));
    QString error;
    ASSERT_TRUE(KRLocalURLIntake::installDesktopEntry(folder, QStringLiteral("/usr/bin/velka"), &error))
        << error.toStdString();
    const QString path = folder + QStringLiteral("/velka-url-handler.desktop");
    EXPECT_EQ(readFile(path), entry.toUtf8());
    EXPECT_TRUE(KRLocalURLIntake::installDesktopEntry(folder, QStringLiteral("/usr/bin/velka"), &error));
    EXPECT_FALSE(KRLocalURLIntake::installDesktopEntry(folder, QStringLiteral("velka"), &error));
    EXPECT_FALSE(KRLocalURLIntake::installDesktopEntry(folder, QStringLiteral("/usr/bin/velka\nExec=/bin/sh"), &error));
    EXPECT_EQ(readFile(path), entry.toUtf8()) << "a refused path writes nothing";
}

TEST(KRLocalURLIntake, TheSocketFolderIsThisUsersOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    const QString path = KRLocalURLIntake::defaultSocketPath();
    EXPECT_EQ(path, dir.filePath(QStringLiteral("velka/url-handler.sock")));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("velka"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("velka"))).constData(), 0777);
    EXPECT_TRUE(KRLocalURLIntake::defaultSocketPath().isEmpty()) << "others could replace the socket";
    qputenv("XDG_RUNTIME_DIR", saved);
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
}

TEST(KRAutostartLoginItems, SwitchingOnWritesTheEntryAndOffRemovesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("autostart"));
    KRAutostartLoginItems items(folder, QStringLiteral("/usr/bin/velka"));
    const QString path = folder + QStringLiteral("/com.velka.VelkaBasic.LoginLauncher.desktop");
    EXPECT_TRUE(items.setEnabled(QStringLiteral("com.velka.VelkaBasic.LoginLauncher"), false)) << "nothing to remove";
    ASSERT_TRUE(items.setEnabled(QStringLiteral("com.velka.VelkaBasic.LoginLauncher"), true));
    EXPECT_TRUE(readFile(path).contains("\nExec=/usr/bin/velka\n"));
    EXPECT_TRUE(items.setEnabled(QStringLiteral("com.velka.VelkaBasic.LoginLauncher"), true));
    ASSERT_TRUE(items.setEnabled(QStringLiteral("com.velka.VelkaBasic.LoginLauncher"), false));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(items.setEnabled(QStringLiteral("../evil"), true));
    EXPECT_FALSE(items.setEnabled(QStringLiteral(".hidden"), true));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

} // namespace
