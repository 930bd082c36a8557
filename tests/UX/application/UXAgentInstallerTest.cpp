// The system's installer with a stand-in pkexec and helper in a scratch
// prefix: what it runs, and what each way an attempt ends gives the deploy
// tool (the error, its kind, whether it is worth another attempt).
#include "UX/application/UXAgentInstaller.h"

#include "KR/agent/KRAdminRights.h"
#include "platform/KRFakeAuthority.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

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
    }
    QString pkexec() const { return m_Dir.filePath(QStringLiteral("bin/pkexec")); }
    QString helper() const { return m_Dir.filePath(QStringLiteral("libexec/velka/velka-install-agent")); }
    QString argumentsFile() const { return m_Dir.filePath(QStringLiteral("pkexec-arguments")); }

    // pkexec records its words, then does what `then` says.
    void writePkexec(const QString &then) const
    {
        write(pkexec(), QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n%2\n").arg(argumentsFile(), then));
    }
    void writeHelper(int exitCode) const { write(helper(), QStringLiteral("exit %1\n").arg(exitCode)); }
    QStringList arguments() const
    {
        QFile file(argumentsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void forget() const { QFile::remove(argumentsFile()); }

private:
    static void write(const QString &path, const QString &body)
    {
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body.toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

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
        bool worthRetrying;
    };
    const Case cases[] = {
        {"installed", Both, "exec \"$@\"", 0, "com.velka.agent", UXInstallFailure::None, 0, true, false},
        {"the dialog dismissed", Both, "exit 126", 0, "com.velka.agent", UXInstallFailure::Canceled, 100013, true,
         false},
        {"not authorised", Both, "exit 127", 0, "com.velka.agent", UXInstallFailure::NotAuthorized, 100013, true,
         false},
        {"the helper failing", Both, "exec \"$@\"", 3, "com.velka.agent", UXInstallFailure::HelperFailed, 100005,
         true, true},
        {"pkexec killed", Both, "kill -9 $$", 0, "com.velka.agent", UXInstallFailure::HelperFailed, 100005, true, true},
        {"no helper", NoHelper, "exec \"$@\"", 0, "com.velka.agent", UXInstallFailure::HelperMissing, 100002, false,
         false},
        {"no pkexec", NoPkexec, "exec \"$@\"", 0, "com.velka.agent", UXInstallFailure::AuthorizationMissing, 100002,
         false, false},
        {"a label that is no plain name", Both, "exec \"$@\"", 0, "../x;rm", UXInstallFailure::BadLabel, 100022,
         false, false},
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
            EXPECT_EQ(UXAgentInstaller::isWorthRetrying(*error), c.worthRetrying);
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

// Without a seam the installer runs pkexec by its own path, and the helper
// beside the program, never one found through PATH.
TEST(UXAgentInstaller, TheSystemsInstallerLooksBesideTheProgramAndRunsPkexecByItsPath)
{
    EXPECT_EQ(UXAgentInstaller::pkexecPath(), QStringLiteral("/usr/bin/pkexec"));
    EXPECT_EQ(UXAgentInstaller::helperPath(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/velka/velka-install-agent")));
    const KRErrorOpt lack = UXAgentInstaller::systemInstaller()->unavailability();
    ASSERT_TRUE(lack) << "no helper beside the tests";
    EXPECT_EQ(UXInstallFailureOf(lack), UXInstallFailure::HelperMissing);
    EXPECT_EQ(lack->userInfo().value(UXInstallPathKey).toString(), UXAgentInstaller::helperPath());
}

} // namespace
