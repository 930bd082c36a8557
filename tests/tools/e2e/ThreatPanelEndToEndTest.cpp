// The threat panel against the simulated suite running as a separate process
// (velka-sim with its default scenario): cure, quarantine, delete, ignore,
// restore and neutralize chosen in the panel reach the file checker as the
// matching requests, a cancelled confirmation sends nothing, and the tiles
// follow the registries.
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRConfigD.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/application/UXCore.h"
#include "UX/settings/UXRightsDiscardTimer.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/threats/UXFTActionMenuFactory.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/threats/UXFTViewPanelView.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXWindow.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRNotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

namespace {

// Puts the real panel on top of the suite that SuiteTest connects to the simulator process. The
// test calls connectClients, waits for suiteLoaded and then calls makePanel, which needs both.
// From there select, hotKey and detail act on a page as a user would, and sheet and requested look
// at the two results: a confirmation on the window or a request at the other process.
class ThreatPanelEndToEndTest : public SuiteTest
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        // The clock is shared by the whole process, so TearDown has to switch this back off or
        // later tests would run with instant animations too.
        UXAnimationClock::shared().setAnimationsInstant(true);
    }

    void TearDown() override
    {
        // The panel is null when the test failed before makePanel finished. What was built last
        // goes first: the panel uses the core, the core uses the config, and the config was made
        // from m_Suite, which is left to the base class.
        if (panel)
            panel->terminate();
        panel.reset();
        subscriptions.clear();
        cores.clear();
        config.reset();
        UXAnimationClock::shared().setAnimationsInstant(false);
        SuiteTest::TearDown();
    }

    void makePanel()
    {
        // The config and the rights both come from m_Suite, so the clients must be connected
        // before this runs.
        config = UXConfigPro::create(m_Suite->configD, defaults);
        UXCoreServices services = coreServices();
        services.agent = nullptr;
        // The core is handed to a callback rather than returned, so the loop is run until one has
        // arrived. The callback captures this; its subscription is kept in the fixture and dropped
        // in TearDown before the cores are cleared.
        subscriptions += UXCorePro::get(config, std::make_shared<UXPersistentData>(defaults), services,
                                        [this](const UXCorePro::Ptr &core) { cores.push_back(core); });
        ASSERT_TRUE(settle([&] { return !cores.empty(); }));
        UXThreatPanelServices rights{m_Suite->adminRights, std::make_shared<UXRightsSheetController>(), nullptr};
        // The timer is looked up by the rights object it serves, so it must get the same
        // adminRights as the first field.
        rights.rightsTimer = UXRightsDiscardTimer::forRights(m_Suite->adminRights);
        panel = std::make_shared<UXThreatPanelControllerPro>(cores.front(), rights);
        panel->showThreats();
        // A window becomes active some time after it is shown, and the test goes on to attach
        // sheets to it and send it keys.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel->window()));
    }

    UXFTTileView &tiles(UXFileThreatRegistryViewController *page) { return *page->tileView(); }

    // The record of the page's registry named so, or null.
    KRFileThreatPtr named(UXFileThreatRegistryViewController *page, const QString &name)
    {
        // A page may have no registry yet, which gives null just as an unknown name does. Records
        // without a main threat are passed over, and the first match ends the enumeration.
        const auto registry = page->threatRegistry();
        KRFileThreatPtr found;
        if (registry)
            registry->enumerateFileThreats([&](const KRFileThreatPtr &threat, bool &stop) {
                if (threat->mainThreat() && threat->mainThreat()->name() == name) {
                    found = threat;
                    stop = true;
                }
            });
        return found;
    }

    void select(UXFileThreatRegistryViewController *page, const QList<KRFileThreatPtr> &threats)
    {
        // The selection is made of tile positions, which the sight gives, not of registry
        // positions. They are looked up on each call because tiles move when a record leaves the
        // page.
        KRIndexSet indexes;
        for (const auto &threat : threats)
            indexes.addIndex(tiles(page).threatRegistrySight()->indexOfThreat(threat));
        tiles(page).contentManager().setSelection(indexes);
    }

    bool hotKey(UXFileThreatRegistryViewController *page, Qt::Key key)
    {
        // The event is given straight to the view's handler, so it needs neither focus nor the
        // event loop, and a sheet it opens can be checked right after. The result tells whether
        // the view took the key.
        QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier | Qt::ShiftModifier);
        return tiles(page).handleHotKeys(event);
    }

    // The detail of the record, as a click on its tile shows it.
    UXFTViewPanelView &detail(UXFileThreatRegistryViewController *page, const KRFileThreatPtr &threat)
    {
        UXFTTileView &view = tiles(page);
        // Reloading first makes the cells match the sight, so the index found next belongs to the
        // record's own tile.
        view.contentManager().reloadData();
        auto cell = view.contentManager().cellAtIndex(view.threatRegistrySight()->indexOfThreat(threat));
        // EXPECT rather than ASSERT, because ASSERT can be used only in functions returning void.
        EXPECT_TRUE(cell);
        view.tileViewContentManagerClicked(view.contentManager(), *cell);
        // The view panel stays with the tile view; use the reference while this detail is open and
        // ask again for another record.
        return *view.panelView();
    }

    std::shared_ptr<UXAlert> sheet() const { return UXAlert::alertForWindow(panel->window()->attachedSheet()); }

    bool requested(const char *request, int count = 1)
    {
        // The request arrives in another process, so it is waited for instead of being checked at
        // once.
        return m_Simulator->waitForCount(QString::fromLatin1(request), count);
    }

    // Declared first and so destroyed last of these members: the config and the persistent data
    // are built on it.
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfigPro> config;
    // The callback appends whatever core it is given; the panel is built on the first.
    std::vector<UXCorePro::Ptr> cores;
    KRSubscriptions subscriptions;
    std::shared_ptr<UXThreatPanelControllerPro> panel;
};

TEST_F(ThreatPanelEndToEndTest, ActionsFromThePanelReachTheFileChecker)
{
    // The order of the steps below is part of the test. The last check expects serials 1 to 6 for
    // cure, quarantine, ignore, neutralize, restore and delete, so a request added in between
    // shifts all that follow.
    connectClients();
    ASSERT_TRUE(suiteLoaded());
    makePanel();
    auto *threats = panel->threatViewController();
    auto *quarantine = panel->quarantineViewController();
    // The records come from the other process. Looking them up by name before the default
    // scenario's three threats and one quarantine entry have arrived would give null.
    ASSERT_TRUE(settle([&] { return tiles(threats).contentManager().numberOfItems() == 3; }));
    ASSERT_TRUE(settle([&] { return tiles(quarantine).contentManager().numberOfItems() == 1; }));
    const KRFileThreatPtr trojan = named(threats, QStringLiteral("Trojan.Linux.Downloader.41"));
    const KRFileThreatPtr adware = named(threats, QStringLiteral("Adware.Linux.Pirrit.77"));
    const KRFileThreatPtr keygen = named(threats, QStringLiteral("Tool.KeyGen.1203"));
    ASSERT_TRUE(trojan && adware && keygen);

    // Ctrl+Shift+D on two pending threats asks; Escape, or closing the
    // sheet, deletes nothing.
    select(threats, {trojan, adware});
    ASSERT_TRUE(hotKey(threats, Qt::Key_D));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->messageText(), QStringLiteral("Are you sure you want to delete the selected threats?"));
    // The button is found by its return code, not its place. This ties the title to
    // UXAlertAlternateReturn, the code that the quarantine confirmations below end their sheets
    // with.
    QString alternate;
    for (UXPushButton *button : sheet()->buttons())
        if (sheet()->returnCodeOfButton(button) == UXAlertAlternateReturn)
            alternate = button->title();
    EXPECT_EQ(alternate, QStringLiteral("Delete Threats"));
    QTest::keyClick(sheet()->window()->contentView(), Qt::Key_Escape);
    // The first sheet must be gone before the key is pressed again, or sheet() could find the old
    // one and the second check would prove nothing.
    ASSERT_TRUE(settle([&] { return !panel->window()->attachedSheet(); }));
    ASSERT_TRUE(hotKey(threats, Qt::Key_D));
    ASSERT_TRUE(sheet());
    sheet()->window()->close();
    ASSERT_TRUE(settle([&] { return !panel->window()->attachedSheet(); }));
    // (Nothing sent: the cure below is the file checker's first request,
    // serial 1, and no delete ever arrives.)
    EXPECT_EQ(trojan->currentAction(), 0u);
    EXPECT_EQ(adware->currentAction(), 0u);

    // The trojan's split button cures it (the file checker cannot): the tile
    // shows the failure.
    UXFTViewPanelView &trojanDetail = detail(threats, trojan);
    EXPECT_EQ(trojanDetail.actionView()->actionComboButton()->button()->title(), QStringLiteral("Cure"));
    trojanDetail.actionView()->actionComboButton()->button()->performClick();
    ASSERT_TRUE(requested("CURE_THREAT_REQUEST"));
    // The arrival of the request does not mean that its outcome is back; the failure reaches the
    // record later.
    ASSERT_TRUE(settle([&] { return trojan->error().has_value(); }));
    panel->threatViewController()->tileView()->panel().hide();

    // Ctrl+Shift+M moves it to quarantine; its tile leaves the threats.
    select(threats, {trojan});
    ASSERT_TRUE(hotKey(threats, Qt::Key_M));
    ASSERT_TRUE(requested("QUARANTINE_THREAT_REQUEST"));
    // From one entry to two: the request has been carried out and the quarantine registry has
    // heard of it.
    ASSERT_TRUE(settle([&] { return tiles(quarantine).contentManager().numberOfItems() == 2; }));

    // The adware's Ignore button.
    UXFTViewPanelView &adwareDetail = detail(threats, adware);
    // performClick is called from code and does not show that a user could reach the button, so
    // that is checked first.
    ASSERT_FALSE(adwareDetail.actionView()->ignoreButton()->isHidden());
    adwareDetail.actionView()->ignoreButton()->performClick();
    ASSERT_TRUE(requested("IGNORE_THREAT_REQUEST"));
    panel->threatViewController()->tileView()->panel().hide();

    // Neutralize All: the key generator, with the configured action set.
    ASSERT_TRUE(settle([&] { return adware->currentAction() == 0 && keygen->currentAction() == 0; }));
    ASSERT_TRUE(panel->neutralizeAllButton()->isEnabled());
    panel->neutralizeAllButton()->performClick();
    ASSERT_TRUE(requested("NEUTRALIZE_THREAT_REQUEST"));

    // The quarantine: the old entry restored (confirmed), the trojan deleted
    // (confirmed).
    panel->showQuarantine();
    const KRFileThreatPtr old = named(quarantine, QStringLiteral("Trojan.Linux.Fakeflash.12"));
    // Looked up anew in the quarantine, where the trojan has an entry of its own: its delete names
    // entry-1, while the cure and the move named threat 1.
    const KRFileThreatPtr moved = named(quarantine, QStringLiteral("Trojan.Linux.Downloader.41"));
    ASSERT_TRUE(old && moved);
    select(quarantine, {old});
    ASSERT_TRUE(hotKey(quarantine, Qt::Key_R));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->messageText(),
              QStringLiteral("Are you sure you want to restore the selected threat from quarantine?"));
    sheet()->endWithReturnCode(UXAlertAlternateReturn);
    ASSERT_TRUE(requested("RESTORE_QENTRY_REQUEST"));
    UXFTViewPanelView &movedDetail = detail(quarantine, moved);
    // The same split button that offered Cure for the pending threat offers Delete here, and it
    // asks first, where Cure sent its request at once.
    EXPECT_EQ(movedDetail.actionView()->actionComboButton()->button()->title(), QStringLiteral("Delete"));
    movedDetail.actionView()->actionComboButton()->button()->performClick();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->messageText(),
              QStringLiteral("Are you sure you want to delete the selected threat from quarantine?"));
    sheet()->endWithReturnCode(UXAlertAlternateReturn);
    ASSERT_TRUE(requested("DELETE_QENTRY_REQUEST"));

    // One request of each kind, and the tiles follow the registries.
    for (const char *request : {"CURE_THREAT_REQUEST", "QUARANTINE_THREAT_REQUEST", "IGNORE_THREAT_REQUEST",
                                "NEUTRALIZE_THREAT_REQUEST", "RESTORE_QENTRY_REQUEST", "DELETE_QENTRY_REQUEST"})
        EXPECT_EQ(m_Simulator->count(QString::fromLatin1(request)), 1) << request;
    // Zero covers both cancelled sheets, and also shows that deleting from quarantine goes out as
    // its own kind of request.
    EXPECT_EQ(m_Simulator->count(QStringLiteral("DELETE_THREAT_REQUEST")), 0);
    // Compared with the registries' own counts, since the restore and the delete may still be on
    // their way into the registry and the tiles.
    ASSERT_TRUE(settle([&] {
        return tiles(quarantine).contentManager().numberOfItems() == quarantine->threatRegistry()->count() &&
               tiles(threats).contentManager().numberOfItems() == threats->threatRegistry()->count();
    }));
    // Each for its record; Neutralize carries the configured action set.
    for (const char *line : {"CURE_THREAT_REQUEST serial: 1 threat_id: 1 ", "QUARANTINE_THREAT_REQUEST serial: 2 threat_id: 1 ",
                             "IGNORE_THREAT_REQUEST serial: 3 threat_id: 2 ",
                             "NEUTRALIZE_THREAT_REQUEST serial: 4 threat_id: 3 actions { on_known_virus: FILE_ACTION_CURE "
                             "on_incurable: FILE_ACTION_QUARANTINE on_suspicious: FILE_ACTION_QUARANTINE",
                             "RESTORE_QENTRY_REQUEST serial: 5 chunk_id: \"chunk-1\" entry_id: \"quarantine-1\"",
                             "DELETE_QENTRY_REQUEST serial: 6 chunk_id: \"chunk-1\" entry_id: \"entry-1\""})
        EXPECT_EQ(m_Simulator->count(QString::fromLatin1(line)), 1) << line;
}

} // namespace
