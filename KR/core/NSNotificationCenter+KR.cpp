/*
 * Ties a callback's registration in a notification centre to the lifetime of an observer object.
 * The block given to the centre refers to the observer weakly, so whoever keeps the returned
 * pointer decides how long notifications arrive, while the observer holds its centre strongly. The
 * m_Subscribed flag gates each delivery and is cleared by unsubscribe().
 */
#include "KR/core/NSNotificationCenter+KR.h"
#include "base/KRWhileAlive.h"

KRNotificationObserver::KRNotificationObserver(std::shared_ptr<KRNotificationCenter> center, Callback block)
    : m_Center(std::move(center)), m_Block(std::move(block))
{
}

KRNotificationObserver::~KRNotificationObserver()
{
    // Still set when the last owner let go without calling unsubscribe().
    if (m_Subscribed.load() && m_Center)
        m_Center->removeObserver(this);
}

void KRNotificationObserver::fire(const KRNotification &notification)
{
    if (m_Subscribed.load() && m_Block)
        m_Block(notification);
}

void KRNotificationObserver::fireAsync(const KRNotification &notification)
{
    if (!m_Subscribed.load())
        return;
    // The captured pointer keeps the observer alive until the queued call runs; fire() tests the
    // flag again, since unsubscribe() may come in between.
    performAfterDelay(0, KRRunLoopCommonModes(),
                      [self = shared_from_this(), notification] { self->fire(notification); });
}

void KRNotificationObserver::unsubscribe()
{
    // The exchange lets one call through, so repeated or concurrent calls remove the registration
    // once.
    if (!m_Subscribed.exchange(false))
        return;
    if (m_Center)
        m_Center->removeObserver(this);
}

namespace KR {

std::shared_ptr<KRNotificationObserver> observeForName(const std::shared_ptr<KRNotificationCenter> &center,
                                                       const QString &name, QObject *object,
                                                       KRNotificationObserver::Callback block)
{
    if (!center)
        return nullptr;
    auto observer = std::make_shared<KRNotificationObserver>(center, std::move(block));
    std::weak_ptr<KRNotificationObserver> weak = observer;
    // The raw pointer is the key that removeObserver(this) later uses to find this registration.
    center->addObserver(observer.get(), name, object, KR::whileAlive(weak, [](const auto &observer,
                                                                              const KRNotification &notification) {
        observer->fire(notification);
    }));
    return observer;
}

} // namespace KR
