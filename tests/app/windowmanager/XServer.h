// A real X server for the tests of this folder: Xvfb on a display it picks
// itself and, unless VK_TEST_WINDOW_MANAGER is "none", openbox on it. The
// main starts it before the application object and ends it after; without
// Xvfb or openbox the tests are skipped with the reason.
//
// What the tests read of it goes through a connection of their own, never
// Qt's: the stacking order of the program's windows, their window-manager
// state, and a barrier after which the X server and the window manager have
// handled every request the program made before it.
//
// Main thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <sys/types.h>

#include <optional>

namespace XServer {

// Starts Xvfb (and openbox); DISPLAY names it. False, with skipReason()
// saying why, when they are not installed or do not come up.
bool start(bool withWindowManager);
// Ends them (after the application object is gone).
void stop();
// Why the tests cannot run (empty when they can).
QString skipReason();
bool hasWindowManager();

// The top-level windows of the screen, bottom to top: the window manager's
// list of its clients, or the root's children without one.
QList<WId> stackingOrder();
// Both windows are in the order and the first is above the second.
bool isAbove(const QWidget *upper, const QWidget *lower);
// The window manager keeps the window in its "above" layer.
bool isKeptAbove(const QWidget *window);

// Has the window manager take in, now, the withdrawal of an earlier showing
// of the window (ICCCM's synthetic UnmapNotify, as the program sends it when
// it hides the window), as a window manager that runs behind does.
void withdrawLate(const QWidget *window);

// Waits until the program's requests sent so far are handled by the X
// server and the window manager (and the window manager's answers taken
// in, and the program's events), within a bound; false when it did not come.
[[nodiscard]] bool barrier();

} // namespace XServer
