// The one check of an entry that only its owner may change: kinds, owners
// and each write bit on its own (a group's and the others' apart), and
// the sticky folder that passes only on the way to another.
#include "base/KRFileTrust.h"

#include <gtest/gtest.h>

namespace {

TEST(KRFileTrust, OnlyTheOwnersEntryThatNoOneElseMayWritePasses)
{
    const uid_t owner = 0;
    const uid_t other = 1000;
    using E = KRTrustedEntry;
    using P = KRTrustProblem;
    struct Case
    {
        const char *what;
        mode_t mode;
        uid_t uid;
        E entry;
        P problem;
    };
    const Case cases[] = {
        {"a file of the owner's", S_IFREG | 0755, owner, E::File, P::None},
        {"a file only the owner may read", S_IFREG | 0700, owner, E::File, P::None},
        {"a file its group may write", S_IFREG | 0775, owner, E::File, P::Writable},
        {"a file others may write, not its group", S_IFREG | 0757, owner, E::File, P::Writable},
        {"a file only others may write", S_IFREG | 0702, owner, E::File, P::Writable},
        {"a file of another user", S_IFREG | 0755, other, E::File, P::NotOwners},
        {"a link as the file", S_IFLNK | 0777, owner, E::File, P::Link},
        {"a folder as the file", S_IFDIR | 0755, owner, E::File, P::WrongKind},
        {"a FIFO as the file", S_IFIFO | 0600, owner, E::File, P::WrongKind},
        {"a folder of the owner's", S_IFDIR | 0755, owner, E::Folder, P::None},
        {"a folder its group may write", S_IFDIR | 0775, owner, E::Folder, P::Writable},
        {"a folder its group may write, as in the older layout", S_IFDIR | 02775, owner, E::Folder, P::Writable},
        {"a folder others may write, not its group", S_IFDIR | 0757, owner, E::Folder, P::Writable},
        {"a folder anyone may write", S_IFDIR | 0777, owner, E::Folder, P::Writable},
        {"a sticky folder anyone may write", S_IFDIR | 01777, owner, E::Folder, P::Writable},
        {"a folder of another user", S_IFDIR | 0700, other, E::Folder, P::NotOwners},
        {"a link as the folder", S_IFLNK | 0777, owner, E::Folder, P::Link},
        {"a file as the folder", S_IFREG | 0755, owner, E::Folder, P::WrongKind},
        {"a folder above of the owner's", S_IFDIR | 0755, owner, E::FolderAbove, P::None},
        {"a sticky folder above anyone may write", S_IFDIR | 01777, owner, E::FolderAbove, P::None},
        {"a sticky folder above of another user", S_IFDIR | 01777, other, E::FolderAbove, P::NotOwners},
        {"a folder above anyone may write, not sticky", S_IFDIR | 0777, owner, E::FolderAbove, P::Writable},
        {"a folder above others may write, not its group", S_IFDIR | 0757, owner, E::FolderAbove, P::Writable},
        {"a folder above its group may write", S_IFDIR | 0775, owner, E::FolderAbove, P::Writable},
        {"a link as the folder above", S_IFLNK | 0777, owner, E::FolderAbove, P::Link},
    };
    for (const Case &c : cases) {
        struct stat info = {};
        info.st_mode = c.mode;
        info.st_uid = c.uid;
        EXPECT_EQ(KR::trustProblem(info, c.entry, owner), c.problem) << c.what;
    }
}

} // namespace
