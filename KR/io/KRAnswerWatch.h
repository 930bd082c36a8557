// KRAnswerWatch: the one recovery rule of a connection to a daemon.
//
// A slow daemon is not a silent one, and a late answer is an answer. A
// daemon that went silent (hung, stopped, muted, restarting) may have
// dropped anything it was sent (an answer, a subscription, an
// unsubscription, a notification); the connection is made anew, as after
// the daemon's restart (closed, connected again, every subscription sent
// again, lists and configuration asked again), only on proof of that loss.
//
// Two kinds of answers are awaited:
// - Prompt: the daemon answers from what it holds, in the order it was
//   asked (a list a subscription brings, a socket, a configuration, the
//   harmless question below). Past its limit the answer is late: the
//   connection is in doubt (isInDoubt(): the screens say the daemon does
//   not answer) and the daemon is asked the harmless question. When the
//   late answer comes nothing was lost: the connection is trusted again,
//   as it was. The answer is lost, and the connection made anew, when
//   the daemon answers a prompt question asked after it while it is still
//   missing and late (it answers in order: what it skipped, it dropped),
//   or when it is still missing kLossLimit after it was asked (a daemon
//   that stays silent that long is presumed to have lost it).
// - Work: the daemon answers after work of its own (a command, a
//   configuration set, a threat operation, a scan's start), perhaps out
//   of order and long after. Past its limit only its request ends (its
//   missed block); the connection is untouched. Silence is what the
//   prompt answers tell.
//
// After kProbeInterval in which the daemon said nothing the client asks
// the daemon a harmless question (Events::ask), awaited as a prompt answer
// for kProbeLimit; one at a time. A daemon that talks (a scan's progress,
// notifications) is not asked. In doubt it is asked at once and again each
// interval: it may have dropped the question before, and its answer to a
// later one proves that. Questions told apart (an answer with a number)
// are matched exactly; others answer the oldest, as the daemon answers in
// order.
//
// When a connection is lost, every request still awaited on it ends (its
// missed block, first), and the client is told to make it anew on a later
// turn (Events::makeAnew), never inside answered() or heard().
//
//   m_Watch = std::make_unique<KRAnswerWatch>(logUUID(), KRAnswerWatch::Recovery::Watched,
//       KRAnswerWatch::Events{doubted, trusted, makeAnew, ask});
//   m_Watch->startProbing();                                        // the connection is open
//   m_Watch->await({kThreatList}, 8.0, QStringLiteral("the threat list"));
//   ... m_Watch->answered({kThreatList});      // at the answer
//   ... m_Watch->heard();                       // at every message of the daemon
//   m_Watch->reset();                           // a new connection, or none
//
// Answers of one kind and number are taken oldest first. The limits run on
// the scheduler seam. Main thread only.
#pragma once

#include "base/KRScheduler.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class KRAnswerWatch
{
public:
    enum class Recovery {
        Watched,    // the rule above
        LimitsOnly, // only the requests' own limits: never in doubt, never asked, never anew
    };

    enum class Kind {
        Prompt, // answered from what the daemon holds, in order
        Work,   // answered after the daemon's own work, in any order
    };

    // What an answer is: a kind of the client's and, where answers of a kind
    // are told apart (a serial, an application), their number.
    struct Answer
    {
        int kind = 0;
        quint64 number = 0;
        bool operator==(const Answer &) const = default;
    };

    struct Events
    {
        // The connection has just come in doubt: a prompt answer is late.
        std::function<void()> doubted;
        // Every late answer came: the connection is trusted again.
        std::function<void()> trusted;
        // A loss is proven: make the connection anew now (on a later turn,
        // once per connection).
        std::function<void()> makeAnew;
        // Asks the daemon a harmless question on the connection; the answer
        // to await, none when nothing could be sent.
        std::function<std::optional<Answer>()> ask;
    };

    // The harmless question: asked after this long without a word of the
    // daemon, and late after probeLimit. A prompt answer missing for
    // kLossLimit since its question is lost.
    static constexpr double kProbeInterval = 2.0;
    static constexpr double kProbeLimit = 8.0;
    static constexpr double kLossLimit = 30.0;

    // owner names the client in the log.
    KRAnswerWatch(QString owner, Recovery recovery, Events events);
    ~KRAnswerWatch();
    KRAnswerWatch(const KRAnswerWatch &) = delete;
    KRAnswerWatch &operator=(const KRAnswerWatch &) = delete;

    // A question was sent whose answer is awaited; limit: when a prompt
    // answer is late, or a work answer given up; what names it in the log.
    // missed, when given, ends its request: at a work answer's limit, or
    // when a prompt answer is lost (whatever became of the connection).
    void await(Answer answer, double limit, const QString &what, std::function<void()> missed = {},
               Kind kind = Kind::Prompt);
    // The daemon's answer came: the oldest awaited of its kind and number is
    // no longer awaited. False when none was (given up, or never asked on
    // this connection).
    bool answered(Answer answer);
    // The request went without the daemon's answer (replaced, cancelled, its
    // channel closed): no longer awaited, and no word of the daemon.
    bool withdrawn(Answer answer);
    // A message of the daemon, of any kind.
    void heard();
    // The connection is open: the harmless question is asked after a quiet
    // interval from now (Watched only).
    void startProbing();
    // A new connection (or none): not in doubt, nothing asked; what was
    // awaited before no longer counts (a request that has its missed block
    // still ends by it at its limit, putting nothing in doubt).
    void reset();

    // block(true) once the daemon has answered a question asked now (or
    // later) on this connection: it has then read all that was sent before
    // and sent all it had before its answer. block(false), on a later turn,
    // when the connection is lost or reset first, or nothing can be asked.
    void whenCaughtUp(std::function<void(bool caughtUp)> block);

    bool isInDoubt() const;
    // Of the current connection.
    bool isAwaiting(Answer answer) const;
    int awaitingCount() const;
    Recovery recovery() const;

private:
    struct State;
    std::shared_ptr<State> m_State;
};
