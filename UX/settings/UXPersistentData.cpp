/*
 * Keeps an update time and a file location as entries of one persistent storage. Each getter
 * checks the stored type and content and returns nothing when they do not fit, while each setter
 * removes the entry when given nothing usable. The other time methods go through this pair.
 */
#include "UX/settings/UXPersistentData.h"

#include "UX/text/NSDate+UX.h"

#include <QDir>
#include <QFile>

const QString UXPersistentDataKey = QStringLiteral("PersistentData");
const QString UXLastUpdateTimeKey = QStringLiteral("LastUpdateTime");
const QString UXDiskAccessRightsURLKey = QStringLiteral("DiskAccessRightsURL");

UXPersistentData::UXPersistentData() : UXPersistentStorage(UXPersistentDataKey) {}

UXPersistentData::UXPersistentData(KRUserDefaults &defaults) : UXPersistentStorage(UXPersistentDataKey, defaults) {}

UXPersistentData::~UXPersistentData() = default;

std::optional<QDateTime> UXPersistentData::lastUpdateTime() const
{
    const QVariant stored = objectForKey(UXLastUpdateTimeKey);
    // The exact type is required because QVariant would also convert other types, such as text, to
    // a date.
    if (stored.typeId() != QMetaType::QDateTime || !stored.toDateTime().isValid())
        return std::nullopt;
    return stored.toDateTime().toUTC();
}

void UXPersistentData::setLastUpdateTime(const std::optional<QDateTime> &time)
{
    if (!time || !time->isValid()) {
        removeObjectForKey(UXLastUpdateTimeKey);
        return;
    }
    // Stored in UTC: 14:00 at +02:00 is kept as 12:00.
    setObject(time->toUTC(), UXLastUpdateTimeKey);
}

void UXPersistentData::setLastUpdateTimeToNow()
{
    setLastUpdateTime(QDateTime::currentDateTimeUtc());
}

qint64 UXPersistentData::daysFromLastUpdate(const QDateTime &now) const
{
    const auto last = lastUpdateTime();
    // -1 means that no valid time is stored.
    return last ? UX::daysBetweenDate(*last, now) : -1;
}

std::optional<QUrl> UXPersistentData::diskAccessRightsURL() const
{
    const QVariant stored = objectForKey(UXDiskAccessRightsURLKey);
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QString path = QFile::decodeName(stored.toByteArray());
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

void UXPersistentData::setDiskAccessRightsURL(const std::optional<QUrl> &url)
{
    if (!url || !url->isLocalFile() || url->toLocalFile().isEmpty()) {
        removeObjectForKey(UXDiskAccessRightsURLKey);
        return;
    }
    setObject(QFile::encodeName(url->toLocalFile()), UXDiskAccessRightsURLKey);
}
