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
// for writing waits until it is let go (or for the system's lease-break
// time). The system tells the holder of such a break with a signal: SIGIO
// by default, whose default action ends the process; a lease taken here
// has SIGURG sent instead, which is ignored unless handled.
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
