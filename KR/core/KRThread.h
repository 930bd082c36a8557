// Used for work that needs a thread with its own loop; nothing in this program starts one yet.
//
// KRThread: a worker thread with its own Qt event loop.
//
//   auto worker = KRThread::create();           // returns once the loop turns
//   worker->performBlockAsync([] { ... });      // runs on the worker
//   m_Subscriptions += worker->waitForTerminated([] { ... });
//   worker->terminate();
//
// create() starts the worker and blocks until its loop runs. Performs queue
// the block on the worker's loop; the waiting forms block until it has run
// (and run it inline when called on the worker itself). terminate() ends the
// loop after the blocks already queued. waitForTerminated() callbacks run
// once, on the thread that created the worker, on a later turn of its loop.
//
// The worker keeps the object alive until its loop has ended; the last
// reference is then released on the creating thread, which needs a running
// event loop. Blocks queued after the loop ended never run.
#pragma once

#include "base/KRPerform.h"
#include "base/KRSignal.h"

#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

class KRCondition;
class QObject;
class QThread;

class KRThread : public std::enable_shared_from_this<KRThread>
{
public:
    // Null when no thread could be started.
    static std::shared_ptr<KRThread> create();
    ~KRThread();
    KRThread(const KRThread &) = delete;
    KRThread &operator=(const KRThread &) = delete;

    bool isRunning() const { return m_Running.load(); }
    bool isTerminating() const { return m_Terminating.load(); }
    QThread *thread() const;

    void performBlock(KRBlock block);
    void performBlockAsync(KRBlock block);
    void performInModes(const QStringList &modes, KRBlock block);
    void performInModesAsync(const QStringList &modes, KRBlock block);

    // Ends the worker's loop; a second call does nothing.
    void terminate();

    // Callback(slot, object), callback(object) or callback(); called once,
    // also when the worker has already ended. Creating thread only.
    template <class F>
    KRSignal<>::SlotPtr waitForTerminated(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        if (!isRunning())
            slot->fireAsync(nullptr);
        return slot;
    }

private:
    class Worker;
    KRThread();
    void run(Worker &worker, std::shared_ptr<KRCondition> started);
    void post(KRBlock block, bool wait);

    QThread *m_MainThread = nullptr;
    std::unique_ptr<Worker> m_Thread;
    KRSignal<> m_Signal{true};
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Terminating{false};
    bool m_Allocated = false;
    std::mutex m_Lock;            // guards m_Context
    QObject *m_Context = nullptr; // lives in the worker while its loop runs
};
