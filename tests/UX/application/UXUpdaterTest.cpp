// The updater controller over the configuration-daemon client and the fake
// daemon: the state table in calendar days, the results of updates, a
// refused start, and the clock and time-zone changes.
#include "tests/UX/application/CoreTestSupport.h"

#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRUpdateProcess.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/application/UXUpdater.h"
#include "UX/settings/UXPersistentData.h"
#include "app/KRSuiteClients.h"
#include "platform/KRFakeSystemClock.h"
#include "schema/update.pb.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeConfigD.h"

#include <QTimeZone>

#include <cstdlib>
#include <ctime>

namespace {

using Request = vk::Public2ConfigdMessage;

// The process's time zone for one test.
class TimeZoneScope
{
public:
    // The old value is saved before it is replaced, and the flag is kept beside it because an
    // empty TZ and an unset one are different. The C library keeps its own copy of the zone, so
    // tzset must follow each change of the variable.
    explicit TimeZoneScope(const char *zone) : m_Saved(qgetenv("TZ")), m_HadValue(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZoneScope()
    {
        if (m_HadValue)
            qputenv("TZ", m_Saved);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray m_Saved;
    bool m_HadValue;
};

// Builds a report with no progress, which is what makes it a finished one. Without a code there is
// no last attempt and tryTime is ignored; without a success time that field stays unset, which is
// not the same as zero.
vk::UpdateInfo finished(std::optional<vk::ErrorCode> code, quint64 tryTime, std::optional<quint64> successTime)
{
    vk::UpdateInfo info;
    info.set_use_global_system(false);
    if (successTime)
        info.set_last_success_time(*successTime);
    if (code) {
        vk::UpdateResult *attempt = info.mutable_last_attempt();
        attempt->set_attempt_id(1);
        attempt->set_time(tryTime);
        attempt->set_exit_code(*code);
        attempt->set_originator(vk::APP_MAC_GUI);
    }
    return info;
}

// Keeps what the given report says of earlier updates and adds progress, whose presence alone
// marks a run. Its attempt id 2 differs from the 1 that finished() uses.
vk::UpdateInfo running(const vk::UpdateInfo &rest)
{
    vk::UpdateInfo info = rest;
    vk::UpdateProgress *progress = info.mutable_progress();
    progress->set_stage(vk::UpdateProgress::CHECKING);
    progress->set_attempt_id(2);
    progress->set_originator(vk::APP_MAC_GUI);
    return info;
}

// Turns the daemon's seconds into a UTC time. QDateTime compares instants, so the result can be
// checked against times in other zones.
QDateTime seconds(quint64 value)
{
    return QDateTime::fromSecsSinceEpoch(qint64(value), Qt::UTC);
}

class UpdaterFixture : public CoreTest::SuiteFixture
{
protected:
    // Runs before the clients connect, so the first state they receive is already a finished one.
    // Otherwise the wait in makeUpdater would depend on the base fixture's data.
    void fillDaemon() override
    {
        CoreTest::SuiteFixture::fillDaemon();
        configd->setUpdateInfo(finished(std::nullopt, 0, std::nullopt)); // never updated, nothing running
    }

    // The order matters: the client must exist before the updater is made over it, and the first
    // report and the subscription's first call must be over before the count is set to zero. From
    // then on signalCount holds only what the test itself causes.
    void makeUpdater()
    {
        connectClients();
        updater = UXUpdaterPro::create(persistentData, suite->configD, {center, systemClock});
        subscriptions += updater->subscribe([this] { ++signalCount; });
        ASSERT_TRUE(settle([&] { return updater->process()->isFinished(); }));
        KRTest::drainEvents();
        signalCount = 0;
    }

    // The daemon reports the update state; waits until the client has it.
    void report(const vk::UpdateInfo &info)
    {
        configd->setUpdateInfo(info);
        const auto &process = suite->configD->updateProcess();
        // With a last attempt in the report, its time must have arrived too. Two finished reports
        // with the same try time look alike here, and the wait for the second would end at once,
        // so callers give each one a new time.
        ASSERT_TRUE(settle([&] {
            return process->isRunning() == info.has_progress()
                && (!info.has_last_attempt() || process->lastTryTime() == seconds(info.last_attempt().time()));
        }));
    }

    void TearDown() override
    {
        // The updater is let go first, as it was built on the suite's client and the fixture's
        // clock.
        updater.reset();
        CoreTest::SuiteFixture::TearDown();
    }

    std::shared_ptr<UXUpdaterPro> updater;
    int signalCount = 0;
};

TEST_F(UpdaterFixture, TheStateCountsCalendarDaysInTheSystemsTimeZone)
{
    // Set before the updater is made, and in force until the test ends, so that every day count
    // below is taken in this zone.
    TimeZoneScope berlin("Europe/Berlin");
    makeUpdater();
    EXPECT_EQ(updater->state(), UXUpdaterStateNeverUpdated);
    const QTimeZone zone("Europe/Berlin");
    persistentData->setLastUpdateTime(QDateTime(QDate(2024, 3, 24), QTime(10, 0), zone));
    // The limit is seven calendar days with the time of day counted. From 24 March 10:00 to 31
    // March 10:00 only 167 hours pass, which in blocks of 24 hours would be 6 days, yet the update
    // is out of date; at 09:00 on 31 March the seventh day is not complete.
    struct Case
    {
        QDateTime now;
        unsigned state;
    } cases[] = {
        // Summer time begins on 31 March: 6 days 23 hours pass, but 7 days on the calendar.
        {QDateTime(QDate(2024, 3, 31), QTime(10, 0), zone), UXUpdaterStateOutOfDate},
        {QDateTime(QDate(2024, 3, 31), QTime(9, 0), zone), UXUpdaterStateUpToDate},
        {QDateTime(QDate(2024, 3, 24), QTime(10, 0), zone), UXUpdaterStateUpToDate},
        {QDateTime(QDate(2024, 4, 20), QTime(10, 0), zone), UXUpdaterStateOutOfDate},
        // The clock set back: the last update lies ahead.
        {QDateTime(QDate(2024, 3, 20), QTime(10, 0), zone), UXUpdaterStateNeverUpdated},
    };
    for (const Case &c : cases) {
        // Only the clock moves between the rows. The state is worked out from the current date
        // when it is asked for, so no signal has to be awaited.
        systemClock->setCurrentDate(c.now);
        EXPECT_EQ(updater->state(), c.state) << c.now.toString(Qt::ISODate).toStdString();
    }

    // While the daemon reports progress: updating, whatever the age.
    report(running(finished(std::nullopt, 0, std::nullopt)));
    // The clock still stands at 20 March, where the age alone gave "never updated", so progress is
    // seen to come before the age.
    EXPECT_EQ(updater->state(), UXUpdaterStateUpdating);
}

TEST_F(UpdaterFixture, TheResultOfAnUpdateDecidesTheMarkTheTimeAndTheError)
{
    makeUpdater();
    systemClock->setCurrentDate(seconds(1'700'000'000));
    // The three candidate times all differ, so the recorded one tells where it came from: the try,
    // the daemon's last success or the earlier record. All lie within 10,000 seconds of the clock,
    // so age cannot make the state out of date and only the result counts.
    const quint64 success = 1'699'990'000;
    const quint64 recorded = 1'699'995'000;
    persistentData->setLastUpdateTime(seconds(recorded));
    enum Time { Tried, Succeeded, Kept };
    // A completed or terminated update records its try time; a cancelled or failed one takes the
    // daemon's last success, or keeps the record if there is none. The time may therefore go back:
    // the third row records 1,699,999,003 and the fourth returns to 1,699,990,000.
    struct Case
    {
        vk::ErrorCode code;
        bool hasSuccessTime;
        bool scheduled;
        Time lastUpdate;
        unsigned state;
    } cases[] = {
        // The daemon knows no success yet: a missing time keeps the one recorded.
        {vk::EC_CANCELED, false, true, Kept, UXUpdaterStateUpToDate},
        {vk::EC_NETWORK_ERROR, false, false, Kept, UXUpdaterStateFailed},
        {vk::EC_OK, true, true, Tried, UXUpdaterStateUpToDate},
        {vk::EC_CANCELED, true, true, Succeeded, UXUpdaterStateUpToDate},
        {vk::EC_APP_TERMINATED, true, true, Tried, UXUpdaterStateUpToDate},
        {vk::EC_NETWORK_ERROR, true, false, Succeeded, UXUpdaterStateFailed},
    };
    quint64 tryTime = 1'699'999'000;
    for (const Case &c : cases) {
        // A new time for each row makes report() wait for this row's result instead of accepting
        // the one before.
        ++tryTime;
        SCOPED_TRACE(c.code);
        // Read before the start, since the rows that keep the time are compared with it.
        const auto before = persistentData->lastUpdateTime();
        // With the mark known to be off, a mark found after the report was set by the result. The
        // network error is the code that leaves it off.
        updater->start(); // clears the mark
        EXPECT_FALSE(updater->process()->isScheduled());
        report(finished(c.code, tryTime, c.hasSuccessTime ? std::optional(success) : std::nullopt));
        EXPECT_EQ(updater->process()->isScheduled(), c.scheduled);
        const std::optional<QDateTime> expected = c.lastUpdate == Tried       ? seconds(tryTime)
                                                  : c.lastUpdate == Succeeded ? seconds(success)
                                                                              : before;
        EXPECT_EQ(persistentData->lastUpdateTime(), expected);
        EXPECT_EQ(updater->state(), c.state);
        if (c.state == UXUpdaterStateFailed) {
            ASSERT_TRUE(updater->error()) << "the last error when the process has none";
            EXPECT_EQ(KR::vkErrorCode(*updater->error()), c.code);
            EXPECT_EQ(updater->failureTime(), seconds(tryTime)) << "the daemon's try";
        } else {
            EXPECT_FALSE(updater->failureTime());
        }
    }
    EXPECT_EQ(persistentData->lastUpdateTime(), seconds(success));
    EXPECT_GE(configd->records(Request::START_UPDATE_REQUEST).size(), 6);
}

TEST_F(UpdaterFixture, ARefusedStartShowsAsFailedUntilTheNextRunClearsIt)
{
    makeUpdater();
    systemClock->setCurrentDate(seconds(1'700'000'000));
    // The difference is 1,000,000 seconds, a little over 11 days, so the state is out of date
    // before the start and the change to failed can be seen.
    persistentData->setLastUpdateTime(seconds(1'699'000'000)); // 11 days
    EXPECT_EQ(updater->state(), UXUpdaterStateOutOfDate);
    // The refusal stays in force for every start until it is lifted below.
    configd->setError(Request::START_UPDATE_REQUEST, vk::EC_NOT_AUTHORIZED);
    updater->start();
    const QDateTime refusedAt = systemClock->currentDate();
    ASSERT_TRUE(settle([&] { return updater->state() == UXUpdaterStateFailed; }));
    EXPECT_EQ(KR::vkErrorCode(*updater->error()), vk::EC_NOT_AUTHORIZED);
    EXPECT_EQ(updater->failureTime(), refusedAt) << "a refused start is tried when it is asked for";
    EXPECT_GE(signalCount, 1);

    // A controller made later (a new core's) tells the same failed update,
    // whatever the time; another refused start is another one.
    systemClock->setCurrentDate(refusedAt.addSecs(90));
    // Both controllers share the client's update process, where the refusal and its time are kept.
    // The clock is now 90 seconds on, so a controller that took its own time would give another
    // failure time.
    auto later = UXUpdaterPro::create(persistentData, suite->configD, {center, systemClock});
    ASSERT_TRUE(settle([&] { return later->state() == UXUpdaterStateFailed; }));
    EXPECT_EQ(later->error(), updater->error());
    EXPECT_EQ(later->failureTime(), refusedAt);
    // Retired so that only the first controller reacts to the starts that follow.
    later->retire();
    updater->start();
    // The start drops the earlier error at once, so this wait cannot be met by the old refusal.
    ASSERT_TRUE(settle([&] { return updater->state() == UXUpdaterStateFailed; }));
    EXPECT_EQ(updater->failureTime(), refusedAt.addSecs(90));

    // The next start is answered; the update runs and succeeds.
    configd->setError(Request::START_UPDATE_REQUEST, std::nullopt);
    updater->start();
    EXPECT_FALSE(updater->error()) << "cleared at the start";
    report(running(finished(std::nullopt, 0, std::nullopt)));
    EXPECT_EQ(updater->state(), UXUpdaterStateUpdating);
    EXPECT_FALSE(updater->process()->error()) << "a new run clears the refusal";
    const auto starts = configd->records(Request::START_UPDATE_REQUEST).size();
    updater->start(); // running: nothing is sent
    // That nothing was sent can be checked only after the daemon has taken in whatever came
    // before, hence the barrier ahead of the count.
    ASSERT_TRUE(configDBarrier());
    EXPECT_EQ(configd->records(Request::START_UPDATE_REQUEST).size(), starts);

    report(finished(vk::EC_OK, 1'700'000'000, 1'700'000'000));
    EXPECT_EQ(updater->state(), UXUpdaterStateUpToDate);
    EXPECT_FALSE(updater->error());
    EXPECT_EQ(persistentData->lastUpdateTime(), seconds(1'700'000'000));

    // Two starts before an answer: the first request is let go, not failed.
    const auto sent = configd->records(Request::START_UPDATE_REQUEST).size();
    updater->start();
    updater->start();
    // Both requests do reach the daemon. Draining afterwards lets late answers come in, so an
    // error from the replaced request would show.
    ASSERT_TRUE(settle([&] { return configd->records(Request::START_UPDATE_REQUEST).size() == sent + 2; }));
    KRTest::drainEvents();
    EXPECT_FALSE(updater->process()->error());
    EXPECT_EQ(updater->state(), UXUpdaterStateUpToDate);
}

// An update said to run is not shown running once the daemon is gone.
TEST_F(UpdaterFixture, ADaemonGoneMidUpdateLeavesNoUpdateRunning)
{
    makeUpdater();
    EXPECT_NE(updater->state(), UXUpdaterStateUpdating);
    report(running(finished(std::nullopt, 0, std::nullopt)));
    EXPECT_EQ(updater->state(), UXUpdaterStateUpdating);
    configd->stop();
    // The end of the connection is noticed on a later turn. The run must end on the client's side,
    // since no further report can arrive to say so.
    ASSERT_TRUE(settle([&] { return updater->state() != UXUpdaterStateUpdating; }));
    EXPECT_FALSE(suite->configD->updateProcess()->isRunning());
    EXPECT_EQ(updater->process()->progress(), 0);
}

TEST_F(UpdaterFixture, ClockAndTimeZoneChangesSignalOnALaterTurn)
{
    makeUpdater();
    systemClock->setClock(seconds(1'800'000'000));
    EXPECT_EQ(signalCount, 0) << "not inside the notification";
    KRTest::drainEvents();
    EXPECT_EQ(signalCount, 1);
    systemClock->changeTimeZone();
    KRTest::drainEvents();
    EXPECT_EQ(signalCount, 2);

    // A replaced core's updater stops listening and leaves the update alone.
    report(running(finished(std::nullopt, 0, std::nullopt)));
    // Signals from the report just taken in are used up before the count is reset; left pending,
    // they could be mistaken for signals after retire.
    KRTest::drainEvents();
    signalCount = 0;
    updater->retire();
    systemClock->changeTimeZone();
    report(finished(vk::EC_OK, 1'800'000'000, 1'800'000'000));
    ASSERT_TRUE(configDBarrier()); // the report is taken in too
    EXPECT_EQ(signalCount, 0);
    EXPECT_TRUE(configd->records(Request::STOP_UPDATE_REQUEST).isEmpty());
}

TEST_F(UpdaterFixture, TerminateInterruptsARunningUpdate)
{
    makeUpdater();
    // A terminate with nothing running leaves the updater usable, as the second call below still
    // sends its request.
    updater->terminate(); // nothing runs: nothing sent
    report(running(finished(std::nullopt, 0, std::nullopt)));
    ASSERT_TRUE(configDBarrier());
    EXPECT_TRUE(configd->records(Request::STOP_UPDATE_REQUEST).isEmpty());
    updater->terminate();
    EXPECT_TRUE(settle([&] { return configd->records(Request::STOP_UPDATE_REQUEST).size() == 1; }));
}

} // namespace
