// UXPopoverWindowController: a window the popover's caption opens (the
// news panel, the preferences window). The caption closes the popover and
// then shows it.
//
//   screens.makePreferencesWindow = [](const std::shared_ptr<UXCorePro> &core) {
//       return std::make_shared<UXPreferencesWindowControllerPro>(core);   // adopts this
//   };
//
// Main thread only.
#pragma once

class UXPopoverWindowController
{
public:
    virtual ~UXPopoverWindowController();
    virtual void show() = 0;
    // Ends its subscriptions (dropped for a new core).
    virtual void terminate() {}
};
