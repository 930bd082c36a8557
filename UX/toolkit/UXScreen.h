// UXScreen: where windows may go on the desktop's screens. Frames are screen
// points, y up from the primary screen's bottom edge (Qt's global
// coordinates are converted in one place, UX::screenRectFromGlobal).
//
//   const QRectF area = UXScreen::mainVisibleFrame();        // less the panels
//   window->setFrame(UX::frameCenteredInRect(window->frame().size(), area));
//   window->setFrame(UX::constrainFrameRect(wanted, area, window->systemFrameInsets(), minimum));
//
// A screen's visible frame is its available area: the screen less the
// desktop's panels, as the window system tells it. The placing functions
// are pure (tested as tables); the screen lookups read Qt's screens at each
// call. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXGeometry.h"

#include <QList>

#include <QPoint>
#include <QRectF>
#include <QSizeF>

namespace UXScreen {

// The primary screen's visible frame (empty without a screen).
QRectF mainVisibleFrame();
// The visible frame of the screen that holds the largest part of the
// rectangle (of the screen nearest to it when none holds any of it).
QRectF visibleFrameForRect(const QRectF &rect);
// A point of the window system in device pixels (what a panel on D-Bus
// names) in screen points.
QPointF pointFromNativePoint(const QPoint &native);
// The frames (system frames included) of the shown windows that reserve
// their area (UXBaseWindow::setReservesScreenArea), and a signal after any
// of them showed, moved, changed size or went.
QList<QRectF> reservedFrames();
KRSignal<> &reservedFramesDidChange();

} // namespace UXScreen

namespace UX {

// The frame moved the least so that it, with the decorations the window
// system draws around it (a title bar at the top), lies wholly inside the
// area. A frame larger than the area is made smaller first, never below the
// minimum size; what cannot fit even so keeps its top-left corner (the
// title bar, the window's buttons) inside.
QRectF constrainFrameRect(const QRectF &frame, const QRectF &area, const UXEdgeInsets &decoration = {},
                          const QSizeF &minimumSize = {});
// A frame of the size (decorations around it) centred in the area.
QRectF frameCenteredInRect(const QSizeF &size, const QRectF &area, const UXEdgeInsets &decoration = {});
// A frame of the size (decorations around it) in the top-right corner of
// the area.
QRectF frameAtTopRightOfRect(const QSizeF &size, const QRectF &area, const UXEdgeInsets &decoration = {});

} // namespace UX
