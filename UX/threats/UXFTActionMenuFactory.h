// UXFTActionMenuFactory: where every action the user takes on threats in the
// threat browser goes: a tile's split button and menu, a selection's context
// menu, the hot keys and the detail's buttons. One factory per threat tile
// view knows the window (for sheets), the registry and the settings; for
// each request it makes a short-lived holder over the threats, which works
// out the actions allowed for all of them, builds the menu, confirms Delete
// and Restore with a sheet, asks for a folder for "Restore to…", and hands
// the action to the registry (which performs it on a later turn through the
// file checker).
//
//   auto factory = std::make_shared<UXFTActionMenuFactory>(window, registry, config);
//   QMenu *menu = factory->groupActionMenuForFileThreats(selection);   // the caller owns it
//   factory->performAction(KRActionDelete, selection);                 // asks first
//   label->setText(factory->localizedAction(threat));                  // "Curing…", "Cured", "Cure"
//
// The action set is the configured scan action set at the moment a holder is
// made (none configured: the default set). A confirmation acts only when the
// user confirms; closing the sheet, or any other ending, does nothing. A
// holder lives while its menu, sheet or folder panel does. Main thread.
#pragma once

#include "KR/scan/KRAction.h"
#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QMenu;
class UXBaseWindow;
class UXConfig;
class UXFTActionMenuHolder;

// "Ignore", "Cure", "Move to quarantine", "Delete", "Restore", "Neutralize";
// empty for any other code.
QString UXLocalizedAction(unsigned action);

class UXFTActionMenuFactory : public std::enable_shared_from_this<UXFTActionMenuFactory>
{
public:
    UXFTActionMenuFactory(UXBaseWindow *window, KRFileThreatRegistry::Ptr registry, std::shared_ptr<UXConfig> config);
    ~UXFTActionMenuFactory();

    UXBaseWindow *window() const { return m_Window; }
    const KRFileThreatRegistry::Ptr &threatRegistry() const { return m_Registry; }
    const std::shared_ptr<UXConfig> &config() const { return m_Config; }
    // The configured scan action set (the default set when none is).
    KRActionSet actionSet() const;

    // The progress word, else the result word (no error), else the default
    // action's title.
    QString localizedAction(const KRFileThreat &threat) const;
    unsigned defaultAction(const KRFileThreat &threat) const;

    // New menus without a parent; the caller owns them (and with them their
    // holder).
    QMenu *actionMenuForFileThreat(const KRFileThreatPtr &threat);
    QMenu *actionMenuForFileThreatWithoutIgnoreAction(const KRFileThreatPtr &threat);
    QMenu *groupActionMenuForFileThreats(const KRFileThreatSet &threats);

    void performAction(unsigned action, const KRFileThreatSet &threats);
    void performAction(unsigned action, const KRFileThreatPtr &threat);
    void performDefaultActionToFileThreat(const KRFileThreatPtr &threat);
    void performRestoreAsActionToFileThreats(const KRFileThreatSet &threats);

    std::shared_ptr<UXFTActionMenuHolder> holderForThreats(const KRFileThreatSet &threats) const;

private:
    QPointer<UXBaseWindow> m_Window;
    KRFileThreatRegistry::Ptr m_Registry;
    std::shared_ptr<UXConfig> m_Config;
};

// A set of threats to act on (made by the factory, one per request).
class UXFTActionMenuHolder : public std::enable_shared_from_this<UXFTActionMenuHolder>
{
public:
    UXFTActionMenuHolder(KRFileThreatSet threats, UXBaseWindow *window, KRFileThreatRegistry::Ptr registry,
                         KRActionSet actionSet);

    const KRFileThreatSet &threats() const { return m_Threats; }
    const KRActionSet &actionSet() const { return m_ActionSet; }

    // The actions allowed for every threat of the set not yet final and
    // without an action under way; 0 when there is none.
    unsigned allowedActions() const;
    // New menus without a parent, owning this holder.
    QMenu *groupMenu();
    QMenu *menu();
    QMenu *menuWithoutIgnoreAction();

    void cure();
    void ignore();
    void quarantine();
    // Confirmed first.
    void remove();
    void restore();
    // Confirmed, then a folder.
    void restoreAs();
    // 1, 2, 4, 8, 16: the item above; 32: neutralize when allowed.
    void performAction(unsigned action);
    void performDefaultAction();

private:
    void perform(unsigned action, const std::optional<QString> &restorePath = std::nullopt);
    void askDelete(std::function<void()> confirmed);
    void askRestore(std::function<void()> confirmed);
    void askRestorePath(std::function<void(const QString &path)> chosen);
    void addAction(unsigned action, unsigned allowed, QMenu &menu);
    bool isQuarantine() const;
    unsigned anyDefaultAction() const;

    KRFileThreatSet m_Threats;
    QPointer<UXBaseWindow> m_Window;
    KRFileThreatRegistry::Ptr m_Registry;
    KRActionSet m_ActionSet;
};
