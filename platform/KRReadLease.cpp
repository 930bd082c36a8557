#include "platform/KRReadLease.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>

KRReadLease::KRReadLease(int fd) : m_Fd(fd)
{
    // Before the lease: a break of it while held must not end the process.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        m_Error = errno;
}

KRReadLease::~KRReadLease()
{
    if (m_Error == 0)
        ::fcntl(m_Fd, F_SETLEASE, F_UNLCK);
}
