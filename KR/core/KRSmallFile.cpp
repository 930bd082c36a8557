/*
 * Reads a whole regular file into memory under a size limit, checking type and size on the opened
 * descriptor before reading in chunks. Failures go through fail(), which fills the optional error
 * and yields the empty result.
 */
#include "KR/core/KRSmallFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString KRFileErrorDomain = QStringLiteral("KRFileErrorDomain");

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_Fd(fd) {}
    ~Descriptor()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_Fd; }

private:
    int m_Fd;
};

std::optional<QByteArray> fail(KRErrorOpt *error, KRError value)
{
    if (error)
        *error = std::move(value);
    return std::nullopt;
}

KRError tooLarge(qint64 maxBytes)
{
    return KRError(KRFileErrorDomain, KRFileErrorTooLarge,
                   QStringLiteral("The file is larger than %1 bytes").arg(maxBytes));
}

} // namespace

namespace KR {

std::optional<QByteArray> contentsOfSmallFile(const QString &path, qint64 maxBytes, KRErrorOpt *error, bool followLinks)
{
    if (error)
        error->reset();
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!followLinks)
        flags |= O_NOFOLLOW;
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(error, KRError::posix(KRErrorPOSIXBase + errno));
    // Closes the descriptor on every return below. Return values are built first, so errno is read
    // before close() can change it.
    const Descriptor file(fd);
    struct stat info = {};
    // Asking the descriptor, not the path, means the checks apply to the very file being read even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0)
        return fail(error, KRError::posix(KRErrorPOSIXBase + errno));
    if (!S_ISREG(info.st_mode))
        return fail(error, KRError(KRFileErrorDomain, KRFileErrorNotRegularFile,
                                   QStringLiteral("The file is not a regular file")));
    if (info.st_size > maxBytes)
        return fail(error, tooLarge(maxBytes));

    QByteArray bytes;
    // Only a hint, already bounded by maxBytes; the loop reads to the end of the file whatever
    // size was reported.
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(error, KRError::posix(KRErrorPOSIXBase + errno));
        }
        if (count == 0)
            break;
        // Checked before appending, so bytes never exceeds the limit: with maxBytes 100,000, a
        // read of 65,536 fits and a further 40,000 is refused. Exactly maxBytes is accepted.
        if (bytes.size() + count > maxBytes)
            return fail(error, tooLarge(maxBytes));
        bytes.append(buffer, qsizetype(count));
    }
    return bytes;
}

} // namespace KR
