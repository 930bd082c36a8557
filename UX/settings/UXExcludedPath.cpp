/*
 * Builds, archives and describes an excluded path with its two flags. Only the constructors that
 * take a path normalise it; decoding assigns the members directly, so a stored path comes back
 * unaltered.
 */
#include "UX/settings/UXExcludedPath.h"

#include "base/KRLog.h"
#include "base/NSString+KR.h"

namespace {

// Keys of the stored form: renaming one makes existing archives decode to an empty path or a
// cleared flag, because a missing key gives the type's default value.
const QString kPathKey = QStringLiteral("path");
const QString kScannerKey = QStringLiteral("excludedFromScanner");
const QString kSentraGuardKey = QStringLiteral("excludedFromSentraGuard");

} // namespace

UXExcludedPath::UXExcludedPath(const QString &path, bool scannerExcluded, bool sentraGuardExcluded)
    : m_Path(KR::normalizedPath(path)),
      m_ExcludedFromScanner(scannerExcluded),
      m_ExcludedFromSentraGuard(sentraGuardExcluded)
{
}

UXExcludedPath::UXExcludedPath(const QString &path, bool scannerExcluded)
    : UXExcludedPath(path, scannerExcluded, false)
{
}

UXExcludedPath UXExcludedPath::excludedPathWithCoder(const QVariantMap &archive)
{
    UXExcludedPath entry;
    entry.m_Path = archive.value(kPathKey).toString();
    entry.m_ExcludedFromScanner = archive.value(kScannerKey).toBool();
    entry.m_ExcludedFromSentraGuard = archive.value(kSentraGuardKey).toBool();
    return entry;
}

void UXExcludedPath::encodeWithCoder(QVariantMap &archive) const
{
    archive.insert(kPathKey, m_Path);
    archive.insert(kScannerKey, m_ExcludedFromScanner);
    archive.insert(kSentraGuardKey, m_ExcludedFromSentraGuard);
}

// These keys are capitalised, unlike the archive's, so this map cannot be passed to
// excludedPathWithCoder().
QVariantMap UXExcludedPath::properties() const
{
    return {{QStringLiteral("Path"), m_Path},
            {QStringLiteral("ExcludedFromScanner"), m_ExcludedFromScanner},
            {QStringLiteral("ExcludedFromSentraGuard"), m_ExcludedFromSentraGuard}};
}

QString UXExcludedPath::description() const
{
    return KRLogDescription(properties());
}
