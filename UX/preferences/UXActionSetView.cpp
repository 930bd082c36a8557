/*
 * Shows one row per threat type, each a label and a pop-up of the actions offered for it, and
 * edits a KRActionSet through them. The first types stay in view; the rest sit in an expandable
 * box below. Setting an action set selects each row's action. A user's change goes the other way:
 * the row's callback records the type, updates the held set and sends the control's action, after
 * which applyEditTo can copy that single edit into another set. Opening or closing the box resizes
 * the view through the box's delegate calls, with the top edge held still.
 */
#include "UX/preferences/UXActionSetView.h"

#include "base/KRWhileAlive.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// List order is row order from the top. The constructor makes a row for each type in both lists;
// the layout code looks rows up without a null check and names types 1 and 3 directly, so those
// two must keep their rows.
const QList<unsigned> kMainTypes{1, 2};
const QList<unsigned> kAdditionalTypes{3, 4, 5, 6, 7};
constexpr double kPopUpMinWidth = 120;

} // namespace

UXActionSetViewDelegate::~UXActionSetViewDelegate() = default;

// ---- UXThreatActionView

UXThreatActionView::UXThreatActionView(unsigned threatType, const QRectF &frame, QWidget *parent)
    : UXView(frame, parent), m_ThreatType(threatType)
{
    auto *label = new UXLabel(bounds());
    label->setHcenterAlignment(false);
    // The title ends against the gap before the pop-up, so the alignment flips along with the
    // mirrored frames.
    label->setAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentRight));
    label->setColor(UX::velkaThreatActionSetDisabledControlTitleColor());
    label->setFont(UX::systemFontOfSize(12));
    label->setTitle(UX::threatTypeLabel(threatType));
    addSubview(label);
    m_Label = label;
    auto *popUp = new UXPopUpButton(bounds());
    popUp->setFont(UX::systemFontOfSize(12));
    // A row starts locked, in the disabled title colour to match; setEnabled(true) switches both.
    popUp->setEnabled(false);
    addSubview(popUp);
    m_PopUpButton = popUp;
    updateContent();
    setLabelWidth(minLabelWidth(), minPopUpButtonWidth());
    setFrameSize(QSizeF(m_LabelWidth + kGap + m_PopUpWidth, minHeight()));
}

void UXThreatActionView::updateContent()
{
    // Rebuilding the menu drops the selection, so the tag is read first. The first item is the
    // default, and -1 means there was no selection to restore.
    const int selected = m_PopUpButton->selectedTag();
    m_PopUpButton->removeAllItems();
    for (unsigned code : UX::offeredThreatActions(m_ThreatType))
        m_PopUpButton->addItemWithTitle(UX::threatActionTitle(code), int(code));
    m_PopUpButton->selectItemAtIndex(0);
    if (selected != -1)
        m_PopUpButton->selectItemWithTag(selected);
}

unsigned UXThreatActionView::threatAction() const
{
    // No selection gives tag -1, which is reported as action 0.
    const int tag = m_PopUpButton->selectedTag();
    return tag > 0 ? unsigned(tag) : 0;
}

void UXThreatActionView::setThreatAction(unsigned code)
{
    // A code the row does not offer selects nothing.
    m_PopUpButton->selectItemWithTag(int(code));
}

void UXThreatActionView::setEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    m_PopUpButton->setEnabled(enabled);
    m_Label->setColor(enabled ? UX::velkaThreatActionSetControlTitleColor()
                              : UX::velkaThreatActionSetDisabledControlTitleColor());
    setNeedsDisplay();
}

double UXThreatActionView::minLabelWidth() const
{
    return std::ceil(m_Label->intrinsicContentSize().width());
}

double UXThreatActionView::minPopUpButtonWidth() const
{
    // The width is rounded up, then held to the minimum: 96.3 gives 97 and so 120, while 130.2
    // gives 131.
    return std::max(kPopUpMinWidth, std::ceil(m_PopUpButton->intrinsicContentSize().width()));
}

double UXThreatActionView::minHeight() const
{
    return std::max(m_Label->intrinsicContentSize().height(), std::max(22.0, m_PopUpButton->intrinsicContentSize().height()));
}

void UXThreatActionView::setLabelWidth(double labelWidth, double popUpButtonWidth)
{
    m_LabelWidth = labelWidth;
    m_PopUpWidth = popUpButtonWidth;
    layout();
}

double UXThreatActionView::popUpButtonOffset() const
{
    const QRectF b = bounds();
    // The same sum as in layout(), before mirroring and rounding. Label, gap and pop-up are
    // centred as one group: with 400 wide, a label of 150, a pop-up of 120 and, say, a gap of 10,
    // 120 is left over, so the group starts at 60 and the pop-up at 220.
    return b.x() + m_LabelWidth + kGap + (b.width() - m_LabelWidth - m_PopUpWidth - kGap) * 0.5;
}

void UXThreatActionView::layout()
{
    const QRectF b = bounds();
    const double lh = m_Label->intrinsicContentSize().height();
    const double ph = std::max(22.0, m_PopUpButton->intrinsicContentSize().height());
    const double x = b.x() + (b.width() - m_LabelWidth - m_PopUpWidth - kGap) * 0.5;
    m_Label->setFrame(UXGRCeilRect(
        invertLayoutRectIfDirectionIsRightToLeft(QRectF(x, b.y() + (b.height() - lh) * 0.5, m_LabelWidth, lh))));
    m_PopUpButton->setFrame(UXGRCeilRect(invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(x + m_LabelWidth + kGap, b.y() + (b.height() - ph) * 0.5, m_PopUpWidth, ph))));
}

// ---- UXActionSetView

UXActionSetView::UXActionSetView(const QRectF &frame, QWidget *parent) : UXControl(frame, parent)
{
    auto *main = new UXView(QRectF(0, 0, frame.width(), 10));
    auto *additional = new UXView(QRectF(0, 0, frame.width(), 10));
    double labelWidth = 0;
    double popUpWidth = 0;
    for (unsigned type : kMainTypes + kAdditionalTypes) {
        auto *row = new UXThreatActionView(type);
        (kMainTypes.contains(type) ? main : additional)->addSubview(row);
        m_Rows.insert(type, row);
        labelWidth = std::max(labelWidth, row->minLabelWidth());
        popUpWidth = std::max(popUpWidth, row->minPopUpButtonWidth());
        row->popUpButton()->setAction(KR::whileAlive(row, [this](UXThreatActionView *self, UXControl &) { rowChanged(*self); }));
    }
    // All rows take the widest label and the widest pop-up, so the columns line up across both
    // blocks. This needs a second pass, as the maxima are known only once every row exists.
    for (UXThreatActionView *row : std::as_const(m_Rows))
        row->setLabelWidth(labelWidth, popUpWidth);
    m_MainBlock = main;
    m_AdditionalBlock = additional;
    additional->setFrameSize(QSizeF(frame.width(), blockHeight(kAdditionalTypes)));
    layoutBlock(*additional, kAdditionalTypes);

    auto *box = new UXExpandableBox(QRectF(0, 0, frame.width(), 40));
    box->setTitle(UX::localizedString("Other objects"));
    box->setView(additional);
    box->setExpanded(false);
    // Set after the initial collapse, so that call cannot reach the delegate methods while
    // m_ExpandableBox is still unset.
    box->setDelegate(this);
    m_ExpandableBox = box;
    addSubview(main);
    addSubview(box);
    m_ActionSet = KRActionSet::defaultActionSet();
    setActionSet(m_ActionSet);
    setEnabled(true);
    layout();
}

UXActionSetView::~UXActionSetView()
{
    // The box is a subview and is destroyed after this destructor's body, so it must not call back
    // into a half-destroyed view.
    if (m_ExpandableBox)
        m_ExpandableBox->setDelegate(nullptr);
}

void UXActionSetView::setActionSet(const KRActionSet &set)
{
    m_ActionSet = set;
    // A newly set action set discards the recorded edit; applyEditTo then does nothing until a row
    // changes again.
    m_EditedThreatType.reset();
    for (auto it = m_Rows.cbegin(); it != m_Rows.cend(); ++it)
        it.value()->setThreatAction(UX::threatActionForThreatType(set, it.key()));
}

void UXActionSetView::applyEditTo(KRActionSet &set) const
{
    if (!m_EditedThreatType)
        return;
    // Only the type changed last is written; the other types in the caller's set stay as they
    // were.
    if (UXThreatActionView *row = m_Rows.value(*m_EditedThreatType))
        UX::setThreatAction(set, row->threatAction(), *m_EditedThreatType);
}

void UXActionSetView::rowChanged(UXThreatActionView &row)
{
    // The edit and the held set are updated before the action is sent, so a receiver that calls
    // applyEditTo at once gets the new choice.
    m_EditedThreatType = row.threatType();
    UX::setThreatAction(m_ActionSet, row.threatAction(), row.threatType());
    sendAction();
}

void UXActionSetView::setEnabled(bool enabled)
{
    // The control's own flag is not enough to skip the work: rows are created locked, so the first
    // row's state is compared too.
    if (enabled == isEnabled() && !m_Rows.isEmpty() && m_Rows.first()->isEnabled() == enabled)
        return;
    UXControl::setEnabled(enabled);
    for (UXThreatActionView *row : std::as_const(m_Rows))
        row->setEnabled(enabled);
    if (m_ExpandableBox)
        m_ExpandableBox->setEnabled(true); // the box still opens while locked
}

bool UXActionSetView::isExpanded() const
{
    return m_ExpandableBox && m_ExpandableBox->isExpanded();
}

void UXActionSetView::setExpanded(bool expanded)
{
    if (m_ExpandableBox)
        m_ExpandableBox->setExpanded(expanded);
}

double UXActionSetView::blockHeight(const QList<unsigned> &types) const
{
    double height = 0;
    for (unsigned type : types)
        height += m_Rows.value(type)->minHeight() + kRowSpacing;
    // The loop adds a spacing after every row, and the last one is taken off: two rows of 22 give
    // 44 plus one spacing.
    return types.isEmpty() ? 0 : height - kRowSpacing;
}

void UXActionSetView::layoutBlock(UXView &block, const QList<unsigned> &types)
{
    // From the bottom up in reverse order: the first type is the top row.
    double y = 0;
    for (auto it = types.crbegin(); it != types.crend(); ++it) {
        UXThreatActionView *row = m_Rows.value(*it);
        const double h = row->minHeight();
        row->setFrame(QRectF(0, y, block.bounds().width(), h));
        y += h + kRowSpacing;
    }
}

double UXActionSetView::minHeightForExpanded(bool expanded) const
{
    return blockHeight(kMainTypes) + kRowSpacing + (m_ExpandableBox ? m_ExpandableBox->minHeightForExpanded(expanded) : 0);
}

double UXActionSetView::popUpButtonOffset() const
{
    // Rows of a block share its width and the common column widths, so row 1 answers for the main
    // block. The value is current only after layout().
    return m_Rows.value(1)->popUpButtonOffset();
}

QSizeF UXActionSetView::intrinsicContentSize() const
{
    return QSizeF(bounds().width(), minHeightForExpanded(isExpanded()));
}

void UXActionSetView::heightToFit()
{
    // The top edge stays (y up).
    const QRectF f = frame();
    const double h = minHeightForExpanded(isExpanded());
    // With y up, QRectF's bottom() is the upper edge. A frame at y 100 and 80 high has it at 180;
    // growing to 120 moves y to 60 and leaves 180 in place.
    setFrame(QRectF(f.x(), f.bottom() - h, f.width(), h));
}

void UXActionSetView::layout()
{
    if (!m_MainBlock || !m_ExpandableBox)
        return;
    const QRectF b = bounds();
    const double mh = blockHeight(kMainTypes);
    m_MainBlock->setFrame(QRectF(b.x(), b.bottom() - mh, b.width(), mh));
    layoutBlock(*m_MainBlock, kMainTypes);
    m_AdditionalBlock->setFrameSize(QSizeF(b.width(), blockHeight(kAdditionalTypes)));
    layoutBlock(*m_AdditionalBlock, kAdditionalTypes);
    const double bh = m_ExpandableBox->minHeightForExpanded(m_ExpandableBox->isExpanded());
    m_ExpandableBox->setFrame(QRectF(b.x(), b.bottom() - mh - kRowSpacing - bh, b.width(), bh));
    // Read after layoutBlock, because the offset depends on the width the row has just been given.
    m_ExpandableBox->setExpandButtonOffset(m_Rows.value(3)->popUpButtonOffset());
}

void UXActionSetView::expandableBoxWillChangeExpanded(UXExpandableBox &box)
{
    // A click shows the new state here already: the page and the editor
    // grow before the rows appear.
    if (m_Delegate)
        m_Delegate->actionSetViewWillChangeExpanded(*this);
    // When closing, the flag is already false here, so the height is kept until the rows have gone
    // and the did-change call shrinks it.
    if (box.isExpanded()) {
        heightToFit();
        layout();
    }
}

void UXActionSetView::expandableBoxDidChangeExpanded(UXExpandableBox &box)
{
    Q_UNUSED(box);
    // The rows have gone (or came without a click): take the height now.
    heightToFit();
    layout();
    if (m_Delegate)
        m_Delegate->actionSetViewDidChangeExpanded(*this);
}
