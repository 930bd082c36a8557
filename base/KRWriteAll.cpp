/*
 * Calls write() on what is left until it has taken everything; empty bytes succeed without a call.
 */
#include "base/KRWriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace KR {

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        // Zero counts as failure, since retrying it could loop forever.
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

} // namespace KR
