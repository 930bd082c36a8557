// UXUpdateNotificationSink: where the update reminders are shown: the
// desktop's notifications, through the program's notification centre.
//
//   sink->deliver({UX::localizedString("Update required"), text, UX::localizedString("Update")},
//                 [weak](UXUserNotificationActivationType type) { ... });
//
// The activation block (optional) is called at most once, on the main
// thread, when the user acts on the notification or it goes away.
// UXFakeUpdateNotificationSink (below) records what was delivered.
// Main thread only.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <utility>

// How a notification ended.
enum UXUserNotificationActivationType : int {
    UXUserNotificationActivationTypeNone = 0, // closed, or gone after a while
    UXUserNotificationActivationTypeContentsClicked = 1,
    UXUserNotificationActivationTypeActionButtonClicked = 2,
    UXUserNotificationActivationTypeAdditionalActionClicked = 3,
};

struct UXUpdateNotification
{
    QString title;
    QString informativeText;
    QString actionButtonTitle; // empty: no button

    bool operator==(const UXUpdateNotification &) const = default;
};

class UXUpdateNotificationSink
{
public:
    using ActivationBlock = std::function<void(UXUserNotificationActivationType type)>;

    virtual ~UXUpdateNotificationSink() = default;
    virtual void deliver(const UXUpdateNotification &notification, ActivationBlock activated) = 0;
};

class UXFakeUpdateNotificationSink : public UXUpdateNotificationSink
{
public:
    struct Delivery
    {
        UXUpdateNotification notification;
        ActivationBlock activated;
    };

    void deliver(const UXUpdateNotification &notification, ActivationBlock activated) override
    {
        m_Deliveries.append({notification, std::move(activated)});
    }

    const QList<Delivery> &deliveries() const { return m_Deliveries; }
    int count() const { return int(m_Deliveries.size()); }
    // Deliveries with that title.
    int count(const QString &title) const
    {
        int found = 0;
        for (const Delivery &delivery : m_Deliveries)
            found += delivery.notification.title == title ? 1 : 0;
        return found;
    }
    // The user acts on a delivered notification (once).
    void activate(int index, UXUserNotificationActivationType type)
    {
        if (index < 0 || index >= m_Deliveries.size() || !m_Deliveries[index].activated)
            return;
        const ActivationBlock activated = std::exchange(m_Deliveries[index].activated, nullptr);
        activated(type);
    }
    void clear() { m_Deliveries.clear(); }

private:
    QList<Delivery> m_Deliveries;
};
