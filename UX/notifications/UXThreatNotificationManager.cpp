/*
 * Carries registry events to the screen through one queue per kind of notification. handle() lets
 * the subclass's processEvent() sort an event's threats into the storage, then _flush() shows what
 * is pending if nothing is on screen. When that notification ends, _notificationActivated() lets
 * the subclass act on the visible threats, empties them and calls _flush() again for what gathered
 * meanwhile. The queues are separate but share one memory of what is news, so a state taken by one
 * is no longer news to the others.
 */
#include "UX/notifications/UXThreatNotificationManager.h"

#include "base/KRWhileAlive.h"
#include "KR/scan/KRAction.h"
#include "UX/settings/UXConfig.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/shared/KRFileThreat+UX.h"
#include "UX/toolkit/UXWorkspace.h"

#include <QUrl>

// ---- _UXTNQStorage

void _UXTNQStorage::add(const KRFileThreatSet &threats)
{
    // A threat that is already visible may become pending as well, for instance when it fails a
    // second time; it is then shown again in the next notification.
    for (const KRFileThreatPtr &threat : threats)
        m_Queue.insert(threat);
}

void _UXTNQStorage::remove(const KRFileThreatSet &threats)
{
    for (const KRFileThreatPtr &threat : threats) {
        m_Visible.remove(threat);
        m_Queue.remove(threat);
    }
    // Pending threats do not keep the notification up. Until its end is reported through
    // flushed(), the storage stays busy and they wait.
    if (m_Visible.isEmpty() && m_Notification) {
        // The local pointer also keeps the object alive while discard() runs.
        const UXUserNotificationPtr notification = m_Notification; // its end may clear the member
        notification->discard();
    }
}

void _UXTNQStorage::flush(const UXUserNotificationPtr &notification)
{
    m_Notification = notification;
    // With nothing visible the whole pending set changes hands at once, without inserting its
    // threats again one by one.
    if (m_Visible.isEmpty()) {
        m_Visible.swap(m_Queue);
    } else {
        for (const KRFileThreatPtr &threat : m_Queue)
            m_Visible.insert(threat);
    }
    m_Queue.clear();
}

void _UXTNQStorage::flushed()
{
    // Resetting the notification is what makes isBusy() false and lets the next _flush() through.
    m_Visible.clear();
    m_Notification.reset();
}

// ---- UXThreatNotificationQueue

std::shared_ptr<UXThreatNotificationQueue> UXThreatNotificationQueue::create(std::shared_ptr<UXConfig> config,
                                                                             KRFileThreatRegistry::Ptr registry,
                                                                             int type, std::shared_ptr<UXThreatNews> news)
{
    std::shared_ptr<UXThreatNotificationQueue> queue;
    switch (type) {
    case UXThreatNotificationQueueTypeNew:
        queue = std::make_shared<_UXThreatNotificationQueueNew>(std::move(config), std::move(registry));
        break;
    case UXThreatNotificationQueueTypeNeutralized:
        queue = std::make_shared<_UXThreatNotificationQueueNeutralized>(std::move(config), std::move(registry));
        break;
    case UXThreatNotificationQueueTypeNeutralizeError:
        queue = std::make_shared<_UXThreatNotificationQueueNeutralizeError>(std::move(config), std::move(registry));
        break;
    default:
        return nullptr;
    }
    // This waits until the object is built: only then does a shared pointer own it, which
    // shared_from_this() in _flush() relies on, and only then does a call of processEvent() reach
    // the subclass. The rule is set first, so that it is in place for the first event.
    queue->m_News = std::move(news);
    queue->subscribe();
    return queue;
}

UXThreatNotificationQueue::UXThreatNotificationQueue(std::shared_ptr<UXConfig> config,
                                                     KRFileThreatRegistry::Ptr registry)
    : m_Config(std::move(config)), m_Registry(std::move(registry))
{
}

UXThreatNotificationQueue::~UXThreatNotificationQueue() = default;

void UXThreatNotificationQueue::subscribe()
{
    if (!m_Registry)
        return;
    m_Slot += m_Registry->subscribe(KR::whileAlive(this, [](const auto &self, KRFileThreatRegistrySlot &,
                                                           const KRFileThreatRegistryEventPtr &event) {
        if (event)
            self->handle(*event);
    }));
}

void UXThreatNotificationQueue::terminate()
{
    // The flag stops handle() and also the _flush() that follows a late end of the notification.
    // The visible threats are left in the storage, so "Neutralize" still finds them after this.
    m_Terminated = true;
    m_Slot.clear();
    // A notification on screen still ends and acts; the queue no longer
    // keeps it (its block keeps the queue until then).
    m_Storage.release();
}

void UXThreatNotificationQueue::handle(const KRFileThreatRegistryEvent &event)
{
    if (m_Terminated)
        return;
    if (event.type() == KRFileThreatRegistryEventDidAdd || event.type() == KRFileThreatRegistryEventDidModify) {
        if (!m_Enabled) {
            // Lost, and old by the time the switch is on again.
            if (m_News) {
                // The answers are dropped; the calls serve only to mark these states as told.
                for (const KRFileThreatPtr &threat : event.threats())
                    m_News->take(*threat, UXThreatNews::WaitingAtStart);
            }
            return;
        }
        processEvent(event, m_Storage);
    }
    // A list the registry takes in parts is shown as one notification, once
    // its last part is in (a list cut short ends with the registry's close).
    const bool did = event.type() == KRFileThreatRegistryEventDidAdd ||
                     event.type() == KRFileThreatRegistryEventDidModify ||
                     event.type() == KRFileThreatRegistryEventDidRemove;
    // While a list is still being merged, its threats gather in the storage. A removal adds
    // nothing to it but gets this far too, so what is pending can also be shown after one.
    if (did && !m_Registry->isMergingList())
        _flush();
}

bool UXThreatNotificationQueue::takeNews(const KRFileThreat &threat)
{
    // Asking uses the news up, for the other queues too, as they share the rule. A subclass must
    // therefore apply its own filter first and ask only about threats it will show.
    return !m_News || m_News->take(threat, UXThreatNews::WaitingAtStart);
}

QString UXThreatNotificationQueue::notificationTextFor(const KRSteadySet<KRFileThreatPtr> &threats)
{
    if (threats.isEmpty())
        return QString();
    // One threat stands for the whole set: a notification covering 50 threats still names just
    // one.
    const KRFileThreatPtr &threat = *threats.begin();
    return UX::notificationTextValue(UX::title(*threat)) + QLatin1Char('\n') +
           UX::notificationTextValue(UX::compressedPath(*threat));
}

UXUserNotificationPtr UXThreatNotificationQueue::notificationFor(const KRSteadySet<KRFileThreatPtr> &threats)
{
    return UXUserNotification::userNotificationWithTitle(QString(), notificationTextFor(threats));
}

void UXThreatNotificationQueue::notificationActivated(UXUserNotificationActivationType type,
                                                      const KRSteadySet<KRFileThreatPtr> &)
{
    // Other ways of ending open nothing; the queue still moves on to its next notification.
    if (type == UXUserNotificationActivationTypeContentsClicked)
        openThreats();
}

void UXThreatNotificationQueue::openThreats()
{
    UXWorkspace::sharedWorkspace().openURL(QUrl(QStringLiteral("velka://threats")));
}

void UXThreatNotificationQueue::_flush()
{
    // If three threats arrive while a notification is up, the three calls stop here; its end calls
    // again and one notification covers them together.
    if (m_Terminated || m_Storage.isEmpty() || m_Storage.isBusy())
        return;
    // The text must be made before flush(), which empties the pending set. flush() in turn comes
    // before deliver(), so that the block finds the visible threats and the notification in place
    // however soon it is called.
    const UXUserNotificationPtr notification = notificationFor(m_Storage.queue());
    m_Storage.flush(notification);
    // The block keeps the queue until the notification has ended.
    notification->deliver([self = shared_from_this()](UXUserNotification &, UXUserNotificationActivationType type) {
        self->_notificationActivated(type);
    });
}

void UXThreatNotificationQueue::_notificationActivated(UXUserNotificationActivationType type)
{
    // No copy of the threats: a notification that ends after a long scan
    // covers hundreds of thousands, and only "Neutralize" needs them.
    notificationActivated(type, m_Storage.visible());
    // The subclass has to act before this, since it clears the very set passed to it. _flush() has
    // to come after, as it does nothing while the storage is busy.
    m_Storage.flushed();
    _flush();
}

// ---- the three queues

UXUserNotificationPtr _UXThreatNotificationQueueNew::notificationFor(const KRSteadySet<KRFileThreatPtr> &threats)
{
    UXUserNotificationPtr notification = UXThreatNotificationQueue::notificationFor(threats);
    notification->setTitle(UX::localizedString(QStringLiteral("Security threats detected")));
    notification->setActionButtonTitle(UX::localizedString(QStringLiteral("Neutralize")));
    notification->setImageName(QStringLiteral("notifications_error"));
    return notification;
}

void _UXThreatNotificationQueueNew::processEvent(const KRFileThreatRegistryEvent &event, _UXTNQStorage &storage)
{
    KRFileThreatSet handled;
    KRFileThreatSet found;
    for (const KRFileThreatPtr &threat : event.threats()) {
        // Either action field is enough: a threat counts as handled from the moment an action
        // starts and stays so after it ends. Threats that this queue does not hold are passed
        // over.
        if (threat->currentAction() != 0 || threat->lastAction() != 0) {
            if (storage.holds(threat))
                handled.insert(threat);
        }
        else if (takeNews(*threat))
            found.insert(threat);
    }
    // This may withdraw the notification on screen if its last threat was handled, even when the
    // same event brings new ones.
    storage.remove(handled);
    storage.add(found);
}

void _UXThreatNotificationQueueNew::notificationActivated(UXUserNotificationActivationType type,
                                                          const KRSteadySet<KRFileThreatPtr> &visible)
{
    if (type == UXUserNotificationActivationTypeActionButtonClicked) {
        if (visible.isEmpty() || !threatRegistry())
            return;
        // The copy matters because the parameter refers to the storage's own set, which remove()
        // would change if the registry reported the started actions during the call.
        KRFileThreatSet threats;
        threats.reserve(visible.size());
        for (const KRFileThreatPtr &threat : visible)
            threats.insert(threat);
        // Defaults step in twice: for the settings when there is no config, and for the action set
        // when the settings carry none.
        const KRScanSettings settings = config() ? config()->scanSettings() : KRScanSettings::defaultScanSettings();
        const KRActionSet actionSet = settings.actionSet().value_or(KRActionSet::defaultActionSet());
        threatRegistry()->performAction(KRActionNeutralize, actionSet, std::nullopt, threats);
        return;
    }
    UXThreatNotificationQueue::notificationActivated(type, visible);
}

UXUserNotificationPtr _UXThreatNotificationQueueNeutralized::notificationFor(const KRSteadySet<KRFileThreatPtr> &threats)
{
    UXUserNotificationPtr notification = UXThreatNotificationQueue::notificationFor(threats);
    notification->setTitle(UX::localizedString(QStringLiteral("Threats neutralized")));
    return notification;
}

void _UXThreatNotificationQueueNeutralized::processEvent(const KRFileThreatRegistryEvent &event,
                                                         _UXTNQStorage &storage)
{
    KRFileThreatSet settled;
    for (const KRFileThreatPtr &threat : event.threats()) {
        // The state is tested first so that takeNews() does not use up a waiting or failed
        // threat's news that belongs to another queue.
        if (threat->isInFinalState() && takeNews(*threat))
            settled.insert(threat);
    }
    // Nothing is taken out of this queue's storage by later events; a threat stays until its
    // notification has ended.
    storage.add(settled);
}

UXUserNotificationPtr _UXThreatNotificationQueueNeutralizeError::notificationFor(const KRSteadySet<KRFileThreatPtr> &threats)
{
    UXUserNotificationPtr notification = UXThreatNotificationQueue::notificationFor(threats);
    notification->setTitle(UX::localizedString(QStringLiteral("Cannot neutralize")));
    notification->setImageName(QStringLiteral("notifications_error"));
    return notification;
}

void _UXThreatNotificationQueueNeutralizeError::processEvent(const KRFileThreatRegistryEvent &event,
                                                             _UXTNQStorage &storage)
{
    KRFileThreatSet failed;
    KRFileThreatSet cleared;
    for (const KRFileThreatPtr &threat : event.threats()) {
        // A failed threat whose failure was already told goes into neither set, so it stays where
        // it is. One that no longer has an error is dropped if held. With A and B visible, an
        // event showing A without its error leaves B; the same for B then empties the set and
        // withdraws the notification.
        if (threat->error()) {
            if (takeNews(*threat))
                failed.insert(threat);
        } else if (storage.holds(threat)) {
            cleared.insert(threat);
        }
    }
    storage.remove(cleared);
    storage.add(failed);
}

// ---- UXThreatNotificationManager

std::shared_ptr<UXThreatNotificationManager> UXThreatNotificationManager::create(std::shared_ptr<UXConfig> config,
                                                                                 KRFileThreatRegistry::Ptr registry,
                                                                                 std::shared_ptr<UXThreatNews> news)
{
    if (!registry)
        return nullptr;
    return std::make_shared<UXThreatNotificationManager>(Private(), std::move(config), std::move(registry),
                                                         std::move(news));
}

UXThreatNotificationManager::UXThreatNotificationManager(Private, std::shared_ptr<UXConfig> config,
                                                         KRFileThreatRegistry::Ptr registry,
                                                         std::shared_ptr<UXThreatNews> news)
{
    // The order of this list makes a queue's index in m_QueueArray equal to its type.
    for (int type : {UXThreatNotificationQueueTypeNew, UXThreatNotificationQueueTypeNeutralized,
                     UXThreatNotificationQueueTypeNeutralizeError})
        m_QueueArray.append(UXThreatNotificationQueue::create(config, registry, type, news));
}

UXThreatNotificationManager::~UXThreatNotificationManager()
{
    // Letting go of the list is not enough: the block of a notification on screen holds its queue,
    // which would outlive the manager and go on handling events.
    terminate();
}

void UXThreatNotificationManager::setEnabled(bool enabled)
{
    // Manager and queues both start switched off, so skipping an unchanged value keeps them in
    // step.
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    for (const auto &queue : std::as_const(m_QueueArray))
        queue->setEnabled(enabled);
}

void UXThreatNotificationManager::terminate()
{
    // A second call, such as the destructor's after an explicit one, finds the flag set and the
    // subscriptions already cleared.
    for (const auto &queue : std::as_const(m_QueueArray))
        queue->terminate();
}
