// UXPopoverScreens: the makers of the screens that the popover opens but
// that are built elsewhere. The one place that builds the application
// fills them; an empty maker gives the popover's stand-in.
//
//   UXPopoverScreens screens;
//   screens.makeNotificationsPage = [](UXPopoverMainPage &main, UXPopoverControllerPro &popover) {
//       return std::make_shared<UXPopoverNotificationsPageControllerV2>(main, popover);
//   };
//   screens.makeThreatPanel = [](const std::shared_ptr<UXCorePro> &core, UXPopoverControllerPro &) {
//       return std::make_shared<UXThreatPanelControllerPro>(core);
//   };
//   auto popover = UXPopoverControllerPro::create(services, screens);
//
// | maker                  | called                                  | without one                        |
// |------------------------|-----------------------------------------|------------------------------------|
// | makeDashboard          | the main page is made (each core)       | UXPopoverDashboardController       |
// | makeNotificationsPage  | the main page is made (each core)       | an empty page, badge 0             |
// | makeThreatPanel        | the footer gets a core                  | a popover page saying it is absent |
// | makeNewsPanel          | "My Velka" first pressed, with a core   | the button only closes the popover |
// | makePreferencesWindow  | "Preferences…" first pressed, with a core | the button only closes the popover |
//
// Makers run on the main thread, inside the popover's own calls: they must
// not call back into the popover controller before they return.
#pragma once

#include <functional>
#include <memory>

class UXCorePro;
class UXPopoverControllerPro;
class UXPopoverDashboardController;
class UXPopoverMainPage;
class UXPopoverNotificationsPageController;
class UXPopoverWindowController;
class UXThreatPanelController;

struct UXPopoverScreens
{
    using PageMaker = std::function<std::shared_ptr<UXPopoverNotificationsPageController>(
        UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController)>;
    using DashboardMaker = std::function<std::shared_ptr<UXPopoverDashboardController>(
        UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController)>;
    using ThreatPanelMaker = std::function<std::shared_ptr<UXThreatPanelController>(
        const std::shared_ptr<UXCorePro> &core, UXPopoverControllerPro &popoverController)>;
    using WindowMaker = std::function<std::shared_ptr<UXPopoverWindowController>(const std::shared_ptr<UXCorePro> &core)>;

    DashboardMaker makeDashboard;
    PageMaker makeNotificationsPage;
    ThreatPanelMaker makeThreatPanel;
    WindowMaker makeNewsPanel;
    WindowMaker makePreferencesWindow;
};
