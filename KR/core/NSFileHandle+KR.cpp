/*
 * Duplicates a descriptor and hands the copy to a QFile that closes it, leaving the caller's
 * descriptor open.
 */
#include "KR/core/NSFileHandle+KR.h"

#include <fcntl.h>
#include <unistd.h>

namespace KR {

std::shared_ptr<QFile> dup(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return nullptr;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    // Both descriptors share one file offset; a read-ahead buffer would move it further than the
    // caller's reads asked for.
    QIODevice::OpenMode mode = QIODevice::Unbuffered;
    // The access mode is a field, not separate bits: O_RDONLY is 0, so it must be masked out and
    // compared.
    switch (flags & O_ACCMODE) {
    case O_RDONLY: mode |= QIODevice::ReadOnly; break;
    case O_WRONLY: mode |= QIODevice::WriteOnly; break;
    default: mode |= QIODevice::ReadWrite; break;
    }
    auto file = std::make_shared<QFile>();
    // The file owns the copy only after a successful open; on failure it has to be closed here.
    if (!file->open(copy, mode, QFileDevice::AutoCloseHandle)) {
        ::close(copy);
        return nullptr;
    }
    return file;
}

} // namespace KR
