// The threat tile view and its tiles: the order, which parts a tile shows in
// each state, the faces by pixel probes, the hot keys and Neutralize all, an
// action waiting for the agent's token, and a failed tile's texts, whole in
// every language.
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "KR/scan/KRPrivilegedActionRunner.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/text/UXTextLayout.h"
#include "UX/threats/UXFTViewPanelView.h"
#include "UX/tiles/UXAttributedLabelTileCellView.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/buttons/UXButton.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/settings/UXConfig.h"
#include "UX/threats/UXFTActionMenuFactory.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "tests/UX/threats/ThreatTestSupport.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXCutTexts.h"
#include "tests/UX/text/TextTestSupport.h"
#include "UX/text/UXCutTextRecorder.h"
#include "platform/KRInstalled.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using UXThreatTest::Record;

namespace {

struct Shown
{
    explicit Shown(const QList<Record> &records, bool withConfig = true)
        : window(QRectF(100, 100, 520, 760), UXWindowStyleMaskBorderless)
        , registry(records)
    {
        scroll = new UXScrollView(QRectF(0, 0, 520, 760));
        tiles = new UXFTTileView;
        scroll->setDocumentView(tiles);
        window.contentView()->addSubview(scroll);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.makeKeyAndOrderFront();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        if (withConfig)
            config = std::make_shared<UXConfig>(defaults);
        tiles->setConfig(config);
        tiles->setThreatRegistry(registry.registry);
        KRTest::drainEvents();
    }
    UXFTTileCell *cell(qsizetype index) const
    {
        return dynamic_cast<UXFTTileCell *>(tiles->contentManager().cellAtIndex(index).get());
    }
    qsizetype indexOf(quint32 id) const { return tiles->threatRegistrySight()->indexOfThreat(registry.byID(id)); }

    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfig> config;
    UXBaseWindow window;
    UXThreatTest::Registry registry;
    UXScrollView *scroll = nullptr;
    UXFTTileView *tiles = nullptr;
};

// Administrator rights held; each token request waits for the test's answer.
class HeldRightsRunner : public KRPrivilegedActionRunner
{
public:
    bool isRightsObtained() const override { return true; }
    void withRights(KRCompletion work) override { pending << std::move(work); }
    QList<KRCompletion> pending;
};

// The tile's split button (null when it shows none).
UXFTActionTileCellView *actionButtonOf(UXFTTileCell &cell)
{
    for (UXTileCellView *child : cell.rootView()->subviews().first()->subviews())
        if (auto *button = dynamic_cast<UXFTActionTileCellView *>(child))
            return button;
    return nullptr;
}

// The texts of a failed tile's error block as laid out in their labels,
// without the break opportunities put in the threat's name.
QStringList errorBlockTexts(UXFTTileCell &cell, bool *whole)
{
    QStringList texts;
    *whole = true;
    for (UXTileCellView *child : cell.rootView()->subviews().first()->subviews()) {
        if (!dynamic_cast<UXFTErrorTileCellView *>(child))
            continue;
        for (UXTileCellView *part : child->subviews()) {
            auto *label = dynamic_cast<UXAttributedLabelTileCellView *>(part);
            if (!label)
                continue;
            const UXTextLayout layout(label->title(), label->frame().width(), label->frame().height());
            *whole = *whole && layout.isComplete() && !layout.overflowsWidth();
            texts << layout.displayedString().remove(QChar(0x200B)).replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
    }
    return texts;
}

// Which kinds of cell views a tile holds.
QStringList parts(UXTileCellView &view)
{
    QStringList list;
    for (UXTileCellView *child : view.subviews()) {
        if (dynamic_cast<UXFTErrorTileCellView *>(child))
            list << "error";
        else if (dynamic_cast<UXFTStampTileCellView *>(child))
            list << "stamp";
        else if (dynamic_cast<UXFTActionTileCellView *>(child))
            list << "button";
        else if (dynamic_cast<UXFTIconTileCellView *>(child))
            list << "icon";
        else if (dynamic_cast<UXFTTitleTileCellView *>(child))
            list << "title";
        else if (auto *bg = dynamic_cast<UXFTBGTileCellView *>(child))
            list << (bg->label() ? "face+result" : "face");
        else if (dynamic_cast<UXFTLabelTileCellView *>(child))
            list << "label";
        if (!dynamic_cast<UXFTBGTileCellView *>(child) && !dynamic_cast<UXFTActionTileCellView *>(child))
            list << parts(*child);
    }
    return list;
}

} // namespace

TEST(ThreatTileView, NewestFirst)
{
    Shown shown({{.id = 1, .time = 36000}, {.id = 2, .time = 43200}, {.id = 3, .time = 39600}});
    EXPECT_EQ(shown.indexOf(2), 0);
    EXPECT_EQ(shown.indexOf(3), 1);
    EXPECT_EQ(shown.indexOf(1), 2);
    EXPECT_EQ(shown.tiles->contentManager().numberOfItems(), 3);
}

TEST(ThreatTileView, EventsOfOneTurnReloadOnce)
{
    // A scan's notifications come several to a turn: the tiles reload once
    // for all of them, and a change of a record in the same turn still
    // reaches its tile.
    Shown shown({{.id = 1, .time = 100}});
    int reloads = 0;
    KRSubscriptions subscriptions;
    subscriptions += shown.tiles->subscribe([&] { ++reloads; });
    KRTest::drainEvents();
    reloads = 0;
    shown.registry.add(QList<Record>{{.id = 2, .time = 200}});
    shown.registry.add(QList<Record>{{.id = 3, .time = 300}});
    shown.registry.add(QList<Record>{{.id = 4, .time = 400}});
    shown.registry.add(QList<Record>{{.id = 1, .time = 100, .lastAction = 3}}); // deleted
    KRTest::drainEvents();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(shown.tiles->contentManager().numberOfItems(), 4);
    const auto presented = [&](qsizetype index) {
        const std::shared_ptr<UXTileCell> cell = shown.tiles->contentManager().cellAtIndex(index);
        return cell ? (*cell->presentedObject<KRFileThreatPtr>())->uuid() : QString();
    };
    EXPECT_EQ(presented(0), QStringLiteral("t:4"));
    EXPECT_EQ(presented(3), QStringLiteral("t:1"));
    EXPECT_TRUE(shown.registry.byID(1)->isInFinalState());
}

TEST(ThreatTileView, TileStateMatrix)
{
    Shown shown({{.id = 1, .time = 10},                                        // pending
                 {.id = 2, .time = 9, .lastAction = 2, .lastResult = 24},      // error (quarantine failed)
                 {.id = 3, .time = 8, .lastAction = 3},                        // final (deleted)
                 {.id = 4, .time = 7},                                         // ignored (below)
                 {.id = 5, .time = 6, .quarantine = true},                     // quarantined
                 {.id = 6, .time = 5},                                         // busy
                 {.id = 7, .time = 4}});                                       // disabled view
    shown.registry.byID(6)->beginAction(KRActionCure);
    // The registry drops records that arrive ignored; one ignored here stays.
    shown.registry.byID(4)->beginAction(KRActionIgnore);
    shown.registry.byID(4)->action(KRActionIgnore, KRErrorOpt());
    shown.tiles->contentManager().reloadData();
    const QStringList pending{"face", "icon", "title", "label", "label", "label", "button"};
    const struct
    {
        quint32 id;
        QStringList parts;
        const char *icon; // the expected image's name
        bool enabled;
    } cases[] = {
        {1, pending, "threat_icon_off", true},
        {2, {"face", "error"}, "threat_error_icon", true},
        {3, {"face+result", "icon", "title", "label", "label", "label", "stamp"}, "threat_icon_on", false},
        {4, pending, "threat_icon_on", false},
        {5, pending, "threat_icon_off", true},
        {6, pending, "threat_icon_off", false},
    };
    for (const auto &c : cases) {
        UXFTTileCell *cell = shown.cell(shown.indexOf(c.id));
        ASSERT_TRUE(cell) << c.id;
        EXPECT_EQ(parts(*cell->rootView()->subviews().first()), c.parts) << c.id;
        EXPECT_EQ(cell->isEnabled(), c.enabled) << c.id;
        EXPECT_EQ(cell->icon(), UX::uiImageNamed(QString::fromLatin1(c.icon))) << c.id;
    }
    EXPECT_EQ(shown.cell(shown.indexOf(3))->action(), QStringLiteral("Deleted"));
    EXPECT_EQ(shown.cell(shown.indexOf(4))->action(), QStringLiteral("Ignored"));
    EXPECT_EQ(shown.cell(shown.indexOf(6))->action(), QStringLiteral("Curing\u2026"));
    EXPECT_EQ(shown.cell(shown.indexOf(1))->attributedDescriptionWithThreatCount().string(),
              QStringLiteral("Threats detected: 1"));
    EXPECT_EQ(shown.cell(shown.indexOf(3))->attributedDescriptionWithThreatCount().string(),
              QStringLiteral("Threats detected: 1 Deleted"));
    EXPECT_EQ(shown.cell(shown.indexOf(2))->errorTitle().string(),
              QStringLiteral("Unable to move object to quarantine"));

    // The view disabled: every tile is.
    shown.tiles->contentManager().setEnabled(false);
    EXPECT_FALSE(shown.cell(shown.indexOf(7))->isEnabled());
    auto *button = dynamic_cast<UXFTActionTileCellView *>(shown.cell(shown.indexOf(7))->rootView()->subviews().first()->subviews().last());
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->button()->isEnabled());
    EXPECT_FALSE(button->menuButton()->isEnabled());
}

TEST(ThreatTileView, FacesByPixels)
{
    Shown shown({{.id = 1, .time = 10}, {.id = 2, .time = 9}, {.id = 3, .time = 8, .lastAction = 3}, {.id = 4, .time = 7}});
    shown.registry.byID(4)->beginAction(KRActionCure); // busy: disabled
    shown.tiles->contentManager().reloadData();
    shown.tiles->contentManager().setSelection(KRIndexSet{shown.indexOf(2)});
    const auto probe = [&](quint32 id, const QPointF &offset) {
        const QRectF tile = shown.tiles->contentManager().boundingItemRectAtIndex(shown.indexOf(id));
        const QRectF inView = shown.tiles->convertRectFromDocument(tile);
        const QImage image = shown.tiles->grab(inView.toAlignedRect()).toImage();
        return image.pixelColor((offset * image.devicePixelRatio()).toPoint());
    };
    EXPECT_EQ(probe(1, QPointF(100, 200)), QColor(255, 255, 255));  // white face
    EXPECT_EQ(probe(2, QPointF(100, 200)), QColor(236, 236, 236));  // selected
    // The frame is the darkest grey along the face's left edge: (200)
    // enabled, (216) disabled; the face stays white.
    const auto frameGrey = [&](quint32 id) {
        const QRectF tile = shown.tiles->convertRectFromDocument(
            shown.tiles->contentManager().boundingItemRectAtIndex(shown.indexOf(id)));
        const QImage image = shown.tiles->grab(tile.toAlignedRect()).toImage();
        const int y = int(200 * image.devicePixelRatio());
        for (int x = int(100 * image.devicePixelRatio()); x >= 0; --x)
            if (const QColor c = image.pixelColor(x, y); c != QColor(255, 255, 255))
                return c.red(); // the first pixel that is not the face
        return 255;
    };
    EXPECT_NEAR(frameGrey(1), 200, 3);
    EXPECT_NEAR(frameGrey(4), 216, 3);
    EXPECT_EQ(probe(4, QPointF(100, 200)), QColor(255, 255, 255));
    // The stamp's ink somewhere across a settled face.
    bool blue = false;
    const QRectF tile = shown.tiles->convertRectFromDocument(
        shown.tiles->contentManager().boundingItemRectAtIndex(shown.indexOf(3)));
    const QImage image = shown.tiles->grab(tile.toAlignedRect()).toImage();
    for (int y = 0; y < image.height() && !blue; ++y)
        for (int x = 0; x < image.width() && !blue; ++x) {
            const QColor c = image.pixelColor(x, y);
            blue = c.blue() > 200 && c.red() < 200 && c.blue() - c.red() > 40;
        }
    EXPECT_TRUE(blue);
}

TEST(ThreatTileView, TilesThatLookAlikeShareAPicture)
{
    // Six pending threats and two deleted ones: the faces, icons, buttons
    // and stamps come from a picture per look (and column), made once.
    Shown shown({{.id = 1, .time = 10}, {.id = 2, .time = 9}, {.id = 3, .time = 8}, {.id = 4, .time = 7},
                 {.id = 5, .time = 6}, {.id = 6, .time = 5}, {.id = 7, .time = 4, .lastAction = 3},
                 {.id = 8, .time = 3, .lastAction = 3}});
    const UXTilePictures &pictures = shown.tiles->pictures();
    shown.tiles->repaint();
    const qsizetype made = pictures.made();
    EXPECT_GE(made, 2);
    EXPECT_LT(made, 8);
    // Drawn again, and built again: nothing new to make.
    const QImage first = shown.tiles->grab().toImage();
    shown.tiles->contentManager().reloadData();
    const QImage again = shown.tiles->grab().toImage();
    EXPECT_EQ(pictures.made(), made);
    EXPECT_EQ(again, first);
    // A selected tile looks otherwise.
    shown.tiles->contentManager().setSelection(KRIndexSet{shown.indexOf(1)});
    shown.tiles->repaint();
    EXPECT_EQ(pictures.made(), made + 1);
    // A tile is a picture and the record's texts over it: another record
    // of the same look shows its own name.
    shown.registry.add(QList<Record>{{.id = 9, .time = 20, .names = {QStringLiteral("Worm.Other")}}});
    KRTest::drainEvents();
    shown.tiles->contentManager().setSelection(KRIndexSet());
    shown.tiles->repaint();
    EXPECT_EQ(pictures.made(), made + 1);
    EXPECT_NE(shown.tiles->grab().toImage(), first);
    // Hidden, the view keeps none.
    shown.window.hide();
    EXPECT_EQ(pictures.count(), 0);
}

TEST(ThreatTileView, HotKeysAskAndOnlyAConfirmationActs)
{
    KRFakeScheduler clock;
    Shown shown({{.id = 1, .time = 10}, {.id = 2, .time = 9}, {.id = 3, .time = 8, .lastAction = 3}});
    ASSERT_TRUE(shown.window.isKeyWindow());
    shown.tiles->contentManager().setSelection(KRIndexSet{shown.indexOf(1), shown.indexOf(2)});
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return shown.tiles->handleHotKeys(event);
    };
    EXPECT_FALSE(press(Qt::Key_D, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_D, Qt::ShiftModifier));
    EXPECT_FALSE(shown.window.attachedSheet());

    EXPECT_TRUE(press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier));
    auto alert = UXAlert::alertForWindow(shown.window.attachedSheet());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText(), QStringLiteral("Are you sure you want to delete the selected threats?"));
    QTest::keyClick(alert->window()->contentView(), Qt::Key_Escape);
    clock.advance(0.3);
    KRTest::drainEvents();
    EXPECT_TRUE(shown.registry.performed.isEmpty());

    // Through the application's key path, with Alt held too; then confirmed.
    shown.tiles->setFocus();
    QTest::keyClick(shown.tiles, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    alert = UXAlert::alertForWindow(shown.window.attachedSheet());
    ASSERT_TRUE(alert);
    alert->window()->close();
    clock.advance(0.3);
    KRTest::drainEvents();
    EXPECT_TRUE(shown.registry.performed.isEmpty());

    EXPECT_TRUE(press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier));
    UXAlert::alertForWindow(shown.window.attachedSheet())->endWithReturnCode(UXAlertAlternateReturn);
    clock.advance(0.3);
    KRTest::drainEvents();
    ASSERT_EQ(shown.registry.performed.size(), 2);
    EXPECT_EQ(shown.registry.performed[0].action, unsigned(KRActionDelete));

    // Only settled threats selected: nothing.
    shown.registry.performed.clear();
    shown.tiles->contentManager().setSelection(KRIndexSet{shown.indexOf(3)});
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    KRTest::drainEvents();
    EXPECT_TRUE(shown.registry.performed.isEmpty());
}

TEST(ThreatTileView, NeutralizeAll)
{
    {
        Shown shown({{.id = 1}, {.id = 2, .lastAction = 3}}, false);
        shown.tiles->neutralizeAll(); // no settings model: nothing
        KRTest::drainEvents();
        EXPECT_TRUE(shown.registry.performed.isEmpty());
    }
    Shown shown({{.id = 1}, {.id = 2, .lastAction = 3}, {.id = 3}});
    shown.registry.byID(3)->beginAction(KRActionCure);
    shown.tiles->neutralizeAll();
    KRTest::drainEvents();
    ASSERT_EQ(shown.registry.performed.size(), 1);
    EXPECT_EQ(shown.registry.performed[0].action, unsigned(KRActionNeutralize));
    EXPECT_EQ(shown.registry.performed[0].uuid, QStringLiteral("t:1"));
}

TEST(ThreatTileView, SubscribersHearEveryReloadEvenHidden)
{
    Shown shown(QList<Record>{{.id = 1}});
    int reloads = 0;
    KRSubscriptions subscriptions;
    subscriptions += shown.tiles->subscribe([&] { ++reloads; });
    KRTest::drainEvents();
    EXPECT_EQ(reloads, 1);
    shown.window.hide();
    KRTest::drainEvents();
    reloads = 0;
    shown.registry.add(QList<Record>{{.id = 9, .time = 99999}});
    KRTest::drainEvents();
    EXPECT_GE(reloads, 1);
    // Nothing rebuilt while hidden: the cached first tile is the old one.
    ASSERT_TRUE(shown.tiles->contentManager().cellCache().cellAtIndex(0));
    EXPECT_EQ((*shown.tiles->contentManager().cellCache().cellAtIndex(0)->presentedObject<KRFileThreatPtr>())->uuid(),
              QStringLiteral("t:1"));
    shown.window.show();
    KRTest::drainEvents();
    EXPECT_EQ(shown.tiles->contentManager().numberOfItems(), 2);
    EXPECT_EQ((*shown.tiles->contentManager().cellAtIndex(0)->presentedObject<KRFileThreatPtr>())->uuid(),
              QStringLiteral("t:9"));
}

// A failed tile's texts are drawn whole in each language: the failure to
// cure an incurable object keeps its last line ("… because it is
// incurable.") as measured, and nothing is reported cut.
TEST(ThreatTileView, AFailedTilesTextsAreDrawnWhole)
{
    for (const char *language : {"en", "ru", "pt-BR"}) {
        SCOPED_TRACE(language);
        UXTextTest::LocaleScope scope({QString::fromLatin1(language)}, QLocale(QString::fromLatin1(language)));
        Shown shown({{.id = 1,
                      .path = QStringLiteral("/home/alex/Downloads/invoice-0420.pdf.desktop"),
                      .names = {QStringLiteral("Trojan.Linux.Downloader.41")},
                      .lastAction = 1,
                      .lastResult = 43}});
        UXFTTileCell *cell = shown.cell(0);
        ASSERT_TRUE(cell);
        EXPECT_EQ(parts(*cell->rootView()->subviews().first()), (QStringList{"face", "error"}));
        UXTest::CutTexts cuts;
        const QRectF tile =
            shown.tiles->convertRectFromDocument(shown.tiles->contentManager().boundingItemRectAtIndex(0));
        shown.tiles->grab(tile.toAlignedRect());
        EXPECT_TRUE(cuts.noneCut());
    }
}

// An action with the administrator's right held waits for the agent's
// token: from the turn after the click its tile and the detail show it
// under way and take no second click, hot key or menu item; an agent that
// does not issue the token is named in the failure. Nothing reaches the
// file checker meanwhile; once failed, the tile takes a click again.
TEST(ThreatTileView, AnActionWaitingForTheAgentShowsAndTakesNoSecondClick)
{
    UXAnimationClock::shared().setAnimationsInstant(true);
    Shown shown({{.id = 1, .time = 10, .names = {QStringLiteral("Trojan.Linux.Downloader.41")}}, {.id = 2, .time = 9}});
    auto runner = std::make_shared<HeldRightsRunner>();
    shown.registry.registry->setActionRunner(runner);
    const KRFileThreatPtr record = shown.registry.byID(1);
    shown.tiles->panel().setAnimated(false);
    shown.tiles->tileViewContentManagerClicked(shown.tiles->contentManager(), *shown.cell(shown.indexOf(1)));
    UXFTViewPanelView *detail = shown.tiles->panelView();
    ASSERT_TRUE(detail && shown.tiles->panel().isVisible());
    EXPECT_EQ(detail->actionView()->actionComboButton()->button()->title(), QStringLiteral("Cure"));

    UXFTActionTileCellView *button = actionButtonOf(*shown.cell(shown.indexOf(1)));
    ASSERT_TRUE(button);
    button->button()->performClick();
    KRTest::drainEvents();
    ASSERT_EQ(runner->pending.size(), 1);

    // Under way, on the tile and in the detail.
    UXFTTileCell *busy = shown.cell(shown.indexOf(1));
    ASSERT_TRUE(busy);
    EXPECT_FALSE(busy->isEnabled());
    EXPECT_EQ(busy->action(), QStringLiteral("Curing\u2026"));
    button = actionButtonOf(*busy);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->button()->title(), QStringLiteral("Curing\u2026"));
    EXPECT_FALSE(button->button()->isEnabled());
    EXPECT_FALSE(button->menuButton()->isEnabled());
    ASSERT_EQ(detail->cell().get(), busy);
    EXPECT_EQ(detail->actionView()->actionComboButton()->button()->title(), QStringLiteral("Curing\u2026"));
    EXPECT_FALSE(detail->actionView()->actionComboButton()->button()->isEnabled());
    EXPECT_FALSE(detail->actionView()->ignoreButton()->isEnabled());

    // Every other way in asks for nothing more.
    button->button()->performClick();
    detail->actionView()->actionComboButton()->button()->performClick();
    busy->performAction(); // a click that came before the tile was rebuilt
    busy->ignore();
    shown.tiles->contentManager().setSelection(KRIndexSet{shown.indexOf(1)});
    for (const Qt::Key key : {Qt::Key_C, Qt::Key_M, Qt::Key_I}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier | Qt::ShiftModifier);
        shown.tiles->handleHotKeys(press);
    }
    std::unique_ptr<QMenu> menu(shown.tiles->actionMenuFactory()->groupActionMenuForFileThreats({record}));
    for (QAction *item : menu->actions())
        EXPECT_TRUE(item->isSeparator() || !item->isEnabled()) << item->text().toStdString();
    KRTest::drainEvents();
    EXPECT_EQ(runner->pending.size(), 1);
    EXPECT_TRUE(shown.registry.performed.isEmpty());

    // The agent's time limit: the tile and the detail say who did not answer.
    runner->pending.takeFirst()(KRAgentTokenReply::notAnsweringError());
    KRTest::drainEvents();
    EXPECT_TRUE(shown.registry.performed.isEmpty());
    UXFTTileCell *failed = shown.cell(shown.indexOf(1));
    ASSERT_TRUE(failed);
    bool whole = false;
    EXPECT_EQ(errorBlockTexts(*failed, &whole),
              (QStringList{QStringLiteral("Unable to cure object"),
                           QStringLiteral("Velka cannot cure Trojan.Linux.Downloader.41: Velka's privileged agent is "
                                          "not answering.")}));
    EXPECT_TRUE(whole);
    ASSERT_EQ(detail->cell().get(), failed);
    EXPECT_EQ(detail->headerView()->title().string(),
              QStringLiteral("Unable to cure object\nVelka cannot cure Trojan.Linux.Downloader.41: Velka's privileged "
                             "agent is not answering."));

    // Failed, it is free again: the next click asks anew.
    ASSERT_TRUE(failed->isEnabled());
    failed->performAction();
    KRTest::drainEvents();
    EXPECT_EQ(runner->pending.size(), 1);
    shown.tiles->panel().hide();
    UXAnimationClock::shared().setAnimationsInstant(false);
}

// The failure texts of every action, for a refusal, the agent's silence and
// the file checker's, are laid out whole on the tile in each language: no
// word cut, no line left out, nothing past the labels' sides, and nothing
// reported cut when the tile is drawn.
TEST(ThreatTileView, FailureTextsAreWholeOnTheTileInEveryLanguage)
{
    const QString name = QStringLiteral("Trojan.Linux.Downloader.41");
    const KRError failures[] = {
        KR::errorWithVKErrorCode(vk::EC_CAN_NOT_BE_CURED), // refused by the file checker
        KRError(KRIOErrorDomain, KRIOErrorBadMessage),     // an unexpected error
        KRAgentTokenReply::notAnsweringError(),
        KRIOError(KRIOErrorTimedOut),
    };
    const struct
    {
        unsigned action;
        bool quarantine;
    } actions[] = {
        {KRActionCure, false},
        {KRActionQuarantine, false},
        {KRActionDelete, false},
        {KRActionDelete, true},
        {KRActionRestore, true},
    };
    for (const char *language : {"en", "ru", "pt-BR"}) {
        UXTextTest::LocaleScope scope({QString::fromLatin1(language)}, QLocale(QString::fromLatin1(language)));
        QList<Record> records;
        quint32 id = 1;
        for (const auto &a : actions)
            for (qsizetype f = 0; f < qsizetype(std::size(failures)); ++f, ++id)
                records.append({.id = id,
                                .time = 1000 - id,
                                .path = QStringLiteral("/home/alex/Downloads/invoice-0420.pdf.desktop"),
                                .names = {name},
                                .quarantine = a.quarantine});
        Shown shown(records);
        id = 1;
        for (const auto &a : actions)
            for (const KRError &failure : failures) {
                const KRFileThreatPtr record = shown.registry.byID(id++);
                record->beginAction(a.action);
                record->action(a.action, failure);
            }
        shown.tiles->contentManager().reloadData();
        id = 1;
        for (const auto &a : actions)
            for (const KRError &failure : failures) {
                SCOPED_TRACE(testing::Message() << language << " action " << a.action << " "
                                                << failure.description().toStdString());
                const qsizetype index = shown.indexOf(id++);
                UXFTTileCell *cell = shown.cell(index);
                ASSERT_TRUE(cell);
                bool whole = false;
                const QStringList texts = errorBlockTexts(*cell, &whole);
                EXPECT_TRUE(whole);
                const QString description = cell->errorDescription().string();
                EXPECT_TRUE(description.contains(name));
                EXPECT_EQ(texts, (QStringList{cell->errorTitle().string(), description}));
                UXTest::CutTexts cuts;
                const QRectF inDocument = shown.tiles->contentManager().boundingItemRectAtIndex(index);
                shown.scroll->scrollPoint(QPointF(0, inDocument.y()));
                shown.tiles->grab(shown.tiles->convertRectFromDocument(inDocument).toAlignedRect());
                EXPECT_TRUE(cuts.noneCut());
            }
    }
}
