#include "UX/application/UXUpdateFailureNews.h"

#include "platform/KRSystemClock.h"

UXUpdateFailureNews::UXUpdateFailureNews(const std::shared_ptr<KRSystemClock> &clock)
    : UXUpdateFailureNews(clock ? clock->currentDate() : QDateTime::currentDateTimeUtc())
{
}

UXUpdateFailureNews::UXUpdateFailureNews(const QDateTime &start)
    // The daemons give whole seconds: a try of the starting second is news.
    : m_Start(QDateTime::fromSecsSinceEpoch(start.toSecsSinceEpoch(), Qt::UTC))
{
}

bool UXUpdateFailureNews::take(const KRError &error, const std::optional<QDateTime> &time)
{
    if (!time || !time->isValid())
        return false;
    const Failure failure{error.domain(), error.code(), time->toMSecsSinceEpoch()};
    if (m_Seen.contains(failure))
        return false;
    // Seen either way: a failure that was old once stays old.
    m_Seen.insert(failure);
    return *time >= m_Start;
}
