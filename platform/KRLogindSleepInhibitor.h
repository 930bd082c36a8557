// KRLogindSleepInhibitor: the sleep inhibitor of logind
// (org.freedesktop.login1 Manager.Inhibit with "idle" and "block") on a
// D-Bus connection, the system bus unless another is given. The call is
// asynchronous; the descriptor logind returns is the lock and is held until
// release(). A release before the answer closes the descriptor as it
// arrives. Main thread only.
#pragma once

#include "platform/KRSleepInhibitor.h"

#include <QDBusConnection>
#include <map>
#include <memory>

class QObject;

class KRLogindSleepInhibitor : public KRSleepInhibitor
{
public:
    explicit KRLogindSleepInhibitor(QDBusConnection bus = QDBusConnection::systemBus(), int timeoutMs = 10000);
    ~KRLogindSleepInhibitor() override;

    Id acquire(const QString &who, const QString &why, FailureBlock failed) override;
    void release(Id id) override;

    // Locks held (the answer arrived and the id is not released).
    int heldCount() const;

private:
    struct Hold
    {
        int fd = -1; // -1 until logind answers
        FailureBlock failed;
    };

    void answered(Id id, int fd, const QString &error);

    QDBusConnection m_Bus;
    int m_TimeoutMs;
    std::unique_ptr<QObject> m_Context; // answers die with the inhibitor
    std::map<Id, Hold> m_Holds;
    Id m_NextId = 1;
};
