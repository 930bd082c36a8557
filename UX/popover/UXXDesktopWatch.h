// UXXDesktopWatch: tells when the window manager makes another desktop (a
// workspace) the current one, from what the X server sends.
//
//   m_Watch = UXXDesktopWatch::create([this] { activeSpaceDidChange.fire(); });  // null: the display cannot tell
//
// The window manager keeps the number of the current desktop in the
// `_NET_CURRENT_DESKTOP` property of the root window; the watch hears of
// each change of it (a property event of the root window, which it selects
// next to what Qt selects there) through a native event filter on Qt's own
// X connection, reads the new number and tells when it differs from the
// last one it knew. The block runs on a later turn of the loop. null on any
// display other than X11 (a Wayland compositor tells ordinary clients
// nothing of its workspaces). Main thread only.
#pragma once

#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class UXXDesktopWatch
{
public:
    virtual ~UXXDesktopWatch();

    // Watching Qt's X connection until destroyed; null where the platform is not X11.
    static std::unique_ptr<UXXDesktopWatch> create(std::function<void()> changed);

protected:
    UXXDesktopWatch() = default;
};

// What X events say about the current desktop: the pure part of the watch.
// Events are the X protocol's 32-byte events as xcb hands them over.
class UXXDesktopEvents
{
public:
    // The atom of `_NET_CURRENT_DESKTOP` and the root windows of the screens.
    UXXDesktopEvents(std::uint32_t currentDesktopAtom, QList<std::uint32_t> roots);

    // The root window whose current desktop the event says changed (a new
    // value of the property, or its deletion); none for any other event.
    std::optional<std::uint32_t> changedRoot(const void *event) const;
    // The current desktop of a root as read now (none: not set): whether it
    // differs from the one known before. The first reading of a root only
    // sets what is known.
    bool take(std::uint32_t root, std::optional<std::uint32_t> desktop);

private:
    struct Known
    {
        std::uint32_t root;
        std::optional<std::uint32_t> desktop;
    };
    std::uint32_t m_Atom;
    QList<std::uint32_t> m_Roots;
    QList<Known> m_Known;
};
