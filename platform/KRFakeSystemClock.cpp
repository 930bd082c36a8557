/*
 * Derives the date from a stored base plus the scheduler time elapsed since an anchor, and passes
 * simulated changes to the started block.
 */
#include "platform/KRFakeSystemClock.h"

#include "base/KRScheduler.h"

#include <cmath>

KRFakeSystemClock::KRFakeSystemClock(const QDateTime &date)
    : m_Date(date.toUTC()), m_Anchor(KRScheduler::current().now())
{
}

QDateTime KRFakeSystemClock::currentDate() const
{
    const double elapsed = KRScheduler::current().now() - m_Anchor;
    return m_Date.addMSecs(qint64(std::llround(elapsed * 1000.0)));
}

bool KRFakeSystemClock::start(ChangeBlock changed)
{
    m_Changed = std::move(changed);
    return true;
}

void KRFakeSystemClock::setCurrentDate(const QDateTime &date)
{
    // Base and anchor move together, or time already elapsed would be added to the new date.
    m_Date = date.toUTC();
    m_Anchor = KRScheduler::current().now();
}

void KRFakeSystemClock::setClock(const QDateTime &date)
{
    setCurrentDate(date);
    report(ClockDidChange);
}

void KRFakeSystemClock::changeTimeZone()
{
    report(TimeZoneDidChange);
}

void KRFakeSystemClock::report(Change change)
{
    if (m_Changed) {
        // Called through a copy, since the block may call stop(), which clears m_Changed.
        const auto changed = m_Changed;
        changed(change);
    }
}
