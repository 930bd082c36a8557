/*
 * Acts as a StatusNotifierWatcher on a named bus connection by answering raw D-Bus messages itself
 * instead of through an adaptor. Starting puts the object on its path and then claims the service
 * name; from then on calls arrive in handleMessage, which records items and serves properties from
 * the same state that setHostRegistered changes. Stopping undoes both registrations but keeps the
 * recorded items, so a later start still reports them.
 */
#include "tools/fakes/ux/UXFakeStatusNotifierWatcher.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

const QString UXFakeStatusNotifierWatcher::kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString UXFakeStatusNotifierWatcher::kPath = QStringLiteral("/StatusNotifierWatcher");
const QString UXFakeStatusNotifierWatcher::kInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

namespace {
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
}

UXFakeStatusNotifierWatcher::UXFakeStatusNotifierWatcher(QString connectionName)
    : m_ConnectionName(std::move(connectionName))
{
}

UXFakeStatusNotifierWatcher::~UXFakeStatusNotifierWatcher()
{
    // Takes the name and path off the bus while this object is still whole, so neither outlives
    // it.
    stop();
}

bool UXFakeStatusNotifierWatcher::start(bool hostRegistered)
{
    m_HostRegistered = hostRegistered;
    QDBusConnection connection = bus();
    // The object is registered before the name is claimed, so a client that reacts to the name
    // appearing finds the path already answering. The flag skips a second registration when start
    // is called again without a stop.
    if (!m_Registered && !connection.registerVirtualObject(kPath, this))
        return false;
    // Set before the name is claimed: if registerService fails, start returns false but stop still
    // removes the object.
    m_Registered = true;
    return connection.registerService(kService);
}

void UXFakeStatusNotifierWatcher::stop()
{
    if (!m_Registered)
        return;
    QDBusConnection connection = bus();
    // The reverse of start: the name goes first, so clients see the watcher leave before its path
    // stops answering.
    connection.unregisterService(kService);
    connection.unregisterObject(kPath);
    m_Registered = false;
}

void UXFakeStatusNotifierWatcher::setHostRegistered(bool registered)
{
    // Updated before the signal goes out, so a client that reads IsStatusNotifierHostRegistered in
    // response gets the new value. The signal is sent even when the value is unchanged.
    m_HostRegistered = registered;
    const QString name = registered ? QStringLiteral("StatusNotifierHostRegistered")
                                    : QStringLiteral("StatusNotifierHostUnregistered");
    bus().send(QDBusMessage::createSignal(kPath, kInterface, name));
}

QString UXFakeStatusNotifierWatcher::introspect(const QString &) const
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

// Each branch sends its own reply, and anything unrecognised, including an item registration
// without exactly one argument, gets an UnknownMethod error, so a caller is not left waiting for a
// timeout.
bool UXFakeStatusNotifierWatcher::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QList<QVariant> arguments = message.arguments();
    const QString &member = message.member();
    if (member == QLatin1String("RegisterStatusNotifierItem") && arguments.size() == 1) {
        QString item = arguments.at(0).toString();
        // An argument that starts with a slash is a path, so the sender's bus name is put in
        // front: "/StatusNotifierItem" from ":1.5" is recorded as ":1.5/StatusNotifierItem".
        // Anything else is taken as a service name and kept as it is.
        if (item.startsWith(QLatin1Char('/')))
            item = message.service() + item;
        // A repeated registration is listed once, yet the signal and the reply are still sent for
        // it.
        if (!items.contains(item))
            items << item;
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
        // Properties.Get returns a D-Bus variant, so the value is wrapped in QDBusVariant; a bare
        // value would give the reply the wrong signature.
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

QVariant UXFakeStatusNotifierWatcher::property(const QString &name) const
{
    if (name == QLatin1String("IsStatusNotifierHostRegistered"))
        return m_HostRegistered;
    if (name == QLatin1String("RegisteredStatusNotifierItems"))
        return items;
    if (name == QLatin1String("ProtocolVersion"))
        return 0;
    // An invalid QVariant marks an unknown name, which Get turns into an UnknownProperty error.
    // GetAll asks only for the three names above, so a property added here must be added to its
    // list and to introspect too.
    return {};
}
