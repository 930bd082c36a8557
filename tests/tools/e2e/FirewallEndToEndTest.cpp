// The firewall page against the simulated suite running as a separate
// process (velka-sim): the daemon refuses one edit, then a block rule
// arrives from elsewhere; the table shows it and the next edit keeps it.
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "UX/shared/UXFirewallAddRuleSheetController.h"
#include "UX/shared/UXFirewallRulesTableController.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/preferences/pages/UXFirewallPreferencesPageController.h"
#include "UX/settings/UXConfigPro.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QPlainTextEdit>

namespace {

// Works the firewall page through its own controllers while the daemon answers from another
// process. An edit goes from the sheet through the page and the client to the daemon; what the
// daemon holds comes back as the configuration that firewall() reads and the table shows. That way
// back takes turns of the event loop, so outcomes are awaited with settle() before they are
// compared. The page and config are built on the clients, so connectClients() comes first and they
// are released before the base class tears down.
class FirewallEndToEndTest : public SuiteTest
{
protected:
    void TearDown() override
    {
        // Null when an assertion ended the test before the page was made.
        if (page)
            page->terminate();
        page.reset();
        window.reset();
        config.reset();
        SuiteTest::TearDown();
    }

    // Null until the firewall component has reached the client, so the first wait tests it before
    // reading the deny list. Each call looks the configuration up afresh, so a predicate sees the
    // current one.
    const vk::MacFirewallConfig *firewall() const
    {
        const auto &proxy = m_Suite->configD->macFirewall();
        return proxy ? proxy->appConfig() : nullptr;
    }

    UXFirewallRulesTableController &table() { return *page->tableController(); }

    // A block rule for every program on the port, through the sheet.
    void addGlobalRule(const QString &port)
    {
        // Row 0 is the global ruleset, as the test has checked before its first call.
        table().selectRowIndexes(KRIndexSet(0));
        page->addOrRemovePressed(*page->addButton());
        UXFirewallAddRuleSheetController &sheet = *table().addRuleSheetController();
        sheet.portField()->setStringValue(port);
        sheet.textFieldDidChanged(*sheet.portField());
        // In a helper a failed ASSERT leaves only the helper; the test goes on and fails at its
        // next wait.
        ASSERT_TRUE(sheet.addButton()->isEnabled());
        sheet.addButtonPressed();
    }

    // Looks through every ruleset, since the rule from elsewhere names a program and so is not a
    // global one. A rule may have no host, hence the test before the comparison.
    bool showsRule(const char *address)
    {
        for (const auto &ruleset : table().data()) {
            for (const auto &rule : ruleset->firewallRules()) {
                if (rule->host() && *rule->host() == QString::fromUtf8(address))
                    return true;
            }
        }
        return false;
    }

    // With an empty table the result is -1, which equals no count taken from a filled one, so a
    // wait goes on through a reload.
    int globalRules() { return table().numberOfRows() ? int(table().data()[0]->numberOfRules()) : -1; }

    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfigPro> config;
    std::unique_ptr<UXBaseWindow> window;
    std::unique_ptr<UXFirewallPreferencesPageController> page;
};

TEST_F(FirewallEndToEndTest, ARuleFromElsewhereAfterARefusedEditShowsAndTheNextEditKeepsIt)
{
    connectClients();
    config = UXConfigPro::create(m_Suite->configD, defaults);
    ASSERT_TRUE(settle([&] { return m_Suite->configD->isReady() && firewall() && firewall()->deny_list().item_size() > 0; }));
    ASSERT_TRUE(m_Suite->configRights->obtain());

    UXPreferencesServices services;
    services.config = config;
    services.configD = m_Suite->configD;
    services.configRights = m_Suite->configRights;
    services.rightsSheet = std::make_shared<UXRightsSheetController>();
    page = std::make_unique<UXFirewallPreferencesPageController>(services.completed());
    window = std::make_unique<UXBaseWindow>(QRectF(0, 0, UXPreferencesPageWidth, 430));
    window->setContentView(page->view());
    page->reset();
    ASSERT_TRUE(settle([&] { return table().numberOfRows() > 1 && table().data()[0]->isGlobalRuleset(); }));
    const int before = globalRules();
    const int denyBefore = firewall()->deny_list().item_size();

    // Refused: the table comes back to what the firewall has.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("refuse set_config")).left(2), QStringLiteral("ok"));
    // Captures from before the edit, so that the refusal's error cannot be missed.
    KRTest::LogCapture log(KRLogLevelError);
    addGlobalRule(QStringLiteral("2323"));
    ASSERT_TRUE(settle([&] { return log.count(QStringLiteral("[ERROR]"), QStringLiteral("Failed to set config")) == 1; }))
        << log.text().toStdString();
    // Comes after the wait for the error: before the edit is handled the count could match without
    // anything having been put back.
    ASSERT_TRUE(settle([&] { return globalRules() == before; }));
    EXPECT_EQ(m_Simulator->count(QStringLiteral("# firewall configuration")), 0);

    // A block rule from elsewhere shows.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("accept set_config")).left(2), QStringLiteral("ok"));
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("event firewall-block-rule")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] { return showsRule("downloads.example-mirror.net"); }));

    // The next edit keeps it: taken by the daemon with the new rule beside it.
    addGlobalRule(QStringLiteral("2424"));
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("# firewall configuration"), 1));
    // One item from the event and one from this edit: with 3 at the start, 5 are expected. An edit
    // built on the older list would drop the event's item and leave 4.
    ASSERT_TRUE(settle([&] { return firewall()->deny_list().item_size() == denyBefore + 2; }));
    bool kept = false;
    bool added = false;
    for (const auto &item : firewall()->deny_list().item()) {
        kept = kept || (item.exe_path() == "/usr/bin/wget" && item.address() == "downloads.example-mirror.net");
        added = added || (!item.has_exe_path() && item.port() == 2424);
    }
    EXPECT_TRUE(kept);
    EXPECT_TRUE(added);
    EXPECT_TRUE(showsRule("downloads.example-mirror.net"));
    // Only port 2424 adds to the global rules: the wget rule belongs to its program, and the
    // refused 2323 has not returned.
    EXPECT_EQ(globalRules(), before + 1);
    EXPECT_EQ(m_Simulator->count(QStringLiteral("# firewall configuration")), 1);
}

} // namespace
