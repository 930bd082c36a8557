// UXFirewallPreferencesPageController: the firewall page of the preferences
// window: the firewall mode and the rules table (UXFirewallRulesTableController)
// with its add and remove buttons. A protected page: it changes nothing
// while the configuration right is not held.
//
// The table shows the rules of the firewall's configuration. Every edit made
// through it writes all rulesets back at once (one send of both lists,
// lossless: UX::setFirewallRulesets). A configuration notification reloads
// the table (collapsing its rows) unless the configuration holds exactly the
// rules the table shows: our own edits are recognised by their content, so
// a send that fails (undone in the settings model) brings the table back to
// what the firewall has, and a rule pushed from elsewhere always shows and
// is kept by the next edit.
//
// Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/shared/UXFirewallRuleset.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXTableView.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"

#include <QPointer>

#include <memory>
#include <optional>

class UXFirewallRulesTableController;

// The firewall modes of the mode pop-up (tag → mode).
int UXFirewallModeForPopUpTag(int tag);  // 0 for an unknown tag
int UXFirewallPopUpTagForMode(int mode); // -1 for an unknown mode

class UXFirewallPreferencesPageController : public UXProtectedPreferencesPageController
{
public:
    explicit UXFirewallPreferencesPageController(UXPreferencesServices services);
    ~UXFirewallPreferencesPageController() override;

    QString helpPage() const override { return QStringLiteral("firewall.html"); }
    void reset() override;
    void terminate() override;

    // Actions.
    void modeChanged();
    void addOrRemovePressed(UXControl &sender);

    // The rulesets of the configuration, and writing them.
    QList<UXFirewallRulesetPtr> rules() const;
    void setRules(const QList<UXFirewallRulesetPtr> &rules);

    UXLabel *firewallModeTitle() const { return m_FirewallModeTitle; }
    UXPopUpButton *modeSelectionPopUp() const { return m_ModeSelectionPopUp; }
    UXTableView *rulesTable() const { return m_RulesTable; }
    UXPushButton *addButton() const { return m_AddButton; }
    UXPushButton *removeButton() const { return m_RemoveButton; }
    UXView *contentViewGroup() const { return m_ContentViewGroup; }
    UXFirewallRulesTableController *tableController() const { return m_TableController.get(); }
    std::optional<bool> locked() const { return m_Locked; }

protected:
    double initialContentHeight() const override { return 430; }
    void loadContent(UXView &view) override;
    void pageDidLoad() override;
    void setLocked(bool locked) override;

private:
    // A configuration notification (ours or from elsewhere).
    void configurationChanged();

    QPointer<UXLabel> m_FirewallModeTitle;
    QPointer<UXPopUpButton> m_ModeSelectionPopUp;
    QPointer<UXTableView> m_RulesTable;
    QPointer<UXPushButton> m_AddButton;
    QPointer<UXPushButton> m_RemoveButton;
    QPointer<UXView> m_ContentViewGroup;
    std::unique_ptr<UXFirewallRulesTableController> m_TableController;
    std::optional<bool> m_Locked;
    // The page was reset (shown) once: from then on the table follows the
    // configuration; before, it stays empty and the first reset reads it.
    bool m_WasReset = false;
    KRSubscriptions m_Slots;
};
