#include "KR/core/KRThread.h"

#include "KR/core/KRCondition.h"
#include "base/KRLog.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

class KRThread::Worker : public QThread
{
public:
    Worker(std::shared_ptr<KRThread> owner, std::shared_ptr<KRCondition> started)
        : m_Owner(std::move(owner)), m_Started(std::move(started))
    {
    }

    int runLoop() { return exec(); }
    void dropOwner() { m_Owner.reset(); }

protected:
    void run() override
    {
        // The entry holds the object until the loop has ended...
        std::shared_ptr<KRThread> owner = std::move(m_Owner);
        owner->run(*this, std::move(m_Started));
        // ...and hands the last reference to the creating thread, which
        // tells the waiters and may then destroy it (and wait for us).
        QThread *creator = owner->m_MainThread;
        ::performBlockAsync(creator, [owner = std::move(owner)] { owner->m_Signal.fireAsync(nullptr); });
    }

private:
    std::shared_ptr<KRThread> m_Owner;
    std::shared_ptr<KRCondition> m_Started;
};

namespace {

// Wakes the waiter of a waiting perform when the queued block is gone, run
// or dropped unrun (the loop ended first), so that the waiter never hangs.
class WakeOnRelease
{
public:
    explicit WakeOnRelease(std::shared_ptr<KRCondition> done) : m_Done(std::move(done)) {}
    ~WakeOnRelease() { m_Done->wakeUp(); }
    WakeOnRelease(const WakeOnRelease &) = delete;
    WakeOnRelease &operator=(const WakeOnRelease &) = delete;

private:
    std::shared_ptr<KRCondition> m_Done;
};

} // namespace

KRThread::KRThread()
    : m_MainThread(QThread::currentThread())
{
}

std::shared_ptr<KRThread> KRThread::create()
{
    std::shared_ptr<KRThread> thread(new KRThread);
    auto started = std::make_shared<KRCondition>();
    thread->m_Thread = std::make_unique<Worker>(thread, started);
    thread->m_Thread->start();
    if (!thread->m_Thread->isRunning()) {
        thread->m_Thread->dropOwner();
        return nullptr;
    }
    started->wait();
    thread->m_Allocated = true;
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("KRThread", thread.get())));
    return thread;
}

KRThread::~KRThread()
{
    if (m_Allocated)
        KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("KRThread", this)));
    if (!m_Thread)
        return;
    if (QThread::currentThread() == m_Thread.get()) {
        // Released on the worker itself (the hand-over's last reference can
        // be dropped here after the creating thread ran it): it cannot wait
        // for itself, so the thread object is deleted on the creating
        // thread's loop once it has finished.
        Worker *worker = m_Thread.release();
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        return;
    }
    m_Thread->wait();
}

void KRThread::run(Worker &worker, std::shared_ptr<KRCondition> started)
{
    QObject context;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Context = &context;
    }
    m_Running = true;
    // The creator is released only once the loop actually turns.
    QMetaObject::invokeMethod(
        &context, [started = std::move(started)] { started->wakeUp(); }, Qt::QueuedConnection);
    worker.runLoop();
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Context = nullptr;
    }
    m_Running = false;
    // Blocks still queued on the context are dropped with it.
}

QThread *KRThread::thread() const
{
    return m_Thread.get();
}

void KRThread::post(KRBlock block, bool wait)
{
    if (!block)
        return;
    if (wait && QThread::currentThread() == m_Thread.get()) {
        block(); // waiting on our own loop would never return
        return;
    }
    std::shared_ptr<KRCondition> done;
    if (wait) {
        done = std::make_shared<KRCondition>();
        block = [block = std::move(block), release = std::make_shared<WakeOnRelease>(done)] {
            block();
        };
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Context)
            QMetaObject::invokeMethod(m_Context, std::move(block), Qt::QueuedConnection);
    }
    block = nullptr; // not queued: dropped here
    if (done)
        done->wait();
}

void KRThread::performBlock(KRBlock block)
{
    post(std::move(block), true);
}

void KRThread::performBlockAsync(KRBlock block)
{
    post(std::move(block), false);
}

void KRThread::performInModes(const QStringList &, KRBlock block)
{
    post(std::move(block), true);
}

void KRThread::performInModesAsync(const QStringList &, KRBlock block)
{
    post(std::move(block), false);
}

void KRThread::terminate()
{
    if (m_Terminating.exchange(true))
        return;
    m_Thread->requestInterruption();
    post([] { QThread::currentThread()->exit(0); }, false);
}
