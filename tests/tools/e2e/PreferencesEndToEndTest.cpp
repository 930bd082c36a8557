// The preferences window against the simulated suite running as a separate
// process (velka-sim), which notifies every configuration it takes: opening
// every page, view and tab unlocked sends no configuration, and one change
// is sent once, its echo sending nothing more.
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/preferences/pages/UXExclussionsPreferencesPageController.h"
#include "UX/preferences/pages/UXSentraGatePreferencesPageController.h"
#include "UX/settings/UXConfigPro.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/mac_gui_config.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "tests/support/TestSupport.h"

namespace {

const QString kSent = QStringLiteral("SET_CONFIG_REQUEST");

class PreferencesEndToEndTest : public SuiteTest
{
protected:
    void TearDown() override
    {
        preferences.reset();
        config.reset();
        SuiteTest::TearDown();
    }

    // Lets the loop and the test clock run for the seconds.
    void wait(double seconds)
    {
        for (double passed = 0; passed < seconds; passed += 0.25) {
            KRTest::drainEvents();
            m_Clock->advance(0.25);
        }
        KRTest::drainEvents();
    }

    void openEverything()
    {
        for (const UXPreferencesPageDescription &description : UXPreferencesPages()) {
            preferences->showPage(description.identifier);
            UXPreferencesPageController *page = preferences->pageWithIdentifier(description.identifier);
            if (auto *gate = dynamic_cast<UXSentraGatePreferencesPageController *>(page))
                for (int view : {1, 0})
                    gate->showContent(view);
            if (auto *exclusions = dynamic_cast<UXExclussionsPreferencesPageController *>(page))
                for (int tag = 0; exclusions->componentsSwitchButton()->itemForTag(tag) || tag < 3; ++tag)
                    exclusions->showTab(tag);
            wait(0.5);
        }
    }

    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfigPro> config;
    std::unique_ptr<UXPreferencesWindowControllerPro> preferences;
};

TEST_F(PreferencesEndToEndTest, OpeningEveryPageAndTabSendsNothingAndAChangeIsSentOnce)
{
    // Lists on every page, so that a page writing back what it shows would show.
    for (const char *line :
         {"config gui { excluded_path { path: \"/srv/scan-only\" path: \"/srv/both\" } }",
          "config sentra { excluded_path { path: \"/srv/both\" path: \"/srv/guard-only\" } }",
          "config firewall { blacklist { item { address: \"http://blocked.example\" } } "
          "whitelist { item { address: \"http://allowed.example\" } item { exe_path: \"/usr/bin/curl\" } } "
          "scan_timeout: 30000 block_chats: true }"})
        ASSERT_EQ(m_Simulator->reply(QString::fromUtf8(line)).left(2), QStringLiteral("ok")) << line;

    useFakeClock();
    connectClients();
    config = UXConfigPro::create(m_Suite->configD, defaults);
    ASSERT_TRUE(settle([&] {
        const auto &firewall = m_Suite->configD->macFirewall();
        const auto &sentra = m_Suite->configD->macSentra();
        return m_Suite->configD->isReady() && firewall && firewall->appConfig()->has_blacklist() && sentra &&
               sentra->appConfig()->has_excluded_path();
    }));
    ASSERT_TRUE(m_Suite->configRights->obtain());

    UXPreferencesServices services;
    services.config = config;
    services.configD = m_Suite->configD;
    services.configRights = m_Suite->configRights;
    services.rightsSheet = std::make_shared<UXRightsSheetController>();
    preferences = std::make_unique<UXPreferencesWindowControllerPro>(services.completed());
    const int before = m_Simulator->count(kSent);

    openEverything();
    wait(5);
    openEverything(); // again, after the pages have seen their lists
    wait(5);
    EXPECT_EQ(m_Simulator->count(kSent), before);

    // One change: sent once; its echo reloads the pages and sends nothing.
    preferences->showPage(UXSentraGatePreferencesPageIdentifier);
    auto *gate = dynamic_cast<UXSentraGatePreferencesPageController *>(
        preferences->pageWithIdentifier(UXSentraGatePreferencesPageIdentifier));
    ASSERT_TRUE(gate);
    gate->showContent(1);
    gate->categoryCheckboxes().at(7)->performClick(); // chats off
    ASSERT_TRUE(m_Simulator->waitForCount(kSent, before + 1));
    ASSERT_TRUE(settle([&] { return !m_Suite->configD->macFirewall()->appConfig()->block_chats(); }));
    openEverything();
    wait(5);
    EXPECT_EQ(m_Simulator->count(kSent), before + 1);
    EXPECT_TRUE(m_Suite->configD->macFirewall()->appConfig()->block_infection_source()) << "bit 12 kept";
}

} // namespace
