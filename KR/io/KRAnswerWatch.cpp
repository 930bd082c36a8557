#include "KR/io/KRAnswerWatch.h"

#include "base/KRLog.h"

#include <algorithm>
#include <vector>

struct KRAnswerWatch::State : std::enable_shared_from_this<State>
{
    struct Awaited
    {
        quint64 id; // order of asking, across connections
        Answer answer;
        QString what;
        double limit;
        Kind kind;
        double askedAt;
        KRScheduler *scheduler; // the limit's timer runs there
        KRScheduler::TimerId timer;
        std::function<void()> missed;
        bool probe = false;
        bool late = false;
        bool ofEarlierConnection = false; // ends its request only
    };

    QString owner;
    Recovery recovery;
    Events events;
    std::vector<Awaited> awaited; // oldest first
    quint64 nextId = 1;
    quint64 maxAnsweredId = 0;  // of a prompt answer on this connection
    quint64 generation = 0;     // of the connection: bumped by reset()
    bool inDoubt = false;
    bool lost = false;
    bool ended = false;
    bool heardSinceTick = false;
    double lastAskedAt = -1e9;
    KRScheduler *probeScheduler = nullptr;
    KRScheduler::TimerId probeTimer = 0;

    // Only on the scheduler that started it: another has timers of its own
    // under the same numbers.
    static void cancelTimer(KRScheduler *scheduler, KRScheduler::TimerId timer)
    {
        if (scheduler && timer && &KRScheduler::current() == scheduler)
            scheduler->cancelTimer(timer);
    }

    void stopProbing()
    {
        cancelTimer(probeScheduler, probeTimer);
        probeScheduler = nullptr;
        probeTimer = 0;
    }

    std::vector<Awaited>::iterator find(quint64 id)
    {
        return std::find_if(awaited.begin(), awaited.end(), [id](const Awaited &entry) { return entry.id == id; });
    }

    const Awaited *lateBefore(quint64 before) const
    {
        for (const Awaited &entry : awaited) {
            if (!entry.ofEarlierConnection && entry.late && entry.id < before)
                return &entry;
        }
        return nullptr;
    }

    bool probeOutstanding() const
    {
        return std::any_of(awaited.begin(), awaited.end(), [](const Awaited &entry) {
            return !entry.ofEarlierConnection && entry.probe;
        });
    }

    quint64 await(Answer answer, double limit, const QString &what, std::function<void()> missed, Kind kind)
    {
        const quint64 id = nextId++;
        KRScheduler &scheduler = KRScheduler::current();
        const KRScheduler::TimerId timer = startLimit(id, limit);
        awaited.push_back({id, answer, what, limit, kind, scheduler.now(), &scheduler, timer, std::move(missed)});
        return id;
    }

    // Runs limitPassed(id) in seconds, on the current scheduler.
    KRScheduler::TimerId startLimit(quint64 id, double seconds)
    {
        const std::weak_ptr<State> weak = weak_from_this();
        return KRScheduler::current().startTimer(seconds, false, [weak, id] {
            if (const auto self = weak.lock(); self && !self->ended)
                self->limitPassed(id);
        });
    }

    void limitPassed(quint64 id)
    {
        const auto found = find(id);
        if (found == awaited.end())
            return;
        // A late prompt answer's second limit ends it for good (only a
        // watched prompt answer is ever late).
        if (found->late && !found->ofEarlierConnection) {
            lose(QStringLiteral("no answer to %1 in %2 s").arg(found->what).arg(lossLimit(*found)));
            return;
        }
        if (found->kind == Kind::Work || recovery == Recovery::LimitsOnly || found->ofEarlierConnection) {
            Awaited entry = std::move(*found);
            awaited.erase(found);
            KR_LOG_INFO(QStringLiteral("%1: no answer to %2 in %3 s; given up").arg(owner, entry.what).arg(entry.limit));
            const auto self = shared_from_this(); // missed may end the owner
            if (entry.missed)
                entry.missed();
            return;
        }
        found->late = true;
        KR_LOG_INFO(QStringLiteral("%1: no answer to %2 in %3 s yet").arg(owner, found->what).arg(found->limit));
        // Its second limit: then it is lost.
        found->scheduler = &KRScheduler::current();
        found->timer = startLimit(id, lossLimit(*found) - found->limit);
        if (maxAnsweredId > found->id) {
            lose(QStringLiteral("it answered later questions, not %1").arg(found->what));
            return;
        }
        comeInDoubt();
    }

    static double lossLimit(const Awaited &entry) { return std::max(kLossLimit, 2 * entry.limit); }

    void comeInDoubt()
    {
        if (inDoubt || lost)
            return;
        inDoubt = true;
        KR_LOG_INFO(QStringLiteral("%1: the connection is in doubt until the daemon answers").arg(owner));
        const auto self = shared_from_this();
        const quint64 connection = generation;
        if (events.doubted)
            events.doubted();
        if (ended || connection != generation || lost)
            return;
        // A daemon that answers says so at once.
        ask();
    }

    void lose(const QString &reason)
    {
        if (lost || ended)
            return;
        lost = true;
        KR_LOG_INFO(QStringLiteral("%1: %2; the connection is made anew").arg(owner, reason));
        stopProbing();
        const auto self = shared_from_this(); // missed may end the owner
        const quint64 connection = generation;
        if (!std::exchange(inDoubt, true) && events.doubted) {
            events.doubted();
            if (ended || connection != generation)
                return;
        }
        // Every request of the connection ends, oldest first.
        std::vector<Awaited> taken;
        std::erase_if(awaited, [&taken](Awaited &entry) {
            if (entry.ofEarlierConnection)
                return false;
            taken.push_back(std::move(entry));
            return true;
        });
        for (Awaited &entry : taken) {
            cancelTimer(entry.scheduler, entry.timer);
            if (entry.missed && !ended)
                entry.missed();
        }
        if (ended || connection != generation)
            return;
        const std::weak_ptr<State> weak = weak_from_this();
        KRScheduler::current().post(0, [weak, connection] {
            const auto self = weak.lock();
            if (!self || self->ended || connection != self->generation || !self->events.makeAnew)
                return;
            self->events.makeAnew();
        });
    }

    bool ask()
    {
        if (recovery != Recovery::Watched || !events.ask || lost || ended)
            return false;
        const auto self = shared_from_this();
        const quint64 connection = generation;
        const std::optional<Answer> answer = events.ask();
        if (!answer || ended || connection != generation || lost)
            return false;
        const quint64 id = await(*answer, kProbeLimit, QStringLiteral("the question whether it answers"), {}, Kind::Prompt);
        find(id)->probe = true;
        lastAskedAt = KRScheduler::current().now();
        return true;
    }

    void tick()
    {
        if (lost || ended)
            return;
        if (inDoubt) {
            // Asked again each interval: the daemon may have dropped the
            // question before, and an answer to a later one proves it.
            if (KRScheduler::current().now() - lastAskedAt >= kProbeInterval / 2)
                ask();
            return;
        }
        if (std::exchange(heardSinceTick, false))
            return;
        if (probeOutstanding())
            return;
        ask();
    }

    bool take(Answer answer, bool fromDaemon)
    {
        // The current connection's first, then what an earlier one still awaits.
        auto found = std::find_if(awaited.begin(), awaited.end(), [answer](const Awaited &entry) {
            return entry.answer == answer && !entry.ofEarlierConnection;
        });
        if (found == awaited.end())
            found = std::find_if(awaited.begin(), awaited.end(),
                                 [answer](const Awaited &entry) { return entry.answer == answer; });
        if (found == awaited.end())
            return false;
        const Awaited entry = std::move(*found);
        awaited.erase(found);
        cancelTimer(entry.scheduler, entry.timer);
        if (!fromDaemon || entry.ofEarlierConnection || entry.kind != Kind::Prompt || recovery != Recovery::Watched)
            return true;
        if (entry.late) {
            KR_LOG_INFO(QStringLiteral("%1: %2 answered late, after %3 s; the connection is kept")
                            .arg(owner, entry.what)
                            .arg(KRScheduler::current().now() - entry.askedAt, 0, 'f', 1));
        }
        maxAnsweredId = std::max(maxAnsweredId, entry.id);
        if (lost)
            return true;
        // It answers in order: what it skipped and is late, it dropped.
        if (const Awaited *skipped = lateBefore(entry.id)) {
            lose(QStringLiteral("it answered %1, not %2 asked before").arg(entry.what, skipped->what));
            return true;
        }
        if (inDoubt && !lateBefore(nextId)) {
            inDoubt = false;
            KR_LOG_INFO(QStringLiteral("%1: the daemon answers again; the connection is trusted").arg(owner));
            if (events.trusted)
                events.trusted();
        }
        return true;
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
    State &state = *m_State;
    state.ended = true;
    state.stopProbing();
    for (const State::Awaited &entry : state.awaited)
        State::cancelTimer(entry.scheduler, entry.timer);
    state.awaited.clear();
}

void KRAnswerWatch::await(Answer answer, double limit, const QString &what, std::function<void()> missed, Kind kind)
{
    m_State->await(answer, limit, what, std::move(missed), kind);
}

bool KRAnswerWatch::answered(Answer answer)
{
    return m_State->take(answer, true);
}

bool KRAnswerWatch::withdrawn(Answer answer)
{
    return m_State->take(answer, false);
}

void KRAnswerWatch::heard()
{
    m_State->heardSinceTick = true;
}

void KRAnswerWatch::startProbing()
{
    State &state = *m_State;
    state.stopProbing();
    if (state.recovery != Recovery::Watched || !state.events.ask || state.ended)
        return;
    // The connection has just opened: the first interval only listens.
    state.heardSinceTick = true;
    const std::weak_ptr<State> weak = m_State;
    state.probeScheduler = &KRScheduler::current();
    state.probeTimer = state.probeScheduler->startTimer(kProbeInterval, true, [weak] {
        if (const auto self = weak.lock(); self && !self->ended)
            self->tick();
    });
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
        State::cancelTimer(entry.scheduler, entry.timer);
        return true;
    });
    state.stopProbing();
    state.inDoubt = false;
    state.lost = false;
    state.maxAnsweredId = 0;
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
