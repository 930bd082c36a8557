/*
 * Tells in which order the desktop's windows are stacked and notifies subscribers when that order
 * changes. On X11 the order is read on request from a root window property kept by the window
 * manager, and a native event filter watches for changes to it. Where there is no X connection or
 * no such atom, a stand-by object answers that the order is unknown. Callers go through shared(),
 * which prefers an installed object over the window manager's.
 */
#include "UX/toolkit/UXWindowStacking.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/toolkit/UXX11.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

UXWindowStacking::~UXWindowStacking() = default;

namespace UX {

// The order runs from bottom to top, so a later entry lies higher. With the order 5, 7, 9, window
// 5 is below 9, but 9 is below neither. A window missing from the order yields false, and its own
// id among the others is not counted.
bool isStackedBelowAnyOf(const QList<WId> &order, WId window, const QList<WId> &others)
{
    const qsizetype position = order.indexOf(window);
    if (position < 0)
        return false;
    for (qsizetype i = position + 1; i < order.size(); ++i) {
        if (order[i] != window && others.contains(order[i]))
            return true;
    }
    return false;
}

std::optional<std::uint32_t> stackingChangedRoot(const void *event, std::uint32_t stackingAtom,
                                                 const QList<std::uint32_t> &roots)
{
    return X11::propertyChangedRoot(event, stackingAtom, roots);
}

} // namespace UX

namespace {

// Where no window manager tells its order.
class UntoldWindowStacking final : public UXWindowStacking
{
public:
    std::optional<QList<WId>> order() override { return std::nullopt; }
};

// More windows than any desktop holds.
constexpr std::uint32_t kMaxStackedWindows = 65536;

class X11WindowStacking final : public UXWindowStacking, public QAbstractNativeEventFilter
{
public:
    X11WindowStacking(xcb_connection_t *connection, xcb_atom_t atom, QList<std::uint32_t> roots)
        : m_Connection(connection), m_Atom(atom), m_Roots(std::move(roots)), m_Alive(std::make_shared<bool>(true))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11WindowStacking() override
    {
        // The object from shared() lives until static destruction, when the application object may
        // already be gone.
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    std::optional<QList<WId>> order() override
    {
        if (m_Roots.isEmpty() || xcb_connection_has_error(m_Connection))
            return std::nullopt;
        // Waits for the X server's answer. The length limit counts 32-bit units, one per window
        // id, and errors are dropped, leaving a null reply.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_Connection,
            xcb_get_property(m_Connection, false, m_Roots.first(), m_Atom, XCB_ATOM_WINDOW, 0, kMaxStackedWindows),
            nullptr);
        std::optional<QList<WId>> windows;
        // A property that is absent or of another type leaves the result without a value, meaning
        // the order is unknown; an empty list would mean that no windows are listed.
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
            const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
            // The length comes in bytes: 12 bytes are 3 window ids.
            const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_window_t));
            windows.emplace();
            windows->reserve(count);
            for (int i = 0; i < count; ++i)
                windows->append(WId(ids[i]));
        }
        free(reply);
        return windows;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // The event type is tested before the message is read as an X event. Each path returns
        // false, so Qt still handles the event itself.
        if (m_Told || !hasSubscribers() || eventType != QByteArrayLiteral("xcb_generic_event_t") ||
            !UX::stackingChangedRoot(message, m_Atom, m_Roots))
            return false;
        // Once a turn, out of Qt's handling of the X events.
        m_Told = true;
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(m_Alive, [this](const auto &) {
            // Cleared before subscribers are told, so a change arriving while they run schedules
            // another call.
            m_Told = false;
            tellChanged();
        }));
        return false;
    }

private:
    xcb_connection_t *m_Connection;
    xcb_atom_t m_Atom;
    QList<std::uint32_t> m_Roots;
    bool m_Told = false;
    std::shared_ptr<bool> m_Alive; // deferred calls end with the object
};

std::unique_ptr<UXWindowStacking> makeWindowManagerStacking()
{
    xcb_connection_t *connection = UX::X11::connection();
    if (!connection)
        return std::make_unique<UntoldWindowStacking>();
    const xcb_atom_t atom = UX::X11::internAtom(connection, QByteArrayLiteral("_NET_CLIENT_LIST_STACKING"));
    if (atom == XCB_ATOM_NONE)
        return std::make_unique<UntoldWindowStacking>();
    // The X server sends property changes only to clients that selected them on the window;
    // without this the filter would depend on someone else's selection.
    QList<std::uint32_t> roots = UX::X11::selectOnRoots(connection, XCB_EVENT_MASK_PROPERTY_CHANGE);
    return std::make_unique<X11WindowStacking>(connection, atom, std::move(roots));
}

UXWindowStacking *&installedWindowStacking()
{
    static UXWindowStacking *installed = nullptr;
    return installed;
}

} // namespace

UXWindowStacking &UXWindowStacking::shared()
{
    if (UXWindowStacking *installed = installedWindowStacking())
        return *installed;
    // Created at the first call that finds nothing installed, then kept for the rest of the run.
    static const std::unique_ptr<UXWindowStacking> windowManager = makeWindowManagerStacking();
    return *windowManager;
}

// The pointer is stored without taking ownership, so the object must outlive its installation. The
// previous one is returned for putting back later, and null brings back the window manager's.
// References obtained earlier from shared() still point to the former object.
UXWindowStacking *UXWindowStacking::install(UXWindowStacking *stacking)
{
    return std::exchange(installedWindowStacking(), stacking);
}
