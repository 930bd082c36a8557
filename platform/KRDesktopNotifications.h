// KRDesktopNotifications: the desktop's notification service
// (org.freedesktop.Notifications): it shows a notification with a summary,
// a body and buttons (actions), closes it, and tells which action the user
// chose and when a notification closed.
//
//   service->getCapabilities([weak](const std::optional<QStringList> &capabilities) { ... });
//   service->notify(notification, [weak](std::optional<quint32> id, const QString &error) { ... });
//   m_Subscriptions += service->actionInvoked().subscribe([](const KRDesktopNotificationAction &action) { ... });
//   service->closeNotification(id);
//
// Every answer comes on a later turn of the main loop (never inside the
// call); a service that is not running answers capabilities with nothing
// and notify() with an error. The two signals carry every notification of
// the desktop, not only ours: match them by id.
//
// The session's service is KRDBusDesktopNotifications; tests use
// KRFakeDesktopNotifications, or the D-Bus one on a private bus with a
// service of their own. Main thread only.
#pragma once

#include "base/KRSignal.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A picture shown in the notification (the "image-data" hint): rows of
// 8-bit red, green, blue and alpha, not premultiplied, without padding.
struct KRDesktopNotificationImage
{
    int width = 0;
    int height = 0;
    QByteArray rgba; // width × height × 4 bytes

    bool isValid() const { return width > 0 && height > 0 && rgba.size() == qsizetype(width) * height * 4; }
    bool operator==(const KRDesktopNotificationImage &) const = default;
};

// What Notify sends.
struct KRDesktopNotification
{
    QString appName;
    QString appIcon;
    // Sent as the "image-data" hint when valid: the service shows it in
    // place of the program's icon.
    KRDesktopNotificationImage image;
    QString summary;
    QString body;
    // (action key, label) in order; the key "default" is a click on the
    // notification itself.
    QList<std::pair<QString, QString>> actions;
    QVariantMap hints;
    // Milliseconds; -1: the service's default, 0: never.
    int expireTimeout = -1;
};

struct KRDesktopNotificationAction
{
    quint32 id = 0;
    QString actionKey;
};

// Why a notification closed: 1 expired, 2 dismissed by the user, 3 closed
// by CloseNotification, 4 undefined.
struct KRDesktopNotificationClosure
{
    quint32 id = 0;
    quint32 reason = 4;
};

class KRDesktopNotifications
{
public:
    using Id = quint32;
    using CapabilitiesBlock = std::function<void(const std::optional<QStringList> &capabilities)>;
    using NotifyBlock = std::function<void(std::optional<Id> id, const QString &error)>;

    // Capabilities the centre looks at.
    static const QString ActionsCapability;    // "actions"
    static const QString BodyMarkupCapability; // "body-markup"
    // The action key of a click on the notification's body.
    static const QString DefaultActionKey; // "default"

    virtual ~KRDesktopNotifications();

    // The service's capabilities, or nothing when no service answers.
    virtual void getCapabilities(CapabilitiesBlock block) = 0;
    // The id the service gave the notification, or nothing and the reason.
    virtual void notify(const KRDesktopNotification &notification, NotifyBlock block) = 0;
    // Withdraws it (the service then reports it closed with reason 3).
    virtual void closeNotification(Id id) = 0;

    KRSignal<KRDesktopNotificationAction> &actionInvoked() { return m_ActionInvoked; }
    KRSignal<KRDesktopNotificationClosure> &notificationClosed() { return m_NotificationClosed; }

    // The desktop session's service.
    static std::shared_ptr<KRDesktopNotifications> createSessionService();

protected:
    KRSignal<KRDesktopNotificationAction> m_ActionInvoked;
    KRSignal<KRDesktopNotificationClosure> m_NotificationClosed;
};
