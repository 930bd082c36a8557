// A StatusNotifierWatcher of our own on a bus connection, as a panel's: it
// records the items that register and says whether a host (a panel that
// shows items) is registered. Used by the tests on a private bus and by the
// benchmarks' stand-in desktop.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>

class UXFakeStatusNotifierWatcher : public QDBusVirtualObject
{
public:
    static const QString kService;
    static const QString kPath;
    static const QString kInterface;

    // On the bus connection of that name (looked up at each use, so it may be
    // connected after the watcher is made).
    explicit UXFakeStatusNotifierWatcher(QString connectionName);
    ~UXFakeStatusNotifierWatcher() override;

    // The watcher's name appears on the bus (with or without a host).
    bool start(bool hostRegistered);
    // The watcher goes away (its name leaves the bus).
    void stop();
    // A host registers (or the last one goes away), told as a watcher tells.
    void setHostRegistered(bool registered);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

    // The items that registered, in order: an item that names only its path
    // is recorded as its connection's name followed by the path.
    QStringList items;

private:
    QVariant property(const QString &name) const;

    QDBusConnection bus() const { return QDBusConnection(m_ConnectionName); }

    QString m_ConnectionName;
    bool m_Registered = false;
    bool m_HostRegistered = false;
};
