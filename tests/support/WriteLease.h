// WriteLease: another program's write lease on a file, as a file server's
// oplocks or a tool using F_SETLEASE take one, held through a descriptor of
// the test's own until release() or its end.
//
//   WriteLease lease(path);
//   ASSERT_TRUE(lease.isHeld()) << std::strerror(lease.error());
//   ... an open of the file that may not wait is refused (EWOULDBLOCK) ...
//   lease.release();
//
// The system grants one only while the file is open nowhere else, to its
// owner (or a process with CAP_LEASE), where leases work
// (WriterProcess::folderWithLeases()). An open of the file breaks it: the
// system tells the holder with a signal, here SIGURG (whose default action
// ignores it), and takes the lease away after its lease-break time (45 s by
// default), which a test's run stays well under. Header only.
#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

class WriteLease
{
public:
    explicit WriteLease(const QString &path)
    {
        m_Fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_Fd < 0 || ::fcntl(m_Fd, F_SETSIG, SIGURG) != 0 || ::fcntl(m_Fd, F_SETLEASE, F_WRLCK) != 0) {
            m_Error = errno;
            release();
        }
    }
    ~WriteLease() { release(); }
    WriteLease(const WriteLease &) = delete;
    WriteLease &operator=(const WriteLease &) = delete;

    bool isHeld() const { return m_Fd >= 0; }
    int error() const { return m_Error; }

    // Lets go of the lease and closes the descriptor.
    void release()
    {
        if (m_Fd < 0)
            return;
        ::fcntl(m_Fd, F_SETLEASE, F_UNLCK);
        ::close(m_Fd);
        m_Fd = -1;
    }

private:
    int m_Fd = -1;
    int m_Error = 0;
};
