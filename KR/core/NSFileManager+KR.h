// Standard directories of this platform, by kind and domain.
//
// The search-path functions follow the environment ($HOME and the XDG base
// and user directories); the functions ending in Real build the path from the
// user's home directory in the password database and the default XDG layout,
// so they name the user's own folders even when the environment points
// elsewhere (a sandbox, sudo, a changed $HOME or $XDG_CACHE_HOME).
//
// Kinds and domains on this platform:
//
//   kind                 user domain                 local domain      system domain
//   Application          ~/.local/bin                /usr/local/bin    /usr/bin
//   Library              ~/.local                    /usr/local        /usr
//   ApplicationSupport   $XDG_DATA_HOME              /usr/local/share  /usr/share
//                        (~/.local/share)
//   Caches               $XDG_CACHE_HOME (~/.cache)  /var/cache        -
//   User                 -                           /home             -
//   Document, Desktop,   the XDG user directories    -                 -
//   Downloads,           (~/Documents, ~/Desktop,
//   SharedPublic          ~/Downloads, ~/Public)
//
// The network domain has no directories. Thread-safe.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Kinds, with the platform's numbers.
enum KRSearchPathDirectory : unsigned {
    KRApplicationDirectory = 1,
    KRLibraryDirectory = 5,
    KRUserDirectory = 7,
    KRDocumentDirectory = 9,
    KRDesktopDirectory = 12,
    KRCachesDirectory = 13,
    KRApplicationSupportDirectory = 14,
    KRDownloadsDirectory = 15,
    KRSharedPublicDirectory = 21,
};

// Domains, searched in this order.
enum KRSearchPathDomainMask : unsigned {
    KRUserDomainMask = 1,
    KRLocalDomainMask = 2,
    KRNetworkDomainMask = 4,
    KRSystemDomainMask = 8,
    KRAllDomainsMask = 0x0ffff,
};

namespace KR {

// The directories of the kind in the domains, in domain order. Without
// expandTilde, paths inside the home directory start with "~".
QStringList pathsForDirectories(unsigned directory, unsigned domainMask, bool expandTilde);
// The first of them, or nothing.
std::optional<QString> pathForDirectory(unsigned directory, unsigned domainMask, bool expandTilde);

// $HOME (the password database's entry when unset).
QString homeDirectory();
// The home directory of the process's user in the password database.
std::optional<QString> homeDirectoryReal();
// $TMPDIR, or /tmp.
QString tempDirectory();

std::optional<QString> usersDirectory();
std::optional<QString> libraryDirectory();
std::optional<QString> systemLibraryDirectory();
std::optional<QString> userLibraryDirectory();
std::optional<QString> userLibraryDirectoryReal();            // real home + ".local"
std::optional<QString> applicationSupportDirectory();
std::optional<QString> userApplicationSupportDirectory();
std::optional<QString> userApplicationSupportDirectoryReal(); // real library + "share"
std::optional<QString> applicationsDirectory();
std::optional<QString> userApplicationsDirectory();
std::optional<QString> userApplicationsDirectoryReal();       // real library + "bin"
std::optional<QString> userDownloadsDirectory();
std::optional<QString> userDownloadsDirectoryReal();          // real home + "Downloads"
std::optional<QString> cachesDirectory();
std::optional<QString> systemCachesDirectory();               // none on this platform
std::optional<QString> userCachesDirectory();
std::optional<QString> userCachesDirectoryReal();             // real home + ".cache"
std::optional<QString> userDocumentsDirectory();
std::optional<QString> userDocumentsDirectoryReal();          // real home + "Documents"
std::optional<QString> userDesktopDirectory();
std::optional<QString> userDesktopDirectoryReal();            // real home + "Desktop"
std::optional<QString> userPublicDirectory();
std::optional<QString> userPublicDirectoryReal();             // real home + "Public"

} // namespace KR
