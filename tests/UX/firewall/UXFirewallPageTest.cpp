// The firewall page against the fake configuration daemon and the fake
// privileged agent over real sockets: edits made through the table and the
// add-rule sheet reach the daemon in one lossless send; our echoes leave the
// table alone while changes from elsewhere reload it; a refused send brings
// the table back; the countered-rule alert; removing; locking; the mode.
#include "tests/UX/shared/FirewallRulesFixture.h"
#include "UX/shared/UXFirewallAddRuleSheetController.h"
#include "UX/shared/UXFirewallRulesTableController.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/preferences/pages/UXFirewallPreferencesPageController.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableView>

namespace {

using Request = vk::Public2ConfigdMessage;
using Sheet = UXFirewallAddRuleSheetController;
using KRTest::firewallContainer;
using KRTest::firewallMatch;

// Puts a real page controller in a window on top of the shared rules fixture, so each test drives
// the page's own controls and then looks in two places: the table's rulesets and the messages
// recorded by the fake daemon. Edits pass from the sheet to the table, to the settings model and
// over the socket. The sheet's end waits on the test clock and the rest on the event loop, so a
// test must settle after an edit and wait for the daemon before counting sends.
struct UXFirewallPageTest : KRTest::FirewallRulesFixture
{
    std::unique_ptr<UXBaseWindow> window;
    std::unique_ptr<UXFirewallPreferencesPageController> page;

    void SetUp() override
    {
        KRTest::FirewallRulesFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the page would be built on services that may not exist.
        if (HasFatalFailure())
            return;
        UXPreferencesServices services;
        services.config = config;
        services.configD = client;
        services.configRights = configRights;
        services.rightsSheet = std::make_shared<UXRightsSheetController>();
        page = std::make_unique<UXFirewallPreferencesPageController>(services.completed());
        window = std::make_unique<UXBaseWindow>(QRectF(0, 0, UXPreferencesPageWidth, 430));
        window->setContentView(page->view());
        // The rules are read by this call, not by the constructor; without it the table would have
        // no rows.
        page->reset();
        KRTest::drainEvents();
    }

    // GoogleTest runs this even when SetUp stopped early, so the page may be null. The page is
    // terminated before it is destroyed, and it goes before the window that shows its view and
    // before the base fixture's client and daemon.
    void TearDown() override
    {
        if (page)
            page->terminate();
        page.reset();
        window.reset();
        KRTest::FirewallRulesFixture::TearDown();
    }

    UXFirewallRulesTableController &table() { return *page->tableController(); }
    Sheet &sheet() { return *table().addRuleSheetController(); }

    // Runs the sheet's end, its hand-over and the table's write.
    void settle()
    {
        // The sheet finishes only after a delay on the fake clock, so time is moved just past it.
        // Several passes over the event loop follow because work done in one pass can queue more
        // for the next.
        clock.advance(UXBaseWindow::kSheetCompletionDelay + 0.01);
        for (int i = 0; i < 4; ++i)
            KRTest::drainEvents();
    }

    // Add pressed (with the rows selected), the sheet filled, Create pressed.
    void addRule(const KRIndexSet &rows, int destination, const QString &addresses, const QString &port,
                 unsigned action)
    {
        table().selectRowIndexes(rows);
        page->addOrRemovePressed(*page->addButton());
        sheet().destinationTypePopUp()->selectItemWithTag(destination);
        sheet().destinationTypeSelected();
        sheet().actionModePopUp()->selectItemWithTag(int(action));
        sheet().portField()->setStringValue(port);
        sheet().textFieldDidChanged(*sheet().portField());
        sheet().addressesField()->setPlainText(addresses);
        // The handler below is called directly and not through the button, so a disabled Create
        // button would not stop it. This check makes sure that a user could have pressed it.
        ASSERT_TRUE(sheet().addButton()->isEnabled());
        sheet().addButtonPressed();
        settle();
    }

    // Waits until the daemon's firewall configuration has reached the given revision, then passes
    // the barrier so that traffic still under way is taken in before anything is counted. The
    // seeded configuration counts as revision 1 and each accepted change adds one, so a test's
    // first successful send is awaited as 2.
    void waitForEchoes(quint32 revision)
    {
        ASSERT_TRUE(KRTest::waitFor([&] { return configd->configRevision(vk::APP_MAC_FIREWALL) >= revision; }));
        ASSERT_TRUE(barrier());
    }
};

TEST_F(UXFirewallPageTest, AGlobalRuleAddedInThePageGoesOutInOneLosslessSend)
{
    ASSERT_EQ(table().numberOfRows(), 3);
    EXPECT_TRUE(table().data()[0]->isGlobalRuleset());
    EXPECT_EQ(table().data()[1]->applicationPath(), inner);
    EXPECT_EQ(table().data()[2]->applicationPath(), folder);

    addRule(KRIndexSet(0), UXFirewallDestinationAddresses, QStringLiteral("198.51.100.7"), QStringLiteral("22"),
            UXFirewallRuleActionBlock);
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() >= 1; }));
    waitForEchoes(2);
    // Counted again after the echoes: the wait above ends at the first send, and a second one
    // caused by an echo would only show up here.
    ASSERT_EQ(sets().size(), 1);

    vk::MacFirewallConfig expected = seeded;
    *expected.mutable_deny_list()->add_item() = firewallMatch(nullptr, "198.51.100.7", 22);
    // These five fields are expected to be absent from what the page sends, whatever the seed
    // holds in them. All other content must come back as it was, with the new item at the end of
    // the deny list.
    expected.clear_rule_set1();
    expected.clear_rule_set3();
    expected.clear_rule_set5();
    expected.clear_rule_set7();
    expected.clear_rule_set9();
    const vk::MacFirewallConfig got = sent(0);
    // Comparing the serialized bytes also covers item order and fields this test does not name, so
    // anything dropped or rewritten on the way through the table fails here.
    EXPECT_EQ(got.SerializeAsString(), expected.SerializeAsString()) << got.ShortDebugString();

    // Our echoes did not rebuild the rows: the new rule's row stays expanded.
    EXPECT_TRUE(table().isRowExpanded(0));
    // One seeded global rule plus the one just added.
    EXPECT_EQ(table().data()[0]->numberOfRules(), 2);

    // A change from elsewhere reloads and collapses.
    vk::MacFirewallConfig foreign = firewall();
    *foreign.mutable_deny_list()->add_item() = firewallMatch(nullptr, "203.0.113.9", std::nullopt);
    // The foreign configuration is built on the current one, so the rule added above is still in
    // it and the count goes from 2 to 3.
    configd->setConfig(firewallContainer(foreign));
    ASSERT_TRUE(KRTest::waitFor([&] { return table().data()[0]->numberOfRules() == 3; }));
    EXPECT_FALSE(table().isRowExpanded(0));
    // Taking in a foreign change must not send anything back; the count is still that of the first
    // edit.
    EXPECT_EQ(sets().size(), 1);
}

TEST_F(UXFirewallPageTest, TheRulesAreReadWhenThePageIsFirstShownNotWhenItIsMade)
{
    UXPreferencesServices services;
    services.config = config;
    services.configD = client;
    services.configRights = configRights;
    services.rightsSheet = std::make_shared<UXRightsSheetController>();
    UXFirewallPreferencesPageController made(services.completed());
    UXBaseWindow other(QRectF(0, 0, UXPreferencesPageWidth, 430));
    other.setContentView(made.view());
    KRTest::drainEvents();
    // The view is already in a window and events have run, so neither of these is what triggers
    // the reading.
    EXPECT_EQ(made.tableController()->numberOfRows(), 0) << "the firewall's first call reads nothing yet";
    vk::MacFirewallConfig foreign = firewall();
    *foreign.mutable_deny_list()->add_item() = firewallMatch(nullptr, "203.0.113.9", std::nullopt);
    configd->setConfig(firewallContainer(foreign));
    // The fixture's own page shares the same client. Once it shows the change, the change has
    // surely arrived, so the zero rows checked next are not just a matter of timing.
    ASSERT_TRUE(KRTest::waitFor([&] { return table().data()[0]->numberOfRules() == 2; })) << "the shown page follows";
    EXPECT_EQ(made.tableController()->numberOfRows(), 0);

    made.reset();
    // The first reading takes the current state: three rulesets, with the foreign rule as the
    // second global one.
    ASSERT_EQ(made.tableController()->numberOfRows(), 3);
    EXPECT_EQ(made.tableController()->data()[0]->numberOfRules(), 2);
    made.terminate();
}

TEST_F(UXFirewallPageTest, ARefusedSendComesBackAndARuleFromElsewhereSurvivesTheNextEdit)
{
    configd->setError(Request::SET_CONFIG_REQUEST, vk::EC_PERMISSION_DENIED, QStringLiteral("no"));
    addRule(KRIndexSet(0), UXFirewallDestinationAny, QString(), QStringLiteral("25"), UXFirewallRuleActionBlock);
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() >= 1; }));
    // Undone in the settings model: the table shows what the firewall has.
    ASSERT_TRUE(KRTest::waitFor([&] { return table().data()[0]->numberOfRules() == 1; }));

    // Clears the refusal, so the daemon accepts the next send.
    configd->setError(Request::SET_CONFIG_REQUEST, std::nullopt);
    vk::MacFirewallConfig foreign = firewall();
    *foreign.mutable_deny_list()->add_item() = firewallMatch(nullptr, "203.0.113.9", std::nullopt);
    configd->setConfig(firewallContainer(foreign));
    ASSERT_TRUE(KRTest::waitFor([&] { return table().data()[0]->numberOfRules() == 2; }));

    // Forgets the refused send, so that the counts and sent(0) below refer to the second edit
    // only.
    configd->clearRecords();
    addRule(KRIndexSet(0), UXFirewallDestinationAny, QString(), QStringLiteral("25"), UXFirewallRuleActionBlock);
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() >= 1; }));
    // Revision 1 is the seed, 2 the foreign change and 3 this send; the refused one did not raise
    // the number.
    waitForEchoes(3);
    ASSERT_EQ(sets().size(), 1);
    const vk::MacFirewallConfig got = sent(0);
    // Two seeded deny items, the foreign one at index 2 and the new one at index 3. An edit based
    // on the rules as they were before the foreign change would have lost index 2.
    ASSERT_EQ(got.deny_list().item_size(), 4);
    EXPECT_EQ(got.deny_list().item(2).address(), "203.0.113.9") << "kept in its place";
    EXPECT_EQ(got.deny_list().item(3).port(), 25u);
    EXPECT_EQ(table().data()[0]->numberOfRules(), 3);
}

TEST_F(UXFirewallPageTest, ACounteringRuleAsksAndEitherAnswerWritesOnce)
{
    // Blocking 192.0.2.1 on port 80 counters the global allow rule.
    addRule(KRIndexSet(0), UXFirewallDestinationAddresses, QStringLiteral("192.0.2.1"), QStringLiteral("80"),
            UXFirewallRuleActionBlock);
    ASSERT_TRUE(table().counteredRuleAlert());
    // Built only for comparison: their texts make up the expected message, and containsRule() is
    // asked about them instead of the table's own objects.
    const auto allow = UXFirewallRule::_create(QStringLiteral("192.0.2.1"), 80, UXFirewallRuleActionAllow);
    const auto block = UXFirewallRule::_create(QStringLiteral("192.0.2.1"), 80, UXFirewallRuleActionBlock);
    // The name stands between Unicode isolate marks, so a right-to-left name cannot reorder the
    // rest of the sentence. The existing rule comes first, the new one second.
    EXPECT_EQ(table().counteredRuleAlert()->messageText(),
              QStringLiteral(u"\u2068All Applications\u2069 rule %1 countered with rule %2")
                  .arg(allow->stringValue(), block->stringValue()));
    EXPECT_EQ(table().counteredRuleAlert()->informativeText(), QStringLiteral("Do you want to remove countered rule?"));
    table().counteredRuleAlert()->endWithReturnCode(UXAlertDefaultReturn);
    settle();
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() >= 1; }));
    waitForEchoes(2);
    ASSERT_EQ(sets().size(), 1);
    // Of two seeded allow items only the nested program's is left, and the deny list grows from
    // two to three. Removing the old rule and adding the new one travel in the same send.
    EXPECT_EQ(sent(0).allow_list().item_size(), 1);
    EXPECT_EQ(sent(0).deny_list().item_size(), 3);
    EXPECT_TRUE(table().data()[0]->containsRule(*block));
    EXPECT_FALSE(table().data()[0]->containsRule(*allow));

    // Allowing it again: Cancel keeps the block rule and adds nothing, and
    // the rules are written once more all the same.
    configd->clearRecords();
    addRule(KRIndexSet(0), UXFirewallDestinationAddresses, QStringLiteral("192.0.2.1"), QStringLiteral("80"),
            UXFirewallRuleActionAllow);
    ASSERT_TRUE(table().counteredRuleAlert());
    table().counteredRuleAlert()->endWithReturnCode(UXAlertAlternateReturn);
    settle();
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() >= 1; }));
    // Gives a second write the chance to arrive before the exact count is checked.
    ASSERT_TRUE(barrier());
    EXPECT_EQ(sets().size(), 1);
    EXPECT_TRUE(table().data()[0]->containsRule(*block));
    EXPECT_FALSE(table().data()[0]->containsRule(*allow));
}

TEST_F(UXFirewallPageTest, RemovingRulesAndRulesetsAndANewGlobalRulesetOnTop)
{
    // The folder's only rule, selected in its expanded row: the row goes.
    table().expandRow(2);
    table().selectRowIndexes(KRIndexSet(2));
    UXFirewallTableRowView *row = table().rowViewAtRow(2);
    ASSERT_TRUE(row && row->rulesCell());
    // One line for the application and one for its single rule.
    EXPECT_EQ(table().heightOfRow(2), 2 * page->rulesTable()->rowHeight());
    // With a rule selected inside the row, Remove takes that rule and not the whole ruleset. The
    // row disappears here because a ruleset left without rules is dropped.
    row->rulesCell()->selectRow(0);
    page->addOrRemovePressed(*page->removeButton());
    // Checked before events run: the table changes at once, without waiting for the daemon.
    EXPECT_EQ(table().numberOfRows(), 2);
    KRTest::drainEvents();
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() == 1; }));

    // No rule selected in the selected rows: exactly those rulesets go.
    table().selectRowIndexes(KRIndexSet({0, 1}));
    page->addOrRemovePressed(*page->removeButton());
    EXPECT_EQ(table().numberOfRows(), 0);
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() == 2; }));
    EXPECT_EQ(sent(1).allow_list().item_size(), 0);
    ASSERT_EQ(sent(1).deny_list().item_size(), 1) << "the item no rule can show stays";
    // 70000 is above 65535, the highest port number, so the table has no row for this item. It
    // must survive even when every visible ruleset is removed.
    EXPECT_EQ(sent(1).deny_list().item(0).port(), 70000u);

    // A program's rule, then a global one with no row selected: on top.
    waitForEchoes(3);
    const QString program = dir.filePath(QStringLiteral("bin/tool"));
    writeProgram(program);
    QFile(program).setPermissions(QFile(program).permissions() | QFileDevice::ExeOwner);
    table().selectRowIndexes(KRIndexSet());
    page->addOrRemovePressed(*page->addButton());
    // With no row selected the sheet is not tied to an application, so one can be dropped on it.
    // The addRule() call further down drops none, and its rule becomes a global one.
    sheet().dropView(*sheet().applicationDropView(), program);
    sheet().addButtonPressed();
    settle();
    ASSERT_EQ(table().numberOfRows(), 1);
    EXPECT_EQ(table().data()[0]->applicationPath(), program);
    addRule(KRIndexSet(), UXFirewallDestinationAny, QString(), QStringLiteral("25"), UXFirewallRuleActionBlock);
    ASSERT_EQ(table().numberOfRows(), 2);
    EXPECT_TRUE(table().data()[0]->isGlobalRuleset());
    EXPECT_TRUE(table().isRowExpanded(0));
    // Expansion has to follow the ruleset and not the row number: the program was expanded at row
    // 0 and is now at row 1.
    EXPECT_TRUE(table().isRowExpanded(1)) << "the program's mark moved down with it";
}

TEST_F(UXFirewallPageTest, EditingARuleReplacesItAndDoubleClicksOpenTheSheet)
{
    table().expandRow(1);
    UXFirewallTableRowView *row = table().rowViewAtRow(1);
    ASSERT_TRUE(row && row->rulesCell());
    const auto lines = row->rulesCell()->ruleLines();
    ASSERT_EQ(lines.size(), 1);
    // A double click on the rule line edits it.
    row->rulesCell()->mouseUpAtRow(UXEvent::mouseEvent(UXEventTypeLeftMouseUp, lines[0], QPointF(4, 4), 0, 2),
                                   lines[0]);
    // The double click also selects the row that holds the rule.
    EXPECT_EQ(table().selectedRowIndexes(), KRIndexSet(1));
    ASSERT_TRUE(sheet().sheetWindow()->isSheet());
    EXPECT_EQ(sheet().addressText(), QStringLiteral("updates.example.org"));
    EXPECT_EQ(sheet().port(), 443);
    // Only the port is changed; the address stays as the sheet filled it in from the rule.
    sheet().portField()->setStringValue(QStringLiteral("8443"));
    sheet().textFieldDidChanged(*sheet().portField());
    sheet().addButtonPressed();
    settle();
    // Still one rule: the edited one took the place of the old one and was not added beside it.
    ASSERT_EQ(table().data()[1]->numberOfRules(), 1);
    EXPECT_EQ(table().data()[1]->ruleAtIndex(0)->port(), 8443);
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() == 1; }));
    // The list keeps its two items and the edited one its index 1, after the global allow rule.
    ASSERT_EQ(sent(0).allow_list().item_size(), 2);
    EXPECT_EQ(sent(0).allow_list().item(1).port(), 8443u);
    EXPECT_EQ(sent(0).allow_list().item(1).exe_path(), inner.toStdString()) << "under the path it was read with";
}

TEST_F(UXFirewallPageTest, LockingDisablesEverythingAndTheModeIsSent)
{
    table().expandRow(0);
    ASSERT_EQ(page->locked(), std::optional<bool>(false));
    EXPECT_TRUE(table().isEnabled());
    UXFirewallTableRowView *row = table().rowViewAtRow(0);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->viewAtColumn(0)->isEnabled());

    page->modeSelectionPopUp()->selectItemWithTag(2);
    page->modeChanged();
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() == 1; }));
    // The pop-up's tags are not the numbers used in the message: tag 2 goes out as mode 3.
    EXPECT_EQ(int(sent(0).firewall_mode()), 3);

    // Giving up the right is what locks the page; the reset then makes it look at the right again.
    configRights->discard();
    page->reset();
    EXPECT_EQ(page->locked(), std::optional<bool>(true));
    EXPECT_FALSE(page->modeSelectionPopUp()->isEnabled());
    EXPECT_FALSE(page->addButton()->isEnabled());
    EXPECT_FALSE(page->removeButton()->isEnabled());
    EXPECT_FALSE(page->rulesTable()->tableView()->isEnabled());
    // Fetched again because the reset may have replaced the row view, which would leave the
    // earlier pointer dangling.
    row = table().rowViewAtRow(0);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->viewAtColumn(0)->isEnabled());
    EXPECT_FALSE(row->viewAtColumn(1)->isEnabled());
    EXPECT_FALSE(static_cast<UXFirewallTableApplicationCellView *>(row->viewAtColumn(0))->button()->isEnabled());
    EXPECT_EQ(page->firewallModeTitle()->color(), UX::disabledControlTextColor());
}

TEST_F(UXFirewallPageTest, AnExpandedRowIsOneLineForTheApplicationAndOnePerRule)
{
    // Added straight to the model before the row is expanded, so the height is worked out with all
    // the rules present.
    table().data()[0]->addRule(UXFirewallRule::create(std::nullopt, 22, UXFirewallRuleActionBlock));
    table().data()[0]->addRule(UXFirewallRule::create(std::nullopt, 23, UXFirewallRuleActionBlock));
    table().expandRow(0);
    const double r = page->rulesTable()->rowHeight();
    // The application's line, the seeded rule and the two added here make four lines.
    EXPECT_EQ(table().heightOfRow(0), 4 * r);
    // The controller's figure must also reach Qt's vertical header, which sets the height actually
    // drawn and holds whole pixels, hence the cast.
    EXPECT_EQ(page->rulesTable()->tableView()->verticalHeader()->sectionSize(0), int(4 * r));
    EXPECT_EQ(table().heightOfRow(1), r);
    table().collapseAllRows();
    EXPECT_EQ(page->rulesTable()->tableView()->verticalHeader()->sectionSize(0), int(r));
}

} // namespace

namespace {

TEST_F(UXFirewallPageTest, DisclosureButtonsExpandRowsAndADoubleClickOnAnApplicationAddsToIt)
{
    UXFirewallTableRowView *row = table().rowViewAtRow(1);
    ASSERT_TRUE(row);
    auto *application = dynamic_cast<UXFirewallTableApplicationCellView *>(row->viewAtColumn(0));
    ASSERT_TRUE(application);
    // The cell shows the outer bundle's name although the rules belong to a program nested inside
    // it; the tool tip carries that program's full path.
    EXPECT_EQ(application->stringValue(), QStringLiteral(u"\u2068Outer.app\u2069"));
    EXPECT_EQ(application->toolTip(), QChar(0x2068) + inner + QChar(0x2069));
    application->button()->performClick();
    KRTest::drainEvents();
    EXPECT_TRUE(table().isRowExpanded(1));
    EXPECT_EQ(table().heightOfRow(1), 2 * page->rulesTable()->rowHeight());
    // Asked for again after the click, as expanding may have built a new row view; the cell and
    // its button are then looked up from it.
    row = table().rowViewAtRow(1);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isExpanded());
    application = dynamic_cast<UXFirewallTableApplicationCellView *>(row->viewAtColumn(0));
    EXPECT_EQ(application->button()->state(), 1);
    application->button()->performClick();
    KRTest::drainEvents();
    EXPECT_FALSE(table().isRowExpanded(1));

    // A double click on the application: a new rule for it.
    row = table().rowViewAtRow(1);
    // The last argument is the click count, so this is a double click in column 0, the
    // application's column.
    table().firewallTableRowClicked(*row, 0, UXEvent::mouseEvent(UXEventTypeLeftMouseUp, row, QPointF(5, 5), 0, 2));
    ASSERT_TRUE(sheet().sheetWindow()->isSheet());
    EXPECT_EQ(sheet().ruleTitle()->title(), QStringLiteral(u"New Rule: \u2068Outer.app\u2069"));
    // The application is fixed by the row that was clicked, so no other can be dropped on the
    // sheet.
    EXPECT_FALSE(sheet().applicationDropView()->isEnabled());
    sheet().portField()->setStringValue(QStringLiteral("21"));
    sheet().textFieldDidChanged(*sheet().portField());
    sheet().addButtonPressed();
    settle();
    ASSERT_EQ(table().data()[1]->numberOfRules(), 2);
    EXPECT_EQ(table().data()[1]->applicationPath(), inner) << "still the nested program's rules";
    ASSERT_TRUE(KRTest::waitFor([&] { return sets().size() == 1; }));
    // The action was left as the sheet had it, and the rule lands in the deny list, at index 2
    // behind the two seeded items. It carries the nested program's path, not the outer bundle
    // shown in the cell.
    EXPECT_EQ(sent(0).deny_list().item(2).exe_path(), inner.toStdString());
}

} // namespace
