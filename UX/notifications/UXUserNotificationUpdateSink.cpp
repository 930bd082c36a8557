/*
 * Turns an update reminder into a notification record and delivers it through the shared centre,
 * passing the activation type back to the reminder's block.
 */
#include "UX/notifications/UXUserNotificationUpdateSink.h"

#include "UX/notifications/UXUserNotification.h"

UXUserNotificationPtr UXUserNotificationUpdateSink::record(const UXUpdateNotification &reminder)
{
    // A record takes nothing, rather than an empty string, to mean that it has no action button.
    const std::optional<QString> action =
        reminder.actionButtonTitle.isEmpty() ? std::nullopt : std::optional<QString>(reminder.actionButtonTitle);
    auto notification = UXUserNotification::userNotificationWithTitle(reminder.title, reminder.informativeText, action);
    if (!reminder.imageName.isEmpty())
        notification->setImageName(reminder.imageName);
    return notification;
}

void UXUserNotificationUpdateSink::deliver(const UXUpdateNotification &reminder, ActivationBlock activated)
{
    const UXUserNotificationPtr notification = record(reminder);
    // An empty block is not wrapped, as the record would then hold a block that calls an empty
    // one.
    if (!activated) {
        notification->deliver();
        return;
    }
    notification->deliver([activated = std::move(activated)](UXUserNotification &, UXUserNotificationActivationType type) {
        activated(type);
    });
}
