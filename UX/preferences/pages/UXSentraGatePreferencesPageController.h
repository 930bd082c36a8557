// UXSentraGatePreferencesPageController: the web monitor's page, two views
// behind a switch: threat scanning (six threat kinds, unscanned objects,
// safe search, the scan time-out) and website access (twelve categories and
// the black list). Protected: every change extends the configuration right.
//
// The category set keeps bit 12 (infection sources, which has no box) as
// stored. The time-out is saved 1.5 s after the last edit. The black list is
// written only when its entries differ from the stored ones, so opening the
// page or the daemon's echo of our own change writes nothing. An address
// that is on the white list asks first (the restrict sheet); confirming
// takes that address, by value, off the white list as it is then, and adds
// it to the black list.
#pragma once

#include "base/KRSignal.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"
#include "UX/preferences/pages/UXWebAddressListDelegate.h"
#include "UX/settings/UXExclusionsModel.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXTableView.h"
#include "UX/toolkit/UXStepper.h"
#include "UX/toolkit/UXTextField.h"
#include "base/KRScheduler.h"

#include <QList>

class UXSentraGatePreferencesPageController
    : public UXProtectedPreferencesPageController,
      public UXWebAddressListDelegate<UXSentraGatePreferencesPageController, UXExclusionsModelDelegate>,
      public UXTextFieldDelegate
{
public:
    static constexpr double kTimeoutSaveDelay = 1.5;

    explicit UXSentraGatePreferencesPageController(const UXPreferencesServices &services);
    ~UXSentraGatePreferencesPageController() override;

    QString helpPage() const override { return QStringLiteral("settings_gate.html"); }
    void reset() override;
    void terminate() override;

    // The boxes as bit sets (bits 0 to 11 / 0 to 5).
    quint64 categories() const;
    void setCategories(quint64 categories);
    quint64 threats() const;
    void setThreats(quint64 threats);

    // Actions.
    void categoryChecked();
    void threatsChecked();
    void blockNotScannedObjectsChecked();
    void enableSafeSearchChecked();
    // 0 threat scanning, 1 website access.
    void contentDidSwitch();
    void showContent(int tag);
    void scanningTimeoutStepperPressed();
    void textFieldDidChanged(UXTextField &textField) override;
    void textFieldDidEndEditing(UXTextField &textField) override;
    void _updateScanningTimeoutSettings();

    const QList<UXCheckBox *> &categoryCheckboxes() const { return m_CategoryBoxes; }
    const QList<UXCheckBox *> &threatCheckboxes() const { return m_ThreatBoxes; }
    UXCheckBox *blockNotCheckedObjectsCheckbox() const { return m_BlockUncheckedBox; }
    UXCheckBox *safeSearchCheckbox() const { return m_SafeSearchBox; }
    UXTextField *scanningTimeoutField() const { return m_TimeoutField; }
    UXStepper *scanningTimeoutStepper() const { return m_TimeoutStepper; }
    // "From 1 to 3,600 seconds", under the field.
    UXLabel *scanningTimeoutRangeLabel() const { return m_TimeoutRangeLabel; }
    static constexpr int kMinimumTimeout = 1;
    static constexpr int kMaximumTimeout = 3600;
    UXPreferencesTabSwitch *contentSwitcher() const { return m_Switcher; }
    UXView *threatScaningView() const { return m_ThreatView; }
    UXView *websiteAccessView() const { return m_AccessView; }
    UXExclusionsModel &blackListModel() { return m_BlackListModel; }
    const UXPreferencesListControls &blockedWebsites() const { return m_BlackListControls; }

protected:
    double initialContentHeight() const override { return 420; }
    void loadContent(UXView &view) override;
    void pageDidLoad() override;
    void setLocked(bool locked) override;

private:
    friend UXWebAddressListDelegate;
    // The black list (UXExclusionsModelDelegate), opposite the white list.
    static constexpr auto kOpposingList = &UXConfigPro::whiteList;
    static constexpr auto kSetOpposingList = &UXConfigPro::setWhiteList;
    static constexpr auto kBeginSheet = &UXSentraGatePreferencesWarningSheetController::beginRestrictSheetForWindow;
    UXExclusionsModel &addressModel() { return m_BlackListModel; }
    UXBaseWindow *addressSheetWindow() const { return pageWindow(); }
    void writeBlackListIfChanged();
    void updateListButtons();
    void scheduleTimeoutSave();
    void applyLock();

    UXExclusionsModel m_BlackListModel;
    bool m_IsLocked = true;
    QList<UXCheckBox *> m_CategoryBoxes;
    QList<UXCheckBox *> m_ThreatBoxes;
    QPointer<UXCheckBox> m_BlockUncheckedBox;
    QPointer<UXCheckBox> m_SafeSearchBox;
    QPointer<UXTextField> m_TimeoutField;
    QPointer<UXStepper> m_TimeoutStepper;
    QPointer<UXLabel> m_TimeoutRangeLabel;
    QPointer<UXPreferencesTabSwitch> m_Switcher;
    QPointer<UXView> m_ThreatView;
    QPointer<UXView> m_AccessView;
    UXPreferencesListControls m_BlackListControls;
    int m_TimeoutValue = 0;
    KRScheduler::TimerId m_TimeoutTimer = 0;
    KRScheduler *m_TimeoutScheduler = nullptr;
    KRSubscriptions m_BlackListSubscriptions;
};
