// UXUpdateNotificationSink: where the update reminders are shown: the
// desktop's notifications, through the program's notification centre.
//
//   sink->deliver({UX::localizedString("Update required"), text, UX::localizedString("Update")},
//                 [weak](UXUserNotificationActivationType type) { ... });
//
// The activation block (optional) is called at most once, on the main
// thread, when the user acts on the notification or it goes away.
// UXFakeUpdateNotificationSink (tools/fakes/ux) records what was delivered.
// Main thread only.
#pragma once

#include <QString>
#include <functional>

// How a notification ended.
enum UXUserNotificationActivationType : int {
    UXUserNotificationActivationTypeNone = 0, // closed, or gone after a while
    UXUserNotificationActivationTypeContentsClicked = 1,
    UXUserNotificationActivationTypeActionButtonClicked = 2,
    UXUserNotificationActivationTypeAdditionalActionClicked = 3,
};

struct UXUpdateNotification
{
    QString title;
    QString informativeText;
    QString actionButtonTitle; // empty: no button
    QString imageName;         // its picture (UX::imageNamed); empty: the program's icon

    bool operator==(const UXUpdateNotification &) const = default;
};

class UXUpdateNotificationSink
{
public:
    using ActivationBlock = std::function<void(UXUserNotificationActivationType type)>;

    virtual ~UXUpdateNotificationSink() = default;
    virtual void deliver(const UXUpdateNotification &notification, ActivationBlock activated) = 0;
};
