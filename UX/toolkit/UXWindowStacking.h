// UXWindowStacking: the order in which the window manager stacks the
// windows it manages, as it tells it, and a call each time it tells anew.
// The window manager restacks windows for reasons of its own (a click on a
// frame it draws, a dialog raised with the window it belongs to) and tells
// the program nothing else of it.
//
//   m_Subscriptions += UXWindowStacking::shared().subscribe([this] { stackingChanged(); });
//   if (std::optional<QList<WId>> order = UXWindowStacking::shared().order())   // bottom to top
//       ... UX::isStackedBelowAnyOf(*order, winId, others) ...
//
// On X11 it is the first screen's `_NET_CLIENT_LIST_STACKING` (the window
// manager's client windows, bottom to top), read from Qt's X connection
// when asked (a round trip to the X server, no wait on any other peer); a
// property event of a root window, selected next to what Qt selects there,
// is told on a later turn, once however many come in one turn. Elsewhere
// (offscreen, Wayland) nothing is told and the order is unknown. Tests
// install a stand-in with install(). Main thread only.
#pragma once

#include "base/KRSignal.h"

#include <QList>
#include <QWidget>

#include <cstdint>
#include <optional>

class UXWindowStacking
{
public:
    virtual ~UXWindowStacking();

    // The managed windows, bottom to top; none when the window manager tells nothing.
    virtual std::optional<QList<WId>> order() = 0;
    // Called on a later turn whenever the window manager may have restacked.
    [[nodiscard]] KRSignal<>::SlotPtr subscribe(std::function<void()> changed)
    {
        return m_Changed.subscribe(std::move(changed));
    }

    // The installed one, else the window manager's (made on first use).
    static UXWindowStacking &shared();
    // Installs a stand-in (null: the window manager's again); returns the one before.
    static UXWindowStacking *install(UXWindowStacking *stacking);

protected:
    // For the implementations: tells the subscribers now.
    void tellChanged() { m_Changed.fire(nullptr); }
    bool hasSubscribers() const { return !m_Changed.isEmpty(); }

private:
    KRSignal<> m_Changed;
};

namespace UX {

// Whether one of the others is stacked above the window in the order
// (bottom to top); false when the window is not in it.
bool isStackedBelowAnyOf(const QList<WId> &order, WId window, const QList<WId> &others);

// The root window whose stacking property the X event (as xcb hands it
// over) says changed; none for any other event.
std::optional<std::uint32_t> stackingChangedRoot(const void *event, std::uint32_t stackingAtom,
                                                 const QList<std::uint32_t> &roots);

} // namespace UX
