// The table view: row height and headers, and rows dragged out of it with
// the view's own tracking: released outside they are dropped (once) with
// the disappearing-item effect, released inside they stay.
#include "UX/settings/UXExclusionsModel.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXTableView.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A table that records the effects it would play.
class RecordingTable : public UXTableView
{
public:
    using UXTableView::UXTableView;
    QList<std::pair<QPointF, QSizeF>> effects;

protected:
    // Does not call the base class, so no effect is played; the tests look at the recorded centre,
    // in global coordinates, and the size.
    void showDisappearingItemEffect(const QPointF &globalCenter, const QSizeF &size) override
    {
        effects.append({globalCenter, size});
    }
};

// Rows of texts; adopts the protocol when asked to.
class RowsModel : public QStandardItemModel, public UXTableViewDataSource
{
public:
    explicit RowsModel(const QStringList &rows)
    {
        setHorizontalHeaderLabels({QStringLiteral("Path")});
        for (const QString &row : rows)
            appendRow(new QStandardItem(row));
    }
    // Only counts the call and removes nothing, so a test sees how often the table tells its
    // source, apart from what a model would do about it.
    void tableViewDropRows(UXTableView &) override { ++drops; }
    int drops = 0;
};

// Does not derive from UXTableViewDataSource, so a table showing it finds no data source in its
// model.
class PlainModel : public QStandardItemModel
{
public:
    explicit PlainModel(const QStringList &rows)
    {
        for (const QString &row : rows)
            appendRow(new QStandardItem(row));
    }
};

// A shown window with a table 300 × 150 at (50, 20) of a 400 × 200 window.
struct TableFixture
{
    // Leaves the table without a model; each test sets its own before it asks for rows. The window
    // is shown and exposed first, because the simulated mouse needs laid out, visible rows.
    TableFixture()
    {
        window.setFrame(QRectF(QPointF(100, 100), QSizeF(400, 200)));
        table = new RecordingTable(QRectF(50, 20, 300, 150));
        window.contentView()->addSubview(table);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The mouse events go to the viewport, not to the table view, and row rectangles are in the
    // viewport's coordinates as well, so the two can be used together.
    QWidget *viewport() const { return table->tableView()->viewport(); }
    QPoint rowCenter(int row) const
    {
        return table->tableView()->visualRect(table->model()->index(row, 0)).center();
    }
    // Presses on the row (selected first), drags it to `to` (viewport
    // coordinates) and releases there.
    void dragRow(int row, const QPoint &to)
    {
        // Done before the press, so that the press lands on a row that is already selected.
        // Clearing first keeps rows of an earlier drag out of this one.
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QPoint from = rowCenter(row);
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // A small step of 2 pixels and then one of 30: the drag has to be running after the
        // second, still well before the pointer reaches its goal.
        QTest::mouseMove(viewport(), from + QPoint(2, 0));
        QTest::mouseMove(viewport(), from + QPoint(30, 0));
        EXPECT_TRUE(table->isDraggingRows());
        QTest::mouseMove(viewport(), to);
        // Read before the release, because the override cursor is gone afterwards. CustomCursor
        // stands for no override at all, which keeps that case apart from an arrow set by the
        // drag.
        cursorWhileDragging = QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape()
                                                                : Qt::CustomCursor;
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, to);
    }
    // Far below the table, outside it.
    QPoint outside() const { return QPoint(20, 260); }

    UXBaseWindow window{QRectF(0, 0, 400, 200), UXWindowStyleMaskBorderless};
    // Owned by the views of the window once it has been added, so the fixture does not delete it.
    RecordingTable *table = nullptr;
    Qt::CursorShape cursorWhileDragging = Qt::CustomCursor;
};

} // namespace

TEST(UXTableView, RowsAre21PointsHighUnderTheToolkitsHeader)
{
    TableFixture f;
    RowsModel model({QStringLiteral("a"), QStringLiteral("b")});
    f.table->setModel(&model);
    EXPECT_EQ(f.table->rowHeight(), 21);
    EXPECT_EQ(f.table->tableView()->rowHeight(0), 21);
    EXPECT_EQ(f.table->tableView()->horizontalHeader()->height(), int(UXTableView::kHeaderHeight));
    EXPECT_EQ(f.table->dataSource(), &model); // the model adopts the protocol
    PlainModel plain({QStringLiteral("a")});
    // Replacing the model also drops the data source taken from the old one; otherwise drops would
    // still be told to a model that is no longer shown.
    f.table->setModel(&plain);
    EXPECT_EQ(f.table->dataSource(), nullptr);
}

TEST(UXTableView, RowsReleasedOutsideAreDroppedOnceWithTheEffect)
{
    TableFixture f;
    RowsModel model({QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")});
    f.table->setModel(&model);

    f.dragRow(1, f.outside());
    EXPECT_EQ(f.cursorWhileDragging, Qt::BitmapCursor); // the disappearing-item cursor
    EXPECT_FALSE(f.table->isDraggingRows());
    EXPECT_EQ(model.drops, 1);
    ASSERT_EQ(f.table->effects.size(), 1);
    // The size is in points, not in pixels: a picture 600 pixels wide with a device pixel ratio of
    // 2 counts as 300.
    EXPECT_EQ(f.table->effects.first().second, f.table->dragImage().deviceIndependentSize());
    // Centred on the picture, which followed the pointer below the table.
    EXPECT_GT(f.table->effects.first().first.y(), f.viewport()->mapToGlobal(QPointF(0, 200)).y());
    // The override cursor holds for the whole application, so one left behind would cover every
    // window after the drag.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(UXTableView, RowsReleasedInsideStay)
{
    TableFixture f;
    RowsModel model({QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")});
    f.table->setModel(&model);
    f.dragRow(0, f.rowCenter(2));
    // Over the table the drag still sets a cursor of its own, the arrow, rather than none, which
    // would read as CustomCursor here.
    EXPECT_EQ(f.cursorWhileDragging, Qt::ArrowCursor);
    EXPECT_EQ(model.drops, 0);
    EXPECT_TRUE(f.table->effects.isEmpty());
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(UXTableView, AModelWithoutTheProtocolGetsNoCallButTheEffectPlays)
{
    TableFixture f;
    PlainModel model({QStringLiteral("alpha"), QStringLiteral("bravo")});
    f.table->setModel(&model);
    f.dragRow(0, f.outside());
    EXPECT_EQ(f.table->effects.size(), 1);
    EXPECT_EQ(model.rowCount(), 2);

    // A data source set on the table is told instead.
    RowsModel told({});
    // A source set by hand need not be the model: this one has no rows of its own, yet it is told
    // about the row dragged out of the other model.
    f.table->setDataSource(&told);
    f.dragRow(0, f.outside());
    EXPECT_EQ(told.drops, 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(UXTableView, DeletingTheTableMidDragLeavesNoCursor)
{
    // On the heap, so that the table can be deleted in the middle of a drag and the rest of the
    // fixture afterwards.
    auto *f = new TableFixture;
    RowsModel model({QStringLiteral("alpha"), QStringLiteral("bravo")});
    f->table->setModel(&model);
    f->table->selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The first steps of dragRow() by hand, since that method would also release the button and so
    // end the drag.
    const QPoint from = f->rowCenter(0);
    QTest::mousePress(f->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(f->viewport(), from + QPoint(2, 0));
    QTest::mouseMove(f->viewport(), from + QPoint(30, 0));
    ASSERT_TRUE(f->table->isDraggingRows());
    // The drag is still running, so the table itself has to take back the override cursor on its
    // way out, and must not count this as a drop.
    delete f->table;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(model.drops, 0);
    delete f;
}

namespace {

// Texts shown as they are, carried as they are.
class TextOwner : public UXExclusionsModelDelegate
{
public:
    // The text is both the object and what is shown for it, whatever the column, so the content
    // can be compared directly with the texts put in.
    QVariant model(UXExclusionsModel &, const QVariant &object, const QString &) override { return object; }
    std::optional<QVariant> model(UXExclusionsModel &, const QVariant &value, const QVariant &,
                                  const QString &) override
    {
        return value;
    }
    std::optional<QString> model(UXExclusionsModel &, const QVariant &object) override { return object.toString(); }
    std::optional<QVariant> model(UXExclusionsModel &, const QUrl &url) override { return url.toLocalFile(); }
};

} // namespace

TEST(UXTableView, TheExclusionListLosesTheRowsDraggedOut)
{
    TableFixture f;
    // Declared before the model, which is given its address, so it is still there when the model
    // is destroyed.
    TextOwner owner;
    UXExclusionsModel model(kQXExclussionsDefault, {QStringLiteral("site")});
    model.setDelegate(&owner);
    model.setContent({QStringLiteral("a.org"), QStringLiteral("b.org"), QStringLiteral("c.org")});
    // The table takes over the model's own selection. The drop call carries no rows, only the
    // table, so this shared selection lets the model know which rows are meant.
    f.table->setModel(&model, model.selectionModel());
    EXPECT_EQ(f.table->selectionModel(), model.selectionModel());
    f.dragRow(1, f.outside());
    EXPECT_EQ(model.content(), (QVariantList{QStringLiteral("a.org"), QStringLiteral("c.org")}));

    // Without an owner the model refuses the drag: nothing starts.
    model.setDelegate(nullptr);
    // The row is selected again, so that a missing selection cannot be the reason why no drag
    // starts.
    f.table->selectionModel()->select(model.index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // By hand once more, because dragRow() expects the drag to begin, and here it must not.
    const QPoint from = f.rowCenter(0);
    QTest::mousePress(f.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(f.viewport(), from + QPoint(2, 0));
    QTest::mouseMove(f.viewport(), from + QPoint(30, 0));
    EXPECT_FALSE(f.table->isDraggingRows());
    // Released outside, where a running drag would have dropped the row. The two rows left from
    // the first part must both still be there.
    QTest::mouseRelease(f.viewport(), Qt::LeftButton, Qt::NoModifier, f.outside());
    EXPECT_EQ(model.rowCount(), 2);
}
