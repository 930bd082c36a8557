// The main, scanner and file-monitor pages with the action editor and the
// advanced sheets, the web-monitor page and the exclusions page, against
// the fake configuration daemon (which echoes every set configuration).
#include "UX/preferences/UXActionSetView.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/pages/UXExclussionsPreferencesPageController.h"
#include "UX/preferences/pages/UXMainPreferencesPageController.h"
#include "UX/preferences/pages/UXScannerPreferencesPageController.h"
#include "UX/preferences/pages/UXSentraGatePreferencesPageController.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/toolkit/UXDisclosureTriangle.h"
#include "UX/toolkit/UXOpenPanel.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/mac_gui_config.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "tests/UX/preferences/PreferencesDaemonFixture.h"
#include "tests/support/UXWindowSystemInput.h"
#include "tests/UX/text/TextTestSupport.h"
#include "UX/preferences/UXPreferencesControls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

KRActionSet actionSet(std::initializer_list<std::pair<unsigned, unsigned>> actions, unsigned incurable)
{
    KRActionSet set;
    for (const auto &[type, action] : actions)
        set.setAction(action, type);
    set.setActionForIncurableThreat(incurable);
    return set;
}

struct SettingsPagesFixture : PreferencesDaemonFixture
{
    std::unique_ptr<UXPreferencesWindowControllerPro> window;

    void fillDaemon() override
    {
        PreferencesDaemonFixture::fillDaemon();
        vk::AppConfig gui;
        gui.set_app(vk::APP_MAC_GUI);
        auto *g = gui.MutableExtension(vk::mac_gui_config);
        g->set_on_known_virus(vk::FILE_ACTION_CURE);
        g->set_on_incurable(vk::FILE_ACTION_QUARANTINE);
        g->set_on_suspicious(vk::FILE_ACTION_CURE); // no pop-up offers it
        g->set_on_adware(vk::FILE_ACTION_QUARANTINE);
        g->set_scan_timeout(0);
        g->mutable_excluded_path()->add_path("/scan/only");
        g->mutable_excluded_path()->add_path("/both");
        configd->setConfig(gui);
        vk::AppConfig sentra;
        sentra.set_app(vk::APP_MAC_SENTRA);
        auto *s = sentra.MutableExtension(vk::mac_sentra_config);
        s->set_start(true);
        s->mutable_excluded_path()->add_path("/both");
        s->mutable_excluded_path()->add_path("/guard/only");
        configd->setConfig(sentra);
        vk::AppConfig firewall;
        firewall.set_app(vk::APP_MAC_FIREWALL);
        auto *f = firewall.MutableExtension(vk::mac_firewall_config);
        f->set_block_infection_source(true);
        f->set_block_chats(true);
        f->set_block_adult_content(true);
        f->set_block_jokes(true);
        f->set_block_hacktools(true);
        f->set_scan_timeout(30000);
        f->mutable_blacklist()->add_item()->set_address("http://a.example");
        f->mutable_blacklist()->add_item()->set_address("http://b.example");
        f->mutable_whitelist()->add_item()->set_address("http://white.example");
        f->mutable_whitelist()->add_item()->set_exe_path("/Applications/Tool.app/Contents/MacOS/Tool");
        configd->setConfig(firewall);
    }
    void startAll()
    {
        start();
        ASSERT_TRUE(KRTest::waitFor([&] {
            return client->macFirewall()->appConfig()->has_blacklist() &&
                   client->macSentra()->appConfig()->has_excluded_path() &&
                   client->macGUIScanner()->appConfig()->has_excluded_path();
        }));
        settle();
        configd->clearRecords();
    }
    template <class Page>
    Page *open(const QString &identifier)
    {
        if (!window)
            window = std::make_unique<UXPreferencesWindowControllerPro>(services());
        window->showPage(identifier);
        settle();
        return dynamic_cast<Page *>(window->pageWithIdentifier(identifier));
    }
    void TearDown() override
    {
        UXOpenPanel::setPresenter(nullptr);
        window.reset();
        PreferencesDaemonFixture::TearDown();
    }
    bool waitForSets(int count)
    {
        return KRTest::waitFor([&] { return sets().size() >= count; });
    }
    // The last configuration sent for the application.
    std::optional<vk::AppConfig> lastSent(int application)
    {
        std::optional<vk::AppConfig> found;
        for (const KRFakeConfigDRecord &record : sets())
            if (int(record.request.config().app()) == application)
                found = record.request.config();
        return found;
    }
};


TEST(ThreatActionEditor, ActionSetsReadAndWriteBothWays)
{
    struct Read
    {
        KRActionSet set;
        unsigned type;
        unsigned code;
    };
    const Read reads[] = {
        {KRActionSet::defaultActionSet(), 1, UXThreatActionCodeCureOrQuarantine},
        {KRActionSet::defaultActionSet(), 3, UXThreatActionCodeQuarantine},
        {actionSet({{1, KRActionCure}}, KRActionDelete), 1, UXThreatActionCodeCureOrDelete},
        {actionSet({{1, KRActionQuarantine}}, KRActionDelete), 1, UXThreatActionCodeQuarantine},
        {actionSet({{3, KRActionIgnore}}, 0), 3, UXThreatActionCodeIgnore},
        {actionSet({{4, KRActionRestore}}, 0), 4, UXThreatActionCodeRestore},
        {actionSet({{5, 3}}, 0), 5, UXThreatActionCodeNone},
    };
    for (const Read &r : reads)
        EXPECT_EQ(UX::threatActionForThreatType(r.set, r.type), r.code) << r.type;

    struct Write
    {
        unsigned code;
        unsigned type;
        unsigned action;
        unsigned incurable;
    };
    const Write writes[] = {
        {UXThreatActionCodeCureOrQuarantine, 1, KRActionCure, KRActionQuarantine},
        {UXThreatActionCodeCureOrDelete, 1, KRActionCure, KRActionDelete},
        {UXThreatActionCodeQuarantine, 1, KRActionQuarantine, KRActionQuarantine},
        {UXThreatActionCodeIgnore, 1, KRActionQuarantine, KRActionQuarantine},
        {UXThreatActionCodeDelete, 1, KRActionDelete, KRActionDelete},
        {UXThreatActionCodeIgnore, 3, KRActionIgnore, 7},
        {UXThreatActionCodeDelete, 6, KRActionDelete, 7},
        {UXThreatActionCodeCureOrQuarantine, 2, KRActionRestore, 7}, // not for type 2: unchanged
    };
    for (const Write &w : writes) {
        KRActionSet set = actionSet({{w.type, KRActionRestore}}, 7);
        UX::setThreatAction(set, w.code, w.type);
        EXPECT_EQ(set.actionForThreatType(w.type), w.action) << w.code << " for " << w.type;
        EXPECT_EQ(set.actionForIncurableThreat(), w.incurable) << w.code << " for " << w.type;
    }
    EXPECT_EQ(UX::allowedThreatActions(1), 23u);
    EXPECT_EQ(UX::allowedThreatActions(4), 28u);
}

TEST(ThreatActionEditor, OnlyTheEditedRowChanges)
{
    UXActionSetView editor(QRectF(0, 0, 560, 100));
    EXPECT_EQ(editor.rowForThreatType(1)->popUpButton()->numberOfItems(), 4);
    EXPECT_EQ(editor.rowForThreatType(7)->popUpButton()->numberOfItems(), 3);
    const KRActionSet stored =
        actionSet({{1, KRActionCure}, {2, KRActionCure}, {3, KRActionRestore}, {4, KRActionQuarantine}}, KRActionDelete);
    editor.setActionSet(stored);
    EXPECT_EQ(editor.rowForThreatType(1)->threatAction(), unsigned(UXThreatActionCodeCureOrDelete));
    EXPECT_EQ(editor.rowForThreatType(3)->threatAction(), 0u) << "restore is offered by no pop-up";

    int sent = 0;
    editor.setAction([&](UXControl &) { ++sent; });
    UXPopUpButton *infected = editor.rowForThreatType(1)->popUpButton();
    infected->selectItemWithTag(UXThreatActionCodeDelete);
    infected->sendAction();
    EXPECT_EQ(sent, 1);
    const KRActionSet edited = editor.actionSet();
    EXPECT_EQ(edited.actionForThreatType(1), unsigned(KRActionDelete));
    EXPECT_EQ(edited.actionForIncurableThreat(), unsigned(KRActionDelete));
    EXPECT_EQ(edited.actionForThreatType(2), unsigned(KRActionCure));
    EXPECT_EQ(edited.actionForThreatType(3), unsigned(KRActionRestore));
    EXPECT_EQ(edited.actionForThreatType(4), unsigned(KRActionQuarantine));

    // Disabled: every label greys.
    editor.setEnabled(false);
    EXPECT_FALSE(infected->isEnabled());
}

TEST_F(SettingsPagesFixture, ChangingTheInfectedPopUpKeepsEveryOtherStoredAction)
{
    startAll();
    auto *page = open<UXScannerPreferencesPageController>(UXScannerPreferencesPageIdentifier);
    ASSERT_TRUE(page);
    UXPopUpButton *infected = page->actionSetView()->rowForThreatType(1)->popUpButton();
    infected->selectItemWithTag(UXThreatActionCodeCureOrDelete);
    infected->sendAction();
    ASSERT_TRUE(waitForSets(1));
    const auto sent = lastSent(vk::APP_MAC_GUI);
    ASSERT_TRUE(sent);
    const vk::MacGUIConfig gui = sent->GetExtension(vk::mac_gui_config);
    EXPECT_EQ(gui.on_known_virus(), vk::FILE_ACTION_CURE);
    EXPECT_EQ(gui.on_incurable(), vk::FILE_ACTION_DELETE);
    EXPECT_EQ(gui.on_suspicious(), vk::FILE_ACTION_CURE) << "kept although no pop-up offers it";
    EXPECT_EQ(gui.on_adware(), vk::FILE_ACTION_QUARANTINE);
}

TEST_F(SettingsPagesFixture, TheAdvancedSheetFillsAndSaves)
{
    startAll();
    auto *page = open<UXScannerPreferencesPageController>(UXScannerPreferencesPageIdentifier);
    UXAdditionalGUIScannerPreferencesSheetController &sheet = page->sheetController();
    config->setScanSettingsTimeout(3600);

    // Time-out 0: the box off, the remembered value in the field.
    page->showAdvancedPreferences();
    ASSERT_TRUE(sheet.isShown());
    EXPECT_FALSE(sheet.scanningTimeoutCheckbox()->boolValue());
    EXPECT_FALSE(sheet.timeoutTextField()->isEnabled());
    EXPECT_EQ(sheet.timeoutTextField()->stringValue(), UX::wholeNumberText(3600));
    // Cancel stores nothing.
    sheet.cancel();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(sets().isEmpty());

    // Typing 120 and pressing Save without leaving the field.
    page->showAdvancedPreferences();
    sheet.scanningTimeoutCheckbox()->performClick();
    EXPECT_TRUE(sheet.timeoutTextField()->isEnabled());
    sheet.timeoutTextField()->setStringValue(QStringLiteral("120"));
    sheet.ok();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    ASSERT_TRUE(waitForSets(1));
    const auto sent = lastSent(vk::APP_MAC_GUI);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->GetExtension(vk::mac_gui_config).scan_timeout(), 120000u);
    EXPECT_EQ(sent->GetExtension(vk::mac_gui_config).on_suspicious(), vk::FILE_ACTION_CURE) << "actions passed through";
    EXPECT_DOUBLE_EQ(config->scanSettingsTimeout(), 120);

    // The file monitor's sheet: the time-out on, its box hidden.
    obtainConfigRights();
    auto *guard = open<UXSentraGuardPreferencesPageController>(UXSentraGuardPreferencesPageIdentifier);
    guard->showAdvancedPreferences();
    EXPECT_TRUE(guard->sheetController().scanningTimeoutCheckbox()->isHidden());
    EXPECT_TRUE(guard->sheetController().timeoutTextField()->isEnabled());
    guard->sheetController().cancel();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
}

// The time-out's range is written under the field; a value typed past it
// stays as typed while it is edited, then the field shows the end of the
// range that is kept, on leaving the field and on Return (which saves).
TEST_F(SettingsPagesFixture, ATimeOutPastItsRangeShowsTheValueKept)
{
    startAll();
    auto *page = open<UXScannerPreferencesPageController>(UXScannerPreferencesPageIdentifier);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    UXAdditionalGUIScannerPreferencesSheetController &sheet = page->sheetController();
    page->showAdvancedPreferences();
    ASSERT_TRUE(sheet.isShown());
    sheet.scanningTimeoutCheckbox()->performClick();
    ASSERT_TRUE(sheet.timeoutTextField()->isEnabled());
    EXPECT_EQ(sheet.timeoutRangeLabel()->title(), UXAdditionalScannerPreferencesSheetController::timeoutRangeText());
    EXPECT_TRUE(sheet.timeoutRangeLabel()->title().contains(UX::localizedStringValue(86400)));
    EXPECT_FALSE(sheet.timeoutRangeLabel()->isHidden());

    QLineEdit *edit = sheet.timeoutTextField()->lineEdit();
    const auto type = [&](const char *text) {
        edit->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(text));
    };
    const struct
    {
        const char *typed;
        int kept;
    } cases[] = {{"99999", 86400}, {"0", 1}, {"250", 250}, {"86400", 86400}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        type(c.typed);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed)) << "as typed while editing";
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_FALSE(edit->hasFocus());
        EXPECT_EQ(sheet.timeoutTextField()->stringValue(), UX::wholeNumberText(c.kept));
        EXPECT_EQ(sheet.timeoutValue(), c.kept);
    }

    // Return in the field: the bound shows, and Save stores it.
    type("100000");
    EXPECT_EQ(edit->text(), QStringLiteral("10000")) << "no more digits than the largest value has";
    type("99999");
    UXTest::pressReturn(window->window()->windowHandle());
    EXPECT_EQ(sheet.timeoutTextField()->stringValue(), UX::wholeNumberText(86400));
    clock.advance(UXButton::kFlashDuration);
    EXPECT_FALSE(sheet.isShown()) << "Return presses Save";
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    ASSERT_TRUE(waitForSets(1));
    EXPECT_EQ(lastSent(vk::APP_MAC_GUI)->GetExtension(vk::mac_gui_config).scan_timeout(), 86400000u);
    EXPECT_DOUBLE_EQ(config->scanSettingsTimeout(), 86400);

    // Opened again: what was stored.
    page->showAdvancedPreferences();
    EXPECT_EQ(sheet.timeoutTextField()->stringValue(), UX::wholeNumberText(86400));
    sheet.cancel();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
}

TEST_F(SettingsPagesFixture, ExpandingOtherObjectsGrowsTheWindowByTheDelta)
{
    startAll();
    auto *page = open<UXScannerPreferencesPageController>(UXScannerPreferencesPageIdentifier);
    const double before = page->contentHeight();
    auto windowHeight = [&] { return window->window()->contentRectForFrameRect(window->window()->frame()).height(); };
    EXPECT_DOUBLE_EQ(windowHeight(), before);
    const double delta = page->heightDelta();
    EXPECT_GT(delta, 100);

    // A click: the triangle turns first, the box follows on a later turn.
    UXExpandableBox *box = page->actionSetView()->expandableBox();
    box->disclosureButton()->performClick();
    settle();
    clock.advance(1);
    EXPECT_TRUE(page->actionSetView()->isExpanded());
    EXPECT_DOUBLE_EQ(page->contentHeight(), before + delta);
    EXPECT_DOUBLE_EQ(windowHeight(), before + delta);
    EXPECT_TRUE(page->actionSetView()->rowForThreatType(5)->isVisibleTo(page->view()));

    box->disclosureButton()->performClick();
    settle();
    clock.advance(1);
    EXPECT_DOUBLE_EQ(page->contentHeight(), before);
    EXPECT_DOUBLE_EQ(windowHeight(), before);
}

TEST_F(SettingsPagesFixture, TheMainPageSwitchesWorkLocked)
{
    startAll();
    auto *page = open<UXMainPreferencesPageController>(UXMainPreferencesPageIdentifier);
    EXPECT_TRUE(page->useSoundAlertsCheckbox()->isEnabled());
    EXPECT_FALSE(page->restoreToDefaultsButton()->isEnabled());
    page->useSoundAlertsCheckbox()->performClick();
    EXPECT_FALSE(config->soundEnabled());
    // Cancelling the question changes nothing.
    obtainConfigRights();
    page->reset();
    page->resetToDefaults();
    ASSERT_TRUE(page->shownAlert());
    page->shownAlert()->endWithReturnCode(UXAlertAlternateReturn);
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    settle();
    EXPECT_FALSE(config->soundEnabled());
    EXPECT_FALSE(page->shownAlert());
}

TEST_F(SettingsPagesFixture, CategoryAndThreatBoxesFollowTheBits)
{
    startAll();
    obtainConfigRights();
    auto *page = open<UXSentraGatePreferencesPageController>(UXSentraGatePreferencesPageIdentifier);
    ASSERT_TRUE(page);
    struct Case
    {
        quint64 bits;
        int ticked;
    };
    for (const Case &c : {Case{0x1FFF, 12}, Case{0x1000, 0}, Case{0x82, 2}}) {
        page->setCategories(c.bits);
        int ticked = 0;
        for (UXCheckBox *box : page->categoryCheckboxes())
            ticked += box->boolValue();
        EXPECT_EQ(ticked, c.ticked) << c.bits;
    }
    page->setThreats(0x28);
    QList<bool> threatStates;
    for (UXCheckBox *box : page->threatCheckboxes())
        threatStates << box->boolValue();
    EXPECT_EQ(threatStates, (QList<bool>{false, false, false, true, false, true})) << "jokes and hack tools";
    EXPECT_EQ(page->threats(), 0x28u);

    // Stored: bits 1, 7 and 12. Unticking chats keeps bit 12.
    page->reset();
    EXPECT_EQ(page->categories(), 0x82u);
    page->categoryCheckboxes().at(7)->performClick();
    ASSERT_TRUE(waitForSets(1));
    const vk::MacFirewallConfig sent = lastSent(vk::APP_MAC_FIREWALL)->GetExtension(vk::mac_firewall_config);
    EXPECT_TRUE(sent.block_adult_content());
    EXPECT_FALSE(sent.block_chats());
    EXPECT_TRUE(sent.block_infection_source()) << "bit 12 has no box and stays";
}

// In each language the time-out fields show their numbers as their range
// lines write them, grouped as the user's locale groups digits; a decimal
// part typed with the locale's separator or a point is rounded, never run
// into the digits ("12.5" is 13, not 125), and typed groups are read.
TEST_F(SettingsPagesFixture, TimeOutFieldsGroupAsTheirRangeLinesAndRoundDecimals)
{
    startAll();
    obtainConfigRights();
    const struct
    {
        const char *language;
        const char *locale;
        QString range;    // the web monitor's
        QString decimal;  // 12.5 as the locale writes it
        QString thousand; // 1000 as a user types it with its group
    } cases[] = {
        {"en", "en_US", QStringLiteral("From 1 to 3,600 seconds"), QStringLiteral("12.5"), QStringLiteral("1,000")},
        {"ru", "ru_RU", QStringLiteral("От 1 до 3\u00a0600 секунд"), QStringLiteral("12,5"), QStringLiteral("1 000")},
        {"pt-BR", "pt_BR", QStringLiteral("De 1 a 3.600 segundos"), QStringLiteral("12,5"), QStringLiteral("1.000")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        UXTextTest::LocaleScope scope({QString::fromLatin1(c.language)}, QLocale(QString::fromLatin1(c.locale)));
        window.reset();
        config->setScanSettingsTimeout(86400);
        auto *page = open<UXScannerPreferencesPageController>(UXScannerPreferencesPageIdentifier);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        UXAdditionalGUIScannerPreferencesSheetController &sheet = page->sheetController();
        page->showAdvancedPreferences();
        ASSERT_TRUE(sheet.isShown());
        sheet.scanningTimeoutCheckbox()->performClick();
        const QString largest = UX::wholeNumberText(86400);
        EXPECT_NE(largest, QStringLiteral("86400")) << "grouped";
        EXPECT_EQ(sheet.timeoutTextField()->stringValue(), largest);
        EXPECT_TRUE(sheet.timeoutRangeLabel()->title().contains(largest)) << sheet.timeoutRangeLabel()->title().toStdString();

        QLineEdit *edit = sheet.timeoutTextField()->lineEdit();
        const struct
        {
            QString typed;
            int kept;
        } typings[] = {{c.decimal, 13}, {QStringLiteral("12.4"), 12}, {c.thousand, 1000}, {QStringLiteral("7a"), 7}};
        for (const auto &t : typings) {
            SCOPED_TRACE(t.typed.toStdString());
            edit->setFocus(Qt::TabFocusReason);
            edit->selectAll();
            QTest::keyClicks(edit, t.typed);
            QTest::keyClick(edit, Qt::Key_Tab);
            EXPECT_EQ(sheet.timeoutValue(), t.kept);
            EXPECT_EQ(sheet.timeoutTextField()->stringValue(), UX::wholeNumberText(t.kept));
        }
        sheet.cancel();
        clock.advance(UXBaseWindow::kSheetCompletionDelay);

        // The web monitor's field has its range line too.
        auto *gate = open<UXSentraGatePreferencesPageController>(UXSentraGatePreferencesPageIdentifier);
        ASSERT_TRUE(gate->scanningTimeoutRangeLabel());
        EXPECT_FALSE(gate->scanningTimeoutRangeLabel()->isHidden());
        EXPECT_EQ(gate->scanningTimeoutRangeLabel()->title(), c.range);
        gate->scanningTimeoutStepper()->setIntValue(3599);
        gate->scanningTimeoutStepper()->stepUp();
        EXPECT_EQ(gate->scanningTimeoutField()->stringValue(), UX::wholeNumberText(3600));
        EXPECT_TRUE(c.range.contains(gate->scanningTimeoutField()->stringValue()));
    }
}

TEST_F(SettingsPagesFixture, TheTimeOutIsSavedOnceAfterTheLastEdit)
{
    startAll();
    obtainConfigRights();
    auto *page = open<UXSentraGatePreferencesPageController>(UXSentraGatePreferencesPageIdentifier);
    EXPECT_EQ(page->scanningTimeoutField()->stringValue(), QStringLiteral("30"));
    UXTextField *field = page->scanningTimeoutField();
    field->setStringValue(QStringLiteral("30"));
    page->textFieldDidChanged(*field);
    clock.advance(1.0);
    field->setStringValue(QStringLiteral("45"));
    page->textFieldDidChanged(*field);
    clock.advance(1.4);
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(sets().isEmpty()) << "1.5 s after the last edit, not the first";
    clock.advance(0.2);
    ASSERT_TRUE(waitForSets(1));
    ASSERT_TRUE(barrier());
    ASSERT_EQ(sets().size(), 1);
    EXPECT_EQ(lastSent(vk::APP_MAC_FIREWALL)->GetExtension(vk::mac_firewall_config).scan_timeout(), 45000u);

    // The stepper moves the field and saves the same way, within its bounds.
    configd->clearRecords();
    EXPECT_EQ(page->scanningTimeoutStepper()->intValue(), 45);
    page->scanningTimeoutStepper()->stepUp();
    EXPECT_EQ(field->stringValue(), QStringLiteral("46"));
    clock.advance(1.6);
    ASSERT_TRUE(waitForSets(1));
    EXPECT_EQ(lastSent(vk::APP_MAC_FIREWALL)->GetExtension(vk::mac_firewall_config).scan_timeout(), 46000u);
    field->setStringValue(QStringLiteral("99999"));
    page->textFieldDidChanged(*field);
    EXPECT_EQ(page->scanningTimeoutStepper()->intValue(), 3600);
    page->textFieldDidEndEditing(*field);
    EXPECT_EQ(field->stringValue(), UX::wholeNumberText(3600)) << "the field shows the value kept";
}

TEST_F(SettingsPagesFixture, OpeningEveryPageAndTabUnlockedSendsNothing)
{
    startAll();
    obtainConfigRights();
    for (const UXPreferencesPageDescription &description : UXPreferencesPages()) {
        open<UXPreferencesPageController>(description.identifier);
        if (auto *gate = dynamic_cast<UXSentraGatePreferencesPageController *>(
                window->pageWithIdentifier(description.identifier))) {
            gate->showContent(1);
            gate->contentDidSwitch();
        }
        if (auto *exclusions = dynamic_cast<UXExclussionsPreferencesPageController *>(
                window->pageWithIdentifier(description.identifier))) {
            for (int tag : {0, 1, 2})
                exclusions->showTab(tag);
        }
        settle();
    }
    // An echo of every component, as after our own change.
    for (int application : {vk::APP_MAC_FIREWALL, vk::APP_MAC_GUI, vk::APP_MAC_SENTRA})
        configd->setConfig(*configd->config(application));
    ASSERT_TRUE(barrier()); // the echoes are taken in
    clock.advance(5);
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(sets().isEmpty()) << sets().size() << " set-configuration requests";
}

TEST_F(SettingsPagesFixture, PathsMergeAndAreWrittenOnlyAfterAChange)
{
    startAll();
    obtainConfigRights();
    auto *page = open<UXExclussionsPreferencesPageController>(UXExclussionsPreferencesPageIdentifier);
    UXSentraGuardExclussionsViewController *paths = page->sentraGuardExclussionsController();
    const QList<UXExcludedPath> rows = [&] {
        QList<UXExcludedPath> list;
        for (const QVariant &row : paths->exclusionsModel().content())
            list << row.value<UXExcludedPath>();
        return list;
    }();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0), UXExcludedPath(QStringLiteral("/scan/only"), true, false));
    EXPECT_EQ(rows.at(1), UXExcludedPath(QStringLiteral("/both"), true, true));
    EXPECT_EQ(rows.at(2), UXExcludedPath(QStringLiteral("/guard/only"), false, true));

    // Adding through the toolkit's open panel ticks both boxes.
    UXOpenPanel::setPresenter([](UXOpenPanel &, UXOpenPanel::Done done) {
        done(1, {QStringLiteral("/new/folder")});
    });
    paths->addOrRemovePressed(0);
    ASSERT_TRUE(waitForSets(2));
    const auto gui = lastSent(vk::APP_MAC_GUI);
    const auto sentra = lastSent(vk::APP_MAC_SENTRA);
    ASSERT_TRUE(gui && sentra);
    EXPECT_EQ(gui->GetExtension(vk::mac_gui_config).excluded_path().path_size(), 3);
    EXPECT_EQ(sentra->GetExtension(vk::mac_sentra_config).excluded_path().path_size(), 3);

    // Unticking the only box of a row keeps the row and drops the path from
    // that component's list alone.
    ASSERT_TRUE(KRTest::waitFor([&] { return config->scanExcludedPaths().size() == 3; }));
    configd->clearRecords();
    UXExclusionsModel &model = paths->exclusionsModel();
    EXPECT_TRUE(model.setData(model.index(0, 1), Qt::Unchecked, Qt::CheckStateRole));
    ASSERT_TRUE(waitForSets(1));
    ASSERT_TRUE(barrier());
    ASSERT_EQ(sets().size(), 1) << "the file monitor's list is unchanged: not sent";
    EXPECT_EQ(model.content().size(), 4);
    const auto scanner = lastSent(vk::APP_MAC_GUI);
    ASSERT_TRUE(scanner);
    QStringList scannerPaths;
    for (const std::string &path : scanner->GetExtension(vk::mac_gui_config).excluded_path().path())
        scannerPaths << QString::fromStdString(path);
    scannerPaths.sort();
    EXPECT_EQ(scannerPaths, (QStringList{QStringLiteral("/both"), QStringLiteral("/new/folder")}));
}

TEST_F(SettingsPagesFixture, ConfirmingTheAllowSheetRemovesTheAddressByValue)
{
    startAll();
    obtainConfigRights();
    auto *page = open<UXExclussionsPreferencesPageController>(UXExclussionsPreferencesPageIdentifier);
    page->showTab(1);
    UXSentraGateExclussionsViewController *sites = page->sentraGateExclussionsController();
    UXExclusionsModel &model = sites->exclusionsModel();
    EXPECT_EQ(model.content(), QVariantList{QStringLiteral("http://white.example")});

    // Editing a row into an address of the black list asks first; Cancel
    // leaves the row as it was and sends nothing.
    const QVariant white = QStringLiteral("http://white.example");
    EXPECT_EQ(sites->model(model, QVariant(QStringLiteral("http://a.example")), white, QStringLiteral("0")), white);
    ASSERT_TRUE(sites->sheetController().isShown());
    sites->sheetController().cancelButtonPressed();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    settle();
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(sets().isEmpty());
    EXPECT_EQ(model.content(), QVariantList{white});

    // A new typed address that is on the black list asks first.
    EXPECT_EQ(sites->model(model, QVariant(QStringLiteral("HTTP://A.example")), QVariant(QString()),
                           QStringLiteral("0")),
              QVariant(QString()));
    ASSERT_TRUE(sites->sheetController().isShown());

    // Meanwhile the daemon pushes a black list with a new first entry.
    vk::AppConfig firewall = *configd->config(vk::APP_MAC_FIREWALL);
    auto *blacklist = firewall.MutableExtension(vk::mac_firewall_config)->mutable_blacklist();
    blacklist->add_item()->set_address("http://first.example");
    for (int i = blacklist->item_size() - 1; i > 0; --i)
        blacklist->mutable_item()->SwapElements(i, i - 1);
    configd->setConfig(firewall);
    ASSERT_TRUE(KRTest::waitFor([&] { return config->blackList().value_or(QStringList()).size() == 3; }));
    configd->clearRecords();

    sites->sheetController().restrictButtonPressed();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    settle();
    ASSERT_TRUE(waitForSets(2));
    ASSERT_TRUE(barrier()); // the echoes are taken in
    EXPECT_EQ(config->blackList(), (QStringList{QStringLiteral("http://first.example"), QStringLiteral("http://b.example")}));
    EXPECT_TRUE(config->whiteList().value_or(QStringList()).contains(QStringLiteral("http://a.example")));
    EXPECT_TRUE(model.containsObject(QStringLiteral("http://a.example")));
}

TEST_F(SettingsPagesFixture, SiteAddressesAreCheckedAndLowerCased)
{
    startAll();
    obtainConfigRights();
    auto *page = open<UXExclussionsPreferencesPageController>(UXExclussionsPreferencesPageIdentifier);
    UXSentraGateExclussionsViewController *sites = page->sentraGateExclussionsController();
    UXExclusionsModel &model = sites->exclusionsModel();
    struct Case
    {
        const char *typed;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {"Mixed.Example/Path", QStringLiteral("mixed.example/path")},
        {"HTTPS://Secure.Example", QStringLiteral("https://secure.example")},
        {"ftp://files.example", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QVariant> object =
            sites->model(model, QVariant(QString::fromUtf8(c.typed)), QVariant(QString()), QStringLiteral("0"));
        EXPECT_EQ(object ? std::optional<QString>(object->toString()) : std::nullopt, c.stored) << c.typed;
    }
}


void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An application folder with its program; the program's path.
QString makeApplication(const QString &folder, const QString &executable)
{
    writeFile(folder + QStringLiteral("/Contents/Info.plist"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleExecutable</key><string>" + executable.toUtf8() + "</string></dict></plist>\n");
    const QString program = folder + QStringLiteral("/Contents/MacOS/") + executable;
    writeFile(program, "#!/bin/sh\n");
    return program;
}

struct ApplicationsFixture : SettingsPagesFixture
{
    QTemporaryDir tree;
    QString toolApp, toolExe, viewerApp, viewerExe, plainFolder;

    void fillDaemon() override
    {
        toolApp = tree.filePath(QStringLiteral("Tool.app"));
        toolExe = makeApplication(toolApp, QStringLiteral("Tool"));
        viewerApp = tree.filePath(QStringLiteral("Viewer.app"));
        viewerExe = makeApplication(viewerApp, QStringLiteral("Viewer"));
        plainFolder = tree.filePath(QStringLiteral("plain"));
        QDir().mkpath(plainFolder);
        SettingsPagesFixture::fillDaemon();
        vk::AppConfig firewall = *configd->config(vk::APP_MAC_FIREWALL);
        auto *whitelist = firewall.MutableExtension(vk::mac_firewall_config)->mutable_whitelist();
        whitelist->Clear();
        whitelist->add_item()->set_exe_path(toolExe.toStdString());
        whitelist->add_item()->set_address("http://white.example");
        whitelist->add_item()->set_exe_path(plainFolder.toStdString()); // shows as nothing: kept
        whitelist->add_item()->set_exe_path("/missing/helper");
        configd->setConfig(firewall);
    }
    QStringList storedApplications()
    {
        return config->sentraGateExcludedApplications().value_or(QStringList());
    }
};

// A tab of another list, registered as the camera and microphone tab is.
class UXTestExclusionsTab : public UXExclusionsPreferencesPageContentController
{
public:
    explicit UXTestExclusionsTab(const UXPreferencesServices &services)
        : UXExclusionsPreferencesPageContentController(QStringLiteral("TestExclussionsView"), services)
    {
        instance = this;
    }
    ~UXTestExclusionsTab() override { instance = nullptr; }
    QString helpPage() const override { return QStringLiteral("test_tab.html"); }
    void reset() override { ++resets; }
    void setLocked(bool value) override { locked = value; }
    void terminate() override { ++terminations; }
    void act() { tellUserInteraction(); }

    static inline UXTestExclusionsTab *instance = nullptr;
    int resets = 0;
    int terminations = 0;
    bool locked = true;
};

UX_EXCLUSIONS_PREFERENCES_TAB(9, "Test list", UXTestExclusionsTab)


TEST_F(ApplicationsFixture, TheApplicationIsShownAndItsExecutableStored)
{
    startAll();
    obtainConfigRights();
    auto *page = open<UXExclussionsPreferencesPageController>(UXExclussionsPreferencesPageIdentifier);
    page->showTab(2);
    EXPECT_EQ(page->helpPage(), QStringLiteral("applications.html"));
    UXSentraGateApplicationsExclussionsViewController *applications = page->sentraGateApplicationsExclussionsController();
    UXExclusionsModel &model = applications->exclusionsModel();
    EXPECT_EQ(model.content(), (QVariantList{toolApp, QStringLiteral("/missing/helper")}))
        << "a bundle as its folder, a plain folder not at all";
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(sets().isEmpty()) << "opening writes nothing";

    // A plain folder is refused; an application folder is shown as itself
    // and stored as its program, after what is stored.
    QStringList chosen{plainFolder};
    UXOpenPanel::setPresenter([&](UXOpenPanel &, UXOpenPanel::Done done) { done(1, chosen); });
    applications->addOrRemovePressed(0);
    settle();
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(sets().isEmpty());
    EXPECT_EQ(model.content().size(), 2);
    chosen = {viewerApp};
    applications->addOrRemovePressed(0);
    ASSERT_TRUE(waitForSets(1));
    ASSERT_TRUE(KRTest::waitFor([&] { return storedApplications().size() == 4; }));
    EXPECT_EQ(storedApplications(), (QStringList{toolExe, plainFolder, QStringLiteral("/missing/helper"), viewerExe}));
    EXPECT_TRUE(model.containsObject(viewerApp));
    EXPECT_EQ(config->whiteList(), QStringList{QStringLiteral("http://white.example")});

    // Removing the row of the new application takes its program away and
    // leaves the rest; the echo writes nothing more.
    configd->clearRecords();
    model.selectionModel()->select(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
    applications->addOrRemovePressed(1);
    ASSERT_TRUE(waitForSets(1));
    ASSERT_TRUE(KRTest::waitFor([&] { return storedApplications().size() == 3; }));
    EXPECT_EQ(storedApplications(), (QStringList{toolExe, plainFolder, QStringLiteral("/missing/helper")}));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(sets().size(), 1);

    // Shown again as the folder at the next reload.
    page->showTab(0);
    page->showTab(2);
    EXPECT_EQ(model.content(), (QVariantList{toolApp, QStringLiteral("/missing/helper")}));
}

TEST_F(SettingsPagesFixture, ARegisteredTabFollowsThePage)
{
    startAll();
    auto *page = open<UXExclussionsPreferencesPageController>(UXExclussionsPreferencesPageIdentifier);
    ASSERT_TRUE(UXTestExclusionsTab::instance);
    UXTestExclusionsTab &extra = *UXTestExclusionsTab::instance;
    ASSERT_TRUE(page->componentsSwitchButton()->itemForTag(9));
    EXPECT_TRUE(extra.locked);
    const int resets = extra.resets;
    EXPECT_GE(resets, 1);

    page->showTab(9);
    EXPECT_EQ(page->mainContentView()->activeViewKey(), extra.uid());
    EXPECT_EQ(page->helpPage(), QStringLiteral("test_tab.html"));
    EXPECT_EQ(extra.resets, resets + 1);
    obtainConfigRights();
    EXPECT_FALSE(extra.locked);

    // Its user's actions extend the right.
    clock.advance(200);
    extra.act();
    clock.advance(200);
    EXPECT_TRUE(configRights->isObtained());

    page->terminate();
    EXPECT_GE(extra.terminations, 1);
}

} // namespace
