/*
 * Lets the popover decide only on the user's own quit; other requests end the program.
 */
#include "UX/application/UXPopoverController.h"

UXPopoverController::~UXPopoverController() = default;

UXTerminateReply UXPopoverController::applicationShouldTerminate(UXTerminationRequest request) const
{
    if (request == UXTerminationRequestUser)
        return applicationShouldTerminate();
    return UXTerminateNow;
}
