// KRSystemClock: the wall clock, and the word that it was set or that the
// system's time zone changed.
//
//   auto clock = KRSystemClock::createSystemClock();
//   const QDateTime now = clock->currentDate();
//   clock->startPosting(KRNotificationCenter::defaultCenter()); // the two notifications below
//
// Changes are reported on the loop of the thread that started the clock,
// never inside start(). Posting them to a notification centre puts them
// under KRSystemClockDidChangeNotification and
// KRSystemTimeZoneDidChangeNotification, with no sender.
//
// The system clock (KRLinuxSystemClock) learns of a set clock from a timer
// that the kernel cancels when the real-time clock jumps (timerfd with
// TFD_TIMER_CANCEL_ON_SET), and of a new time zone from the zone files
// (/etc/localtime, /etc/timezone) changing. KRFakeSystemClock is set by
// tests. Main thread only.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class KRNotificationCenter;

extern const QString KRSystemClockDidChangeNotification;    // "NSSystemClockDidChangeNotification"
extern const QString KRSystemTimeZoneDidChangeNotification; // "NSSystemTimeZoneDidChangeNotification"

class KRSystemClock
{
public:
    enum Change { ClockDidChange, TimeZoneDidChange };
    using ChangeBlock = std::function<void(Change change)>;

    virtual ~KRSystemClock();

    // Now, in UTC.
    virtual QDateTime currentDate() const = 0;
    // Starts reporting changes; false when they cannot be watched.
    virtual bool start(ChangeBlock changed) = 0;
    // Stops reporting at once.
    virtual void stop() = 0;

    // start() with a block that posts each change to the centre.
    bool startPosting(const std::shared_ptr<KRNotificationCenter> &center);
    static QString notificationName(Change change);

    static std::shared_ptr<KRSystemClock> createSystemClock();
};
