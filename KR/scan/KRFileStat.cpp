/*
 * Copies a protobuf file-statistics message into a value object, keeping absent times and owners
 * distinguishable from real ones, and renders that value as a property map and as log text.
 */
#include "KR/scan/KRFileStat.h"

#include "base/KRLog.h"


namespace {
QDateTime dateFromSeconds(bool present, quint64 seconds)
{
    // Presence is passed separately because 0 seconds is a valid time, 1970-01-01 UTC; only an
    // absent field gives the invalid date that properties() leaves out.
    return present ? QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC) : QDateTime();
}
} // namespace

KRFileStat::KRFileStat(const vk::FileStat &stat)
    : m_Size(stat.size()), m_CTime(dateFromSeconds(stat.has_ctime(), stat.ctime())),
      m_MTime(dateFromSeconds(stat.has_mtime(), stat.mtime())), m_UID(stat.has_uid() ? stat.uid() : kNotTold),
      m_GID(stat.has_gid() ? stat.gid() : kNotTold)
{
}

QVariantMap KRFileStat::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("Size"), m_Size);
    if (m_CTime.isValid())
        properties.insert(QStringLiteral("CTime"), m_CTime);
    if (m_MTime.isValid())
        properties.insert(QStringLiteral("MTime"), m_MTime);
    if (const auto user = uid())
        properties.insert(QStringLiteral("UID"), *user);
    if (const auto group = gid())
        properties.insert(QStringLiteral("GID"), *group);
    return properties;
}

QString KRFileStat::description() const
{
    return KRLogDescription(properties());
}
