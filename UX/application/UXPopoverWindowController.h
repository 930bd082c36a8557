// UXPopoverWindowController: a window the popover's caption opens (the
// news panel, the preferences window). The caption closes the popover and
// then shows it.
//
//   screens.makePreferencesWindow = [](const std::shared_ptr<UXCorePro> &core) {
//       return std::make_shared<UXPreferencesWindowControllerPro>(core);   // adopts this
//   };
//
// A new core (a daemon came back) is handed to the window in place: it
// refreshes what it shows and stays open. Main thread only.
#pragma once

#include <memory>

class UXCorePro;

class UXPopoverWindowController
{
public:
    virtual ~UXPopoverWindowController();
    virtual void show() = 0;
    // Ends its subscriptions (dropped when it cannot take a new core).
    virtual void terminate() {}
    // Takes the new core and refreshes what it shows; false: it cannot, and
    // is replaced by one made for the new core.
    virtual bool setCore(const std::shared_ptr<UXCorePro> &) { return false; }
};
