// A private D-Bus daemon for one test, and a service on it answering from
// this thread (the clients under test call asynchronously).
#pragma once

#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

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

private:
    QProcess m_Daemon;
    QString m_Address;
    QStringList m_Names;
};
