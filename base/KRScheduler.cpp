#include "base/KRScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

namespace {

std::atomic<KRScheduler *> g_installedScheduler{nullptr};

// What waits for a loop: the task itself stays here, Qt's queue and timers
// hold only its number.
struct PendingTask
{
    QObject *context = nullptr; // the loop's context object
    std::shared_ptr<KRScheduler::Task> task;
    bool isTimer = false;   // startTimer()'s
    QPointer<QTimer> timer; // null once its context has gone
};

struct PendingTable
{
    QMutex lock;
    QHash<KRScheduler::TimerId, PendingTask> tasks;
    std::atomic<KRScheduler::TimerId> next{1};
};

PendingTable &pendingTable()
{
    static auto *table = new PendingTable; // outlives every loop
    return *table;
}

// Takes the tasks waiting for the context out of the table; the caller
// destroys them, outside the lock.
std::vector<PendingTask> takePendingTasks(const QObject *context)
{
    PendingTable &table = pendingTable();
    std::vector<PendingTask> taken;
    QMutexLocker locker(&table.lock);
    for (auto it = table.tasks.begin(); it != table.tasks.end();) {
        if (it->context == context) {
            taken.push_back(std::move(*it));
            it = table.tasks.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// Stops the task's timer, if it still has one, and has it deleted.
void endTimer(const PendingTask &pending)
{
    if (pending.timer) {
        pending.timer->stop();
        pending.timer->deleteLater();
    }
}

void dropTasks(std::vector<PendingTask> &&tasks)
{
    for (const PendingTask &pending : tasks)
        endTimer(pending);
    tasks.clear(); // the tasks and what they hold go here
}

// A worker thread's context: queued calls die with it, and so do its tasks.
struct WorkerContext
{
    std::unique_ptr<QObject> object{new QObject};
    ~WorkerContext()
    {
        const QObject *gone = object.get();
        object.reset();
        dropTasks(takePendingTasks(gone));
    }
};

// A context object living in the calling thread: queued calls die with it.
QObject *threadContext()
{
    if (QThread::currentThread() == qApp->thread())
        return qApp;
    thread_local WorkerContext context;
    return context.object.get();
}

KRScheduler::TimerId addPendingTask(QObject *context, KRScheduler::Task task, QTimer *timer = nullptr)
{
    PendingTable &table = pendingTable();
    const KRScheduler::TimerId id = table.next++;
    PendingTask pending;
    pending.context = context;
    pending.task = std::make_shared<KRScheduler::Task>(std::move(task));
    pending.isTimer = timer != nullptr;
    pending.timer = timer;
    QMutexLocker locker(&table.lock);
    table.tasks.insert(id, std::move(pending));
    return id;
}

// Runs the task with the number, if it still waits; a task that runs once
// leaves the table first. Destroyed, when it is its last run, after it ran.
void runPendingTask(KRScheduler::TimerId id, bool once)
{
    std::shared_ptr<KRScheduler::Task> task;
    PendingTable &table = pendingTable();
    {
        QMutexLocker locker(&table.lock);
        const auto it = table.tasks.find(id);
        if (it == table.tasks.end())
            return;
        task = it->task;
        if (once)
            table.tasks.erase(it);
    }
    (*task)();
}

void postPendingTask(QObject *context, int ms, KRScheduler::Task task)
{
    const KRScheduler::TimerId id = addPendingTask(context, std::move(task));
    auto run = [id] { runPendingTask(id, true); };
    if (ms == 0)
        QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
    else
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(run));
}

int toMsec(double seconds)
{
    if (!(seconds > 0))
        return 0;
    const double ms = seconds * 1000.0;
    return ms > 2147483647.0 ? 2147483647 : static_cast<int>(ms + 0.5);
}

} // namespace

KRScheduler::~KRScheduler() = default;

void KRScheduler::sleep(double seconds)
{
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

void KRScheduler::dropPendingTasks()
{
    if (!qApp)
        return;
    const QObject *context = threadContext();
    // A destructor may post again; what it posts goes in the next round.
    for (int round = 0; round < 16; ++round) {
        std::vector<PendingTask> taken = takePendingTasks(context);
        if (taken.empty())
            return;
        dropTasks(std::move(taken));
    }
}

void KRScheduler::postToMainThread(Task task)
{
    if (!qApp)
        return;
    postPendingTask(qApp, 0, std::move(task));
}

bool KRScheduler::isMainThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

KRScheduler &KRScheduler::current()
{
    KRScheduler *installed = g_installedScheduler.load();
    return installed ? *installed : KRQtScheduler::instance();
}

KRScheduler *KRScheduler::install(KRScheduler *scheduler)
{
    return g_installedScheduler.exchange(scheduler);
}

KRQtScheduler &KRQtScheduler::instance()
{
    static KRQtScheduler scheduler;
    return scheduler;
}

void KRQtScheduler::post(double delaySeconds, Task task)
{
    postPendingTask(threadContext(), toMsec(delaySeconds), std::move(task));
}

KRScheduler::TimerId KRQtScheduler::startTimer(double intervalSeconds, bool repeats, Task task)
{
    QObject *context = threadContext();
    auto *timer = new QTimer(context);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(toMsec(intervalSeconds));
    timer->setSingleShot(!repeats);
    const TimerId id = addPendingTask(context, std::move(task), timer);
    // The slot runs only while the timer lives.
    QObject::connect(timer, &QTimer::timeout, timer, [id, repeats, timer] {
        if (!repeats)
            timer->deleteLater(); // ended before its task runs, which leaves the table
        runPendingTask(id, !repeats);
    });
    timer->start();
    return id;
}

void KRQtScheduler::cancelTimer(TimerId id)
{
    PendingTask cancelled;
    {
        PendingTable &table = pendingTable();
        QMutexLocker locker(&table.lock);
        const auto it = table.tasks.find(id);
        // Only timers: a posted task's number is no timer's.
        if (it == table.tasks.end() || !it->isTimer)
            return;
        cancelled = std::move(*it);
        table.tasks.erase(it);
    }
    endTimer(cancelled);
}

double KRQtScheduler::now() const
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

int KRQtScheduler::pendingTaskCount()
{
    if (!qApp)
        return 0;
    const QObject *context = threadContext();
    PendingTable &table = pendingTable();
    QMutexLocker locker(&table.lock);
    int count = 0;
    for (const PendingTask &pending : std::as_const(table.tasks))
        count += pending.context == context ? 1 : 0;
    return count;
}
