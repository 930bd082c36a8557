// A suite test that runs the program in this process: its sounds, settings
// and notification centre are fakes, and the program is terminated before
// the suite goes away. Fixtures that hold more override TearDown, release
// their own and call DesktopSuiteFixture::TearDown.
#pragma once

#include "KR/agent/KRAdminRights.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "tests/tools/e2e/E2ESupport.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"

#include <memory>

class DesktopSuiteFixture : public SuiteTest
{
protected:
    void TearDown() override
    {
        stopDesktop();
        // Notifications hold their producers, which hold the suite's clients.
        notifications->clear();
        deployRights.reset();
        SuiteTest::TearDown();
    }

    void stopDesktop()
    {
        if (desktop)
            desktop->terminate();
        desktop.reset();
    }

    KRFakeSoundPlayer sounds;
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXFakeUserNotificationCenter> notifications = std::make_shared<UXFakeUserNotificationCenter>();
    KRInstalled<UXUserNotificationCenter> installedNotifications{notifications.get()};
    std::shared_ptr<KRAdminRights> deployRights;
    std::shared_ptr<VelkaDesktop> desktop;
};
