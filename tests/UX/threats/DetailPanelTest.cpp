// The threat detail: which buttons the action bar shows for each kind of
// threat and where, the header after a failure, the properties and their
// children, the panel growing when "Threats:" opens, Learn more opening
// only web addresses, and the tile view opening, refreshing and closing it.
#include "KR/core/NSNotificationCenter+KR.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/settings/UXConfig.h"
#include "UX/threats/UXFTActionMenuFactory.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/threats/UXFTViewPanelView.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/tiles/UXViewPanel.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRNotificationCenter.h"
#include "tests/UX/threats/ThreatTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXFakeWorkspace.h"

#include "schema/threat.pb.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using UXThreatTest::Record;

namespace {

// Settings whose scan action set ignores adware.
class IgnoringAdwareConfig : public UXConfig
{
public:
    using UXConfig::UXConfig;
    KRScanSettings scanSettings() const override
    {
        KRScanSettings settings = KRScanSettings::defaultScanSettings();
        KRActionSet set = KRActionSet::defaultActionSet();
        set.setAction(KRActionIgnore, KRThreatTypeAdware);
        settings.setActionSet(set);
        return settings;
    }
};

struct Shown
{
    explicit Shown(const QList<Record> &records, bool ignoreAdware = false)
        : window(QRectF(100, 100, 700, 760), UXWindowStyleMaskBorderless), registry(records)
    {
        UXAnimationClock::shared().setAnimationsInstant(true);
        scroll = new UXScrollView(QRectF(0, 0, 700, 760));
        tiles = new UXFTTileView;
        scroll->setDocumentView(tiles);
        window.contentView()->addSubview(scroll);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        config = ignoreAdware ? std::make_shared<IgnoringAdwareConfig>(defaults) : std::make_shared<UXConfig>(defaults);
        tiles->setConfig(config);
        tiles->setThreatRegistry(registry.registry);
        KRTest::drainEvents();
    }
    ~Shown() { UXAnimationClock::shared().setAnimationsInstant(false); }

    std::shared_ptr<UXFTTileCell> cell(quint32 id) const
    {
        const qsizetype index = tiles->threatRegistrySight()->indexOfThreat(registry.byID(id));
        return std::dynamic_pointer_cast<UXFTTileCell>(tiles->contentManager().cellAtIndex(index));
    }
    // The detail of the record, laid out as the panel would.
    UXFTViewPanelView &detail(quint32 id)
    {
        UXFTViewPanelView &view = *tiles->panelView();
        view.setCell(cell(id));
        const QSizeF size = view.intrinsicContentSize();
        view.setFrame(QRectF(0, 0, std::max(size.width(), 560.0), size.height()));
        return view;
    }

    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfig> config;
    UXBaseWindow window;
    UXThreatTest::Registry registry;
    UXScrollView *scroll = nullptr;
    UXFTTileView *tiles = nullptr;
};

QStringList shownButtons(const UXFTVPVActionView &bar)
{
    QStringList list;
    if (!bar.actionComboButton()->isHidden())
        list << "split";
    if (!bar.ignoreButton()->isHidden())
        list << "ignore";
    if (!bar.learnMoreButton()->isHidden())
        list << "learn";
    if (!bar.closeButton()->isHidden())
        list << "close";
    return list;
}

QStringList visibleItems(QMenu *menu)
{
    QStringList list;
    if (menu)
        for (QAction *item : menu->actions())
            if (item->isVisible() && !item->isSeparator())
                list << item->text();
    return list;
}

} // namespace

TEST(ThreatDetail, ActionBarShowsTheButtonsOfEachKindOfThreat)
{
    Shown shown({{.id = 1, .time = 10, .adware = true},                      // pending, Ignore allowed
                 {.id = 2, .time = 9, .lastAction = 2, .lastResult = 24},   // quarantine failed: permissions
                 {.id = 3, .time = 8, .lastAction = 2, .lastResult = 28},   // quarantine failed: read-only
                 {.id = 4, .time = 7, .lastAction = 3},                     // deleted
                 {.id = 5, .time = 6, .quarantine = true},                  // quarantine entry
                 {.id = 6, .time = 5}});                                    // infection, busy
    shown.registry.byID(6)->beginAction(KRActionCure);
    const struct
    {
        quint32 id;
        QStringList buttons;
        bool enabled;
    } cases[] = {
        {1, {"split", "ignore"}, true},
        {2, {"learn"}, true},
        {3, {"split"}, true},
        {4, {"close"}, false},
        {5, {"split"}, true},
        {6, {"split"}, false},
    };
    for (const auto &c : cases) {
        UXFTVPVActionView &bar = *shown.detail(c.id).actionView();
        EXPECT_EQ(shownButtons(bar), c.buttons) << c.id;
        EXPECT_EQ(bar.actionComboButton()->button()->isEnabled(), c.enabled) << c.id;
        EXPECT_EQ(bar.actionComboButton()->menuButton()->isEnabled(), c.enabled) << c.id;
        EXPECT_GT(bar.frame().height(), 0) << c.id;
    }

    // Pending adware: the split button at the offset, Ignore 10 points after
    // it, and no Ignore item in the split button's menu.
    UXFTVPVActionView &bar = *shown.detail(1).actionView();
    const QRectF split = bar.actionComboButton()->frame();
    const QRectF ignore = bar.ignoreButton()->frame();
    EXPECT_DOUBLE_EQ(split.x(), bar.actionsButtonOffset());
    EXPECT_DOUBLE_EQ(ignore.x(), split.x() + split.width() + 10);
    EXPECT_GT(ignore.width(), 0);
    EXPECT_GE(ignore.height(), 24);
    EXPECT_EQ(bar.actionComboButton()->button()->title(), QStringLiteral("Move to quarantine"));
    EXPECT_FALSE(visibleItems(bar.actionMenu()).contains(QStringLiteral("Ignore")));
    EXPECT_TRUE(visibleItems(bar.actionMenu()).contains(QStringLiteral("Delete")));
    // The offset lines the buttons up with the property values.
    UXFTViewPanelView &detail = *shown.tiles->panelView();
    EXPECT_DOUBLE_EQ(bar.actionsButtonOffset(),
                     detail.propertyView()->propertyColumnOffset() + detail.imageView()->frame().width() + 12);
    // An offset within a point of the present one changes nothing.
    const double offset = bar.actionsButtonOffset();
    bar.setActionsButtonOffset(offset + 0.9);
    EXPECT_DOUBLE_EQ(bar.actionsButtonOffset(), offset);
    EXPECT_DOUBLE_EQ(bar.actionComboButton()->frame().x(), split.x());
    bar.setActionsButtonOffset(offset + 5);
    EXPECT_DOUBLE_EQ(bar.actionComboButton()->frame().x(), split.x() + 5);

    // Settled: Close alone, centred in the bar.
    UXFTVPVActionView &settled = *shown.detail(4).actionView();
    EXPECT_NEAR(settled.closeButton()->frame().center().x(), settled.bounds().center().x(), 0.51);
}

TEST(ThreatDetail, ActionBarInRightToLeftPutsIgnoreBeforeTheSplitButton)
{
    UXLayoutDirectionScope direction(UXUserInterfaceLayoutDirectionRightToLeft);
    Shown shown(QList<Record>{{.id = 1, .adware = true}});
    UXFTVPVActionView &bar = *shown.detail(1).actionView();
    const QRectF split = bar.actionComboButton()->frame();
    const QRectF ignore = bar.ignoreButton()->frame();
    EXPECT_DOUBLE_EQ(split.x() + split.width(), bar.bounds().width() - bar.actionsButtonOffset());
    EXPECT_DOUBLE_EQ(ignore.x() + ignore.width() + 10, split.x());
}

TEST(ThreatDetail, NoIgnoreButtonWhenIgnoreIsTheDefaultAction)
{
    Shown shown(QList<Record>{{.id = 1, .adware = true}}, true);
    ASSERT_EQ(shown.cell(1)->defaultAction(), unsigned(KRActionIgnore));
    UXFTVPVActionView &bar = *shown.detail(1).actionView();
    EXPECT_EQ(shownButtons(bar), QStringList{"split"});
    EXPECT_EQ(bar.actionComboButton()->button()->title(), QStringLiteral("Ignore"));
}

TEST(ThreatDetail, AFinalQuarantineEntryShowsNoButton)
{
    Shown shown(QList<Record>{{.id = 5, .quarantine = true}});
    const KRFileThreatPtr entry = shown.registry.byID(5);
    entry->beginAction(KRActionRestore);
    entry->action(KRActionRestore, KRErrorOpt());
    ASSERT_TRUE(entry->isInFinalState());
    shown.tiles->contentManager().reloadData();
    EXPECT_TRUE(shownButtons(*shown.detail(5).actionView()).isEmpty());
}

TEST(ThreatDetail, HeaderAndLearnMoreAfterAPermissionFailure)
{
    UXFakeWorkspace workspace;
    UXWorkspaceScope installed(workspace);
    Shown shown({{.id = 2, .lastAction = 2, .lastResult = 24}, {.id = 1, .time = 5}});
    UXFTViewPanelView &detail = shown.detail(2);
    EXPECT_EQ(detail.headerView()->title().string(),
              QStringLiteral("Unable to move object to quarantine\nVelka could not move Trojan.Generic to quarantine "
                             "due to insufficient privileges."));
    detail.actionView()->learnMoreButton()->performClick();
    ASSERT_EQ(workspace.openedURLs.size(), 1);
    EXPECT_TRUE(workspace.openedURLs[0].scheme() == QStringLiteral("https"));
    EXPECT_FALSE(workspace.openedURLs[0].host().isEmpty());

    EXPECT_EQ(shown.detail(1).headerView()->title().string(), QStringLiteral("Trojan.Generic\nThreats detected: 1"));
}

TEST(ThreatDetail, PropertiesAndTheirChildren)
{
    Shown shown({{.id = 1, .time = 10},
                 {.id = 7, .time = 9, .path = "/inner.exe", .names = {"Root.A", "Inner.B", "Third.C"}},
                 {.id = 8, .time = 8, .path = "", .names = {"Unnamed.A", "Unnamed.B"}}});

    UXFTViewPanelView &one = shown.detail(1);
    auto root = one.propertyView()->outlineView()->rootProperty();
    ASSERT_EQ(root->childs().size(), 6);
    QStringList names;
    for (const auto &property : root->childs())
        names << property->name();
    EXPECT_EQ(names, (QStringList{"File:", "Where:", "Size:", "Created:", "Owner:", "Threat:"}));
    EXPECT_EQ(root->childs()[0]->value(), QStringLiteral("file.exe"));
    EXPECT_EQ(root->childs()[1]->value(), QStringLiteral("/Users/user/Downloads"));
    EXPECT_EQ(root->childs()[5]->value(), QStringLiteral("Trojan.Generic"));
    EXPECT_TRUE(root->childs()[5]->childs().isEmpty());

    // An owner and a change time the file checker did not tell are left out.
    Shown untold({{.id = 3, .ownerAndTimeTold = false}});
    names.clear();
    for (const auto &property : untold.detail(3).propertyView()->outlineView()->rootProperty()->childs())
        names << property->name();
    EXPECT_EQ(names, (QStringList{"File:", "Where:", "Size:", "Threat:"}));

    UXFTViewPanelView &three = shown.detail(7);
    UXFTVPVPropertyOutlineView &outline = *three.propertyView()->outlineView();
    root = outline.rootProperty();
    const auto threats = root->childs().last();
    EXPECT_EQ(threats->name(), QStringLiteral("Threats:"));
    EXPECT_EQ(threats->value(), QStringLiteral("Infected archive"));
    QStringList values;
    for (const auto &child : threats->childs())
        values << child->value();
    EXPECT_EQ(values, (QStringList{"Root.A (inner.exe)", "Inner.B (inner.exe)", "Third.C (inner.exe)"}));
    values.clear();
    for (const auto &child : UXFTVPVProperty::childsForCell(*shown.cell(8)))
        values << child->value();
    EXPECT_EQ(values, (QStringList{"Unnamed.A", "Unnamed.B"}));

    // Opening "Threats:" adds its rows, tells the panel and makes it taller.
    const double before = three.intrinsicContentSize().height();
    int told = 0;
    KRSubscriptions subscriptions;
    subscriptions += KR::observeForName(KRNotificationCenter::defaultCenter(),
                                        UXViewPanelPropertyOutlineViewClickedNotification, nullptr,
                                        [&](const KRNotification &) { ++told; });
    EXPECT_EQ(outline.numberOfRows(), 6);
    outline.expandItem(threats);
    EXPECT_EQ(outline.numberOfRows(), 9);
    EXPECT_EQ(told, 1);
    EXPECT_DOUBLE_EQ(three.intrinsicContentSize().height(), before + 3 * UXFTVPVPropertyOutlineView::kRowHeight);
    outline.collapseItem(threats);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(outline.numberOfRows(), 6);
}

TEST(ThreatDetail, LearnMoreOpensOnlyWebAddresses)
{
    const struct
    {
        const char *address;
        const char *url; // empty: nothing opens
    } cases[] = {
        {"https://www.velka.com/support/mac/", "https://www.velka.com/support/mac/"},
        {"http://example.org/a b", "http://example.org/a%20b"},
        {"https://example.org/\u00fcber", "https://example.org/%C3%BCber"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"velka://threats", ""},
        {"/Applications/Calculator.app", ""},
        {"https://", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const QString address = QString::fromUtf8(c.address);
        const QUrl url = UXFTVPVActionView::learnMoreURLFromAddress(address);
        EXPECT_EQ(QString::fromLatin1(url.toEncoded()), QString::fromLatin1(c.url)) << c.address;
    }
    EXPECT_TRUE(UXFTVPVActionView::learnMoreURL().isValid());
}

TEST(ThreatDetail, TheTileViewOpensRefreshesAndClosesTheDetail)
{
    Shown shown({{.id = 1, .time = 10}, {.id = 2, .time = 9}});
    const qsizetype index = shown.tiles->threatRegistrySight()->indexOfThreat(shown.registry.byID(1));
    auto cell = shown.tiles->contentManager().cellAtIndex(index);
    shown.tiles->tileViewContentManagerClicked(shown.tiles->contentManager(), *cell);
    ASSERT_TRUE(shown.tiles->panel().isVisible());
    UXFTViewPanelView *detail = shown.tiles->panelView();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->cell(), cell);
    EXPECT_EQ(shown.tiles->panel().view(), shown.scroll);

    // The threat changes: the detail takes its new tile.
    shown.registry.registry->performAction(KRActionCure, KRActionSet::defaultActionSet(), std::nullopt,
                                           {shown.registry.byID(1)});
    KRTest::drainEvents();
    ASSERT_TRUE(detail->cell());
    EXPECT_NE(detail->cell(), cell);
    EXPECT_EQ(detail->cell()->currentAction(), unsigned(KRActionCure));
    EXPECT_FALSE(detail->actionView()->actionComboButton()->button()->isEnabled());
    EXPECT_EQ(detail->actionView()->actionComboButton()->button()->title(), QStringLiteral("Curing\u2026"));

    // Another threat goes: the detail stays; its own goes: it closes.
    // (a record that comes back ignored leaves the registry)
    shown.registry.add({{.id = 2, .time = 9, .lastAction = 5}});
    KRTest::drainEvents();
    EXPECT_EQ(shown.tiles->contentManager().numberOfItems(), 1);
    EXPECT_TRUE(shown.tiles->panel().isVisible());
    shown.registry.add({{.id = 1, .time = 10, .lastAction = 5}});
    KRTest::drainEvents();
    EXPECT_FALSE(shown.tiles->panel().isVisible());
}

// The detail follows its own threat, wherever a reload puts its tile, and
// closes with the registry: closed (the file checker's connection lost) or
// replaced (a new connection, or none); the tile view has the keyboard again.
TEST(ThreatDetail, TheDetailFollowsItsThreatAndClosesWithItsRegistry)
{
    enum Ending { Closed, Replaced, Dropped };
    for (const Ending ending : {Closed, Replaced, Dropped}) {
        SCOPED_TRACE(int(ending));
        Shown shown({{.id = 1, .time = 10}, {.id = 2, .time = 9}, {.id = 3, .time = 8}});
        shown.window.makeKeyAndOrderFront();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
        shown.tiles->panel().setAnimated(false);
        shown.tiles->tileViewContentManagerClicked(shown.tiles->contentManager(), *shown.cell(2));
        UXFTViewPanelView *detail = shown.tiles->panelView();
        ASSERT_TRUE(detail && shown.tiles->panel().isVisible());

        // A newer threat goes: the detail's tile moves up and it follows.
        shown.registry.add({{.id = 1, .time = 10, .lastAction = 5}});
        KRTest::drainEvents();
        ASSERT_TRUE(shown.tiles->panel().isVisible());
        ASSERT_TRUE(detail->cell());
        EXPECT_EQ(detail->cell()->fileThreat(), shown.registry.byID(2));
        EXPECT_EQ(detail->cell()->index(), 0);

        UXThreatTest::Registry other(QList<Record>{{.id = 2, .time = 9}});
        switch (ending) {
        case Closed:
            shown.registry.registry->setError(KRIOError(KRIOErrorCancelled));
            break;
        case Replaced:
            shown.tiles->setThreatRegistry(other.registry);
            break;
        case Dropped:
            shown.tiles->setThreatRegistry(nullptr);
            break;
        }
        KRTest::drainEvents();
        EXPECT_FALSE(shown.tiles->panel().isVisible());
        EXPECT_TRUE(shown.tiles->hasFocus()) << "Escape and the hot keys reach the window again";
    }
}

TEST(ThreatDetail, CloseHidesThePanel)
{
    Shown shown(QList<Record>{{.id = 4, .lastAction = 3}});
    auto cell = shown.tiles->contentManager().cellAtIndex(0);
    shown.tiles->tileViewContentManagerClicked(shown.tiles->contentManager(), *cell);
    ASSERT_TRUE(shown.tiles->panel().isVisible());
    UXFTVPVActionView &bar = *shown.tiles->panelView()->actionView();
    ASSERT_FALSE(bar.closeButton()->isHidden());
    bar.closeButton()->performClick();
    EXPECT_FALSE(shown.tiles->panel().isVisible());
}

TEST(ThreatDetail, PropertyTextsCanBeSelectedAndCopied)
{
    Shown shown({{.id = 1, .time = 10}, {.id = 2, .time = 9, .path = "/home/user/other.bin"}});
    UXFTVPVPropertyOutlineView &outline = *shown.detail(1).propertyView()->outlineView();
    EXPECT_FALSE(outline.selectionField());
    const struct
    {
        qsizetype row;
        bool value;
        const char *text;
    } cases[] = {
        {1, true, "/Users/user/Downloads"},
        {0, true, "file.exe"},
        {0, false, "File:"},
    };
    for (const auto &c : cases) {
        const QRectF rect = c.value ? outline.valueRectOfRow(c.row) : outline.nameRectOfRow(c.row);
        QTest::mouseClick(&outline, Qt::LeftButton, {}, outline.widgetRectForRect(rect).center());
        QLineEdit *field = outline.selectionField();
        ASSERT_TRUE(field) << c.text;
        EXPECT_TRUE(field->isReadOnly());
        EXPECT_EQ(field->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(field->selectedText(), QString::fromUtf8(c.text));
        EXPECT_TRUE(outline.widgetRectForRect(rect).contains(field->geometry().center()));
        field->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.text));
    }
    // Another threat's detail ends the selection.
    UXFTViewPanelView &other = shown.detail(2);
    EXPECT_FALSE(outline.selectionField());

    // The header's title and description stand 6 points apart.
    const UXAttributedString header = other.headerView()->title();
    ASSERT_GT(header.length(), 0);
    const auto paragraph = header.attributesAtIndex(0).value(NSParagraphStyleAttributeName).value<UXParagraphStyle>();
    EXPECT_DOUBLE_EQ(paragraph.paragraphSpacing, 6);
    const double spaced = UX::boundingRectWithSize(header, QSizeF(400, 1e6)).height();
    UXAttributedString plain = header;
    plain.addAttribute(NSParagraphStyleAttributeName, QVariant::fromValue(UXParagraphStyle()), UXRange{0, plain.length()});
    EXPECT_NEAR(spaced - UX::boundingRectWithSize(plain, QSizeF(400, 1e6)).height(), 6, 1e-6);
}
