// UXThreatNews: which states of the registry's threats are news, the one
// rule of the threat notifications and the sounds.
//
//   auto news = std::make_shared<UXThreatNews>(clock);   // once, when the program starts
//   ...
//   if (news->take(*threat, UXThreatNews::WaitingAtStart))   // in every manager made later
//       announce(threat);
//
// A threat's state is one of: found and waiting for the user (no action
// yet, no error), settled (its last action ended well), failed (its last
// action ended in an error); while an action runs it is none of them.
// take() answers true once for each state a threat reaches, and only when
// that state began while the program runs: its time (the detection for a
// waiting threat, else the last action's) is not before the rule was
// made. A list the daemon sends again after a reconnection is not news,
// nor a state whose time is unknown. With WaitingAtStart a waiting threat
// found before the program started counts too (it still asks for the
// user). The rule outlives the connections: the owner keeps it and hands
// it to every manager it makes. Main thread only.
#pragma once

#include "KR/core/KRSteadyHash.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

class KRFileThreat;
class KRSystemClock;

class UXThreatNews
{
public:
    enum State { None = 0, Waiting, Settled, Failed };
    enum Option { OnlyWhileRunning = 0, WaitingAtStart = 1 };

    explicit UXThreatNews(const std::shared_ptr<KRSystemClock> &clock);
    // Started at the given time (tests).
    explicit UXThreatNews(const QDateTime &start);

    static State stateOf(const KRFileThreat &threat);
    // When the state began: the detection for a waiting threat, else the
    // last action's time; none when the threat does not tell.
    static std::optional<QDateTime> timeOf(const KRFileThreat &threat);

    // True once per threat and state, as described above; remembers it.
    bool take(const KRFileThreat &threat, Option option = OnlyWhileRunning);
    // Whether take() would answer true, without remembering it.
    bool isNews(const KRFileThreat &threat, Option option = OnlyWhileRunning) const;

    const QDateTime &start() const { return m_Start; }

private:
    // A threat's state and the time it began, under its threat id (a record
    // of the file checker's threats, the most of them: a few bytes, hashed
    // again when the set grows) or else under its identifier, the text
    // shared with the record (the set keeps its hash).
    struct Stamp
    {
        qint64 time = 0;
        quint32 threatID = 0;
        quint8 state = None;
        bool hasTime = false;
        bool operator==(const Stamp &other) const = default;
        friend size_t qHash(const Stamp &stamp, size_t seed = 0)
        {
            return qHashMulti(seed, stamp.threatID, stamp.time, stamp.state, stamp.hasTime);
        }
    };
    struct StampTraits : KRSteadyHashTraits<Stamp>
    {
        static constexpr bool keepsHash = false;
    };
    struct TextStamp
    {
        QString uuid;
        Stamp stamp;
        bool operator==(const TextStamp &other) const { return stamp == other.stamp && uuid == other.uuid; }
        friend size_t qHash(const TextStamp &stamp, size_t seed = 0) { return qHashMulti(seed, stamp.uuid, stamp.stamp); }
    };
    static Stamp stamp(const KRFileThreat &threat);
    bool seen(const KRFileThreat &threat) const;

    QDateTime m_Start;
    KRSteadyHash<Stamp, KRSteadyHashNoValue, StampTraits> m_Seen;
    KRSteadySet<TextStamp> m_SeenByText;
};
