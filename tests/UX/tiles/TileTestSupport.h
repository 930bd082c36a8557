// Helpers of the tile-view tests: a data source and delegate that records
// what it is told, and a shown window holding a scroll view with a tile view.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/tiles/UXTileView.h"
#include "UX/tiles/UXTileViewLayoutManager.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "tests/support/TestSupport.h"

#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

inline void PrintTo(const KRIndexSet &set, std::ostream *os)
{
    *os << set.description().toStdString();
}

namespace UXTileTest {

inline ::testing::AssertionResult rectNear(const QRectF &actual, const QRectF &expected, double tolerance = 1e-9)
{
    if (std::abs(actual.x() - expected.x()) <= tolerance && std::abs(actual.y() - expected.y()) <= tolerance &&
        std::abs(actual.width() - expected.width()) <= tolerance &&
        std::abs(actual.height() - expected.height()) <= tolerance)
        return ::testing::AssertionSuccess();
    std::ostringstream text;
    PrintTo(actual, &text);
    text << " is not ";
    PrintTo(expected, &text);
    return ::testing::AssertionFailure() << text.str();
}

// Items 0 … count − 1, whose objects are their indexes; records the
// delegate's calls.
struct Items : UXTileViewContentManagerDataSource, UXTileViewContentManagerDelegate
{
    qsizetype count = 0;
    QList<qsizetype> clicked;
    int selectionChanges = 0;
    int prepared = 0;
    int objectRequests = 0;
    int menuRequests = 0;
    QMenu *menu = nullptr; // what prepareMenu answers

    qsizetype numberOfItemsInTileViewContentManager(UXTileViewContentManager &) override { return count; }
    std::any tileViewContentManagerObjectValue(UXTileViewContentManager &, qsizetype index) override
    {
        ++objectRequests;
        return index;
    }
    void tileViewContentManagerClicked(UXTileViewContentManager &, UXTileCell &cell) override
    {
        clicked.append(cell.index());
    }
    void tileViewContentManagerSelectionDidChange(UXTileViewContentManager &) override { ++selectionChanges; }
    void tileViewContentManagerPrepareCell(UXTileViewContentManager &, UXTileCell &) override { ++prepared; }
    QMenu *tileViewContentManagerPrepareMenu(UXTileViewContentManager &, QMenu *, const UXEvent &) override
    {
        ++menuRequests;
        return menu;
    }
};

// A shown window with a scroll view (the given size) holding a tile view
// whose data source and delegate are `items`.
class TileWindow
{
public:
    explicit TileWindow(qsizetype count, QSizeF size = QSizeF(496, 700))
        : window(QRectF(QPointF(100, 100), size), UXWindowStyleMaskBorderless)
    {
        items.count = count;
        scroll = new UXScrollView(QRectF(QPointF(0, 0), size));
        scroll->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
        tiles = new UXTileView;
        scroll->setDocumentView(tiles);
        window.contentView()->addSubview(scroll);
        tiles->contentManager().setDataSource(&items);
        tiles->contentManager().setDelegate(&items);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        KRTest::drainEvents(); // the layout manager's first call
    }

    UXTileViewContentManager &content() const { return tiles->contentManager(); }
    // A document point in the tile view's widget.
    QPoint at(const QPointF &documentPoint) const
    {
        return tiles->convertPointToWidget(tiles->convertPointFromDocument(documentPoint)).toPoint();
    }
    QPointF middleOf(qsizetype index) const { return content().boundingItemRectAtIndex(index).center(); }
    void click(const QPointF &documentPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::mouseClick(tiles, Qt::LeftButton, modifiers, at(documentPoint));
    }
    void clickItem(qsizetype index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        click(middleOf(index), modifiers);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(tiles, key, modifiers);
    }
    // Paints the tile view now (as the screen would).
    void paint() const { tiles->repaint(); }

    Items items;
    UXBaseWindow window;
    UXScrollView *scroll = nullptr;
    UXTileView *tiles = nullptr;
};

} // namespace UXTileTest
