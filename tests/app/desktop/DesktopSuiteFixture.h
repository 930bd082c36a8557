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
#include "platform/KRLocalURLIntake.h"
#include "tests/app/desktop/DesktopEnvironment.h"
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

    // The program without a tray over the suite's clients and these
    // services, with an installer that fails and its hand-over socket in
    // runtimeFolder/velka; started, not waited for.
    void startDesktopWithHandOver(const UXCoreServices &services, const QString &runtimeFolder)
    {
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        VelkaDesktop::Environment environment = DesktopTest::environmentWithoutTray(
            m_Suite, services, deployRights, std::make_shared<DesktopTest::FailingInstaller>(), defaults);
        environment.intake = std::make_shared<KRLocalURLIntake>(
            QDir(runtimeFolder).filePath(QStringLiteral("velka/url-handler.sock")));
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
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
