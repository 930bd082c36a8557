// The notification that a program allowed "Always" to use the camera or the
// microphone was not put on the device's exclusions: the text says why
// first (who did not answer), then that it was allowed this time only. The
// camera and microphone question manager tells it; the program delivers it.
//
//   UX::privacyExclusionNotKeptNotification(name, microphone, why)->deliver(...);
//
// The program's name comes from the system: it is made fit for a
// notification line. Main thread only.
#pragma once

#include "UX/notifications/UXUserNotification.h"

namespace UX {

UXUserNotificationPtr privacyExclusionNotKeptNotification(const QString &program, bool microphone, const QString &why);

} // namespace UX
