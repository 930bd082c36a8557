// The footer against a file checker that holds two threats but does not
// deliver them: silent, garbage, a length it cannot take, a truncated or
// unreadable message, a closed connection. No count at 15 s nor at 25 s,
// and the count once the daemon behaves.
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXCore.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "app/KRSuiteClients.h"
#include "tests/UX/application/CoreTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include "schema/fcheck_client_ipc.pb.h"

#include <gtest/gtest.h>

namespace {

// Drives a real popover core and footer against a fake file checker and asks what the footer's
// button shows when the threat list does not arrive properly. SetUp plants two threats, connects
// the clients, and only then builds the core and the popover, so the first list can bring a count
// of 2. TearDown undoes this in reverse: the popover is terminated and released before the core it
// was given, and the base fixture goes last. The test moves time through the fixture's clock with
// runFor, while settle waits for a condition to hold.
class DaemonAwayFooterTest : public CoreTest::SuiteFixture
{
protected:
    void SetUp() override
    {
        CoreTest::SuiteFixture::SetUp();
        fcheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/held/one")));
        fcheck->addThreat(KRFakeFileCheck::makeThreat(QStringLiteral("/held/two")));
        connectClients();
        core = UXCorePro::create(config, persistentData, services());
        UXPopoverControllerPro::Services popoverServices;
        popoverServices.statusBar = std::make_shared<UXFakeStatusBar>();
        popoverServices.configD = suite->configD;
        popover = UXPopoverControllerPro::create(popoverServices);
        popover->setCore(core);
    }
    void TearDown() override
    {
        if (popover)
            popover->terminate();
        popover.reset();
        if (core)
            core->terminate();
        core.reset();
        CoreTest::SuiteFixture::TearDown();
    }

    UXPopoverButton &button() const { return *popover->footerButton(); }
    bool shows(const QString &count) const { return button().additionalTitle() == count; }
    // Lets the test clock run to `seconds` after now, the loop turning.
    void runFor(double seconds)
    {
        // Steps of 0.25 s are exact in binary, so 15 s is 60 steps with no drift. Events are
        // drained before each step, so a timer armed by one delivery exists before time moves on;
        // the last drain delivers what the final step set off.
        for (double passed = 0; passed < seconds; passed += 0.25) {
            KRTest::drainEvents();
            clock.advance(0.25);
        }
        KRTest::drainEvents();
    }

    std::shared_ptr<UXCorePro> core;
    std::shared_ptr<UXPopoverControllerPro> popover;
};


TEST_F(DaemonAwayFooterTest, NoCountWhileTheThreatListDoesNotCome)
{
    // The count must be up first; otherwise its absence below would prove nothing.
    ASSERT_TRUE(settle([&] { return shows(QStringLiteral("2")); }));
    struct Case
    {
        const char *what;
        KRFakeFileCheckFault::Kind kind;
        quint32 length = 0;
    };
    // The shift is done on an unsigned value, as 31 places would run into the sign bit of an int.
    const Case cases[] = {
        {"silent", KRFakeFileCheckFault::Drop},
        {"garbage", KRFakeFileCheckFault::Garbage},
        {"a length too long", KRFakeFileCheckFault::Oversize},
        {"a length of 2^31", KRFakeFileCheckFault::Oversize, quint32(1) << 31},
        {"a length of 2^32-1", KRFakeFileCheckFault::Oversize, 0xffffffffu},
        {"a truncated message", KRFakeFileCheckFault::Truncated},
        {"closes at once", KRFakeFileCheckFault::Close},
        {"an empty packet", KRFakeFileCheckFault::ZeroLength},
        {"a tag it does not know", KRFakeFileCheckFault::UnknownTag},
        {"no tag", KRFakeFileCheckFault::MissingTag},
    };
    for (const Case &c : cases) {
        // Faults stay until cleared, so each case drops the last one's before adding its own.
        fcheck->clearFaults();
        KRFakeFileCheckFault fault;
        fault.kind = c.kind;
        fault.length = c.length;
        fault.tag = fc::ServerMessage::THREATS_NOTIFICATION;
        fault.count = -1;
        fcheck->addFault(fault);
        ASSERT_TRUE(fcheck->restart()) << c.what;
        runFor(15);
        // The title must be null, which is stricter than empty: a blank string would fail too.
        EXPECT_TRUE(button().additionalTitle().isNull()) << c.what << " at 15 s: " << button().additionalTitle().toStdString();
        EXPECT_TRUE(button().image().isNull()) << c.what << " at 15 s";
        runFor(10);
        EXPECT_TRUE(button().additionalTitle().isNull()) << c.what << " at 25 s";
        EXPECT_TRUE(button().image().isNull()) << c.what << " at 25 s";
    }

    // The two threats were not added again, so the count of 2 has to come from the list the
    // restarted daemon delivers.
    fcheck->clearFaults();
    ASSERT_TRUE(fcheck->restart());
    ASSERT_TRUE(settle([&] { return shows(QStringLiteral("2")); }, 30000)) << "back with the daemon";
}

} // namespace
