// The desktop's side of a session, for AppIdleBench, on the session bus it
// is started with (the benchmark's private bus): a panel that shows tray
// items (a StatusNotifierWatcher that takes every item's registration and
// says a host is registered) and a notification server (takes every
// notification, shows none), so that the programs measured put their icon
// in a tray and hand their notifications over as on a desktop. It draws
// nothing and reads no item. Prints "ready" once it owns both names.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
const QString kInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

class Watcher : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "<signal name=\"StatusNotifierHostUnregistered\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> arguments = message.arguments();
        const QString &member = message.member();
        if (member == QLatin1String("RegisterStatusNotifierItem") && arguments.size() == 1) {
            // An item names its service, or only its path on the caller's connection.
            QString item = arguments.at(0).toString();
            if (item.startsWith(QLatin1Char('/')))
                item = message.service() + item;
            if (!m_Items.contains(item))
                m_Items << item;
            connection.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("StatusNotifierItemRegistered"))
                            << item);
            return connection.send(message.createReply());
        }
        if (member == QLatin1String("RegisterStatusNotifierHost"))
            return connection.send(message.createReply());
        if (message.interface() == kProperties && member == QLatin1String("Get") && arguments.size() == 2) {
            const QVariant value = property(arguments.at(1).toString());
            if (!value.isValid())
                return connection.send(message.createErrorReply(QDBusError::UnknownProperty, arguments.at(1).toString()));
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        }
        if (message.interface() == kProperties && member == QLatin1String("GetAll")) {
            QVariantMap all;
            for (const QString &name : {QStringLiteral("RegisteredStatusNotifierItems"),
                                        QStringLiteral("IsStatusNotifierHostRegistered"), QStringLiteral("ProtocolVersion")})
                all.insert(name, property(name));
            return connection.send(message.createReply(QVariant::fromValue(all)));
        }
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    }

private:
    QVariant property(const QString &name) const
    {
        if (name == QLatin1String("IsStatusNotifierHostRegistered"))
            return true;
        if (name == QLatin1String("RegisteredStatusNotifierItems"))
            return m_Items;
        if (name == QLatin1String("ProtocolVersion"))
            return 0;
        return {};
    }

    QStringList m_Items;
};

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

class Notifications : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Notifications\">"
            "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
            "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"out\"/></method>"
            "<method name=\"CloseNotification\"><arg type=\"u\" direction=\"in\"/></method>"
            "<method name=\"GetServerInformation\"><arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/>"
            "<arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/></method>"
            "<signal name=\"NotificationClosed\"><arg type=\"u\"/><arg type=\"u\"/></signal>"
            "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString &member = message.member();
        if (member == QLatin1String("GetCapabilities"))
            return connection.send(message.createReply(QStringList{QStringLiteral("actions"), QStringLiteral("body")}));
        if (member == QLatin1String("Notify")) {
            // A replacement keeps its id.
            const uint replaces = message.arguments().value(1).toUInt();
            return connection.send(message.createReply(replaces ? replaces : ++m_LastId));
        }
        if (member == QLatin1String("CloseNotification")) {
            const uint id = message.arguments().value(0).toUInt();
            connection.send(QDBusMessage::createSignal(kNotificationsPath, kNotificationsService,
                                                       QStringLiteral("NotificationClosed"))
                            << id << 3u);
            return connection.send(message.createReply());
        }
        if (member == QLatin1String("GetServerInformation")) {
            QDBusMessage reply = message.createReply();
            reply << QStringLiteral("bench") << QStringLiteral("bench") << QStringLiteral("1") << QStringLiteral("1.2");
            return connection.send(reply);
        }
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    }

private:
    uint m_LastId = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    Notifications notifications;
    if (!bus.isConnected() || !bus.registerVirtualObject(kPath, &watcher) || !bus.registerService(kService) ||
        !bus.registerVirtualObject(kNotificationsPath, &notifications) || !bus.registerService(kNotificationsService)) {
        std::fprintf(stderr, "desktop host: cannot own its names on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
