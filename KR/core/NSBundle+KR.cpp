/*
 * Looks up a bundle's version strings in its info dictionary and supplies a fallback for a missing
 * one.
 */
#include "KR/core/NSBundle+KR.h"

#include <optional>

namespace KR {

namespace {

std::optional<QString> infoString(const KRBundle &bundle, const QString &key)
{
    const QVariant value = bundle.infoDictionary().value(key);
    // Only a missing or null value counts as absent; an entry holding an empty string is returned
    // as it is.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString shortVersionString(const KRBundle &bundle)
{
    return infoString(bundle, KRBundleShortVersionStringKey).value_or(QStringLiteral("0.0.0"));
}

QString versionString(const KRBundle &bundle)
{
    if (auto version = infoString(bundle, KRBundleVersionKey))
        return *version;
    return QStringLiteral("%1.0").arg(shortVersionString(bundle));
}

} // namespace KR
