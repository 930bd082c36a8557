/*
 * Defines the destructors of two controller classes; both do only the default work.
 */
#include "UX/core/UXPopoverWindowController.h"
#include "UX/core/UXThreatPanelController.h"

UXThreatPanelController::~UXThreatPanelController() = default;
UXPopoverWindowController::~UXPopoverWindowController() = default;
