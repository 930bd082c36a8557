// KRVelkaVersion: the suite's version number as one comparable value,
// written major.minor.patch.YYYYMMDDn (build date and build number).
//
//   auto version = KRVelkaVersion::create(QStringLiteral("11.1.2.201912171"));
//   if (version && version->isGreaterThan(&*bundleVersion)) ...
//
// Order: major, minor, patch, build date, build number. Value type.
#pragma once

#include "KR/core/KRBundle.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

class KRVelkaVersion
{
public:
    // Nothing when the text has fewer than four dot-separated parts or the
    // fourth has no more than eight characters. Parts after the fourth are
    // ignored; numbers are the leading digits of each part (0 without any).
    static std::optional<KRVelkaVersion> create(const QString &versionString);

    quint64 major() const { return m_Major; }
    quint64 minor() const { return m_Minor; }
    quint64 patch() const { return m_Patch; }
    quint64 buildNumber() const { return m_BuildNumber; }
    // Local midnight of the build day.
    const QDateTime &buildDate() const { return m_BuildDate; }

    // False for null (and for the same object, except the "or equal" form).
    bool isLessThan(const KRVelkaVersion *other) const;
    bool isGreaterThan(const KRVelkaVersion *other) const;
    bool isGreaterThanOrEqualTo(const KRVelkaVersion *other) const;
    bool isEqual(const KRVelkaVersion *other) const;
    bool operator==(const KRVelkaVersion &other) const { return isEqual(&other); }

    // "major.minor.patch.YYYYMMDDn".
    QString description() const;

    // The archived form: "major", "minor", "patch", "buildNumber", "buildDate".
    QVariantMap archive() const;
    static std::optional<KRVelkaVersion> fromArchive(const QVariantMap &archive);

private:
    KRVelkaVersion() = default;
    // Negative: this comes first; positive: last.
    int compare(const KRVelkaVersion &other) const;

    quint64 m_Major = 0;
    quint64 m_Minor = 0;
    quint64 m_Patch = 0;
    quint64 m_BuildNumber = 0;
    QDateTime m_BuildDate;
};

namespace KR {

// NSBundle(KR) version: the bundle's version string as a version value;
// nothing when it is not one.
std::optional<KRVelkaVersion> version(const KRBundle &bundle = KRBundle::mainBundle());

} // namespace KR
