/*
 * Reports that a system tray manager has appeared or that a known one's window was destroyed.
 * create() selects structure events on the roots, asks who owns each screen's tray selection now
 * and watches those windows. Later events pass through the native filter to
 * UXXEmbedTrayEvents::take(), which keeps the list of known manager windows and classifies each
 * event. A newly announced window is watched in turn, so that its destruction is heard too, and
 * either change schedules the callback.
 */
#include "UX/popover/UXXEmbedTrayWatch.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/toolkit/UXX11.h"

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
    // The top bit marks an event that another client sent with SendEvent, as a MANAGER message is.
    // Such a client message arrives as 161 (128 + 33), and the mask brings it back to 33,
    // XCB_CLIENT_MESSAGE.
    switch (generic->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        // data: a time, the selection, the selection's new owner.
        const auto *message = static_cast<const xcb_client_message_event_t *>(event);
        // The format is checked before data32 is read, since the data is made of 32-bit items only
        // in format 32. A selection that is not on the list says nothing of a tray.
        if (m_Manager == XCB_ATOM_NONE || message->type != m_Manager || message->format != 32 ||
            !m_Selections.contains(message->data.data32[1]))
            return Change::None;
        m_LastAnnounced = message->data.data32[2];
        addManagerWindow(m_LastAnnounced);
        return Change::Came;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(event);
        // Windows other than the managers' are destroyed as well and must not count. Removing the
        // entry here also means that a second notice for the same window gives None.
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
    // Each window is kept once, so that the single removeOne() in take() forgets it entirely, even
    // when it was found at the start and announced again later.
    if (window != XCB_WINDOW_NONE && !m_Windows.contains(window))
        m_Windows.append(window);
}

// --- The watch on Qt's X connection --------------------------------------------------

namespace {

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
        // Sets this client's whole event mask for the window, not an addition to it.
        const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_Connection, window, XCB_CW_EVENT_MASK, &mask);
        // xcb buffers requests; without the flush this one could sit unsent while the window goes
        // away.
        xcb_flush(m_Connection);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t"))
            return false;
        const UXXEmbedTrayEvents::Change change = m_Events.take(message);
        if (change == UXXEmbedTrayEvents::Change::None)
            return false;
        // lastAnnounced() belongs to the take() just made. After Went there is no window left to
        // watch.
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
    xcb_connection_t *connection = UX::X11::connection();
    if (!connection)
        return nullptr;
    const xcb_atom_t manager = UX::X11::internAtom(connection, QByteArrayLiteral("MANAGER"));
    QList<std::uint32_t> selections;
    // One selection for each screen: two screens give _NET_SYSTEM_TRAY_S0 and _NET_SYSTEM_TRAY_S1.
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    for (int number = 0; number < screens; ++number)
        selections.append(UX::X11::internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(number)));
    if (manager == XCB_ATOM_NONE || selections.contains(XCB_ATOM_NONE))
        return nullptr;

    // The MANAGER message goes to the root window with its structure events.
    UX::X11::selectOnRoots(connection, XCB_EVENT_MASK_STRUCTURE_NOTIFY);

    UXXEmbedTrayEvents events(manager, selections);
    QList<xcb_window_t> owners;
    // A manager that was running before this point has already sent its MANAGER message, so it is
    // found by asking for the owner of its selection.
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
    // Done last because watchWindow() belongs to the watch, which could be built only once the
    // events were complete.
    for (const xcb_window_t owner : std::as_const(owners))
        watch->watchWindow(owner);
    KR_LOG_DEBUG(QStringLiteral("Status bar: following the X server's system tray managers"));
    return watch;
}
