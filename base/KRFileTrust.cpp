#include "base/KRFileTrust.h"

#include "base/KRDescriptor.h"

#include <QList>

#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Puts the names of text on the stack of names still to walk, its first
// name on top. A slash at its end asks for a folder, as a "." after it.
void pushNamesToWalk(std::vector<QByteArray> &names, const QByteArray &text)
{
    if (text.endsWith('/'))
        names.push_back(QByteArrayLiteral("."));
    const QList<QByteArray> parts = text.split('/');
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (!part->isEmpty())
            names.push_back(*part);
    }
}

} // namespace

namespace KR {

KRTrustProblem trustProblem(const struct stat &info, KRTrustedEntry entry, uid_t owner)
{
    if (S_ISLNK(info.st_mode))
        return KRTrustProblem::Link;
    const bool kindOk = entry == KRTrustedEntry::File ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
    if (!kindOk)
        return KRTrustProblem::WrongKind;
    if (info.st_uid != owner)
        return KRTrustProblem::NotOwners;
    // Group and others each on their own: a mode may give one and not the other.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return KRTrustProblem::None;
    const bool stickyAbove = entry == KRTrustedEntry::FolderAbove && (info.st_mode & S_ISVTX);
    return stickyAbove ? KRTrustProblem::None : KRTrustProblem::Writable;
}

KRPathTrust pathTrust(const QByteArray &path, uid_t owner)
{
    KRPathTrust found; // Missing until the file is reached
    const auto untrusted = [&found](KRTrustProblem problem, KRTrustedEntry entry, const QByteArray &at) {
        found.outcome = KRPathTrust::Untrusted;
        found.problem = problem;
        found.entry = entry;
        found.path = at;
        return found;
    };
    if (!path.startsWith('/'))
        return found;
    std::vector<QByteArray> names; // still to walk, the next one last
    pushNamesToWalk(names, path);

    struct Folder
    {
        QByteArray path;
        KRDescriptor fd;
        struct stat info;
    };
    std::vector<Folder> folders; // from / to the one the next name is in
    {
        Folder top{QByteArrayLiteral("/"), KRDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), {}};
        if (!top.fd.isValid() || ::fstat(top.fd.get(), &top.info) != 0)
            return found;
        folders.push_back(std::move(top));
    }
    int links = 0;
    while (!names.empty()) {
        const QByteArray name = std::move(names.back());
        names.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            // The folder this one was opened in; / is its own.
            if (folders.size() > 1)
                folders.pop_back();
            continue;
        }
        const bool last = names.empty();
        const Folder &folder = folders.back();
        const KRTrustedEntry folderEntry = last ? KRTrustedEntry::Folder : KRTrustedEntry::FolderAbove;
        if (const KRTrustProblem problem = trustProblem(folder.info, folderEntry, owner); problem != KRTrustProblem::None)
            return untrusted(problem, folderEntry, folder.path);
        const QByteArray entryPath = folder.path.endsWith('/') ? folder.path + name : folder.path + '/' + name;
        KRDescriptor entry(::openat(folder.fd.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info = {};
        if (!entry.isValid() || ::fstat(entry.get(), &info) != 0)
            return found;
        if (S_ISLNK(info.st_mode) && !last) {
            // Stands for a folder on the way: another's could be swapped
            // for its own (in a sticky folder) once looked at.
            if (info.st_uid != owner)
                return untrusted(KRTrustProblem::NotOwners, KRTrustedEntry::FolderAbove, entryPath);
            if (++links > KRPathTrust::kMaxLinks) {
                found.outcome = KRPathTrust::LinkLoop;
                return found;
            }
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(entry.get(), "", target, sizeof target);
            if (length <= 0 || size_t(length) >= sizeof target)
                return found;
            if (target[0] == '/')
                folders.resize(1);
            // Walked from the folder the link is in, or from /.
            pushNamesToWalk(names, QByteArray(target, length));
            continue;
        }
        if (!last) {
            if (!S_ISDIR(info.st_mode))
                return found;
            folders.push_back({entryPath, std::move(entry), info});
            continue;
        }
        if (const KRTrustProblem problem = trustProblem(info, KRTrustedEntry::File, owner); problem != KRTrustProblem::None)
            return untrusted(problem, KRTrustedEntry::File, entryPath);
        found.outcome = KRPathTrust::Trusted;
        found.path = entryPath;
        found.info = info;
    }
    return found; // reached the file, or ended on a folder ("/", "..")
}

} // namespace KR
