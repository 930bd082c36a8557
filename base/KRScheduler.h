// KRScheduler: the one seam through which every timer and delayed call of the
// program runs, so tests can drive time without sleeping.
//
//   KRScheduler::current().post(0, [weak] { ... });      // a later turn
//   auto id = KRScheduler::current().startTimer(1.0, false, task);
//
// Run-loop modes: the program keeps the names of its modes (see
// KRRunLoopCommonModes) but Qt has one event loop, so a queued call runs in
// every mode, including while a modal dialog or a menu is open.
//
// Threads: post() and startTimer() act on the event loop of the calling
// thread; postToMainThread() on the main thread's loop. A task never runs
// inside the call that scheduled it.
//
// The end: tasks wait in a table of the scheduler, not in Qt's queue (which
// holds only their numbers), so that dropPendingTasks() can destroy them,
// with whatever they own, while the program's objects and the application
// object still exist. Qt's teardown of its queue then destroys nothing of
// ours: a task that owns a window and is destroyed there would wait for
// ever on the lock Qt holds meanwhile.
#pragma once

#include <QtGlobal>
#include <functional>

class QObject;

class KRScheduler
{
public:
    using Task = std::function<void()>;
    using TimerId = quint64;

    virtual ~KRScheduler();

    // Runs task on the calling thread's loop after delaySeconds (0: next turn).
    virtual void post(double delaySeconds, Task task) = 0;
    // A timer on the calling thread's loop; fires every intervalSeconds until
    // cancelled (once when repeats is false). Never 0 as an id.
    virtual TimerId startTimer(double intervalSeconds, bool repeats, Task task) = 0;
    // Stops a timer; unknown or finished ids are ignored. Safe inside its task.
    virtual void cancelTimer(TimerId id) = 0;
    // Monotonic seconds since an arbitrary origin.
    virtual double now() const = 0;
    // Blocks the calling thread for the time: no task, timer or event runs
    // meanwhile; what falls due runs afterwards, in order. Only for the
    // short waits that must happen inside a call (the animation kit draws
    // its frames between them). A test clock moves its time on instead.
    virtual void sleep(double seconds);

    // Drops every task and timer waiting for the calling thread's loop:
    // each is destroyed now, with what it holds, and never runs; tasks that
    // their destruction posts go too. The base drops what waits on Qt's
    // loop (where every scheduler's zero-delay posts go); a scheduler that
    // keeps tasks of its own drops those first. The program calls it at its
    // end, before the application object goes.
    virtual void dropPendingTasks();

    // Runs task on the main thread's loop, on a later turn (dropped when
    // there is no application object).
    static void postToMainThread(Task task);
    static bool isMainThread();

    // The installed scheduler, or the Qt one when none is installed.
    static KRScheduler &current();
    // Installs a scheduler for the whole process (tests); null restores Qt's.
    // Returns the one installed before (null: Qt's), to be put back.
    static KRScheduler *install(KRScheduler *scheduler);
};

// The real scheduler on Qt's event loop.
class KRQtScheduler : public KRScheduler
{
public:
    void post(double delaySeconds, Task task) override;
    TimerId startTimer(double intervalSeconds, bool repeats, Task task) override;
    void cancelTimer(TimerId id) override;
    double now() const override;

    // Tasks and timers waiting for the calling thread's loop.
    static int pendingTaskCount();

    static KRQtScheduler &instance();
};
