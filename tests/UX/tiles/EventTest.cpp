// Mouse and keyboard as tables: clicks with Shift and Ctrl (the command
// modifier), the rubber band, right clicks and the menu, hover, hit-test
// codes, and the keyboard cursor's moves in both directions.
#include "UX/tiles/UXButtonTileCellView.h"
#include "UX/tiles/UXTileCell.h"
#include "UX/tiles/UXTileViewCursor.h"
#include "UX/tiles/UXTileViewTrackingRect.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "tests/UX/tiles/TileTestSupport.h"

#include <QMenu>
#include <gtest/gtest.h>

using UXTileTest::TileWindow;

namespace {

// Feeds clicks, drags and keys to a tile view and checks the selection, the delegate's calls and
// the events handed on to views inside tiles. The table cases are lists of steps that run() plays
// in a new window before comparing the final selection; the other tests send QTest mouse events or
// call the event manager directly. The helper tiles log to static lists, because the tile view
// creates the tiles itself and the tests hold no instance of them. Those lists outlive a test, so
// they are cleared before use.
struct Step
{
    enum Kind { Click, Key, Lane };
    Kind kind;
    // Read for Click steps alone, while modifiers counts for both clicks and keys.
    qsizetype item = 0; // Click
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

Step click(qsizetype item, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The values go in by position, so the order of the fields in Step must match the helpers
    // here.
    return {Step::Click, item, Qt::Key_unknown, modifiers};
}
Step key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {Step::Key, 0, key, modifiers};
}
Step lane()
{
    return {Step::Lane};
}

// One row of the table. selection is what must be selected after the last step; the states in
// between aren't checked.
struct Case
{
    const char *name;
    qsizetype items;
    bool rtl;
    std::vector<Step> steps;
    KRIndexSet selection;
};

// Plays the steps of one case in a window of its own, so that no selection or anchor carries over
// from the case before.
void run(const Case &c)
{
    // Declared before the window so that it is destroyed after it. It stays empty for left to
    // right cases, which leaves the direction untouched.
    std::optional<UXLayoutDirectionScope> direction;
    if (c.rtl)
        direction.emplace(UXUserInterfaceLayoutDirectionRightToLeft);
    TileWindow shown(c.items);
    // Columns never outnumber the items, so no items means 0 columns. A failure here returns from
    // run() alone, and the table goes on with its next case.
    ASSERT_EQ(shown.content().numberOfColumns(), std::min<qsizetype>(3, c.items)) << c.name;
    for (const Step &step : c.steps) {
        switch (step.kind) {
        case Step::Click:
            shown.clickItem(step.item, step.modifiers);
            break;
        case Step::Key:
            shown.key(step.key, step.modifiers);
            break;
        case Step::Lane: {
            // Between the tiles of items 0 and 1, in either direction.
            const QRectF a = shown.content().boundingItemRectAtIndex(0);
            const QRectF b = shown.content().boundingItemRectAtIndex(1);
            // Left to right, item 0 ends at 169 and item 1 starts at 183, so x is 176. Right to
            // left, item 1 ends at 313 and item 0 starts at 327, so x is 320. The height of 100 is
            // within the first row.
            const double x = a.x() < b.x() ? (UX::maxX(a) + b.x()) / 2 : (UX::maxX(b) + a.x()) / 2;
            shown.click(QPointF(x, 100));
            break;
        }
        }
    }
    EXPECT_EQ(shown.content().selection(), c.selection) << c.name;
}

const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kCommand = Qt::ControlModifier;

} // namespace

TEST(TileEvents, MouseAndKeyboardTable)
{
    // Seven items form the rows 0 1 2, 3 4 5 and 6. Shift selects the block of columns and rows
    // between the anchor and the moving end, not the run of indexes: from 4 with Shift+End to 6 it
    // covers columns 0 to 1 and rows 1 to 2, giving 3, 4 and 6, as there is no item 7. A move
    // without a target keeps the selection, and with nothing selected Right and Down start at the
    // first item, Left and Up at the last.
    const Case cases[] = {
        {"click selects", 7, false, {click(4)}, {4}},
        {"click, Shift+Down", 7, false, {click(1), key(Qt::Key_Down, kShift)}, {1, 4}},
        {"click, Shift+Down twice", 7, false, {click(1), key(Qt::Key_Down, kShift), key(Qt::Key_Down, kShift)}, {1, 4}},
        {"Shift+Down, Shift+Right", 9, false, {click(0), key(Qt::Key_Down, kShift), key(Qt::Key_Right, kShift)},
         {0, 1, 3, 4}},
        {"lane clears", 7, false, {click(2), lane()}, {}},
        {"Shift-click with nothing", 7, false, {click(5, kShift)}, {5}},
        {"Shift-click block", 7, false, {click(0), click(5, kShift)}, {0, 1, 2, 3, 4, 5}},
        {"Shift-click before the anchor", 9, false, {click(4), click(0, kShift)}, {0, 1, 3, 4}},
        {"Ctrl-click adds", 7, false, {click(0), click(5, kCommand)}, {0, 5}},
        {"Ctrl-click removes", 7, false, {click(0), click(5, kCommand), click(0, kCommand)}, {5}},
        {"Right", 7, false, {click(0), key(Qt::Key_Right)}, {1}},
        {"Right at the row's end", 7, false, {click(2), key(Qt::Key_Right)}, {2}},
        {"Right at the last item", 7, false, {click(6), key(Qt::Key_Right)}, {6}},
        {"Left at the row's start", 7, false, {click(3), key(Qt::Key_Left)}, {3}},
        {"Down to a missing item", 7, false, {click(5), key(Qt::Key_Down)}, {5}},
        {"Up", 7, false, {click(4), key(Qt::Key_Up)}, {1}},
        {"Up at the top", 7, false, {click(1), key(Qt::Key_Up)}, {1}},
        {"nothing, Right", 7, false, {key(Qt::Key_Right)}, {0}},
        {"nothing, Down", 7, false, {key(Qt::Key_Down)}, {0}},
        {"nothing, Left", 7, false, {key(Qt::Key_Left)}, {6}},
        {"nothing, Up", 7, false, {key(Qt::Key_Up)}, {6}},
        {"Home, End", 7, false, {key(Qt::Key_Home), key(Qt::Key_End)}, {6}},
        {"Shift+End: the block between the anchor and the last", 7, false, {click(4), key(Qt::Key_End, kShift)}, {3, 4, 6}},
        {"Shift+Home", 7, false, {click(4), key(Qt::Key_Home, kShift)}, {0, 1, 3, 4}},
        {"Ctrl+A", 7, false, {key(Qt::Key_A, kCommand)}, KRIndexSet::withRange(0, 7)},
        {"no items", 0, false, {key(Qt::Key_Right), key(Qt::Key_End, kShift), key(Qt::Key_A, kCommand)}, {}},
        {"right to left: Left is the next index", 7, true, {click(1), key(Qt::Key_Left)}, {2}},
        {"right to left: Right is the previous index", 7, true, {click(1), key(Qt::Key_Right)}, {0}},
        {"right to left: Shift+Left", 7, true, {click(0), key(Qt::Key_Left, kShift)}, {0, 1}},
        {"right to left: lane clears", 7, true, {click(0), lane()}, {}},
    };
    for (const Case &c : cases)
        run(c);
}

TEST(TileEvents, ClicksReachTheDelegate)
{
    TileWindow shown(7);
    shown.clickItem(3);
    EXPECT_EQ(shown.items.clicked, QList<qsizetype>{3});
    // x 176 is midway between the first column, which ends at 169, and the second, which starts at
    // 183.
    shown.click(QPointF(176, 100)); // a lane: no click
    EXPECT_EQ(shown.items.clicked, QList<qsizetype>{3});
    // Pressed on one tile and released on another: no click, a band.
    QTest::mousePress(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(shown.middleOf(0)));
    QTest::mouseMove(shown.tiles, shown.at(shown.middleOf(4)));
    QTest::mouseRelease(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(shown.middleOf(4)));
    EXPECT_EQ(shown.items.clicked, QList<qsizetype>{3});
    // The band runs from the middle of tile 0 to the middle of tile 4, so it also meets tiles 1
    // and 3, which share its columns and rows.
    EXPECT_EQ(shown.content().selection(), (KRIndexSet{0, 1, 3, 4}));

    // Without a rubber band the click is the mouse-down.
    shown.tiles->setTrackingRectClass({});
    EXPECT_FALSE(shown.tiles->eventManager().trackingRect());
    QTest::mousePress(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(shown.middleOf(5)));
    // Already reported while the button is down; the release below must not add a second click.
    EXPECT_EQ(shown.items.clicked, (QList<qsizetype>{3, 5}));
    QTest::mouseRelease(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(shown.middleOf(5)));
    EXPECT_EQ(shown.items.clicked, (QList<qsizetype>{3, 5}));
}

TEST(TileEvents, RubberBandSelectsWhatItMeetsAndGoes)
{
    TileWindow shown(7);
    UXTileViewTrackingRect *band = shown.tiles->eventManager().trackingRect();
    ASSERT_TRUE(band);
    // Starts in the lane between columns 0 and 1 and above the first row, which begins at 35, so
    // the press itself meets no tile.
    QTest::mousePress(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(QPointF(176, 20)));
    EXPECT_TRUE(shown.content().selection().isEmpty());
    QTest::mouseMove(shown.tiles, shown.at(QPointF(200, 400)));
    EXPECT_TRUE(UXTileTest::rectNear(band->rect(), QRectF(176, 20, 24, 380)));
    // x 176 to 200 reaches into column 1, which starts at 183, and y 20 to 400 reaches row 1,
    // which starts at 365. Column 0 ends at 169 and stays out.
    EXPECT_EQ(shown.content().selection(), (KRIndexSet{1, 4}));
    // Beyond the view: clipped to the document.
    QTest::mouseMove(shown.tiles, shown.at(QPointF(600, 400)));
    // The pointer is at 600 but the document ends at 496, so the width is 496 − 176 = 320.
    EXPECT_TRUE(UXTileTest::rectNear(band->rect(), QRectF(176, 20, 320, 380)));
    EXPECT_EQ(shown.content().selection(), (KRIndexSet{1, 2, 4, 5}));
    QTest::mouseRelease(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(QPointF(600, 400)));
    // The release clears the band's rectangle but keeps the selection it made.
    EXPECT_TRUE(band->rect().isNull());
    EXPECT_EQ(shown.content().selection(), (KRIndexSet{1, 2, 4, 5}));
}

TEST(TileEvents, RightClicksAndTheMenu)
{
    TileWindow shown(7);
    QMenu menu;
    menu.addAction(QStringLiteral("Quarantine"));
    shown.items.menu = &menu;
    const auto rightClick = [&](const QPointF &point) {
        QTest::mouseClick(shown.tiles, Qt::RightButton, Qt::NoModifier, shown.at(point));
        // Closes the menu after each click, so that an open popup can't get in the way of the next
        // one.
        menu.hide();
    };
    shown.content().setSelection(KRIndexSet{0, 1});
    rightClick(QPointF(176, 100)); // a lane: cleared, no menu
    EXPECT_TRUE(shown.content().selection().isEmpty());
    EXPECT_EQ(shown.items.menuRequests, 0);

    rightClick(shown.middleOf(2)); // unselected: alone, with the menu
    EXPECT_EQ(shown.content().selection(), KRIndexSet{2});
    EXPECT_EQ(shown.items.menuRequests, 1);

    shown.content().setSelection(KRIndexSet{2, 3, 4});
    rightClick(shown.middleOf(3)); // selected: the selection stays
    EXPECT_EQ(shown.content().selection(), (KRIndexSet{2, 3, 4}));
    EXPECT_EQ(shown.items.menuRequests, 2);
}

namespace {

// A tile with a button (code 1 while enabled) and a cell view answering 2.
struct TrackingView : UXTileCellView
{
    using UXTileCellView::UXTileCellView;
    bool isAcceptEvents() const override { return true; }
    // Answers the same code for every point, whether or not the tile is enabled.
    unsigned hitTest(const QPointF &) override { return UXTileHitTestTrack; }
    void mouseDown(const UXEvent &) override { events.append(QStringLiteral("down")); }
    void mouseDragged(const UXEvent &) override { events.append(QStringLiteral("dragged")); }
    void mouseUp(const UXEvent &) override { events.append(QStringLiteral("up")); }
    void mouseEntered(const UXEvent &) override { events.append(QStringLiteral("entered")); }
    void mouseExited(const UXEvent &) override { events.append(QStringLiteral("exited")); }
    void mouseEnteredToCell(const UXEvent &) override { events.append(QStringLiteral("enteredTile")); }
    void mouseExitedFromCell(const UXEvent &) override { events.append(QStringLiteral("exitedTile")); }
    // Shared by the views of all tiles, so the entries show the order of events across tiles, but
    // not which tile they came from.
    static inline QStringList events;
};

// Places a button near the bottom of the tile and a tracking view at its top left, apart from each
// other, so a test picks its target by the point it clicks.
struct ButtonTile : UXTileCell
{
    ButtonTile(UXTileView &view, const QRectF &frame, bool selected, qsizetype index, std::any object)
        : UXTileCell(view, frame, selected, index, std::move(object))
    {
        button = UXTileCellView::addToView<UXButtonTileCellView>(*rootView(), QRectF(10, 280, 126, 24));
        button->setTitle(QStringLiteral("Cure"));
        // Captures nothing and finds the tile through the sender, so pressed records which tile's
        // button acted.
        button->setAction([](UXButtonTileCellView &sender) { pressed.append(sender.cell()->index()); });
        UXTileCellView::addToView<TrackingView>(*rootView(), QRectF(10, 10, 40, 40));
    }
    // Not an owning pointer: it is good just as long as the tile and its views exist.
    UXButtonTileCellView *button;
    static inline QList<qsizetype> pressed;
};

} // namespace

TEST(TileEvents, HitTestCodesHandTheMouseToCellViews)
{
    TileWindow shown(7);
    shown.content().setCellClass(UXTileCellClass::of<ButtonTile>());
    ButtonTile::pressed.clear();
    TrackingView::events.clear();
    const QRectF tile1 = shown.content().boundingItemRectAtIndex(1);
    // Leaves item 1 out on purpose, so that the click on its button must replace this selection
    // rather than find it already right.
    shown.content().setSelection(KRIndexSet{0, 4});

    // Code 1: the button's tile alone, then the button tracks; no click.
    shown.click(tile1.topLeft() + QPointF(70, 290));
    // The point (70, 290) lies within the button, which spans 10 to 136 across and 280 to 304
    // down.
    EXPECT_EQ(shown.content().selection(), KRIndexSet{1});
    EXPECT_EQ(ButtonTile::pressed, QList<qsizetype>{1});
    EXPECT_TRUE(shown.items.clicked.isEmpty());

    // Pressed, dragged out: no action; the pressed look follows the pointer.
    QTest::mousePress(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(tile1.topLeft() + QPointF(70, 290)));
    // The cast holds because setCellClass made each tile a ButtonTile. Item 1 was already selected
    // alone, so the press doesn't change the selection and replace the tile. The raw pointer
    // relies on the view keeping this tile through the drags below.
    auto *button = static_cast<ButtonTile *>(shown.content().cellAtIndex(1).get())->button;
    EXPECT_TRUE(button->isHighlighted());
    QTest::mouseMove(shown.tiles, shown.at(tile1.topLeft() + QPointF(70, 200)));
    // (70, 200) is still inside the tile but 80 points above the button.
    EXPECT_FALSE(button->isHighlighted());
    QTest::mouseMove(shown.tiles, shown.at(tile1.topLeft() + QPointF(70, 290)));
    EXPECT_TRUE(button->isHighlighted());
    QTest::mouseMove(shown.tiles, shown.at(tile1.topLeft() + QPointF(70, 200)));
    QTest::mouseRelease(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(tile1.topLeft() + QPointF(70, 200)));
    // Still the single entry from the first click, since the release came outside the button.
    EXPECT_EQ(ButtonTile::pressed, QList<qsizetype>{1});
    EXPECT_FALSE(button->isHighlighted());

    // Code 2: the selection stays; the mouse-up arrives as a drag, then up.
    TrackingView::events.clear();
    shown.click(tile1.topLeft() + QPointF(20, 20));
    EXPECT_EQ(shown.content().selection(), KRIndexSet{1});
    // The click sends no move of its own, so the "dragged" entry comes from the release.
    EXPECT_EQ(TrackingView::events, (QStringList{"down", "dragged", "up"}));
    EXPECT_TRUE(shown.items.clicked.isEmpty());

    // Disabled: the button is built disabled and the tile view handles the
    // mouse-down (a click).
    shown.content().setEnabled(false);
    EXPECT_FALSE(shown.tiles->acceptsFirstResponder());
    shown.click(tile1.topLeft() + QPointF(70, 290));
    // Unchanged, while the delegate now gets its first click: the same point reaches the tile view
    // once the button no longer takes it.
    EXPECT_EQ(ButtonTile::pressed, QList<qsizetype>{1});
    EXPECT_EQ(shown.items.clicked, QList<qsizetype>{1});
}

TEST(TileEvents, HoverEntersAndExitsTiles)
{
    TileWindow shown(7);
    shown.content().setCellClass(UXTileCellClass::of<ButtonTile>());
    TrackingView::events.clear();
    UXTileViewEventManager &events = shown.tiles->eventManager();
    const QRectF tile0 = shown.content().boundingItemRectAtIndex(0);
    // Hands the event manager its events directly, with the document point converted to the view's
    // coordinates, so the result doesn't depend on the real pointer.
    const auto move = [&](const QPointF &point) {
        events.mouseMoved(UXEvent::mouseEvent(UXEventTypeMouseMoved, shown.tiles,
                                              shown.tiles->convertPointFromDocument(point)));
    };
    // (100, 100) is inside the tile but outside both the button and the tracking view, so just the
    // tile is entered.
    move(tile0.topLeft() + QPointF(100, 100));
    EXPECT_EQ(events.underMouseCell(), shown.content().cellAtIndex(0));
    EXPECT_EQ(TrackingView::events, QStringList{"enteredTile"});
    move(tile0.topLeft() + QPointF(20, 20));
    EXPECT_EQ(TrackingView::events, (QStringList{"enteredTile", "entered"}));
    move(shown.middleOf(1));
    // Leaving reports the tile's exit before the inner view's, and both come before the next tile
    // is entered. The middle of tile 1 is outside its tracking view, so no second "entered"
    // follows.
    EXPECT_EQ(TrackingView::events, (QStringList{"enteredTile", "entered", "exitedTile", "exited", "enteredTile"}));
    // With the pointer leaving the whole view, the remembered tile must be let go as well.
    events.mouseExited(UXEvent::mouseEvent(UXEventTypeMouseExited, shown.tiles, QPointF(0, 0)));
    EXPECT_FALSE(events.underMouseCell());
    EXPECT_EQ(TrackingView::events.last(), QStringLiteral("exitedTile"));
}

TEST(TileEvents, KeyboardScrollsTheEndIntoView)
{
    TileWindow shown(100, QSizeF(496, 700));
    shown.clickItem(3);
    for (int i = 0; i < 4; ++i)
        shown.key(Qt::Key_Down, kShift);
    // Four steps of one row each add 3 to the index, from 3 to 15, and the block stays in column
    // 0.
    EXPECT_EQ(shown.content().selection(), (KRIndexSet{3, 6, 9, 12, 15}));
    // The end that moves is 15 while the anchor stays at 3; the view scrolls to follow the moving
    // end.
    EXPECT_EQ(shown.tiles->eventManager().cursor()->selectionEnd(), 15);
    const QRectF end = shown.content().boundingItemRectAtIndex(15);
    // Tile 15 ends at 2001, far below the 700 points shown at first, so the keys must have
    // scrolled it in completely.
    EXPECT_TRUE(shown.tiles->documentVisibleRect().contains(end));
    shown.key(Qt::Key_Home);
    EXPECT_EQ(shown.content().selection(), KRIndexSet{0});
    EXPECT_DOUBLE_EQ(shown.scroll->scrollOffset().y(), 0);

    // Without a cursor the keys do nothing.
    shown.tiles->setCursorClass({});
    shown.key(Qt::Key_Right);
    EXPECT_EQ(shown.content().selection(), KRIndexSet{0});
}

TEST(TileEvents, NeighboursAnswerNotFoundOutsideTheItems)
{
    TileWindow shown(7);
    const UXTileViewContentManager &content = shown.content();
    struct Case
    {
        // A valid index without a neighbour on that side answers itself: 4 has no item below, as 4
        // + 3 = 7 is past the end, and 6 has nothing to its left or right. KRNotFound comes back
        // just for an index that is no item, such as 7 or −1.
        qsizetype index, left, right, top, bottom;
    } cases[] = {
        {0, 0, 1, 0, 3},
        {2, 1, 2, 2, 5},
        {4, 3, 5, 1, 4},
        {6, 6, 6, 3, 6},
        {7, KRNotFound, KRNotFound, KRNotFound, KRNotFound},
        {KRNotFound, KRNotFound, KRNotFound, KRNotFound, KRNotFound},
        {-1, KRNotFound, KRNotFound, KRNotFound, KRNotFound},
    };
    // The functions are called without a cursor object and get the content manager as an argument,
    // so neither selection nor anchor has to be set up.
    for (const Case &c : cases) {
        EXPECT_EQ(UXTileViewCursor::neighborFromLeft(c.index, content), c.left) << c.index;
        EXPECT_EQ(UXTileViewCursor::neighborFromRight(c.index, content), c.right) << c.index;
        EXPECT_EQ(UXTileViewCursor::neighborFromTop(c.index, content), c.top) << c.index;
        EXPECT_EQ(UXTileViewCursor::neighborFromBottom(c.index, content), c.bottom) << c.index;
    }
}
