#include "UX/toolkit/UXX11.h"

#include <QGuiApplication>

#include <cstdlib>

namespace UX::X11 {

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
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
    if ((generic->response_type & 0x7f) != XCB_PROPERTY_NOTIFY || atom == XCB_ATOM_NONE)
        return std::nullopt;
    const auto *property = static_cast<const xcb_property_notify_event_t *>(event);
    if (property->atom != atom || !roots.contains(property->window))
        return std::nullopt;
    return property->window;
}

} // namespace UX::X11
