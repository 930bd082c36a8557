// The program in this process over velka-sim with peers of the suite made
// silent or slow: the clients on the test clock (the wall clock when
// onTestClock() says so, for velka-sim's delays, which are its own time),
// beforeTheProgram() done to the suite before they start, and every mute
// and delay undone at the end.
//
//   class MyTest : public DesktopSilentSuiteFixture
//   {
//       void beforeTheProgram() override { say("mute configd"); }
//   };
#pragma once

#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"

#include "KR/sys/KRMountObserver.h"
#include "platform/KRSystemClock.h"

#include <memory>

class DesktopSilentSuiteFixture : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        if (onTestClock())
            useFakeClock();
        beforeTheProgram();
        connectClients(volumes());
    }

    void TearDown() override
    {
        if (m_Simulator) {
            for (const char *command : {"unmute agent", "unmute fcheck", "unmute configd", "delay get_fcheck 0",
                                        "delay get_default_config 0", "delay all 0", "delay fcheck all 0",
                                        "delay fcheck cure_threat 0", "delay fcheck subscribe_to_threats 0",
                                        "delay config firewall 0"})
                m_Simulator->command(QString::fromLatin1(command));
        }
        DesktopSuiteFixture::TearDown();
    }

    virtual bool onTestClock() const { return true; }
    // What happens to the suite before the program's clients start.
    virtual void beforeTheProgram() {}
    // The clients' observer of mounted volumes (the system's when null).
    virtual std::shared_ptr<KRMountObserver> volumes() { return nullptr; }

    // The program, started over the clients on their clock; the simulated
    // agent is as new as the program. Not waited for.
    void launchProgram()
    {
        UXCoreServices services = coreServices();
        if (!onTestClock())
            services.clock = KRSystemClock::createSystemClock();
        startDesktop(services, std::make_shared<DesktopTest::NoInstaller>());
    }
};
