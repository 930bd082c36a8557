/*
 * Wraps a Qt table and replaces its row drag with the view's own mouse tracking. Qt still decides
 * when a drag starts; from then on the viewport's mouse events are passed to this view, whose
 * tracking block moves a picture of the rows and handles the release. A release outside asks the
 * data source to drop the rows, while one inside slides the picture back. The mime data held
 * during the drag is also the flag that a drag is on. Columns that have a cell are painted by it,
 * over a background from the Qt style.
 */
#include "UX/toolkit/UXTableView.h"

#include "UX/text/UXIsolatedText.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXPoofEffect.h"
#include "UX/toolkit/UXTableHeaderCell.h"
#include "UX/toolkit/UXTextFieldCell.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

#include <cmath>

namespace {

constexpr double kDragImageOpacity = 0.75;
constexpr double kSlideBackDuration = 0.2;

} // namespace

UXTableViewDataSource::~UXTableViewDataSource() = default;

// The Qt table; a row drag it would start becomes the owner's.
class UXTableView::Table : public QTableView
{
public:
    Table(UXTableView *owner) : QTableView(owner), m_Owner(owner)
    {
        // Tab leaves the table for the next control; the arrows move in it.
        setTabKeyNavigation(false);
    }

protected:
    // Qt calls this once the pointer has moved far enough from a press on a draggable item. The
    // base class isn't called, so no system drag loop starts.
    void startDrag(Qt::DropActions) override { m_Owner->beginRowDrag(); }

private:
    UXTableView *m_Owner;
};

// Column headers drawn by UXTableHeaderCell.
class UXTableView::Header : public QHeaderView
{
public:
    explicit Header(UXTableView *owner) : QHeaderView(Qt::Horizontal), m_Owner(owner) {}

    QSize sizeHint() const override
    {
        QSize size = QHeaderView::sizeHint();
        // Only the height is fixed; the width remains Qt's own.
        size.setHeight(int(kHeaderHeight));
        return size;
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        const QString title = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
        painter->save();
        UXTableHeaderCell(title).draw(*painter, QRectF(rect), m_Owner);
        painter->restore();
    }

private:
    UXTableView *m_Owner;
};

// Columns with a cell: the row's background and selection as Qt draws
// them, then the cell with the index's display data.
class UXTableView::CellDelegate : public QStyledItemDelegate
{
public:
    explicit CellDelegate(UXTableView *owner) : QStyledItemDelegate(owner), m_Owner(owner) {}

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // Isolation comes first, on the plain text; the right-to-left adjustment then wraps the
        // result. Both painting by Qt and the background in paint() take their option from here.
        QStyledItemDelegate::initStyleOption(option, index);
        // Cells show names and paths from outside: none may reorder its row.
        option->text = UX::isolatedName(option->text);
        if (option->direction == Qt::RightToLeft)
            option->text = UX::leftToRightTextForRightToLeftView(option->text);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Holding a shared pointer keeps the cell alive through the drawing, even if the column is
        // given another meanwhile.
        const std::shared_ptr<UXTextFieldCell> cell = m_Owner->cell(index.column());
        if (!cell) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With text and icon emptied, the style draws the background and selection but not the
        // content, which the cell would otherwise paint over a second time.
        background.text.clear();
        background.icon = QIcon();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        // One cell serves all rows of its column, so its value must be set right before each draw.
        cell->setObjectValue(index.data(Qt::DisplayRole));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        cell->draw(*painter, QRectF(option.rect), *m_Owner);
        painter->restore();
    }

private:
    UXTableView *m_Owner;
};

// The picture of the dragged rows, following the pointer, click-through.
class UXTableView::DragImageWindow : public QWidget
{
public:
    explicit DragImageWindow(const QImage &image)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus)
        , m_Image(image)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // The size is in points, not pixels: an image 401 pixels wide at ratio 2 is 200.5 points,
        // and the window is rounded up to 201 so the edge isn't cut.
        const QSizeF size = image.deviceIndependentSize();
        resize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(kDragImageOpacity);
        painter.drawImage(QPointF(0, 0), m_Image);
    }

private:
    QImage m_Image;
};

UXTableView::UXTableView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
    , m_Table(new Table(this))
{
    m_Table->setHorizontalHeader(new Header(this));
    m_Table->horizontalHeader()->setStretchLastSection(true);
    m_Table->horizontalHeader()->setHighlightSections(false);
    QHeaderView *rows = m_Table->verticalHeader();
    rows->hide();
    // Qt's default minimum depends on the font and style and could keep rows above the wanted
    // height, so it is lowered first.
    rows->setMinimumSectionSize(0);
    rows->setDefaultSectionSize(int(kRowHeight));
    rows->setSectionResizeMode(QHeaderView::Fixed);
    m_Table->setFont(UX::systemFontOfSize(13));
    m_Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_Table->setShowGrid(false);
    m_Table->setWordWrap(false);
    m_Table->setDragEnabled(true);
    m_Table->setAcceptDrops(true);
    m_Table->setDragDropMode(QAbstractItemView::DragDrop);
    m_Table->setDefaultDropAction(Qt::CopyAction);
    m_Table->setItemDelegate(new CellDelegate(this));
    // Mouse events of a Qt item view arrive at its viewport, not at the view. Qt runs the filter
    // installed last first, so this view sees them before the table does.
    m_Table->viewport()->installEventFilter(this);
    // Named with its class because a virtual call in a constructor wouldn't reach a subclass
    // anyway.
    UXTableView::layout();
}

UXTableView::~UXTableView()
{
    if (m_SlideBack)
        m_SlideBack->stop();
    // Override cursors form an application-wide stack; the one pushed by a drag still under way
    // would outlive the table.
    if (m_DraggedRows)
        QGuiApplication::restoreOverrideCursor();
    // The picture is a top-level window without a parent, so nothing else deletes it if the table
    // goes during a drag.
    delete m_DragWindow.data();
}

void UXTableView::setModel(QAbstractItemModel *model, QItemSelectionModel *selectionModel)
{
    // Setting a model makes Qt create a new selection model without deleting the earlier one, so
    // both are remembered. The caller's is used only if it belongs to the same model; otherwise
    // the new one stays.
    QItemSelectionModel *previous = m_Table->selectionModel();
    m_Table->setModel(model);
    QItemSelectionModel *made = m_Table->selectionModel();
    if (selectionModel && model && selectionModel->model() == model)
        m_Table->setSelectionModel(selectionModel);
    // Selection models the table made itself are its to delete.
    for (QItemSelectionModel *old : {previous, made}) {
        // The parent tells the table's own selection models from a caller's, which must survive.
        // Setting the same model again can make both entries one object, and a repeated
        // deleteLater() does no harm.
        if (old && old != m_Table->selectionModel() && old->parent() == m_Table)
            old->deleteLater();
    }
}

QAbstractItemModel *UXTableView::model() const
{
    return m_Table->model();
}

QItemSelectionModel *UXTableView::selectionModel() const
{
    return m_Table->selectionModel();
}

UXTableViewDataSource *UXTableView::dataSource() const
{
    if (m_DataSource)
        return m_DataSource;
    // The cast gives null for no model, or for one that doesn't adopt the protocol, so callers
    // must check.
    return dynamic_cast<UXTableViewDataSource *>(m_Table->model());
}

void UXTableView::setCell(int column, std::shared_ptr<UXTextFieldCell> cell)
{
    if (cell)
        m_Cells[column] = std::move(cell);
    else
        m_Cells.erase(column);
    m_Table->viewport()->update();
}

std::shared_ptr<UXTextFieldCell> UXTableView::cell(int column) const
{
    const auto it = m_Cells.find(column);
    return it == m_Cells.end() ? nullptr : it->second;
}

QTableView *UXTableView::tableView() const
{
    return m_Table;
}

QPointF UXTableView::dragImageCenter() const
{
    if (m_DragWindow)
        return QRectF(m_DragWindow->geometry()).center();
    const QSizeF size = m_DragImage.deviceIndependentSize();
    // With the pointer at (500, 300), an offset of (-20, -10) and a picture 200 by 42, the
    // top-left is (480, 290) and the centre (580, 311).
    return m_LastPointer + m_DragImageOffset + QPointF(size.width() / 2, size.height() / 2);
}

void UXTableView::layout()
{
    // Qt mirrors the columns of a right-to-left table itself.
    m_Table->setLayoutDirection(UX::uiLayoutDirectionRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    m_Table->setGeometry(widgetRectForRect(bounds()));
}

bool UXTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_Table->viewport())
        return UXView::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_LastPointer = static_cast<QMouseEvent *>(event)->globalPosition();
        break;
    case QEvent::MouseMove:
        m_LastPointer = static_cast<QMouseEvent *>(event)->globalPosition();
        // The press went to the viewport, so Qt keeps sending it the moves and the release. They
        // are handed to this view's own handlers, which feed the tracking block, and true stops
        // the table from changing the selection as well.
        if (isDraggingRows() && isTrackingMouse()) {
            mouseMoveEvent(static_cast<QMouseEvent *>(event));
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (isDraggingRows() && isTrackingMouse()) {
            mouseReleaseEvent(static_cast<QMouseEvent *>(event));
            return true;
        }
        break;
    default:
        break;
    }
    return UXView::eventFilter(watched, event);
}

void UXTableView::showDisappearingItemEffect(const QPointF &globalCenter, const QSizeF &size)
{
    UX::showDisappearingItemEffect(globalCenter, size);
}

void UXTableView::beginRowDrag()
{
    QAbstractItemModel *model = m_Table->model();
    QItemSelectionModel *selection = m_Table->selectionModel();
    if (!model || !selection || isDraggingRows() || isTrackingMouse())
        return;
    QModelIndexList indexes;
    // Selected cells the model doesn't mark as draggable are left out; if none remain, no drag
    // starts.
    for (const QModelIndex &index : selection->selectedIndexes()) {
        if (model->flags(index) & Qt::ItemIsDragEnabled)
            indexes.append(index);
    }
    if (indexes.isEmpty())
        return;
    std::unique_ptr<QMimeData> rows(model->mimeData(indexes));
    if (!rows)
        return;

    QWidget *viewport = m_Table->viewport();
    QRect area;
    for (const QModelIndex &index : std::as_const(indexes))
        area |= m_Table->visualRect(index);
    // Only the visible part is pictured, and rows scrolled out of sight don't start a drag. With
    // rows 2 and 4 selected at 21 points each, the area runs from 42 to 105 and takes in row 3
    // between them.
    area &= viewport->rect();
    if (area.isEmpty())
        return;
    m_DragImage = viewport->grab(area).toImage();
    m_DragImageStart = viewport->mapToGlobal(QPointF(area.topLeft()));
    // Kept for the whole drag, so the picture stays under the pointer at the point where it was
    // taken. The filter stored the pointer before the table handled the same move, so it is
    // current.
    m_DragImageOffset = m_DragImageStart - m_LastPointer;
    // From here isDraggingRows() is true. Every refusal above returns before this, leaving no
    // cursor or window to undo.
    m_DraggedRows = std::move(rows);
    // A slide still running from the last drag is ended before the new picture is shown.
    if (m_SlideBack)
        m_SlideBack->finish();

    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    m_DragWindow = new DragImageWindow(m_DragImage);
    m_DragWindow->move((m_LastPointer + m_DragImageOffset).toPoint());
    m_DragWindow->show();
    mouseTrackWithBlock([this](const UXEvent &event, const QPointF &location) { trackRowDrag(event, location); });
}

void UXTableView::trackRowDrag(const UXEvent &event, const QPointF &location)
{
    const bool inside = bounds().contains(location);
    m_LastPointer = event.globalPosition();
    if (m_DragWindow)
        m_DragWindow->move((m_LastPointer + m_DragImageOffset).toPoint());
    if (event.type() != UXEventTypeLeftMouseUp) {
        // Replaces the cursor on top of the stack instead of pushing another, so the single
        // restore at the end is enough.
        QGuiApplication::changeOverrideCursor(inside ? QCursor(Qt::ArrowCursor) : UX::disappearingItemCursor());
        return;
    }
    // A table hidden during the drag cancels it: nothing was let go outside.
    endRowDrag(!inside && isVisible());
}

void UXTableView::endRowDrag(bool outside)
{
    QGuiApplication::restoreOverrideCursor();
    // Taken while the window still exists, and kept in locals because the table may be gone when
    // the effect is shown.
    const QPointF center = dragImageCenter();
    const QSizeF size = m_DragImage.deviceIndependentSize();
    // Ends the drag before any outside code runs, so the data source already finds
    // isDraggingRows() false.
    m_DraggedRows.reset();
    if (!outside) {
        // The picture slides back to where the rows are.
        QPointer<DragImageWindow> window = m_DragWindow;
        // The window now belongs to the animation's blocks, which leaves the member free for the
        // next drag.
        m_DragWindow = nullptr;
        if (!window)
            return;
        const QPointF from = window->pos();
        const QPointF to = m_DragImageStart;
        m_SlideBack = UXAnimation::start(
            kSlideBackDuration, UXAnimationCurveEaseOut,
            [window, from, to](double t) {
                if (window)
                    window->move((from + (to - from) * t).toPoint());
            },
            [window](bool) {
                if (window)
                    window->deleteLater();
            });
        return;
    }
    if (m_DragWindow)
        m_DragWindow->deleteLater();
    m_DragWindow = nullptr;
    // The data source may delete this table while dropping the rows. The effect then plays through
    // the free function, since the overridable method needs a live object.
    QPointer<UXTableView> guard(this);
    if (UXTableViewDataSource *source = dataSource())
        source->tableViewDropRows(*this);
    if (guard)
        showDisappearingItemEffect(center, size);
    else
        UX::showDisappearingItemEffect(center, size);
}
