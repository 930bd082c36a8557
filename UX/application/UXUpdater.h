// UXUpdater / UXUpdaterPro: the updater controller. It turns the suite's
// update process (mirrored by the configuration-daemon client) and the time
// of the last update into one small state that the menu-bar icon, the
// popover and the update reminders read, starts an update on request and
// keeps the time of the last update in the persistent data.
//
//   auto updater = UXUpdaterPro::create(persistentData, configD, {center, clock});
//   m_Subscriptions += updater->subscribe([this] { show(updater->state()); });
//   updater->start();
//
// States: 0 never updated (no last-update time), 1 up to date (fewer than 7
// calendar days since the last update, in the system's time zone at the
// moment of asking), 2 out of date, 3 updating (the process is not
// finished), 4 failed (an error is recorded and the process is not marked
// scheduled). The signal fires at once on every change of the process, on a
// later turn after the clock was set or the time zone changed, and once on a
// later turn for a new subscriber.
//
// The scheduled mark lives on the shared process: start() clears it; an
// update that ends with code 0, 5 (cancelled) or 107 (terminated) sets it;
// any other end leaves it, so a failure of an update the user started shows
// as failed until the next update. A failure records the process's error,
// else its last error, and when that update was tried (failureTime()): the
// daemon's try time, or for a start the daemon refused, the time of that
// start (kept with the error on the shared process, so that every
// controller made later tells the same failure apart from the next one).
//
// retire() is for the updater of a replaced core: it stops listening and
// leaves the update alone. terminate() also interrupts a running update.
// Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include <QDateTime>
#include <memory>
#include <optional>

class KRConfigD;
class KRNotificationCenter;
class KRSystemClock;
class KRUpdateProcess;
class KRUpdateProcessPro;
class UXPersistentData;

enum UXUpdaterState : unsigned {
    UXUpdaterStateNeverUpdated = 0,
    UXUpdaterStateUpToDate = 1,
    UXUpdaterStateOutOfDate = 2,
    UXUpdaterStateUpdating = 3,
    UXUpdaterStateFailed = 4,
};

class UXUpdater : public std::enable_shared_from_this<UXUpdater>
{
public:
    using Signal = KRSignal<std::nullptr_t>;

    // What the controller reads of the system: the clock and its changes.
    struct Environment
    {
        std::shared_ptr<KRNotificationCenter> notificationCenter; // clock and time-zone changes
        std::shared_ptr<KRSystemClock> clock;                     // now
    };

    // Days from which the bases count as out of date.
    static constexpr qint64 kOutOfDateDays = 7;

    virtual ~UXUpdater();
    UXUpdater(const UXUpdater &) = delete;
    UXUpdater &operator=(const UXUpdater &) = delete;

    unsigned state() const;
    // The error of the last failed update, or none.
    const KRErrorOpt &error() const { return m_Error; }
    // When that update was tried; none when not known.
    const std::optional<QDateTime> &failureTime() const { return m_FailureTime; }
    const std::shared_ptr<UXPersistentData> &persistentData() const { return m_PersistentData; }
    const std::shared_ptr<KRSystemClock> &clock() const { return m_Environment.clock; }

    template <class F>
    Signal::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    // The protocol UXUpdater.
    virtual std::shared_ptr<KRUpdateProcess> process() const = 0;
    virtual bool canStart() const = 0;
    virtual void start() = 0;
    virtual void terminate() = 0;
    // Stops listening to the clock and the process; the update goes on.
    virtual void retire();

protected:
    UXUpdater(std::shared_ptr<UXPersistentData> persistentData, Environment environment);
    // Subscribes to the clock and time-zone notifications.
    void observeDateTime();
    // A change of the clock or the time zone.
    void _dateTimeDidChanged();
    void setError(const KRErrorOpt &error, const std::optional<QDateTime> &time = std::nullopt)
    {
        m_Error = error;
        m_FailureTime = error ? time : std::nullopt;
    }
    void fire() { m_Signal.fire(nullptr); }
    // The clock's date, else the system's (UTC).
    QDateTime now() const;

    KRSubscriptions m_Subscriptions;

private:
    std::shared_ptr<UXPersistentData> m_PersistentData;
    Environment m_Environment;
    KRErrorOpt m_Error;
    std::optional<QDateTime> m_FailureTime;
    Signal m_Signal;
};

class UXUpdaterPro final : public UXUpdater
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    // Over the client's update process; records its last success time and
    // follows it.
    static std::shared_ptr<UXUpdaterPro> create(std::shared_ptr<UXPersistentData> persistentData,
                                                std::shared_ptr<KRConfigD> configD, Environment environment);
    UXUpdaterPro(Private, std::shared_ptr<UXPersistentData> persistentData, std::shared_ptr<KRConfigD> configD,
                 Environment environment);
    ~UXUpdaterPro() override;

    std::shared_ptr<KRUpdateProcess> process() const override;
    bool canStart() const override { return true; }
    // Only when no update runs: clears the recorded error and the scheduled
    // mark and asks the daemon to update; a refusal ends the process with it,
    // marked with the time of this start (a request superseded by a newer
    // start before its answer does not end it).
    void start() override;

    // Where a refused start keeps its time in the error's user info.
    static const QString StartTimeKey;
    // Interrupts a running update; stops listening.
    void terminate() override;

private:
    void processDidChange();

    std::shared_ptr<KRConfigD> m_ConfigD;
    std::shared_ptr<KRUpdateProcessPro> m_Process;
};
