#include "UX/notifications/UXUserNotificationUpdateSink.h"

#include "UX/notifications/UXUserNotification.h"

void UXUserNotificationUpdateSink::deliver(const UXUpdateNotification &reminder, ActivationBlock activated)
{
    const std::optional<QString> action =
        reminder.actionButtonTitle.isEmpty() ? std::nullopt : std::optional<QString>(reminder.actionButtonTitle);
    auto notification = UXUserNotification::userNotificationWithTitle(reminder.title, reminder.informativeText, action);
    if (!activated) {
        notification->deliver();
        return;
    }
    notification->deliver([activated = std::move(activated)](UXUserNotification &, UXUserNotificationActivationType type) {
        activated(type);
    });
}
