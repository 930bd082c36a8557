/*
 * Keeps the list of awaited answers, times each one, and judges from late answers and incoming
 * messages whether the daemon is silent. An entry enters through await with its own timer and
 * leaves when take matches it, limitPassed gives it up, a newer probe replaces it, or reset or the
 * destructor drops it. Beside this runs the probe loop: scheduleCheck arms a timer, check decides,
 * probe asks. Timers hold the shared state weakly, and code that goes on after an owner's callback
 * first looks at ended and generation again, because the callback may have destroyed or reset the
 * watch.
 */
#include "KR/io/KRAnswerWatch.h"

#include "base/KRLog.h"

#include <algorithm>
#include <vector>

namespace {

// Timer times are compared with a little slack: sums of intervals round.
constexpr double kSlack = 1e-6;

} // namespace

struct KRAnswerWatch::State : std::enable_shared_from_this<State>
{
    // One question still without its answer. State::await fills it by position, so the order of
    // the fields up to missed must match the list there.
    struct Awaited
    {
        quint64 id; // order of asking, across connections
        Answer answer;
        QString what;
        double limit;
        Kind kind;
        double askedAt;
        // If heardCount still has this value at the limit, no message of any kind came since the
        // question.
        quint64 heardAtAsk; // heardCount when it was asked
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
    // New entries go to the back and searches start at the front, which is what makes equal
    // answers match oldest first.
    std::vector<Awaited> awaited; // oldest first
    quint64 nextId = 1;
    quint64 generation = 0; // of the connection: bumped by reset()
    quint64 heardCount = 0; // messages of the daemon
    double lastHeardAt = 0;
    // Far enough in the past that the first silence sees its last probe as overdue and probes at
    // once.
    double lastProbeAt = -1e9;
    bool silent = false;
    bool probing = false;
    bool ended = false;
    KRScheduler *probeScheduler = nullptr;
    KRScheduler::TimerId probeTimer = 0;

    // Only on the scheduler that started it: another has timers of its own
    // under the same numbers.
    static void cancelTimer(KRScheduler *scheduler, KRScheduler::TimerId timer)
    {
        if (scheduler && timer && &KRScheduler::current() == scheduler)
            scheduler->cancelTimer(timer);
    }

    void stopProbeTimer()
    {
        cancelTimer(probeScheduler, probeTimer);
        probeScheduler = nullptr;
        probeTimer = 0;
    }

    std::vector<Awaited>::iterator find(quint64 id)
    {
        return std::find_if(awaited.begin(), awaited.end(), [id](const Awaited &entry) { return entry.id == id; });
    }

    std::vector<Awaited>::iterator outstandingProbe()
    {
        return std::find_if(awaited.begin(), awaited.end(),
                            [](const Awaited &entry) { return !entry.ofEarlierConnection && entry.probe; });
    }

    bool watched() const { return recovery == Recovery::Watched; }

    // Starts the limit's timer and records the question. The id is returned for probe, which marks
    // its own entry with it.
    quint64 await(Answer answer, double limit, const QString &what, std::function<void()> missed, Kind kind)
    {
        const quint64 id = nextId++;
        KRScheduler &scheduler = KRScheduler::current();
        const KRScheduler::TimerId timer = startLimit(id, limit);
        awaited.push_back(
            {id, answer, what, limit, kind, scheduler.now(), heardCount, &scheduler, timer, std::move(missed)});
        return id;
    }

    // Runs limitPassed(id) in seconds, on the current scheduler.
    KRScheduler::TimerId startLimit(quint64 id, double seconds)
    {
        // Weak, so that a pending timer does not keep the state alive once the owner is gone.
        const std::weak_ptr<State> weak = weak_from_this();
        return KRScheduler::current().startTimer(std::max(0.0, seconds), false, [weak, id] {
            if (const auto self = weak.lock(); self && !self->ended)
                self->limitPassed(id);
        });
    }

    void giveUp(std::vector<Awaited>::iterator found, const QString &line)
    {
        // Moved out and erased before missed runs: the callback may call await or reset, which
        // change the vector and would leave the iterator dangling.
        Awaited entry = std::move(*found);
        awaited.erase(found);
        KR_LOG_INFO(line);
        const auto self = shared_from_this(); // missed may end the owner
        if (entry.missed)
            entry.missed();
    }

    void limitPassed(quint64 id)
    {
        const auto found = find(id);
        // Already answered or dropped. A timer that could not be cancelled from another scheduler
        // also ends here, as ids are not reused.
        if (found == awaited.end())
            return;
        // The second timer of the same entry has run out, the one started below when it became
        // late.
        if (found->late) {
            giveUp(found, QStringLiteral("%1: no answer to %2 in %3 s; given up for its caller")
                              .arg(owner, found->what)
                              .arg(kGiveUpLimit));
            return;
        }
        // These entries do not become late but end at their first limit. Without a missed block,
        // giving up only logs and drops the entry.
        if (found->kind == Kind::Work || !watched() || found->ofEarlierConnection) {
            giveUp(found,
                   QStringLiteral("%1: no answer to %2 in %3 s; given up").arg(owner, found->what).arg(found->limit));
            return;
        }
        // A late answer is an answer: still awaited. Its caller waits no
        // longer than the give-up limit.
        found->late = true;
        KR_LOG_INFO(QStringLiteral("%1: no answer to %2 in %3 s yet").arg(owner, found->what).arg(found->limit));
        // With a limit of 8 s the second timer runs 22 s, 30 s in all; a limit above 30 s gives a
        // negative delay, which startLimit raises to 0. An entry without a caller gets no second
        // timer and stays late until it is answered, withdrawn, replaced or reset.
        if (found->missed) {
            found->scheduler = &KRScheduler::current();
            found->timer = startLimit(id, kGiveUpLimit - found->limit);
        }
        // Asked at count 5 and still at 5: silence. At 6 the daemon has spoken and only this
        // answer is late. This step must stay last, since the silenced callback may change the
        // list and invalidate found.
        if (!silent && found->heardAtAsk == heardCount)
            becomeSilent(found->what);
    }

    void becomeSilent(const QString &what)
    {
        silent = true;
        // Logged before the callback runs, because what refers into an awaited entry that the
        // callback may erase.
        KR_LOG_INFO(QStringLiteral("%1: the daemon is silent (no answer to %2, nothing else heard)").arg(owner, what));
        const auto self = shared_from_this();
        const quint64 connection = generation;
        if (events.silenced)
            events.silenced();
        // The callback may have ended the watch, reset the connection or reported a message; in
        // each case there is no silence left to probe.
        if (ended || connection != generation || !silent || !probing)
            return;
        // Probed at once when the last probe is old: it may have been dropped.
        const double now = KRScheduler::current().now();
        if (outstandingProbe() == awaited.end() || now - lastProbeAt >= kSilentProbeInterval - kSlack)
            probe();
        // A probe just sent puts the next check about 4 s away. If an outstanding one went 2.5 s
        // ago, no new one was sent and the check comes in 1.5 s.
        scheduleCheck(lastProbeAt + kSilentProbeInterval - now);
    }

    void hear()
    {
        // Counted before the early return, since limitPassed relies on the count while the daemon
        // is not silent too.
        ++heardCount;
        lastHeardAt = KRScheduler::current().now();
        if (!silent)
            return;
        silent = false;
        KR_LOG_INFO(QStringLiteral("%1: the daemon speaks again").arg(owner));
        // The pending check still follows the cadence of the silence; this replaces it with the
        // quiet interval.
        if (probing)
            scheduleCheck(events.quietInterval);
        // On a later turn: the message that ended the silence is handled
        // first, then the owner asks again.
        const std::weak_ptr<State> weak = weak_from_this();
        // Remembered so that a reset between this post and its turn cancels the call: spoke would
        // otherwise be told about a connection that is gone.
        const quint64 connection = generation;
        KRScheduler::current().post(0, [weak, connection] {
            const auto self = weak.lock();
            if (!self || self->ended || connection != self->generation || !self->events.spoke)
                return;
            self->events.spoke();
        });
    }

    // Sends a probe, withdrawing the one outstanding.
    void probe()
    {
        if (!events.ask || ended)
            return;
        if (const auto previous = outstandingProbe(); previous != awaited.end()) {
            cancelTimer(previous->scheduler, previous->timer);
            awaited.erase(previous);
        }
        // The time of the attempt, sent or not: the cadence holds either way.
        lastProbeAt = KRScheduler::current().now();
        // The ask callback is the owner's code and may destroy the watch; this reference keeps the
        // state alive for the checks after it.
        const auto self = shared_from_this();
        const quint64 connection = generation;
        const std::optional<Answer> answer = events.ask();
        if (!answer || ended || connection != generation)
            return;
        const quint64 id = await(*answer, kProbeLimit, QStringLiteral("the probe"), {}, Kind::Prompt);
        // The entry was just added, so find succeeds. Without this mark outstandingProbe would
        // miss it, and probes would pile up instead of replacing one another.
        find(id)->probe = true;
    }

    void scheduleCheck(double delay)
    {
        // Stopped first, so that a new check takes the place of the pending one and does not start
        // a second loop.
        stopProbeTimer();
        if (ended || !probing)
            return;
        const std::weak_ptr<State> weak = weak_from_this();
        probeScheduler = &KRScheduler::current();
        // The delay may be zero or negative when a check is overdue; the floor of a millisecond
        // keeps the loop from spinning.
        probeTimer = probeScheduler->startTimer(std::max(delay, 0.001), false, [weak] {
            if (const auto self = weak.lock(); self && !self->ended) {
                // This timer is spent. Its number is cleared before check, which would otherwise
                // have scheduleCheck cancel it.
                self->probeTimer = 0;
                self->probeScheduler = nullptr;
                self->check();
            }
        });
    }

    // One round of the probe loop. While probing is on, each path ends by arming the next check,
    // so a new path must do so too or probing stops.
    void check()
    {
        if (!probing)
            return;
        const double now = KRScheduler::current().now();
        if (silent) {
            if (now - lastProbeAt >= kSilentProbeInterval - kSlack)
                probe();
            scheduleCheck(lastProbeAt + kSilentProbeInterval - now);
            return;
        }
        const auto outstanding = outstandingProbe();
        if (outstanding != awaited.end() && !outstanding->late) {
            // One at a time: its answer or its lateness comes first.
            scheduleCheck(events.quietInterval);
            return;
        }
        const double quietFor = now - lastHeardAt;
        if (quietFor < events.quietInterval - kSlack) {
            // With a quiet interval of 2 s and a message 0.5 s ago, the next check comes in 1.5 s.
            scheduleCheck(events.quietInterval - quietFor);
            return;
        }
        // Quiet: asked (a late probe of a daemon that talks meanwhile goes).
        probe();
        scheduleCheck(events.quietInterval);
    }

    // Removes the matching entry and its timer without calling missed. Hearing comes before the
    // search, so even an answer nobody awaits ends a silence; withdrawn passes false and leaves
    // the silence as it is.
    bool take(Answer answer, bool fromDaemon)
    {
        if (fromDaemon)
            hear();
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
        if (fromDaemon && entry.late) {
            KR_LOG_INFO(QStringLiteral("%1: %2 answered late, after %3 s")
                            .arg(owner, entry.what)
                            .arg(KRScheduler::current().now() - entry.askedAt, 0, 'f', 1));
        }
        return true;
    }
};

KRAnswerWatch::KRAnswerWatch(QString owner, Recovery recovery, Events events) : m_State(std::make_shared<State>())
{
    m_State->owner = std::move(owner);
    m_State->recovery = recovery;
    m_State->events = std::move(events);
    // Zero or less would make check probe again on almost every turn.
    if (m_State->events.quietInterval <= 0)
        m_State->events.quietInterval = kQuietInterval;
    m_State->lastHeardAt = KRScheduler::current().now();
}

KRAnswerWatch::~KRAnswerWatch()
{
    State &state = *m_State;
    // Set first: a callback further up the stack may still hold the state, and this flag is what
    // tells it to stop.
    state.ended = true;
    state.stopProbeTimer();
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
    m_State->hear();
}

void KRAnswerWatch::startProbing()
{
    State &state = *m_State;
    state.stopProbeTimer();
    // Stays false for LimitsOnly or without an ask callback, and then no check is armed.
    state.probing = state.watched() && state.events.ask && !state.ended;
    if (!state.probing)
        return;
    // The connection has just opened: the first interval only listens.
    state.lastHeardAt = KRScheduler::current().now();
    state.scheduleCheck(state.events.quietInterval);
}

void KRAnswerWatch::reset()
{
    State &state = *m_State;
    // A request still ends at its limit, whatever became of its connection.
    std::erase_if(state.awaited, [](State::Awaited &entry) {
        // Its timer keeps running, so an entry already late still ends at the give-up limit. The
        // flag keeps it out of the queries and from starting a silence on the new connection.
        if (entry.missed) {
            entry.ofEarlierConnection = true;
            return false;
        }
        State::cancelTimer(entry.scheduler, entry.timer);
        return true;
    });
    state.stopProbeTimer();
    state.probing = false;
    state.silent = false;
    // Back to the starting value, so that a probe of the old connection does not delay the first
    // one in a new silence.
    state.lastProbeAt = -1e9;
    state.lastHeardAt = KRScheduler::current().now();
    // Outdates a posted spoke call and tells a silenced or ask callback now running that its
    // connection is gone.
    ++state.generation;
}

bool KRAnswerWatch::isSilent() const
{
    return m_State->silent;
}

bool KRAnswerWatch::isAwaiting(Answer answer) const
{
    const auto &awaited = m_State->awaited;
    return std::any_of(awaited.begin(), awaited.end(), [answer](const State::Awaited &entry) {
        // Late entries match as well; isLate narrows the answer to those.
        return entry.answer == answer && !entry.ofEarlierConnection;
    });
}

bool KRAnswerWatch::isLate(Answer answer) const
{
    const auto &awaited = m_State->awaited;
    return std::any_of(awaited.begin(), awaited.end(), [answer](const State::Awaited &entry) {
        return entry.answer == answer && !entry.ofEarlierConnection && entry.late;
    });
}

int KRAnswerWatch::awaitingCount() const
{
    const auto &awaited = m_State->awaited;
    // An outstanding probe is counted too.
    return int(std::count_if(awaited.begin(), awaited.end(),
                             [](const State::Awaited &entry) { return !entry.ofEarlierConnection; }));
}

KRAnswerWatch::Recovery KRAnswerWatch::recovery() const
{
    return m_State->recovery;
}
