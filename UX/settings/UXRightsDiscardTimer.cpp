#include "UX/settings/UXRightsDiscardTimer.h"

#include "KR/agent/KRAdminRights.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"

#include <map>

namespace {

std::map<const KRAdminRights *, std::weak_ptr<UXRightsDiscardTimer>> &timers()
{
    static std::map<const KRAdminRights *, std::weak_ptr<UXRightsDiscardTimer>> map;
    return map;
}

} // namespace

std::shared_ptr<UXRightsDiscardTimer> UXRightsDiscardTimer::forRights(const std::shared_ptr<KRAdminRights> &rights)
{
    Q_ASSERT_X(rights, "UXRightsDiscardTimer::forRights", "no right");
    auto &map = timers();
    if (auto existing = map[rights.get()].lock())
        return existing;
    auto timer = std::make_shared<UXRightsDiscardTimer>(Private(), rights);
    timer->subscribe();
    map[rights.get()] = timer;
    return timer;
}

std::shared_ptr<UXRightsDiscardTimer>
UXRightsDiscardTimer::startedForOneOperation(const std::shared_ptr<KRAdminRights> &rights)
{
    auto timer = forRights(rights);
    timer->start(kRightsLifetime);
    return timer;
}

void UXRightsDiscardTimer::obtainForOneOperation(const std::shared_ptr<KRAdminRights> &rights, ObtainCompletion done)
{
    if (rights->isObtained()) {
        done(KRAuthoritySuccess, nullptr);
        return;
    }
    rights->obtain(1, [weakRights = std::weak_ptr<KRAdminRights>(rights), done = std::move(done)](int status) {
        const auto rights = weakRights.lock();
        if (!rights)
            return;
        done(status, status == KRAuthoritySuccess ? startedForOneOperation(rights) : nullptr);
    });
}

UXRightsDiscardTimer::UXRightsDiscardTimer(Private, std::shared_ptr<KRAdminRights> rights)
    : m_Rights(std::move(rights))
{
}

UXRightsDiscardTimer::~UXRightsDiscardTimer()
{
    m_Subscriptions.clear();
    stop();
    auto &map = timers();
    const auto found = map.find(m_Rights.get());
    if (found != map.end() && found->second.expired())
        map.erase(found);
}

void UXRightsDiscardTimer::subscribe()
{
    // Whoever discards the right (the padlock, this timer, the process)
    // ends the countdown; a later unlock starts a new one.
    m_Subscriptions += m_Rights->subsribe(KR::whileAlive(this, [](const auto &self, KRAdminRights *rights) {
        if (rights && !rights->isObtained())
            self->stop();
    }));
}

void UXRightsDiscardTimer::start(double interval)
{
    stop();
    m_Interval = interval;
    m_Scheduler = &KRScheduler::current();
    m_FireTime = m_Scheduler->now() + interval;
    m_TimerId = m_Scheduler->startTimer(interval, false, KR::whileAlive(this, &UXRightsDiscardTimer::fire));
}

void UXRightsDiscardTimer::extend()
{
    if (isRunning())
        start(m_Interval);
}

void UXRightsDiscardTimer::stop()
{
    if (!m_TimerId)
        return;
    // A scheduler replaced meanwhile (a test's clock gone) has dropped it.
    if (m_Scheduler == &KRScheduler::current())
        m_Scheduler->cancelTimer(m_TimerId);
    m_TimerId = 0;
    m_Scheduler = nullptr;
}

std::optional<double> UXRightsDiscardTimer::fireTime() const
{
    if (!isRunning())
        return std::nullopt;
    return m_FireTime;
}

void UXRightsDiscardTimer::fire()
{
    m_TimerId = 0;
    m_Scheduler = nullptr;
    KR_LOG_DEBUG(QStringLiteral("UXRightsDiscardTimer: %1 discarded after %2 s without a change")
                     .arg(m_Rights->name())
                     .arg(m_Interval));
    m_Rights->discard();
}
