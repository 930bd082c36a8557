#include "base/KRFileTrust.h"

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

} // namespace KR
