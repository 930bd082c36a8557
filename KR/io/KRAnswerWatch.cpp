#include "KR/io/KRAnswerWatch.h"

#include "base/KRLog.h"

#include <algorithm>
#include <vector>

struct KRAnswerWatch::State : std::enable_shared_from_this<State>
{
    struct Awaited
    {
        quint64 id;
        Answer answer;
        QString what;
        double limit;
        quint64 heardBefore; // messages heard when the question went
        KRScheduler *scheduler; // the limit's timer runs there
        KRScheduler::TimerId timer;
        std::function<void()> missed;
        bool ofEarlierConnection = false; // ends its request only
    };

    QString owner;
    Recovery recovery;
    Events events;
    std::vector<Awaited> awaited; // oldest first
    quint64 nextId = 1;
    quint64 heardCount = 0;
    quint64 generation = 0; // of the connection: bumped by reset()
    bool inDoubt = false;
    bool toldToMakeAnew = false;
    bool ended = false;

    // Only on the scheduler that started it: another has timers of its own
    // under the same numbers.
    static void cancelTimer(const Awaited &entry)
    {
        if (&KRScheduler::current() == entry.scheduler)
            entry.scheduler->cancelTimer(entry.timer);
    }

    void cancelTimers()
    {
        for (const Awaited &entry : awaited)
            cancelTimer(entry);
    }

    void limitPassed(quint64 id)
    {
        const auto found = std::find_if(awaited.begin(), awaited.end(), [id](const Awaited &entry) { return entry.id == id; });
        if (found == awaited.end())
            return;
        Awaited entry = std::move(*found);
        awaited.erase(found);
        KR_LOG_INFO(QStringLiteral("%1: no answer to %2 in %3 s").arg(owner, entry.what).arg(entry.limit));
        const auto self = shared_from_this(); // missed may end the owner
        const quint64 connection = generation;
        if (entry.missed)
            entry.missed();
        if (ended || connection != generation || entry.ofEarlierConnection || recovery == Recovery::LimitsOnly)
            return;
        if (!inDoubt) {
            inDoubt = true;
            KR_LOG_INFO(QStringLiteral("%1: the connection is in doubt; it is made anew %2")
                            .arg(owner, recovery == Recovery::AtOnce ? QStringLiteral("at once")
                                                                     : QStringLiteral("once the daemon answers")));
            if (events.doubted)
                events.doubted();
            if (ended || connection != generation)
                return;
        }
        if (recovery == Recovery::AtOnce || heardCount > entry.heardBefore)
            tellToMakeAnew();
    }

    void tellToMakeAnew()
    {
        if (toldToMakeAnew)
            return;
        toldToMakeAnew = true;
        const std::weak_ptr<State> weak = weak_from_this();
        KRScheduler::current().post(0, [weak, connection = generation] {
            const auto self = weak.lock();
            if (!self || self->ended || connection != self->generation || !self->events.makeAnew)
                return;
            self->events.makeAnew();
        });
    }
};

KRAnswerWatch::KRAnswerWatch(QString owner, Recovery recovery, Events events) : m_State(std::make_shared<State>())
{
    m_State->owner = std::move(owner);
    m_State->recovery = recovery;
    m_State->events = std::move(events);
}

KRAnswerWatch::~KRAnswerWatch()
{
    m_State->ended = true;
    m_State->cancelTimers();
    m_State->awaited.clear();
}

void KRAnswerWatch::await(Answer answer, double limit, const QString &what, std::function<void()> missed)
{
    State &state = *m_State;
    const quint64 id = state.nextId++;
    const std::weak_ptr<State> weak = m_State;
    KRScheduler &scheduler = KRScheduler::current();
    const KRScheduler::TimerId timer = scheduler.startTimer(limit, false, [weak, id] {
        if (const auto self = weak.lock(); self && !self->ended)
            self->limitPassed(id);
    });
    state.awaited.push_back({id, answer, what, limit, state.heardCount, &scheduler, timer, std::move(missed)});
}

bool KRAnswerWatch::answered(Answer answer)
{
    auto &awaited = m_State->awaited;
    // The current connection's first, then what an earlier one still awaits.
    auto found = std::find_if(awaited.begin(), awaited.end(), [answer](const State::Awaited &entry) {
        return entry.answer == answer && !entry.ofEarlierConnection;
    });
    if (found == awaited.end())
        found = std::find_if(awaited.begin(), awaited.end(),
                             [answer](const State::Awaited &entry) { return entry.answer == answer; });
    if (found == awaited.end())
        return false;
    State::cancelTimer(*found);
    awaited.erase(found);
    return true;
}

void KRAnswerWatch::heard()
{
    ++m_State->heardCount;
    if (m_State->inDoubt)
        m_State->tellToMakeAnew();
}

void KRAnswerWatch::reset()
{
    State &state = *m_State;
    // A request still ends at its limit, whatever became of its connection.
    std::erase_if(state.awaited, [](State::Awaited &entry) {
        if (entry.missed) {
            entry.ofEarlierConnection = true;
            return false;
        }
        State::cancelTimer(entry);
        return true;
    });
    state.inDoubt = false;
    state.toldToMakeAnew = false;
    ++state.generation;
}

bool KRAnswerWatch::isInDoubt() const
{
    return m_State->inDoubt;
}

bool KRAnswerWatch::isAwaiting(Answer answer) const
{
    const auto &awaited = m_State->awaited;
    return std::any_of(awaited.begin(), awaited.end(), [answer](const State::Awaited &entry) {
        return entry.answer == answer && !entry.ofEarlierConnection;
    });
}

int KRAnswerWatch::awaitingCount() const
{
    const auto &awaited = m_State->awaited;
    return int(std::count_if(awaited.begin(), awaited.end(),
                             [](const State::Awaited &entry) { return !entry.ofEarlierConnection; }));
}

KRAnswerWatch::Recovery KRAnswerWatch::recovery() const
{
    return m_State->recovery;
}
