// KRLinuxSystemClock: the real-time clock and the zone files of this
// system. A time-zone change is reported when what the zone files say
// differs from before (the link's target, the files' contents); the C
// library reads the zone again (tzset) before the report. Main thread only.
#pragma once

#include "platform/KRSystemClock.h"

#include <QByteArray>
#include <QStringList>
#include <memory>

class QObject;

class KRLinuxSystemClock : public KRSystemClock
{
public:
    // The zone files watched; the first is the one the C library reads.
    explicit KRLinuxSystemClock(QStringList zoneFiles = {QStringLiteral("/etc/localtime"),
                                                         QStringLiteral("/etc/timezone")});
    ~KRLinuxSystemClock() override;

    QDateTime currentDate() const override;
    bool start(ChangeBlock changed) override;
    void stop() override;

    // What the zone files say now: equal texts mean the same zone.
    QByteArray zoneFingerprint() const;

private:
    bool armClockTimer();
    void clockTimerReadable();
    void zoneFilesChanged();
    void watchZoneFiles();

    const QStringList m_ZoneFiles;
    ChangeBlock m_Changed;
    std::unique_ptr<QObject> m_Context; // notifier and watcher
    int m_TimerFd = -1;
    QByteArray m_Zone;
};
