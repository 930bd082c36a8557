/*
 * Ends a descriptor through one path, shared by destruction and early closing.
 */
#include "KR/io/KRFileHandle.h"

#include <unistd.h>

KRFileHandle::KRFileHandle(int fd, bool closeOnDealloc)
    : m_Fd(fd), m_CloseOnDealloc(closeOnDealloc)
{
}

KRFileHandle::~KRFileHandle()
{
    closeFile();
}

void KRFileHandle::closeFile()
{
    if (m_Fd >= 0 && m_CloseOnDealloc)
        ::close(m_Fd);
    // Keeps a second call from closing a number the system has since reused.
    m_Fd = -1;
}
