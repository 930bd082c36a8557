/*
 * Runs blocks later, on another thread or on a new one. Delayed calls go to the current scheduler,
 * so an installed one decides when they run. Calls aimed at a thread all pass through invokeOn(),
 * which runs the block inline, hands it to the scheduler's main-thread queue or queues it with Qt.
 * Detached blocks each get a QThread that deletes itself.
 */
#include "base/KRPerform.h"

#include "base/KRScheduler.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <memory>

const QString KRRunLoopCommonMode = QStringLiteral("kCFRunLoopCommonModes");
const QString KRDefaultRunLoopMode = QStringLiteral("kCFRunLoopDefaultMode");
const QString KRModalPanelRunLoopMode = QStringLiteral("NSModalPanelRunLoopMode");
const QString KREventTrackingRunLoopMode = QStringLiteral("NSEventTrackingRunLoopMode");

QStringList KRRunLoopCommonModes()
{
    return {KRRunLoopCommonMode, KRModalPanelRunLoopMode, KREventTrackingRunLoopMode};
}

// With the Qt scheduler, 0.25 becomes a 250 ms timer, while 0.0004 rounds to 0 ms and becomes a
// plain queued call.
void performAfterDelay(double delay, KRBlock block)
{
    KRScheduler::current().post(delay, std::move(block));
}

void performAfterDelay(double delay, const QStringList &, KRBlock block)
{
    KRScheduler::current().post(delay, std::move(block));
}

namespace {

class BlockThread : public QThread
{
public:
    explicit BlockThread(KRBlock block) : m_Block(std::move(block)) {}

protected:
    // Overrides run() without calling exec(), so the thread ends when the block returns.
    void run() override { m_Block(); }

private:
    KRBlock m_Block;
};

void startDetached(KRBlock block)
{
    auto *thread = new BlockThread(std::move(block));
    // Connected before start(), so that even a very short block cannot finish unnoticed. The
    // thread object lives in the thread that created it, whose event loop therefore has to run for
    // the object and its block to be deleted.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// A context object living in `thread`, so that a queued call runs there.
QObject *contextFor(QThread *thread)
{
    if (qApp && thread == qApp->thread())
        return qApp;
    return QAbstractEventDispatcher::instance(thread);
}

void invokeOn(QThread *thread, KRBlock block, bool wait)
{
    if (!thread)
        return; // no application object yet: there is no main loop to run it
    // Only waiting calls run inline; an asynchronous call to the current thread is still queued,
    // so its block never runs inside the call.
    if (wait && thread == QThread::currentThread()) {
        block(); // waiting on our own loop would never return
        return;
    }
    if (!wait && qApp && thread == qApp->thread()) {
        // With the scheduler's tasks, so that the program's end drops it.
        KRScheduler::postToMainThread(std::move(block));
        return;
    }
    QObject *context = contextFor(thread);
    if (!context)
        return; // no event loop: the block never runs, as on a thread without a run loop
    QMetaObject::invokeMethod(context, std::move(block),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

QThread *mainThread()
{
    // Null makes invokeOn() drop the block, so without an application object even the waiting
    // forms return without running it.
    return qApp ? qApp->thread() : nullptr;
}

} // namespace

void detachNewThreadWithThreadBlock(KRBlock block) { startDetached(std::move(block)); }
void performBlockInBackground(KRBlock block) { startDetached(std::move(block)); }

void performBlockOnMainThread(KRBlock block) { invokeOn(mainThread(), std::move(block), true); }
void performBlockOnMainThreadAsync(KRBlock block) { invokeOn(mainThread(), std::move(block), false); }
void performOnMainThreadInModes(const QStringList &, KRBlock block) { invokeOn(mainThread(), std::move(block), true); }
void performOnMainThreadInModesAsync(const QStringList &, KRBlock block) { invokeOn(mainThread(), std::move(block), false); }

void performBlock(QThread *thread, KRBlock block) { invokeOn(thread, std::move(block), true); }
void performBlockAsync(QThread *thread, KRBlock block) { invokeOn(thread, std::move(block), false); }
void performInModes(QThread *thread, const QStringList &, KRBlock block) { invokeOn(thread, std::move(block), true); }
void performInModesAsync(QThread *thread, const QStringList &, KRBlock block) { invokeOn(thread, std::move(block), false); }
