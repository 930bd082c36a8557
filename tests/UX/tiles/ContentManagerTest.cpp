// The content manager and the view: which tiles are built, when a tile is
// reused or rebuilt, the selection and its notifications, reloads, right to
// left, scrolling, the empty text and the animated removal.
#include "KR/core/NSNotificationCenter+KR.h"
#include "UX/tiles/UXTileCell.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXLayer.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRNotificationCenter.h"
#include "tests/UX/tiles/TileTestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <QPainter>
#include <gtest/gtest.h>

using UXTileTest::rectNear;
using UXTileTest::TileWindow;

// Puts a content manager through its paces inside a real tile window with a counting data source
// and delegate, then checks what was built, cached, selected and reported. Each test makes its own
// TileWindow, acts on the manager or the view, and reads counters such as prepared, objectRequests
// and selectionChanges. After shown.items changes, a reload or a new setDataSource call follows,
// so that the manager takes up the new count. Tiles are compared by pointer: a different pointer
// means a rebuilt tile. The default window is 496 by 700 points, which gives three columns with a
// pitch of 160 by 330.
TEST(TileContent, NoItemsNoTiles)
{
    TileWindow shown(0);
    UXTileViewContentManager &content = shown.content();
    EXPECT_EQ(content.numberOfItems(), 0);
    EXPECT_FALSE(content.cellAtIndex(0));
    content.selectAll();
    EXPECT_TRUE(content.selection().isEmpty());
    // Selecting all of nothing leaves the selection empty as before, so the delegate hears
    // nothing.
    EXPECT_EQ(shown.items.selectionChanges, 0);
    // Without rows the document still fills the visible area.
    EXPECT_TRUE(rectNear(shown.tiles->documentFrame(), QRectF(0, 0, 496, 700)));

    content.setDataSource(nullptr);
    EXPECT_EQ(content.numberOfItems(), 0);
    shown.items.count = -5; // a broken count is none
    content.setDataSource(&shown.items);
    EXPECT_EQ(content.numberOfItems(), 0);
    EXPECT_FALSE(content.cellAtIndex(0));
}

TEST(TileContent, DrawingBuildsOnlyTheVisibleTiles)
{
    TileWindow shown(1000000, QSizeF(1280, 800));
    UXTileViewContentManager &content = shown.content();
    EXPECT_EQ(content.numberOfColumns(), 7);
    // (1280 − 16) / 160 gives 7 whole columns; a million items then need 142858 rows, the last one
    // partly filled. The 56 is the content inset of 28 above and below the rows.
    EXPECT_DOUBLE_EQ(shown.tiles->documentFrame().height(), 142858 * 330.0 + 56);
    content.reloadData();
    // Zeroed after the reload, so that the count below holds just the tiles prepared by painting.
    shown.items.prepared = 0;
    shown.paint();
    // Three rows meet 800 points: 21 tiles, each built once.
    EXPECT_EQ(shown.items.prepared, 21);
    EXPECT_EQ(content.cellCache().count(), 21);
    shown.paint();
    EXPECT_EQ(shown.items.prepared, 21);

    // Far down the document, the tiles there.
    shown.tiles->scrollToItemIndex(700000);
    shown.paint();
    EXPECT_TRUE(content.cellCache().cellAtIndex(700000));
    // The 21 tiles from the top may still be cached, and 800 points can meet at most four rows of
    // 330, hence 28 more.
    EXPECT_LE(content.cellCache().count(), 21 + 28);
    const auto cell = content.cellCache().cellAtIndex(700000);
    EXPECT_EQ(*cell->presentedObject<qsizetype>(), 700000);
    EXPECT_TRUE(rectNear(cell->frame(), content.boundingItemRectAtIndex(700000)));
}

TEST(TileContent, TilesAreReusedUntilTheirStateOrPlaceChanges)
{
    TileWindow shown(7);
    UXTileViewContentManager &content = shown.content();
    // Keeping the pointer keeps the old tile alive, so a new tile can't get the same address and
    // pass for the old one in the comparisons below.
    const auto first = content.cellAtIndex(4);
    ASSERT_TRUE(first);
    EXPECT_EQ(content.cellAtIndex(4), first);
    EXPECT_FALSE(content.cellAtIndex(7));

    content.setSelection(KRIndexSet{4}); // a selected tile is a new one
    const auto selected = content.cellAtIndex(4);
    EXPECT_NE(selected, first);
    EXPECT_TRUE(selected->isSelected());

    // Narrower: 2 columns, so item 4 moves to row 2.
    shown.window.setContentSize(QSizeF(400, 700));
    // (400 − 16) / 160 = 2.4, so two columns fit. Seven items then take 4 rows, which is the
    // document height checked below.
    EXPECT_EQ(content.numberOfColumns(), 2);
    const auto moved = content.cellAtIndex(4);
    EXPECT_NE(moved, selected);
    EXPECT_TRUE(rectNear(moved->frame(), QRectF(23, 2 * 330 + 35, 146, 316)));
    EXPECT_DOUBLE_EQ(shown.tiles->documentFrame().height(), 4 * 330 + 56);

    // A changed object shows only after a reload of the item.
    const int requests = shown.items.objectRequests;
    content.reloadItem(4);
    EXPECT_EQ(shown.items.objectRequests, requests + 1);
    EXPECT_NE(content.cellAtIndex(4), moved);
}

TEST(TileContent, SelectionIsTrimmedAndNotifiedOnChangeOnly)
{
    TileWindow shown(7);
    UXTileViewContentManager &content = shown.content();
    int posted = 0;
    KRSubscriptions subscriptions;
    subscriptions += KR::observeForName(KRNotificationCenter::defaultCenter(),
                                        UXTileViewContentManagerSelectionDidChangeNotification, &content,
                                        [&](const KRNotification &) { ++posted; });

    content.setSelection(KRIndexSet{2, 5, 7, 100});
    // Seven items allow indexes 0 to 6, so 7 and 100 are dropped and the delegate is told once
    // about what remains.
    EXPECT_EQ(content.selection(), (KRIndexSet{2, 5}));
    EXPECT_EQ(shown.items.selectionChanges, 1);
    EXPECT_EQ(posted, 1);

    content.setSelection(KRIndexSet{2, 5, 9}); // the same once trimmed
    EXPECT_EQ(shown.items.selectionChanges, 1);

    // With true the indexes join the present selection instead of replacing it.
    content.selectItemIndexes(KRIndexSet{0}, true);
    EXPECT_EQ(content.selection(), (KRIndexSet{0, 2, 5}));
    content.deselectItemIndex(2);
    content.deselectItemIndex(3); // not selected: nothing
    EXPECT_EQ(content.selection(), (KRIndexSet{0, 5}));
    // Three changes so far: the first setSelection, the added 0 and the removed 2. The trimmed
    // repeat and the removal of 3 changed nothing and posted nothing.
    EXPECT_EQ(posted, 3);
    EXPECT_TRUE(content.isItemIndexSelected(5));
    EXPECT_FALSE(content.cellAtIndex(2)->isSelected());

    // Items gone: the reload drops their indexes and says so.
    shown.items.count = 4;
    content.reloadData();
    EXPECT_EQ(content.selection(), (KRIndexSet{0}));
    EXPECT_EQ(posted, 4);
    content.reloadData();
    EXPECT_EQ(posted, 4);

    content.selectAll();
    EXPECT_EQ(content.selection(), KRIndexSet::withRange(0, 4));
    content.deselectAll();
    EXPECT_TRUE(content.selection().isEmpty());
    EXPECT_EQ(posted, 6);
}

TEST(TileContent, SelectionRebuildsOnlyVisibleTilesThatChange)
{
    TileWindow shown(1000000, QSizeF(1280, 800));
    UXTileViewContentManager &content = shown.content();
    shown.paint();
    shown.items.prepared = 0;
    content.selectAll();
    EXPECT_EQ(content.selection().ranges().size(), 1u);
    // Read without a paint in between, so the visible tiles must be rebuilt within selectAll
    // itself.
    EXPECT_EQ(shown.items.prepared, 21); // the visible tiles, not a million
    shown.items.prepared = 0;
    // The range starts at 0 and holds 999999 indexes, so it ends at 999998 and just the last item
    // changes state.
    content.setSelection(KRIndexSet::withRange(0, 999999)); // the last one is off screen
    EXPECT_EQ(shown.items.prepared, 0);
}

TEST(TileContent, RightToLeftMirrorsRectanglesAndPoints)
{
    // Made before the window, so the direction is in force while the view is built and still in
    // force when it is destroyed.
    const UXLayoutDirectionScope rtl(UXUserInterfaceLayoutDirectionRightToLeft);
    TileWindow shown(7);
    UXTileViewContentManager &content = shown.content();
    // 496 − 146 − 343
    EXPECT_TRUE(rectNear(content.boundingItemRectAtIndex(5), QRectF(7, 365, 146, 316)));
    EXPECT_TRUE(rectNear(content.boundingItemRectAtIndex(0), QRectF(327, 35, 146, 316)));
    EXPECT_EQ(content.itemIndexAtPoint(QPointF(400, 100)), 0);
    EXPECT_EQ(content.itemIndexAtPoint(QPointF(30, 100)), 2);
    // Mirrored, the third column spans x 7 to 153 and the second begins at 167, past the
    // rectangle's edge at 160. The rectangle also reaches row 2, but that column has no item
    // there.
    EXPECT_EQ(content.itemIndexesInRect(QRectF(0, 40, 160, 700)), (KRIndexSet{2, 5}));
    EXPECT_TRUE(rectNear(content.cellAtIndex(5)->frame(), QRectF(7, 365, 146, 316)));
}

TEST(TileContent, ScrollingToItems)
{
    TileWindow shown(100, QSizeF(496, 700));
    UXTileView &view = *shown.tiles;
    UXScrollView &scroll = *shown.scroll;
    view.scrollToItemIndex(1); // visible: stays
    EXPECT_EQ(scroll.scrollOffset(), QPointF(0, 0));
    // An index that names no item, whether KRNotFound or one past the last, leaves the offset
    // alone.
    view.scrollToItemIndex(KRNotFound);
    view.scrollToItemIndex(100);
    EXPECT_EQ(scroll.scrollOffset(), QPointF(0, 0));

    // Row 5 lies below: it comes in with its lower margins at the bottom.
    view.scrollToItemIndex(15);
    const QRectF row5 = shown.content().boundingItemRectAtIndex(15);
    // Row 5 ends at 5 × 330 + 35 + 316 = 2001. Adding the content inset of 28 and the cell inset
    // of 7, less the view's 700, gives an offset of 1336.
    EXPECT_DOUBLE_EQ(scroll.scrollOffset().y(), UX::maxY(row5) + 28 + 7 - 700);
    // Row 0 lies above: it comes in with its upper margins at the top.
    view.scrollToItemIndex(0);
    EXPECT_DOUBLE_EQ(scroll.scrollOffset().y(), 0);
    view.scrollToPoint(QPointF(0, 3000));
    // A point below the view comes in at the bottom edge: 3000 − 700. One above it, as with 1000
    // further down, comes in at the top edge.
    EXPECT_DOUBLE_EQ(scroll.scrollOffset().y(), 2300);
    view.scrollToPoint(QPointF(0, 2400)); // visible
    EXPECT_DOUBLE_EQ(scroll.scrollOffset().y(), 2300);
    view.scrollToPoint(QPointF(0, 1000));
    EXPECT_DOUBLE_EQ(scroll.scrollOffset().y(), 1000);
    view.scrollToRect(QRectF());
    EXPECT_DOUBLE_EQ(scroll.scrollOffset().y(), 1000);
    // Past the end stays within the document.
    view.scrollToPoint(QPointF(0, 1e9));
    // 100 items in 3 columns make 34 rows, so the document is 34 × 330 + 56 = 11276 high and the
    // largest offset is 10576.
    EXPECT_DOUBLE_EQ(scroll.scrollOffset().y(), view.documentFrame().height() - 700);
}

TEST(TileContent, EmptyTextShowsOnlyWithoutItems)
{
    TileWindow shown(0, QSizeF(300, 200));
    // Renders afresh on each call and counts greyish pixels along two lines, just above and just
    // below the middle of the 200 point high view, where the text is looked for.
    const auto grey = [&] {
        const UXTest::Picture picture = UXTest::Picture::render(*shown.scroll, 1.0);
        int count = 0;
        for (double x = 0.5; x < 300; x += 1)
            count += UXTest::colorNear(picture.pixel({x, 101}), QColor(148, 148, 148), 40) ? 1 : 0;
        for (double x = 0.5; x < 300; x += 1)
            count += UXTest::colorNear(picture.pixel({x, 99}), QColor(148, 148, 148), 40) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(grey(), 0);
    shown.tiles->setEmptyText(QStringLiteral("No threats"));
    EXPECT_GT(grey(), 3);
    shown.items.count = 3;
    shown.content().reloadData();
    EXPECT_EQ(grey(), 0);
}

TEST(TileContent, LayoutManagerChangesReloadOnALaterTurn)
{
    TileWindow shown(7);
    UXTileViewContentManager &content = shown.content();
    auto layout = std::make_shared<UXTileViewLayoutManager>();
    layout->setCellSize(QSizeF(100, 100));
    const auto before = content.cellAtIndex(0);
    content.setLayoutManager(layout);
    // Asks the cache rather than the manager, since the manager's cellAtIndex could build a tile
    // and hide whether the old one is still there.
    EXPECT_EQ(content.cellCache().cellAtIndex(0), before);
    KRTest::drainEvents();
    EXPECT_NE(content.cellCache().cellAtIndex(0), before); // reloaded (and drawn again)
    // A cell of 100 with insets of 7 has a pitch of 114, and 480 / 114 = 4.2. The two rows need
    // just 284 points, so the document keeps the view's height of 700.
    EXPECT_EQ(content.numberOfColumns(), 4);
    EXPECT_DOUBLE_EQ(shown.tiles->documentFrame().height(), 700);

    // The layout is already attached here, so this shows that the manager follows later changes to
    // it as well.
    layout->setCellSize(QSizeF(300, 100));
    KRTest::drainEvents();
    EXPECT_EQ(content.numberOfColumns(), 1);
}

TEST(TileContent, AnimatedRemoval)
{
    // Made before the window so that the animation runs on this clock. Time moves within the call,
    // and now() tells whether anything was played.
    KRFakeScheduler clock;
    TileWindow shown(7);
    UXTileViewContentManager &content = shown.content();
    shown.paint();
    content.animateItemRemove(1, UXViewAnimationNone, false);
    EXPECT_FALSE(content.cellAtIndex(1)->rootView()->isHidden());
    const double before = clock.now();

    // The removed tile is hidden under a transition, the others move.
    content.animateItemRemove(1, UXViewAnimationShrinkAndFade, false);
    EXPECT_TRUE(content.cellAtIndex(1)->rootView()->isHidden());
    EXPECT_GT(clock.now(), before); // the animation played
    EXPECT_EQ(content.boundingItemRectsAtIndexes(KRIndexSet{0, 1, 2, 3}, 1, KRNotFound).size(), 3);
    // Leaves index 1 out and closes the gap: entry 1 belongs to item 2 and entry 2 to item 3, each
    // in the place of its predecessor. The call above leaves out the same item but takes it as its
    // other argument.
    const QList<QRectF> after = content.boundingItemRectsAtIndexes(KRIndexSet{0, 1, 2, 3}, KRNotFound, 1);
    ASSERT_EQ(after.size(), 3);
    EXPECT_TRUE(rectNear(after[1], content.boundingItemRectAtIndex(1))); // 2 takes 1's place
    EXPECT_TRUE(rectNear(after[2], content.boundingItemRectAtIndex(2)));

    // A removed item beyond the visible tiles and the next one: nothing.
    shown.items.count = 100;
    content.reloadData();
    shown.paint();
    const double later = clock.now();
    // Item 60 is in row 20, thousands of points below the 700 visible, so the clock must not move.
    content.animateItemRemove(60, UXViewAnimationShrinkAndFade, false);
    EXPECT_EQ(clock.now(), later);
    EXPECT_FALSE(content.cellAtIndex(60)->rootView()->isHidden());
    content.animateItemRemove(KRNotFound, UXViewAnimationShrinkAndFade, false);
    EXPECT_EQ(clock.now(), later);

    // An animated change runs its block and reloads the item.
    bool ran = false;
    const auto old = content.cellAtIndex(0);
    content.reloadItem(0, UXViewAnimationFadeIn, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_NE(content.cellAtIndex(0), old);
}

TEST(TileContent, ASnapshotDrawsTilesNeverShown)
{
    TileWindow shown(100, QSizeF(496, 400));
    UXTileView &view = *shown.tiles;
    // Item 40 lies far below the visible area; its picture still shows it.
    struct Red : UXTileCellView
    {
        using UXTileCellView::UXTileCellView;
        void draw(QPainter &painter) override { painter.fillRect(bounds(), Qt::red); }
    };
    struct Delegate : UXTileTest::Items
    {
        void tileViewContentManagerPrepareCell(UXTileViewContentManager &, UXTileCell &cell) override
        {
            // Covers 10 to 60 in both directions within the tile, which leaves the rest of the
            // tile unpainted for the second pixel check.
            new Red(QRectF(10, 10, 50, 50), cell.rootView());
        }
    } items;
    // This is a separate Items object with its own count; the window's own shown.items doesn't
    // supply it.
    items.count = 100;
    shown.content().setDelegate(&items);
    shown.content().setDataSource(&items);
    const QRectF tile = view.convertRectFromDocument(shown.content().boundingItemRectAtIndex(40));
    const auto layer = view.contentsLayerFromRect(tile);
    ASSERT_TRUE(layer);
    // The layer's frame has the tile's size but starts at the origin, not at the tile's place in
    // the document.
    EXPECT_EQ(layer->frame(), QRectF(0, 0, 146, 316));
    const QImage image = layer->contents();
    const double ratio = image.devicePixelRatio();
    // Image pixels are counted in device pixels, so points are scaled by the ratio: (20, 20) lies
    // in the red square, (100, 100) outside it.
    EXPECT_EQ(image.pixelColor(int(20 * ratio), int(20 * ratio)), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(int(100 * ratio), int(100 * ratio)).alpha(), 0);
    // The local items is destroyed before shown, so the window gets its own delegate and data
    // source back first and is never left pointing at a dead object.
    shown.content().setDelegate(&shown.items);
    shown.content().setDataSource(&shown.items);
}
