/*
 * Turns what a notice says and does into the values the card stack takes: content and an optional
 * action go into a request, and a delivered notification keeps that request with its time.
 */
#include "UX/popover/notifications/UXPopoverNotification.h"

#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

void UXPopoverNotificationContent::setImage(const QImage &image)
{
    // Mirrored once, by the layout direction at this call; passing image() back in would mirror it
    // again.
    m_Image = UX::flippedByXIfDirectionIsRightToLeft(image);
}

UXPopoverNotificationAction UXPopoverNotificationAction::actionWithTitle(const QString &title, Block block)
{
    UXPopoverNotificationAction action;
    action.setTitle(title);
    action.setActionBlock(std::move(block));
    return action;
}

UXPopoverNotificationRequest UXPopoverNotificationRequest::requestWithIdentifier(
    const QString &identifier, const UXPopoverNotificationContent &content,
    std::optional<UXPopoverNotificationAction> action)
{
    UXPopoverNotificationRequest request;
    request.setIdentifier(identifier);
    request.setContent(content);
    request.setAction(std::move(action));
    return request;
}

// The date is UTC and taken here, so construct this at delivery.
UXPopoverNotification::UXPopoverNotification(UXPopoverNotificationRequest request)
    : m_Request(std::move(request)), m_Date(QDateTime::currentDateTimeUtc())
{
}
