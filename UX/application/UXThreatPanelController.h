// UXThreatPanelController: the threat panel as the popover's footer and
// the program's internal links open it: on its first page that has
// content, or on the threats, the quarantine or the last scan's details.
//
//   footer->setThreatPanelController(panel);
//   panel->showThreats();
//
// The panel's window is the threat browser's; until a panel is given
// (UXPopoverScreens::makeThreatPanel), the popover shows a page that says
// the list is not available. Main thread only.
#pragma once

class UXThreatPanelController
{
public:
    virtual ~UXThreatPanelController();
    virtual void show() = 0;
    virtual void showThreats() = 0;
    virtual void showQuarantine() = 0;
    virtual void showScanDetails() = 0;
    // Ends its subscriptions (the footer drops it for a new core).
    virtual void terminate() {}
};
