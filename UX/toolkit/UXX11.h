// UXX11: the little the program asks of an X server directly, for the
// watchers that follow what Qt does not tell (the window manager's
// stacking order, the current desktop, the old system tray), and the
// requests Qt leaves unsent or unmade.
//
//   xcb_connection_t *connection = UX::X11::connection();
//   if (!connection) return nullptr;             // offscreen, Wayland
//   const xcb_atom_t atom = UX::X11::internAtom(connection, "_NET_CURRENT_DESKTOP");
//   const QList<std::uint32_t> roots = UX::X11::selectOnRoots(connection, XCB_EVENT_MASK_PROPERTY_CHANGE);
//   ... in the native event filter:
//   if (UX::X11::propertyChangedRoot(message, atom, roots)) ...
//
// Main thread only.
#pragma once

#include <QByteArray>
#include <QList>

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace UX::X11 {

// The application's X connection; null off X11 or when it failed.
xcb_connection_t *connection();

// The atom of the name; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name);

// Adds the events of the mask to what this client selects on every root
// window (Qt's own selection stays); the roots, one per screen in order.
QList<std::uint32_t> selectOnRoots(xcb_connection_t *connection, std::uint32_t mask);

// The root window on which the X event (as xcb hands it over) says the
// property of the atom changed (a new value or its deletion); none for any
// other event, and for XCB_ATOM_NONE.
std::optional<std::uint32_t> propertyChangedRoot(const void *event, std::uint32_t atom,
                                                 const QList<std::uint32_t> &roots);

// Sends what Qt left in the connection's buffer (a restack waits there
// until something else sends or reads). Nothing off X11.
void flush();

// Asks the window manager to keep the window in its "above" layer when it
// does not (nothing without a window manager, or when it does already).
// A window mapped again while the window manager still withdraws it from
// its last showing may come back without that state: the window manager
// erases the state the program wrote for the new mapping.
void keepAbove(std::uint32_t window);

// The X event (as xcb hands it over) says the window manager withdrew the
// window: it removed the window's WM_STATE.
bool isWithdrawal(const void *event, std::uint32_t window);

// Maps the window (a new showing, for the window manager to take in).
void map(std::uint32_t window);

} // namespace UX::X11
