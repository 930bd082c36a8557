// WriterProcess: another program rewriting a file in place through one
// descriptor that it keeps open for as long as the test likes, as a copy
// from a slow source or a script that waits on something does. A shell
// opens the file for writing with truncation and runs cat on it, which
// writes there whatever the test sends to its standard input; closing that
// input ends it, and the file is closed.
//
//   WriterProcess writer(path);
//   ASSERT_TRUE(writer.write("[General]\nKey=va")); // in the file on return
//   ... the file stays open for writing, whatever the test's clock does ...
//   ASSERT_TRUE(writer.write("lue\n"));
//   ASSERT_TRUE(writer.close());                    // closed and ended
//
// Every wait is for a condition, capped at kWaitMs; a writer still running
// when the object goes is killed. folderWithLeases() names a folder where
// the system shows such a writer to a read lease. Header only.
#pragma once

#include "platform/KRReadLease.h"

#include <QByteArray>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

class WriterProcess
{
public:
    static constexpr int kWaitMs = 10000;

    explicit WriterProcess(const QString &path) : m_Path(path)
    {
        // A socket rather than a pipe: a send to a writer that has died
        // fails instead of raising SIGPIPE.
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        const QByteArray native = QFile::encodeName(path);
        const char *argv[] = {"/bin/sh", "-c", "exec cat >\"$1\"", "sh", native.constData(), nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char **>(argv), environ) == 0)
            m_Pid = pid;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        m_Input = ends[0];
    }
    ~WriterProcess()
    {
        closeInput();
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    WriterProcess(const WriterProcess &) = delete;
    WriterProcess &operator=(const WriterProcess &) = delete;

    // A folder for the tests' files where a read lease can be taken, so the
    // system shows writers there: the temporary folder, else /dev/shm (tmpfs,
    // in containers too); empty when neither.
    static QString folderWithLeases()
    {
        for (const QString &folder : {QDir::tempPath(), QStringLiteral("/dev/shm")}) {
            QByteArray name = QFile::encodeName(folder + QStringLiteral("/lease-XXXXXX"));
            const int made = ::mkstemp(name.data());
            if (made < 0)
                continue;
            ::close(made);
            const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            const bool leases = fd >= 0 && KRReadLease(fd).isHeld();
            if (fd >= 0)
                ::close(fd);
            ::unlink(name.constData());
            if (leases)
                return folder;
        }
        return QString();
    }

    // Sends bytes to the writer and waits until the file holds everything
    // sent so far.
    bool write(const QByteArray &bytes)
    {
        if (m_Input < 0 || m_Pid <= 0)
            return false;
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t count =
                ::send(m_Input, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (count < 0)
                return false;
            sent += count;
        }
        m_Sent += bytes;
        return waitUntil([this] {
            QFile file(m_Path);
            return file.open(QIODevice::ReadOnly) && file.readAll() == m_Sent;
        });
    }

    // Ends the writer's input: it closes the file and ends. True when it
    // ended well.
    bool close()
    {
        closeInput();
        if (m_Pid <= 0)
            return false;
        int status = 0;
        const bool ended = waitUntil([&] { return ::waitpid(m_Pid, &status, WNOHANG) == m_Pid; });
        if (!ended)
            return false;
        m_Pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    static bool waitUntil(const std::function<bool()> &condition)
    {
        const QDeadlineTimer deadline(kWaitMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::usleep(200);
        }
        return true;
    }
    void closeInput()
    {
        if (m_Input >= 0)
            ::close(m_Input);
        m_Input = -1;
    }

    QString m_Path;
    QByteArray m_Sent;
    pid_t m_Pid = -1;
    int m_Input = -1;
};
