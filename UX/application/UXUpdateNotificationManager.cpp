/*
 * Two triggers lead from here to the sink: a repeating timer drives check(), which repeats the
 * out-of-date reminder, and the updater's signal drives updaterDidChange(), which tells of a
 * failure. The reminder is held back by a time kept in the manager, so a new manager starts
 * afresh; failure notices are held back by the news object, which can be shared and outlive it.
 * terminate() cuts both triggers, and nothing sets them up again afterwards.
 */
#include "UX/application/UXUpdateNotificationManager.h"

#include "KR/configd/KRUpdateProcess.h"
#include "base/KRLog.h"
#include "KR/core/KRTimer.h"
#include "base/KRWhileAlive.h"
#include "UX/application/UXUpdateNotificationSink.h"
#include "UX/application/UXUpdater.h"
#include "UX/text/UXLocalizedString.h"
#include "platform/KRSystemClock.h"

// ---- UXUpdateNotificationManager

const QString UXUpdateNotificationManager::UpdateRequiredImageName = QStringLiteral("notification_update_required");
const QString UXUpdateNotificationManager::UpdateErrorImageName = QStringLiteral("notification_update_error");

std::shared_ptr<UXUpdateNotificationManager> UXUpdateNotificationManager::create(
    std::shared_ptr<UXConfig> config, std::shared_ptr<UXUpdater> updater,
    std::shared_ptr<UXUpdateNotificationSink> sink, std::shared_ptr<KRSystemClock> clock,
    std::shared_ptr<UXUpdateFailureNews> news)
{
    auto manager = std::make_shared<UXUpdateNotificationManager>(Private(), std::move(config), std::move(updater),
                                                                 std::move(sink), std::move(clock), std::move(news));
    // The manager owns the timer and the subscription, so their callbacks hold it weakly; a strong
    // hold would be a cycle that keeps it from ever being destroyed.
    const std::weak_ptr<UXUpdateNotificationManager> weak = manager;
    // One loop: a scheduled timer also fires in the modal and tracking modes.
    manager->m_Timer = KRTimer::scheduledTimerWithTimeInterval(kCheckInterval, true, KR::whileAlive(weak, [](
            const auto &self, KRTimer &) {
        self->check();
    }));
    // subscribe() also signals a new subscriber once on a later turn, so a failure recorded before
    // this manager was made is looked at without waiting for the next change.
    if (manager->m_Updater) {
        manager->m_Subscriptions += manager->m_Updater->subscribe(KR::whileAlive(weak, [](const auto &self) {
            self->updaterDidChange();
        }));
    }
    return manager;
}

// The fallback for m_News reads the member m_Clock, as the parameter has been moved from by then.
// This relies on m_Clock being declared before m_News in the class.
UXUpdateNotificationManager::UXUpdateNotificationManager(Private, std::shared_ptr<UXConfig> config,
                                                         std::shared_ptr<UXUpdater> updater,
                                                         std::shared_ptr<UXUpdateNotificationSink> sink,
                                                         std::shared_ptr<KRSystemClock> clock,
                                                         std::shared_ptr<UXUpdateFailureNews> news)
    : m_Config(std::move(config)), m_Updater(std::move(updater)), m_Sink(std::move(sink)), m_Clock(std::move(clock)),
      m_News(news ? std::move(news) : std::make_shared<UXUpdateFailureNews>(m_Clock))
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("UXUpdateNotificationManager", this)));
}

UXUpdateNotificationManager::~UXUpdateNotificationManager()
{
    terminate();
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("UXUpdateNotificationManager", this)));
}

// May be called again, as the destructor does: the timer is null by then and the subscriptions are
// empty.
void UXUpdateNotificationManager::terminate()
{
    if (m_Timer) {
        m_Timer->invalidate();
        m_Timer.reset();
    }
    m_Subscriptions.clear();
}

UXUpdateNotification UXUpdateNotificationManager::updateRequiredNotification()
{
    UXUpdateNotification notification;
    notification.title = UX::localizedString("Update required");
    notification.informativeText = UX::localizedString("Virus bases are out of date. Please update them.");
    notification.actionButtonTitle = UX::localizedString("Update");
    notification.imageName = UpdateRequiredImageName;
    return notification;
}

UXUpdateNotification UXUpdateNotificationManager::updateErrorNotification()
{
    UXUpdateNotification notification;
    notification.title = UX::localizedString("Update error");
    notification.informativeText = UX::localizedString("Please check your Internet connection.");
    notification.imageName = UpdateErrorImageName;
    return notification;
}

QDateTime UXUpdateNotificationManager::now() const
{
    return m_Clock ? m_Clock->currentDate() : QDateTime::currentDateTimeUtc();
}

void UXUpdateNotificationManager::check()
{
    // While a failure stands, state() answers failed even if the bases are old, so no reminder is
    // given then.
    if (!m_Updater || !m_Sink || m_Updater->state() != UXUpdaterStateOutOfDate)
        return;
    const QDateTime checked = now();
    // In milliseconds: after a reminder at 10:00:00, a check at 09:59:40 the next day finds
    // 86,380,000 of 86,400,000 and returns; the one at 10:00:10 delivers.
    if (m_LastNeedUpdateShowTime && m_LastNeedUpdateShowTime->msecsTo(checked) < qint64(kReminderInterval * 1000))
        return;
    m_LastNeedUpdateShowTime = checked;
    // The block reaches the updater directly, so the button does not need the manager to be still
    // there.
    m_Sink->deliver(updateRequiredNotification(), KR::whileAlive(m_Updater, [](const auto &updater,
                                                               UXUserNotificationActivationType type) {
        if (type == UXUserNotificationActivationTypeActionButtonClicked)
            updater->start();
    }));
}

void UXUpdateNotificationManager::updaterDidChange()
{
    if (!m_Updater)
        return;
    const auto process = m_Updater->process();
    if ((process && process->isScheduled()) || m_Updater->state() != UXUpdaterStateFailed)
        return;
    // Every signal looks again (a new core's updater, a clock change): only
    // a failed update not met before is told.
    const KRErrorOpt &error = m_Updater->error();
    // take() stands before m_Enabled on purpose: it marks the failure as seen even when nothing is
    // shown. With the tests swapped, an old failure would be told at the first signal after
    // enabling.
    if (!error || !m_News->take(*error, m_Updater->failureTime()) || !m_Enabled || !m_Sink)
        return;
    m_Sink->deliver(updateErrorNotification(), nullptr);
}
