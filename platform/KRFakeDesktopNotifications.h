// KRFakeDesktopNotifications: a notification service in this process. It
// keeps what it shows, answers on a later turn, and lets a test act as the
// user (invoke an action, dismiss) or as the service (expire).
//
//   auto service = std::make_shared<KRFakeDesktopNotifications>();
//   service->capabilities = {"actions", "body-markup"};
//   ... deliver ...
//   ASSERT_TRUE(KRTest::waitFor([&] { return service->shown().size() == 1; }));
//   service->invokeAction(service->shown().front().id, "action");
//
// invokeAction() sends ActionInvoked and then, as services do, closes the
// notification (NotificationClosed with reason 2). Main thread only.
#pragma once

#include "platform/KRDesktopNotifications.h"

#include <map>

class KRFakeDesktopNotifications : public KRDesktopNotifications
{
public:
    struct Shown
    {
        Id id = 0;
        KRDesktopNotification notification;
    };

    KRFakeDesktopNotifications();
    ~KRFakeDesktopNotifications() override;

    void getCapabilities(CapabilitiesBlock block) override;
    void notify(const KRDesktopNotification &notification, NotifyBlock block) override;
    void closeNotification(Id id) override;

    // Nothing: no service answers (capabilities and notify fail).
    std::optional<QStringList> capabilities = QStringList{ActionsCapability, BodyMarkupCapability};
    // notify() fails while set.
    bool refuseNotify = false;
    // While set, calls are taken and never answered (a hung service):
    // notify() still shows the notification.
    bool silentCapabilities = false;
    bool silentNotify = false;

    // On screen now, in the order shown.
    QList<Shown> shown() const;
    std::optional<KRDesktopNotification> notificationWithId(Id id) const;
    // Every notification ever shown, and the ids asked to close.
    const QList<Shown> &history() const { return m_History; }
    const QList<Id> &closeRequests() const { return m_CloseRequests; }
    int capabilityRequests() const { return m_CapabilityRequests; }

    // The user chose an action: ActionInvoked, then closed (reason 2).
    void invokeAction(Id id, const QString &actionKey, bool thenClose = true);
    // The user dismissed it (2), or it expired (1).
    void dismiss(Id id, quint32 reason = 2);

private:
    void close(Id id, quint32 reason);

    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
    Id m_NextId = 1;
    std::map<Id, KRDesktopNotification> m_Shown;
    QList<Shown> m_History;
    QList<Id> m_CloseRequests;
    int m_CapabilityRequests = 0;
};
