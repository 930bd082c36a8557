// Used by code that tests for directories; nothing in this program calls it yet.
//
// Directory tests (symbolic links are followed).
#pragma once

#include <QString>

namespace KR {

// Something exists at the path and it is a directory.
bool directoryExistsAtPath(const QString &path);
// Something exists at the path and it is not a directory.
bool notDirectoryExistsAtPath(const QString &path);

} // namespace KR
