/*
 * Turns property events on the X root windows into a callback that runs when a root's desktop
 * number differs from the last one read. create() selects the events on the roots, builds the
 * watch and then reads each root once as a baseline. From then on the event filter lets
 * UXXDesktopEvents pick the root out of an event, reads the property afresh and hands the number
 * to take(), which compares and remembers it.
 */
#include "UX/popover/UXXDesktopWatch.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/toolkit/UXX11.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstring>

UXXDesktopWatch::~UXXDesktopWatch() = default;

// --- The events ----------------------------------------------------------------------

UXXDesktopEvents::UXXDesktopEvents(std::uint32_t currentDesktopAtom, QList<std::uint32_t> roots)
    : m_Atom(currentDesktopAtom), m_Roots(std::move(roots))
{
}

std::optional<std::uint32_t> UXXDesktopEvents::changedRoot(const void *event) const
{
    return UX::X11::propertyChangedRoot(event, m_Atom, m_Roots);
}

bool UXXDesktopEvents::take(std::uint32_t root, std::optional<std::uint32_t> desktop)
{
    for (Known &known : m_Known) {
        if (known.root != root)
            continue;
        // Optionals compare by presence first: 2 to 3 is a change, 2 to none is a change, none to
        // none is not.
        const bool changed = known.desktop != desktop;
        known.desktop = desktop;
        return changed;
    }
    m_Known.append({root, desktop});
    return false;
}

// --- The watch on Qt's X connection --------------------------------------------------

namespace {

// The root's current desktop (a CARDINAL), none when it is not set.
std::optional<std::uint32_t> readCurrentDesktop(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t atom)
{
    // Waits for the server's answer. The length of 1 counts 32-bit units, so at most one number
    // comes back; with nullptr for the error, a failed request gives a null reply.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, false, root, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<std::uint32_t> desktop;
    // A property that is not set comes back with format 0, and one of another type comes back
    // without data, so both end as none.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
        desktop = value;
    }
    // The caller owns an xcb reply; freeing null does nothing.
    free(reply);
    return desktop;
}

class X11DesktopWatch final : public UXXDesktopWatch, public QAbstractNativeEventFilter
{
public:
    X11DesktopWatch(xcb_connection_t *connection, xcb_atom_t atom, UXXDesktopEvents events,
                    std::function<void()> changed)
        : m_Connection(connection), m_Atom(atom), m_Events(std::move(events)), m_Changed(std::move(changed)),
          m_Alive(std::make_shared<bool>(true))
    {
        // The application does not own its filters, so the destructor has to take this one out
        // again.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11DesktopWatch() override
    {
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    void learn(xcb_window_t root) { m_Events.take(root, readCurrentDesktop(m_Connection, root, m_Atom)); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t"))
            return false;
        const std::optional<std::uint32_t> root = m_Events.changedRoot(message);
        // The event carries no value, so the property is read now. If the desktop goes 1, 2, 3
        // before the first event is handled, that event reads 3 and tells; the second reads 3
        // again and stays silent.
        if (!root || !m_Events.take(*root, readCurrentDesktop(m_Connection, *root, m_Atom)))
            return false;
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(m_Alive, [this](const auto &) { m_Changed(); }));
        // False lets Qt go on handling the event.
        return false;
    }

private:
    xcb_connection_t *m_Connection;
    xcb_atom_t m_Atom;
    UXXDesktopEvents m_Events;
    std::function<void()> m_Changed;
    std::shared_ptr<bool> m_Alive; // deferred calls end with the watch
};

} // namespace

std::unique_ptr<UXXDesktopWatch> UXXDesktopWatch::create(std::function<void()> changed)
{
    xcb_connection_t *connection = UX::X11::connection();
    if (!connection)
        return nullptr;
    const xcb_atom_t atom = UX::X11::internAtom(connection, QByteArrayLiteral("_NET_CURRENT_DESKTOP"));
    if (atom == XCB_ATOM_NONE)
        return nullptr;
    // Selected before the first readings below, so that a change made after a reading still
    // arrives as an event.
    const QList<std::uint32_t> roots = UX::X11::selectOnRoots(connection, XCB_EVENT_MASK_PROPERTY_CHANGE);

    auto watch = std::make_unique<X11DesktopWatch>(connection, atom, UXXDesktopEvents(atom, roots), std::move(changed));
    for (const xcb_window_t root : std::as_const(roots))
        watch->learn(root);
    KR_LOG_DEBUG(QStringLiteral("Status bar: following the window manager's current desktop"));
    return watch;
}
