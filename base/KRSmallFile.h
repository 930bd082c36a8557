// KR::contentsOfSmallFile: the whole of a small regular file that the
// program did not write itself, read without ever waiting on it. Every file
// from outside (a suite's file, a desktop entry, an application folder's
// property list, an icon, a kernel list under /proc) is read through it;
// scripts/check-outside-reads fails on any other way of opening a path.
//
//   KRErrorOpt error;
//   const auto bytes = KR::contentsOfSmallFile(path, 1024 * 1024, &error);
//   if (!bytes && error && error->is(KRFileErrorDomain, KRFileErrorTooLarge)) ...
//
// Only a regular file is read: what a look at the path finds to be anything
// else (a FIFO, a device, a socket, a folder) is refused before it is
// opened (KRFileErrorNotRegularFile), and the file is then opened without
// blocking and looked at again, so a FIFO put in its place meanwhile is
// refused too and never holds the caller. Unless KRSmallFileFollowLinks, a
// last symbolic link is not followed (ELOOP). A file larger than maxBytes
// is refused (KRFileErrorTooLarge, checked again while reading, so a file
// that grows is refused too), or with KRSmallFileFirstBytes gives its
// first maxBytes bytes. Files of /proc and /sys are regular files whose
// size the file system gives as 0 or 4096 whatever they hold: with
// KRSmallFileKernelFile only the bytes read count against the cap. The
// program's compiled-in resources (paths beginning ":/") are read from
// memory under the same cap. Other failures are POSIX errors
// (KRErrorPOSIXBase + errno). Every error names the path in its user info
// (KRFilePathErrorKey). Any thread.
#pragma once

#include "base/KRError.h"

#include <QByteArray>
#include <QString>
#include <optional>

extern const QString KRFileErrorDomain;  // "KRFileErrorDomain"
extern const QString KRFilePathErrorKey; // "KRFilePath"

enum : qint64 {
    KRFileErrorNotRegularFile = 1,
    KRFileErrorTooLarge = 2,
};

enum KRSmallFileOption : unsigned {
    KRSmallFileFollowLinks = 1u << 0, // a last symbolic link is followed
    KRSmallFileKernelFile = 1u << 1,  // /proc, /sys: the size stat gives is no measure
    KRSmallFileFirstBytes = 1u << 2,  // a larger file gives its first maxBytes bytes
};
using KRSmallFileOptions = unsigned;

namespace KR {

std::optional<QByteArray> contentsOfSmallFile(const QString &path, qint64 maxBytes, KRErrorOpt *error,
                                              KRSmallFileOptions options = 0);

// The same checks for a file that is kept open (a kernel table watched for
// changes): a descriptor open for reading, non-blocking and close-on-exec,
// on what is a regular file (the caller closes it); -1 and the error
// otherwise. Never for a resource path.
int openSmallFile(const QString &path, KRErrorOpt *error, KRSmallFileOptions options = 0);

// Whether an error of the reader says that the file is not there (so that
// callers can keep quiet about a missing optional file).
bool isMissingFileError(const KRErrorOpt &error);

} // namespace KR
