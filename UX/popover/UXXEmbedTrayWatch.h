// UXXEmbedTrayWatch: tells when an old system tray (XEmbed) may have come or
// gone, from what the X server sends, so that nobody has to ask it again and
// again.
//
//   m_Watch = UXXEmbedTrayWatch::create([this] { update(); });  // null: the display cannot tell
//
// A tray manager announces itself with a MANAGER client message on the root
// window naming the `_NET_SYSTEM_TRAY_S<screen>` selection it now owns; it
// goes when its selection window is destroyed. The watch listens to both
// through a native event filter on Qt's own X connection (Qt selects the
// root window's structure events; the watch selects them on each manager's
// window it learns of). The block runs on a later turn of the loop, once Qt
// has taken in the same event, so that asking Qt then gives the new answer.
// null on any display other than X11. Main thread only.
#pragma once

#include <QList>

#include <cstdint>
#include <functional>
#include <memory>

class UXXEmbedTrayWatch
{
public:
    virtual ~UXXEmbedTrayWatch();

    // Watching Qt's X connection until destroyed; null where the platform is not X11.
    static std::unique_ptr<UXXEmbedTrayWatch> create(std::function<void()> changed);

protected:
    UXXEmbedTrayWatch() = default;
};

// What an X event says about the trays: the pure part of the watch. Events
// are the X protocol's 32-byte events as xcb hands them over.
class UXXEmbedTrayEvents
{
public:
    enum class Change { None, Came, Went };

    // The MANAGER atom and the atoms of `_NET_SYSTEM_TRAY_S<screen>` of each screen.
    UXXEmbedTrayEvents(std::uint32_t managerAtom, QList<std::uint32_t> selectionAtoms);

    // Came: a MANAGER message for one of the selections (its window is then
    // among managerWindows()); Went: the destruction of a known manager's window.
    Change take(const void *event);

    // Windows of the managers known now (found at start, or announced since).
    void addManagerWindow(std::uint32_t window);
    const QList<std::uint32_t> &managerWindows() const { return m_Windows; }
    // The window the last Came announced.
    std::uint32_t lastAnnounced() const { return m_LastAnnounced; }

private:
    std::uint32_t m_Manager;
    QList<std::uint32_t> m_Selections;
    QList<std::uint32_t> m_Windows;
    std::uint32_t m_LastAnnounced = 0;
};
