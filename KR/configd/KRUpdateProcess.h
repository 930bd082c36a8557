// KRUpdateProcess: the state of the suite's update as the updater reports it
// through the configuration daemon: percentage, running and finished flags,
// last success and attempt, last error, and a change signal.
//
//   m_Subscriptions += configD->updateProcess()->subscribe([](auto &, std::nullptr_t) { ... });
//   configD->updateProcess()->interrupt();   // asks the daemon to stop
//
// KRUpdateProcessPro is fed by update notifications (update()); its owner
// installs the interrupt block. A notification with progress (a new run)
// clears the error an earlier run or a refused start left. The signal fires synchronously inside
// update() and setError(); a new subscriber is called once on a later turn.
// Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include <QDateTime>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace vk {
class UpdateInfo;
}

class KRUpdateProcess
{
public:
    using Signal = KRSignal<std::nullptr_t>;
    using InterruptBlock = std::function<void(KRUpdateProcess &process)>;

    KRUpdateProcess();
    virtual ~KRUpdateProcess();
    KRUpdateProcess(const KRUpdateProcess &) = delete;
    KRUpdateProcess &operator=(const KRUpdateProcess &) = delete;

    template <class F>
    Signal::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }

    // Calls the interrupt block, when there is one; changes nothing itself.
    void interrupt();

    double progress() const { return m_Progress; }
    const KRErrorOpt &error() const { return m_Error; }
    virtual bool isFinished() const { return m_Finished; }

    // The interface's mark: the next result belongs to the updater's own
    // schedule, not to an update the user started (see UXUpdater). It lives
    // on the process so that every controller made later sees it.
    bool isScheduled() const { return m_Scheduled; }
    void setScheduled(bool scheduled) { m_Scheduled = scheduled; }

    // Set and read by the owner of the interrupt block.
    bool isInterrupted() const { return m_Interrupted; }
    void setInterrupted(bool interrupted) { m_Interrupted = interrupted; }
    InterruptBlock interruptBlock() const { return m_InterruptBlock; }
    void setInterruptBlock(InterruptBlock block) { m_InterruptBlock = std::move(block); }

    virtual void update(const vk::UpdateInfo &info) = 0;
    // Ends the process with the error (none allowed): finished, progress 0;
    // fires the signal at once.
    void setError(const KRErrorOpt &error);

    // "Finished" (Yes/No), "Progress" and, when there is one, "Error".
    QVariantMap properties() const;
    QString description() const;

protected:
    void fire() { m_Signal.fire(nullptr); }

    double m_Progress = 0;
    bool m_Finished = false;
    bool m_Interrupted = false;
    bool m_Scheduled = false;
    InterruptBlock m_InterruptBlock;
    Signal m_Signal;
    KRErrorOpt m_Error;
};

class KRUpdateProcessPro final : public KRUpdateProcess
{
public:
    bool isRunning() const { return m_Running; }
    const std::optional<QDateTime> &lastSuccessTime() const { return m_LastSuccessTime; }
    const std::optional<QDateTime> &lastTryTime() const { return m_LastTryTime; }
    const KRErrorOpt &lastError() const { return m_LastError; }

    // Takes the state of one update notification; fires the signal at once.
    void update(const vk::UpdateInfo &info) override;
    // Not running: finished, or no update information yet (nothing is
    // known to run).
    bool isFinished() const override;
    // The daemon is gone: nothing is known to run any more (the last
    // success and attempt stay); fires the signal when that changes.
    void lost();

private:
    bool m_Running = false;
    std::optional<QDateTime> m_LastSuccessTime;
    std::optional<QDateTime> m_LastTryTime;
    KRErrorOpt m_LastError;
};
