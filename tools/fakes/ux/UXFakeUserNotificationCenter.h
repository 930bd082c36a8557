// UXFakeUserNotificationCenter: a centre that keeps what is delivered and
// lets a test end notifications as the user would. For the tests of the
// producers (threat queues, power and incident notifications, the popover).
//
//   auto centre = std::make_shared<UXFakeUserNotificationCenter>();
//   KRInstalled<UXUserNotificationCenter> installed(centre.get());
//   ... a producer delivers ...
//   ASSERT_EQ(centre->shown().size(), 1);
//   centre->activate(centre->shown().front(), UXUserNotificationActivationTypeActionButtonClicked);
//
// A discard ends a shown record with activation 0 at once. Like every
// centre, a record delivered again while shown is not shown twice. The
// records left shown when the centre ends are dropped without a block.
#pragma once

#include "UX/notifications/UXUserNotification.h"

#include <QList>
#include <algorithm>

class UXFakeUserNotificationCenter : public UXUserNotificationCenter
{
public:

    void deliver(const UXUserNotificationPtr &notification) override
    {
        if (!notification || m_Shown.contains(notification))
            return;
        m_Shown.append(notification);
        m_Delivered.append(notification);
        m_MostShown = std::max(m_MostShown, int(m_Shown.size()));
    }

    void discard(const UXUserNotificationPtr &notification) override
    {
        ++m_Discards;
        if (m_Shown.removeOne(notification))
            notification->_activate(UXUserNotificationActivationTypeNone);
    }

    // The user (or the timeout) ends a shown record.
    void activate(const UXUserNotificationPtr &notification, UXUserNotificationActivationType type)
    {
        if (m_Shown.removeOne(notification))
            notification->_activate(type);
    }
    // Every shown record ends with the type, oldest first.
    void activateAll(UXUserNotificationActivationType type = UXUserNotificationActivationTypeNone)
    {
        while (!m_Shown.isEmpty())
            activate(m_Shown.front(), type);
    }

    // On screen now, oldest first.
    const QList<UXUserNotificationPtr> &shown() const { return m_Shown; }
    // Every record ever delivered.
    const QList<UXUserNotificationPtr> &delivered() const { return m_Delivered; }
    QList<UXUserNotificationPtr> shownWithTitle(const QString &title) const
    {
        QList<UXUserNotificationPtr> list;
        for (const auto &notification : m_Shown) {
            if (notification->title() == title)
                list.append(notification);
        }
        return list;
    }
    int deliveredCount(const QString &title) const
    {
        return int(std::count_if(m_Delivered.begin(), m_Delivered.end(),
                                 [&](const UXUserNotificationPtr &notification) { return notification->title() == title; }));
    }
    // Drops every record without a block, as the centre's end does: what
    // their blocks hold goes now (before the clients a test ends next).
    void clear()
    {
        m_Shown.clear();
        m_Delivered.clear();
    }
    // The most records ever on screen at once.
    int mostShown() const { return m_MostShown; }
    int discardCount() const { return m_Discards; }

private:
    QList<UXUserNotificationPtr> m_Shown;
    QList<UXUserNotificationPtr> m_Delivered;
    int m_MostShown = 0;
    int m_Discards = 0;
};
