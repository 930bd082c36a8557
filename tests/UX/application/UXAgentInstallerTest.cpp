// The system's installer with a stand-in pkexec and helper in a scratch
// prefix (root's, as an installed helper's folders are): what it runs, what
// each way an installation ends gives the deploy tool, the helpers it
// refuses to run, its time limit, the bounded tail of the error output,
// and its end while an installation runs.
#include "UX/application/UXAgentInstaller.h"

#include "KR/agent/KRAdminRights.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scratch prefix: bin/pkexec and libexec/velka/velka-install-agent, as
// shell scripts; pkexec writes the words it was given, one a line.
class ScratchPrefix
{
public:
    ScratchPrefix()
    {
        QDir(m_Dir.path()).mkpath(QStringLiteral("bin"));
        QDir(m_Dir.path()).mkpath(QStringLiteral("libexec/velka"));
        for (const char *folder : {"", "bin", "libexec", "libexec/velka"})
            ::chmod(QFile::encodeName(m_Dir.filePath(QString::fromLatin1(folder))).constData(), 0755);
    }
    QString path(const QString &name) const { return m_Dir.filePath(name); }
    QString pkexec() const { return m_Dir.filePath(QStringLiteral("bin/pkexec")); }
    QString helper() const { return m_Dir.filePath(QStringLiteral("libexec/velka/velka-install-agent")); }
    QString argumentsFile() const { return m_Dir.filePath(QStringLiteral("pkexec-arguments")); }

    // pkexec records its words, then does what `then` says.
    void writePkexec(const QString &then) const
    {
        write(pkexec(), QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n%2\n").arg(argumentsFile(), then));
    }
    void writeHelper(int exitCode) const { write(helper(), QStringLiteral("exit %1\n").arg(exitCode)); }
    void writeHelper(const QString &body) const { write(helper(), body); }
    QStringList arguments() const
    {
        QFile file(argumentsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void forget() const { QFile::remove(argumentsFile()); }

    static void write(const QString &path, const QString &body)
    {
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body.toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private:
    QTemporaryDir m_Dir;
};

TEST(UXAgentInstaller, RunsTheHelperThroughPkexecAndSaysHowEachAttemptEnded)
{
    ScratchPrefix prefix;
    KRFakeAuthority authority;
    const KRAdminRights rights(KRServiceManagementRightName, &authority);
    enum Part { Both, NoHelper, NoPkexec };
    struct Case
    {
        const char *what;
        Part there;
        const char *pkexecThen; // what the stand-in pkexec does after recording its words
        int helperExit;
        const char *label;
        UXInstallFailure failure; // None: installed
        qint64 code;
        bool pkexecRuns;
    };
    const Case cases[] = {
        {"installed", Both, "exec \"$@\"", 0, "com.velka.agent", UXInstallFailure::None, 0, true},
        {"the dialog dismissed", Both, "exit 126", 0, "com.velka.agent", UXInstallFailure::Canceled, 100013, true},
        {"not authorised", Both, "exit 127", 0, "com.velka.agent", UXInstallFailure::NotAuthorized, 100013, true},
        {"the helper failing", Both, "exec \"$@\"", 3, "com.velka.agent", UXInstallFailure::HelperFailed, 100005, true},
        {"pkexec killed", Both, "kill -9 $$", 0, "com.velka.agent", UXInstallFailure::HelperFailed, 100005, true},
        {"no helper", NoHelper, "exec \"$@\"", 0, "com.velka.agent", UXInstallFailure::HelperMissing, 100002, false},
        {"no pkexec", NoPkexec, "exec \"$@\"", 0, "com.velka.agent", UXInstallFailure::AuthorizationMissing, 100002, false},
        {"a label that is no plain name", Both, "exec \"$@\"", 0, "../x;rm", UXInstallFailure::BadLabel, 100022, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prefix.forget();
        prefix.writePkexec(QString::fromUtf8(c.pkexecThen));
        prefix.writeHelper(c.helperExit);
        if (c.there == NoHelper)
            QFile::remove(prefix.helper());
        if (c.there == NoPkexec)
            QFile::remove(prefix.pkexec());
        const auto installer = UXAgentInstaller::systemInstaller(prefix.helper(), prefix.pkexec());

        const KRErrorOpt lack = installer->unavailability();
        EXPECT_EQ(UXInstallFailureOf(lack), c.there == NoHelper   ? UXInstallFailure::HelperMissing
                                            : c.there == NoPkexec ? UXInstallFailure::AuthorizationMissing
                                                                  : UXInstallFailure::None);

        std::optional<KRErrorOpt> outcome;
        installer->installAgent(QString::fromUtf8(c.label), rights, [&](const KRErrorOpt &error) {
            EXPECT_FALSE(outcome.has_value()) << "called once";
            outcome = error;
        });
        EXPECT_FALSE(outcome.has_value()) << "never inside the call";
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome.has_value(); }, 30000));
        KRTest::drainEvents();

        const KRErrorOpt &error = *outcome;
        EXPECT_EQ(UXInstallFailureOf(error), c.failure);
        EXPECT_EQ(error.has_value(), c.failure != UXInstallFailure::None);
        if (error) {
            EXPECT_EQ(error->domain(), KRPOSIXErrorDomain);
            EXPECT_EQ(error->code(), c.code);
            EXPECT_FALSE(error->localizedDescription().isEmpty());
        }
        if (c.failure == UXInstallFailure::HelperMissing) {
            EXPECT_EQ(error->userInfo().value(UXInstallPathKey).toString(), prefix.helper()) << "where it was looked for";
        } else if (c.failure == UXInstallFailure::AuthorizationMissing) {
            EXPECT_EQ(error->userInfo().value(UXInstallPathKey).toString(), prefix.pkexec());
        } else if (c.failure == UXInstallFailure::HelperFailed) {
            EXPECT_EQ(error->userInfo().value(UXInstallExitCodeKey).toInt(), c.helperExit == 3 ? 3 : -1);
        }
        if (c.pkexecRuns) {
            EXPECT_EQ(prefix.arguments(),
                      QStringList({prefix.helper(), QStringLiteral("install"), QStringLiteral("com.velka.agent")}));
        } else {
            EXPECT_TRUE(prefix.arguments().isEmpty()) << "nothing is run";
        }
    }
}

// The helper runs as root: one that anyone but root could have changed,
// or one that only points at another file, is never handed to pkexec.
TEST(UXAgentInstaller, RefusesAHelperThatOthersThanRootCouldHaveChanged)
{
    ScratchPrefix prefix;
    KRFakeAuthority authority;
    const KRAdminRights rights(KRServiceManagementRightName, &authority);
    const QString open = prefix.path(QStringLiteral("open"));
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    const QString velka = prefix.path(QStringLiteral("libexec/velka"));
    const QString libexec = prefix.path(QStringLiteral("libexec"));
    // A sticky folder anyone may write, as /tmp, above the helper's way.
    const QString sticky = prefix.path(QStringLiteral("sticky"));
    QDir().mkpath(sticky);
    ::chmod(QFile::encodeName(sticky).constData(), 01777);
    // The helper looked for through a link to its folder, made by owner in place.
    const QString linked = QStringLiteral("/velka/velka-install-agent");
    const auto linkToVelka = [&](const QString &place, uid_t owner) {
        QFile::remove(place + QStringLiteral("/velka"));
        ASSERT_TRUE(QFile::link(velka, place + QStringLiteral("/velka")));
        ASSERT_EQ(::lchown(QFile::encodeName(place + QStringLiteral("/velka")).constData(), owner, 0), 0);
    };
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        UXInstallUntrusted why;
        QString folder;
        QString helper = QString(); // the path looked for; empty: the helper's own
    };
    // Beside bin, a good helper that the paths below would name if their
    // text were cleaned before their links were followed.
    ScratchPrefix::write(prefix.path(QStringLiteral("bin/velka-install-agent")), QStringLiteral("exit 0\n"));
    QDir().mkpath(open + QStringLiteral("/sub"));
    QDir().mkpath(velka + QStringLiteral("/deeper"));
    ScratchPrefix::write(open + QStringLiteral("/velka-install-agent"), QStringLiteral("exit 0\n"));
    ASSERT_TRUE(QFile::link(QStringLiteral("../open/sub"), prefix.path(QStringLiteral("bin/up-to-open"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("../libexec/velka/deeper"), prefix.path(QStringLiteral("bin/deeper"))));
    const auto toHelper = [&](const QString &target) {
        QFile::remove(prefix.helper());
        ScratchPrefix::write(target, QStringLiteral("exit 0\n"));
        ASSERT_TRUE(QFile::link(target, prefix.helper()));
    };
    const Case cases[] = {
        {"writable by others", [&] { ::chmod(QFile::encodeName(prefix.helper()).constData(), 0757); },
         UXInstallUntrusted::Writable, QString()},
        {"writable by its group", [&] { ::chmod(QFile::encodeName(prefix.helper()).constData(), 0775); },
         UXInstallUntrusted::Writable, QString()},
        {"owned by another user", [&] { ASSERT_EQ(::chown(QFile::encodeName(prefix.helper()).constData(), 4242, 0), 0); },
         UXInstallUntrusted::NotOwnedByRoot, QString()},
        {"a link into a world-writable folder", [&] { toHelper(open + QStringLiteral("/helper")); },
         UXInstallUntrusted::Link, QString()},
        {"a link to a root-only file", [&] { toHelper(prefix.path(QStringLiteral("bin/helper"))); },
         UXInstallUntrusted::Link, QString()},
        {"in a world-writable folder", [&] { ::chmod(QFile::encodeName(velka).constData(), 0777); },
         UXInstallUntrusted::FolderWritable, velka},
        {"in a folder others may write, not its group", [&] { ::chmod(QFile::encodeName(velka).constData(), 0757); },
         UXInstallUntrusted::FolderWritable, velka},
        {"under a folder its group may write", [&] { ::chmod(QFile::encodeName(libexec).constData(), 02775); },
         UXInstallUntrusted::FolderWritable, libexec},
        // The user's own entry in a sticky folder: the user may swap it for
        // a link to a folder of the user's between the check and the run.
        {"through a link of another user in a sticky folder", [&] { linkToVelka(sticky, 4242); },
         UXInstallUntrusted::FolderNotRoots, sticky + QStringLiteral("/velka"), sticky + linked},
        {"through root's link in a folder anyone may write", [&] { linkToVelka(open, 0); },
         UXInstallUntrusted::FolderWritable, open, open + linked},
        {"in a sticky world-writable folder", [&] { ::chmod(QFile::encodeName(velka).constData(), 01777); },
         UXInstallUntrusted::FolderWritable, velka},
        // ".." climbs from where root's link led, not back to bin.
        {"by \"..\" after a link, in a folder anyone may write", [] {}, UXInstallUntrusted::FolderWritable, open,
         prefix.path(QStringLiteral("bin/up-to-open/../velka-install-agent"))},
        {"by \"..\" after a link, writable by its group",
         [&] { ::chmod(QFile::encodeName(prefix.helper()).constData(), 0775); }, UXInstallUntrusted::Writable, QString(),
         prefix.path(QStringLiteral("bin/deeper/../velka-install-agent"))},
        {"under a folder of another user",
         [&] { ASSERT_EQ(::chown(QFile::encodeName(prefix.path(QStringLiteral("libexec"))).constData(), 4242, 0), 0); },
         UXInstallUntrusted::FolderNotRoots, prefix.path(QStringLiteral("libexec"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prefix.forget();
        ::chmod(QFile::encodeName(velka).constData(), 0755);
        ::chmod(QFile::encodeName(libexec).constData(), 0755);
        ASSERT_EQ(::chown(QFile::encodeName(libexec).constData(), 0, 0), 0);
        prefix.writePkexec(QStringLiteral("exec \"$@\""));
        prefix.writeHelper(0);
        ASSERT_FALSE(UXAgentInstaller::checkHelper(prefix.helper())) << "the scratch prefix is root's";
        c.arrange();
        const QString helper = c.helper.isEmpty() ? prefix.helper() : c.helper;

        const KRErrorOpt lack = UXAgentInstaller::systemInstaller(helper, prefix.pkexec())->unavailability();
        ASSERT_EQ(UXInstallFailureOf(lack), UXInstallFailure::HelperUntrusted);
        EXPECT_EQ(lack->code(), 100001);
        EXPECT_EQ(UXInstallUntrusted(lack->userInfo().value(UXInstallUntrustedKey).toInt()), c.why);
        EXPECT_EQ(lack->userInfo().value(UXInstallPathKey).toString(), helper) << "names the path looked at";
        EXPECT_EQ(lack->userInfo().value(UXInstallFolderKey).toString(), c.folder);

        std::optional<KRErrorOpt> outcome;
        UXAgentInstaller::systemInstaller(helper, prefix.pkexec())
            ->installAgent(QStringLiteral("com.velka.agent"), rights, [&](const KRErrorOpt &error) { outcome = error; });
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome.has_value(); }, 30000));
        EXPECT_EQ(UXInstallFailureOf(*outcome), UXInstallFailure::HelperUntrusted);
        EXPECT_TRUE(prefix.arguments().isEmpty()) << "pkexec is never run";
        QFile::remove(prefix.helper());
        QFile::remove(sticky + QStringLiteral("/velka"));
        QFile::remove(open + QStringLiteral("/velka"));
    }
}

// Root's links on the way to the helper are followed by the check itself,
// one entry at a time: pkexec is handed the path of the folders the check
// opened, with no link left in it, so what it runs is the file that was
// looked at whatever becomes of the links afterwards.
TEST(UXAgentInstaller, PkexecRunsTheFileThatWasCheckedByAPathWithoutLinks)
{
    ScratchPrefix prefix;
    KRFakeAuthority authority;
    const KRAdminRights rights(KRServiceManagementRightName, &authority);
    prefix.writePkexec(QStringLiteral("exec \"$@\""));
    prefix.writeHelper(0);
    const QString sticky = prefix.path(QStringLiteral("sticky"));
    QDir().mkpath(sticky);
    ::chmod(QFile::encodeName(sticky).constData(), 01777);
    const auto link = [](const QString &target, const QString &place) {
        ASSERT_TRUE(QFile::link(target, place)) << place.toStdString();
        ASSERT_EQ(::lchown(QFile::encodeName(place).constData(), 0, 0), 0);
    };
    // Root's links: to the folder by its whole path, in a sticky folder;
    // one that climbs ("../libexec"); a link to a link.
    link(prefix.path(QStringLiteral("libexec/velka")), sticky + QStringLiteral("/velka"));
    ASSERT_EQ(::symlink("../libexec", QFile::encodeName(sticky + QStringLiteral("/up")).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(sticky + QStringLiteral("/up")).constData(), 0, 0), 0);
    link(sticky + QStringLiteral("/velka"), prefix.path(QStringLiteral("bin/again")));
    // ".." after a link to a deeper folder: its text cleaned, the path
    // would name a file that is not there.
    QDir().mkpath(prefix.path(QStringLiteral("libexec/velka/deeper")));
    ASSERT_EQ(::symlink("../libexec/velka/deeper", QFile::encodeName(sticky + QStringLiteral("/deeper")).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(sticky + QStringLiteral("/deeper")).constData(), 0, 0), 0);
    const QString paths[] = {
        sticky + QStringLiteral("/deeper/../velka-install-agent"),
        sticky + QStringLiteral("/up/velka/deeper/../../velka/velka-install-agent"),
        sticky + QStringLiteral("/velka/velka-install-agent"),
        sticky + QStringLiteral("/up/velka/velka-install-agent"),
        prefix.path(QStringLiteral("bin/again/velka-install-agent")),
        prefix.path(QStringLiteral("bin/../libexec/./velka//velka-install-agent")),
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        prefix.forget();
        QString resolved;
        ASSERT_FALSE(UXAgentInstaller::checkHelper(path, &resolved));
        EXPECT_EQ(resolved, prefix.helper());
        std::optional<KRErrorOpt> outcome;
        const auto installer = UXAgentInstaller::systemInstaller(path, prefix.pkexec());
        installer->installAgent(QStringLiteral("com.velka.agent"), rights,
                                [&](const KRErrorOpt &error) { outcome = error; });
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome.has_value(); }, 30000));
        EXPECT_FALSE(*outcome);
        EXPECT_EQ(prefix.arguments(),
                  QStringList({prefix.helper(), QStringLiteral("install"), QStringLiteral("com.velka.agent")}));
    }
}

// A loop of links on the helper's way, or a chain longer than the system
// follows, is said as such (not as a helper that is not there), and
// nothing is run; a chain as long as the system follows leads to it.
TEST(UXAgentInstaller, ALoopOfLinksOnTheHelpersWayIsNamedAsALoop)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can own the helper, its folders and its links";
    ScratchPrefix prefix;
    KRFakeAuthority authority;
    const KRAdminRights rights(KRServiceManagementRightName, &authority);
    prefix.writePkexec(QStringLiteral("exec \"$@\""));
    prefix.writeHelper(0);
    const auto link = [&](const QString &target, const QString &name) {
        ASSERT_TRUE(QFile::link(target, prefix.path(name))) << name.toStdString();
    };
    link(QStringLiteral("loop"), QStringLiteral("bin/loop"));
    link(QStringLiteral("pong"), QStringLiteral("bin/ping"));
    link(QStringLiteral("ping"), QStringLiteral("bin/pong"));
    // bin/c1 -> bin/c2 -> ... -> bin/c41 -> libexec/velka: 41 links from c1, 40 from c2.
    for (int i = 1; i <= 41; ++i)
        link(i == 41 ? QStringLiteral("../libexec/velka") : QStringLiteral("c%1").arg(i + 1), QStringLiteral("bin/c%1").arg(i));
    const struct
    {
        const char *path;
        bool loop;
    } cases[] = {
        {"bin/loop/velka-install-agent", true},
        {"bin/ping/velka-install-agent", true},
        {"bin/c1/velka-install-agent", true},
        {"bin/c2/velka-install-agent", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        prefix.forget();
        const QString helper = prefix.path(QString::fromLatin1(c.path));
        const auto installer = UXAgentInstaller::systemInstaller(helper, prefix.pkexec());
        const KRErrorOpt lack = installer->unavailability();
        std::optional<KRErrorOpt> outcome;
        installer->installAgent(QStringLiteral("com.velka.agent"), rights,
                                [&](const KRErrorOpt &error) { outcome = error; });
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome.has_value(); }, 30000));
        if (!c.loop) {
            EXPECT_FALSE(lack);
            EXPECT_FALSE(*outcome);
            EXPECT_EQ(prefix.arguments().value(0), prefix.helper());
            continue;
        }
        ASSERT_EQ(UXInstallFailureOf(lack), UXInstallFailure::HelperLinkLoop);
        EXPECT_EQ(lack->domain(), KRPOSIXErrorDomain);
        EXPECT_EQ(lack->code(), 100040) << "100000 and the system's number of a loop of links";
        EXPECT_EQ(lack->userInfo().value(UXInstallPathKey).toString(), helper) << "names the path looked at";
        EXPECT_TRUE(lack->localizedDescription().contains(QStringLiteral("loop of symbolic links")))
            << lack->localizedDescription().toStdString();
        EXPECT_EQ(UXInstallFailureOf(*outcome), UXInstallFailure::HelperLinkLoop);
        EXPECT_TRUE(prefix.arguments().isEmpty()) << "pkexec is never run";
    }
}

// An installation that does not end is told after the time limit (the
// test clock); what it wrote to its error output is kept as a tail only;
// the installer's end while one runs ends the runner at once, leaving a
// helper that runs as root to end by itself.
TEST(UXAgentInstaller, AnInstallationHasATimeLimitAndKeepsOnlyATailOfItsErrorOutput)
{
    ScratchPrefix prefix;
    KRFakeAuthority authority;
    const KRAdminRights rights(KRServiceManagementRightName, &authority);
    KRFakeScheduler clock;
    prefix.writePkexec(QStringLiteral("exec \"$@\""));
    // Writes far more than the tail, then a last line, then waits for ever.
    prefix.writeHelper(QStringLiteral("head -c 1000000 /dev/zero | tr '\\0' x >&2\n"
                                      "echo >&2; echo 'the last words' >&2\n"
                                      "echo $$ > '%1'\n"
                                      "exec sleep 1000\n")
                           .arg(prefix.path(QStringLiteral("helper-pid"))));
    auto installer = UXAgentInstaller::systemInstaller(prefix.helper(), prefix.pkexec());
    std::optional<KRErrorOpt> outcome;
    installer->installAgent(QStringLiteral("com.velka.agent"), rights, [&](const KRErrorOpt &error) { outcome = error; });
    ASSERT_TRUE(KRTest::waitFor([&] { return QFile::exists(prefix.path(QStringLiteral("helper-pid"))); }, 30000));
    KRTest::drainEvents();
    clock.advance(UXAgentInstaller::kTimeLimit - 1);
    KRTest::drainEvents();
    EXPECT_FALSE(outcome.has_value()) << "still within the limit";
    clock.advance(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return outcome.has_value(); }, 30000));
    ASSERT_EQ(UXInstallFailureOf(*outcome), UXInstallFailure::TimedOut);
    EXPECT_EQ((*outcome)->code(), 100110) << "100000 and the system's number of a time-out";
    const QString said = (*outcome)->userInfo().value(UXInstallOutputKey).toString();
    EXPECT_LE(said.size(), UXAgentInstaller::kOutputTail);
    // At least all but a pipe's buffer of the flood was read before the
    // helper could go on: the tail is full, of its last bytes.
    EXPECT_GE(said.size(), UXAgentInstaller::kOutputTail - 16);
    EXPECT_TRUE(said.contains(QStringLiteral("xxxxxxxx"))) << said.right(40).toStdString();
    EXPECT_LT((*outcome)->localizedDescription().size(), 2 * UXAgentInstaller::kOutputTail);

    // Again, and the installer goes while it runs: the helper is not waited for.
    QFile::remove(prefix.path(QStringLiteral("helper-pid")));
    prefix.writeHelper(QStringLiteral("trap '' TERM\necho $$ > '%1'\nwhile :; do sleep 1; done\n")
                           .arg(prefix.path(QStringLiteral("helper-pid"))));
    installer = UXAgentInstaller::systemInstaller(prefix.helper(), prefix.pkexec());
    bool called = false;
    installer->installAgent(QStringLiteral("com.velka.agent"), rights, [&](const KRErrorOpt &) { called = true; });
    // The shell makes the file before it writes the number: wait for the number.
    ASSERT_TRUE(KRTest::waitFor([&] { return QFileInfo(prefix.path(QStringLiteral("helper-pid"))).size() > 0; }, 30000));
    installer.reset();
    KRTest::drainEvents();
    EXPECT_FALSE(called) << "no word from an installer that is gone";
    QFile pidFile(prefix.path(QStringLiteral("helper-pid")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t helper = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(helper, 0);
    EXPECT_EQ(::kill(helper, 0), 0) << "a helper that ignores the end is left to end by itself";
    ::kill(helper, SIGKILL);
}

// The helper's place is fixed when the program is built, not found from
// where the program runs; pkexec is run by its path.
TEST(UXAgentInstaller, TheSystemsInstallerLooksWhereTheBuildSaysAndRunsPkexecByItsPath)
{
    EXPECT_EQ(UXAgentInstaller::pkexecPath(), QStringLiteral("/usr/bin/pkexec"));
    const QString helper = UXAgentInstaller::helperPath();
    EXPECT_TRUE(QDir::isAbsolutePath(helper)) << helper.toStdString();
    EXPECT_TRUE(helper.endsWith(QStringLiteral("/velka-install-agent")));
    EXPECT_NE(helper, QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                      QStringLiteral("/../libexec/velka/velka-install-agent")));
}

} // namespace
