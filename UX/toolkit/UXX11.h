// UXX11: the little the program asks of an X server directly, for the
// watchers that follow what Qt does not tell (the window manager's
// stacking order, the current desktop, the old system tray).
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

} // namespace UX::X11
