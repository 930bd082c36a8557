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
#pragma once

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

namespace KR {

KRTrustProblem trustProblem(const struct stat &info, KRTrustedEntry entry, uid_t owner);

} // namespace KR
