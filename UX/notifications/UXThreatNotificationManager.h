// UXThreatNotificationManager: turns the events of the threat registry into
// at most three notifications at a time, one per queue:
//   0 new threats        "Security threats detected", button "Neutralize"
//   1 neutralised ones   "Threats neutralized"
//   2 failed ones        "Cannot neutralize"
// A queue shows one notification at a time; threats that arrive meanwhile
// wait and are shown together as its next notification once the current
// one has ended (however it ended).
//
//   m_Threats = UXThreatNotificationManager::create(core->config(), core->threatRegistry());
//   m_Threats->setEnabled(config->notificationsEnabled());   // starts switched off
//   ...
//   m_Threats->terminate();                                  // before making the next one
//
// Only the events "did add" (1) and "did modify" (3) count, and only while
// enabled (events while off are lost; switching off withdraws nothing). A
// list that the registry takes in several parts counts as one event: the
// queues show what it brings once its last part is in.
// The new queue drops a threat as soon as any action starts on it; when
// every threat of its notification is gone the notification is withdrawn.
// "Neutralize" asks the registry for action 32 with the settings' action
// set on the threats of that notification; a click on any notification
// opens "velka://threats". A notification's end still acts after
// terminate(), but a terminated queue shows nothing new.
//
// The manager controller makes a new manager each time the file checker
// connects (the registry is the file checker's) and hands each the same
// UXThreatNews: a queue takes a threat only when its state is news (found,
// settled or failed while the program runs, each once; at start the
// threats that still wait for the user), so the list a daemon sends again
// after a reconnection notifies nothing. Without one every state counts.
// Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "KR/core/KRSteadyHash.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "UX/notifications/UXThreatNews.h"
#include "UX/notifications/UXUserNotification.h"

#include <QList>
#include <memory>

class UXConfig;

enum UXThreatNotificationQueueType : int {
    UXThreatNotificationQueueTypeNew = 0,
    UXThreatNotificationQueueTypeNeutralized = 1,
    UXThreatNotificationQueueTypeNeutralizeError = 2,
};

// A queue's threats: waiting (pending), covered by the notification on
// screen (visible), and that notification.
class _UXTNQStorage
{
public:
    bool isEmpty() const { return m_Queue.isEmpty(); }
    bool isBusy() const { return static_cast<bool>(m_Notification); }
    // Whether the record is pending or visible.
    bool holds(const KRFileThreatPtr &threat) const { return m_Queue.contains(threat) || m_Visible.contains(threat); }
    // pending ∪= threats
    void add(const KRFileThreatSet &threats);
    // visible −= threats, pending −= threats; a notification left with no
    // visible threat is withdrawn.
    void remove(const KRFileThreatSet &threats);
    // The notification shown for everything pending, which becomes visible.
    void flush(const UXUserNotificationPtr &notification);
    // The notification ended.
    void flushed();
    // Forgets the notification without withdrawing it.
    void release() { m_Notification.reset(); }

    const KRSteadySet<KRFileThreatPtr> &queue() const { return m_Queue; }
    const KRSteadySet<KRFileThreatPtr> &visible() const { return m_Visible; }
    const UXUserNotificationPtr &notification() const { return m_Notification; }

private:
    // Grow a few buckets per insertion: a notification on screen while a
    // scan finds many threats holds them all.
    KRSteadySet<KRFileThreatPtr> m_Queue;
    KRSteadySet<KRFileThreatPtr> m_Visible;
    UXUserNotificationPtr m_Notification;
};

class UXThreatNotificationQueue : public std::enable_shared_from_this<UXThreatNotificationQueue>
{
public:
    // A queue of the type, subscribed to the registry; null for another type.
    static std::shared_ptr<UXThreatNotificationQueue> create(std::shared_ptr<UXConfig> config,
                                                             KRFileThreatRegistry::Ptr registry, int type,
                                                             std::shared_ptr<UXThreatNews> news = nullptr);
    virtual ~UXThreatNotificationQueue();
    UXThreatNotificationQueue(const UXThreatNotificationQueue &) = delete;
    UXThreatNotificationQueue &operator=(const UXThreatNotificationQueue &) = delete;

    virtual int type() const = 0;
    const std::shared_ptr<UXConfig> &config() const { return m_Config; }
    const KRFileThreatRegistry::Ptr &threatRegistry() const { return m_Registry; }
    const _UXTNQStorage &storage() const { return m_Storage; }

    // Ends the registry subscription; a terminated queue shows nothing new.
    void terminate();
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled) { m_Enabled = enabled; }

    // "<title>\n<shortened path>" of one threat of the set (names and paths
    // made fit for a notification line).
    static QString notificationTextFor(const KRSteadySet<KRFileThreatPtr> &threats);
    // A notification with no title and that text; subclasses title it.
    virtual UXUserNotificationPtr notificationFor(const KRSteadySet<KRFileThreatPtr> &threats);

protected:
    UXThreatNotificationQueue(std::shared_ptr<UXConfig> config, KRFileThreatRegistry::Ptr registry);

    virtual void processEvent(const KRFileThreatRegistryEvent &event, _UXTNQStorage &storage) = 0;
    // The threat's state is news to this queue (remembered as told).
    bool takeNews(const KRFileThreat &threat);
    // The threats its notification covered (the queue's own set, cleared
    // right after: a subclass copies what it keeps).
    virtual void notificationActivated(UXUserNotificationActivationType type,
                                       const KRSteadySet<KRFileThreatPtr> &threats);
    // Opens "velka://threats" (the threat panel).
    static void openThreats();

private:
    void subscribe();
    void handle(const KRFileThreatRegistryEvent &event);
    void _flush();
    void _notificationActivated(UXUserNotificationActivationType type);

    std::shared_ptr<UXConfig> m_Config;
    KRFileThreatRegistry::Ptr m_Registry;
    std::shared_ptr<UXThreatNews> m_News;
    _UXTNQStorage m_Storage;
    KRSubscriptions m_Slot;
    bool m_Enabled = false;
    bool m_Terminated = false;
};

class _UXThreatNotificationQueueNew final : public UXThreatNotificationQueue
{
public:
    _UXThreatNotificationQueueNew(std::shared_ptr<UXConfig> config, KRFileThreatRegistry::Ptr registry)
        : UXThreatNotificationQueue(std::move(config), std::move(registry))
    {
    }
    int type() const override { return UXThreatNotificationQueueTypeNew; }
    UXUserNotificationPtr notificationFor(const KRSteadySet<KRFileThreatPtr> &threats) override;

protected:
    void processEvent(const KRFileThreatRegistryEvent &event, _UXTNQStorage &storage) override;
    void notificationActivated(UXUserNotificationActivationType type,
                               const KRSteadySet<KRFileThreatPtr> &threats) override;
};

class _UXThreatNotificationQueueNeutralized final : public UXThreatNotificationQueue
{
public:
    _UXThreatNotificationQueueNeutralized(std::shared_ptr<UXConfig> config, KRFileThreatRegistry::Ptr registry)
        : UXThreatNotificationQueue(std::move(config), std::move(registry))
    {
    }
    int type() const override { return UXThreatNotificationQueueTypeNeutralized; }
    UXUserNotificationPtr notificationFor(const KRSteadySet<KRFileThreatPtr> &threats) override;

protected:
    void processEvent(const KRFileThreatRegistryEvent &event, _UXTNQStorage &storage) override;
};

class _UXThreatNotificationQueueNeutralizeError final : public UXThreatNotificationQueue
{
public:
    _UXThreatNotificationQueueNeutralizeError(std::shared_ptr<UXConfig> config, KRFileThreatRegistry::Ptr registry)
        : UXThreatNotificationQueue(std::move(config), std::move(registry))
    {
    }
    int type() const override { return UXThreatNotificationQueueTypeNeutralizeError; }
    UXUserNotificationPtr notificationFor(const KRSteadySet<KRFileThreatPtr> &threats) override;

protected:
    void processEvent(const KRFileThreatRegistryEvent &event, _UXTNQStorage &storage) override;
};

class UXThreatNotificationManager
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    // Null without a registry. The three queues start switched off and
    // share the rule of what is news (null: everything is).
    static std::shared_ptr<UXThreatNotificationManager> create(std::shared_ptr<UXConfig> config,
                                                               KRFileThreatRegistry::Ptr registry,
                                                               std::shared_ptr<UXThreatNews> news = nullptr);
    UXThreatNotificationManager(Private, std::shared_ptr<UXConfig> config, KRFileThreatRegistry::Ptr registry,
                                std::shared_ptr<UXThreatNews> news);
    ~UXThreatNotificationManager();
    UXThreatNotificationManager(const UXThreatNotificationManager &) = delete;
    UXThreatNotificationManager &operator=(const UXThreatNotificationManager &) = delete;

    bool isEnabled() const { return m_Enabled; }
    // Passes a change on to every queue.
    void setEnabled(bool enabled);
    // Terminates every queue (also done when the manager ends).
    void terminate();

    // The queues of the types 0, 1, 2, in this order.
    const QList<std::shared_ptr<UXThreatNotificationQueue>> &queues() const { return m_QueueArray; }

private:
    QList<std::shared_ptr<UXThreatNotificationQueue>> m_QueueArray;
    bool m_Enabled = false;
};
