/*
 * Forwards start, extend, stop and the queries to the countdown kept in the right, so separate
 * timer objects for one right act on the same countdown, and destroying one does not cancel it.
 */
#include "UX/settings/UXRightsDiscardTimer.h"

#include "KR/agent/KRAdminRights.h"

std::shared_ptr<UXRightsDiscardTimer> UXRightsDiscardTimer::forRights(const std::shared_ptr<KRAdminRights> &rights)
{
    Q_ASSERT_X(rights, "UXRightsDiscardTimer::forRights", "no right");
    return std::make_shared<UXRightsDiscardTimer>(Private(), rights);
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
    // A right already held keeps whatever countdown it has: none is started or extended here.
    if (rights->isObtained()) {
        done(KRAuthoritySuccess, nullptr);
        return;
    }
    // The weak pointer keeps a pending request from holding the right alive through this callback.
    // If the right is gone when the status arrives, done is not called at all.
    rights->obtain(1, [weakRights = std::weak_ptr<KRAdminRights>(rights), done = std::move(done)](int status) {
        const auto rights = weakRights.lock();
        if (!rights)
            return;
        // Started here, not by done: whoever asked may be gone by now.
        done(status, status == KRAuthoritySuccess ? startedForOneOperation(rights) : nullptr);
    });
}

UXRightsDiscardTimer::UXRightsDiscardTimer(Private, std::shared_ptr<KRAdminRights> rights)
    : m_Rights(std::move(rights))
{
}

void UXRightsDiscardTimer::start(double interval)
{
    m_Rights->discardAfter(interval);
}

void UXRightsDiscardTimer::extend()
{
    m_Rights->postponeDiscard();
}

void UXRightsDiscardTimer::stop()
{
    m_Rights->cancelDiscard();
}

bool UXRightsDiscardTimer::isRunning() const
{
    return m_Rights->discardTime().has_value();
}

std::optional<double> UXRightsDiscardTimer::fireTime() const
{
    return m_Rights->discardTime();
}
