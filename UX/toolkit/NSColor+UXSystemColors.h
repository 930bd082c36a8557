// The desktop's standard colours that the toolkit's controls draw with, in
// the fixed light appearance (the platform's named system colours).
//
//   UXStrokeRect(painter, UX::gridColor(), frame);
//
// Made on first request and shared (main thread), like the palette.
#pragma once

#include <QColor>

namespace UX {

// A middle grey (0.5 white).
const QColor &systemGrayColor();
// Lines between table cells and around header cells.
const QColor &gridColor();
// Text of controls, enabled and disabled.
const QColor &controlTextColor();
const QColor &disabledControlTextColor();
// The ring around the control that has the keyboard focus.
const QColor &keyboardFocusIndicatorColor();

} // namespace UX
