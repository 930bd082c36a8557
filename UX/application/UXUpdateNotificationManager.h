// UXUpdateNotificationManager: reminds the user, at most once a day, that
// the virus bases are out of date, and tells the user once of each update
// that failed.
//
//   m_UpdateReminders = UXUpdateNotificationManager::create(config, core->updater(), sink, clock, news);
//   m_UpdateReminders->setEnabled(config->notificationsEnabled());
//   ...
//   m_UpdateReminders->terminate();
//
// Every 30 s (through KRScheduler; the first check 30 s after creation) it
// looks at the updater's state: out of date (2), and no reminder yet or the
// last one 86,400 s or more ago by the wall clock, delivers "Update
// required" with the button "Update", which starts an update. The reminder
// does not depend on isEnabled(). On a signal of the updater in state 4
// (failed) with the process not marked scheduled, it delivers "Update error"
// when that failed update is news (UXUpdateFailureNews) and it is enabled;
// a failure met while it is not enabled is not told later. Each notice
// carries its own picture.
//
// The manager lives until terminate(); main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "UX/application/UXUpdateFailureNews.h"
#include "UX/application/UXUpdateNotificationSink.h"

#include <QDateTime>
#include <QSet>
#include <memory>
#include <optional>

class KRSystemClock;
class KRTimer;
class UXConfig;
class UXUpdater;

class UXUpdateNotificationManager : public std::enable_shared_from_this<UXUpdateNotificationManager>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    static constexpr double kCheckInterval = 30.0;
    static constexpr double kReminderInterval = 86400.0;
    // The notices' pictures (UX::imageNamed).
    static const QString UpdateRequiredImageName; // "notification_update_required"
    static const QString UpdateErrorImageName;    // "notification_update_error"

    // Starts the timer and follows the updater. news: what was told before
    // (null: a rule of its own, from now).
    static std::shared_ptr<UXUpdateNotificationManager> create(std::shared_ptr<UXConfig> config,
                                                               std::shared_ptr<UXUpdater> updater,
                                                               std::shared_ptr<UXUpdateNotificationSink> sink,
                                                               std::shared_ptr<KRSystemClock> clock,
                                                               std::shared_ptr<UXUpdateFailureNews> news = nullptr);
    UXUpdateNotificationManager(Private, std::shared_ptr<UXConfig> config, std::shared_ptr<UXUpdater> updater,
                                std::shared_ptr<UXUpdateNotificationSink> sink, std::shared_ptr<KRSystemClock> clock,
                                std::shared_ptr<UXUpdateFailureNews> news);
    ~UXUpdateNotificationManager();
    UXUpdateNotificationManager(const UXUpdateNotificationManager &) = delete;
    UXUpdateNotificationManager &operator=(const UXUpdateNotificationManager &) = delete;

    // The two notices as delivered.
    static UXUpdateNotification updateRequiredNotification();
    static UXUpdateNotification updateErrorNotification();

    // Stops the timer and the updater subscription.
    void terminate();

    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled) { m_Enabled = enabled; }

    // When the last out-of-date reminder was delivered.
    const std::optional<QDateTime> &lastNeedUpdateShowTime() const { return m_LastNeedUpdateShowTime; }

private:
    void check();
    void updaterDidChange();
    QDateTime now() const;

    std::shared_ptr<UXConfig> m_Config;
    std::shared_ptr<UXUpdater> m_Updater;
    std::shared_ptr<UXUpdateNotificationSink> m_Sink;
    std::shared_ptr<KRSystemClock> m_Clock;
    std::shared_ptr<UXUpdateFailureNews> m_News;
    std::shared_ptr<KRTimer> m_Timer;
    KRSubscriptions m_Subscriptions; // the updater's signal
    std::optional<QDateTime> m_LastNeedUpdateShowTime;
    bool m_Enabled = false;
};
