// The Scanner page (the on-demand scanner's own settings, not protected)
// and the Sentra Guard page (the file monitor's, protected): the action per
// threat type (UXActionSetView), and an advanced sheet of archives, mail
// files and the time-out. The scanner page also switches automatic
// actions.
//
// An edit of a pop-up changes only that row of the stored action set, read
// afresh. Expanding "Other objects" grows the page (and the window) before
// the rows appear; collapsing shrinks it after they have gone.
#pragma once

#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/preferences/UXActionSetView.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"
#include "UX/preferences/pages/UXAdditionalScannerPreferencesSheetController.h"

class UXScannerPreferencesPageController : public UXPreferencesPageControllerPro, public UXActionSetViewDelegate
{
public:
    explicit UXScannerPreferencesPageController(const UXPreferencesServices &services);

    QString helpPage() const override { return QStringLiteral("settings_scanner.html"); }
    void reset() override;

    // Actions.
    void actionSetChanged();
    void autoActionsChecked();
    void showAdvancedPreferences();
    double heightDelta() const;
    void actionSetViewWillChangeExpanded(UXActionSetView &view) override;
    void actionSetViewDidChangeExpanded(UXActionSetView &view) override;

    UXActionSetView *actionSetView() const { return m_ActionSetView; }
    UXCheckBox *autoActionsCheckbox() const { return m_AutoActionsCheckbox; }
    UXPushButton *advancedButton() const { return m_AdvancedButton; }
    UXAdditionalGUIScannerPreferencesSheetController &sheetController() { return m_SheetController; }

protected:
    double initialContentHeight() const override;
    void loadContent(UXView &view) override;
    void waitingForSendsChanged(bool waiting) override;

private:
    UXAdditionalGUIScannerPreferencesSheetController m_SheetController;
    QPointer<UXActionSetView> m_ActionSetView;
    QPointer<UXCheckBox> m_AutoActionsCheckbox;
    QPointer<UXPushButton> m_AdvancedButton;
};

class UXSentraGuardPreferencesPageController : public UXProtectedPreferencesPageController,
                                               public UXActionSetViewDelegate
{
public:
    explicit UXSentraGuardPreferencesPageController(const UXPreferencesServices &services);

    QString helpPage() const override { return QStringLiteral("settings_guard.html"); }
    void reset() override;

    // Actions.
    void actionSetChanged();
    void showAdvancedPreferences();
    double heightDelta() const;
    void actionSetViewWillChangeExpanded(UXActionSetView &view) override;
    void actionSetViewDidChangeExpanded(UXActionSetView &view) override;

    bool isLocked() const { return m_IsLocked; }
    UXActionSetView *actionSetView() const { return m_ActionSetView; }
    UXPushButton *advancedButton() const { return m_AdvancedButton; }
    UXAdditionalScannerPreferencesSheetController &sheetController() { return m_SheetController; }

protected:
    double initialContentHeight() const override;
    void loadContent(UXView &view) override;
    void setLocked(bool locked) override;

private:
    UXAdditionalScannerPreferencesSheetController m_SheetController;
    bool m_IsLocked = false;
    QPointer<UXActionSetView> m_ActionSetView;
    QPointer<UXPushButton> m_AdvancedButton;
};
