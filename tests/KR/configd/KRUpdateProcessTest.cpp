/*
 * Feeds hand-built vk::UpdateInfo messages to a KRUpdateProcessPro and checks the state it derives
 * from them. Three helpers build messages for a given stage, with or without byte counters, and
 * the tests push them through update(). Progress in a message means a running update, and a
 * message without it ends the run and may carry the result of the last attempt. A subscriber's
 * first call waits for the event loop, while calls caused by a change come at once, so the
 * expected counts depend on where drainEvents() stands.
 */
#include "KR/configd/KRUpdateProcess.h"
#include "KR/vk/NSError+KRComponent.h"
#include "schema/update.pb.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Sets the stage but neither the check nor the download part. Used directly, it gives the cases
// where a stage arrives without its counters.
vk::UpdateInfo progressAt(vk::UpdateProgress::Stage stage)
{
    vk::UpdateInfo info;
    info.set_use_global_system(false);
    info.mutable_progress()->set_stage(stage);
    info.mutable_progress()->set_attempt_id(1);
    return info;
}

// Checking fills the first 30 percent of the bar: 50 of 200 bytes is 0.25 * 30 = 7.5.
vk::UpdateInfo checking(quint32 checked, quint32 total)
{
    vk::UpdateInfo info = progressAt(vk::UpdateProgress::CHECKING);
    info.mutable_progress()->mutable_check()->set_bytes_checked(checked);
    info.mutable_progress()->mutable_check()->set_bytes_to_check(total);
    return info;
}

// Downloading fills the 70 percent above checking: 1 of 4 bytes is 30 + 0.25 * 70 = 47.5, and 0 of
// 4 is exactly 30.
vk::UpdateInfo downloading(quint32 processed, quint32 total)
{
    vk::UpdateInfo info = progressAt(vk::UpdateProgress::DOWNLOADING);
    auto *download = info.mutable_progress()->mutable_download();
    download->set_bytes_processed(processed);
    download->set_bytes_to_process(total);
    return info;
}

TEST(KRUpdateProcess, ProgressOfEachStage)
{
    // One message and the percentage expected from it. A zero total must not be divided by: it
    // leaves the bar at the start of its stage, 0 for checking and 30 for downloading. More bytes
    // than the total, 9 of 4, stop at 100.
    struct Case
    {
        const char *name;
        vk::UpdateInfo info;
        double progress;
    };
    // Has progress but no stage. The process must still count as running, because the presence of
    // progress decides that and not the stage.
    vk::UpdateInfo noStage;
    noStage.mutable_progress()->set_attempt_id(1);
    const Case cases[] = {
        {"checking 50 of 200", checking(50, 200), 7.5},
        {"checking of nothing", checking(5, 0), 0},
        {"checking without its message", progressAt(vk::UpdateProgress::CHECKING), 0},
        {"downloading 1 of 4", downloading(1, 4), 47.5},
        {"downloading none yet", downloading(0, 4), 30},
        {"downloading of a zero total", downloading(7, 0), 30},
        {"downloading more than the total", downloading(9, 4), 100},
        {"downloading without its message", progressAt(vk::UpdateProgress::DOWNLOADING), 0},
        {"installing", progressAt(vk::UpdateProgress::INSTALLING), 100},
        {"preparing", progressAt(vk::UpdateProgress::PREPARING), 0},
        {"no stage", noStage, 0},
    };
    for (const Case &c : cases) {
        // A new process for each case, so no state carries over from the case before.
        KRUpdateProcessPro process;
        int fired = 0;
        auto slot = process.subscribe([&] { ++fired; });
        process.update(c.info);
        EXPECT_DOUBLE_EQ(process.progress(), c.progress) << c.name;
        EXPECT_TRUE(process.isRunning()) << c.name;
        EXPECT_FALSE(process.isFinished()) << c.name;
        // The event loop has not run here, so the subscriber's deferred first call is still
        // pending and the one call counted comes from update() itself.
        EXPECT_EQ(fired, 1) << c.name << ": the signal fires at once";
    }
}

TEST(KRUpdateProcess, AnAttemptWithoutProgressEndsTheProcess)
{
    KRUpdateProcessPro process;
    // The process has to be running first, or the finished state below would prove nothing.
    process.update(downloading(1, 2));
    ASSERT_TRUE(process.isRunning());

    vk::UpdateInfo info;
    info.set_last_success_time(1600000000);
    info.mutable_last_attempt()->set_time(1700000000);
    // An exit code other than success becomes the last error, in the KRVKErrorDomain domain and
    // with the code unchanged.
    info.mutable_last_attempt()->set_exit_code(vk::EC_NOT_READY);
    process.update(info);
    EXPECT_FALSE(process.isRunning());
    EXPECT_TRUE(process.isFinished());
    EXPECT_EQ(process.progress(), 0);
    ASSERT_TRUE(process.lastError());
    EXPECT_EQ(process.lastError()->domain(), KRVKErrorDomain);
    EXPECT_EQ(process.lastError()->code(), vk::EC_NOT_READY);
    EXPECT_EQ(process.lastTryTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(process.lastSuccessTime(), QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));

    // Fields a later message lacks keep their values.
    vk::UpdateInfo bare;
    process.update(bare);
    EXPECT_EQ(process.lastTryTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_TRUE(process.lastError());
}

// Follows one subscriber through the whole life of a process. The calls add up to three: the
// deferred first one, the download message and setError().
TEST(KRUpdateProcess, SubscribeInterruptAndSetError)
{
    KRUpdateProcessPro process;
    int fired = 0;
    auto slot = process.subscribe([&] { ++fired; });
    EXPECT_EQ(fired, 0);
    KRTest::drainEvents();
    EXPECT_EQ(fired, 1) << "a new subscriber is called once on a later turn";

    process.interrupt(); // no block: nothing happens
    int interrupts = 0;
    // The block gets the process it was set on, so one block can tell several processes apart.
    // Stopping the update is left to the block: the process still runs after interrupt().
    process.setInterruptBlock([&](KRUpdateProcess &target) {
        EXPECT_EQ(&target, &process);
        ++interrupts;
    });
    process.update(downloading(1, 2));
    process.interrupt();
    EXPECT_EQ(interrupts, 1);
    EXPECT_TRUE(process.isRunning()) << "interrupt changes nothing itself";

    // An error set from outside ends a running process just as a message without progress does:
    // finished, and progress back to 0.
    process.setError(KR::errorWithVKErrorCode(vk::EC_CANCELED));
    EXPECT_TRUE(process.isFinished());
    EXPECT_EQ(process.progress(), 0);
    ASSERT_TRUE(process.error());
    EXPECT_EQ(process.error()->code(), vk::EC_CANCELED);
    EXPECT_EQ(fired, 3);
    const QVariantMap properties = process.properties();
    EXPECT_EQ(properties.value(QStringLiteral("Finished")).toString(), QStringLiteral("Yes"));
    EXPECT_TRUE(properties.contains(QStringLiteral("Error")));
    // Clearing the error removes the key from the properties instead of leaving an empty value
    // there.
    process.setError(std::nullopt);
    EXPECT_FALSE(process.properties().contains(QStringLiteral("Error")));
}

} // namespace

// Nothing is known to run before the first information and after the
// daemon went: no "Updating" drawn from silence.
TEST(KRUpdateProcess, NoInformationIsNoRunningUpdate)
{
    KRUpdateProcessPro process;
    int fired = 0;
    auto slot = process.subscribe([&] { ++fired; });
    KRTest::drainEvents();
    EXPECT_FALSE(process.isRunning());
    EXPECT_TRUE(process.isFinished()) << "never told of an update";

    // Losing the daemon while nothing runs changes no state, so the count stays at the one
    // deferred call.
    process.lost();
    EXPECT_EQ(fired, 1) << "nothing changed";
    process.update(downloading(1, 2));
    ASSERT_FALSE(process.isFinished());
    // Here the loss does end a running update and is signalled: deferred call, update and loss
    // make three.
    process.lost();
    EXPECT_TRUE(process.isFinished());
    EXPECT_FALSE(process.isRunning());
    EXPECT_EQ(process.progress(), 0);
    EXPECT_EQ(fired, 3);
}
