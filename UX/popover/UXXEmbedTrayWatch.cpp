#include "UX/popover/UXXEmbedTrayWatch.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

UXXEmbedTrayWatch::~UXXEmbedTrayWatch() = default;

// --- The events ----------------------------------------------------------------------

UXXEmbedTrayEvents::UXXEmbedTrayEvents(std::uint32_t managerAtom, QList<std::uint32_t> selectionAtoms)
    : m_Manager(managerAtom), m_Selections(std::move(selectionAtoms))
{
}

UXXEmbedTrayEvents::Change UXXEmbedTrayEvents::take(const void *event)
{
    const auto *generic = static_cast<const xcb_generic_event_t *>(event);
    switch (generic->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        // data: a time, the selection, the selection's new owner.
        const auto *message = static_cast<const xcb_client_message_event_t *>(event);
        if (m_Manager == XCB_ATOM_NONE || message->type != m_Manager || message->format != 32 ||
            !m_Selections.contains(message->data.data32[1]))
            return Change::None;
        m_LastAnnounced = message->data.data32[2];
        addManagerWindow(m_LastAnnounced);
        return Change::Came;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(event);
        if (!m_Windows.removeOne(destroyed->window))
            return Change::None;
        return Change::Went;
    }
    default:
        return Change::None;
    }
}

void UXXEmbedTrayEvents::addManagerWindow(std::uint32_t window)
{
    if (window != XCB_WINDOW_NONE && !m_Windows.contains(window))
        m_Windows.append(window);
}

// --- The watch on Qt's X connection --------------------------------------------------

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, false, name.size(), name.constData());
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

class X11TrayWatch final : public UXXEmbedTrayWatch, public QAbstractNativeEventFilter
{
public:
    X11TrayWatch(xcb_connection_t *connection, UXXEmbedTrayEvents events, std::function<void()> changed)
        : m_Connection(connection), m_Events(std::move(events)), m_Changed(std::move(changed)),
          m_Alive(std::make_shared<bool>(true))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11TrayWatch() override
    {
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    // Told of a manager's window going away: its structure events.
    void watchWindow(xcb_window_t window)
    {
        const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_Connection, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_Connection);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t"))
            return false;
        const UXXEmbedTrayEvents::Change change = m_Events.take(message);
        if (change == UXXEmbedTrayEvents::Change::None)
            return false;
        if (change == UXXEmbedTrayEvents::Change::Came)
            watchWindow(m_Events.lastAnnounced());
        // After Qt has handled the same event itself.
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(m_Alive, [this](const auto &) { m_Changed(); }));
        return false;
    }

private:
    xcb_connection_t *m_Connection;
    UXXEmbedTrayEvents m_Events;
    std::function<void()> m_Changed;
    std::shared_ptr<bool> m_Alive; // deferred calls end with the watch
};

} // namespace

std::unique_ptr<UXXEmbedTrayWatch> UXXEmbedTrayWatch::create(std::function<void()> changed)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    const xcb_atom_t manager = internAtom(connection, QByteArrayLiteral("MANAGER"));
    QList<std::uint32_t> selections;
    QList<xcb_window_t> roots;
    int number = 0;
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen), ++number) {
        selections.append(internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(number)));
        roots.append(screen.data->root);
    }
    if (manager == XCB_ATOM_NONE || selections.contains(XCB_ATOM_NONE))
        return nullptr;

    // The MANAGER message goes to the root window with its structure events,
    // which Qt selects; add them to whatever this client selects there.
    for (const xcb_window_t root : std::as_const(roots)) {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
        if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
            const quint32 mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        }
        free(attributes);
    }

    UXXEmbedTrayEvents events(manager, selections);
    QList<xcb_window_t> owners;
    for (const std::uint32_t selection : std::as_const(selections)) {
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
        if (owner && owner->owner != XCB_WINDOW_NONE) {
            events.addManagerWindow(owner->owner);
            owners.append(owner->owner);
        }
        free(owner);
    }
    auto watch = std::make_unique<X11TrayWatch>(connection, std::move(events), std::move(changed));
    for (const xcb_window_t owner : std::as_const(owners))
        watch->watchWindow(owner);
    KR_LOG_DEBUG(QStringLiteral("Status bar: following the X server's system tray managers"));
    return watch;
}
