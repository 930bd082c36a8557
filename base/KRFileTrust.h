// KR::trustProblem: whether an entry of the file system, as lstat() (or
// fstat() of what was opened without following links) describes it, can
// be changed by no one but the owner the caller expects. The one check
// behind the places the program trusts a path: the folder of the
// single-instance socket (the user's own) and the suite's installer that
// pkexec runs as root (root's, and root's folders up to /).
//
//   struct stat info = {};
//   ::lstat(path, &info);
//   if (KR::trustProblem(info, KRTrustedEntry::Folder, ::geteuid()) != KRTrustProblem::None) ... not used ...
//
// A link is never trusted as the entry (the caller looks at what it names
// on its own), nor an entry of another kind, nor one of another owner, nor
// one that its group or others may write. A folder above the one that
// matters (KRTrustedEntry::FolderAbove) may be writable by all when it is
// sticky (as /tmp): there only its owner or an entry's own owner renames
// or removes that entry, so the owner's entries in it stay. The caller
// checks that the entry it goes on to belongs to the owner too. Any thread.
//
// KR::pathTrust walks an absolute path to a regular file with that check,
// a name at a time from /, the way the system resolves it:
//
//   const KRPathTrust found = KR::pathTrust(QFile::encodeName(path), 0);
//   if (found.outcome == KRPathTrust::Trusted) ... run found.path, not path ...
//
// Each name is opened in the folder opened before it with O_PATH |
// O_NOFOLLOW and judged by fstat of what was opened. Every folder a name is
// taken from is the owner's and no one else may change it (a sticky one
// passes above the file's own folder); the file is the owner's regular
// file that no one else may write, never a link. A link on the way is an
// entry of its folder: the owner's, or refused; an absolute one goes on
// from /, a relative one from the link's folder. "." stays and ".." climbs
// from the folder reached so far (from / it stays at /), never by the
// text of the path: after a link, ".." leaves the folder the link led to.
// More than kMaxLinks links on one walk is a loop of links (as the
// system's ELOOP). The path given back is made of the names of the folders
// opened, so it holds no link, no "." and no "..": it names the file that
// was looked at until the owner changes it. Any thread.
#pragma once

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

enum class KRTrustedEntry {
    File,        // a regular file
    Folder,      // a folder whose entries matter
    FolderAbove, // a folder on the way to one: sticky and writable by all passes
};

enum class KRTrustProblem {
    None,
    Link,      // a symbolic link
    WrongKind, // not a regular file, or not a folder, as the entry asks
    NotOwners, // another owner's
    Writable,  // its group or others may write to it
};

// What a walk of a path to a file found.
struct KRPathTrust
{
    enum Outcome {
        Trusted,   // path: the file's, without links; info: the file's
        Missing,   // not absolute, a name not there, not a folder where one is needed, or a link that names nothing
        Untrusted, // problem: what is wrong with the entry at path
        LinkLoop,  // more than kMaxLinks links on the way: a loop of links, or a chain too long
    };
    // Links followed on one walk at most, as the system does.
    static constexpr int kMaxLinks = 40;

    Outcome outcome = Missing;
    KRTrustProblem problem = KRTrustProblem::None;
    // Untrusted: what the entry was judged as: File (the file itself, a
    // link there included), Folder (the file's own folder) or FolderAbove
    // (a folder above it, or a link that stands for one).
    KRTrustedEntry entry = KRTrustedEntry::File;
    QByteArray path; // Trusted, Untrusted: the entry's path through the folders opened
    struct stat info = {};
};

namespace KR {

KRTrustProblem trustProblem(const struct stat &info, KRTrustedEntry entry, uid_t owner);

// The file at path, walked as above for owner; path as the system takes it
// (bytes, as QFile::encodeName gives them).
KRPathTrust pathTrust(const QByteArray &path, uid_t owner);

} // namespace KR
