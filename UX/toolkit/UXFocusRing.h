// The keyboard focus ring that every drawn control shares: a band of the
// desktop's focus colour (UX::keyboardFocusIndicatorColor) along the
// control's focus shape, drawn last, over the control.
//
//   void UXChip::drawRect(QPainter &painter, const QRectF &)
//   {
//       ...                                            // the chip itself
//       if (UX::showsFocusRing(*this))
//           UX::drawFocusRing(painter, UX::bezierPathWithRoundedRect(chipRect(), 4), bounds());
//   }
//
// The band lies outside the shape where the view's bounds leave room for it
// (a widget cannot draw beyond its bounds) and inside it otherwise, so that
// the ring always shows whole. A control shows it while it has the keyboard
// focus in the active window. Geometry is a pure function (focusRingBand);
// main thread.
#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;
class QWidget;

namespace UX {

// The ring's width in points.
constexpr double kFocusRingWidth = 3;

// The area the ring covers for a shape in bounds: the band of the width
// outside the shape when the shape lies at least that far inside the bounds
// on every side, else the band inside the shape. Empty for an empty shape.
QPainterPath focusRingBand(const QPainterPath &shape, const QRectF &bounds, double width = kFocusRingWidth);
// Whether the view has the keyboard focus (in the active window), or is
// made to look so (setFocusRingShown).
bool showsFocusRing(const QWidget &view);
// Draws the ring whatever the focus: pictures of the focused look (the
// gallery), where no window is active.
void setFocusRingShown(QWidget &view, bool shown);
// Fills focusRingBand with the focus colour.
void drawFocusRing(QPainter &painter, const QPainterPath &shape, const QRectF &bounds);

} // namespace UX
