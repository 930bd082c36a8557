/*
 * Starts a program as a child process leading its own process group, then tracks its end and
 * passes signals to it. launch() gathers the arguments and spawn settings, and wraps the pid in a
 * KRTask only when the spawn succeeds. The status queries and signalProcessGroup() go through
 * reapIfEnded(), which collects the exit status once and must be called with m_Lock held.
 */
#include "KR/core/KRTask.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

// Ties both spawn objects to a scope, so launch() releases them on the failure return as well.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

std::shared_ptr<KRTask> KRTask::launch(const QString &path, const QStringList &arguments, int output, KRErrorOpt *error)
{
    const QByteArray program = QFile::encodeName(path);
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    storage.push_back(program);
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    // These pointers lead into storage, which must stay alive and unchanged until posix_spawn()
    // returns.
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    int result = 0;
    if (output >= 0) {
        result = posix_spawn_file_actions_adddup2(&setup.actions, output, STDOUT_FILENO);
        if (result == 0)
            result = posix_spawn_file_actions_adddup2(&setup.actions, output, STDERR_FILENO);
    }
    // File actions run in the order added: closing descriptors from 3 up must follow the dup2
    // calls, or output could be closed before it is copied.
    if (result == 0)
        result = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    // An exec keeps blocked and ignored signals, so the child gets an empty mask and default
    // handling instead of this process's settings.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (result == 0)
        result = posix_spawnattr_setpgroup(&setup.attributes, 0);
    if (result == 0)
        result = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (result == 0)
        result = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (result == 0)
        result = posix_spawnattr_setflags(&setup.attributes,
                                          POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    if (result == 0)
        result = posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes, argv.data(), environ);
    // The spawn functions return the error number rather than setting errno, and the first failure
    // skips the remaining steps.
    if (result != 0) {
        if (error)
            *error = KRError::posix(KRErrorPOSIXBase + result, {{QStringLiteral("NSFilePath"), path}});
        return nullptr;
    }
    return std::shared_ptr<KRTask>(new KRTask(pid));
}

KRTask::KRTask(pid_t pid) : m_Pid(pid)
{
}

KRTask::~KRTask()
{
    if (!isRunning())
        return;
    // Nobody waits for it any more; reap it when it ends so no zombie stays.
    std::thread([pid = m_Pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// An exit(3) stores 3; death by SIGKILL stores 9 and sets m_Signaled, which tells it from an exit
// code of 9.
void KRTask::recordStatus(int status)
{
    m_Reaped = true;
    if (WIFSIGNALED(status)) {
        m_Signaled = true;
        m_TerminationStatus = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        m_TerminationStatus = WEXITSTATUS(status);
    }
}

bool KRTask::reapIfEnded()
{
    // Once reaped, the pid may belong to another process, so it must not be waited for again.
    if (m_Reaped)
        return true;
    int status = 0;
    pid_t result;
    while ((result = ::waitpid(m_Pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // With WNOHANG, 0 means the child is still running.
    if (result == 0)
        return false;
    if (result == m_Pid)
        recordStatus(status);
    else
        m_Reaped = true; // reaped elsewhere: it has ended
    return true;
}

bool KRTask::isRunning()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return !reapIfEnded();
}

void KRTask::waitUntilExit()
{
    // Wait without reaping and without the lock, so that signalProcessGroup()
    // from another thread is not held up; then reap under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(m_Pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> guard(m_Lock);
    reapIfEnded();
}

bool KRTask::signalProcessGroup(int signal)
{
    // Under the lock the child cannot be reaped, so its id cannot be reused.
    std::lock_guard<std::mutex> guard(m_Lock);
    if (reapIfEnded())
        return false;
    // The group id equals the pid because launch() set the process group to 0.
    return ::killpg(m_Pid, signal) == 0;
}

int KRTask::terminationStatus()
{
    // Refreshes the status first; isRunning() takes the non-recursive m_Lock itself, so it must
    // come before the guard.
    isRunning();
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_TerminationStatus;
}

bool KRTask::wasTerminatedBySignal()
{
    isRunning();
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Signaled;
}
