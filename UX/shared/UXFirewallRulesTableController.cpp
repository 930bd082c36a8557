/*
 * Keeps the list of firewall rulesets behind a Qt table, shows each row in view as one widget laid
 * over otherwise empty cells, and turns clicks, sheets and alerts into changes to that list. An
 * edit changes m_Data and m_ExpandedRows first and then calls reloadData, which resets the model
 * and rebuilds heights, selection and row views from them; the data-changed signal follows. Row
 * numbers hold only until the rows next change, so work that waits for a sheet or an alert carries
 * the application path and the rule instead.
 */
#include "UX/shared/UXFirewallRulesTableController.h"

#include "base/KRWhileAlive.h"
#include "UX/buttons/UXFRDiscloseButton.h"
#include "UX/shared/UXFirewallAddRuleSheetController.h"
#include "UX/text/UXIsolatedText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXTableView.h"
#include "base/KRScheduler.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

// Gives the table nothing but row and column counts and header titles, read live from the
// controller. After m_Data changes the counts differ from what the table last saw, so reload() has
// to follow before the table is used again.
class UXFirewallRulesTableController::Model : public QAbstractTableModel
{
public:
    // The controller is the QObject parent, so the model is deleted with it and the plain back
    // pointer needs no check.
    explicit Model(UXFirewallRulesTableController *controller) : QAbstractTableModel(controller), m_Controller(controller)
    {
    }

    int rowCount(const QModelIndex &parent) const override
    {
        // A flat table: a valid parent means a cell is being asked for children, and Qt's model
        // rules want 0 there.
        return parent.isValid() ? 0 : int(m_Controller->m_Data.size());
    }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(m_Controller->m_ColumnIdentifiers.size());
    }
    // Cells have no content of their own; what the user sees comes from the row widgets set in
    // rowViewForRow.
    QVariant data(const QModelIndex &, int) const override { return QVariant(); }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        return section == 0 ? UX::localizedString("Applications") : UX::localizedString("Rules");
    }
    // The rows are never dragged out.
    QMimeData *mimeData(const QModelIndexList &) const override { return nullptr; }

    // A full reset makes the view drop its index widgets and its selection. That is why reloadData
    // saves the selection first and makes the row views again afterwards.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    UXFirewallRulesTableController *m_Controller;
};

UXFirewallRulesTableController::UXFirewallRulesTableController(UXTableView *tableView)
    : m_TableView(tableView), m_ColumnIdentifiers{QStringLiteral("Applications"), QStringLiteral("Rules")},
      m_AddRuleSheetController(std::make_unique<UXFirewallAddRuleSheetController>())
{
    // Made even without a table, because reloadData resets the model before it checks for one.
    m_Model = new Model(this);
    if (!m_TableView)
        return;
    // The model goes in before the connections below: the table's selection model comes with the
    // model, and a connection made earlier would be to a different object.
    m_TableView->setModel(m_Model);
    m_TableView->setDataSource(this);
    QTableView *table = m_TableView->tableView();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setShowGrid(false);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    // Fixed stops the user from dragging row heights, while resizeSection still works from code,
    // which applyRowHeight relies on.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's own minimum could otherwise hold rows taller than the row height asked for.
    table->verticalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setDefaultSectionSize(int(m_TableView->rowHeight()));
    table->horizontalHeader()->setStretchLastSection(true);
    // m_Enabled starts as false, so the table is disabled until setEnabled(true).
    table->setEnabled(m_Enabled);
    // Row views are made on demand, so scrolling has to fill in the rows that come into view.
    QObject::connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this] { ensureVisibleRowViews(); });
    // A row view spans both columns as one widget, so Qt does not move its cells when a column is
    // resized; each existing view lays itself out again.
    QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        for (qsizetype row = 0; row < m_Data.size(); ++row) {
            if (UXFirewallTableRowView *view = rowViewAtRow(row))
                view->layout();
        }
    });
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { selectionDidChange(); });
    m_Viewport = table->viewport();
    table->viewport()->installEventFilter(this);
    m_Viewport = table->viewport();
}

UXFirewallRulesTableController::~UXFirewallRulesTableController()
{
    m_EnabledSignal.unsubscribeAll();
    if (m_Viewport)
        m_Viewport->removeEventFilter(this);
    // The table lets go of the model here because the model, a QObject child, is deleted only
    // after the members are gone. A table still holding it could ask for a row count from a
    // destroyed m_Data.
    if (m_TableView) {
        m_TableView->setDataSource(nullptr);
        m_TableView->setModel(nullptr);
    }
}

bool UXFirewallRulesTableController::eventFilter(QObject *watched, QEvent *event)
{
    // An event filter runs before the table has handled the resize, so the visible rows are worked
    // out on a later turn, from the new geometry.
    if (event->type() == QEvent::Resize && watched == m_Viewport)
        KRScheduler::current().post(0, KR::whileAlive(this, &UXFirewallRulesTableController::ensureVisibleRowViews));
    // The base class returns false, so the resize still reaches the viewport.
    return QObject::eventFilter(watched, event);
}

// --- Data ---------------------------------------------------------------------

void UXFirewallRulesTableController::setData(const QList<UXFirewallRulesetPtr> &data)
{
    // The list is replaced before the collapse, whose reload reads it. The old expansion marks are
    // row numbers in the old list and would point at unrelated rulesets.
    m_Data = data;
    collapseAllRows();
}

UXFirewallRulesTableController::DataChangedSignal::SlotPtr UXFirewallRulesTableController::subscribeForDataChanges(
    std::function<void()> block)
{
    // The wrapper lets an empty function be subscribed; calling one directly would throw.
    return m_Signal.subscribe([block = std::move(block)] {
        if (block)
            block();
    });
}

void UXFirewallRulesTableController::fireDataChangedAsync()
{
    // The signal's payload type is std::nullptr_t, so nullptr is simply the value sent, not a
    // missing argument.
    m_Signal.fireAsync(nullptr);
}

void UXFirewallRulesTableController::setEnabled(bool enabled)
{
    // Unchanged values stop here, so subscribers hear real changes only.
    if (m_Enabled == enabled)
        return;
    m_Enabled = enabled;
    if (m_TableView)
        m_TableView->tableView()->setEnabled(enabled);
    // Reaches the cells that exist now; cells made later read m_Enabled in viewForTableColumn.
    m_EnabledSignal.fire(enabled);
}

int UXFirewallRulesTableController::tableColumnIndexWithIdentifier(const QString &identifier) const
{
    return int(m_ColumnIdentifiers.indexOf(identifier));
}

KRIndexSet UXFirewallRulesTableController::selectedRowIndexes() const
{
    KRIndexSet rows;
    if (!m_TableView)
        return rows;
    // selectedRows() lists a row only when all its columns are selected, which is why
    // selectRowIndexes selects from column 0 to the last one.
    for (const QModelIndex &index : m_TableView->tableView()->selectionModel()->selectedRows())
        rows.addIndex(index.row());
    return rows;
}

// Replaces the selection, or adds to it with extend; an empty set without extend clears it. Rows
// past the end are skipped: of {1, 3, 9} in a table of 5, rows 1 and 3 are selected, and the
// current row stays where it was because the last index, 9, is out of range.
void UXFirewallRulesTableController::selectRowIndexes(const KRIndexSet &rows, bool extend)
{
    if (!m_TableView)
        return;
    QItemSelectionModel *selection = m_TableView->tableView()->selectionModel();
    const KRIndexSet proposed = selectionIndexesForProposedSelection(rows);
    QItemSelection items;
    for (qsizetype row : proposed) {
        if (row < m_Data.size())
            items.select(m_Model->index(int(row), 0), m_Model->index(int(row), int(m_ColumnIdentifiers.size()) - 1));
    }
    selection->select(items, (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                                 QItemSelectionModel::Rows);
    // The last selected row becomes the current one, which a later shift-click uses as its anchor.
    // NoUpdate keeps this move from altering the selection just made.
    if (!proposed.isEmpty() && proposed.lastIndex() < m_Data.size())
        selection->setCurrentIndex(m_Model->index(int(proposed.lastIndex()), 0), QItemSelectionModel::NoUpdate);
}

// --- Rows ---------------------------------------------------------------------

void UXFirewallRulesTableController::reloadData()
{
    // Read before the reset, which clears the selection.
    const KRIndexSet selected = selectedRowIndexes();
    m_Model->reload();
    if (!m_TableView)
        return;
    QTableView *table = m_TableView->tableView();
    // Spans belong to row numbers and would outlive the rows they were set for; rowViewForRow sets
    // them again as views are made.
    table->clearSpans();
    // The header keeps section sizes across resets: rows no longer
    // expanded get the row height back.
    for (qsizetype row : m_SizedRows) {
        if (row < m_Data.size() && !m_ExpandedRows.contains(row))
            table->verticalHeader()->resizeSection(int(row), int(m_TableView->rowHeight()));
    }
    m_SizedRows = m_ExpandedRows;
    // Every expanded row is measured again, not just newly expanded ones, since its number of
    // rules may have changed. Heights must be right before ensureVisibleRowViews, which finds rows
    // by pixel position.
    for (qsizetype row : m_ExpandedRows)
        applyRowHeight(row);
    KRIndexSet kept;
    for (qsizetype row : selected) {
        if (row < m_Data.size())
            kept.addIndex(row);
    }
    // Selected before the row views are made, because rowViewForRow copies each row's selected
    // state from the selection model.
    if (!kept.isEmpty())
        selectRowIndexes(kept);
    ensureVisibleRowViews();
}

void UXFirewallRulesTableController::applyRowHeight(qsizetype row)
{
    if (!m_TableView || row < 0 || row >= m_Data.size())
        return;
    m_TableView->tableView()->verticalHeader()->resizeSection(int(row), int(heightOfRow(row)));
}

// With a row height of 20, an expanded ruleset of 3 rules gives 20 * (1 + 3) = 80, and a collapsed
// one 20. An expanded ruleset without rules is no taller than a collapsed one, and a row out of
// range counts as collapsed.
double UXFirewallRulesTableController::heightOfRow(qsizetype row) const
{
    const double rowHeight = m_TableView ? m_TableView->rowHeight() : UXTableView::kRowHeight;
    if (row < 0 || row >= m_Data.size() || !m_ExpandedRows.contains(row))
        return rowHeight;
    return rowHeight * double(1 + m_Data[row]->numberOfRules());
}

UXFirewallTableRowView *UXFirewallRulesTableController::rowViewAtRow(qsizetype row) const
{
    if (!m_TableView || row < 0 || row >= m_Data.size())
        return nullptr;
    // The widget sits at column 0, where the row's span starts. The result is null until
    // rowViewForRow has run for this row since the last reset.
    return dynamic_cast<UXFirewallTableRowView *>(m_TableView->tableView()->indexWidget(m_Model->index(int(row), 0)));
}

void UXFirewallRulesTableController::ensureVisibleRowViews()
{
    if (!m_TableView || m_Data.isEmpty())
        return;
    QTableView *table = m_TableView->tableView();
    int height = table->viewport()->height();
    // Before its first layout the viewport may have no useful height; the frame's height stands in
    // so that the first rows still get views.
    if (height <= 1)
        height = int(m_TableView->frame().height());
    const QHeaderView *header = table->verticalHeader();
    int first = header->logicalIndexAt(0);
    // Gives -1 when the rows end above the bottom edge. With rows 20 high, a viewport of 200 and
    // no scrolling, pixel 199 is in row 9; with only 4 rows it is past them all, and the last row,
    // 3, is used instead.
    int last = header->logicalIndexAt(std::max(0, height - 1));
    if (first < 0)
        first = 0;
    if (last < 0)
        last = int(m_Data.size()) - 1;
    for (int row = first; row <= last; ++row) {
        // Existing views are left alone, so rules selected inside them survive scrolling and
        // resizing.
        if (!rowViewAtRow(row))
            rowViewForRow(row);
    }
}

// Makes a new cell on every call; any column other than the applications one gets a rules cell.
UXTableCellView *UXFirewallRulesTableController::viewForTableColumn(int column, qsizetype row)
{
    if (row < 0 || row >= m_Data.size())
        return nullptr;
    const UXFirewallRulesetPtr &ruleset = m_Data[row];
    UXTableCellView *cell = nullptr;
    if (column == applicationsColumnIndex()) {
        auto *application = new UXFirewallTableApplicationCellView;
        application->setObjectValue(ruleset);
        application->button()->setTarget(this, &UXFirewallRulesTableController::rulesetDiscloseButtonPressed);
        application->button()->setState(m_ExpandedRows.contains(row) ? 1 : 0);
        cell = application;
    } else {
        auto *rules = new UXFirewallTableRulesCellView;
        rules->setObjectValue(ruleset->firewallRules());
        cell = rules;
    }
    cell->setControlView(m_TableView);
    cell->setEnabled(m_Enabled);
    // The slot may outlive the cell, so it holds a weak pointer and unsubscribes itself when it
    // fires and finds the cell gone.
    QPointer<UXTableCellView> weak(cell);
    cell->subscriptions() += m_EnabledSignal.subscribe([weak](KRSignalSlot<bool> &slot, const bool &enabled) {
        if (weak)
            weak->setEnabled(enabled);
        else
            slot.unsubscribe();
    });
    return cell;
}

// Builds the row's widget with its cells and places it over the whole row. The table takes
// ownership through setIndexWidget, which also deletes a widget already set at that index, so
// pointers to an earlier row view must not be kept.
UXFirewallTableRowView *UXFirewallRulesTableController::rowViewForRow(qsizetype row)
{
    if (!m_TableView || row < 0 || row >= m_Data.size())
        return nullptr;
    QTableView *table = m_TableView->tableView();
    auto *rowView = new UXFirewallTableRowView(m_TableView);
    rowView->setRow(row);
    rowView->setExpanded(m_ExpandedRows.contains(row));
    for (int column = 0; column < int(m_ColumnIdentifiers.size()); ++column)
        rowView->setCellView(column, viewForTableColumn(column, row));
    // columnSpan is 1 where no span is set. Without the span the widget would cover the first
    // column only.
    if (table->columnSpan(int(row), 0) != int(m_ColumnIdentifiers.size()))
        table->setSpan(int(row), 0, 1, int(m_ColumnIdentifiers.size()));
    table->setIndexWidget(m_Model->index(int(row), 0), rowView);
    // Sized at once from the spanned rectangle, so that layout() below works with the real width.
    rowView->setFrameSize(QSizeF(table->visualRect(m_Model->index(int(row), 0)).size()));
    rowView->setSelected(table->selectionModel()->isRowSelected(int(row), QModelIndex()));
    // Told about selection changes only from now on.
    rowView->setDelegate(this);
    rowView->layout();
    return rowView;
}

// Accepts the proposal unchanged; the work is in the repainting. The expanded rows and the
// proposed ones are redrawn, together with their rules cells.
KRIndexSet UXFirewallRulesTableController::selectionIndexesForProposedSelection(const KRIndexSet &proposed)
{
    KRIndexSet marked = m_ExpandedRows;
    marked.addIndexes(proposed);
    for (qsizetype row : marked) {
        if (UXFirewallTableRowView *view = rowViewAtRow(row)) {
            view->setNeedsDisplay();
            if (UXFirewallTableRulesCellView *rules = view->rulesCell())
                rules->setNeedsDisplay(true);
        }
    }
    return proposed;
}

// Copies the table's selection into the existing row views; rows without a view pick it up when
// theirs is made.
void UXFirewallRulesTableController::selectionDidChange()
{
    if (!m_TableView)
        return;
    const QItemSelectionModel *selection = m_TableView->tableView()->selectionModel();
    for (qsizetype row = 0; row < m_Data.size(); ++row) {
        if (UXFirewallTableRowView *view = rowViewAtRow(row))
            view->setSelected(selection->isRowSelected(int(row), QModelIndex()));
    }
}

void UXFirewallRulesTableController::tableViewDropRows(UXTableView &)
{
    // Rows are not removed by dragging them out.
}

// Clears the rule selection inside rows that are not selected. Left in place, it would count again
// once the row was reselected, and removeSelectedRules would take those rules rather than the
// ruleset.
void UXFirewallRulesTableController::firewallTableRowDidSelect(UXFirewallTableRowView &)
{
    for (qsizetype row = 0; row < m_Data.size(); ++row) {
        UXFirewallTableRowView *view = rowViewAtRow(row);
        if (view && !view->isSelected()) {
            if (UXFirewallTableRulesCellView *rules = view->rulesCell())
                rules->deselectAllRows();
        }
    }
}

void UXFirewallRulesTableController::firewallTableRowClicked(UXFirewallTableRowView &rowView, int column,
                                                             const UXEvent &event)
{
    if (!m_Enabled || !m_TableView)
        return;
    const qsizetype row = rowView.row();
    if (row < 0 || row >= m_Data.size())
        return;
    QTableView *table = m_TableView->tableView();
    table->setFocus(Qt::MouseFocusReason);
    KRIndexSet selected = selectedRowIndexes();
    // Command toggles the clicked row and leaves the others as they are.
    if (event.modifierFlags() & UXEventModifierFlagCommand) {
        if (selected.contains(row))
            selected.removeIndex(row);
        else
            selected.addIndex(row);
        selectRowIndexes(selected);
    } else if ((event.modifierFlags() & UXEventModifierFlagShift) && !selected.isEmpty()) {
        // The range runs from the current row, or from the first selected row if there is none.
        // With anchor 5 and a click on row 2, from is 2 and the length 5 - 2 + 1 = 4, so rows 2 to
        // 5 are selected.
        const qsizetype anchor = table->currentIndex().isValid() ? table->currentIndex().row() : selected.firstIndex();
        const qsizetype from = std::min(anchor, row);
        selectRowIndexes(KRIndexSet::withRange(from, std::max(anchor, row) - from + 1));
        // selectRowIndexes made the last row of the range current, so the anchor is put back.
        // After anchor 2 and a shift-click on 5, a shift-click on 0 then selects 0 to 2, not 0 to
        // 5.
        table->selectionModel()->setCurrentIndex(m_Model->index(int(anchor), 0), QItemSelectionModel::NoUpdate);
    } else {
        selectRowIndexes(KRIndexSet(row));
    }
    // Exactly 2, so a third quick click does not act again. The selection is already updated by
    // then.
    if (event.clickCount() == 2)
        tableViewDoubleClick(row, column);
}

void UXFirewallRulesTableController::expandAllRows()
{
    m_ExpandedRows.removeAllIndexes();
    // Skipped for an empty list, so no range of length 0 is added.
    if (!m_Data.isEmpty())
        m_ExpandedRows.addIndexesInRange(0, m_Data.size());
    reloadData();
}

void UXFirewallRulesTableController::collapseAllRows()
{
    m_ExpandedRows.removeAllIndexes();
    reloadData();
}

void UXFirewallRulesTableController::expandRow(qsizetype row)
{
    if (row < 0 || row >= m_Data.size())
        return;
    m_ExpandedRows.addIndex(row);
    reloadData();
}

void UXFirewallRulesTableController::collapseRow(qsizetype row)
{
    if (row < 0 || row >= m_Data.size())
        return;
    m_ExpandedRows.removeIndex(row);
    reloadData();
}

// Finds its row by climbing from the button to the enclosing row view, so the button need not know
// its row. The button's state is taken as the wanted one: 1 expands, anything else collapses.
void UXFirewallRulesTableController::rulesetDiscloseButtonPressed(UXControl &sender)
{
    auto *disclose = dynamic_cast<UXFRDiscloseButton *>(&sender);
    if (!disclose)
        return;
    UXFRDiscloseButton &button = *disclose;
    qsizetype row = -1;
    for (UXView *view = button.superview(); view; view = view->superview()) {
        if (auto *rowView = dynamic_cast<UXFirewallTableRowView *>(view)) {
            row = rowView->row();
            break;
        }
    }
    if (row < 0 || row >= m_Data.size())
        return;
    if (button.state() == 1)
        m_ExpandedRows.addIndex(row);
    else
        m_ExpandedRows.removeIndex(row);
    // The row view shows the change now; heights and cells follow with the reload.
    if (UXFirewallTableRowView *rowView = rowViewAtRow(row))
        rowView->setExpanded(m_ExpandedRows.contains(row));
    // The button goes with the reload: act on it no more.
    KRScheduler::current().post(0, KR::whileAlive(this, &UXFirewallRulesTableController::reloadData));
}

// --- Edits --------------------------------------------------------------------

UXBaseWindow *UXFirewallRulesTableController::window() const
{
    return m_TableView ? m_TableView->hostWindow() : nullptr;
}

void UXFirewallRulesTableController::tableViewDoubleClick(qsizetype row, int column)
{
    if (row < 0 || column < 0 || row >= m_Data.size())
        return;
    if (column == applicationsColumnIndex()) {
        _addRuleToRuleset(row);
        return;
    }
    UXFirewallTableRowView *rowView = rowViewAtRow(row);
    UXFirewallTableRulesCellView *cell = rowView ? rowView->rulesCell() : nullptr;
    if (!cell)
        return;
    // A negative clicked row means the double click hit no rule, so it adds one to this ruleset
    // instead.
    if (cell->clickedRow() < 0)
        _addRuleToRuleset(row);
    else
        _editRule(cell->clickedRow(), row);
}

void UXFirewallRulesTableController::createNewRule()
{
    const KRIndexSet selected = selectedRowIndexes();
    // With nothing selected, KRNotFound leaves name and path empty in _addRuleToRuleset.
    _addRuleToRuleset(selected.isEmpty() ? KRNotFound : selected.firstIndex());
}

void UXFirewallRulesTableController::_addRuleToRuleset(qsizetype row)
{
    UXBaseWindow *parent = window();
    if (!parent)
        return;
    QString name;
    QString path;
    if (row != KRNotFound && row >= 0 && row < m_Data.size()) {
        path = m_Data[row]->applicationPath();
        name = m_Data[row]->applicationName();
    }
    m_AddRuleSheetController->beginSheetForWindow(
        parent, name, path, nullptr,
        KR::whileAlive(this, [](const auto &self, const QString &executablePath,
                                const std::vector<UXFirewallRulePtr> &rules) {
            // The rules are added one turn after the sheet reports them, so an alert raised by
            // _addRules does not start inside the sheet's own callback.
            KRScheduler::current().post(0, KR::whileAlive(self, [executablePath, rules](const auto &self) {
                self->_addRules(rules, executablePath);
            }));
        }));
}

void UXFirewallRulesTableController::_editRule(qsizetype index, qsizetype row)
{
    UXBaseWindow *parent = window();
    if (!parent || row < 0 || row >= m_Data.size())
        return;
    // A shared pointer by value, so the ruleset outlives any change to m_Data made during this
    // call.
    const UXFirewallRulesetPtr ruleset = m_Data[row];
    const UXFirewallRulePtr rule = ruleset->ruleAtIndex(index);
    if (!rule)
        return;
    const QString path = ruleset->applicationPath();
    m_AddRuleSheetController->beginSheetForWindow(
        parent, ruleset->applicationName(), path, rule,
        KR::whileAlive(this, [path, rule](const auto &self, const QString &executablePath,
                                          const std::vector<UXFirewallRulePtr> &rules) {
            KRScheduler::current().post(0, KR::whileAlive(self, [path, rule, executablePath, rules](const auto &self) {
                // An empty result leaves the old rule in place, because the check comes before the
                // removal below. The old rule must go before the new ones are added: changing a
                // block of one host and port into an allow would otherwise counter the very rule
                // being edited.
                if (executablePath.isEmpty() || rules.empty())
                    return;
                // Found again by value: the rows may have been rebuilt meanwhile.
                if (UXFirewallRulesetPtr ruleset = self->_rulesetForApplication(path, false))
                    ruleset->removeRule(*rule);
                self->_addRules(rules, executablePath);
            }));
        }));
}

// Finds the ruleset by exact path and gives null for an empty path, or for an unknown one unless
// creation is asked for. Creating changes m_Data without telling the table, so the caller must end
// with reloadData, as finishAddingRules does.
UXFirewallRulesetPtr UXFirewallRulesTableController::_rulesetForApplication(const QString &path, bool createIfNeeded)
{
    if (path.isEmpty())
        return nullptr;
    for (const auto &ruleset : std::as_const(m_Data)) {
        if (ruleset->applicationPath() == path)
            return ruleset;
    }
    if (!createIfNeeded)
        return nullptr;
    auto ruleset = UXFirewallRuleset::create(path);
    // Only "All Applications" itself goes on top (a folder's rules stay its own).
    if (path == UXFirewallGlobalApplicationPath && !m_Data.isEmpty()) {
        // With rows 0 and 2 expanded, the marks become 1 and 3. m_SizedRows is not shifted: it
        // records which header sections have a height of their own, and those stay where they are
        // until reloadData resets them.
        m_Data.prepend(ruleset);
        // The rows below moved one down; so do their marks.
        m_ExpandedRows.shiftIndexesStartingAtIndex(0, 1);
    } else {
        m_Data.append(ruleset);
    }
    return ruleset;
}

void UXFirewallRulesTableController::_addRules(const std::vector<UXFirewallRulePtr> &rules,
                                               const QString &executablePath)
{
    if (executablePath.isEmpty() || rules.empty())
        return;
    _rulesetForApplication(executablePath, true);
    // The rules move into a shared vector so that an alert's completion can carry on with the rest
    // after this call has returned.
    addRulesFrom(std::make_shared<std::vector<UXFirewallRulePtr>>(rules), 0, executablePath);
}

// Adds rules in a loop until one counters an existing rule, then shows an alert and returns; the
// alert's completion calls this again from the next index. If the second of three rules is
// countered, the first is added at once, the alert decides the second, and the call with index 2
// adds the third and finishes. The reload and the signal thus come once, after the last rule.
void UXFirewallRulesTableController::addRulesFrom(const std::shared_ptr<std::vector<UXFirewallRulePtr>> &rules,
                                                  std::size_t index, const QString &executablePath)
{
    for (; index < rules->size(); ++index) {
        // Found again by value at each step: an alert may have let a reload in.
        const UXFirewallRulesetPtr ruleset = _rulesetForApplication(executablePath, true);
        const UXFirewallRulePtr &rule = (*rules)[index];
        const qsizetype countered = ruleset->indexOfRuleCounteredToRule(rule.get());
        if (countered == KRNotFound) {
            ruleset->addRule(rule);
            continue;
        }
        const UXFirewallRulePtr existing = ruleset->ruleAtIndex(countered);
        _beginAlertSheetWithRule(existing, rule, executablePath,
                                 KR::whileAlive(this, [rules, index, executablePath, existing, rule](
                                         const auto &self, bool remove) {
                                     // Cancel skips this one rule; the rules after it are still
                                     // handled.
                                     if (remove) {
                                         const auto ruleset = self->_rulesetForApplication(executablePath, true);
                                         ruleset->removeRule(*existing);
                                         ruleset->addRule(rule);
                                     }
                                     self->addRulesFrom(rules, index + 1, executablePath);
                                 }));
        return;
    }
    finishAddingRules(executablePath);
}

void UXFirewallRulesTableController::finishAddingRules(const QString &executablePath)
{
    const UXFirewallRulesetPtr ruleset = _rulesetForApplication(executablePath, false);
    // The row is looked up now, after the last alert, because the list may have changed since the
    // rules were handed over. If the ruleset is gone nothing is expanded, but the reload and the
    // signal still follow.
    const qsizetype row = ruleset ? m_Data.indexOf(ruleset) : -1;
    if (row >= 0)
        m_ExpandedRows.addIndex(row);
    reloadData();
    fireDataChangedAsync();
}

// The first rule is the one already in the list and the second the new one, which is also their
// order in the message. Without a window for a sheet, the alert runs modally.
void UXFirewallRulesTableController::_beginAlertSheetWithRule(const UXFirewallRulePtr &rule,
                                                              const UXFirewallRulePtr &counteredRule,
                                                              const QString &application,
                                                              std::function<void(bool remove)> completion)
{
    // Named as the table names it.
    const UXFRApplicationPathPtr path = UXFRApplicationPath::displayApplicationWithPath(application);
    const QString name = path ? path->applicationName() : application;
    auto alert = UXAlert::stylizedAlertWithMessageText(
        UX::localizedString("%@ rule %@ countered with rule %@",
                            {UX::isolatedName(name), rule->stringValue(), counteredRule->stringValue()}),
        UX::localizedString("Remove"), UX::localizedString("Cancel"), QString(),
        UX::localizedString("Do you want to remove countered rule?"));
    if (path)
        alert->setIcon(path->applicationImage(QSizeF(64, 64)));
    m_Alert = alert;
    UXBaseWindow *parent = window();
    auto done = KR::whileAlive(this, [completion = std::move(completion)](const auto &self, long code) {
        // Cleared before the completion, which may show the next alert and store it in m_Alert;
        // clearing afterwards would drop that one.
        self->m_Alert.reset();
        // Any answer other than the default button counts as Cancel.
        completion(code == UXAlertDefaultReturn);
    });
    if (parent)
        alert->beginSheetForWindow(parent, std::move(done));
    else
        UXAlertRunModalAndNotify(alert, std::move(done));
}

// Rules selected inside a row take precedence over whole rulesets, and only one row's rules go per
// call. With rows 1 and 3 selected and rules 0 and 2 marked in row 3 alone, those two rules are
// removed and both rulesets stay; with no rules marked, both rulesets go.
void UXFirewallRulesTableController::removeSelectedRules()
{
    const KRIndexSet selected = selectedRowIndexes();
    if (rulesColumnIndex() < 0 || selected.isEmpty())
        return;
    for (qsizetype row : selected) {
        UXFirewallTableRowView *view = rowViewAtRow(row);
        UXFirewallTableRulesCellView *cell = view ? view->rulesCell() : nullptr;
        if (!cell)
            continue;
        const KRIndexSet rules = cell->selectedRows();
        if (!rules.isEmpty()) {
            _removeRules(rules, row);
            return;
        }
    }
    _removeRulesets(selected);
}

void UXFirewallRulesTableController::_removeRules(const KRIndexSet &indexes, qsizetype row)
{
    if (row < 0 || row >= m_Data.size())
        return;
    const UXFirewallRulesetPtr ruleset = m_Data[row];
    ruleset->removeRulesAtIndexes(indexes);
    // A ruleset that loses its last rule leaves the table too. _removeRulesets reloads and fires
    // by itself, so the two calls below are for the other case only.
    if (ruleset->numberOfRules() == 0)
        _removeRulesets(KRIndexSet(row));
    else {
        reloadData();
        fireDataChangedAsync();
    }
}

void UXFirewallRulesTableController::_removeRulesets(const KRIndexSet &rows)
{
    // Exactly these rows go; the marks of the rows below follow their rulesets.
    QList<UXFirewallRulesetPtr> kept;
    KRIndexSet expanded;
    for (qsizetype row = 0; row < m_Data.size(); ++row) {
        if (rows.contains(row))
            continue;
        // kept.size(), read before the append, is the row this ruleset will have. With rows 1 and
        // 3 of four expanded and row 1 removed, row 3 arrives when two are kept, so its mark
        // becomes 2.
        if (m_ExpandedRows.contains(row))
            expanded.addIndex(kept.size());
        kept << m_Data[row];
    }
    m_Data = kept;
    m_ExpandedRows = expanded;
    // Cleared before the reload, which restores the selection by row number and would otherwise
    // select the rulesets that moved up into the removed rows.
    if (m_TableView)
        m_TableView->tableView()->selectionModel()->clearSelection();
    reloadData();
    fireDataChangedAsync();
}
