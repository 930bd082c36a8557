// The application core and the popover over the simulated suite's clients,
// as the program puts them together (a fake status bar in place of the tray).
#pragma once

#include "tests/tools/e2e/E2ESupport.h"
#include "UX/application/UXCore.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "platform/KRFakeUserDefaults.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"

class PopoverSuiteTest : public SuiteTest
{
protected:
    // Settings, core and popover over the connected clients.
    void openPopover(UXCoreServices services)
    {
        config = UXConfigPro::create(m_Suite->configD, defaults);
        persistentData = std::make_shared<UXPersistentData>(defaults);
        core = UXCorePro::create(config, persistentData, services);
        UXPopoverControllerPro::Services popoverServices;
        popoverServices.statusBar = std::make_shared<UXFakeStatusBar>();
        popoverServices.configD = m_Suite->configD;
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
        config.reset();
        SuiteTest::TearDown();
    }

    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfigPro> config;
    std::shared_ptr<UXPersistentData> persistentData;
    std::shared_ptr<UXCorePro> core;
    std::shared_ptr<UXPopoverControllerPro> popover;
};
