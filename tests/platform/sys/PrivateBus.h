// A private D-Bus daemon for one test, and a service on it answering from
// this thread (the clients under test call asynchronously); a round trip to
// the service as the barrier of checks that nothing was sent or delivered.
#pragma once

#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <memory>

class PrivateBus
{
public:
    ~PrivateBus()
    {
        for (const QString &name : m_Names)
            QDBusConnection::disconnectFromBus(name);
        if (m_Daemon.state() != QProcess::NotRunning) {
            m_Daemon.terminate();
            m_Daemon.waitForFinished(5000);
        }
    }

    static bool isAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(); }

    bool start()
    {
        m_Daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!m_Daemon.waitForStarted() || !KRTest::waitFor([&] { return m_Daemon.canReadLine(); }))
            return false;
        m_Address = QString::fromUtf8(m_Daemon.readLine()).trimmed();
        return !m_Address.isEmpty();
    }

    // A connection of its own, ended with the bus.
    QDBusConnection connect(const QString &name)
    {
        m_Names << name;
        return QDBusConnection::connectToBus(m_Address, name);
    }

    const QString &address() const { return m_Address; }

    // Calls a method of the service from the connection named `from` and
    // runs the loop until its answer (an error too) is handed to this
    // thread. The bus keeps each sender's order: by then the service has
    // handled every call that connection made before, and what the service
    // sent to it before has been handed on. False on a time-out.
    static bool roundTrip(const QString &from, const QString &service, const QString &path,
                          const QString &interface, const QString &method)
    {
        const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(from).asyncCall(call));
        const auto answered = std::make_shared<bool>(false);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [answered](QDBusPendingCallWatcher *done) {
            *answered = true;
            done->deleteLater();
        });
        const bool arrived = KRTest::waitFor([&] { return *answered; });
        if (!arrived)
            watcher->deleteLater();
        return arrived;
    }

private:
    QProcess m_Daemon;
    QString m_Address;
    QStringList m_Names;
};
