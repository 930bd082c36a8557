// Used to watch the scan engine's own state and queues; nothing in this program makes one yet.
//
// The scan engine's run-time state as observable records: KRSEState (engine
// version, loaded virus bases) with its KRSEVirusBase entries, and KRSEStat
// with one KRSEStatValue per queue (high, medium, low).
//
//   auto stat = KRSEStat::create();
//   m_Subscriptions += stat->highQueueSize()->subscribe([&] { show(stat->highQueueSize()->current()); });
//   stat->update(appStat);     // from the engine's statistics message
//
// Each record is fed by update(), closed for good by setError() (a last call
// to every subscriber), and describes itself for the log. A queue value that
// is not updated for 2 seconds falls back to zero (its timer runs on
// KRScheduler).
//
// Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include "base/KRScheduler.h"
#include "schema/se_appinfo.pb.h"
#include "schema/se_appstat.pb.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

// One loaded virus database.
class KRSEVirusBase
{
public:
    explicit KRSEVirusBase(const vk::SEVirusBase &base);
    ~KRSEVirusBase();
    KRSEVirusBase(const KRSEVirusBase &) = delete;
    KRSEVirusBase &operator=(const KRSEVirusBase &) = delete;

    std::optional<QString> path() const;
    quint32 recordCount() const { return m_Base.virus_records(); }
    quint32 version() const { return m_Base.version(); }
    QDateTime timestamp() const;
    std::optional<QByteArray> md5() const;
    // The load result when it is a failure.
    KRErrorOpt error() const;

    QVariantMap properties() const;
    QString description() const;

private:
    vk::SEVirusBase m_Base;
};

using KRSEVirusBasePtr = std::shared_ptr<const KRSEVirusBase>;

class KRSEState
{
public:
    KRSEState();
    ~KRSEState();
    KRSEState(const KRSEState &) = delete;
    KRSEState &operator=(const KRSEState &) = delete;

    bool isReady() const { return m_Ready; }
    const KRErrorOpt &error() const { return m_Error; }
    std::optional<QString> engineVersion() const;
    std::optional<QByteArray> fingerprint() const;
    std::optional<QDateTime> virusBasesStamp() const;
    // One entry per loaded base, in order; none (not an empty list) without bases.
    const std::optional<QList<KRSEVirusBasePtr>> &virusBases() const { return m_VirusBases; }

    // The new slot is also called once on a later turn.
    template <class F>
    KRSignal<>::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    // Stores the information, becomes ready and signals at once.
    void update(const vk::SEAppInfo &info);
    // Drops the information and signals each subscriber a last time.
    void setError(const KRError &error);

    QVariantMap properties() const;
    QString description() const;

private:
    KRSignal<> m_Signal;
    std::optional<vk::SEAppInfo> m_Info;
    std::optional<QList<KRSEVirusBasePtr>> m_VirusBases;
    bool m_Ready = false;
    KRErrorOpt m_Error;
};

// The counters of one queue: current = base + in - out.
class KRSEStatValue : public std::enable_shared_from_this<KRSEStatValue>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    static std::shared_ptr<KRSEStatValue> create();
    explicit KRSEStatValue(Private);
    ~KRSEStatValue();
    KRSEStatValue(const KRSEStatValue &) = delete;
    KRSEStatValue &operator=(const KRSEStatValue &) = delete;

    quint64 base() const { return m_QStat ? m_QStat->base() : 0; }
    quint64 in() const { return m_QStat ? m_QStat->in() : 0; }
    quint64 out() const { return m_QStat ? m_QStat->out() : 0; }
    qint64 current() const { return qint64(base()) + qint64(in()) - qint64(out()); }
    bool isZero() const { return base() == 0 && in() == 0 && out() == 0; }
    const KRErrorOpt &error() const { return m_Error; }

    // No call for the new slot until the counters change.
    template <class F>
    KRSignal<>::SlotPtr subscribe(F &&callback)
    {
        return m_Signal.subscribe(std::forward<F>(callback));
    }

    // Stores the counters and restarts the 2 s expiry; signals on a later
    // turn when they differ from the previous ones.
    void update(const vk::SEQueueStat &stat);
    void setError(const KRError &error);

    QVariantMap properties() const;
    QString description() const;

private:
    void startTimer();
    void stopTimer();
    void reset();

    std::optional<vk::SEQueueStat> m_QStat;
    KRScheduler::TimerId m_Timer = 0;
    KRSignal<> m_Signal;
    KRErrorOpt m_Error;
};

class KRSEStat
{
public:
    KRSEStat();
    ~KRSEStat();
    KRSEStat(const KRSEStat &) = delete;
    KRSEStat &operator=(const KRSEStat &) = delete;

    bool isReady() const { return m_Ready; }
    const std::shared_ptr<KRSEStatValue> &highQueueSize() const { return m_HighQueueSize; }
    const std::shared_ptr<KRSEStatValue> &mediumQueueSize() const { return m_MediumQueueSize; }
    const std::shared_ptr<KRSEStatValue> &lowQueueSize() const { return m_LowQueueSize; }
    const KRErrorOpt &error() const { return m_Error; }

    // The new slot is also called once on a later turn.
    template <class F>
    KRSignal<>::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    // Feeds the three queues; signals itself only on the first update (later
    // changes are signalled by the queue values).
    void update(const vk::SEAppStat &stat);
    void setError(const KRError &error);

    QVariantMap properties() const;
    QString description() const;

private:
    KRSignal<> m_Signal;
    bool m_Ready = false;
    std::shared_ptr<KRSEStatValue> m_HighQueueSize;
    std::shared_ptr<KRSEStatValue> m_MediumQueueSize;
    std::shared_ptr<KRSEStatValue> m_LowQueueSize;
    KRErrorOpt m_Error;
};
