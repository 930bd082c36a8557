/*
 * Sorts a path into three outcomes with one stat call, so the two public tests are not opposites:
 * both are false when nothing is there.
 */
#include "KR/core/NSFileManager+UX.h"

#include <QFile>
#include <sys/stat.h>

namespace KR {

namespace {

// 1: a directory, 0: something else, -1: nothing.
int kindAtPath(const QString &path)
{
    if (path.isEmpty())
        return -1;
    struct stat info;
    // A dangling link fails here too and counts as nothing.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return S_ISDIR(info.st_mode) ? 1 : 0;
}

} // namespace

bool directoryExistsAtPath(const QString &path)
{
    return kindAtPath(path) == 1;
}

bool notDirectoryExistsAtPath(const QString &path)
{
    return kindAtPath(path) == 0;
}

} // namespace KR
