// UXActionSetView: the threat-action editor of the scanner and file-monitor
// pages: one row per threat type, a label ("Infected:", ...) and a pop-up of
// the actions offered for that type. Types 1 and 2 are always shown; types 3
// to 7 sit in the collapsible "Other objects" box (collapsed at first).
//
//   auto *editor = new UXActionSetView(QRectF(20, 60, 560, 120));
//   editor->setActionSet(settings.actionSet().value_or(KRActionSet::defaultActionSet()));
//   editor->setTarget(this, &Page::actionSetChanged);      // after every pop-up change
//   editor->setDelegate(this);                             // before and after the box changes
//
//   void Page::actionSetChanged()   // only the row the user changed
//   {
//       KRActionSet stored = ...current settings...;
//       editor->applyEditTo(stored);
//   }
//
// The editor starts from the action set it is given and changes only the
// edited row: actionSet() is that set with the user's edits, so actions that
// no pop-up offers (a suspicious object cured, adware restored) survive. A
// code that a row does not offer shows no selection in its pop-up. The
// infection row also sets the incurable action. Pairs of label and pop-up
// are centred in their rows, labels right-aligned (left-aligned and to the
// right of their pop-ups in a right-to-left interface). Main thread.
#pragma once

#include "UX/buttons/UXPopUpButton.h"
#include "UX/preferences/UXThreatAction.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXControl.h"
#include "UX/toolkit/UXExpandableBox.h"

#include <QMap>
#include <QPointer>

#include <optional>

class UXActionSetView;

class UXActionSetViewDelegate
{
public:
    virtual ~UXActionSetViewDelegate();
    virtual void actionSetViewWillChangeExpanded(UXActionSetView &view) = 0;
    virtual void actionSetViewDidChangeExpanded(UXActionSetView &view) = 0;
};

// One row: a label and its pop-up.
class UXThreatActionView : public UXView
{
public:
    static constexpr double kGap = 4;

    explicit UXThreatActionView(unsigned threatType, const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    unsigned threatType() const { return m_ThreatType; }
    // The selected code (0 when none is selected).
    unsigned threatAction() const;
    void setThreatAction(unsigned code);
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled);

    UXLabel *label() const { return m_Label; }
    UXPopUpButton *popUpButton() const { return m_PopUpButton; }
    double minLabelWidth() const;
    double minPopUpButtonWidth() const;
    double minHeight() const;
    void setLabelWidth(double labelWidth, double popUpButtonWidth);
    // The x of the pop-up in the row.
    double popUpButtonOffset() const;

protected:
    void layout() override;

private:
    void updateContent();

    unsigned m_ThreatType;
    bool m_Enabled = false;
    double m_LabelWidth = 0;
    double m_PopUpWidth = 0;
    QPointer<UXLabel> m_Label;
    QPointer<UXPopUpButton> m_PopUpButton;
};

class UXActionSetView : public UXControl, public UXExpandableBoxDelegate
{
public:
    static constexpr double kRowSpacing = 4;

    explicit UXActionSetView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXActionSetView() override;

    // The given set with the user's edits since.
    KRActionSet actionSet() const { return m_ActionSet; }
    void setActionSet(const KRActionSet &set);
    // The type of the row last changed by the user (none before a change).
    std::optional<unsigned> editedThreatType() const { return m_EditedThreatType; }
    // Writes the last edited row's code into the set (nothing before an edit).
    void applyEditTo(KRActionSet &set) const;

    void setEnabled(bool enabled) override;
    bool isExpanded() const;
    void setExpanded(bool expanded);
    double minHeightForExpanded(bool expanded) const;
    double popUpButtonOffset() const;
    QSizeF intrinsicContentSize() const;
    void heightToFit();

    UXActionSetViewDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXActionSetViewDelegate *delegate) { m_Delegate = delegate; }
    UXThreatActionView *rowForThreatType(unsigned threatType) const { return m_Rows.value(threatType); }
    UXExpandableBox *expandableBox() const { return m_ExpandableBox; }

    void expandableBoxWillChangeExpanded(UXExpandableBox &box) override;
    void expandableBoxDidChangeExpanded(UXExpandableBox &box) override;

protected:
    void layout() override;

private:
    void rowChanged(UXThreatActionView &row);
    double blockHeight(const QList<unsigned> &types) const;
    void layoutBlock(UXView &block, const QList<unsigned> &types);

    KRActionSet m_ActionSet;
    std::optional<unsigned> m_EditedThreatType;
    QMap<unsigned, UXThreatActionView *> m_Rows;
    QPointer<UXView> m_MainBlock;
    QPointer<UXView> m_AdditionalBlock;
    QPointer<UXExpandableBox> m_ExpandableBox;
    UXActionSetViewDelegate *m_Delegate = nullptr;
};
