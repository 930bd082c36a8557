/*
 * Builds the notification that tells the user why a firewall decision did not become a lasting
 * rule; the caller gets it back and has to deliver it.
 */
#include "UX/notifications/UXFirewallRuleNotification.h"

#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"

// A colon in the address is the only sign of IPv6 looked for: ::1 with port 443 becomes [::1]:443.
UXUserNotificationPtr UX::firewallRuleNotKeptNotification(const QString &program, const QString &address,
                                                          quint32 port, bool allow, const QString &why,
                                                          bool noLongerAsked)
{
    // An IPv6 address in brackets, so that its port reads apart.
    const QString destination = address.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(address).arg(port)
                                                                   : QStringLiteral("%1:%2").arg(address).arg(port);
    // Why first: a window of the program's own shows two lines of it.
    const QStringList values{UX::asSentence(why), UX::notificationTextValue(program), UX::notificationTextValue(destination)};
    // noLongerAsked is tested first, so allow does not matter when it is set. The numbers in the
    // texts are positions in values (1 why, 2 program, 3 destination), so the order of that list
    // must not change without them.
    const QString text =
        noLongerAsked
            ? UX::localizedString("%1$@ The firewall no longer asks about the connection of %2$@ to %3$@, and nothing "
                                  "was decided.",
                                  values)
        : allow ? UX::localizedString("%1$@ The connection of %2$@ to %3$@ was allowed this time only.",
                                                     values)
                               : UX::localizedString("%1$@ The connection of %2$@ to %3$@ was denied this time only.",
                                                     values);
    return UXUserNotification::userNotificationWithTitle(UX::localizedString("The firewall rule was not kept"), text);
}
