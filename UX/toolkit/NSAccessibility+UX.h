// Telling assistive technologies about the interface's drawn views.
//
//   UX::postAccessibilityValueChanged(this, title);   // a label's text changed
#pragma once

#include <QString>

class QWidget;

namespace UX {

// The view's value (the text it shows) is now `value`: the value-changed
// event is posted when an assistive technology listens.
void postAccessibilityValueChanged(QWidget *view, const QString &value);

} // namespace UX
