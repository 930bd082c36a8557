// Used by views that carry an object with a drag; nothing in this program calls it yet.
//
// An object carried with a drag from its start to its end (QDrag).
//
//   auto *drag = new QDrag(view);
//   UX::setUserInfo(*drag, QVariant::fromValue(rows));
#pragma once

#include <QVariant>

class QDrag;

namespace UX {

QVariant userInfo(const QDrag &drag);
void setUserInfo(QDrag &drag, const QVariant &userInfo);

} // namespace UX
