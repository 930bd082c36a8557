// UXSystemStatusBar: the desktop's panel through Qt's tray icon (a
// StatusNotifierItem on current desktops, the old tray elsewhere).
//
//   auto panel = UXSystemStatusBar::create();   // the application's one
//
// - An item is a QSystemTrayIcon: its image becomes the tray icon, its
//   title the tool tip; a click (Qt's "trigger") calls the item's action.
//   The tray tells the icon's place on the screen only on some desktops;
//   otherwise buttonFrame() is none and the popover opens at the pointer.
//   Panels do not hand drops to tray icons, so drops never arrive here.
// - Dark or light: the desktop's colour-scheme setting ("prefer dark") read
//   through the XDG desktop portal's settings, followed as it changes; a
//   light panel where the portal does not answer.
// - A mouse-down in another application: the application stops being the
//   active one (another application took the focus).
// - Workspace changes are not seen here; activeSpaceDidChange never fires.
// Main thread only.
#pragma once

#include "UX/popover/UXStatusBar.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

class KRDBusSignalConnection;
class QDBusPendingCallWatcher;

class UXSystemStatusBar : public UXStatusBar
{
public:
    static std::shared_ptr<UXSystemStatusBar> create(QDBusConnection bus = QDBusConnection::sessionBus());
    explicit UXSystemStatusBar(QDBusConnection bus);
    ~UXSystemStatusBar() override;

    // Whether the desktop shows tray icons at all.
    static bool isAvailable();

    double thickness() const override { return 22; }
    std::shared_ptr<UXStatusItem> statusItemWithLength(double length) override;
    void removeStatusItem(const std::shared_ptr<UXStatusItem> &item) override;
    bool isDarkAppearance() const override { return m_Dark; }

    // The portal's colour-scheme value: 1 prefers dark.
    static bool isDarkColorScheme(const QVariant &value);

private:
    void readColorScheme();
    void setDark(bool dark);

    QDBusConnection m_Bus;
    std::unique_ptr<QObject> m_Context; // D-Bus answers and Qt signals end with it
    std::unique_ptr<KRDBusSignalConnection> m_SettingChanged;
    QList<std::shared_ptr<UXStatusItem>> m_Items;
    bool m_Dark = false;
};
