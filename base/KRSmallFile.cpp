/*
 * Reads small files under a byte cap and reports failures through an optional error.
 * contentsOfSmallFile and openSmallFile clear the caller's error, then go through openRegular,
 * which checks the path, opens it and checks the descriptor. contentsOfSmallFile counts the bytes
 * as it reads, so the size from fstat serves only for an early refusal and for reserving memory.
 * Paths beginning ":/" branch off to QFile first; openSmallFile has no such branch. The error
 * helpers put the path in the user info, and report accepts a null pointer.
 */
#include "base/KRSmallFile.h"

#include "base/KRDescriptor.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

const QString KRFileErrorDomain = QStringLiteral("KRFileErrorDomain");
const QString KRFilePathErrorKey = QStringLiteral("KRFilePath");

namespace {

KRError withPath(KRError error, const QString &path)
{
    QVariantMap info = error.userInfo();
    info.insert(KRFilePathErrorKey, path);
    return KRError(error.domain(), error.code(), info);
}

// Takes errno as an argument, so callers must read it before another call can change it.
KRError posixError(int errnum, const QString &path)
{
    return KRError::posix(KRErrorPOSIXBase + errnum, {{KRFilePathErrorKey, path}});
}

KRError notRegular(const QString &path)
{
    return withPath(
        KRError(KRFileErrorDomain, KRFileErrorNotRegularFile, QStringLiteral("The file is not a regular file")), path);
}

KRError tooLarge(qint64 maxBytes, const QString &path)
{
    return withPath(KRError(KRFileErrorDomain, KRFileErrorTooLarge,
                            QStringLiteral("The file is larger than %1 bytes").arg(maxBytes)),
                    path);
}

void report(KRErrorOpt *error, KRError value)
{
    if (error)
        *error = std::move(value);
}

bool isResourcePath(const QString &path)
{
    return path.startsWith(QLatin1String(":/"));
}

// Opens what a look finds to be a regular file, without blocking, and
// checks again what was opened. info gets the opened file's status.
int openRegular(const QString &path, KRSmallFileOptions options, struct stat *info, KRErrorOpt *error)
{
    const QByteArray name = QFile::encodeName(path);
    const bool follow = options & KRSmallFileFollowLinks;
    struct stat seen = {};
    if ((follow ? ::stat(name.constData(), &seen) : ::lstat(name.constData(), &seen)) != 0) {
        report(error, posixError(errno, path));
        return -1;
    }
    // lstat describes the link itself, so without this test a link would be reported as a file
    // that is not regular.
    if (!follow && S_ISLNK(seen.st_mode)) {
        report(error, posixError(ELOOP, path)); // what O_NOFOLLOW gives
        return -1;
    }
    if (!S_ISREG(seen.st_mode)) {
        report(error, notRegular(path));
        return -1;
    }
    // O_NONBLOCK lets the open return at once even if a FIFO has taken the file's place since the
    // look above.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!follow)
        flags |= O_NOFOLLOW;
    int fd = -1;
    do {
        fd = ::open(name.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        report(error, posixError(errno, path));
        return -1;
    }
    // Holds the descriptor through the checks below; release() hands it to the caller once they
    // pass.
    KRDescriptor file(fd);
    // Asks the descriptor, not the path, so the answer is about the file really opened.
    if (::fstat(fd, info) != 0) {
        report(error, posixError(errno, path));
        return -1;
    }
    if (!S_ISREG(info->st_mode)) {
        report(error, notRegular(path));
        return -1;
    }
    return file.release();
}

std::optional<QByteArray> resourceContents(const QString &path, qint64 maxBytes, KRErrorOpt *error,
                                           KRSmallFileOptions options)
{
    QFile resource(path); // compiled in: memory, never a wait
    if (!resource.open(QIODevice::ReadOnly)) {
        // Any failure to open a resource is given as ENOENT, so isMissingFileError is true for it.
        report(error, posixError(ENOENT, path));
        return std::nullopt;
    }
    if (resource.size() > maxBytes && !(options & KRSmallFileFirstBytes)) {
        report(error, tooLarge(maxBytes, path));
        return std::nullopt;
    }
    return resource.read(maxBytes);
}

} // namespace

namespace KR {

std::optional<QByteArray> contentsOfSmallFile(const QString &path, qint64 maxBytes, KRErrorOpt *error,
                                              KRSmallFileOptions options)
{
    if (error)
        error->reset();
    // A negative cap becomes 0, and the upper bound of 2^40 keeps maxBytes + 1 below from
    // overflowing.
    maxBytes = std::clamp<qint64>(maxBytes, 0, qint64(1) << 40);
    if (isResourcePath(path))
        return resourceContents(path, maxBytes, error, options);
    struct stat info = {};
    const KRDescriptor file(openRegular(path, options, &info, error));
    if (file.get() < 0)
        return std::nullopt;
    const bool firstBytes = options & KRSmallFileFirstBytes;
    const bool sizeKnown = !(options & KRSmallFileKernelFile);
    if (sizeKnown && info.st_size > maxBytes && !firstBytes) {
        report(error, tooLarge(maxBytes, path));
        return std::nullopt;
    }

    QByteArray bytes;
    if (sizeKnown)
        bytes.reserve(qsizetype(std::min<qint64>(info.st_size, maxBytes)));
    char buffer[65536];
    // With a cap of 10, a 10-byte file is asked for 11 bytes, gives 10, is asked for 1 more and
    // gives 0, which ends the loop. An 11-byte file gives 11 and is refused, or cut to 10 with
    // KRSmallFileFirstBytes. At the top of the loop bytes holds at most maxBytes, so room is at
    // least 1 and a count of 0 can only mean the end of the file.
    for (;;) {
        // One byte past the cap tells a file that is too large from one that fits.
        const qint64 room = maxBytes + 1 - bytes.size();
        const ssize_t count = ::read(file.get(), buffer, size_t(std::min<qint64>(room, qint64(sizeof buffer))));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            report(error, posixError(errno, path));
            return std::nullopt;
        }
        if (count == 0)
            break;
        bytes.append(buffer, qsizetype(count));
        if (bytes.size() > maxBytes) {
            if (firstBytes) {
                bytes.truncate(qsizetype(maxBytes));
                break;
            }
            report(error, tooLarge(maxBytes, path));
            return std::nullopt;
        }
    }
    return bytes;
}

int openSmallFile(const QString &path, KRErrorOpt *error, KRSmallFileOptions options)
{
    if (error)
        error->reset();
    struct stat info = {};
    return openRegular(path, options, &info, error);
}

// ENOTDIR counts too: a parent in the path is not a folder, so the file cannot be there. An empty
// error gives false.
bool isMissingFileError(const KRErrorOpt &error)
{
    return error && (error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + ENOENT)
                     || error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + ENOTDIR));
}

} // namespace KR
