/*
 * Keeps the value as a dynamic property of the QDrag, so it goes when the drag is deleted.
 */
#include "UX/toolkit/NSDraggingSession+UX.h"

#include <QDrag>

namespace UX {

namespace {
const char *const kUserInfo = "com.velka.gui.cocoa.DraggingSession.userInfo";
}

// Gives an invalid QVariant when nothing was set.
QVariant userInfo(const QDrag &drag)
{
    return drag.property(kUserInfo);
}

void setUserInfo(QDrag &drag, const QVariant &userInfo)
{
    drag.setProperty(kUserInfo, userInfo);
}

} // namespace UX
