// KRAnswerWatch: the one recovery rule of a connection to a daemon.
//
// Every answer a client awaits from a daemon on its current connection has
// a limit. When one passes its limit unanswered, the connection is in
// doubt: a daemon that went silent may have dropped anything it was sent
// (an answer, a subscription, an unsubscription), so nothing the
// connection holds is trusted any more. A connection in doubt is made
// anew, exactly as after the daemon's restart (closed, connected again,
// every subscription sent again, lists and configuration asked again), as
// soon as the daemon answers again:
// - at once, when the daemon has been heard from since the unanswered
//   question was sent: it answers, but not this;
// - otherwise at the daemon's next message (heard());
// - at once in any case for a client that has no harmless question to ask
//   whether the daemon answers (AtOnce): the new connection's own first
//   questions ask it, and when they too miss their limits it is in doubt
//   in turn. The limits set the pace of new connections to a silent daemon.
// Several answers missed make one new connection. Nothing else asks again.
//
//   m_Watch = std::make_unique<KRAnswerWatch>(logUUID(), KRAnswerWatch::Recovery::WhenHeard,
//       KRAnswerWatch::Events{doubted, makeAnew});
//   m_Watch->await({kThreatList}, 5.0, QStringLiteral("the threat list"));
//   ... m_Watch->answered({kThreatList});     // at the answer
//   ... m_Watch->heard();                      // at every message of the daemon
//   m_Watch->reset();                           // a new connection
//
// An answer may come with what its request does at the limit (complete its
// caller with KRIOErrorTimedOut, drop its registration): that runs first,
// then the connection is in doubt. Answers of one kind and number are taken
// oldest first. The limits run on the scheduler seam; the client is told to
// make its connection anew on a later turn, never inside heard() or
// answered(). Main thread only.
#pragma once

#include "base/KRScheduler.h"

#include <QString>
#include <functional>
#include <memory>

class KRAnswerWatch
{
public:
    enum class Recovery {
        WhenHeard,  // made anew at once if the daemon was heard since the question, else at its next message
        AtOnce,     // made anew at once: the client has nothing harmless to ask
        LimitsOnly, // only the requests' own limits: the connection is never in doubt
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
        // The connection has just come in doubt (inside the limit's turn).
        std::function<void()> doubted;
        // Make the connection anew now (on a later turn, once per doubt).
        std::function<void()> makeAnew;
    };

    // owner names the client in the log.
    KRAnswerWatch(QString owner, Recovery recovery, Events events);
    ~KRAnswerWatch();
    KRAnswerWatch(const KRAnswerWatch &) = delete;
    KRAnswerWatch &operator=(const KRAnswerWatch &) = delete;

    // A question was sent whose answer is awaited for limit seconds; what
    // names it in the log. missed, when given, runs when the limit passes.
    void await(Answer answer, double limit, const QString &what, std::function<void()> missed = {});
    // The answer came: the oldest awaited of its kind and number is no longer
    // awaited. False when none was (late, or never asked on this connection).
    bool answered(Answer answer);
    // A message of the daemon, of any kind.
    void heard();
    // A new connection (or none): not in doubt, and what was awaited before
    // no longer counts; a request that has its missed block still ends by
    // it at its limit, putting nothing in doubt.
    void reset();

    bool isInDoubt() const;
    // Of the current connection.
    bool isAwaiting(Answer answer) const;
    int awaitingCount() const;
    Recovery recovery() const;

private:
    struct State;
    std::shared_ptr<State> m_State;
};
