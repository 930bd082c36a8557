// KRNotificationCenter: an in-process notification centre (Qt has none).
// Observers register a callback for a notification name and, optionally, a
// sender; post() calls the matching callbacks at once, on the posting thread,
// in registration order.
//
//   center->addObserver(this, QStringLiteral("KRWindowDidBecomeKey"), nullptr,
//                       [](const KRNotification &n) { ... });
//   center->post(QStringLiteral("KRWindowDidBecomeKey"), window);
//   center->removeObserver(this);
//
// The centre does not own or watch its observers: remove a registration
// before the observer goes away. Any thread; callbacks run outside the
// centre's lock, so they may post, add and remove. A registration removed
// while a post is calling others is not called by that post.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

struct KRNotification
{
    QString name;
    QObject *object = nullptr; // the sender; may be null
    QVariantMap userInfo;
};

class KRNotificationCenter
{
public:
    using Callback = std::function<void(const KRNotification &notification)>;

    KRNotificationCenter() = default;
    KRNotificationCenter(const KRNotificationCenter &) = delete;
    KRNotificationCenter &operator=(const KRNotificationCenter &) = delete;

    // The process-wide centre.
    static const std::shared_ptr<KRNotificationCenter> &defaultCenter();

    // Calls callback for notifications named name (empty: any name) posted by
    // object (null: any sender). observer is only a key for removal.
    void addObserver(const void *observer, const QString &name, const QObject *object, Callback callback);
    // Removes every registration of observer.
    void removeObserver(const void *observer);
    // Removes the registrations of observer for name and object (empty name,
    // null object: any).
    void removeObserver(const void *observer, const QString &name, const QObject *object);

    void post(const KRNotification &notification);
    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

    int observerCount() const;

private:
    struct Registration
    {
        const void *observer;
        QString name;
        const QObject *object;
        Callback callback;
        bool removed = false; // under m_Lock
    };

    mutable std::mutex m_Lock;
    std::vector<std::shared_ptr<Registration>> m_Registrations;
};
