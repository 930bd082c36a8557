// The notification that a firewall rule asked for with "Always" was not
// kept: the text says why first (who did not answer), then that the
// question's answer went for this connection only, or, when the firewall
// no longer asked the question before the answer reached it, that nothing
// was decided. The firewall's question manager tells it; the program
// delivers it.
//
//   UX::firewallRuleNotKeptNotification(name, address, port, allow, why, false)->deliver(...);
//
// The program's name and the destination come from the daemon: they are
// made fit for a notification line. Main thread only.
#pragma once

#include "UX/notifications/UXUserNotification.h"

namespace UX {

UXUserNotificationPtr firewallRuleNotKeptNotification(const QString &program, const QString &address, quint32 port,
                                                      bool allow, const QString &why, bool noLongerAsked);

} // namespace UX
