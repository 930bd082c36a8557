// KRAnswerWatch: the answers a client awaits on its connection to a daemon,
// and whether the daemon is silent.
//
// A late answer is an answer, and the order of a daemon's answers and the
// pace of its notifications are its own: nothing here ever ends a
// connection. Only the end of the socket does (the owner's business).
//
// Two kinds of answers are awaited:
// - Work: the daemon answers after work of its own (a command, a
//   configuration set, a threat operation, a scan's start). Past its limit
//   its request ends (its missed block).
// - Prompt: the daemon answers from what it holds (a list a subscription
//   brings, a socket, a configuration). Past its limit the answer is late
//   and still awaited. One that has a caller (a missed block) is given up
//   for the caller kGiveUpLimit after it was asked; the caller may ask again.
//
// Silence: the daemon is silent while a prompt answer is late and nothing
// at all was heard from it since that answer's question was sent
// (Events::silenced). Any message of the daemon ends the silence
// (Events::spoke): the owner then asks again what the daemon may have
// dropped. A daemon that keeps talking is never silent, whatever it leaves
// unanswered.
//
// Probe: after Events::quietInterval in which the daemon said nothing the
// owner's Events::ask sends a request the daemon answers promptly, awaited
// for kProbeLimit; one at a time. While silent a new one goes every
// kSilentProbeInterval, the previous one withdrawn (it may have been
// dropped).
//
//   KRAnswerWatch::Events events;
//   events.silenced = ...; events.spoke = ...; events.ask = ...; events.quietInterval = 5.0;
//   m_Watch = std::make_unique<KRAnswerWatch>(logUUID(), KRAnswerWatch::Recovery::Watched, events);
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
        Watched,    // silence told and probed
        LimitsOnly, // only the requests' own limits: never silent, never asked
    };

    enum class Kind {
        Prompt, // answered from what the daemon holds
        Work,   // answered after the daemon's own work
    };

    // What an answer is: a kind of the client's and, where answers of a kind
    // are told apart (a serial, an application), their number.
    struct Answer
    {
        int kind = 0;
        quint64 number = 0;
        bool operator==(const Answer &) const = default;
    };

    // Quiet this long, the daemon is asked (unless the owner says otherwise).
    static constexpr double kQuietInterval = 2.0;
    // The probe's limit; then it is late.
    static constexpr double kProbeLimit = 8.0;
    // While silent, a new probe this often.
    static constexpr double kSilentProbeInterval = 4.0;
    // A late prompt answer with a caller is given up this long after it was asked.
    static constexpr double kGiveUpLimit = 30.0;

    struct Events
    {
        // The daemon has just become silent.
        std::function<void()> silenced;
        // The daemon spoke after a silence: ask again what it may have dropped.
        std::function<void()> spoke;
        // Sends the probe; the answer to await, none when nothing could be sent.
        std::function<std::optional<Answer>()> ask;
        double quietInterval = kQuietInterval;
    };

    // owner names the client in the log.
    KRAnswerWatch(QString owner, Recovery recovery, Events events);
    ~KRAnswerWatch();
    KRAnswerWatch(const KRAnswerWatch &) = delete;
    KRAnswerWatch &operator=(const KRAnswerWatch &) = delete;

    // A question was sent whose answer is awaited; limit: when a prompt
    // answer is late, or a work answer given up; what names it in the log.
    // missed, when given, ends its request: at a work answer's limit, at a
    // prompt answer's give-up.
    void await(Answer answer, double limit, const QString &what, std::function<void()> missed = {},
               Kind kind = Kind::Prompt);
    // The daemon's answer came (a message of the daemon): the oldest awaited
    // of its kind and number is no longer awaited. False when none was.
    bool answered(Answer answer);
    // The request went without the daemon's answer (replaced, cancelled, its
    // channel closed): no longer awaited, and no word of the daemon.
    bool withdrawn(Answer answer);
    // A message of the daemon, of any kind.
    void heard();
    // The connection is open: probed after a quiet interval from now
    // (Watched only).
    void startProbing();
    // A new connection (or none): not silent, nothing probed; what was
    // awaited before no longer counts (a request that has its missed block
    // still ends by it at its limit).
    void reset();

    bool isSilent() const;
    // Of the current connection.
    bool isAwaiting(Answer answer) const;
    bool isLate(Answer answer) const;
    int awaitingCount() const;
    Recovery recovery() const;

private:
    struct State;
    std::shared_ptr<State> m_State;
};
