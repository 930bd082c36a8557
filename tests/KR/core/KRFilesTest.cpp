/*
 * Exercises the platform helpers against real system state: environment variables, the password
 * database, pipes, bundle metadata and child processes. The directory tests set variables through
 * a scoped helper, so later tests in the same process see the old values. The task tests start a
 * shell that leaves a sleep in its process group, then use /proc to see whether a signal sent
 * through the task also reached the sleep. Expected values come from fixed paths, build macros or
 * the password database, so that lookups are checked against something other than themselves.
 */
#include "KR/core/KRBundle.h"
#include "base/KRLog.h"
#include "KR/core/NSApplication+UX.h"
#include "KR/core/NSBundle+KR.h"
#include "KR/core/NSFileHandle+KR.h"
#include "KR/core/NSFileManager+KR.h"
#include "KR/core/NSFileManager+UX.h"
#include "KR/core/NSTask+KR.h"
#include "KRBuildInfo.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Sets environment variables for the life of the object.
class ScopedEnvironment
{
public:
    // Restores in reverse order of the calls to set(), so a variable set twice ends with its first
    // saved value. With HOME=/a, then set to /b and /c, the saved values are /a and /b; going
    // backwards puts back /b, then /a.
    ~ScopedEnvironment()
    {
        for (auto it = m_Saved.crbegin(); it != m_Saved.crend(); ++it) {
            // An empty optional means the variable did not exist before. It is removed then,
            // because putting back an empty string would leave it set.
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    void set(const char *name, const QString &value)
    {
        // The old value must be recorded before qputenv overwrites it.
        m_Saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        qputenv(name, value.toLocal8Bit());
    }

private:
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_Saved;
};

// Reads the home directory from the password database by user id, so changing HOME does not affect
// it. Returns an empty string when the user has no entry, which the caller has to rule out.
QString realHome()
{
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_dir) : QString();
}

TEST(KRStandardDirectories, SearchPathsFollowTheEnvironmentAndRealOnesThePasswordDatabase)
{
    QTemporaryDir dir;
    // Declared after the directory and so destroyed first: the variables are restored before the
    // paths they point to are deleted.
    ScopedEnvironment environment;
    const QString fakeHome = dir.filePath(QStringLiteral("home"));
    environment.set("HOME", fakeHome);
    environment.set("XDG_CACHE_HOME", dir.filePath(QStringLiteral("container/caches")));
    environment.set("XDG_DATA_HOME", dir.filePath(QStringLiteral("container/data")));
    environment.set("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config"))); // no user-dirs.dirs there

    const QString real = realHome();
    ASSERT_FALSE(real.isEmpty());
    // If both homes were equal, the rows below could not tell a "real" lookup from one that
    // follows HOME.
    ASSERT_NE(real, fakeHome);
    EXPECT_EQ(KR::homeDirectory(), fakeHome);
    EXPECT_EQ(KR::homeDirectoryReal(), real);

    struct Case
    {
        const char *what;
        std::optional<QString> path;
        QString expected;
    };
    // cleanPath removes doubled slashes. A home of "/" would give "//.cache" here, and the
    // comparison needs "/.cache".
    const auto at = [&](const QString &base, const char *rest) { return QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(rest)); };
    // The user caches and application support follow their XDG variables, while the library,
    // applications and the document folders hang off HOME. The "real" rows ignore both and use the
    // default subdirectories of the password database's home.
    const Case cases[] = {
        {"user caches", KR::userCachesDirectory(), dir.filePath(QStringLiteral("container/caches"))},
        {"real user caches", KR::userCachesDirectoryReal(), at(real, ".cache")},
        {"user application support", KR::userApplicationSupportDirectory(), dir.filePath(QStringLiteral("container/data"))},
        {"real user application support", KR::userApplicationSupportDirectoryReal(), at(real, ".local/share")},
        {"user library", KR::userLibraryDirectory(), at(fakeHome, ".local")},
        {"real user library", KR::userLibraryDirectoryReal(), at(real, ".local")},
        {"user applications", KR::userApplicationsDirectory(), at(fakeHome, ".local/bin")},
        {"real user applications", KR::userApplicationsDirectoryReal(), at(real, ".local/bin")},
        {"user downloads", KR::userDownloadsDirectory(), at(fakeHome, "Downloads")},
        {"real user downloads", KR::userDownloadsDirectoryReal(), at(real, "Downloads")},
        {"user documents", KR::userDocumentsDirectory(), at(fakeHome, "Documents")},
        {"real user documents", KR::userDocumentsDirectoryReal(), at(real, "Documents")},
        {"user desktop", KR::userDesktopDirectory(), at(fakeHome, "Desktop")},
        {"real user desktop", KR::userDesktopDirectoryReal(), at(real, "Desktop")},
        {"user public", KR::userPublicDirectory(), at(fakeHome, "Public")},
        {"real user public", KR::userPublicDirectoryReal(), at(real, "Public")},
        {"users", KR::usersDirectory(), QStringLiteral("/home")},
        {"library", KR::libraryDirectory(), QStringLiteral("/usr/local")},
        {"system library", KR::systemLibraryDirectory(), QStringLiteral("/usr")},
        {"application support", KR::applicationSupportDirectory(), QStringLiteral("/usr/local/share")},
        {"applications", KR::applicationsDirectory(), QStringLiteral("/usr/local/bin")},
        {"caches", KR::cachesDirectory(), QStringLiteral("/var/cache")},
    };
    for (const Case &c : cases) {
        // Stops before the dereference below if a lookup gave no path.
        ASSERT_TRUE(c.path) << c.what;
        EXPECT_EQ(*c.path, c.expected) << c.what;
    }
    // This lookup has no path to offer, which is reported as an empty optional instead of an empty
    // string.
    EXPECT_FALSE(KR::systemCachesDirectory());

    // With false as the last argument the user's entry keeps its tilde. The order is user, local,
    // system, and the network domain adds nothing although the mask covers it.
    EXPECT_EQ(KR::pathsForDirectories(KRLibraryDirectory, KRAllDomainsMask, false),
              (QStringList{"~/.local", "/usr/local", "/usr"}));
    // Two domains are asked for but one path comes back: the local one, ahead of the system one.
    EXPECT_EQ(KR::pathForDirectory(KRApplicationSupportDirectory, KRLocalDomainMask | KRSystemDomainMask, true),
              QStringLiteral("/usr/local/share"));
    EXPECT_TRUE(KR::pathsForDirectories(KRLibraryDirectory, KRNetworkDomainMask, true).isEmpty());
}

TEST(KRStandardDirectories, DirectoryTests)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    // Opening for writing creates the empty file; the temporary QFile closes it at the end of the
    // statement.
    QFile(file).open(QIODevice::WriteOnly);
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(dir.path(), link));

    struct Case
    {
        QString path;
        bool directory;
        bool notDirectory;
    };
    // The two predicates are not opposites: for a missing or empty path both are false, since the
    // second also requires that something exists there. A link to a directory counts as a
    // directory.
    for (const Case &c : {Case{dir.path(), true, false}, Case{file, false, true}, Case{link, true, false},
                          Case{dir.filePath(QStringLiteral("missing")), false, false}, Case{QString(), false, false}}) {
        EXPECT_EQ(KR::directoryExistsAtPath(c.path), c.directory) << c.path.toStdString();
        EXPECT_EQ(KR::notDirectoryExistsAtPath(c.path), c.notDirectory) << c.path.toStdString();
    }
}

TEST(KRFileHandle, DupWritesThroughAndClosesOnlyItsDuplicate)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        // The inner scope ends the handle's life before the pipe is read, which the end-of-file
        // check below depends on.
        auto handle = KR::dup(fds[1]);
        ASSERT_TRUE(handle);
        EXPECT_TRUE(handle->isWritable());
        EXPECT_FALSE(handle->isReadable());
        ::close(fds[1]); // the duplicate keeps the pipe open
        EXPECT_EQ(handle->write("abc", 3), 3);
    }
    char buffer[8];
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 3);
    // A read returns 0 only once no write end is open. If the handle left its descriptor open,
    // this call would block instead of failing.
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 0); // the duplicate was closed
    ::close(fds[0]);
    EXPECT_FALSE(KR::dup(-1));
}

TEST(KRBundleInfo, VersionStringsFallBack)
{
    struct Case
    {
        QVariantMap info;
        QString shortVersion;
        QString version;
    };
    // Without any keys both versions are zeros. With only the short version, the full one is that
    // plus ".0", so "2.1" gives "2.1.0"; an explicit CFBundleVersion is used unchanged.
    const Case cases[] = {
        {{}, "0.0.0", "0.0.0.0"},
        {{{"CFBundleShortVersionString", "2.1"}}, "2.1", "2.1.0"},
        {{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "2.1.3.201912171"}}, "2.1", "2.1.3.201912171"},
    };
    for (const Case &c : cases) {
        const KRBundle bundle(c.info);
        EXPECT_EQ(KR::shortVersionString(bundle), c.shortVersion);
        EXPECT_EQ(KR::versionString(bundle), c.version);
    }

    // The second map holds localized values. They win over the first map, which still answers for
    // keys that have no localized value.
    const KRBundle localized({{"CFBundleDisplayName", "Plain"}, {"VLKVersionString", "1"}}, {{"CFBundleDisplayName", "Localized"}});
    EXPECT_EQ(localized.objectForInfoDictionaryKey(QStringLiteral("CFBundleDisplayName")), QVariant(QStringLiteral("Localized")));
    EXPECT_EQ(localized.objectForInfoDictionaryKey(QStringLiteral("VLKVersionString")), QVariant(QStringLiteral("1")));
    EXPECT_FALSE(localized.objectForInfoDictionaryKey(QStringLiteral("Missing")).isValid());
}

TEST(KRBundleInfo, MainBundleComesFromTheBuild)
{
    EXPECT_EQ(KR::shortVersionString(), QStringLiteral(KR_APPLICATION_VERSION));
    EXPECT_EQ(KR::versionString(), QStringLiteral(KR_APPLICATION_BUNDLE_VERSION));
    EXPECT_EQ(KR::versionString().split(QLatin1Char('.')).size(), 4);
    EXPECT_EQ(KR::name(), QStringLiteral("Velka"));
    EXPECT_EQ(KR::localizedName(), QStringLiteral("Velka"));
    EXPECT_EQ(KR::version(), QStringLiteral(KR_APPLICATION_VERSION));
    EXPECT_EQ(KR::localizedVersion(), QStringLiteral(KR_APPLICATION_VERSION));

    KRTest::LogCapture log(KRLogLevelNotice); // written whatever the level
    KR::dumpToLogNameAndVersion();
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("Velka: " KR_APPLICATION_VERSION)}));
}

// Whether the process is gone (or a zombie nobody has reaped yet).
bool processEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself contain some, so the last one is
    // searched for. In "123 (sleep) Z 1" it is at index 10 and the state letter at 12.
    const qsizetype close = text.lastIndexOf(')');
    // An empty read also counts as ended, as the process may disappear between the open and the
    // read.
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// Starts "sh" that starts a background sleep in its group, prints the sleep's
// pid and then runs the given tail. Returns the task and the sleep's pid.
std::pair<std::shared_ptr<KRTask>, pid_t> launchGroup(const QString &tail)
{
    int fds[2];
    // O_CLOEXEC keeps the pipe's original descriptors from staying open in the programs started.
    // On failure the caller gets a null task and pid 0, which its assertions catch.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    auto task = KR::launchedTaskWithLaunchPath(QStringLiteral("/bin/sh"),
                                               {QStringLiteral("-c"), QStringLiteral("sleep 60 >/dev/null 2>&1 & echo $!; ") + tail},
                                               fds[1]);
    ::close(fds[1]);
    QByteArray line;
    char c;
    // Reads up to the newline after the pid. With the parent's write end closed, a shell that dies
    // before printing gives end of file instead of a hang, and the empty line converts to pid 0.
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(fds[0]);
    return {task, static_cast<pid_t>(line.toLong())};
}

TEST(KRTaskGroup, HupReachesTheWholeGroupOfARunningTask)
{
    // "wait" keeps the shell alive as long as its sleep, so the task is still running when the
    // signal is sent.
    auto [task, sleeper] = launchGroup(QStringLiteral("wait"));
    ASSERT_TRUE(task);
    ASSERT_GT(sleeper, 0);
    // The task leads its own group: the sleep's group id is the shell's pid.
    EXPECT_EQ(::getpgid(sleeper), task->processIdentifier());
    EXPECT_TRUE(task->isRunning());

    KR::hup(*task);
    task->waitUntilExit();
    EXPECT_TRUE(task->wasTerminatedBySignal());
    // For a task ended by a signal the status is the signal number; for a normal exit it is the
    // exit code, such as the 3 in the next test.
    EXPECT_EQ(task->terminationStatus(), SIGHUP);
    // The sleep is the shell's child, not ours, so it can't be waited for directly and is polled.
    EXPECT_TRUE(KRTest::waitFor([sleeper = sleeper] { return processEnded(sleeper); }));
}

TEST(KRTaskGroup, AnEndedTaskIsSentNothing)
{
    // The shell exits at once while its sleep lives on, so the group still exists after the task
    // has ended.
    auto [task, sleeper] = launchGroup(QStringLiteral("exit 3"));
    ASSERT_TRUE(task);
    ASSERT_GT(sleeper, 0);
    task->waitUntilExit();
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(task->terminationStatus(), 3);

    KR::kill(*task);
    KR::hup(*task);
    EXPECT_FALSE(processEnded(sleeper)); // the group's other member was not signalled
    ::killpg(task->processIdentifier(), SIGKILL); // clean up the sleep we started
    EXPECT_TRUE(KRTest::waitFor([sleeper = sleeper] { return processEnded(sleeper); }));
}

TEST(KRTaskGroup, OutputCollectsStdoutAndStderrAsUTF8)
{
    EXPECT_EQ(KR::getTaskOutputWithLaunchPath(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2")}),
              QStringLiteral("out\nerr\n"));
    // The shell's printf turns the octal escapes into bytes C3 A9, the UTF-8 form of é.
    EXPECT_EQ(KR::getTaskOutputWithLaunchPath(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf 'caf\\303\\251'")}),
              QStringLiteral("café"));
    // Byte FF can't occur in UTF-8, so the whole output is refused instead of being returned with
    // a replacement character.
    EXPECT_FALSE(KR::getTaskOutputWithLaunchPath(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '\\377'")}));
    EXPECT_FALSE(KR::getTaskOutputWithLaunchPath(QStringLiteral("/nonexistent/program"), {}));

    KRErrorOpt error;
    EXPECT_FALSE(KRTask::launch(QStringLiteral("/nonexistent/program"), {}, -1, &error));
    ASSERT_TRUE(error);
    // Launch failures carry the errno value added to KRErrorPOSIXBase, so the cause can be
    // recovered from the code.
    EXPECT_EQ(error->code(), KRErrorPOSIXBase + ENOENT);
}

} // namespace
