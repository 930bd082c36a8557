/*
 * Posts Qt's value-changed event for a view; a null view or inactive accessibility makes it do
 * nothing.
 */
#include "UX/toolkit/NSAccessibility+UX.h"

#include <QAccessible>
#include <QWidget>

namespace UX {

void postAccessibilityValueChanged(QWidget *view, const QString &value)
{
    if (!view)
        return;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(view, value);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace UX
