// KRFileHandle: an open descriptor, closed when the handle ends if it owns it.
//
// Shared between the objects that need the descriptor to stay open (the two
// halves of a connection, a socket pair's user). Any thread; not locked.
#pragma once

#include <memory>

class KRFileHandle
{
public:
    // Takes fd; closes it on destruction when closeOnDealloc.
    KRFileHandle(int fd, bool closeOnDealloc);
    ~KRFileHandle();

    KRFileHandle(const KRFileHandle &) = delete;
    KRFileHandle &operator=(const KRFileHandle &) = delete;

    // -1 once closed.
    int fileDescriptor() const { return m_Fd; }
    // Closes the descriptor now when the handle owns it; forgets it otherwise.
    void closeFile();

private:
    int m_Fd;
    bool m_CloseOnDealloc;
};
