// UXPopoverController: the popover as the rest of the program sees it (the
// application's start-up, the manager controller): it is made visible, is
// handed the core, opens, shows the preferences, takes files to scan and
// answers whether the program may quit.
//
//   popover->setVisible(true);           // the status item appears
//   popover->setCore(core);              // the pages for that core
//   popover->openFiles({path});          // files opened with the program
//   if (popover->applicationShouldTerminate(UXTerminationRequestUser) == UXTerminateCancel) ...
//
// Main thread only.
#pragma once

#include <QSet>
#include <QString>

#include <memory>

class UXCore;
class UXPopover;

// Who asks the program to end.
enum UXTerminationRequest : unsigned {
    UXTerminationRequestUser = 0,       // a quit command of the user
    UXTerminationRequestSessionEnd = 1, // the desktop session ends
    UXTerminationRequestSignal = 2,     // SIGTERM and the like
};

enum UXTerminateReply : unsigned {
    UXTerminateCancel = 0,
    UXTerminateNow = 1,
};

class UXPopoverController
{
public:
    virtual ~UXPopoverController();

    virtual void open() = 0;
    virtual void showPreferences() = 0;
    virtual void openFiles(const QSet<QString> &paths) = 0;
    virtual void showCustomPopover(const std::shared_ptr<UXPopover> &popover) = 0;

    virtual std::shared_ptr<UXCore> core() const = 0;
    virtual void setCore(std::shared_ptr<UXCore> core) = 0;
    virtual bool isVisible() const = 0;
    virtual void setVisible(bool visible) = 0;

    // The answer to the user's request to quit (the popover refuses it).
    virtual UXTerminateReply applicationShouldTerminate() const = 0;
    // Ignored: the answer is fixed.
    virtual void setApplicationShouldTerminate(UXTerminateReply reply) = 0;
    // The answer for any request: the user's may be refused; the end of the
    // session and a termination signal always end the program.
    UXTerminateReply applicationShouldTerminate(UXTerminationRequest request) const;
};
