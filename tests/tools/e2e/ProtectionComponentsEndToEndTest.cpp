// The popover's protection-component switches against the simulated suite
// running as a separate process (velka-sim): a start waits for the kernel
// extension (allowed by the agent, or listed as loaded) and goes without a
// token; a stop takes the administrator right and carries its token.
#include "tests/tools/e2e/PopoverSuiteTest.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/application/UXCore.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXProtectionComponentButton.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/toolkit/UXLabel.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRKernelModules.h"
#include "platform/KRNotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QDir>

namespace {

using Page = UXPopoverProtectionComponentsController;

class ProtectionComponentsEndToEndTest : public PopoverSuiteTest
{
protected:
    void open()
    {
        connectClients();
        UXCoreServices services = coreServices();
        services.kernelModules = &modules;
        openPopover(services);
        page = popover->mainPageController()->dashboardPageController()->protectionComponentsController().get();
        page->view();
    }

    static bool running(const KRComponent *component)
    {
        return component && component->state() == KRComponentStateStarted;
    }
    bool switchedOn(Page::Row row) { return page->rowSwitch(row)->boolValue(); }
    bool usable(Page::Row row) { return page->rowButton(row)->isEnabled(); }
    // The page has taken in the component's state (updates reach it a turn after the model).
    bool shows(Page::Row row, bool on) { return page->isRowEnabled(row) == on && usable(row); }

    // The simulator's lines of a request.
    QStringList requestLines(const QString &tag) const
    {
        QStringList found;
        for (const QString &line : m_Simulator->lines()) {
            if (line.startsWith(QLatin1String("configd[")) && line.contains(u' ' + tag))
                found << line;
        }
        return found;
    }

    // The simulator's list of loaded extensions stands for the kernel's.
    KRLinuxKernelModules modules{QDir(m_Dir.path()).filePath(QStringLiteral("modules")),
                                 QDir(m_Dir.path()).filePath(QStringLiteral("no-such-folder"))};
    Page *page = nullptr;
};

TEST_F(ProtectionComponentsEndToEndTest, StartsGoWithoutATokenAndStopsCarryTheAdministratorsToken)
{
    open();
    ASSERT_TRUE(settle([&] { return switchedOn(Page::SentraGuard) && shows(Page::SentraGuard, true); }));

    // Stop: the right is obtained (the simulated agent grants it) and its token goes along.
    page->rowSwitch(Page::SentraGuard)->setBoolValue(false);
    page->toggle(Page::SentraGuard);
    ASSERT_TRUE(settle([&] { return requestLines(QStringLiteral("STOP_SENTRA_REQUEST")).size() == 1; }));
    EXPECT_TRUE(requestLines(QStringLiteral("STOP_SENTRA_REQUEST")).first().endsWith(QLatin1String(" +token")));
    EXPECT_TRUE(m_Suite->adminRights->isObtained());
    ASSERT_TRUE(settle([&] { return !running(m_Suite->configD->macSentra().get()) && shows(Page::SentraGuard, false); }));
    EXPECT_FALSE(switchedOn(Page::SentraGuard));

    // The default scenario's module may load: on again, the start request goes without a token.
    page->rowSwitch(Page::SentraGuard)->setBoolValue(true);
    page->toggle(Page::SentraGuard);
    ASSERT_TRUE(settle([&] { return requestLines(QStringLiteral("START_SENTRA_REQUEST")).size() == 1; }));
    EXPECT_EQ(popover->sheetView(), nullptr);
    EXPECT_FALSE(requestLines(QStringLiteral("START_SENTRA_REQUEST")).first().contains(QLatin1String("+token")));
    ASSERT_TRUE(settle([&] { return switchedOn(Page::SentraGuard) && shows(Page::SentraGuard, true); }));

    // Start while the system does not let the extension load: no request, the sheet names the file monitor.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("module sentra deny")),
              QStringLiteral("ok com.velka.kext.VelkaMonitor may not load"));
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("module sentra unload")),
              QStringLiteral("ok com.velka.kext.VelkaMonitor not loaded"));
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("stop sentra")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] { return !running(m_Suite->configD->macSentra().get()) && shows(Page::SentraGuard, false); }));
    page->rowSwitch(Page::SentraGuard)->setBoolValue(true);
    page->toggle(Page::SentraGuard);
    ASSERT_TRUE(settle([&] { return popover->sheetView() != nullptr; }));
    EXPECT_FALSE(switchedOn(Page::SentraGuard));
    EXPECT_TRUE(page->sheetController()->warningMessage()->title().contains(Page::nameForRow(Page::SentraGuard)));
    EXPECT_EQ(requestLines(QStringLiteral("START_SENTRA_REQUEST")).size(), 1);
    page->sheetController()->cancel();

    // Allowed again: the start request goes.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("module sentra allow")),
              QStringLiteral("ok com.velka.kext.VelkaMonitor may load"));
    page->toggle(Page::SentraGuard);
    ASSERT_TRUE(settle([&] { return requestLines(QStringLiteral("START_SENTRA_REQUEST")).size() == 2; }));
    ASSERT_TRUE(settle([&] { return switchedOn(Page::SentraGuard) && shows(Page::SentraGuard, true); }));

    // The firewall: its extension is not allowed but listed as loaded, which is enough.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("stop firewall")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] { return !running(m_Suite->configD->macFirewall().get()) && shows(Page::Firewall, false); }));
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("module firewall deny")),
              QStringLiteral("ok com.velka.kext.VelkaNetMonitor may not load"));
    page->toggle(Page::Firewall);
    ASSERT_TRUE(settle([&] { return requestLines(QStringLiteral("START_FIREWALL_REQUEST")).size() == 1; }));
    EXPECT_FALSE(requestLines(QStringLiteral("START_FIREWALL_REQUEST")).first().contains(QLatin1String("+token")));
    ASSERT_TRUE(settle([&] { return switchedOn(Page::Firewall) && shows(Page::Firewall, true); }));

    // A second stop within the right's 30 s carries a token too, without a new prompt.
    const int prompts = m_Simulator->count(QStringLiteral("authorization service"));
    page->toggle(Page::Firewall);
    ASSERT_TRUE(settle([&] { return requestLines(QStringLiteral("STOP_FIREWALL_REQUEST")).size() == 1; }));
    EXPECT_TRUE(requestLines(QStringLiteral("STOP_FIREWALL_REQUEST")).first().endsWith(QLatin1String(" +token")));
    EXPECT_EQ(m_Simulator->count(QStringLiteral("authorization service")), prompts);
}

} // namespace
