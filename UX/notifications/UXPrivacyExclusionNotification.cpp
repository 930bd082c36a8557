/*
 * Builds the notification for a camera or microphone exclusion that was not kept and returns it
 * undelivered. The two flags choose one of four messages, and the same two values fill each of
 * them.
 */
#include "UX/notifications/UXPrivacyExclusionNotification.h"

#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"

UXUserNotificationPtr UX::privacyExclusionNotKeptNotification(const QString &program, bool microphone,
                                                              const QString &why, bool noLongerAsked)
{
    // Why first: a window of the program's own shows two lines of it.
    const QStringList values{UX::asSentence(why), UX::notificationTextValue(program)};
    // Each device has whole sentences of its own, so a translation never has to fit a device name
    // into a shared one. In all four, %1$@ is the reason and %2$@ the program, following the order
    // of the values list.
    if (microphone) {
        return UXUserNotification::userNotificationWithTitle(
            UX::localizedString("The microphone exclusion was not kept"),
            noLongerAsked
                ? UX::localizedString("%1$@ Velka no longer asks whether %2$@ may use the microphone, and nothing was "
                                      "decided.",
                                      values)
                : UX::localizedString("%1$@ %2$@ was allowed to use the microphone this time only.", values));
    }
    return UXUserNotification::userNotificationWithTitle(
        UX::localizedString("The camera exclusion was not kept"),
        noLongerAsked
            ? UX::localizedString("%1$@ Velka no longer asks whether %2$@ may use the camera, and nothing was decided.",
                                  values)
            : UX::localizedString("%1$@ %2$@ was allowed to use the camera this time only.", values));
}
