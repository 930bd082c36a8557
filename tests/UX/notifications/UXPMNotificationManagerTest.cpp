// The power-adapter notifications with the core's scanner on the fake file
// checker and a power source the test plugs and unplugs.
#include "tests/UX/application/CoreTestSupport.h"

#include "KR/scan/KRFileCheck.h"
#include "KR/sys/KRMountObserver.h"
#include "UX/application/UXPowerAdapterState.h"
#include "UX/application/UXScanner.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "UX/notifications/UXPMNotificationManager.h"
#include "UX/settings/UXConfigPro.h"
#include "app/KRSuiteClients.h"
#include "platform/KRFakePowerSource.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRInstalled.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeFileCheck.h"

namespace {

using FC = fc::ClientMessage;

// The tests find notifications by these titles, so they must equal the manager's texts to the
// letter.
const QString kPaused = QStringLiteral("Scan paused");
const QString kWarning = QStringLiteral("Your computer battery may die shortly");

// Each test calls make() itself, because the power state and the pause setting must be in place
// before the manager exists. After that it drives only the scanner and the power source, and reads
// the result from the fake centre.
class PMNotificationsTest : public CoreTest::SuiteFixture
{
protected:
    void fillDaemon() override
    {
        KRFakeScanScript manual; // scans run until the test ends them
        manual.manual = true;
        manual.steps << KRFakeScanStep::progress(10, 1);
        fcheck->setDefaultScanScript(manual);
    }

    // The order matters: the scanner takes its services from the connected suite, and the setting
    // and the power source are filled in first so that the manager meets them as its starting
    // state and not as a change. With withPower false, power stays null and the manager gets no
    // observer.
    void make(bool onBattery, bool pauseSetting, bool withPower = true)
    {
        connectClients();
        UXScannerPro::Services services{suite->fileCheck, suite->adminRights, mounts, inhibitor,
                                        [](QSet<QString> &paths) { paths << QStringLiteral("/home/u"); }};
        scanner = UXScannerPro::create(config, std::move(services));
        config->setScanPauseIfWorkOnBattery(pauseSetting);
        // battery() takes whether the adapter is connected, hence the negation: onBattery true
        // gives battery(false).
        source->setSources({KRFakePowerSource::battery(!onBattery)});
        if (withPower)
            power = UXPowerAdapterState::create(source);
        manager = UXPMNotificationManager::create({config, scanner, power, [this] { ++popoverOpened; }});
        manager->setEnabled(true);
        KRTest::drainEvents();
    }

    // The manager follows the scanner, so it ends first, and the base class comes last because the
    // scanner works with the suite's services. The null checks cover a test that stopped before
    // make() had built them.
    void TearDown() override
    {
        if (manager)
            manager->terminate();
        if (scanner)
            scanner->terminate();
        CoreTest::SuiteFixture::TearDown();
    }

    // Waits for the scanner to have a process and also for the manager to have noticed it. With
    // the first condition alone, a test could look for notifications before the manager follows
    // the scan.
    bool startScan()
    {
        scanner->startCustomScan({QStringLiteral("/home/u/Downloads")});
        return settle([&] { return scanner->process() != nullptr && manager->isStarted(); });
    }
    // Replacing the sources alone announces nothing; notifyChanged() tells the observers. Once the
    // manager reports the new state, the drain lets the remaining posted work run, so callers may
    // check the notifications directly.
    void plug(bool connected)
    {
        source->setSources({KRFakePowerSource::battery(connected)});
        source->notifyChanged();
        settle([&] { return manager->isPAConnected() == connected; });
        KRTest::drainEvents();
    }
    // Counts the start requests the fake daemon received. A resumed scan sends one more, so a scan
    // that was paused and resumed once gives 2.
    int starts() const { return int(fcheck->records(FC::START_SCAN_REQUEST).size()); }

    std::shared_ptr<KRFakePowerSource> source = std::make_shared<KRFakePowerSource>();
    std::shared_ptr<UXPowerAdapterState> power;
    std::shared_ptr<UXScanner> scanner;
    std::shared_ptr<UXPMNotificationManager> manager;
    // Declared before installed, which takes its raw pointer; as members are destroyed in reverse
    // order, installed goes first and the centre outlives it.
    std::shared_ptr<UXFakeUserNotificationCenter> centre = std::make_shared<UXFakeUserNotificationCenter>();
    KRInstalled<UXUserNotificationCenter> installed{centre.get()};
    int popoverOpened = 0;
};

TEST_F(PMNotificationsTest, OnBatteryWithTheSettingTheScanPausesAndPluggingInResumesIt)
{
    make(true, true);
    ASSERT_TRUE(startScan());
    ASSERT_TRUE(settle([&] { return !centre->shownWithTitle(kPaused).isEmpty(); }));
    EXPECT_TRUE(scanner->isPausedByBattery());
    const UXUserNotificationPtr notification = centre->shown().front();
    EXPECT_EQ(notification->informativeText(), QStringLiteral("It has happened because the computer is on battery power now"));
    EXPECT_EQ(notification->actionButtonTitle(), QStringLiteral("Learn more"));
    EXPECT_EQ(notification->closeButtonTitle(), QStringLiteral("Close"));

    plug(true);
    // plug() has already drained the events, so the withdrawal and the resume can be checked
    // without waiting.
    EXPECT_TRUE(centre->shown().isEmpty()) << "withdrawn";
    EXPECT_FALSE(scanner->isPaused()) << "resumed";
    // The second request reaches the daemon later than the scanner's change of state, so it is
    // waited for.
    EXPECT_TRUE(settle([&] { return starts() == 2; }));
    // delivered() also keeps notifications that were withdrawn. Still 1 means that resuming
    // brought no notification of its own.
    EXPECT_EQ(centre->delivered().size(), 1);

    plug(false); // unplugged again in the same run: warned again
    ASSERT_TRUE(settle([&] { return centre->shownWithTitle(kPaused).size() == 1; }));
    // The button is "Learn more"; clicking it runs the callback given in make(), which counts the
    // openings.
    centre->activate(centre->shown().front(), UXUserNotificationActivationTypeActionButtonClicked);
    EXPECT_EQ(popoverOpened, 1);
}

TEST_F(PMNotificationsTest, WithoutTheSettingAWarningOffersPause)
{
    make(true, false);
    ASSERT_TRUE(startScan());
    ASSERT_TRUE(settle([&] { return !centre->shownWithTitle(kWarning).isEmpty(); }));
    EXPECT_FALSE(scanner->isPaused()) << "the scan goes on";
    UXUserNotificationPtr warning = centre->shown().front();
    EXPECT_EQ(warning->actionButtonTitle(), QStringLiteral("Pause"));

    // A pause from the warning's button counts as a pause by the battery. That is why plugging in
    // below ends it without a call to resume().
    centre->activate(warning, UXUserNotificationActivationTypeActionButtonClicked);
    EXPECT_TRUE(scanner->isPausedByBattery());
    EXPECT_TRUE(centre->shown().isEmpty());
    plug(true);
    EXPECT_FALSE(scanner->isPaused());
}

TEST_F(PMNotificationsTest, UnpluggingDuringAScanAndAPauseByTheUser)
{
    make(false, false);
    ASSERT_TRUE(startScan());
    EXPECT_TRUE(centre->delivered().isEmpty()) << "on mains";
    plug(false);
    // shownWithTitle() looks only at what is on screen, and delivered() was empty before, so this
    // one warning comes from the unplugging.
    ASSERT_EQ(centre->shownWithTitle(kWarning).size(), 1) << "shown when unplugged";

    scanner->pause(); // the user pauses: withdrawn
    ASSERT_TRUE(settle([&] { return centre->shown().isEmpty(); }));
    // The computer is still on battery and the scan runs again, yet the count stays 1: resuming
    // alone does not repeat the warning.
    scanner->resume();
    KRTest::drainEvents();
    EXPECT_EQ(centre->delivered().size(), 1) << "not again in this run";

    // Plugging in and out makes the warning due again within the same scan, in contrast to the
    // resume above.
    plug(true);
    plug(false);
    ASSERT_EQ(centre->shown().size(), 1);
    scanner->stop(); // the scan ends: withdrawn
    ASSERT_TRUE(settle([&] { return centre->shown().isEmpty(); }));
}

TEST_F(PMNotificationsTest, OffOrWithoutAPowerObserverNothingIsShownOrPaused)
{
    // The source does report a battery here, but the manager has no observer to learn it from and
    // so takes the adapter as connected, even with the pause setting on.
    make(true, true, false);
    EXPECT_TRUE(manager->isPAConnected()) << "no observer: on mains";
    ASSERT_TRUE(startScan());
    KRTest::drainEvents();
    EXPECT_FALSE(scanner->isPaused());
    EXPECT_TRUE(centre->delivered().isEmpty());
    manager->terminate();

    // This manager has a real observer on the same battery and the scan from above still runs, so
    // only the missing setEnabled(true) keeps it silent. The empty last argument is the popover
    // callback.
    manager = UXPMNotificationManager::create({config, scanner, UXPowerAdapterState::create(source), {}});
    KRTest::drainEvents();
    EXPECT_TRUE(centre->delivered().isEmpty()) << "switched off";
    EXPECT_FALSE(scanner->isPaused());
}

} // namespace
