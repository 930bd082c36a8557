// KR::contentsOfSmallFile: the whole of a small regular file that the
// program did not write itself, read without ever waiting on it.
//
//   KRErrorOpt error;
//   const auto bytes = KR::contentsOfSmallFile(path, 1024 * 1024, &error);
//   if (!bytes && error && error->is(KRFileErrorDomain, KRFileErrorTooLarge)) ...
//
// The file is opened without blocking (a FIFO or a device never holds the
// caller) and, unless followLinks, without following a last symbolic link.
// Anything but a regular file is refused (KRFileErrorNotRegularFile), and so
// is one larger than maxBytes (KRFileErrorTooLarge, checked again while
// reading, so a file that grows is refused too). Other failures are POSIX
// errors (KRErrorPOSIXBase + errno). Any thread.
#pragma once

#include "KR/core/KRError.h"

#include <QByteArray>
#include <QString>
#include <optional>

extern const QString KRFileErrorDomain; // "KRFileErrorDomain"

enum : qint64 {
    KRFileErrorNotRegularFile = 1,
    KRFileErrorTooLarge = 2,
};

namespace KR {

std::optional<QByteArray> contentsOfSmallFile(const QString &path, qint64 maxBytes, KRErrorOpt *error,
                                              bool followLinks = false);

} // namespace KR
