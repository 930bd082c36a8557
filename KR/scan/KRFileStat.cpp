#include "KR/scan/KRFileStat.h"

#include "base/KRLog.h"


namespace {
QDateTime dateFromSeconds(quint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
}
} // namespace

KRFileStat::KRFileStat(const vk::FileStat &stat)
    : m_Size(stat.size()), m_CTime(dateFromSeconds(stat.ctime())), m_MTime(dateFromSeconds(stat.mtime())),
      m_UID(stat.uid()), m_GID(stat.gid())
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
    properties.insert(QStringLiteral("UID"), m_UID);
    properties.insert(QStringLiteral("GID"), m_GID);
    return properties;
}

QString KRFileStat::description() const
{
    return KRLogDescription(properties());
}
