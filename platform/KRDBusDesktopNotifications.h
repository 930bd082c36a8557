// KRDBusDesktopNotifications: org.freedesktop.Notifications at
// /org/freedesktop/Notifications on a D-Bus connection, the session bus
// unless another is given. Calls are asynchronous; answers that arrive
// after the object ended are dropped. A notification's picture goes as the
// "image-data" hint. Main thread only.
#pragma once

#include "platform/KRDesktopNotifications.h"

#include <QDBusConnection>
#include <memory>

class KRDBusSignalConnection;
class QObject;

class KRDBusDesktopNotifications : public KRDesktopNotifications
{
public:
    static const QString ServiceName; // "org.freedesktop.Notifications"
    static const QString ObjectPath;  // "/org/freedesktop/Notifications"
    // The hint that carries a notification's picture, as (iiibiiay): width,
    // height, row stride, alpha, bits per sample, channels, the pixels.
    static const QString ImageDataHint; // "image-data"

    explicit KRDBusDesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = 10000);
    ~KRDBusDesktopNotifications() override;

    void getCapabilities(CapabilitiesBlock block) override;
    void notify(const KRDesktopNotification &notification, NotifyBlock block) override;
    void closeNotification(Id id) override;

private:
    QDBusConnection m_Bus;
    int m_TimeoutMs;
    std::unique_ptr<QObject> m_Context; // answers die with it
    std::unique_ptr<KRDBusSignalConnection> m_ActionSignal;
    std::unique_ptr<KRDBusSignalConnection> m_ClosedSignal;
};
