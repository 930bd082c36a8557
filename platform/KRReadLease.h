// KRReadLease: a read lease on an open file (fcntl F_SETLEASE, F_RDLCK),
// held while the object lives. The system grants one only while no
// descriptor of the file, in any process (this one included), is open for
// writing, so taking one and letting it go at once tells whether some
// program holds the file open for writing, however long it pauses between
// its writes:
//
//   const KRReadLease lease(fd); // fd open read-only (O_RDONLY)
//   if (lease.error() == EAGAIN) ... the file is open for writing
//
// The file must be the caller's own (or the process have CAP_LEASE):
// otherwise EACCES. File systems without leases give EINVAL, and ENOLCK
// comes when the system has no room for one; none of these says anything
// about writers. Taking it never blocks.
//
// Hold it for a look only: while it is held, a program that opens the file
// for writing waits until it is let go, or until the system takes it away
// (its lease-break time, /proc/sys/fs/lease-break-time, 45 s by default);
// one that opens without waiting is refused (EWOULDBLOCK). The system
// tells this process of such a break with a signal, SIGIO unless told
// otherwise, whose default action ends the process. So before the lease
// is taken, the descriptor's open file description is set to send SIGURG
// instead (F_SETSIG; it stays so after the lease goes). The program
// installs no handler of SIGURG: its default action, to ignore it, applies,
// nothing here learns of the break, and the lease goes only when the
// object does. A handler of SIGURG installed elsewhere in the process
// would be called. When F_SETSIG is refused, no lease is taken and error()
// gives its errno.
//
// Any thread; not copyable.
#pragma once

class KRReadLease
{
public:
    explicit KRReadLease(int fd);
    ~KRReadLease();
    KRReadLease(const KRReadLease &) = delete;
    KRReadLease &operator=(const KRReadLease &) = delete;

    bool isHeld() const { return m_Error == 0; }
    // 0 while held; the errno of the refusal otherwise.
    int error() const { return m_Error; }

private:
    int m_Fd;
    int m_Error = 0;
};
