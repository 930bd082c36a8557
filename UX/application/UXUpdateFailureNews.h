// UXUpdateFailureNews: which failed updates are news, the rule that tells
// each failed update once; UXUpdateNotificationManager asks it. A failed
// update is its error's domain and code and the time it was tried
// (UXUpdater::failureTime()). take() answers true
// once for each, and only when it was tried while the program runs: not
// before the rule was made (the daemons give whole seconds, so the
// starting second counts). A failure whose time is unknown is not news, nor
// one the suite had recorded before the program started. The owner keeps
// the rule for the program's life and hands it to every manager it makes,
// so a reconnection, a new core, a new manager or a clock change tells
// nothing again.
//
//   auto news = std::make_shared<UXUpdateFailureNews>(clock);
//   if (news->take(error, updater->failureTime())) ... tell the user ...
//
// Main thread only.
#pragma once

#include "base/KRError.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class KRSystemClock;

class UXUpdateFailureNews
{
public:
    explicit UXUpdateFailureNews(const std::shared_ptr<KRSystemClock> &clock);
    // Started at the given time (tests).
    explicit UXUpdateFailureNews(const QDateTime &start);

    // True once per failed update, as described above; remembers it.
    bool take(const KRError &error, const std::optional<QDateTime> &time);

    const QDateTime &start() const { return m_Start; }

private:
    struct Failure
    {
        QString domain;
        qint64 code = 0;
        qint64 time = 0; // milliseconds since 1970
        bool operator==(const Failure &other) const = default;
        friend size_t qHash(const Failure &failure, size_t seed = 0)
        {
            return qHashMulti(seed, failure.domain, failure.code, failure.time);
        }
    };

    QDateTime m_Start;
    QSet<Failure> m_Seen;
};
