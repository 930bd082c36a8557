#include "UX/popover/UXPopoverDeployText.h"

#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"

QString UX::deployStateText(UXDeployState state, const KRErrorOpt &failure)
{
    switch (state) {
    case UXDeployState::Connecting:
        return UX::localizedString("Connecting to Velka's service\u2026");
    case UXDeployState::Installing:
        return UXPopoverDeployControllerPro::deployText();
    case UXDeployState::AgentMissing:
        return UX::localizedString("Velka's service is not running or is not installed on this computer.\n"
                                   "Start the service or install Velka again, then open Velka.");
    case UXDeployState::AgentNotAnswering:
        return UX::localizedString("Velka's service is running but does not answer.\n"
                                   "Restart the service, then open Velka.");
    case UXDeployState::ConfigDNotRunning:
        return UX::localizedString("Velka's configuration service is not running.\n"
                                   "Velka connects to it as soon as it starts.");
    case UXDeployState::ConfigDNotAnswering:
        return UX::localizedString("Velka's configuration service is running but does not answer.\n"
                                   "Velka connects to it as soon as it answers.");
    case UXDeployState::InstallFailed:
        return UX::localizedString("Velka could not be installed.\n%@",
                                   {failure ? UX::localizedErrorText(*failure) : QString()});
    case UXDeployState::Done:
        break;
    }
    return QString();
}
