/*
 * Defines the destructors of two controller interfaces outside their headers.
 */
#include "UX/application/UXPopoverWindowController.h"
#include "UX/application/UXThreatPanelController.h"

UXThreatPanelController::~UXThreatPanelController() = default;
UXPopoverWindowController::~UXPopoverWindowController() = default;
