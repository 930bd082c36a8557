// KRFakeSystemClock: a wall clock set by the test. Between settings it runs
// with the installed scheduler's clock, so a KRFakeScheduler's advance()
// moves it too.
//
//   KRFakeScheduler scheduler;
//   auto clock = std::make_shared<KRFakeSystemClock>(QDateTime(QDate(2024, 3, 24), QTime(10, 0), Qt::UTC));
//   scheduler.advance(30);           // currentDate() is 30 s later
//   clock->setClock(date);           // as if the user set the clock: reported
//   clock->changeTimeZone();         // reported
//
// Reports run at once, when started. Main thread only.
#pragma once

#include "platform/KRSystemClock.h"

class KRFakeSystemClock : public KRSystemClock
{
public:
    explicit KRFakeSystemClock(const QDateTime &date = QDateTime::currentDateTimeUtc());

    QDateTime currentDate() const override;
    bool start(ChangeBlock changed) override;
    void stop() override { m_Changed = nullptr; }

    // Moves the clock without a report (time passing).
    void setCurrentDate(const QDateTime &date);
    // Moves it and reports a set clock.
    void setClock(const QDateTime &date);
    // Reports a new time zone.
    void changeTimeZone();
    bool isStarted() const { return static_cast<bool>(m_Changed); }

private:
    void report(Change change);

    QDateTime m_Date;
    double m_Anchor; // the scheduler's clock when m_Date was set
    ChangeBlock m_Changed;
};
