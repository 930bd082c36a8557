/*
 * Shows the firewall table's rows and turns clicks on them into selection. A row holds two cells,
 * the application and its rules; the rules cell stacks a header line and, once tall enough, one
 * line per rule. A click on a line goes to the rules cell, which updates its selected rules, and
 * then to the row's delegate; the highlight for both cells is painted by the row, so the cells ask
 * it to redraw. Frames are worked out left to right and mirrored as a last step. Views may lack a
 * table, a row or a delegate, and then fall back or do nothing.
 */
#include "UX/shared/UXFirewallTableViews.h"

#include "UX/buttons/UXFRDiscloseButton.h"
#include "UX/text/NSString+UX.h"
#include "UX/text/UXAttributedString.h"
#include "UX/text/UXIsolatedText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXTableView.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

#include <cmath>

namespace {

const QString kAnyApplicationImage = QStringLiteral("firewall_any_application_colored_icon");
const QString kAllowImage = QStringLiteral("firewall_allow_rule");
const QString kDenyImage = QStringLiteral("firewall_deny_rule");
const QString kSeveralImage = QStringLiteral("firewall_several_rules");

QFont ruleFont()
{
    return UX::systemFontOfSize(13);
}

// Laid out once per font: every cell asks at each layout and drawing.
double lineTextHeight()
{
    static QString measured;
    static double height = -1;
    const QFont font = ruleFont();
    const QString key = font.key();
    // The height of -1 forces the first measurement; later ones happen only when the font's key
    // differs from the one measured.
    if (height < 0 || key != measured) {
        height = UX::heightForFont(QStringLiteral("Ag"), font, 10000);
        measured = key;
    }
    return height;
}

// Left-to-right rectangles of a view of the width, mirrored back in a
// right-to-left interface.
QRectF mirrored(const QRectF &rect, double width)
{
    if (UX::uiLayoutDirectionLeftToRight())
        return rect;
    // Applying it twice gives the first rectangle back: in a width of 200, x 10 and width 30
    // become x 160, and then x 10 again. The row's selection drawing relies on this.
    return QRectF(width - rect.x() - rect.width(), rect.y(), rect.width(), rect.height());
}

} // namespace

UXFirewallTableRowDelegate::~UXFirewallTableRowDelegate() = default;

// --- UXTableCellView ----------------------------------------------------------

UXTableCellView::UXTableCellView(const QRectF &frame, QWidget *parent) : UXView(frame, parent) {}

double UXTableCellView::rowHeight() const
{
    // A cell without a table still gets a usable height, so it can be laid out by itself.
    return m_ControlView ? m_ControlView->rowHeight() : UXTableView::kRowHeight;
}

UXFirewallTableRowView *UXTableCellView::rowView() const
{
    // The cell need not be a direct child of the row. The result is null until the cell stands in
    // one, and callers check for that.
    for (UXView *view = superview(); view; view = view->superview()) {
        if (auto *row = dynamic_cast<UXFirewallTableRowView *>(view))
            return row;
    }
    return nullptr;
}

void UXTableCellView::mouseDown(const UXEvent &event)
{
    // Taken, so that the mouse-up comes here.
    Q_UNUSED(event);
}

void UXTableCellView::mouseUp(const UXEvent &event)
{
    UXFirewallTableRowView *row = rowView();
    if (!row || !row->delegate())
        return;
    // A cell that is in neither column reports -1, as columnAtPoint() does for a point outside
    // both.
    const int column = row->viewAtColumn(0) == this ? 0 : (row->viewAtColumn(1) == this ? 1 : -1);
    row->delegate()->firewallTableRowClicked(*row, column, event);
}

// --- UXFirewallTableRowView ---------------------------------------------------

UXFirewallTableRowView::UXFirewallTableRowView(UXTableView *controlView, QWidget *parent)
    : UXView(QRectF(), parent), m_ControlView(controlView)
{
}

// Two flags are kept: m_Selected decides what is painted, m_UXSelected whether the delegate has
// been told. The delegate hears of deselection as well as selection. It is called last, with both
// flags already set, so a delegate that sets the same state again from inside the call gets no
// second notice.
void UXFirewallTableRowView::setSelected(bool selected)
{
    if (m_Selected != selected) {
        m_Selected = selected;
        setNeedsDisplay();
    }
    if (selected == m_UXSelected)
        return;
    m_UXSelected = selected;
    if (m_Delegate)
        m_Delegate->firewallTableRowDidSelect(*this);
}

// Records the state and repaints, but sets no frames. The rules cell does not read this flag: it
// makes its lines according to its own height.
void UXFirewallTableRowView::setExpanded(bool expanded)
{
    if (m_Expanded == expanded)
        return;
    m_Expanded = expanded;
    setNeedsDisplay();
}

void UXFirewallTableRowView::setCellView(int column, UXTableCellView *cell)
{
    Q_ASSERT_X(column == 0 || column == 1, "UXFirewallTableRowView::setCellView", "two columns");
    if (column != 0 && column != 1)
        return;
    // The row deletes the cell it replaces, so a caller must not keep using the old one. Setting
    // the same cell again leaves it alive, and null just empties the column.
    if (m_Cells[column] && m_Cells[column] != cell)
        delete m_Cells[column];
    m_Cells[column] = cell;
    if (cell) {
        addSubview(cell);
        // The cell takes its place at once, without waiting for the row's next layout.
        layout();
    }
}

UXTableCellView *UXFirewallTableRowView::viewAtColumn(int column) const
{
    return column == 0 || column == 1 ? m_Cells[column].data() : nullptr;
}

UXFirewallTableRulesCellView *UXFirewallTableRowView::rulesCell() const
{
    // Null when the column is empty or holds some other kind of cell.
    return dynamic_cast<UXFirewallTableRulesCellView *>(viewAtColumn(1));
}

int UXFirewallTableRowView::columnAtPoint(const QPointF &point) const
{
    for (int column = 0; column < 2; ++column) {
        // The frames are already mirrored, so the point needs no conversion in a right-to-left
        // interface. A point in the gap between the cells gives -1.
        if (m_Cells[column] && m_Cells[column]->frame().contains(point))
            return column;
    }
    return -1;
}

QRectF UXFirewallTableRowView::applicationCellFrame(double column0Width, double height)
{
    // The spacing is taken from this cell alone. The rules cell starts at the full column width,
    // so the gap between them is exactly kIntercellSpacing. The clamp keeps a very narrow column
    // from giving a negative width.
    return QRectF(0, 0, std::max(0.0, column0Width - kIntercellSpacing), height);
}

QRectF UXFirewallTableRowView::rulesCellFrame(double column0Width, double column1Width, double height)
{
    return QRectF(column0Width, 0, std::max(0.0, column1Width), height);
}

QList<QRectF> UXFirewallTableRowView::selectionRects(const QRectF &a, const QRectF &b, double rowHeight,
                                                     const KRIndexSet &selectedRules)
{
    // Takes left-to-right frames. With a from 0 to 198 and b from 200 to 500, the gap is 2 and the
    // strip covers 198 to 199. Each selected rule's band then runs from 199 to 500, so it meets
    // the strip without a seam.
    const double gap = b.x() - (a.x() + a.width());
    const QRectF strip(a.x() + a.width(), a.y(), gap / 2, a.height());
    QList<QRectF> rects;
    if (!selectedRules.isEmpty()) {
        rects << a << strip;
        const double left = strip.x() + strip.width();
        // The added 1 leaves out the header's row: with rows of 20, rule 0 starts 20 from the
        // strip's y and rule 2 starts 60 from it.
        for (qsizetype index : selectedRules)
            rects << QRectF(left, strip.y() + double(index + 1) * rowHeight, (b.x() + b.width()) - left, rowHeight);
    } else {
        // With no rule selected the whole row is: both cells and the full gap between them.
        rects << a << QRectF(a.x() + a.width(), a.y(), gap, a.height()) << b;
    }
    return rects;
}

QColor UXFirewallTableRowView::selectionColor(bool tableEnabled)
{
    const QColor &color = UX::velkaFirewallSelectionColor();
    return tableEnabled ? color : UX::mixDarkerAmount(color, 0.3);
}

bool UXFirewallTableRowView::tableEnabled() const
{
    // A row without a table counts as enabled and so gets the undarkened colour.
    return !m_ControlView || m_ControlView->tableView()->isEnabled();
}

void UXFirewallTableRowView::layout()
{
    // Used only without a table; otherwise the header's sections decide, read anew at each layout
    // so that the cells follow a resized column.
    double width0 = bounds().width() / 2;
    double width1 = bounds().width() - width0;
    if (m_ControlView) {
        const QHeaderView *header = m_ControlView->tableView()->horizontalHeader();
        width0 = header->sectionSize(0);
        width1 = header->sectionSize(1);
    }
    const double height = bounds().height();
    const QRectF frames[2] = {applicationCellFrame(width0, height), rulesCellFrame(width0, width1, height)};
    for (int column = 0; column < 2; ++column) {
        if (m_Cells[column])
            m_Cells[column]->setFrame(mirrored(frames[column], bounds().width()));
    }
}

void UXFirewallTableRowView::invertLayout()
{
    // Laid out for the interface's direction already.
}

void UXFirewallTableRowView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    // Over the table's own selection: the shape below is the only one.
    if (m_ControlView)
        UXFillRect(painter, m_ControlView->tableView()->palette().color(QPalette::Base), bounds());
    if (m_Selected || m_Expanded)
        drawSelectionInRect(painter, dirtyRect);
}

void UXFirewallTableRowView::drawSelectionInRect(QPainter &painter, const QRectF &)
{
    // An expanded row that is not selected gets this far from drawRect() and is left with the
    // plain background.
    if (!m_Selected)
        return;
    const QColor color = selectionColor(tableEnabled());
    // Collapsed, there are no rule bands to tell apart, so one fill covers the row, gap included.
    if (!m_Expanded) {
        UXFillRect(painter, color, bounds());
        return;
    }
    UXTableCellView *application = viewAtColumn(0);
    UXFirewallTableRulesCellView *rules = rulesCell();
    if (!application || !rules)
        return;
    const double width = bounds().width();
    // Left-to-right terms: the frames mirrored back, every fill mirrored again.
    const QRectF a = mirrored(application->frame(), width);
    const QRectF b = mirrored(rules->frame(), width);
    // Without selected rules this comes to the full width again; with them, the rules cell is
    // filled only in their bands.
    for (const QRectF &fill : selectionRects(a, b, rules->rowHeight(), rules->selectedRows()))
        UXFillRect(painter, color, mirrored(fill, width));
}

void UXFirewallTableRowView::mouseDown(const UXEvent &event)
{
    Q_UNUSED(event);
}

void UXFirewallTableRowView::mouseUp(const UXEvent &event)
{
    // Reached for releases the row itself receives, so the column may be -1; the delegate has to
    // accept that.
    if (m_Delegate)
        m_Delegate->firewallTableRowClicked(*this, columnAtPoint(event.locationInView(this)), event);
}

// --- UXFirewallTableApplicationCellView ----------------------------------------

UXFirewallTableApplicationCellView::UXFirewallTableApplicationCellView(const QRectF &frame, QWidget *parent)
    : UXTableCellView(frame, parent)
{
    // Only the size is meaningful here; setFrame() moves the button to its place.
    auto *button = new UXFRDiscloseButton(QRectF(0, 0, 12, 14));
    addSubview(button);
    m_Button = button;
}

void UXFirewallTableApplicationCellView::setObjectValue(const UXFirewallRulesetPtr &ruleset)
{
    // Everything is reset first, so a null ruleset leaves a blank cell with no trace of the
    // program shown before, and the button returns to state 0.
    m_Image = QImage();
    m_Text.clear();
    m_Button->setState(0);
    m_Ruleset.reset();
    setToolTip(QString());
    if (ruleset) {
        m_Ruleset = ruleset;
        const QImage icon = ruleset->applicationIcon(QSizeF(16, 16));
        m_Image = icon.isNull() ? UX::imageNamed(kAnyApplicationImage) : icon;
        // A program's name or path cannot reorder the row or its tool tip.
        m_Text = UX::isolatedName(ruleset->applicationName());
        // The path of "All Applications" is a marker and not a real path, so its tool tip gives
        // the name.
        setToolTip(UX::isolatedName(ruleset->isGlobalRuleset() ? ruleset->applicationName() : ruleset->applicationPath()));
    }
    setNeedsDisplay();
}

void UXFirewallTableApplicationCellView::setEnabled(bool enabled)
{
    if (enabled == isEnabled())
        return;
    UXTableCellView::setEnabled(enabled);
    // The button is a view of its own and has to be told; the icon and text read the cell's state
    // when drawn.
    m_Button->setEnabled(enabled);
}

UXFirewallTableApplicationCellView::Layout UXFirewallTableApplicationCellView::layoutForSize(const QSizeF &size,
                                                                                            double rowHeight,
                                                                                            double textHeight)
{
    // The top band, y up: its bottom is at height − rowHeight.
    const double band = size.height() - rowHeight;
    // Centres an item within the top row's band, so the contents stay beside the header line when
    // the cell grows. For a cell of 200 × 60 with rows of 20, the band starts at 40 and the
    // 16-high icon at 42.
    const auto centred = [&](double x, double width, double height) {
        return QRectF(x, band + (rowHeight - height) / 2, width, height);
    };
    Layout layout;
    layout.icon = centred(11, 16, 16);
    layout.button = centred(size.width() - 19, 12, 14);
    // Leaves 6 on either side of the text: in a width of 200 the icon ends at 27, the text runs
    // from 33 to 175 and the button starts at 181. A cell narrower than 58 gets an empty text
    // frame.
    layout.text = centred(33, std::max(0.0, size.width() - 58), textHeight);
    return layout;
}

UXFirewallTableApplicationCellView::Layout UXFirewallTableApplicationCellView::currentLayout() const
{
    // Both the button's placement and the drawing use this result, so they cannot disagree about
    // where things are.
    Layout layout = layoutForSize(bounds().size(), rowHeight(), lineTextHeight());
    const double width = bounds().width();
    layout.icon = mirrored(layout.icon, width);
    layout.button = mirrored(layout.button, width);
    layout.text = mirrored(layout.text, width);
    return layout;
}

void UXFirewallTableApplicationCellView::setFrame(const QRectF &frame)
{
    // The base goes first because currentLayout() reads the new bounds. Only the button needs
    // moving; the icon and text are placed at each drawing.
    UXTableCellView::setFrame(frame);
    m_Button->setFrame(currentLayout().button);
}

void UXFirewallTableApplicationCellView::drawRect(QPainter &painter, const QRectF &)
{
    const Layout layout = currentLayout();
    if (!m_Image.isNull())
        UX::drawInRect(painter, m_Image, layout.icon, isEnabled() ? 1.0 : 0.5);
    // The stored text stays whole and is shortened afresh for the present width, so a widened
    // column shows more of it again.
    const QString text = UX::truncateStringByWidth(m_Text, layout.text.width(), 1, {{NSFontAttributeName, ruleFont()}});
    UX::drawString(painter, text, layout.text, ruleFont(),
                   isEnabled() ? UX::velkaPreferencesControlTitleColor()
                               : UX::velkaPreferencesControlDisabledTitleColor(),
                   (UX::uiLayoutDirectionRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

// --- UXFirewallTableRulesCellView ------------------------------------------------

UXFirewallTableRulesCellView::UXFirewallTableRulesCellView(const QRectF &frame, QWidget *parent)
    : UXTableCellView(frame, parent)
{
}

UXFirewallTableRulesCellView::Header UXFirewallTableRulesCellView::headerForRules(
    const std::vector<UXFirewallRulePtr> &rules)
{
    // Only the actions count, not hosts or ports, and anything other than allow counts as block.
    // Three allow rules give the allow text; one block rule among them gives "Several rules".
    bool allow = false;
    bool block = false;
    for (const auto &rule : rules) {
        if (rule->action() == UXFirewallRuleActionAllow)
            allow = true;
        else
            block = true;
    }
    if (allow && block)
        return {UX::localizedString("Several rules"), kSeveralImage};
    if (allow)
        return {UX::localizedString("Allow all connections"), kAllowImage};
    if (block)
        return {UX::localizedString("Block all connections"), kDenyImage};
    // The empty image name makes setObjectValue() set no image, and the line's text then starts
    // further left.
    return {UX::localizedString("No rules"), QString()};
}

void UXFirewallTableRulesCellView::setObjectValue(const std::vector<UXFirewallRulePtr> &rules)
{
    for (const auto &line : std::as_const(m_Rows))
        delete line.data();
    // Must be empty before the layout below: makeLinesIfShown() makes lines only while there are
    // none. Left filled, the list would keep entries for the deleted views and the new rules would
    // get no lines.
    m_Rows.clear();
    delete m_HeaderView.data();
    m_Rules.clear();
    m_SelectedRows.removeAllIndexes();
    m_ClickedRow = -1;

    // The cell keeps its own list, so a later change to the ruleset shows only after the rules are
    // set again.
    m_Rules = rules;
    const Header header = headerForRules(m_Rules);
    // The size is provisional; _reorderingViews() gives the header its real frame.
    auto *headerView = new UXFirewallRuleRowView(QRectF(0, 0, 100, 100));
    headerView->setStringValue(header.text);
    if (!header.imageName.isEmpty())
        headerView->setImage(UX::imageNamed(header.imageName));
    headerView->setEnabled(isEnabled());
    addSubview(headerView);
    m_HeaderView = headerView;
    // If the cell is already tall, as when the rules of an expanded row are replaced, this also
    // makes the new rule lines.
    _reorderingViews();
}

// Empty while the lines have not been made, even if the cell holds rules; callers cannot take its
// size for the number of rules.
QList<UXFirewallRuleRowView *> UXFirewallTableRulesCellView::ruleLines() const
{
    QList<UXFirewallRuleRowView *> lines;
    for (const auto &line : m_Rows)
        lines << line.data();
    return lines;
}

void UXFirewallTableRulesCellView::setEnabled(bool enabled)
{
    // An unchanged state returns early, which also keeps the selection that a real change drops
    // below.
    if (enabled == isEnabled())
        return;
    UXTableCellView::setEnabled(enabled);
    for (const auto &line : std::as_const(m_Rows))
        line->setEnabled(enabled);
    if (m_HeaderView)
        m_HeaderView->setEnabled(enabled);
    // A change in either direction forgets the selected rules and the clicked one.
    m_SelectedRows.removeAllIndexes();
    m_ClickedRow = -1;
    setNeedsDisplay(true);
    rowNeedsDisplay();
}

void UXFirewallTableRulesCellView::setFrame(const QRectF &frame)
{
    UXTableCellView::setFrame(frame);
    _reorderingViews();
}

void UXFirewallTableRulesCellView::setNeedsDisplay(bool needsDisplay)
{
    // False does nothing; it does not take back a redraw already asked for.
    if (!needsDisplay)
        return;
    UXView::setNeedsDisplay();
    // The header and lines are views that draw themselves, so each is asked separately.
    if (m_HeaderView)
        m_HeaderView->setNeedsDisplay();
    for (const auto &line : std::as_const(m_Rows))
        line->setNeedsDisplay();
}

QRectF UXFirewallTableRulesCellView::headerFrame(const QSizeF &size, double rowHeight)
{
    return QRectF(0, size.height() - rowHeight, size.width(), rowHeight);
}

QRectF UXFirewallTableRulesCellView::ruleLineFrame(const QSizeF &size, double rowHeight, qsizetype index)
{
    // Counted down from the top, y up, with the header taking the first row. With three rules and
    // rows of 20 the cell is 80 high: the header is at 60, rule 0 at 40 and rule 2 at 0. Lines are
    // indented by 6.
    return QRectF(6, size.height() - double(index + 2) * rowHeight, size.width() - 6, rowHeight);
}

void UXFirewallTableRulesCellView::makeLinesIfShown()
{
    // Collapsed, the cell shows its header only: the lines are made when
    // it first grows to show them.
    if (!m_Rows.isEmpty() || m_Rules.empty() || bounds().height() < 2 * rowHeight() - 0.5)
        return;
    m_Rows.reserve(qsizetype(m_Rules.size()));
    for (const auto &rule : m_Rules) {
        auto *line = new UXFirewallRuleRowView(QRectF(0, 0, 100, 100));
        line->setImage(UX::imageNamed(rule->action() == UXFirewallRuleActionAllow ? kAllowImage : kDenyImage));
        line->setStringValue(rule->stringValue());
        line->setEnabled(isEnabled());
        // The lines are in the order of m_Rules, and this must hold: a line's position serves as
        // its rule's index for both its frame and the selection.
        m_Rows << line;
        // Under the header, as if made before it.
        if (m_HeaderView)
            addSubview(line, false, m_HeaderView);
        else
            addSubview(line);
    }
}

void UXFirewallTableRulesCellView::_reorderingViews()
{
    // First, so that lines made now receive their frames in the loop below.
    makeLinesIfShown();
    const QSizeF size = bounds().size();
    const double height = rowHeight();
    if (m_HeaderView)
        m_HeaderView->setFrame(mirrored(headerFrame(size, height), size.width()));
    for (qsizetype i = 0; i < m_Rows.size(); ++i)
        m_Rows[i]->setFrame(mirrored(ruleLineFrame(size, height, i), size.width()));
    setNeedsDisplay(true);
}

void UXFirewallTableRulesCellView::rowNeedsDisplay()
{
    // The highlight is painted by the row, behind the cell, so a changed selection means redrawing
    // the row.
    if (UXFirewallTableRowView *row = rowView())
        row->setNeedsDisplay();
}

void UXFirewallTableRulesCellView::selectAllRows()
{
    m_SelectedRows.removeAllIndexes();
    // Counts the rules and not the lines, so it works before any line exists. The second argument
    // is a length.
    if (!m_Rules.empty())
        m_SelectedRows.addIndexesInRange(0, qsizetype(m_Rules.size()));
    rowNeedsDisplay();
}

void UXFirewallTableRulesCellView::selectRow(qsizetype index)
{
    // An index out of range leaves the present selection alone instead of clearing it.
    if (index >= 0 && index < qsizetype(m_Rules.size())) {
        m_SelectedRows.removeAllIndexes();
        m_SelectedRows.addIndex(index);
    }
    rowNeedsDisplay();
}

void UXFirewallTableRulesCellView::deselectAllRows()
{
    m_SelectedRows.removeAllIndexes();
    rowNeedsDisplay();
}

void UXFirewallTableRulesCellView::deselectRow(qsizetype index)
{
    if (index >= 0)
        m_SelectedRows.removeIndex(index);
    rowNeedsDisplay();
}

// Reading can change the cell: if its row is not selected, the selected rules are forgotten first.
// Rules thus count as selected only within a selected row. A cell outside any row returns its
// selection as it stands.
KRIndexSet UXFirewallTableRulesCellView::selectedRows()
{
    UXFirewallTableRowView *row = rowView();
    if (row && !row->isSelected())
        m_SelectedRows.removeAllIndexes();
    return m_SelectedRows;
}

KRIndexSet UXFirewallTableRulesCellView::selectionAfterClick(const KRIndexSet &before, qsizetype k,
                                                            quint64 modifierFlags, int clickCount)
{
    KRIndexSet selection = before;
    const bool command = (modifierFlags & UXEventModifierFlagCommand) != 0;
    const bool shift = (modifierFlags & UXEventModifierFlagShift) != 0;
    // A double click selects just the clicked rule, whatever keys are held. Command is tested
    // before shift, so with both held the click toggles.
    if (clickCount >= 2 || (!command && !shift)) {
        selection.removeAllIndexes();
        selection.addIndex(k);
    } else if (command) {
        if (selection.contains(k))
            selection.removeIndex(k);
        else
            selection.addIndex(k);
    } else if (selection.isEmpty()) {
        // With nothing selected, shift selects from the first rule: k = 3 gives a length of 4,
        // rules 0 to 3.
        selection.addIndexesInRange(0, k + 1);
    } else {
        // Extends towards a selected rule of higher index if there is one, otherwise towards a
        // lower one. From {1, 6} with k = 4, 4 and 5 are added, giving {1, 4, 5, 6}. From {1}
        // alone, the range starts at 1 with length 4, giving 1 to 4. If k is the only selected
        // rule, nothing changes.
        const qsizetype above = selection.indexGreaterThanIndex(k);
        const qsizetype below = selection.indexLessThanIndex(k);
        if (above != KRNotFound)
            selection.addIndexesInRange(k, above - k);
        else if (below != KRNotFound)
            selection.addIndexesInRange(below, k - below + 1);
        else
            selection.addIndex(k);
    }
    return selection;
}

void UXFirewallTableRulesCellView::mouseUpAtRow(const UXEvent &event, UXFirewallRuleRowView *line)
{
    // Stays -1 for a click on the header or on a view that is not among the lines.
    m_ClickedRow = -1;
    if (line == m_HeaderView) {
        // A click on the header means the row as a whole, so no single rule stays selected.
        m_SelectedRows.removeAllIndexes();
    } else {
        const qsizetype k = m_Rows.indexOf(QPointer<UXFirewallRuleRowView>(line));
        if (k >= 0) {
            m_ClickedRow = k;
            m_SelectedRows = selectionAfterClick(m_SelectedRows, k, event.modifierFlags(), event.clickCount());
        }
    }
    rowNeedsDisplay();
    // Last, so that the delegate finds the new selection and clicked rule in place.
    _resendMouseClick(event);
}

void UXFirewallTableRulesCellView::_resendMouseClick(const UXEvent &event)
{
    // The row is selected as after a plain click, whatever was held.
    UXEvent plain = event;
    // Only shift and command cause a new event, which then carries no modifiers at all. The click
    // count is kept, so a double click still arrives as one.
    if (event.modifierFlags() & (UXEventModifierFlagShift | UXEventModifierFlagCommand))
        plain = UXEvent::mouseEventAtGlobalPosition(UXEventTypeLeftMouseUp, event.globalPosition(), 0,
                                                    event.clickCount());
    UXFirewallTableRowView *row = rowView();
    // The column is always 1, as the click came from within the rules cell.
    if (row && row->delegate())
        row->delegate()->firewallTableRowClicked(*row, 1, plain);
}

// --- UXFirewallRuleRowView -------------------------------------------------------

UXFirewallRuleRowView::UXFirewallRuleRowView(const QRectF &frame, QWidget *parent) : UXView(frame, parent) {}

void UXFirewallRuleRowView::setImage(const QImage &image)
{
    // Flipped once when set, not at each drawing; a change of direction shows only after the image
    // is set again.
    m_Image = UX::flippedByXIfDirectionIsRightToLeft(image);
    setNeedsDisplay();
}

void UXFirewallRuleRowView::setStringValue(const QString &value)
{
    m_StringValue = value;
    setNeedsDisplay();
}

QRectF UXFirewallRuleRowView::imageFrame(const QSizeF &size)
{
    return QRectF(6, (size.height() - 8) / 2, 8, 8);
}

QRectF UXFirewallRuleRowView::textFrame(const QSizeF &size, double textHeight, bool hasImage)
{
    const double y = (size.height() - textHeight) / 2;
    // Both forms leave 6 at the right: in a width of 100 the text ends at 94, starting at 21
    // beside an image and at 6 without one. The image itself ends at 14.
    return hasImage ? QRectF(21, y, size.width() - 27, textHeight) : QRectF(6, y, size.width() - 12, textHeight);
}

void UXFirewallRuleRowView::setFrame(const QRectF &frame)
{
    UXView::setFrame(frame);
    // After the base has taken the new frame, so that the tracked area matches it; entering and
    // leaving are reported by that area.
    updateTrackingAreas();
}

void UXFirewallRuleRowView::updateTrackingAreas()
{
    updateDefaultTrackingArea();
}

void UXFirewallRuleRowView::drawRect(QPainter &painter, const QRectF &)
{
    const QSizeF size = bounds().size();
    const double width = size.width();
    if (!m_Image.isNull())
        UX::drawInRect(painter, m_Image, mirrored(imageFrame(size), width), 1.0);
    // Uses the same test as the image drawing above, so the text makes room only for an image that
    // is drawn.
    const QRectF text = mirrored(textFrame(size, lineTextHeight(), !m_Image.isNull()), width);
    const QString shown = UX::truncateStringByWidth(m_StringValue, text.width(), 1, {{NSFontAttributeName, ruleFont()}});
    UX::drawString(painter, shown, text, ruleFont(), UX::velkaPreferencesControlTitleColor(),
                   (UX::uiLayoutDirectionRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void UXFirewallRuleRowView::trackInside(const UXEvent &event)
{
    // The position is checked and not assumed from the kind of event, so one handler serves
    // entering, pressing and dragging. A disabled line keeps its last value.
    if (m_Enabled)
        m_MouseInside = bounds().contains(event.locationInView(this));
}

void UXFirewallRuleRowView::mouseEntered(const UXEvent &event)
{
    trackInside(event);
}

void UXFirewallRuleRowView::mouseExited(const UXEvent &)
{
    if (m_Enabled)
        m_MouseInside = false;
}

void UXFirewallRuleRowView::mouseDown(const UXEvent &event)
{
    trackInside(event);
}

void UXFirewallRuleRowView::mouseDragged(const UXEvent &event)
{
    // Dragging off a line before release calls the click off, and dragging back restores it.
    trackInside(event);
}

void UXFirewallRuleRowView::mouseUp(const UXEvent &event)
{
    if (!m_Enabled || !m_MouseInside)
        return;
    // Cleared before the call, after which nothing of this line is used: the click reaches the
    // row's delegate, and setting new rules on the cell deletes its lines. The next press sets the
    // flag again.
    m_MouseInside = false;
    // The header line takes this path too; the cell tells it apart by its pointer. Outside a rules
    // cell the click goes nowhere.
    if (auto *cell = dynamic_cast<UXFirewallTableRulesCellView *>(superview()))
        cell->mouseUpAtRow(event, this);
}
