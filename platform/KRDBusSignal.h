// KRDBusSignalConnection: a D-Bus signal delivered to a block.
//
//   m_Changed = KRDBusSignalConnection::connect(bus, service, path,
//       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
//       [this](const QDBusMessage &message) { ... });
//
// The block runs on the loop of the thread that connected, for every signal
// of that name, interface and path from that service (an empty text matches
// any), until the connection is destroyed. null when the bus refuses the
// match (not connected). One thread.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>

class QDBusMessage;

class KRDBusSignalConnection
{
public:
    using Block = std::function<void(const QDBusMessage &message)>;

    static std::unique_ptr<KRDBusSignalConnection> connect(QDBusConnection bus, const QString &service,
                                                           const QString &path, const QString &interface,
                                                           const QString &name, Block block);
    ~KRDBusSignalConnection();
    KRDBusSignalConnection(const KRDBusSignalConnection &) = delete;
    KRDBusSignalConnection &operator=(const KRDBusSignalConnection &) = delete;

    class Receiver;

private:
    KRDBusSignalConnection(QDBusConnection bus, QString service, QString path, QString interface, QString name);

    QDBusConnection m_Bus;
    const QString m_Service;
    const QString m_Path;
    const QString m_Interface;
    const QString m_Name;
    std::unique_ptr<Receiver> m_Receiver;
};
