// The whole program over the fake daemons, without a tray (its popover a
// window) and with an installer that fails, the camera and microphone
// protections on at the daemon: what the question managers and the
// popover's switches need.
//
//   VelkaDesktop::Environment environment = programEnvironment();
//   ... // a maker replaced, if need be
//   desktop = VelkaDesktop::create(std::move(environment));
//   desktop->start();
//   // TearDown: the program first, then the suite
#pragma once

#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/FakeDaemonsTest.h"
#include "tests/app/desktop/ProgramWindows.h"

#include "KR/agent/KRAdminRights.h"
#include "UX/buttons/UXButton.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "app/VelkaDesktop.h"
#include "schema/configd_public_ipc.pb.h"
#include "schema/mediamonitor_config.pb.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "tests/support/UXWindowSystemInput.h"

#include <memory>

namespace DesktopTest {

class ProgramOverFakeDaemonsTest : public FakeDaemonsTest
{
protected:
    void fillDaemon() override
    {
        FakeDaemonsTest::fillDaemon();
        vk::AppConfig media;
        media.set_app(vk::APP_MAC_MEDIA_MONITOR);
        media.MutableExtension(vk::media_monitor_config)->set_camera_access_protection(true);
        media.MutableExtension(vk::media_monitor_config)->set_microphone_access_protection(true);
        configd->setConfig(media);
    }

    void TearDown() override
    {
        if (desktop)
            desktop->terminate();
        desktop.reset();
        closeSuite();
        FakeDaemonsTest::TearDown();
    }

    // The clients connected, and the program's environment over them.
    VelkaDesktop::Environment programEnvironment()
    {
        connectClients();
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, suite->authority.get());
        VelkaDesktop::Environment environment = environmentOverFakeDaemons(
            suite, services(), deployRights, std::make_shared<FailingInstaller>(), config, persistentData);
        auto statusBar = std::make_shared<UXFakeStatusBar>();
        statusBar->setAvailability(UXStatusBarAvailability::Unavailable);
        environment.statusBar = statusBar;
        return environment;
    }

    // The shown question window with the title.
    UXBaseWindow *questionWindow(const QString &title)
    {
        UXBaseWindow *found = nullptr;
        settle([&] { return (found = dynamic_cast<UXBaseWindow *>(UXTest::shownWindow(title))) != nullptr; });
        return found;
    }

    // The window's drawn button with the title.
    static UXButton *button(UXBaseWindow &window, const QString &title) { return DesktopTest::button(window, title); }

    std::shared_ptr<VelkaDesktop> desktop;
};

} // namespace DesktopTest
