/*
 * Works out the updater's state anew at each request from the shared update process, the error
 * recorded here and the last-update time in the persistent data. processDidChange() is the way in
 * for results: it turns a finished process into the scheduled mark or a recorded error, saves the
 * time, then signals. start() clears the previous outcome before it asks the daemon, and a refusal
 * is put on the process as its error, so it is handled like any other failed update.
 */
#include "UX/application/UXUpdater.h"

#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRUpdateProcess.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/core/NSNotificationCenter+KR.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/settings/UXPersistentData.h"
#include "platform/KRSystemClock.h"
#include "schema/error.pb.h"

namespace {

// Results after which the next update belongs to the updater's schedule.
bool endsAsScheduled(int code)
{
    // Cancelled and terminated updates stand beside success here, so neither is recorded as a
    // failure.
    return code == vk::EC_OK || code == vk::EC_CANCELED || code == vk::EC_APP_TERMINATED;
}

// When the failed update was tried: the time a refused start carries, else
// the daemon's last try.
std::optional<QDateTime> failureTimeOf(const KRErrorOpt &error, const KRUpdateProcessPro &process)
{
    if (error) {
        const QVariant started = error->userInfo().value(UXUpdaterPro::StartTimeKey);
        // A missing key gives an invalid QVariant, which does not convert. isValid() also turns
        // down a value that converts but holds no date, such as unreadable text; both cases fall
        // back to the daemon's time.
        if (started.canConvert<QDateTime>() && started.toDateTime().isValid())
            return started.toDateTime();
    }
    return process.lastTryTime();
}

} // namespace

const QString UXUpdaterPro::StartTimeKey = QStringLiteral("UXUpdateStartTime");

// ---- UXUpdater

UXUpdater::UXUpdater(std::shared_ptr<UXPersistentData> persistentData, Environment environment)
    : m_PersistentData(std::move(persistentData)), m_Environment(std::move(environment))
{
    Q_ASSERT_X(m_PersistentData, "UXUpdater::UXUpdater", "no persistent data");
}

UXUpdater::~UXUpdater() = default;

unsigned UXUpdater::state() const
{
    // The order of the tests sets the priority: a running update hides an old error, and an error
    // hides the age of the bases.
    const auto updateProcess = process();
    if (updateProcess && !updateProcess->isFinished())
        return UXUpdaterStateUpdating;
    if (m_Error && !(updateProcess && updateProcess->isScheduled()))
        return UXUpdaterStateFailed;
    const qint64 days = m_PersistentData->daysFromLastUpdate(now());
    if (days < 0)
        return UXUpdaterStateNeverUpdated;
    // With the limit at 7, a count of 6 days is up to date and 7 is out of date.
    return days < kOutOfDateDays ? UXUpdaterStateUpToDate : UXUpdaterStateOutOfDate;
}

void UXUpdater::retire()
{
    // The clock and the process subscriptions share this list, so clearing it stops both.
    m_Subscriptions.clear();
}

QDateTime UXUpdater::now() const
{
    return m_Environment.clock ? m_Environment.clock->currentDate() : QDateTime::currentDateTimeUtc();
}

// Called from create() rather than the constructor: the callbacks need a weak hold on this, which
// exists only once a shared_ptr owns the object.
void UXUpdater::observeDateTime()
{
    if (!m_Environment.notificationCenter)
        return;
    for (const QString &name : {KRSystemClockDidChangeNotification, KRSystemTimeZoneDidChangeNotification}) {
        m_Subscriptions += KR::observeForName(m_Environment.notificationCenter, name, nullptr,
                                              KR::whileAlive(this, [](const auto &self, const KRNotification &) {
                                                  self->_dateTimeDidChanged();
                                              }));
    }
}

void UXUpdater::_dateTimeDidChanged()
{
    // No field changes here; subscribers ask state() again and the days are counted with the new
    // date or zone.
    m_Signal.fireAsync(nullptr);
}

// ---- UXUpdaterPro

std::shared_ptr<UXUpdaterPro> UXUpdaterPro::create(std::shared_ptr<UXPersistentData> persistentData,
                                                   std::shared_ptr<KRConfigD> configD, Environment environment)
{
    auto updater = std::make_shared<UXUpdaterPro>(Private(), std::move(persistentData), std::move(configD),
                                                  std::move(environment));
    updater->observeDateTime();
    const std::weak_ptr<UXUpdaterPro> weak = updater;
    updater->m_Subscriptions += updater->m_Process->subscribe(KR::whileAlive(weak, [](const auto &self) {
        self->processDidChange();
    }));
    return updater;
}

UXUpdaterPro::UXUpdaterPro(Private, std::shared_ptr<UXPersistentData> persistentData,
                           std::shared_ptr<KRConfigD> configD, Environment environment)
    : UXUpdater(std::move(persistentData), std::move(environment)), m_ConfigD(std::move(configD))
{
    Q_ASSERT_X(m_ConfigD, "UXUpdaterPro::UXUpdaterPro", "no configuration-daemon client");
    m_Process = m_ConfigD->updateProcess();
    // Picks up an update that succeeded before this controller was made. Without a success time
    // the recorded one stays.
    if (m_Process->lastSuccessTime())
        UXUpdater::persistentData()->setLastUpdateTime(*m_Process->lastSuccessTime());
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("UXUpdaterPro", this)));
}

UXUpdaterPro::~UXUpdaterPro()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("UXUpdaterPro", this)));
}

std::shared_ptr<KRUpdateProcess> UXUpdaterPro::process() const
{
    return m_Process;
}

void UXUpdaterPro::processDidChange()
{
    KRUpdateProcessPro &updateProcess = *m_Process;
    std::optional<QDateTime> time;
    if (updateProcess.isFinished()) {
        const KRErrorOpt outcome = updateProcess.error() ? updateProcess.error() : updateProcess.lastError();
        const int code = outcome ? KR::vkErrorCode(*outcome) : vk::EC_OK;
        // With a last try at 12:00 and a last success at 09:00, codes 0 and 107 give 12:00, while
        // a cancelled or failed update gives 09:00.
        time = code == vk::EC_OK || code == vk::EC_APP_TERMINATED ? updateProcess.lastTryTime()
                                                                   : updateProcess.lastSuccessTime();
        // m_Error needs no clearing in this branch, since state() passes over an error while the
        // process is marked scheduled.
        if (endsAsScheduled(code))
            updateProcess.setScheduled(true);
        else
            setError(outcome, failureTimeOf(outcome, updateProcess));
    } else {
        time = updateProcess.lastSuccessTime();
    }
    // A missing time keeps the one recorded; an equal one is not written again.
    if (time && persistentData()->lastUpdateTime() != time->toUTC())
        persistentData()->setLastUpdateTime(*time);
    // Comes last because subscribers run inside this call and may read state(), error() and
    // failureTime() at once.
    fire();
}

void UXUpdaterPro::start()
{
    if (!m_Process->isFinished())
        return;
    setError(std::nullopt);
    // A mark left from an earlier update would hide a failure of this one, both in state() and
    // from the reminders.
    m_Process->setScheduled(false);
    const QDateTime started = now();
    // The answer holds the process weakly and not the controller, so a refusal still reaches the
    // shared process when this controller has been replaced meanwhile.
    m_ConfigD->startUpdate([weak = std::weak_ptr<KRUpdateProcessPro>(m_Process), started](const KRErrorOpt &error) {
        // A start made again before the answer replaces this one: the answer
        // goes to the newer request, this one is only let go.
        if (!error || error->is(KRIOErrorDomain, KRIOErrorCancelled))
            return;
        KR_LOG_ERROR(QStringLiteral("UXUpdaterPro: the update did not start: %1").arg(error->description()));
        // Each refused start is a failure of its own, whatever the code.
        QVariantMap userInfo = error->userInfo();
        // Two refusals with the same code, at 10:00 and 10:05, differ only by this value; without
        // it UXUpdateFailureNews could take the second for the first and stay silent.
        userInfo.insert(StartTimeKey, started);
        if (const auto updateProcess = weak.lock())
            updateProcess->setError(KRError(error->domain(), error->code(), userInfo));
    });
}

void UXUpdaterPro::terminate()
{
    // Interrupts before retire(), while a change signalled during the call can still reach
    // processDidChange().
    if (m_Process->isRunning())
        m_Process->interrupt();
    retire();
}
