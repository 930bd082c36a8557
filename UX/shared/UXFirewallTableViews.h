// The views of the firewall rules table: one row per ruleset, an
// application cell (icon, name, disclosure button) and a rules cell (a header
// line summing the rules up, then one line per rule while the row is
// expanded).
//
//   auto *row = new UXFirewallTableRowView(table);           // the table's row at `row`
//   row->setDelegate(controller);
//   auto *application = new UXFirewallTableApplicationCellView;
//   application->setControlView(table);
//   application->setObjectValue(ruleset);
//   row->setCellView(0, application);
//
// The row view covers the whole table row (both columns); it is flipped (y
// down from its top, as the table's rows are), holds the two cells side by
// side at the widths of the table's columns, and draws the selection shape
// under them: for an expanded, selected row the shape joins the application
// cell to the rule lines selected in the rules cell. Since the row view takes
// the row's clicks, it hands them to its delegate, which selects rows as the
// table would. Cells are unflipped (y up). Rule lines keep a selection of
// their own in the rules cell (Command toggles, Shift extends). A rules cell
// makes its lines when it first grows taller than its header (its row
// expanded): a collapsed row has the header only.
//
// Main thread.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "base/KRSignal.h"
#include "UX/buttons/UXFRDiscloseButton.h"
#include "UX/shared/UXFirewallRule.h"
#include "UX/shared/UXFirewallRuleset.h"
#include "UX/toolkit/UXTableView.h"
#include "UX/toolkit/UXView.h"

#include <QImage>
#include <QList>
#include <QPointer>

#include <vector>

class UXFirewallTableRowView;
class UXFirewallTableRulesCellView;

// Told when a row view's selection state changed, and given the clicks the
// row view took (it covers the table's own row).
class UXFirewallTableRowDelegate
{
public:
    virtual ~UXFirewallTableRowDelegate();
    virtual void firewallTableRowDidSelect(UXFirewallTableRowView &rowView) = 0;
    // A click (mouse-up) on the row outside any control, in a column (0
    // applications, 1 rules; -1 between them). Selects as the table would.
    virtual void firewallTableRowClicked(UXFirewallTableRowView &rowView, int column, const UXEvent &event) = 0;
};

class UXTableCellView : public UXView
{
public:
    explicit UXTableCellView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    bool isEnabled() const { return m_Enabled; }
    virtual void setEnabled(bool enabled) { m_Enabled = enabled; }
    UXTableView *controlView() const { return m_ControlView; }
    void setControlView(UXTableView *table) { m_ControlView = table; }
    // The table's row height (21 without a table).
    double rowHeight() const;
    // The row view that holds the cell, if any.
    UXFirewallTableRowView *rowView() const;
    // Subscriptions that end with the cell (the table's enabled state).
    KRSubscriptions &subscriptions() { return m_Subscriptions; }

protected:
    void mouseUp(const UXEvent &event) override;
    void mouseDown(const UXEvent &event) override;

private:
    bool m_Enabled = true;
    QPointer<UXTableView> m_ControlView;
    KRSubscriptions m_Subscriptions;
};

class UXFirewallTableRowView : public UXView
{
public:
    // The space between the two cells.
    static constexpr double kIntercellSpacing = 3;

    explicit UXFirewallTableRowView(UXTableView *controlView = nullptr, QWidget *parent = nullptr);

    bool isFlipped() const override { return true; }

    bool isSelected() const { return m_Selected; }
    // Stores the state; tells the delegate when it differs from the last one
    // it was told.
    void setSelected(bool selected);
    bool isExpanded() const { return m_Expanded; }
    void setExpanded(bool expanded);
    UXTableView *controlView() const { return m_ControlView; }
    void setControlView(UXTableView *table) { m_ControlView = table; }
    UXFirewallTableRowDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXFirewallTableRowDelegate *delegate) { m_Delegate = delegate; }
    // The table row it stands for (set by the table's controller).
    qsizetype row() const { return m_Row; }
    void setRow(qsizetype row) { m_Row = row; }

    // The cell of a column (0 applications, 1 rules); the row view owns it.
    void setCellView(int column, UXTableCellView *cell);
    UXTableCellView *viewAtColumn(int column) const;
    UXFirewallTableRulesCellView *rulesCell() const;
    // The column under a point of the row view (-1 for none).
    int columnAtPoint(const QPointF &point) const;

    // The cells' frames from the column widths (left to right).
    static QRectF applicationCellFrame(double column0Width, double height);
    static QRectF rulesCellFrame(double column0Width, double column1Width, double height);
    // The selection shape for the frames of the two cells, left to right:
    // fills for an expanded, selected row (see drawSelection).
    static QList<QRectF> selectionRects(const QRectF &application, const QRectF &rules, double rowHeight,
                                        const KRIndexSet &selectedRules);
    // The selection colour: darker by 0.3 when the table is disabled.
    static QColor selectionColor(bool tableEnabled);

    // Lays the cells out at the table's column widths.
    void layout() override;
    void invertLayout() override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void drawSelectionInRect(QPainter &painter, const QRectF &rect);
    void mouseDown(const UXEvent &event) override;
    void mouseUp(const UXEvent &event) override;

private:
    friend class UXTableCellView;
    bool tableEnabled() const;

    bool m_Selected = false;
    bool m_UXSelected = false;
    bool m_Expanded = false;
    qsizetype m_Row = -1;
    QPointer<UXTableView> m_ControlView;
    UXFirewallTableRowDelegate *m_Delegate = nullptr;
    QPointer<UXTableCellView> m_Cells[2];
};

class UXFirewallTableApplicationCellView : public UXTableCellView
{
public:
    explicit UXFirewallTableApplicationCellView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    const UXFirewallRulesetPtr &objectValue() const { return m_Ruleset; }
    void setObjectValue(const UXFirewallRulesetPtr &ruleset);
    void setEnabled(bool enabled) override;
    UXFRDiscloseButton *button() const { return m_Button; }
    QImage image() const { return m_Image; }
    QString stringValue() const { return m_Text; }

    // The icon, button and text frames for a cell of the size, in the top
    // band of height rowHeight (left to right).
    struct Layout
    {
        QRectF icon;
        QRectF button;
        QRectF text;
    };
    static Layout layoutForSize(const QSizeF &size, double rowHeight, double textHeight);

    void setFrame(const QRectF &frame) override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    Layout currentLayout() const;

    UXFirewallRulesetPtr m_Ruleset;
    QPointer<UXFRDiscloseButton> m_Button;
    QImage m_Image;
    QString m_Text;
};

class UXFirewallRuleRowView;

class UXFirewallTableRulesCellView : public UXTableCellView
{
public:
    explicit UXFirewallTableRulesCellView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    const std::vector<UXFirewallRulePtr> &objectValue() const { return m_Rules; }
    void setObjectValue(const std::vector<UXFirewallRulePtr> &rules);
    void setEnabled(bool enabled) override;
    void setFrame(const QRectF &frame) override;
    void setNeedsDisplay(bool needsDisplay);

    void selectAllRows();
    void selectRow(qsizetype index);
    void deselectAllRows();
    void deselectRow(qsizetype index);
    // The selection, cleared first when the enclosing row view is not
    // selected.
    KRIndexSet selectedRows();
    qsizetype numberOfSelectedRows() { return selectedRows().count(); }
    // The rule line last clicked, -1 for none.
    qsizetype clickedRow() const { return m_ClickedRow; }

    // A click on a line (sent by the line).
    void mouseUpAtRow(const UXEvent &event, UXFirewallRuleRowView *line);

    UXFirewallRuleRowView *headerView() const { return m_HeaderView; }
    // The lines of the rules, in order; none until the cell first shows them.
    QList<UXFirewallRuleRowView *> ruleLines() const;

    // The header's text and image name for the rules (empty name: none).
    struct Header
    {
        QString text;
        QString imageName;
    };
    static Header headerForRules(const std::vector<UXFirewallRulePtr> &rules);
    // The frames of the header and of rule line i in a cell of the size
    // (y up, left to right).
    static QRectF headerFrame(const QSizeF &size, double rowHeight);
    static QRectF ruleLineFrame(const QSizeF &size, double rowHeight, qsizetype index);
    // The selection a click on line k makes of the one before.
    static KRIndexSet selectionAfterClick(const KRIndexSet &selection, qsizetype k, quint64 modifierFlags,
                                          int clickCount);

private:
    void makeLinesIfShown();
    void _reorderingViews();
    void _resendMouseClick(const UXEvent &event);
    void rowNeedsDisplay();

    std::vector<UXFirewallRulePtr> m_Rules;
    QPointer<UXFirewallRuleRowView> m_HeaderView;
    QList<QPointer<UXFirewallRuleRowView>> m_Rows;
    KRIndexSet m_SelectedRows;
    qsizetype m_ClickedRow = -1;
};

// One line of a rules cell: a small image and a text.
class UXFirewallRuleRowView : public UXView
{
public:
    explicit UXFirewallRuleRowView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    QImage image() const { return m_Image; }
    // Mirrored in a right-to-left interface.
    void setImage(const QImage &image);
    QString stringValue() const { return m_StringValue; }
    void setStringValue(const QString &value);
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled) { m_Enabled = enabled; }
    bool isMouseInside() const { return m_MouseInside; }

    // The image and text frames in a line of the size (left to right).
    static QRectF imageFrame(const QSizeF &size);
    static QRectF textFrame(const QSizeF &size, double textHeight, bool hasImage);

    void setFrame(const QRectF &frame) override;
    void updateTrackingAreas() override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseEntered(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void mouseDown(const UXEvent &event) override;
    void mouseDragged(const UXEvent &event) override;
    void mouseUp(const UXEvent &event) override;

private:
    void trackInside(const UXEvent &event);

    QImage m_Image;
    QString m_StringValue;
    bool m_Enabled = true;
    bool m_MouseInside = false;
};
