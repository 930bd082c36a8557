// KR::writeAll: all of the bytes to a descriptor, however few each write
// takes; a write interrupted by a signal is tried again.
//
//   if (!KR::writeAll(fd, line.toUtf8() + '\n')) ... the reader went away ...
#pragma once

#include <QByteArray>

namespace KR {

// False when a write fails or takes nothing (what came before it is
// written). Any thread.
bool writeAll(int fd, const QByteArray &bytes);

} // namespace KR
