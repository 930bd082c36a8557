// The desktop's side of a session, for AppIdleBench, on the session bus it
// is started with (the benchmark's private bus): a panel that shows tray
// items (a StatusNotifierWatcher that takes every item's registration and
// says a host is registered) and a notification server (takes every
// notification, shows none), so that the programs measured put their icon
// in a tray and hand their notifications over as on a desktop. It draws
// nothing and reads no item. Prints "ready" once it owns its names, and
// "item <seconds> <cpu seconds>" when an item registers: the time on the
// monotonic clock (the benchmark's start-up figure) and the processor time
// its program has spent so far, all its threads (read from /proc at once;
// -1 when its process is not known). With --no-notifications there is no
// notification server (a desktop without one). With --stop-items each
// program is stopped (SIGSTOP) when its item registers, so that what it
// ran until then can be counted (perf stat, then killed by the caller).
#include "tools/fakes/ux/UXFakeStatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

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

// The processor time of a process so far (seconds), its threads' run times
// summed (the first field of each /proc/<pid>/task/<tid>/schedstat, in ns);
// -1 when it cannot be read.
double cpuSecondsOf(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return -1;
    double nanoseconds = 0;
    for (const QString &thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly))
            nanoseconds += stat.readAll().split(' ').value(0).toDouble();
    }
    return nanoseconds / 1e9;
}

// The watcher, telling when each item registers.
class Watcher : public UXFakeStatusNotifierWatcher
{
public:
    using UXFakeStatusNotifierWatcher::UXFakeStatusNotifierWatcher;
    bool stopItems = false;

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Qt's own tray icon (the bare program's) reads the watcher only
        // once it has introspected it.
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable") &&
            message.member() == QLatin1String("Introspect")) {
            return connection.send(message.createReply(
                QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>%1</node>")
                    .arg(introspect(message.path()))));
        }
        // Read before the reply goes out: the program's figures at its call.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        double cpu = -1;
        if (message.member() == QLatin1String("RegisterStatusNotifierItem")) {
            // The caller's process, as the bus knows it (the same round
            // trip for every program measured).
            const qint64 pid = qint64(connection.interface()->servicePid(message.service()).value());
            if (pid > 0 && stopItems)
                ::kill(pid_t(pid), SIGSTOP);
            cpu = pid > 0 ? cpuSecondsOf(pid) : -1;
        }
        const qsizetype before = items.size();
        const bool handled = UXFakeStatusNotifierWatcher::handleMessage(message, connection);
        if (items.size() > before) {
            std::printf("item %.6f %.6f\n", double(now.tv_sec) + double(now.tv_nsec) / 1e9, cpu);
            std::fflush(stdout);
        }
        return handled;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool withNotifications = !QCoreApplication::arguments().contains(QStringLiteral("--no-notifications"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher(bus.name());
    watcher.stopItems = QCoreApplication::arguments().contains(QStringLiteral("--stop-items"));
    Notifications notifications;
    if (!bus.isConnected() || !watcher.start(true) ||
        (withNotifications && (!bus.registerVirtualObject(kNotificationsPath, &notifications) ||
                               !bus.registerService(kNotificationsService)))) {
        std::fprintf(stderr, "desktop host: cannot own its names on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
