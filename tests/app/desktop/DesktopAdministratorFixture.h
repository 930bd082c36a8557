// The program in this process over velka-sim, in one of its languages, run
// by the simulated agent's administrator: the user's group is the
// administrators', the agent's password is known, the clients run on a
// test clock, and the agent's authority answers the padlocks. Tests that
// leave the simulator muted unmute it in their own TearDown, then call this
// one's.
//
//   class MyTest : public DesktopAdministratorFixture, public testing::WithParamInterface<Language>
//   {
//       void SetUp() override { setUpInLanguage(GetParam().name); }
//   };
#pragma once

#include "tests/app/desktop/DesktopSuiteFixture.h"

#include "platform/KRAuthority.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/text/UXLocale.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/tiles/UXViewPanel.h"
#include "app/AppDelegate.h"
#include "platform/KRInstalled.h"

#include <QLocale>

#include <memory>

class DesktopAdministratorFixture : public DesktopSuiteFixture
{
protected:
    // The language's name as the string tables have it (en, ru, pt-BR).
    void setUpInLanguage(const char *language)
    {
        UXLocale::setPreferredLanguages({QString::fromLatin1(language)});
        UXLocale::setCurrentLocale(QLocale(QString::fromLatin1(language)));
        SuiteTest::SetUp();
        const auto administrator = m_Simulator->administrator();
        ASSERT_TRUE(administrator);
        password = administrator->password;
        administrators = std::make_unique<CurrentUserAsAdministrator>();
        useFakeClock();
        connectClients();
        authority = std::make_unique<KRInstalled<KRAuthority>>(m_Suite->authority.get());
    }

    void TearDown() override
    {
        if (auto *threats = threatPanel())
            for (UXThreatPanelControllerPro::Page *page : threats->scanDetailsPages())
                if (UXFTTileView *tiles = page->tileView())
                    tiles->panel().hide();
        stopDesktop();
        authority.reset();
        administrators.reset();
        DesktopSuiteFixture::TearDown();
        UXLocale::reset();
    }

    // Started, with its core and the suite's lists.
    void startProgram()
    {
        startDesktopWithHandOver(coreServices());
        ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr && suiteLoaded(); }, 60000));
    }

    QString password; // the simulated administrator's
    std::unique_ptr<CurrentUserAsAdministrator> administrators;
    std::unique_ptr<KRInstalled<KRAuthority>> authority; // the padlocks' password check asks the agent
};
