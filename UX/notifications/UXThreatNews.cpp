/*
 * Judges a threat's state by a small stamp of it: its key, the state and the second it began.
 * isNews() compares the stamp with the sets of stamps already taken and with the start time;
 * take() asks it first and then stores the stamp. A new action time therefore makes a new stamp,
 * even for the same threat in the same state.
 */
#include "UX/notifications/UXThreatNews.h"

#include "KR/scan/KRFileThreat.h"
#include "platform/KRSystemClock.h"

UXThreatNews::UXThreatNews(const std::shared_ptr<KRSystemClock> &clock)
    : UXThreatNews(clock ? clock->currentDate() : QDateTime::currentDateTimeUtc())
{
}

// A start at 10:00:05.700 is cut to 10:00:05, so a threat stamped 10:00:05 passes the test in
// isNews().
UXThreatNews::UXThreatNews(const QDateTime &start)
    // The daemons give whole seconds: a state of the starting second is news.
    : m_Start(QDateTime::fromSecsSinceEpoch(start.toSecsSinceEpoch(), Qt::UTC))
{
}

UXThreatNews::State UXThreatNews::stateOf(const KRFileThreat &threat)
{
    // The order decides: a running action hides an earlier error, and an error outranks a finished
    // action.
    if (threat.currentAction() != 0)
        return None;
    if (threat.error())
        return Failed;
    if (threat.lastAction() != 0)
        return Settled;
    return Waiting;
}

std::optional<QDateTime> UXThreatNews::timeOf(const KRFileThreat &threat)
{
    const std::optional<QDateTime> &time = threat.lastAction() != 0 ? threat.lastActionTime() : threat.occurenceTime();
    if (!time || !time->isValid())
        return std::nullopt;
    return time;
}

UXThreatNews::Stamp UXThreatNews::stamp(const KRFileThreat &threat)
{
    const std::optional<QDateTime> time = timeOf(threat);
    // hasTime keeps a threat without a time apart from one stamped at second 0.
    return {time ? time->toSecsSinceEpoch() : 0, threat.isKeyedByThreatID() ? threat.threatID() : 0,
            quint8(stateOf(threat)), time.has_value()};
}

bool UXThreatNews::seen(const KRFileThreat &threat) const
{
    if (threat.isKeyedByThreatID())
        return m_Seen.contains(stamp(threat));
    return m_SeenByText.contains({threat.uuid(), stamp(threat)});
}

bool UXThreatNews::isNews(const KRFileThreat &threat, Option option) const
{
    const State state = stateOf(threat);
    if (state == None || seen(threat))
        return false;
    if (state == Waiting && option == WaitingAtStart)
        return true;
    const std::optional<QDateTime> time = timeOf(threat);
    return time && *time >= m_Start;
}

bool UXThreatNews::take(const KRFileThreat &threat, Option option)
{
    if (stateOf(threat) == None)
        return false;
    // Ask before inserting, or seen() would find the stamp just stored.
    const bool news = isNews(threat, option);
    // Seen either way: a state that was old once stays old.
    if (threat.isKeyedByThreatID())
        m_Seen.insert(stamp(threat));
    else
        m_SeenByText.insert({threat.uuid(), stamp(threat)});
    return news;
}
