// The grid's cells, the layout of controls in a row or a column, and the
// property list's rows: widths that give way, growth only, rows stacked
// upwards, accessory views.
#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXControl.h"
#include "UX/toolkit/UXGrid.h"
#include "UX/toolkit/UXPropertyListView.h"
#include "tests/support/UXRenderProbe.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

// A control whose fitting size is set by the test.
class SizedControl : public UXControl
{
public:
    // The fitting size may be left out for a control that is only placed and never asked to fit
    // itself.
    SizedControl(const QRectF &frame, QSizeF fitting = QSizeF()) : UXControl(frame), m_Fitting(fitting) {}
    // The fitting size can differ from the frame given, as with b, 30 wide but fitting at 40. The
    // width after a layout call then tells whether that call fitted the control or left its size
    // alone.
    void sizeToFit() override { setFrameSize(m_Fitting); }

private:
    QSizeF m_Fitting;
};

// The reference for the column widths: the bounds are so large that the text neither wraps nor
// gets cut.
double naturalWidth(const QString &text, const UXTextAttributes &attributes)
{
    return UX::boundingRectWithSize(UXAttributedString(text, attributes), QSizeF(1e6, 1e6)).width();
}

} // namespace

TEST(UXGrid, CellsAreSumsOfTheSizesBefore)
{
    UXGrid grid;
    grid.setColumnCount(3);
    grid.setRowCount(2);
    // The order is size, column, row. A cell has no size of its own: the call raises the width of
    // its column and the height of its row, so (30, 1) in row 0 leaves that row at 5.
    grid.setCellSize(QSizeF(10, 5), 0, 0);
    grid.setCellSize(QSizeF(20, 7), 1, 1);
    grid.setCellSize(QSizeF(30, 1), 2, 0);
    // Columns 0 and 1 put it at x = 10 + 20 = 30 and row 0 at y = 5. Its 30 by 7 comes from two
    // different calls, the width from cell (2, 0) and the height from cell (1, 1), as this cell
    // was never set itself.
    EXPECT_EQ(grid.cellRectAtColumn(2, 1), QRectF(30, 5, 30, 7));
    EXPECT_EQ(grid.contentRect(), QRectF(0, 0, 60, 12));
    EXPECT_EQ(grid.columnRect(1), QRectF(10, 0, 20, 12));
    EXPECT_EQ(grid.rowRect(1), QRectF(0, 5, 60, 7));

    grid.setCellSize(QSizeF(4, 2), 2, 1); // smaller: nothing changes
    EXPECT_EQ(grid.columnWidth(2), 30);
    EXPECT_EQ(grid.rowHeight(1), 7);

    grid.setColumnCount(4); // new columns start at 0
    EXPECT_EQ(grid.columnWidth(3), 0);
    // Dropping row 1 takes its 7 points away and leaves a height of 5. The width stays 60, since
    // the added column counts as 0.
    grid.setRowCount(1);
    EXPECT_EQ(grid.contentRect(), QRectF(0, 0, 60, 5));
}

TEST(UXGrid, ControlsInARowOrAColumn)
{
    UXView parent(QRectF(0, 0, 200, 100));
    auto *a = new SizedControl(QRectF(0, 10, 20, 10), QSizeF(20, 10));
    auto *b = new SizedControl(QRectF(0, 12, 30, 14), QSizeF(40, 14));
    auto *c = new SizedControl(QRectF(5, 14, 40, 8.5), QSizeF(30.2, 8));
    for (UXView *v : {static_cast<UXView *>(a), static_cast<UXView *>(b), static_cast<UXView *>(c)})
        parent.addSubview(v);

    // Side by side: x0 = (200 − 90 − 20) / 2 = 45; each keeps its y.
    UXGrid::halignControls({a, b, c}, QRectF(0, 0, 200, 100), 10);
    EXPECT_EQ(a->frame(), QRectF(45, 10, 20, 10));
    // 45 + 20 + 10 = 75, and c follows at 75 + 30 + 10 = 115. b keeps its width of 30 although it
    // would fit at 40: aligning moves controls and rounds their sizes up but doesn't fit them.
    EXPECT_EQ(b->frame(), QRectF(75, 12, 30, 14));
    EXPECT_EQ(c->frame(), QRectF(115, 14, 40, 9)); // rounded up
    {
        const UXLayoutDirectionScope rtl(UXUserInterfaceLayoutDirectionRightToLeft);
        b->setFrame(QRectF(0, 12, 30, 14));
        // With two controls x0 = (200 − 50 − 10) / 2 = 70. A mirrored left edge is 200 minus the
        // right edge, so a, at 70 to 90, goes to 110 and b, at 100 to 130, goes to 70.
        UXGrid::halignControls({a, b}, QRectF(0, 0, 200, 100), 10);
        EXPECT_EQ(a->frame(), QRectF(110, 10, 20, 10)); // 70 mirrored in 200
        EXPECT_EQ(b->frame(), QRectF(70, 12, 30, 14));  // 100 mirrored
    }

    // One above the other: y0 = (100 − 33 − 10) / 2 = 28.5, rounded up; each keeps its x.
    a->setFrame(QRectF(3, 0, 20, 10));
    b->setFrame(QRectF(4, 0, 30, 14));
    c->setFrame(QRectF(5, 0, 40, 9));
    UXGrid::valignControls({a, b, c}, QRectF(0, 0, 200, 100), 5);
    EXPECT_EQ(a->frame(), QRectF(3, 29, 20, 10));
    // 29 + 10 + 5 = 44, then 44 + 14 + 5 = 63. The start is rounded once, and the later positions
    // add up from the rounded value.
    EXPECT_EQ(b->frame(), QRectF(4, 44, 30, 14));
    EXPECT_EQ(c->frame(), QRectF(5, 63, 40, 9));

    // A column of fitted controls: as wide as the widest (40), centred.
    UXGrid::rearrangeControls({a, b, c}, QRectF(0, 0, 200, 100));
    EXPECT_EQ(a->frame(), QRectF(80, 34, 20, 10)); // y0 = (100 − 32) / 2
    // Now 40 wide, its fitting width: unlike the two align calls, this one fits the controls
    // first. There is no gap between them, so b starts at 34 + 10 = 44 and c at 44 + 14 = 58.
    EXPECT_EQ(b->frame(), QRectF(80, 44, 40, 14));
    // The 30.2 is rounded up to 31. All three share the left edge (200 − 40) / 2 = 80 and are not
    // centred one by one.
    EXPECT_EQ(c->frame(), QRectF(80, 58, 31, 8));

    // This control was never added to a parent. Its old frame isn't kept: it comes back as the
    // empty rectangle.
    SizedControl orphan(QRectF(1, 2, 3, 4));
    UXGrid::halignControls({&orphan}, QRectF(0, 0, 100, 100), 0);
    EXPECT_EQ(orphan.frame(), QRectF());
}

TEST(UXPropertyListView, ValuesGiveWayToKeysDownToTenPoints)
{
    // Serves only as the source of the text attributes; each case below measures a list of its
    // own, so widths from one case can't carry over to the next.
    UXPropertyListView list(QRectF(0, 0, 100, 60));
    const UXTextAttributes keyAttributes = list.keyAttributes();
    const UXTextAttributes valueAttributes = list.valueAttributes();

    // Texts of known widths are hard to come by: compare with what they measure.
    struct Case
    {
        const char *key;
        const char *value;
    };
    const Case cases[] = {{"Scanned", "12"},
                          {"Objects", "1 234 567 890 123"},
                          {"Threats detected in archives", "12 345"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        UXPropertyListView one(QRectF(0, 0, 100, 60));
        one.addPropertyWithValue(QString::fromUtf8(c.value), QString::fromUtf8(c.key));
        const double kw = naturalWidth(QString::fromUtf8(c.key), keyAttributes);
        const double vw = naturalWidth(QString::fromUtf8(c.value), valueAttributes);
        // The key column includes a gap of 10 points after the text, while the value column has
        // none.
        double keyCell = kw + 10;
        double valueCell = vw;
        // With 100 points to share, a key cell of 70 and a value of 50 give the value 30. A key
        // cell of 95 would leave it 5, so the value gets 10 and the key drops to 90. In both cases
        // the sum is exactly 100. Which branch a text takes depends on the font, so the test works
        // it out from measured widths.
        if (keyCell + valueCell > 100) {
            valueCell = 100 - keyCell;
            if (valueCell < 10) {
                keyCell -= 10 - valueCell;
                valueCell = 10;
            }
        }
        EXPECT_DOUBLE_EQ(one.grid().columnWidth(0), keyCell);
        EXPECT_DOUBLE_EQ(one.grid().columnWidth(1), valueCell);
        // The list asks for the width after squeezing, not for the natural width of its texts.
        EXPECT_EQ(one.intrinsicContentSize(), QSizeF(keyCell + valueCell, one.grid().rowHeight(0)));
    }
}

TEST(UXPropertyListView, RowsStackUpwardsAndOnlyGrow)
{
    UXPropertyListView list(QRectF(0, 0, 300, 100));
    EXPECT_EQ(list.intrinsicContentSize(), QSizeF(0, 0));
    list.addPropertyWithValue(QStringLiteral("1"), QStringLiteral("A"));
    list.addPropertyWithValue(QStringLiteral("2"), QStringLiteral("B"));
    list.addPropertyWithValue(QStringLiteral("3"), QStringLiteral("C"));
    // The y axis points up, so the first property added is the lowest row and later ones go on top
    // of it.
    EXPECT_LT(list.keyTextRectAtIndex(0).y(), list.keyTextRectAtIndex(1).y());
    EXPECT_LT(list.keyTextRectAtIndex(1).y(), list.keyTextRectAtIndex(2).y());
    // Each row reads as key, space, value and a line break, the last row included. The order is
    // that of the indices, not top to bottom on screen.
    EXPECT_EQ(list.accessibilityValue(), QStringLiteral("A 1\nB 2\nC 3\n"));

    // A long value widens its column; a short one after it keeps the width.
    list.replacePropertyAtIndex(1, QStringLiteral("a much longer value"));
    const double wide = list.grid().columnWidth(1);
    list.replacePropertyAtIndex(1, QStringLiteral("2"));
    EXPECT_EQ(list.grid().columnWidth(1), wide);
    // Replacing with a string touches the value alone; the key stays.
    EXPECT_EQ(list.propertyAtIndex(1).key(), QStringLiteral("B"));

    // Removing the first of rows 30 and 20 high leaves one row 30 high.
    UXPropertyListView two(QRectF(0, 0, 300, 100));
    two.addPropertyWithValue(QStringLiteral("1"), QStringLiteral("big"));
    two.addPropertyWithValue(QStringLiteral("2"), QStringLiteral("small"));
    two.setFont(UX::systemFontOfSize(24)); // every row grows
    // Read before the removal, because afterwards index 0 names what used to be the second row.
    const double first = two.grid().rowHeight(0);
    two.removePropertyAtIndex(0);
    EXPECT_EQ(two.count(), 1);
    EXPECT_EQ(two.grid().rowCount(), 1);
    EXPECT_EQ(two.grid().rowHeight(0), first);
    EXPECT_EQ(two.propertyAtIndex(0).key(), QStringLiteral("small"));

    // Removing every row resets the heights, not the widths.
    const double keyWidth = two.grid().columnWidth(0);
    two.removeAllProperties();
    EXPECT_EQ(two.grid().rowCount(), 0);
    // Zero in both directions, even though the columns keep their widths, so an empty list takes
    // up no room.
    EXPECT_EQ(two.intrinsicContentSize(), QSizeF(0, 0));
    EXPECT_EQ(two.grid().columnWidth(0), keyWidth);
}

TEST(UXPropertyListView, AccessoryViewsFollowTheirValueAndAreOwned)
{
    for (auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        const UXLayoutDirectionScope scope(direction);
        UXPropertyListView list(QRectF(0, 0, 300, 100));
        // A QPointer turns null when its object is deleted, which lets the test observe the
        // deletion without touching freed memory.
        QPointer<UXView> info = new UXView(QRectF(0, 0, 12, 12));
        list.addPropertyWithValue(QStringLiteral("42"), QStringLiteral("Threats"), info);
        ASSERT_EQ(info->superview(), &list);
        const QRectF cell = list.grid().cellRectAtColumn(1, 0);
        const double valueWidth = naturalWidth(QStringLiteral("42"), list.valueAttributes());
        // Placed 6 points after the text itself, not after the cell, so the view stays next to a
        // short value in a wide column.
        const double x = cell.x() + valueWidth + 6;
        // Centred in the row's height and then raised by 1 point.
        const double y = cell.y() + (cell.height() - 12) / 2 + 1;
        // The grid's cells don't know the direction; the list mirrors the finished frame in its
        // width of 300. With x = 100 the view would run from 188 to 200.
        if (direction == UXUserInterfaceLayoutDirectionLeftToRight)
            EXPECT_EQ(info->frame(), QRectF(x, y, 12, 12));
        else
            EXPECT_EQ(info->frame(), QRectF(300 - x - 12, y, 12, 12));

        list.replacePropertyAtIndex(0, QStringLiteral("43")); // keeps the view
        EXPECT_FALSE(info.isNull());
        // The cast picks the overload that takes a view, since the other one takes a string. The
        // view is deleted at once and not at the next turn of the event loop, as the check right
        // after it shows.
        list.replacePropertyAtIndex(0, static_cast<UXView *>(nullptr)); // drops it
        EXPECT_TRUE(info.isNull());
    }
}

TEST(UXPropertyListView, DrawsKeysAndValuesInTheirCells)
{
    UXPropertyListView list(QRectF(0, 0, 160, 40));
    list.setColor(QColor(200, 0, 0));
    list.addPropertyWithValue(QStringLiteral("12"), QStringLiteral("Objects"));
    const UXTest::Picture picture = UXTest::Picture::render(list, QSizeF(160, 40), 2.0);
    // Some red ink inside the key's text rectangle and the value's, none beyond.
    auto inkIn = [&](const QRectF &rect) {
        // Half-point steps from an offset of 0.25 match the pixel centres at scale 2, so thin
        // strokes aren't stepped over.
        for (double x = rect.x() + 0.25; x < UX::maxX(rect); x += 0.5) {
            for (double y = rect.y() + 0.25; y < UX::maxY(rect); y += 0.5) {
                // The threshold passes over faint antialiased edges and counts only solid ink.
                if (picture.pixel({x, y}).alpha() > 100)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(inkIn(list.keyTextRectAtIndex(0)));
    EXPECT_TRUE(inkIn(list.valueTextRectAtIndex(0)));
    // Starts 2 points past the grid, so that a glyph's soft edge at the border doesn't count as
    // ink outside.
    EXPECT_FALSE(inkIn(QRectF(UX::maxX(list.grid().contentRect()) + 2, 0, 20, 40)));
}
