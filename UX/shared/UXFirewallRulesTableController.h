// UXFirewallRulesTableController: the rows of the firewall rules table (one
// per ruleset, "All Applications" first) and every edit made through them:
// add, edit and remove rules and rulesets, expand and collapse rows.
//
//   auto *table = new UXTableView(frame);
//   auto controller = std::make_unique<UXFirewallRulesTableController>(table);
//   controller->setData(UX::firewallRulesets(*config));       // collapses every row
//   m_Subscriptions += controller->subscribeForDataChanges([&] {
//       UX::setFirewallRulesets(*config, controller->data());  // after every edit
//   });
//   controller->setEnabled(true);                             // editable only while unlocked
//
// The table shows the controller's model (two columns, "Applications" and
// "Rules"). Each row on screen is one row view (UXFirewallTableViews.h)
// placed over the whole row, made when the row first comes into view; a row
// that is not on screen has no views and counts as having no selected rules.
// A row is one row height high, or (1 + its rules) row heights when expanded.
//
// Edits: Add opens the add-rule sheet for the selected ruleset (or for an
// application chosen in the sheet); a double click adds to or edits the
// clicked rule; Remove takes the rules selected in the first selected row
// that has any, else the selected rulesets. A new rule that counters an
// existing one asks first ("Remove" replaces it, "Cancel" drops the new
// rule). Every edit updates the rows, then fires the data-changed signal on
// a later turn. After a sheet or an alert the ruleset and rule are found
// again by value, so a reload meanwhile never edits the wrong row.
//
// Main thread.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "base/KRSignal.h"
#include "UX/shared/UXFirewallRuleset.h"
#include "UX/shared/UXFirewallTableViews.h"
#include "UX/toolkit/UXTableViewDataSource.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>

class QAbstractTableModel;
class UXAlert;
class UXControl;
class UXFRDiscloseButton;
class UXFirewallAddRuleSheetController;
class UXTableView;

class UXFirewallRulesTableController : public QObject,
                                       public UXFirewallTableRowDelegate,
                                       public UXTableViewDataSource
{
public:
    using DataChangedSignal = KRSignal<std::nullptr_t>;

    explicit UXFirewallRulesTableController(UXTableView *tableView);
    ~UXFirewallRulesTableController() override;

    UXTableView *tableView() const { return m_TableView; }

    // The rulesets in row order (the list is a copy; the rulesets are shared).
    QList<UXFirewallRulesetPtr> data() const { return m_Data; }
    // Replaces every row, collapses them all and reloads; fires nothing.
    void setData(const QList<UXFirewallRulesetPtr> &data);
    DataChangedSignal::SlotPtr subscribeForDataChanges(std::function<void()> block);

    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled);

    void createNewRule();
    void removeSelectedRules();
    // The table's double action at a row and column (negative: ignored).
    void tableViewDoubleClick(qsizetype row, int column);

    void expandAllRows();
    void collapseAllRows();
    void expandRow(qsizetype row);
    void collapseRow(qsizetype row);
    bool isRowExpanded(qsizetype row) const { return m_ExpandedRows.contains(row); }
    const KRIndexSet &expandedRows() const { return m_ExpandedRows; }

    // The first column with the identifier, or -1.
    int tableColumnIndexWithIdentifier(const QString &identifier) const;
    int applicationsColumnIndex() const { return tableColumnIndexWithIdentifier(QStringLiteral("Applications")); }
    int rulesColumnIndex() const { return tableColumnIndexWithIdentifier(QStringLiteral("Rules")); }

    // Data source and delegate.
    qsizetype numberOfRows() const { return m_Data.size(); }
    UXTableCellView *viewForTableColumn(int column, qsizetype row);
    UXFirewallTableRowView *rowViewForRow(qsizetype row);
    double heightOfRow(qsizetype row) const;
    KRIndexSet selectionIndexesForProposedSelection(const KRIndexSet &proposed);
    void tableViewDropRows(UXTableView &tableView) override;
    void firewallTableRowDidSelect(UXFirewallTableRowView &rowView) override;
    void firewallTableRowClicked(UXFirewallTableRowView &rowView, int column, const UXEvent &event) override;
    void rulesetDiscloseButtonPressed(UXControl &sender);

    // The row view of a row when it is on screen (never made here).
    UXFirewallTableRowView *rowViewAtRow(qsizetype row) const;
    // Makes the row views of the rows in view.
    void ensureVisibleRowViews();
    void reloadData();
    KRIndexSet selectedRowIndexes() const;
    void selectRowIndexes(const KRIndexSet &rows, bool extend = false);

    UXFirewallAddRuleSheetController *addRuleSheetController() const { return m_AddRuleSheetController.get(); }
    // The countered-rule alert while it is shown.
    std::shared_ptr<UXAlert> counteredRuleAlert() const { return m_Alert; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Model;

    void _addRuleToRuleset(qsizetype row);
    void _editRule(qsizetype index, qsizetype row);
    void _addRules(const std::vector<UXFirewallRulePtr> &rules, const QString &executablePath);
    void _removeRules(const KRIndexSet &indexes, qsizetype row);
    void _removeRulesets(const KRIndexSet &rows);
    UXFirewallRulesetPtr _rulesetForApplication(const QString &path, bool createIfNeeded);
    void _beginAlertSheetWithRule(const UXFirewallRulePtr &rule, const UXFirewallRulePtr &counteredRule,
                                  const QString &application, std::function<void(bool remove)> completion);
    // Adds the rules from the index on, one alert at a time, then finishes.
    void addRulesFrom(const std::shared_ptr<std::vector<UXFirewallRulePtr>> &rules, std::size_t index,
                      const QString &executablePath);
    void finishAddingRules(const QString &executablePath);
    void fireDataChangedAsync();
    void applyRowHeight(qsizetype row);
    void selectionDidChange();
    UXBaseWindow *window() const;

    QPointer<UXTableView> m_TableView;
    // The table's viewport, watched for resizes; a QObject pointer so that
    // events sent while the table is being destroyed never downcast it.
    QPointer<QObject> m_Viewport;
    Model *m_Model = nullptr; // owned through QObject parentage
    QStringList m_ColumnIdentifiers;
    QList<UXFirewallRulesetPtr> m_Data;
    KRIndexSet m_ExpandedRows;
    KRIndexSet m_SizedRows; // rows given a height of their own
    std::unique_ptr<UXFirewallAddRuleSheetController> m_AddRuleSheetController;
    std::shared_ptr<UXAlert> m_Alert;
    KRSignal<bool> m_EnabledSignal;
    DataChangedSignal m_Signal;
    bool m_Enabled = false;
};
