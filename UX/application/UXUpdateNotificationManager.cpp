#include "UX/application/UXUpdateNotificationManager.h"

#include "KR/configd/KRUpdateProcess.h"
#include "base/KRLog.h"
#include "KR/core/KRTimer.h"
#include "base/KRWhileAlive.h"
#include "UX/application/UXUpdateNotificationSink.h"
#include "UX/application/UXUpdater.h"
#include "UX/text/UXLocalizedString.h"
#include "platform/KRSystemClock.h"

std::shared_ptr<UXUpdateNotificationManager> UXUpdateNotificationManager::create(
    std::shared_ptr<UXConfig> config, std::shared_ptr<UXUpdater> updater,
    std::shared_ptr<UXUpdateNotificationSink> sink, std::shared_ptr<KRSystemClock> clock)
{
    auto manager = std::make_shared<UXUpdateNotificationManager>(Private(), std::move(config), std::move(updater),
                                                                 std::move(sink), std::move(clock));
    const std::weak_ptr<UXUpdateNotificationManager> weak = manager;
    // One loop: a scheduled timer also fires in the modal and tracking modes.
    manager->m_Timer = KRTimer::scheduledTimerWithTimeInterval(kCheckInterval, true, KR::whileAlive(weak, [](
            const auto &self, KRTimer &) {
        self->check();
    }));
    if (manager->m_Updater) {
        manager->m_Subscriptions += manager->m_Updater->subscribe(KR::whileAlive(weak, [](const auto &self) {
            self->updaterDidChange();
        }));
    }
    return manager;
}

UXUpdateNotificationManager::UXUpdateNotificationManager(Private, std::shared_ptr<UXConfig> config,
                                                         std::shared_ptr<UXUpdater> updater,
                                                         std::shared_ptr<UXUpdateNotificationSink> sink,
                                                         std::shared_ptr<KRSystemClock> clock)
    : m_Config(std::move(config)), m_Updater(std::move(updater)), m_Sink(std::move(sink)), m_Clock(std::move(clock))
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("UXUpdateNotificationManager", this)));
}

UXUpdateNotificationManager::~UXUpdateNotificationManager()
{
    terminate();
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("UXUpdateNotificationManager", this)));
}

void UXUpdateNotificationManager::terminate()
{
    if (m_Timer) {
        m_Timer->invalidate();
        m_Timer.reset();
    }
    m_Subscriptions.clear();
}

QDateTime UXUpdateNotificationManager::now() const
{
    return m_Clock ? m_Clock->currentDate() : QDateTime::currentDateTimeUtc();
}

void UXUpdateNotificationManager::check()
{
    if (!m_Updater || !m_Sink || m_Updater->state() != UXUpdaterStateOutOfDate)
        return;
    const QDateTime checked = now();
    if (m_LastNeedUpdateShowTime && m_LastNeedUpdateShowTime->msecsTo(checked) < qint64(kReminderInterval * 1000))
        return;
    m_LastNeedUpdateShowTime = checked;
    UXUpdateNotification notification;
    notification.title = UX::localizedString("Update required");
    notification.informativeText = UX::localizedString("Virus bases are out of date. Please update them.");
    notification.actionButtonTitle = UX::localizedString("Update");
    m_Sink->deliver(notification, KR::whileAlive(m_Updater, [](const auto &updater,
                                                               UXUserNotificationActivationType type) {
        if (type == UXUserNotificationActivationTypeActionButtonClicked)
            updater->start();
    }));
}

void UXUpdateNotificationManager::updaterDidChange()
{
    if (!m_Enabled || !m_Sink || !m_Updater)
        return;
    const auto process = m_Updater->process();
    if ((process && process->isScheduled()) || m_Updater->state() != UXUpdaterStateFailed)
        return;
    UXUpdateNotification notification;
    notification.title = UX::localizedString("Update error");
    notification.informativeText = UX::localizedString("Please check your Internet connection.");
    m_Sink->deliver(notification, nullptr);
}
