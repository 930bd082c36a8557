// UXSystemStatusBar: the desktop's panel. Items are StatusNotifierItems on
// the session bus (UXStatusNotifierItem) where a StatusNotifierWatcher with
// a registered host (a panel that shows them) exists; an old system tray's
// icon (XEmbed, through QSystemTrayIcon) where there is no watcher but such
// a tray; none otherwise.
//
//   auto panel = UXSystemStatusBar::create();   // the application's one
//   m_Subscriptions += panel->availabilityDidChange.subscribe([this] { ... });
//
// - Availability: unknown until the bus has answered whether a watcher
//   runs and whether a host is registered with it; then followed: the
//   watcher's name changing owner, its StatusNotifierHostRegistered and
//   StatusNotifierHostUnregistered signals (the latter reads
//   IsStatusNotifierHostRegistered again). An old tray is looked for while
//   no host shows items: again each time the tray watch tells that a tray
//   came or went (on X11 the X server tells, UXXEmbedTrayWatch); only where
//   there is no watch, every kTrayPollInterval seconds. Without a session
//   bus only the old tray counts.
//   availabilityDidChange fires when the availability or the kind of item
//   changes: items made before are then made again by their owners.
// - A StatusNotifierItem registers again with each new watcher. Its button
//   frame is the point where the host last activated it; a tray icon's the
//   icon's geometry when the tray tells it.
// - Dark or light: the desktop's colour-scheme setting ("prefer dark") read
//   through the XDG desktop portal's settings, followed as it changes; a
//   light panel where the portal does not answer.
// - A mouse-down in another application: the application stops being the
//   active one (another application took the focus).
// - Workspace changes: told by the window manager on X11 (UXXDesktopWatch);
//   elsewhere nothing tells, and activeSpaceDidChange never fires.
// - Files dropped on an old tray's icon go to the item's drop view (the X
//   server's drag-and-drop reaches the icon's window); a StatusNotifierItem
//   takes no drops, its host draws it.
// Main thread only.
#pragma once

#include "KR/core/KRTimer.h"
#include "UX/popover/UXStatusBar.h"
#include "UX/popover/UXXDesktopWatch.h"
#include "UX/popover/UXXEmbedTrayWatch.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <functional>

class KRDBusSignalConnection;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

class UXSystemStatusBar : public UXStatusBar
{
public:
    // Whether an old system tray (XEmbed) is there now.
    using TrayProbe = std::function<bool()>;
    // Calls the block when an old tray may have come or gone, until the
    // returned watch ends; null (or no function) where nothing tells.
    using TrayWatch = std::function<std::unique_ptr<UXXEmbedTrayWatch>(std::function<void()> changed)>;
    // Calls the block when another desktop became the current one, until the
    // returned watch ends; null (or no function) where nothing tells.
    using DesktopWatch = std::function<std::unique_ptr<UXXDesktopWatch>(std::function<void()> changed)>;
    // The last resort where no watch tells.
    static constexpr double kTrayPollInterval = 5;

    // The tray probe defaults to Qt's tray icon on X11 (none elsewhere), the
    // watches to the X server's announcements (none elsewhere).
    static std::shared_ptr<UXSystemStatusBar> create(QDBusConnection bus = QDBusConnection::sessionBus(),
                                                     TrayProbe trayProbe = defaultTrayProbe(),
                                                     TrayWatch trayWatch = defaultTrayWatch(),
                                                     DesktopWatch desktopWatch = defaultDesktopWatch());
    UXSystemStatusBar(QDBusConnection bus, TrayProbe trayProbe, TrayWatch trayWatch = {},
                      DesktopWatch desktopWatch = {});
    ~UXSystemStatusBar() override;

    static TrayProbe defaultTrayProbe();
    static TrayWatch defaultTrayWatch();
    static DesktopWatch defaultDesktopWatch();

    UXStatusBarAvailability availability() const override;
    // Items show as StatusNotifierItems now (else, when available, as tray icons).
    bool usesStatusNotifierItems() const { return m_HostRegistered; }

    double thickness() const override { return 22; }
    std::shared_ptr<UXStatusItem> statusItemWithLength(double length) override;
    void removeStatusItem(const std::shared_ptr<UXStatusItem> &item) override;
    bool isDarkAppearance() const override { return m_Dark; }

    // The portal's colour-scheme value: 1 prefers dark.
    static bool isDarkColorScheme(const QVariant &value);

private:
    void readColorScheme();
    void setDark(bool dark);
    void watchStatusNotifierWatcher();
    // hostReadSent: a read of whether a host is registered is on its way,
    // sent after the question whose answer this is.
    void watcherOwnerChanged(bool owned, bool hostReadSent = false);
    void readHostRegistered();
    void setHostState(bool known, bool registered);
    void probeTray();
    void update();

    QDBusConnection m_Bus;
    TrayProbe m_TrayProbe;
    TrayWatch m_TrayWatchMaker;
    std::unique_ptr<UXXEmbedTrayWatch> m_TrayWatch; // while the old tray is looked for
    std::unique_ptr<UXXDesktopWatch> m_DesktopWatch;
    bool m_TrayWatchTried = false;                 // made once; null: the poll instead
    std::unique_ptr<QObject> m_Context; // D-Bus answers and Qt signals end with it
    std::unique_ptr<KRDBusSignalConnection> m_SettingChanged;
    std::unique_ptr<KRDBusSignalConnection> m_HostRegisteredSignal;
    std::unique_ptr<KRDBusSignalConnection> m_HostUnregisteredSignal;
    QDBusServiceWatcher *m_WatcherWatch = nullptr;
    QList<std::shared_ptr<UXStatusItem>> m_Items;
    std::shared_ptr<KRTimer> m_TrayPoll;
    bool m_Dark = false;
    bool m_HostKnown = false;
    bool m_WatcherOwned = false;
    bool m_HostRegistered = false;
    bool m_Tray = false;
    int m_HostReads = 0;  // answers still awaited; only the last read counts
    int m_Instances = 0;
    UXStatusBarAvailability m_Availability = UXStatusBarAvailability::Unknown;
    bool m_ToldStatusNotifier = false;
};
