// The action menus: allowed actions over a selection, the three menus, the
// confirmation sheets (only a confirmation acts), "Restore to…" and the
// action words.
#include "UX/threats/UXFTActionMenuFactory.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXOpenPanel.h"
#include "platform/KRFakeScheduler.h"
#include "tests/UX/threats/ThreatTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using UXThreatTest::Record;

namespace {

// Visible items as "title" or "(title)" for a disabled one.
QStringList items(QMenu *menu)
{
    QStringList list;
    for (QAction *item : menu->actions()) {
        if (!item->isVisible())
            continue;
        list << (item->isSeparator() ? QStringLiteral("-")
                 : item->isEnabled() ? item->text()
                                     : QStringLiteral("(%1)").arg(item->text()));
    }
    delete menu;
    return list;
}

struct Shown
{
    Shown() : window(QRectF(0, 0, 600, 400), UXWindowStyleMaskBorderless)
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    std::shared_ptr<UXAlert> sheet() const { return UXAlert::alertForWindow(window.attachedSheet()); }
    UXBaseWindow window;
};

} // namespace

TEST(ThreatActions, AllowedActionsAndMenus)
{
    UXThreatTest::Registry r({{.id = 1},                                          // infection: 2 4 8 32 (and 1?)
                              {.id = 2, .adware = true},                          // 1 4 8 32
                              {.id = 3, .lastAction = 3 /* delete */},            // final
                              {.id = 4, .quarantine = true},                      // quarantine: 2 8 16
                              {.id = 5, .adware = true, .quarantine = true}});    // 8 16
    auto factory = std::make_shared<UXFTActionMenuFactory>(nullptr, r.registry, nullptr);
    const auto holder = [&](std::initializer_list<quint32> ids) {
        KRFileThreatSet set;
        for (quint32 id : ids)
            set.insert(r.byID(id));
        return factory->holderForThreats(set);
    };
    const unsigned infection = r.byID(1)->allowedActions();
    EXPECT_TRUE(infection & KRActionCure);
    EXPECT_EQ(holder({1, 2})->allowedActions(), infection & r.byID(2)->allowedActions());
    EXPECT_EQ(holder({1, 3})->allowedActions(), infection); // a final threat does not restrict
    EXPECT_EQ(holder({3})->allowedActions(), 0u);
    EXPECT_EQ(holder({})->allowedActions(), 0u);

    // Two threats allowing {2, 4, 8, 32} and {4, 8, 32}: quarantine and delete.
    EXPECT_EQ(items(factory->groupActionMenuForFileThreats({r.byID(1), r.byID(2)})),
              (QStringList{"(Cure)", r.byID(2)->allowedActions() & infection & KRActionIgnore ? "Ignore" : "(Ignore)",
                           "Move to quarantine", "-", "Delete"}));
    EXPECT_EQ(items(factory->groupActionMenuForFileThreats({r.byID(3)})),
              (QStringList{"(Cure)", "(Ignore)", "(Move to quarantine)", "-", "(Delete)"}));
    EXPECT_TRUE(items(factory->actionMenuForFileThreat(r.byID(3))).isEmpty());
    EXPECT_EQ(items(factory->groupActionMenuForFileThreats({r.byID(5)})),
              (QStringList{"Delete", "-", "Restore", "Restore to\u2026"}));

    // The tile menu leaves out the default action (cure; delete in quarantine),
    // separators and disabled items; the detail's menu Ignore too.
    EXPECT_EQ(factory->defaultAction(*r.byID(1)), unsigned(KRActionCure));
    const QStringList tile = items(factory->actionMenuForFileThreat(r.byID(1)));
    EXPECT_FALSE(tile.contains("Cure"));
    EXPECT_TRUE(tile.contains("Move to quarantine"));
    EXPECT_FALSE(tile.contains("-"));
    EXPECT_FALSE(items(factory->actionMenuForFileThreatWithoutIgnoreAction(r.byID(2))).contains("Ignore"));
    EXPECT_EQ(items(factory->actionMenuForFileThreat(r.byID(5))), (QStringList{"Restore", "Restore to\u2026"}));
}

TEST(ThreatActions, WordsFollowTheAction)
{
    UXThreatTest::Registry r({{.id = 1}, {.id = 2, .lastAction = 1, .lastResult = 0}, {.id = 3, .lastAction = 1, .lastResult = 24}});
    UXFTActionMenuFactory factory(nullptr, r.registry, nullptr);
    EXPECT_EQ(factory.localizedAction(*r.byID(1)), QStringLiteral("Cure"));
    EXPECT_EQ(factory.localizedAction(*r.byID(2)), QStringLiteral("Cured"));
    EXPECT_EQ(factory.localizedAction(*r.byID(3)), QStringLiteral("Cure")); // failed: the default action
    r.byID(1)->beginAction(KRActionCure);
    EXPECT_EQ(factory.localizedAction(*r.byID(1)), QStringLiteral("Curing\u2026"));
    EXPECT_EQ(UXLocalizedAction(64), QString());
    EXPECT_EQ(UXLocalizedAction(KRActionQuarantine), QStringLiteral("Move to quarantine"));
}

TEST(ThreatActions, ConfirmationsActOnlyWhenConfirmed)
{
    KRFakeScheduler clock;
    Shown shown;
    UXThreatTest::Registry r({{.id = 1}, {.id = 2}, {.id = 7, .quarantine = true}});
    auto factory = std::make_shared<UXFTActionMenuFactory>(&shown.window, r.registry, nullptr);
    const KRFileThreatSet two{r.byID(1), r.byID(2)};

    // Escape, closing the sheet, and Cancel: nothing.
    const auto end = [&](const std::function<void(UXAlert &)> &how) {
        factory->performAction(KRActionDelete, two);
        const auto alert = shown.sheet();
        EXPECT_TRUE(alert);
        if (!alert)
            return std::shared_ptr<UXAlert>();
        EXPECT_EQ(alert->messageText(), QStringLiteral("Are you sure you want to delete the selected threats?"));
        QStringList titles;
        for (UXPushButton *button : alert->buttons())
            titles << button->title();
        EXPECT_TRUE(titles.contains(QStringLiteral("Delete Threats")));
        EXPECT_TRUE(titles.contains(QStringLiteral("Cancel")));
        how(*alert);
        clock.advance(0.3);
        KRTest::drainEvents();
        return alert;
    };
    end([](UXAlert &alert) { QTest::keyClick(alert.window()->contentView(), Qt::Key_Escape); });
    end([](UXAlert &alert) { alert.window()->close(); });
    end([](UXAlert &alert) { alert.endWithReturnCode(UXAlertDefaultReturn); });
    EXPECT_TRUE(r.performed.isEmpty());
    EXPECT_FALSE(shown.window.attachedSheet());

    // Confirmed: both, with the action set.
    end([](UXAlert &alert) { alert.endWithReturnCode(UXAlertAlternateReturn); });
    ASSERT_EQ(r.performed.size(), 2);
    EXPECT_EQ(r.performed[0].action, unsigned(KRActionDelete));
    EXPECT_EQ(r.performed[0].actionSet, KRActionSet::defaultActionSet());

    // A quarantine entry's button (default: delete) asks with its own words.
    r.performed.clear();
    factory->performDefaultActionToFileThreat(r.byID(7));
    ASSERT_TRUE(shown.sheet());
    EXPECT_EQ(shown.sheet()->messageText(),
              QStringLiteral("Are you sure you want to delete the selected threat from quarantine?"));
    shown.sheet()->endWithReturnCode(UXAlertDefaultReturn);
    clock.advance(0.3);
    KRTest::drainEvents();
    EXPECT_TRUE(r.performed.isEmpty());
}

TEST(ThreatActions, RestoreToAsksThenTakesAFolder)
{
    KRFakeScheduler clock;
    Shown shown;
    UXThreatTest::Registry r({{.id = 7, .quarantine = true}});
    auto factory = std::make_shared<UXFTActionMenuFactory>(&shown.window, r.registry, nullptr);
    UXOpenPanel::Done pending;
    UXOpenPanel::Options options;
    UXOpenPanel::setPresenter([&](UXOpenPanel &panel, UXOpenPanel::Done done) {
        options = panel.options();
        pending = std::move(done);
    });
    factory->performRestoreAsActionToFileThreats({r.byID(7)});
    ASSERT_TRUE(shown.sheet());
    EXPECT_EQ(shown.sheet()->messageText(),
              QStringLiteral("Are you sure you want to restore the selected threat from quarantine?"));
    shown.sheet()->endWithReturnCode(UXAlertAlternateReturn);
    clock.advance(0.3);
    KRTest::drainEvents();
    ASSERT_TRUE(pending);
    EXPECT_FALSE(options.canChooseFiles);
    EXPECT_TRUE(options.canChooseDirectories);
    pending(UXModalResponseOK, {QStringLiteral("/tmp/restored")});
    KRTest::drainEvents();
    ASSERT_EQ(r.performed.size(), 1);
    EXPECT_EQ(r.performed[0].action, unsigned(KRActionRestore));
    EXPECT_EQ(r.performed[0].restorePath, QStringLiteral("/tmp/restored"));

    // A cancelled folder panel restores nothing.
    r.performed.clear();
    r.byID(7)->action(KRActionRestore, KRErrorOpt()); // not busy any more
    pending = nullptr;
    factory->performRestoreAsActionToFileThreats({r.byID(7)});
    if (shown.sheet()) {
        shown.sheet()->endWithReturnCode(UXAlertAlternateReturn);
        clock.advance(0.3);
        KRTest::drainEvents();
    }
    if (pending)
        pending(UXModalResponseCancel, {});
    KRTest::drainEvents();
    EXPECT_TRUE(r.performed.isEmpty());
    UXOpenPanel::setPresenter(nullptr);
}
