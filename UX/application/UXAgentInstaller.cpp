#include "UX/application/UXAgentInstaller.h"

#include "base/KRLog.h"
#include "base/KRScheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <vector>

const QString UXInstallFailureKey = QStringLiteral("UXInstallFailure");
const QString UXInstallPathKey = QStringLiteral("UXInstallPath");
const QString UXInstallExitCodeKey = QStringLiteral("UXInstallExitCode");

namespace {

// pkexec's own exit codes (pkexec(1)): the dialog dismissed; not authorised
// (or no dialog could ask).
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

KRError installError(qint64 code, UXInstallFailure failure, const QString &description, QVariantMap info = {})
{
    info.insert(UXInstallFailureKey, int(failure));
    info.insert(KRLocalizedDescriptionKey, description);
    return KRError::posix(code, info);
}

class UXPkexecAgentInstaller final : public UXAgentInstaller
{
public:
    UXPkexecAgentInstaller(QString helper, QString pkexec) : m_Helper(std::move(helper)), m_Pkexec(std::move(pkexec)) {}

    ~UXPkexecAgentInstaller() override
    {
        // A helper that runs as the administrator cannot be ended by this
        // user, and QProcess would wait for it at the program's end: an
        // installation still running is left to end on its own.
        static std::vector<QProcess *> abandoned; // kept reachable, never freed
        for (QProcess *process : m_Context.findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
            process->disconnect();
            if (process->state() == QProcess::NotRunning)
                continue;
            process->kill(); // pkexec's dialog still belongs to this user
            process->setParent(nullptr);
            abandoned.push_back(process);
        }
    }

    KRErrorOpt unavailability() const override
    {
        if (!QFileInfo(m_Helper).isExecutable())
            return UXInstallMissingPart(UXInstallFailure::HelperMissing, m_Helper);
        if (!QFileInfo(m_Pkexec).isExecutable())
            return UXInstallMissingPart(UXInstallFailure::AuthorizationMissing, m_Pkexec);
        return std::nullopt;
    }

    void installAgent(const QString &label, const KRAdminRights &, KRCompletion completion) override
    {
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
        KRErrorOpt refusal;
        if (!plainName.match(label).hasMatch())
            refusal = installError(KRErrorPOSIXBase + EINVAL, UXInstallFailure::BadLabel,
                                   QStringLiteral("not a service name: %1").arg(label));
        else
            refusal = unavailability();
        if (refusal) {
            KRScheduler::current().post(0, [completion, refusal] { completion(refusal); });
            return;
        }
        auto *process = new QProcess(&m_Context);
        // What pkexec and the helper say of a failure goes where the program's own errors go.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        auto done = std::make_shared<bool>(false);
        QObject::connect(process, &QProcess::finished, &m_Context,
                         [process, completion, done](int code, QProcess::ExitStatus status) {
                             if (*done)
                                 return;
                             *done = true;
                             process->deleteLater();
                             completion(outcome(code, status));
                         });
        QObject::connect(process, &QProcess::errorOccurred, &m_Context,
                         [this, process, completion, done](QProcess::ProcessError error) {
                             if (error != QProcess::FailedToStart || *done)
                                 return;
                             *done = true;
                             process->deleteLater();
                             completion(UXInstallMissingPart(UXInstallFailure::AuthorizationMissing, m_Pkexec));
                         });
        process->start(m_Pkexec, {m_Helper, QStringLiteral("install"), label});
    }

private:
    static KRErrorOpt outcome(int code, QProcess::ExitStatus status)
    {
        if (status == QProcess::NormalExit) {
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
        const int exitCode = status == QProcess::NormalExit ? code : -1;
        return installError(KRErrorPOSIXBase + EIO, UXInstallFailure::HelperFailed,
                            status == QProcess::NormalExit
                                ? QStringLiteral("the suite's installer ended with exit code %1").arg(code)
                                : QStringLiteral("the suite's installer did not end normally"),
                            {{UXInstallExitCodeKey, exitCode}});
    }

    const QString m_Helper;
    const QString m_Pkexec;
    QObject m_Context;
};

} // namespace

KRError UXInstallRefusal(bool canceled)
{
    return canceled ? installError(KRErrorInstallRightNotObtained, UXInstallFailure::Canceled,
                                   QStringLiteral("the administrator dismissed the authorization dialog"))
                    : installError(KRErrorInstallRightNotObtained, UXInstallFailure::NotAuthorized,
                                   QStringLiteral("the permission to install was not given"));
}

KRError UXInstallMissingPart(UXInstallFailure failure, const QString &path)
{
    const QString what = failure == UXInstallFailure::HelperMissing ? QStringLiteral("the suite's installer")
                                                                     : QStringLiteral("pkexec");
    return installError(KRErrorPOSIXBase + ENOENT, failure, QStringLiteral("%1 is not at %2").arg(what, path),
                        {{UXInstallPathKey, path}});
}

UXInstallFailure UXInstallFailureOf(const KRErrorOpt &error)
{
    if (!error)
        return UXInstallFailure::None;
    const QVariant value = error->userInfo().value(UXInstallFailureKey);
    return value.isValid() ? UXInstallFailure(value.toInt()) : UXInstallFailure::None;
}

UXAgentInstaller::~UXAgentInstaller() = default;

bool UXAgentInstaller::isWorthRetrying(const KRError &error)
{
    switch (UXInstallFailureOf(error)) {
    case UXInstallFailure::None:
    case UXInstallFailure::HelperFailed:
        return true;
    default:
        return false;
    }
}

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
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../libexec/velka/velka-install-agent"));
}

QString UXAgentInstaller::pkexecPath()
{
    return QStringLiteral("/usr/bin/pkexec");
}
