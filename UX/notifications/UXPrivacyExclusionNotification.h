// The notification that a program allowed "Always" to use the camera or the
// microphone was not put on the device's exclusions: the text says why
// first (who did not answer), then that it was allowed this time only, or,
// when the monitor no longer asked the question before the answer reached
// it, that nothing was decided. The camera and microphone question manager
// tells it; the program delivers it.
//
//   UX::privacyExclusionNotKeptNotification(name, microphone, why, false)->deliver(...);
//
// The program's name comes from the system: it is made fit for a
// notification line. Main thread only.
#pragma once

#include "UX/notifications/UXUserNotification.h"

namespace UX {

UXUserNotificationPtr privacyExclusionNotKeptNotification(const QString &program, bool microphone, const QString &why,
                                                          bool noLongerAsked);

} // namespace UX
