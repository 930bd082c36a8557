// A test of the program over the fake daemons of a core test
// (CoreTest::SuiteFixture), with the right its start-up road asks for.
//
//   deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, suite->authority.get());
//   ... // the program over DesktopTest::environmentOverFakeDaemons(...)
//   // TearDown: the program first, then closeSuite()
#pragma once

#include "KR/agent/KRAdminRights.h"
#include "UX/settings/UXConfigPro.h"
#include "app/KRSuiteClients.h"
#include "tests/UX/application/CoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace DesktopTest {

class FakeDaemonsTest : public CoreTest::SuiteFixture
{
protected:
    // The clients end and what they still deliver runs; then the settings
    // model and the rights go, before the suite's authority that a right
    // still held (a failed case's) gives itself back to. Once the program
    // is gone.
    void closeSuite()
    {
        if (suite)
            suite->terminate();
        KRTest::drainEvents();
        config.reset();
        deployRights.reset();
        suite.reset();
    }

    std::shared_ptr<KRAdminRights> deployRights;
};

} // namespace DesktopTest
