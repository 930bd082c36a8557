// UXPersistentData: the "PersistentData" record of the user's defaults: the
// time of the last update and a remembered disk location.
//
//   data.setLastUpdateTimeToNow();
//   if (data.daysFromLastUpdate() > 7) ...
//
// Keys: "LastUpdateTime" (a date, UTC) and "DiskAccessRightsURL" (the
// location's path as bytes). Main thread only.
#pragma once

#include "UX/settings/UXPersistentStorage.h"

#include <QDateTime>
#include <QUrl>
#include <optional>

extern const QString UXPersistentDataKey;     // "PersistentData"
extern const QString UXLastUpdateTimeKey;     // "LastUpdateTime"
extern const QString UXDiskAccessRightsURLKey; // "DiskAccessRightsURL"

class UXPersistentData : public UXPersistentStorage
{
public:
    UXPersistentData();
    explicit UXPersistentData(KRUserDefaults &defaults);
    ~UXPersistentData() override;

    // UXPersistentData(UpdateTime)
    std::optional<QDateTime> lastUpdateTime() const;
    // Nothing removes the key.
    void setLastUpdateTime(const std::optional<QDateTime> &time);
    void setLastUpdateTimeToNow();
    // Whole calendar days from the last update to now (UX::daysBetweenDate,
    // negative when the last update lies ahead); -1 without a last update.
    qint64 daysFromLastUpdate(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

    // UXPersistentData(DiskRights)
    // The remembered local file URL, or nothing (also for stored bytes that
    // name no absolute path).
    std::optional<QUrl> diskAccessRightsURL() const;
    // Nothing, or a URL that is not a local file, removes the key.
    void setDiskAccessRightsURL(const std::optional<QUrl> &url);
};
