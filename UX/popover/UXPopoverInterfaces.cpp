/*
 * Defines two destructors out of line, each defaulted, for popover interfaces.
 */
#include "UX/popover/UXPopoverWindowController.h"
#include "UX/popover/UXThreatPanelController.h"

UXThreatPanelController::~UXThreatPanelController() = default;
UXPopoverWindowController::~UXPopoverWindowController() = default;
