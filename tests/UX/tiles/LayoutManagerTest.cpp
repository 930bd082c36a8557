// The grid geometry of the default layout manager as tables, its change
// signal, and the tile cache's bound.
#include "UX/tiles/UXTileCell.h"
#include "UX/tiles/UXTileView.h"
#include "UX/tiles/UXTileViewCellCache.h"
#include "UX/tiles/UXTileViewLayoutManager.h"
#include "tests/UX/tiles/TileTestSupport.h"

#include <gtest/gtest.h>

using UXTileTest::rectNear;

namespace {

const QSizeF kContent(496, 500);

} // namespace

TEST(TileLayout, ColumnsFollowTheContentWidth)
{
    const UXTileViewLayoutManager layout;
    struct Case
    {
        double width;
        qsizetype items;
        qsizetype columns;
    } cases[] = {
        {496, 7, 3},  {495, 7, 2},  {336, 7, 2},     {335, 7, 1}, {176, 7, 1}, {100, 7, 1}, {0, 7, 1},
        {-50, 7, 1},  {1280, 7, 7}, {1280, 1000, 7}, {496, 2, 2}, {2000, 2, 2}, {496, 1, 1}, {496, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(layout.numberOfColumns(QSizeF(c.width, 500), c.items), c.columns) << c.width << " " << c.items;
    EXPECT_EQ(layout.effectiveCellSize(), QSizeF(160, 330));
}

TEST(TileLayout, RectanglesRowsAndDocument)
{
    const UXTileViewLayoutManager layout;
    // Index 5 of 7 in 3 columns: column 2, row 1.
    EXPECT_TRUE(rectNear(layout.boundingItemRectAtIndex(5, kContent, 7), QRectF(343, 365, 146, 316)));
    EXPECT_TRUE(rectNear(layout.boundingItemRectAtIndex(0, kContent, 7), QRectF(23, 35, 146, 316)));
    EXPECT_TRUE(layout.boundingItemRectAtIndex(7, kContent, 7).isNull());
    EXPECT_TRUE(layout.boundingItemRectAtIndex(-1, kContent, 7).isNull());
    EXPECT_TRUE(layout.boundingItemRectAtIndex(KRNotFound, kContent, 7).isNull());
    EXPECT_EQ(layout.numberOfRows(kContent, 7), 3);
    EXPECT_EQ(layout.numberOfRows(kContent, 0), 0);
    // max(500, 3 × 330 + 56)
    EXPECT_TRUE(rectNear(layout.boundingRect(kContent, 7), QRectF(0, 0, 496, 1046)));
    EXPECT_TRUE(rectNear(layout.boundingRect(QSizeF(496, 1200), 7), QRectF(0, 0, 496, 1200)));
    EXPECT_TRUE(rectNear(layout.boundingRect(kContent, 0), QRectF(0, 0, 496, 500)));
    EXPECT_TRUE(rectNear(layout.effectiveBoundingRect(kContent, 7), QRectF(16, 28, 464, 990)));
    // A million items stay exact in doubles: 999999 is in column 0 of row 142857.
    EXPECT_TRUE(rectNear(layout.boundingItemRectAtIndex(999999, QSizeF(1280, 800), 1000000),
                         QRectF(23, 142857 * 330.0 + 35, 146, 316)));
}

TEST(TileLayout, ItemAtColumnRowAndPoint)
{
    const UXTileViewLayoutManager layout;
    EXPECT_EQ(layout.itemIndexAtColumn(2, 1, kContent, 7), 5);
    EXPECT_EQ(layout.itemIndexAtColumn(1, 2, kContent, 7), KRNotFound); // past the last item
    EXPECT_EQ(layout.itemIndexAtColumn(3, 0, kContent, 7), KRNotFound); // no such column
    EXPECT_EQ(layout.itemIndexAtColumn(0, 0, kContent, 0), KRNotFound);

    struct Case
    {
        QPointF point;
        qsizetype index;
    } cases[] = {
        {{23, 35}, 0},            // the tile's minimum corner is inside
        {{168.9, 350.9}, 0},      // just inside the maximum corner
        {{169, 100}, KRNotFound}, // its maximum edge is outside: the lane
        {{175, 100}, KRNotFound}, // the lane between tiles
        {{183, 100}, 1},
        {{400, 500}, 5},
        {{30, 32}, KRNotFound},   // above the first row, in the content inset
        {{10, 100}, KRNotFound},  // left of the grid
        {{200, 800}, KRNotFound}, // beyond the last item of the last row
        {{30, 720}, 6},
        {{490, 100}, KRNotFound}, // in the right inset
    };
    for (const Case &c : cases)
        EXPECT_EQ(layout.itemIndexAtPoint(c.point, kContent, 7), c.index) << c.point.x() << ", " << c.point.y();
    EXPECT_EQ(layout.itemIndexAtPoint(QPointF(30, 40), kContent, 0), KRNotFound);
}

TEST(TileLayout, ItemsInRectangles)
{
    const UXTileViewLayoutManager layout;
    struct Case
    {
        QRectF rect;
        KRIndexSet indexes;
    } cases[] = {
        {QRectF(0, 0, 496, 1046), KRIndexSet::withRange(0, 7)},
        {QRectF(30, 40, 10, 10), KRIndexSet{0}},
        {QRectF(169, 40, 14, 500), KRIndexSet()},               // only the lane between columns 0 and 1
        {QRectF(160, 340, 40, 40), KRIndexSet{0, 1, 3, 4}},     // the corner of four tiles
        {QRectF(300, 40, 200, 680), KRIndexSet{1, 2, 4, 5}},    // columns 1 and 2, rows 0 and 1
        {QRectF(20, 690, 470, 100), KRIndexSet{6}},             // the last row holds one item
        {QRectF(600, 40, 10, 10), KRIndexSet()},                // outside
        {QRectF(30, 40, 0, 10), KRIndexSet()},                  // no area
    };
    for (const Case &c : cases)
        EXPECT_EQ(layout.itemIndexesInRect(c.rect, kContent, 7), c.indexes)
            << c.rect.x() << ", " << c.rect.y() << ", " << c.rect.width() << ", " << c.rect.height();
    EXPECT_TRUE(layout.itemIndexesInRect(QRectF(0, 0, 496, 1046), kContent, 0).isEmpty());
    // A block of whole rows of a million items is one run.
    const KRIndexSet rows = layout.itemIndexesInRect(QRectF(0, 330000, 1280, 3300), QSizeF(1280, 800), 1000000);
    EXPECT_EQ(rows.ranges().size(), 1u);
    EXPECT_EQ(rows.count(), 7 * 11);
}

TEST(TileLayout, ChangesFireOnALaterTurn)
{
    UXTileViewLayoutManager layout;
    int calls = 0;
    KRSignal<>::SlotPtr slot = layout.subscribe([&] { ++calls; });
    EXPECT_EQ(calls, 0); // never from inside the call
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);

    layout.setCellSize(QSizeF(146, 316)); // the same
    layout.setCellInsets(UXEdgeInsets{7, 7, 7, 7});
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);

    layout.setContentInsets(UXEdgeInsets{10, 10, 10, 10});
    EXPECT_EQ(calls, 1);
    KRTest::drainEvents();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(layout.numberOfColumns(QSizeF(490, 500), 7), 3);

    slot->unsubscribe();
    layout.setCellSize(QSizeF(100, 100));
    KRTest::drainEvents();
    EXPECT_EQ(calls, 2);
}

TEST(TileCache, EvictsAtTheFarEndTiesToTheFirst)
{
    UXTileTest::TileWindow shown(5000);
    UXTileView &view = *shown.tiles;
    const auto tile = [&](qsizetype index) {
        return std::make_shared<UXTileCell>(view, QRectF(), false, index, std::any());
    };
    const auto fill = [&](UXTileViewCellCache &cache, qsizetype first, qsizetype last, qsizetype skip) {
        for (qsizetype i = first; i <= last; ++i) {
            if (i != skip)
                cache.setCell(tile(i), i);
        }
    };
    struct Case
    {
        qsizetype first, last, skip, stored, dropped;
    } cases[] = {
        {0, 4096, 2048, 2048, 0},        // a tie: the first goes
        {0, 4095, KRNotFound, 4096, 0},  // stored past the end
        {1, 4096, KRNotFound, 0, 4096},  // stored before the start
        {0, 4096, 3000, 3000, 0},        // nearer the end: the first goes
        {0, 4096, 1000, 1000, 4096},     // nearer the start: the last goes
    };
    for (const Case &c : cases) {
        UXTileViewCellCache cache;
        fill(cache, c.first, c.last, c.skip);
        ASSERT_EQ(cache.count(), UXTileViewCellCache::kLimit);
        cache.setCell(tile(c.stored), c.stored);
        EXPECT_EQ(cache.count(), UXTileViewCellCache::kLimit);
        EXPECT_FALSE(cache.cellAtIndex(c.dropped)) << c.stored;
        EXPECT_TRUE(cache.cellAtIndex(c.stored));
        EXPECT_EQ(cache.indexes().count(), cache.count());
        EXPECT_FALSE(cache.indexes().contains(c.dropped));
    }

    UXTileViewCellCache cache;
    cache.setCell(tile(3), 3);
    cache.setCell(nullptr, 3); // nil removes
    EXPECT_EQ(cache.count(), 0);
    EXPECT_TRUE(cache.indexes().isEmpty());
}
