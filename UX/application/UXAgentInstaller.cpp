/*
 * Checks a helper program and runs it as root through pkexec, reporting the result once the run
 * ends or is refused. installAgent() tests the label, the helper and pkexec in that order; a
 * refusal is posted to the completion, otherwise an InstallRun takes over. That run starts a shell
 * around pkexec, gathers its error output and ends in finish(), reached from the process's signals
 * or from the timer. The UXInstall functions build the errors for both paths, and all of them
 * carry a failure kind that UXInstallFailureOf() reads back.
 */
#include "UX/application/UXAgentInstaller.h"

#include "base/KRFileTrust.h"
#include "base/KRLog.h"
#include "base/KRScheduler.h"
#include "base/KRWhileAlive.h"

#include "KRInstallPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>
#include <utility>

const QString UXInstallFailureKey = QStringLiteral("UXInstallFailure");
const QString UXInstallPathKey = QStringLiteral("UXInstallPath");
const QString UXInstallExitCodeKey = QStringLiteral("UXInstallExitCode");
const QString UXInstallUntrustedKey = QStringLiteral("UXInstallUntrusted");
const QString UXInstallFolderKey = QStringLiteral("UXInstallFolder");
const QString UXInstallOutputKey = QStringLiteral("UXInstallOutput");
const QString UXInstallAgentVersionKey = QStringLiteral("UXInstallAgentVersion");

namespace {

// pkexec's own exit codes (pkexec(1)): the dialog dismissed; not authorised
// (or no dialog could ask).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

// pkexec runs under a shell of this user that waits for it: the shell can
// always be ended (a helper running as root cannot), and on SIGTERM it ends
// pkexec too while pkexec still is this user's (its dialog). Its exit code
// is pkexec's; 128 + n when pkexec was ended by signal n.
const QString kRunner = QStringLiteral("/bin/sh");
// "$@" passes the arguments on word for word. The child runs in the background because a shell
// holds back a trap until a foreground command ends, while wait is interrupted at once. 143 is 128
// + 15, SIGTERM's number. As wait is the last command, its status becomes the shell's own.
const QString kRunnerScript = QStringLiteral(
    "\"$@\" & child=$!\n"
    "trap 'kill -TERM \"$child\" 2>/dev/null; exit 143' TERM\n"
    "wait \"$child\"\n");

// The failure kind and the description are inserted last, so they replace entries of the same name
// in info.
KRError installError(qint64 code, UXInstallFailure failure, const QString &description, QVariantMap info = {})
{
    info.insert(UXInstallFailureKey, int(failure));
    info.insert(KRLocalizedDescriptionKey, description);
    return KRError::posix(code, info);
}

// One installation: the runner with pkexec and the helper under it, its
// time limit and the tail of its error output.
class InstallRun final : public QObject
{
public:
    // The parent is the installer's context: it owns the run until finish() frees it or the
    // installer goes.
    InstallRun(QObject *parent, KRCompletion completion) : QObject(parent), m_Completion(std::move(completion)) {}

    ~InstallRun() override
    {
        if (m_Timer)
            KRScheduler::current().cancelTimer(m_Timer);
        if (!m_Process || m_Process->state() == QProcess::NotRunning)
            return;
        // The program ends while it runs: pkexec's dialog goes with the
        // runner; a helper already running as root goes on by itself. The
        // runner ends at once on SIGTERM; SIGKILL (QProcess's own end)
        // ends it for sure.
        m_Process->disconnect();
        // The signals are cut before this because waitForFinished() can emit finished(), which
        // would call into a run that is being destroyed.
        m_Process->terminate();
        // Blocks the calling thread for at most 250 ms, less when the shell ends sooner.
        m_Process->waitForFinished(250);
    }

    void start(const QString &pkexec, const QStringList &arguments)
    {
        m_Process = new QProcess(this);
        // Just the error output is wanted; standard output left on a pipe would pile up in
        // QProcess's buffer.
        m_Process->setStandardOutputFile(QProcess::nullDevice());
        m_Process->setStandardInputFile(QProcess::nullDevice());
        QObject::connect(m_Process, &QProcess::readyReadStandardError, this, [this] { keepOutput(); });
        // The last bytes are taken before finish(), which builds the error text from them.
        QObject::connect(m_Process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            keepOutput();
            finish(outcome(code, status));
        });
        // A process that fails to start emits no finished(), so this is the one signal that ends
        // such a run. Other errors, such as a crash, are left to finished(); handling them here
        // would report them early.
        QObject::connect(m_Process, &QProcess::errorOccurred, this, [this, pkexec](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                finish(UXInstallMissingPart(UXInstallFailure::AuthorizationMissing, pkexec));
        });
        // Set before start(), because a failed start may call finish() from inside it, and
        // finish() must find the timer to cancel it. whileAlive keeps the callback from reaching a
        // run already freed.
        m_Timer = KRScheduler::current().startTimer(UXAgentInstaller::kTimeLimit, false,
                                                    KR::whileAlive(this, [](InstallRun *self) { self->timedOut(); }));
        // The word after the script becomes the shell's $0, so "$@" begins at pkexec. Without that
        // word pkexec itself would be taken as $0 and dropped from the command.
        m_Process->start(kRunner, QStringList{QStringLiteral("-c"), kRunnerScript, QStringLiteral("velka-install")} +
                                      QStringList{pkexec} + arguments);
    }

private:
    void keepOutput()
    {
        if (!m_Process)
            return;
        m_Output += m_Process->readAllStandardError();
        // Cuts from the front so that the end remains: with 5000 bytes gathered, the first 904 go
        // and 4096 stay.
        if (m_Output.size() > UXAgentInstaller::kOutputTail)
            m_Output.remove(0, m_Output.size() - UXAgentInstaller::kOutputTail);
    }

    void timedOut()
    {
        // The timer has fired, so its id is cleared and finish() does not cancel it again.
        m_Timer = 0;
        const int minutes = int(UXAgentInstaller::kTimeLimit / 60);
        // The error is reported before the shell is stopped. The later finished() signal, with
        // exit code 143, then finds m_Done set and cannot replace TimedOut with HelperFailed.
        finish(installError(KRErrorPOSIXBase + ETIMEDOUT, UXInstallFailure::TimedOut,
                            QStringLiteral("the suite's installer did not end within %1 minutes").arg(minutes)));
        // Stopped as far as this user can; it is freed once the runner ends.
        if (m_Process)
            m_Process->terminate();
    }

    // The common end of a run. The first call reports; a later one, as after a timeout, merely
    // frees the run once the process has stopped.
    void finish(KRErrorOpt error)
    {
        if (m_Done) {
            if (m_Process && m_Process->state() == QProcess::NotRunning)
                deleteLater();
            return;
        }
        m_Done = true;
        if (m_Timer)
            KRScheduler::current().cancelTimer(m_Timer);
        m_Timer = 0;
        if (error && !m_Output.isEmpty()) {
            // The cut in keepOutput() counts bytes and may split a UTF-8 character; fromUtf8 then
            // puts a replacement character at the start.
            const QString said = QString::fromUtf8(m_Output).trimmed();
            QVariantMap info = error->userInfo();
            info.insert(UXInstallOutputKey, said);
            // Both values go in through one arg() call. Chained calls would treat a "%2" inside
            // the first text as a place to fill.
            info.insert(KRLocalizedDescriptionKey,
                        QStringLiteral("%1; its error output ends: %2").arg(error->localizedDescription(), said));
            error = KRError(error->domain(), error->code(), info);
        }
        // A process still running after a timeout keeps the run alive until its finished()
        // arrives, as the destructor would block on it. deleteLater() is needed because this may
        // be called from the process's own signal, and the process is a child of the run. The
        // posted call holds copies, so it can outlive the run.
        if (!m_Process || m_Process->state() == QProcess::NotRunning)
            deleteLater();
        // On a later turn: the process's signals may come inside start().
        KRScheduler::current().post(0, [completion = m_Completion, error] { completion(error); });
    }

    // Maps how the shell ended to a result. Exit code 3 gives HelperFailed with 3 as its exit
    // code; 137, for a pkexec ended by signal 9, counts as not normal and gives -1.
    static KRErrorOpt outcome(int code, QProcess::ExitStatus status)
    {
        // The runner passes pkexec's code on; above 128 pkexec (or the
        // helper it became) was ended by a signal.
        const bool normal = status == QProcess::NormalExit && code <= 128;
        if (normal) {
            switch (code) {
            case 0:
                return std::nullopt;
            case kPkexecDismissed:
                return UXInstallRefusal(true);
            case kPkexecNotAuthorized:
                return UXInstallRefusal(false);
            default:
                break;
            }
        }
        return installError(KRErrorPOSIXBase + EIO, UXInstallFailure::HelperFailed,
                            normal ? QStringLiteral("the suite's installer ended with exit code %1").arg(code)
                                   : QStringLiteral("the suite's installer did not end normally"),
                            {{UXInstallExitCodeKey, normal ? code : -1}});
    }

    KRCompletion m_Completion;
    // Null until start(), hence the checks before its use.
    QPointer<QProcess> m_Process;
    // 0 stands for no timer to cancel.
    KRScheduler::TimerId m_Timer = 0;
    QByteArray m_Output;
    // Set by the first finish(), so the completion is posted once.
    bool m_Done = false;
};

// Holds two fixed paths and no result of earlier checks: installAgent() tests the files anew,
// whatever unavailability() said before.
class UXPkexecAgentInstaller final : public UXAgentInstaller
{
public:
    UXPkexecAgentInstaller(QString helper, QString pkexec) : m_Helper(std::move(helper)), m_Pkexec(std::move(pkexec)) {}

    // findChildren() returns its own list, so deleting while looping is fine. The runs are stopped
    // one after another, so three that do not end in time hold the caller for about 750 ms.
    ~UXPkexecAgentInstaller() override
    {
        // The runs end with their context (InstallRun's destructor).
        for (InstallRun *run : m_Context.findChildren<InstallRun *>(Qt::FindDirectChildrenOnly))
            delete run;
    }

    // Starts nothing and asks for no authorization. When both parts are missing, the helper is the
    // one named.
    KRErrorOpt unavailability() const override
    {
        if (KRErrorOpt lack = checkHelper(m_Helper))
            return lack;
        if (!QFileInfo(m_Pkexec).isExecutable())
            return UXInstallMissingPart(UXInstallFailure::AuthorizationMissing, m_Pkexec);
        return std::nullopt;
    }

    // The rights are not used, since pkexec asks for authorization itself. The completion is not
    // called from inside this method, even for a refusal, so callers may finish their own setup
    // after the call.
    void installAgent(const QString &label, const KRAdminRights &, KRCompletion completion) override
    {
        // The first character must be a letter or digit, so "--help" cannot pass as a label and be
        // read as an option; "a/b" and an empty label fail too.
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
        KRErrorOpt refusal;
        QString helper;
        // The next condition assigns refusal while testing it: pkexec is looked at just when the
        // helper's check found nothing, and helper then holds the resolved path.
        if (!plainName.match(label).hasMatch())
            refusal = installError(KRErrorPOSIXBase + EINVAL, UXInstallFailure::BadLabel,
                                   QStringLiteral("not a service name: %1").arg(label));
        else if (!(refusal = checkHelper(m_Helper, &helper)) && !QFileInfo(m_Pkexec).isExecutable())
            refusal = UXInstallMissingPart(UXInstallFailure::AuthorizationMissing, m_Pkexec);
        if (refusal) {
            // A helper that others could have changed is also logged; the other refusals go to the
            // caller alone.
            if (UXInstallFailureOf(refusal) == UXInstallFailure::HelperUntrusted)
                KR_LOG_ERROR(QStringLiteral("UXAgentInstaller: not run: %1").arg(refusal->localizedDescription()));
            KRScheduler::current().post(0, [completion, refusal] { completion(refusal); });
            return;
        }
        // The pointer is not kept: m_Context owns the run, and the run deletes itself when done.
        auto *run = new InstallRun(&m_Context, std::move(completion));
        // The resolved path is passed, not m_Helper, whose links could lead elsewhere by the time
        // pkexec opens it.
        run->start(m_Pkexec, {helper, QStringLiteral("install"), label});
    }

private:
    const QString m_Helper;
    const QString m_Pkexec;
    // Parent of the running installations, through which the destructor finds them.
    QObject m_Context;
};

// Words that complete "is not run: ". The empty text after the switch serves a value outside the
// enum.
const char *untrustedWords(UXInstallUntrusted why)
{
    switch (why) {
    case UXInstallUntrusted::Link:
        return "it is a symbolic link";
    case UXInstallUntrusted::NotRegular:
        return "it is not a regular file";
    case UXInstallUntrusted::NotOwnedByRoot:
        return "it is not owned by root";
    case UXInstallUntrusted::Writable:
        return "others than root may write it";
    case UXInstallUntrusted::FolderNotRoots:
        return "a folder above it is not owned by root";
    case UXInstallUntrusted::FolderWritable:
        return "others than root may change a folder above it";
    }
    return "";
}

} // namespace

// Both cases share one error code, so a caller tells them apart by the failure kind.
KRError UXInstallRefusal(bool canceled)
{
    return canceled ? installError(KRErrorInstallRightNotObtained, UXInstallFailure::Canceled,
                                   QStringLiteral("the administrator dismissed the authorization dialog"))
                    : installError(KRErrorInstallRightNotObtained, UXInstallFailure::NotAuthorized,
                                   QStringLiteral("the permission to install was not given"));
}

// A kind other than HelperMissing is worded as pkexec. The code is the POSIX base plus ENOENT,
// which is 2, giving 100002.
KRError UXInstallMissingPart(UXInstallFailure failure, const QString &path)
{
    const QString what = failure == UXInstallFailure::HelperMissing ? QStringLiteral("the suite's installer")
                                                                     : QStringLiteral("pkexec");
    return installError(KRErrorPOSIXBase + ENOENT, failure, QStringLiteral("%1 is not at %2").arg(what, path),
                        {{UXInstallPathKey, path}});
}

KRError UXInstallLinkLoop(const QString &path)
{
    return installError(KRErrorPOSIXBase + ELOOP, UXInstallFailure::HelperLinkLoop,
                        QStringLiteral("the way to the suite's installer at %1 is a loop of symbolic links").arg(path),
                        {{UXInstallPathKey, path}});
}

// The folder key is set even when no folder is concerned; it is then an empty string, so test its
// content and not its presence.
KRError UXInstallUntrustedHelper(const QString &path, UXInstallUntrusted why, const QString &folder)
{
    QString description = QStringLiteral("the suite's installer at %1 is not run: %2").arg(path, QString::fromLatin1(untrustedWords(why)));
    if (!folder.isEmpty())
        description += QStringLiteral(" (%1)").arg(folder);
    return installError(KRErrorPOSIXBase + EPERM, UXInstallFailure::HelperUntrusted, description,
                        {{UXInstallPathKey, path}, {UXInstallUntrustedKey, int(why)}, {UXInstallFolderKey, folder}});
}

// None covers both no error and an error made elsewhere, which lacks the key.
UXInstallFailure UXInstallFailureOf(const KRErrorOpt &error)
{
    if (!error)
        return UXInstallFailure::None;
    const QVariant value = error->userInfo().value(UXInstallFailureKey);
    return value.isValid() ? UXInstallFailure(value.toInt()) : UXInstallFailure::None;
}

UXAgentInstaller::~UXAgentInstaller() = default;

std::shared_ptr<UXAgentInstaller> UXAgentInstaller::systemInstaller()
{
    return systemInstaller(helperPath(), pkexecPath());
}

std::shared_ptr<UXAgentInstaller> UXAgentInstaller::systemInstaller(QString helper, QString pkexec)
{
    return std::make_shared<UXPkexecAgentInstaller>(std::move(helper), std::move(pkexec));
}

QString UXAgentInstaller::helperPath()
{
    // The macro must expand to a string literal, as QStringLiteral builds its data at compile
    // time.
    return QStringLiteral(KR_AGENT_INSTALLER_PATH);
}

// Gives the first obstacle as an error, or nothing. resolved is written on success alone, so after
// a refusal the caller's string is unchanged.
KRErrorOpt UXAgentInstaller::checkHelper(const QString &path, QString *resolved)
{
    // One walk from /, as the system resolves the path (KR::pathTrust):
    // what pkexec is given is the path of the folders it opened, so what
    // runs is the file that was looked at.
    const auto untrusted = [&path](UXInstallUntrusted why, const QByteArray &folder = QByteArray()) {
        return UXInstallUntrustedHelper(path, why, QFile::decodeName(folder));
    };
    const KRPathTrust found = KR::pathTrust(QFile::encodeName(path), 0);
    switch (found.outcome) {
    case KRPathTrust::Trusted:
        break;
    case KRPathTrust::Missing:
        return UXInstallMissingPart(UXInstallFailure::HelperMissing, path);
    case KRPathTrust::LinkLoop:
        return UXInstallLinkLoop(path);
    case KRPathTrust::Untrusted:
        // Problems with an entry on the way name that entry in the error. Apart from Writable,
        // they all become FolderNotRoots.
        if (found.entry != KRTrustedEntry::File) {
            // Only folders are walked into: a folder or a link on the way
            // is either another's or others may change it.
            return found.problem == KRTrustProblem::Writable
                       ? untrusted(UXInstallUntrusted::FolderWritable, found.path)
                       : untrusted(UXInstallUntrusted::FolderNotRoots, found.path);
        }
        switch (found.problem) {
        case KRTrustProblem::WrongKind:
            return untrusted(UXInstallUntrusted::NotRegular);
        case KRTrustProblem::NotOwners:
            return untrusted(UXInstallUntrusted::NotOwnedByRoot);
        case KRTrustProblem::Writable:
            return untrusted(UXInstallUntrusted::Writable);
        default: // the helper is a link
            return untrusted(UXInstallUntrusted::Link);
        }
    }
    // Uses the mode the walk itself obtained, so it concerns the file just checked and not one
    // looked up again. The owner is root by now, so the owner's bit is tested: mode 0744 passes,
    // 0644 is reported as HelperMissing.
    if (!(found.info.st_mode & S_IXUSR))
        return UXInstallMissingPart(UXInstallFailure::HelperMissing, path);
    if (resolved)
        *resolved = QFile::decodeName(found.path);
    return std::nullopt;
}

QString UXAgentInstaller::pkexecPath()
{
    return QStringLiteral("/usr/bin/pkexec");
}
