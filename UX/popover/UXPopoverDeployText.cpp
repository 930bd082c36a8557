#include "UX/popover/UXPopoverDeployText.h"

#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"

namespace {

QString installPath(const KRError &error)
{
    return error.userInfo().value(UXInstallPathKey).toString();
}

// What the installer lacks, as a sentence of its own.
QString missingSentence(const KRError &error)
{
    switch (UXInstallFailureOf(error)) {
    case UXInstallFailure::HelperMissing:
        return UX::localizedString("Velka's installer was not found at %@.", {installPath(error)});
    case UXInstallFailure::AuthorizationMissing:
        return UX::localizedString("pkexec, which asks for the administrator's permission, was not found at %@.",
                                   {installPath(error)});
    default:
        return QString();
    }
}

} // namespace

namespace UX {

QString deployErrorText(const KRError &error)
{
    QString words;
    switch (UXInstallFailureOf(error)) {
    case UXInstallFailure::HelperMissing:
        words = UX::localizedString("Velka's installer was not found at %@", {installPath(error)});
        break;
    case UXInstallFailure::AuthorizationMissing:
        words = UX::localizedString("pkexec, which asks for the administrator's permission, was not found at %@",
                                    {installPath(error)});
        break;
    case UXInstallFailure::HelperFailed: {
        const int code = error.userInfo().value(UXInstallExitCodeKey, -1).toInt();
        words = code >= 0 ? UX::localizedString("Velka's installer failed with exit code %@", {QString::number(code)})
                          : UX::localizedString("Velka's installer did not end normally");
        break;
    }
    default:
        return UX::localizedErrorText(error);
    }
    return UX::stringWithFormat(UX::localizedString(QStringLiteral("%1$@ (error %2$@)")),
                                {words, QString::number(error.code())});
}

QString deployFailureText(const KRError &error)
{
    switch (UXInstallFailureOf(error)) {
    case UXInstallFailure::Canceled:
        return UX::localizedString("The installation of Velka's service was cancelled.\n"
                                   "Open Velka again to install it.");
    case UXInstallFailure::NotAuthorized:
        return UX::localizedString("Velka's service was not installed: the permission to install was not given.\n"
                                   "Open Velka again to try again.");
    default:
        return UX::localizedString("Velka could not be installed.\n%@", {deployErrorText(error)});
    }
}

QString deployStateText(UXDeployState state, const KRErrorOpt &reason)
{
    switch (state) {
    case UXDeployState::Connecting:
        return UX::localizedString("Connecting to Velka's service\u2026");
    case UXDeployState::Installing:
        return UXPopoverDeployControllerPro::deployText();
    case UXDeployState::AgentMissing: {
        const QString missing = reason ? missingSentence(*reason) : QString();
        if (missing.isEmpty())
            return UX::localizedString("Velka's service is not running or is not installed on this computer.\n"
                                       "Velka connects to the service as soon as it runs.");
        return UX::localizedString("Velka's service is not running or is not installed on this computer.\n"
                                   "%@ Velka connects to the service as soon as it runs.",
                                   {missing});
    }
    case UXDeployState::AgentNotAnswering:
        return UX::localizedString("Velka's service is running but does not answer.\n"
                                   "Velka connects to it as soon as it answers.");
    case UXDeployState::ConfigDNotRunning:
        return UX::localizedString("Velka's configuration service is not running.\n"
                                   "Velka connects to it as soon as it starts.");
    case UXDeployState::ConfigDNotAnswering:
        return UX::localizedString("Velka's configuration service is running but does not answer.\n"
                                   "Velka connects to it as soon as it answers.");
    case UXDeployState::InstallFailed:
        return reason ? deployFailureText(*reason) : UX::localizedString("Velka could not be installed.\n%@", {QString()});
    case UXDeployState::Done:
        break;
    }
    return QString();
}

bool isDeployStateWaiting(UXDeployState state)
{
    return state == UXDeployState::Connecting || state == UXDeployState::Installing;
}

} // namespace UX
