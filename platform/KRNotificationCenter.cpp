/*
 * Keeps shared registrations in one list behind a mutex and delivers each notification
 * synchronously to those that match. Posting collects the matches under the lock, then rechecks
 * and calls them one by one with the lock released. Removal sets a flag under the same lock, which
 * is how a post already under way learns that an entry in its own list is gone.
 */
#include "platform/KRNotificationCenter.h"

#include <algorithm>

const std::shared_ptr<KRNotificationCenter> &KRNotificationCenter::defaultCenter()
{
    static const auto center = std::make_shared<KRNotificationCenter>();
    return center;
}

void KRNotificationCenter::addObserver(const void *observer, const QString &name, const QObject *object,
                                       Callback callback)
{
    // Calling an empty std::function throws, so such a registration is not stored.
    if (!callback)
        return;
    auto registration = std::make_shared<Registration>(Registration{observer, name, object, std::move(callback)});
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Registrations.push_back(std::move(registration));
}

void KRNotificationCenter::removeObserver(const void *observer)
{
    removeObserver(observer, QString(), nullptr);
}

void KRNotificationCenter::removeObserver(const void *observer, const QString &name, const QObject *object)
{
    // Destroying a callback can run destructors of its captures that call back into the centre,
    // and the mutex is not recursive.
    std::vector<std::shared_ptr<Registration>> removed; // callbacks released outside the lock
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        auto matches = [&](const std::shared_ptr<Registration> &r) {
            return r->observer == observer && (name.isEmpty() || r->name == name) && (!object || r->object == object);
        };
        for (auto &registration : m_Registrations) {
            if (matches(registration)) {
                registration->removed = true;
                removed.push_back(registration);
            }
        }
        m_Registrations.erase(std::remove_if(m_Registrations.begin(), m_Registrations.end(), matches),
                              m_Registrations.end());
    }
}

void KRNotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    post(KRNotification{name, object, userInfo});
}

void KRNotificationCenter::post(const KRNotification &notification)
{
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (const auto &registration : m_Registrations) {
            if ((registration->name.isEmpty() || registration->name == notification.name)
                && (!registration->object || registration->object == notification.object))
                matching.push_back(registration);
        }
    }
    for (const auto &registration : matching) {
        // Checked just before each call, so a callback can still cancel an observer later in the
        // list. One added during the post is not in the list and waits for the next post.
        Callback callback;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            if (registration->removed)
                continue;
            callback = registration->callback;
        }
        callback(notification);
    }
}

int KRNotificationCenter::observerCount() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return static_cast<int>(m_Registrations.size());
}
