// Used by NSTask+KR.h to launch programs; nothing in this program launches one yet.
//
// KRTask: a program launched as a child process in a process group of its
// own, so that a signal sent to the group (see NSTask+KR.h: hup, kill) also
// reaches every process the program started.
//
//   auto task = KRTask::launch(QStringLiteral("/bin/sh"), {"-c", "make"}, outputFd);
//   if (task && task->isRunning()) KR::kill(*task);
//
// The child gets the parent's environment and standard input, standard output
// and error on the given descriptor (else the parent's), default signal
// dispositions, an empty signal mask and no other descriptors.
//
// The object reaps its child: isRunning() notices the end, waitUntilExit()
// blocks for it, and a task destroyed while its program still runs leaves a
// background thread that reaps it at its end. Thread-safe.
#pragma once

#include "base/KRError.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <sys/types.h>

class KRTask
{
public:
    // Starts path with the arguments (argv[0] is path). output, when not -1,
    // receives both standard output and standard error. Null with *error set
    // (a POSIX error) when the program cannot be started.
    static std::shared_ptr<KRTask> launch(const QString &path, const QStringList &arguments, int output = -1,
                                          KRErrorOpt *error = nullptr);
    ~KRTask();
    KRTask(const KRTask &) = delete;
    KRTask &operator=(const KRTask &) = delete;

    // Also the process group's id.
    pid_t processIdentifier() const { return m_Pid; }
    bool isRunning();
    void waitUntilExit();
    // While the program runs, sends the signal to its process group; an ended
    // task is sent nothing. Whether a signal was sent.
    bool signalProcessGroup(int signal);
    // Exit code, or the number of the signal that ended it; 0 while running.
    int terminationStatus();
    bool wasTerminatedBySignal();

private:
    explicit KRTask(pid_t pid);
    void recordStatus(int status);
    bool reapIfEnded(); // under m_Lock

    const pid_t m_Pid;
    std::mutex m_Lock;
    bool m_Reaped = false;
    int m_TerminationStatus = 0;
    bool m_Signaled = false;
};
