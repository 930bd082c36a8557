// UXTableView: a table of rows 21 points high with the toolkit's header
// cells, whose rows can be dragged out to delete them. The table itself is
// a QTableView the view owns and lays over its bounds; it shows a Qt item
// model with the model's own selection model.
//
//   auto *table = new UXTableView(QRectF(20, 20, 360, 200));
//   table->setModel(&model, model.selectionModel());
//   table->setCell(0, std::make_shared<UXPathCell>());   // a column drawn by a cell
//   page->addSubview(table);
//
// Dragging rows out: a drag of selected rows starts as Qt's would, but it
// is followed by the view's own press-move-release tracking (no drag loop
// of the system): the rows' picture follows the pointer, and the pointer
// shows the disappearing-item cursor while outside the table. Released
// outside, the data source's tableViewDropRows() is called once and the
// disappearing-item effect plays where the picture's centre was; released
// inside, the picture slides back and nothing changes. The data source is
// the one set, else the model when it adopts UXTableViewDataSource. The
// model hands out the dragged rows in mimeData() when the drag begins
// (returning null refuses the drag).
//
// Files dropped onto the table from elsewhere go to the model's
// dropMimeData() as Qt delivers them. Main thread.
#pragma once

#include "UX/toolkit/UXTableViewDataSource.h"
#include "UX/toolkit/UXView.h"

#include <QImage>
#include <QPointer>

#include <map>
#include <memory>

class QAbstractItemModel;
class QItemSelectionModel;
class QMimeData;
class QTableView;
class UXAnimation;
class UXTextFieldCell;

class UXTableView : public UXView
{
public:
    static constexpr double kRowHeight = 21;
    static constexpr double kHeaderHeight = 23;

    explicit UXTableView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXTableView() override;

    // Not owned. With a selection model of the model's own, the table uses it.
    void setModel(QAbstractItemModel *model, QItemSelectionModel *selectionModel = nullptr);
    QAbstractItemModel *model() const;
    QItemSelectionModel *selectionModel() const;
    // Not owned; null: the model when it adopts the protocol.
    void setDataSource(UXTableViewDataSource *dataSource) { m_DataSource = dataSource; }
    UXTableViewDataSource *dataSource() const;

    double rowHeight() const { return kRowHeight; }
    // Draws a column's cells with a cell (its object value is the index's
    // display data); the column's own drawing otherwise.
    void setCell(int column, std::shared_ptr<UXTextFieldCell> cell);
    std::shared_ptr<UXTextFieldCell> cell(int column) const;

    // The Qt view: columns, editing, delegates.
    QTableView *tableView() const;

    // Rows being dragged (between the start of a drag and its release).
    bool isDraggingRows() const { return m_DraggedRows != nullptr; }
    // The picture of the rows being dragged, and where its centre is
    // (Qt global coordinates).
    QImage dragImage() const { return m_DragImage; }
    QPointF dragImageCenter() const;

protected:
    void layout() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The disappearing-item effect centred on a point of the screen (Qt
    // global), for an item of the size; UX::showDisappearingItemEffect.
    virtual void showDisappearingItemEffect(const QPointF &globalCenter, const QSizeF &size);

private:
    class Table;
    class Header;
    class CellDelegate;
    class DragImageWindow;

    void beginRowDrag();
    void trackRowDrag(const UXEvent &event, const QPointF &location);
    void endRowDrag(bool outside);

    Table *m_Table;
    UXTableViewDataSource *m_DataSource = nullptr;
    std::map<int, std::shared_ptr<UXTextFieldCell>> m_Cells;
    std::unique_ptr<QMimeData> m_DraggedRows;
    QImage m_DragImage;
    QPointF m_DragImageOffset; // from the pointer to the picture's top-left
    QPointF m_DragImageStart;  // where the picture started (global)
    QPointF m_LastPointer;     // the last press or move over the rows (global)
    QPointer<DragImageWindow> m_DragWindow;
    std::shared_ptr<UXAnimation> m_SlideBack;
};
