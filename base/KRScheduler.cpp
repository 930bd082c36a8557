#include "base/KRScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

namespace {

std::atomic<KRScheduler *> g_installedScheduler{nullptr};

// A context object living in the calling thread: queued calls die with it.
QObject *threadContext()
{
    if (QThread::currentThread() == qApp->thread())
        return qApp;
    thread_local std::unique_ptr<QObject> context(new QObject);
    return context.get();
}

struct TimerTable
{
    QMutex lock;
    QHash<KRScheduler::TimerId, QTimer *> timers;
    std::atomic<KRScheduler::TimerId> next{1};
};

TimerTable &timerTable()
{
    static TimerTable table;
    return table;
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

void KRScheduler::postToMainThread(Task task)
{
    QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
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
    QObject *context = threadContext();
    const int ms = toMsec(delaySeconds);
    if (ms == 0)
        QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
    else
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(task));
}

KRScheduler::TimerId KRQtScheduler::startTimer(double intervalSeconds, bool repeats, Task task)
{
    TimerTable &table = timerTable();
    const TimerId id = table.next++;
    auto *timer = new QTimer(threadContext());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(toMsec(intervalSeconds));
    timer->setSingleShot(!repeats);
    QObject::connect(timer, &QTimer::timeout, timer, [id, repeats, task = std::move(task)] {
        if (!repeats)
            KRQtScheduler::instance().cancelTimer(id);
        task();
    });
    {
        QMutexLocker locker(&table.lock);
        table.timers.insert(id, timer);
    }
    timer->start();
    return id;
}

void KRQtScheduler::cancelTimer(TimerId id)
{
    TimerTable &table = timerTable();
    QTimer *timer = nullptr;
    {
        QMutexLocker locker(&table.lock);
        timer = table.timers.take(id);
    }
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
}

double KRQtScheduler::now() const
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}
