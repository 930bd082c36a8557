// The one check of an entry that only its owner may change: kinds, owners
// and each write bit on its own (a group's and the others' apart), and
// the sticky folder that passes only on the way to another; and the walk
// of a path with it, as the system resolves the path.
#include "base/KRFileTrust.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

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


// A scratch tree of root's in which each path is walked by KR::pathTrust
// and opened by the system: what is trusted is the file the system opens,
// a loop of links is the system's ELOOP, and the text of a path is never
// cleaned before its links are followed. Needs root, to own what is walked.
class PathTrustTree
{
public:
    PathTrustTree()
    {
        ::chmod(QFile::encodeName(m_Dir.path()).constData(), 0755);
        for (const char *folder : {"a/b/c", "a/w/x", "sticky/sub"})
            QDir(m_Dir.path()).mkpath(QString::fromLatin1(folder));
        ::chmod(path("sticky").constData(), 01777);
        // The file: a deeper one, the one a cleaned text would name, one its
        // group may write, and one in a sticky folder anyone may write.
        for (const char *file : {"a/b/helper", "a/b/only-here", "helper", "a/w/helper", "sticky/helper"}) {
            QFile out(QFile::decodeName(path(file)));
            if (out.open(QIODevice::WriteOnly))
                out.write("#!/bin/sh\n");
            out.close();
            ::chmod(path(file).constData(), 0755);
        }
        ::chmod(path("a/w/helper").constData(), 0775);
        link("a/b/c", "deep");
        link(path("a/b/c"), "deep-absolute");
        link("a/w/x", "deep-writable");
        link("sticky/sub", "into-sticky");
        link("loop", "loop");
        link("pong", "ping");
        link("ping", "pong");
        link("helper", "a/b/link-helper");
        link("a/b", "others");
        ::lchown(path("others").constData(), 4242, 4242);
        // c1 -> c2 -> ... -> c41 -> a/b: 41 links from c1, 40 from c2.
        for (int i = 1; i <= 41; ++i)
            link(i == 41 ? QByteArray("a/b") : "c" + QByteArray::number(i + 1), "c" + QByteArray::number(i));
    }

    QByteArray path(const QByteArray &name) const { return QFile::encodeName(m_Dir.path()) + '/' + name; }

private:
    void link(const QByteArray &target, const QByteArray &name) const
    {
        EXPECT_EQ(::symlink(target.constData(), path(name).constData()), 0) << name.constData();
    }

    QTemporaryDir m_Dir;
};

// What the system opens at path: its path as the kernel resolved it, or errno.
std::pair<QByteArray, int> systemsFileAt(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return {QByteArray(), errno};
    char resolved[PATH_MAX] = {};
    const ssize_t length = ::readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), resolved, sizeof resolved - 1);
    ::close(fd);
    return {QByteArray(resolved, length > 0 ? length : 0), 0};
}

TEST(KRFileTrust, APathIsWalkedAsTheSystemResolvesIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can own the folders and links the walk trusts";
    PathTrustTree tree;
    using O = KRPathTrust::Outcome;
    using P = KRTrustProblem;
    using E = KRTrustedEntry;
    struct Case
    {
        const char *what;
        QByteArray path;
        O outcome;
        const char *at = ""; // the entry found, in the tree
        P problem = P::None;
        E entry = E::File;
    };
    const Case cases[] = {
        {"a plain path", tree.path("a/b/helper"), O::Trusted, "a/b/helper"},
        {"\".\", \"..\" and \"//\" without links", tree.path("a/./b/c/..//helper"), O::Trusted, "a/b/helper"},
        {"\"..\" above / stays at /", "/../.." + tree.path("a/b/helper"), O::Trusted, "a/b/helper"},
        // Cleaned as text, these name a file that is not there.
        {"\"..\" after a relative link to a deeper folder", tree.path("deep/../only-here"), O::Trusted, "a/b/only-here"},
        {"\"..\" after an absolute link to a deeper folder", tree.path("deep-absolute/../only-here"), O::Trusted,
         "a/b/only-here"},
        {"\"..\" twice after a link", tree.path("deep/../../b/helper"), O::Trusted, "a/b/helper"},
        // Cleaned as text, these name a good file: the system's is another.
        {"\"..\" after a link, to a file its group may write", tree.path("deep-writable/../helper"), O::Untrusted,
         "a/w/helper", P::Writable, E::File},
        {"\"..\" after a link, to a sticky folder anyone may write", tree.path("into-sticky/../helper"), O::Untrusted,
         "sticky", P::Writable, E::Folder},
        {"a link that names itself", tree.path("loop/helper"), O::LinkLoop},
        {"two links that name each other", tree.path("ping/helper"), O::LinkLoop},
        {"a chain of as many links as the system follows", tree.path("c2/helper"), O::Trusted, "a/b/helper"},
        {"a chain of one link more", tree.path("c1/helper"), O::LinkLoop},
        {"a link of another user on the way", tree.path("others/helper"), O::Untrusted, "others", P::NotOwners,
         E::FolderAbove},
        {"a link as the file", tree.path("a/b/link-helper"), O::Untrusted, "a/b/link-helper", P::Link, E::File},
        {"a slash after the file", tree.path("a/b/helper/"), O::Missing},
        {"a file that is not there", tree.path("a/b/nothing"), O::Missing},
        {"a path that is not absolute", "a/b/helper", O::Missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const KRPathTrust found = KR::pathTrust(c.path, 0);
        ASSERT_EQ(found.outcome, c.outcome);
        if (c.outcome == O::Trusted || c.outcome == O::Untrusted) {
            EXPECT_EQ(found.path, tree.path(c.at));
            EXPECT_EQ(found.problem, c.problem);
        }
        if (c.outcome == O::Untrusted) {
            EXPECT_EQ(found.entry, c.entry);
        }
        // The file trusted, or refused for what it is, is the one the
        // system opens; where the walk finds none, the system opens none.
        const auto [systems, error] = systemsFileAt(c.path);
        if (c.outcome == O::Trusted || (c.outcome == O::Untrusted && c.entry == E::File && c.problem != P::Link)) {
            EXPECT_EQ(systems, found.path);
        } else if (c.outcome == O::LinkLoop) {
            EXPECT_EQ(error, ELOOP);
        } else if (c.outcome == O::Missing && c.path.startsWith('/')) {
            EXPECT_NE(error, 0) << systems.constData();
        }
        if (c.outcome == O::Trusted) {
            struct stat info = {};
            ASSERT_EQ(::stat(c.path.constData(), &info), 0);
            EXPECT_EQ(found.info.st_ino, info.st_ino);
        }
    }
}

} // namespace
