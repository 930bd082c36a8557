/*
 * Small X11 requests made over the connection that Qt already holds. The functions that take no
 * connection get it from connection() and do nothing when there is none, as on other platforms;
 * the rest expect a valid one from the caller. Requests without a reply wait in xcb's buffer, so
 * the functions that send them flush at the end. Each reply is a round trip to the server, may be
 * null on an error, and is freed here. The event functions read a raw xcb event, which must not be
 * null.
 */
#include "UX/toolkit/UXX11.h"

#include <QGuiApplication>

#include <cstdlib>

namespace UX::X11 {

// Null before the application object exists, on a platform other than X11, and once the connection
// has failed. It stays Qt's own, so callers must not close it.
xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    // The false asks the server to create the atom if the name is new, so XCB_ATOM_NONE comes back
    // only when the request fails.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, name.size(), name.constData());
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

QList<std::uint32_t> selectOnRoots(xcb_connection_t *connection, std::uint32_t mask)
{
    QList<std::uint32_t> roots;
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen))
        roots.append(screen.data->root);
    for (const xcb_window_t root : std::as_const(roots)) {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
        // Setting the event mask replaces everything this client selected on the root, and Qt
        // shares the connection, so the new bits are added to the present ones. With binary 0101
        // selected and 0110 asked for, 0111 is sent; if all the bits are there, nothing is. A root
        // whose attributes cannot be read is left unchanged but is still in the returned list.
        if (attributes && (attributes->your_event_mask & mask) != mask) {
            const std::uint32_t selected = attributes->your_event_mask | mask;
            xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &selected);
        }
        free(attributes);
    }
    xcb_flush(connection);
    return roots;
}

std::optional<std::uint32_t> propertyChangedRoot(const void *event, std::uint32_t atom,
                                                 const QList<std::uint32_t> &roots)
{
    const auto *generic = static_cast<const xcb_generic_event_t *>(event);
    // The top bit of the type marks events sent by another client, and masking it off lets those
    // count too. An atom of none, as internAtom gives on failure, matches nothing.
    if ((generic->response_type & 0x7f) != XCB_PROPERTY_NOTIFY || atom == XCB_ATOM_NONE)
        return std::nullopt;
    const auto *property = static_cast<const xcb_property_notify_event_t *>(event);
    if (property->atom != atom || !roots.contains(property->window))
        return std::nullopt;
    return property->window;
}

void flush()
{
    if (xcb_connection_t *x = connection())
        xcb_flush(x);
}

namespace {

// The atoms of the window's property (none when it has none).
QList<xcb_atom_t> atomsOfProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    QList<xcb_atom_t> atoms;
    // The length of 64 counts 32-bit units, so at most 64 atoms are read. A missing property comes
    // back with type none and fails the check below, giving an empty list.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, property, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes are 3 atoms. They are copied out because the values lie
        // inside the reply, which is freed next.
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            atoms.append(values[i]);
    }
    free(reply);
    return atoms;
}

// Goes by the property on the root: it must be of type window and hold at least one 4-byte id.
bool hasWindowManager(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_atom_t check = internAtom(connection, QByteArrayLiteral("_NET_SUPPORTING_WM_CHECK"));
    if (check == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, false, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool present = reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4;
    free(reply);
    return present;
}

} // namespace

void keepAbove(std::uint32_t window)
{
    xcb_connection_t *x = connection();
    if (!x || !window)
        return;
    // The geometry is asked for only to learn the window's root, where the message must go. No
    // reply means the window does not exist, and nothing is sent.
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    const xcb_window_t root = geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
    free(geometry);
    if (root == XCB_WINDOW_NONE)
        return;
    const xcb_atom_t state = internAtom(x, QByteArrayLiteral("_NET_WM_STATE"));
    const xcb_atom_t above = internAtom(x, QByteArrayLiteral("_NET_WM_STATE_ABOVE"));
    // The tests that need further round trips come last, so a window already marked as above ends
    // here without the window manager check.
    if (state == XCB_ATOM_NONE || above == XCB_ATOM_NONE || atomsOfProperty(x, window, state).contains(above) ||
        !hasWindowManager(x, root))
        return;
    // A _NET_WM_STATE client message: add, the state, none, from an
    // application.
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = state;
    message.data.data32[0] = 1;
    message.data.data32[1] = above;
    message.data.data32[2] = 0;
    message.data.data32[3] = 1;
    // The message names the window but is sent to its root with the two substructure masks, which
    // is how a window manager receives state requests for the windows it manages.
    xcb_send_event(x, false, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(x);
}

// True when the window's WM_STATE property is deleted, which a window manager does when a window
// is withdrawn. A changed value of that property does not count.
bool isWithdrawal(const void *event, std::uint32_t window)
{
    const auto *generic = static_cast<const xcb_generic_event_t *>(event);
    if ((generic->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *property = static_cast<const xcb_property_notify_event_t *>(event);
    if (property->window != window || property->state != XCB_PROPERTY_DELETE)
        return false;
    // The atom is looked up last because that is a round trip; events for other windows or other
    // changes have already been turned away.
    xcb_connection_t *x = connection();
    return x && property->atom == internAtom(x, QByteArrayLiteral("WM_STATE"));
}

void map(std::uint32_t window)
{
    xcb_connection_t *x = connection();
    if (!x || !window)
        return;
    xcb_map_window(x, window);
    // Mapping has no reply to wait for, so without the flush the request could sit in the buffer
    // until something else sends it.
    xcb_flush(x);
}

} // namespace UX::X11
