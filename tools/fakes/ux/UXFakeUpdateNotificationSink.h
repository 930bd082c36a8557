// UXFakeUpdateNotificationSink: an update-reminder sink that records what
// was delivered, and lets a test act on a delivery as the user would.
//
//   auto sink = std::make_shared<UXFakeUpdateNotificationSink>();
//   ... sink->count(title) ...
//   sink->activate(0, UXUserNotificationActivationTypeActionButtonClicked);
#pragma once

#include "UX/application/UXUpdateNotificationSink.h"

#include <QList>
#include <utility>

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
