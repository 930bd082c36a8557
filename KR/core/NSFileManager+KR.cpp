/*
 * Maps a directory kind and a set of domains to file system paths. pathsForDirectories() asks one
 * table for each requested domain and collects the answers, and pathForDirectory() takes the
 * first. Two notions of home run through the code: homeDirectory() prefers the HOME variable,
 * while homeDirectoryReal() and the functions ending in Real start from the password database and
 * ignore the environment. Within the tables an empty string means that the domain has no such
 * directory; callers get no entry for it. Paths are only computed, neither created nor checked for
 * existence.
 */
#include "KR/core/NSFileManager+KR.h"

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace KR {

namespace {

QString appending(const QString &path, const char *component)
{
    // A path that already ends in a slash, such as the root directory, gets no second one: "/" and
    // ".local" give "/.local".
    if (path.endsWith(QLatin1Char('/')))
        return path + QLatin1String(component);
    return path + QLatin1Char('/') + QLatin1String(component);
}

// Passes a missing base path through as missing, so the Real functions can chain calls without
// testing each step.
std::optional<QString> appending(const std::optional<QString> &path, const char *component)
{
    if (!path)
        return std::nullopt;
    return appending(*path, component);
}

QString writable(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

// The user-domain directory of a kind, from the environment.
QString userPath(unsigned directory)
{
    // The first two kinds are built on homeDirectory(); the others come from Qt, which also
    // honours the XDG settings, so they may lie outside the home directory. KRUserDirectory has no
    // user entry and ends in the default.
    switch (directory) {
    case KRApplicationDirectory: return appending(homeDirectory(), ".local/bin");
    case KRLibraryDirectory: return appending(homeDirectory(), ".local");
    case KRApplicationSupportDirectory: return writable(QStandardPaths::GenericDataLocation);
    case KRCachesDirectory: return writable(QStandardPaths::GenericCacheLocation);
    case KRDocumentDirectory: return writable(QStandardPaths::DocumentsLocation);
    case KRDesktopDirectory: return writable(QStandardPaths::DesktopLocation);
    case KRDownloadsDirectory: return writable(QStandardPaths::DownloadLocation);
    case KRSharedPublicDirectory: return writable(QStandardPaths::PublicShareLocation);
    default: return {};
    }
}

QString localPath(unsigned directory)
{
    switch (directory) {
    case KRApplicationDirectory: return QStringLiteral("/usr/local/bin");
    case KRLibraryDirectory: return QStringLiteral("/usr/local");
    case KRApplicationSupportDirectory: return QStringLiteral("/usr/local/share");
    case KRCachesDirectory: return QStringLiteral("/var/cache");
    case KRUserDirectory: return QStringLiteral("/home");
    default: return {};
    }
}

QString systemPath(unsigned directory)
{
    // There is no caches entry here, so systemCachesDirectory() returns nothing.
    switch (directory) {
    case KRApplicationDirectory: return QStringLiteral("/usr/bin");
    case KRLibraryDirectory: return QStringLiteral("/usr");
    case KRApplicationSupportDirectory: return QStringLiteral("/usr/share");
    default: return {};
    }
}

QString abbreviatingHome(const QString &path)
{
    const QString home = homeDirectory();
    // With the root directory as home a tilde would shorten nothing, so the path is left alone.
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The slash test keeps a sibling from matching: with home "/home/ann", "/home/ann/x" becomes
    // "~/x" but "/home/anna" stays. Reading at home.size() is in range because the equal path has
    // already returned, so a path with this prefix is longer than home.
    if (path.startsWith(home) && path.at(home.size()) == QLatin1Char('/'))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// Looks up the home directory of the process's real user id, without consulting HOME.
std::optional<QString> passwordDatabaseHome()
{
    // sysconf() answers -1 when it knows no limit; the buffer then starts at 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    for (;;) {
        passwd entry{};
        passwd *found = nullptr;
        const int result = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means that the entry did not fit. The buffer doubles until it has reached 1 MiB
        // (1 << 20); if that is still too small, the lookup ends without a result.
        if (result == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry is reported as result 0 with found left null, so both need
        // testing.
        if (result != 0 || !found || !found->pw_dir || !*found->pw_dir)
            return std::nullopt;
        // pw_dir points into the local buffer, so the text must be converted to a QString before
        // the function returns.
        return QString::fromLocal8Bit(found->pw_dir);
    }
}

} // namespace

// The order is user, local, system, whatever the mask looks like, and pathForDirectory() relies on
// it: with several domains given, the user's directory wins. expandTilde affects the user domain
// only, as the other tables hold fixed paths.
QStringList pathsForDirectories(unsigned directory, unsigned domainMask, bool expandTilde)
{
    QStringList paths;
    if (domainMask & KRUserDomainMask) {
        const QString path = userPath(directory);
        if (!path.isEmpty())
            paths << (expandTilde ? path : abbreviatingHome(path));
    }
    if (domainMask & KRLocalDomainMask) {
        const QString path = localPath(directory);
        if (!path.isEmpty())
            paths << path;
    }
    if (domainMask & KRSystemDomainMask) {
        const QString path = systemPath(directory);
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

std::optional<QString> pathForDirectory(unsigned directory, unsigned domainMask, bool expandTilde)
{
    const QStringList paths = pathsForDirectories(directory, domainMask, expandTilde);
    // Empty when the mask names no known domain or no requested domain has this kind of directory.
    if (paths.isEmpty())
        return std::nullopt;
    return paths.first();
}

QString homeDirectory()
{
    const QString home = qEnvironmentVariable("HOME");
    // An empty HOME counts as unset. cleanPath() drops a trailing slash, so "/home/ann/" becomes
    // "/home/ann", the form abbreviatingHome() needs for its comparisons. The last resort is the
    // root directory, so the result is not empty.
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    return passwordDatabaseHome().value_or(QDir::rootPath());
}

std::optional<QString> homeDirectoryReal()
{
    return passwordDatabaseHome();
}

QString tempDirectory()
{
    return QDir::tempPath();
}

// clang-format off
std::optional<QString> usersDirectory() { return pathForDirectory(KRUserDirectory, KRLocalDomainMask, true); }
std::optional<QString> libraryDirectory() { return pathForDirectory(KRLibraryDirectory, KRLocalDomainMask, true); }
std::optional<QString> systemLibraryDirectory() { return pathForDirectory(KRLibraryDirectory, KRSystemDomainMask, true); }
std::optional<QString> userLibraryDirectory() { return pathForDirectory(KRLibraryDirectory, KRUserDomainMask, true); }
// The Real functions append fixed names to the password database's home, so they can differ from
// their counterparts when HOME or an XDG setting points elsewhere.
std::optional<QString> userLibraryDirectoryReal() { return appending(homeDirectoryReal(), ".local"); }
std::optional<QString> applicationSupportDirectory() { return pathForDirectory(KRApplicationSupportDirectory, KRLocalDomainMask, true); }
std::optional<QString> userApplicationSupportDirectory() { return pathForDirectory(KRApplicationSupportDirectory, KRUserDomainMask, true); }
// Built in two steps: "/home/ann" becomes "/home/ann/.local", then "/home/ann/.local/share".
std::optional<QString> userApplicationSupportDirectoryReal() { return appending(userLibraryDirectoryReal(), "share"); }
std::optional<QString> applicationsDirectory() { return pathForDirectory(KRApplicationDirectory, KRLocalDomainMask, true); }
std::optional<QString> userApplicationsDirectory() { return pathForDirectory(KRApplicationDirectory, KRUserDomainMask, true); }
std::optional<QString> userApplicationsDirectoryReal() { return appending(userLibraryDirectoryReal(), "bin"); }
std::optional<QString> userDownloadsDirectory() { return pathForDirectory(KRDownloadsDirectory, KRUserDomainMask, true); }
std::optional<QString> userDownloadsDirectoryReal() { return appending(homeDirectoryReal(), "Downloads"); }
std::optional<QString> cachesDirectory() { return pathForDirectory(KRCachesDirectory, KRLocalDomainMask, true); }
std::optional<QString> systemCachesDirectory() { return pathForDirectory(KRCachesDirectory, KRSystemDomainMask, true); }
std::optional<QString> userCachesDirectory() { return pathForDirectory(KRCachesDirectory, KRUserDomainMask, true); }
std::optional<QString> userCachesDirectoryReal() { return appending(homeDirectoryReal(), ".cache"); }
std::optional<QString> userDocumentsDirectory() { return pathForDirectory(KRDocumentDirectory, KRUserDomainMask, true); }
std::optional<QString> userDocumentsDirectoryReal() { return appending(homeDirectoryReal(), "Documents"); }
std::optional<QString> userDesktopDirectory() { return pathForDirectory(KRDesktopDirectory, KRUserDomainMask, true); }
std::optional<QString> userDesktopDirectoryReal() { return appending(homeDirectoryReal(), "Desktop"); }
std::optional<QString> userPublicDirectory() { return pathForDirectory(KRSharedPublicDirectory, KRUserDomainMask, true); }
std::optional<QString> userPublicDirectoryReal() { return appending(homeDirectoryReal(), "Public"); }
// clang-format on

} // namespace KR
