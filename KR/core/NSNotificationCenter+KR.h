// KRNotificationObserver and KR::observeForName (NSNotificationCenter(KR)):
// the subscribe-and-unsubscribe shape of KRSignal for the notification
// centre.
//
//   m_Subscriptions += KR::observeForName(KRNotificationCenter::defaultCenter(),
//       QStringLiteral("KRWindowDidBecomeKey"), nullptr,
//       KR::whileAlive(this, [](const auto &self, const KRNotification &n) { ... }));
//
// The observer keeps its centre; the centre only calls it while both exist.
// Call unsubscribe() to end the registration (a KRSubscriptions does that).
// fire() runs on the posting thread; unsubscribe from the thread that posts.
#pragma once

#include "base/KRSignal.h"
#include "platform/KRNotificationCenter.h"

#include <atomic>
#include <memory>

class KRNotificationObserver final : public KRSignalSlotBase,
                                     public std::enable_shared_from_this<KRNotificationObserver>
{
public:
    using Callback = KRNotificationCenter::Callback;

    KRNotificationObserver(std::shared_ptr<KRNotificationCenter> center, Callback block);
    // Removes a registration left behind, so the centre keeps no dead entry.
    ~KRNotificationObserver() override;

    // Calls the callback now, if still subscribed.
    void fire(const KRNotification &notification);
    // Calls it on a later turn of this thread's loop, if still subscribed then.
    void fireAsync(const KRNotification &notification);
    // Removes the observer from the centre (all names); nothing when done before.
    void unsubscribe() override;
    bool isSubscribed() const override { return m_Subscribed.load(); }

private:
    std::shared_ptr<KRNotificationCenter> m_Center;
    Callback m_Block;
    std::atomic<bool> m_Subscribed{true};
};

namespace KR {

// Registers a new observer for name (empty: any) from object (null: any) and
// returns it; the centre calls its fire() for each matching notification.
std::shared_ptr<KRNotificationObserver> observeForName(const std::shared_ptr<KRNotificationCenter> &center,
                                                       const QString &name, QObject *object,
                                                       KRNotificationObserver::Callback block);

} // namespace KR
