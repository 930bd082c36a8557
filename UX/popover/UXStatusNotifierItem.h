// UXStatusNotifierItem: a status item that the desktop's panel shows
// through the StatusNotifierItem protocol on the session bus: an
// org.kde.StatusNotifierItem object at /StatusNotifierItem under a name of
// its own ("org.kde.StatusNotifierItem-<pid>-<n>"), registered with the
// org.kde.StatusNotifierWatcher, whose hosts (the panels) read it and call
// it back.
//
//   auto item = std::make_shared<UXStatusNotifierItem>(22, bus, QStringLiteral("velka"), 1);
//   item->setImage(image);                 // NewIcon: the hosts read IconPixmap again
//   item->setAction([] { ... });           // Activate(x, y): a click
//   item->registerWithWatcher();           // again whenever a watcher appears
//
// - Properties: Category "ApplicationStatus", Id, Title (the item's title),
//   Status "Active", IconPixmap (the image, ARGB32 in network byte order),
//   IconName "" (no themed icon), ToolTip (the accessibility label, else the
//   title), ItemIsMenu false, Menu "/NO_DBUSMENU", WindowId 0. A change of
//   the image sends NewIcon, of the title or label NewTitle and NewToolTip.
// - Activate(x, y) is a click: the point (device pixels of the screen) is
//   kept as the button's place (buttonFrame(), 1 × 1) and the action runs.
//   A host that does not know the place passes (0, 0), which keeps none.
//   ContextMenu(x, y) is a right click: the secondary action, then the
//   menu, when there is one, opens at the point. SecondaryActivate (a
//   middle click) and Scroll do nothing.
// - The item leaves the bus when it ends (the watcher sees its name go).
//   One item per connection: the path is the protocol's fixed one.
// Main thread only.
#pragma once

#include "UX/popover/UXStatusBar.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QImage>
#include <QPointF>

#include <memory>

class QDBusMessage;
class QObject;

class UXStatusNotifierItem : public UXStatusItem
{
public:
    static const QString kWatcherService;   // "org.kde.StatusNotifierWatcher"
    static const QString kWatcherPath;      // "/StatusNotifierWatcher"
    static const QString kWatcherInterface; // "org.kde.StatusNotifierWatcher"
    static const QString kItemInterface;    // "org.kde.StatusNotifierItem"
    static const QString kItemPath;         // "/StatusNotifierItem"

    // Puts the object on the bus (under the name "org.kde.StatusNotifierItem-
    // <pid>-<instance>") and registers it with the watcher when there is one.
    UXStatusNotifierItem(double length, QDBusConnection bus, QString id, int instance);
    ~UXStatusNotifierItem() override;

    const QString &serviceName() const { return m_ServiceName; }
    const QString &id() const { return m_Id; }
    // The object is on the bus (false when another item holds the path).
    bool isOnBus() const { return m_OnBus; }
    // Registers with the current watcher (at once: the name's request went
    // first on the same connection; never again once the bus refused it).
    void registerWithWatcher();

    std::optional<QRectF> buttonFrame() const override { return m_ActivationFrame; }

    // The image as IconPixmap carries it: ARGB32, each pixel's bytes in
    // network order (alpha, red, green, blue).
    static QByteArray iconPixmapData(const QImage &image);
    // The properties the hosts read, by name, as D-Bus values.
    QVariantMap properties() const;

    // A message to the object (the bus's delivery; tests call it too).
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection);

protected:
    void buttonDidChange() override;

private:
    class Object;

    void emitSignal(const QString &name, const QVariantList &arguments = {});
    void activatedAt(int x, int y);

    QDBusConnection m_Bus;
    QString m_Id;
    QString m_ServiceName;
    std::unique_ptr<QObject> m_Context; // D-Bus answers end with it
    std::unique_ptr<Object> m_Object;
    bool m_OnBus = false;
    bool m_NameOwned = false;
    bool m_NameRefused = false; // the bus refused the name: registered nowhere again
    std::optional<QRectF> m_ActivationFrame;
    QImage m_ShownImage;
    QString m_ShownTitle;
    QString m_ShownToolTip;
};
