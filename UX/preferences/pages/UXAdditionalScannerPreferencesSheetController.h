// The sheets of advanced scan settings: archives, mail files and the scan
// time-out (whole seconds). UXAdditionalScannerPreferencesSheetController
// serves the file monitor: its time-out is always on (no box). The
// scanner's UXAdditionalGUIScannerPreferencesSheetController adds a box for
// the time-out (0 = none), "scan as administrator" and "pause on battery".
//
//   m_Sheet.setScannerSettings(config->sentraGuardSettings(), config->sentraGuardScanTimeout());
//   m_Sheet.beginSheetForWindow(window, [weak](const std::optional<KRScanSettings> &settings, double timeout) {
//       if (settings) ...   // Save: the settings, and the time-out to remember
//   });
//
// Filling shows the whole-second time-out, or the remembered default when
// the settings have none. The time-out lies from kMinimumTimeout to
// kMaximumTimeout seconds, as a line under the field says; a value typed
// past either end is brought to it, and once the field is left (or Save
// or the time-out box pressed) the field shows the value kept. Save takes
// what is typed in the time-out field, also without leaving it; the action
// set is passed through unchanged. Return presses Save, the default button.
// Cancel, or any other end (-1001 when the right is lost), gives nothing.
// Main thread.
#pragma once

#include "KR/scan/KRAction.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXSheetSession.h"
#include "UX/toolkit/UXStepper.h"
#include "UX/toolkit/UXTextField.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class UXConfig;

class UXAdditionalScannerPreferencesSheetController : public QObject, public UXTextFieldDelegate
{
public:
    using Completion = std::function<void(const std::optional<KRScanSettings> &settings, double timeout)>;

    UXAdditionalScannerPreferencesSheetController();
    ~UXAdditionalScannerPreferencesSheetController() override;

    virtual void setScannerSettings(const KRScanSettings &settings, double defaultTimeout);
    void beginSheetForWindow(UXBaseWindow *window, Completion completion);

    // Actions.
    virtual void ok();
    void cancel();
    void textFieldDidChanged(UXTextField &textField) override;
    void textFieldDidEndEditing(UXTextField &textField) override;

    UXBaseWindow *sheetWindow() const { return m_SheetWindow; }
    bool isShown() const { return m_Session.isOpen(); }
    UXCheckBox *scanArchivesCheckbox() const { return m_ArchivesCheckbox; }
    UXCheckBox *scanEmailFilesCheckbox() const { return m_EmailsCheckbox; }
    // Hidden in the file monitor's sheet.
    UXCheckBox *scanningTimeoutCheckbox() const { return m_TimeoutCheckbox; }
    UXTextField *timeoutTextField() const { return m_TimeoutField; }
    UXStepper *timeoutStepper() const { return m_TimeoutStepper; }
    UXLabel *timeoutRangeLabel() const { return m_TimeoutRangeLabel; }
    // The stepper's value: the field's whole value as last copied.
    int timeoutValue() const { return m_TimeoutValue; }
    UXPushButton *okButton() const { return m_OkButton; }
    UXPushButton *cancelButton() const { return m_CancelButton; }

    static constexpr int kMinimumTimeout = 1;
    static constexpr int kMaximumTimeout = 86400;
    // "From 1 to 86,400 seconds", in the user's language.
    static QString timeoutRangeText();

protected:
    struct Unbuilt
    {
    };
    // For subclasses, which call build() themselves.
    explicit UXAdditionalScannerPreferencesSheetController(Unbuilt);
    // Rows above the common ones (the GUI sheet's two boxes); y up.
    virtual double extraHeight() const { return 0; }
    virtual void buildExtraRows(UXView &content, double top) { Q_UNUSED(content); Q_UNUSED(top); }
    void setTimeoutEnabled(bool enabled);
    void build(bool timeoutBoxShown);
    void copyFieldToStepper();
    // The field's value into the stepper, then the field shows the value kept.
    void commitTimeoutField();

private:
    UXBaseWindow *m_SheetWindow = nullptr; // owned
    QPointer<UXCheckBox> m_ArchivesCheckbox;
    QPointer<UXCheckBox> m_EmailsCheckbox;
    QPointer<UXCheckBox> m_TimeoutCheckbox;
    QPointer<UXTextField> m_TimeoutField;
    QPointer<UXStepper> m_TimeoutStepper;
    QPointer<UXLabel> m_TimeoutRangeLabel;
    QPointer<UXPushButton> m_OkButton;
    QPointer<UXPushButton> m_CancelButton;
    std::optional<KRActionSet> m_ScannerActionSet;
    int m_TimeoutValue = 0;
    UXSheetSession m_Session{nullptr};
};

class UXAdditionalGUIScannerPreferencesSheetController : public UXAdditionalScannerPreferencesSheetController
{
public:
    UXAdditionalGUIScannerPreferencesSheetController();

    // The model whose "ScanAsRoot" and "ScanPauseIfWorkOnBattery" the boxes
    // show and Save stores (not owned; null: none).
    void setConfig(const std::shared_ptr<UXConfig> &config);
    void setScannerSettings(const KRScanSettings &settings, double defaultTimeout) override;
    void ok() override;
    void scanTimeoutChecked();

    UXCheckBox *startScanAsAdminCheckbox() const { return m_AdminCheckbox; }
    UXCheckBox *pauseScanOnBatteryPowerCheckbox() const { return m_BatteryCheckbox; }

protected:
    double extraHeight() const override { return 56; }
    void buildExtraRows(UXView &content, double top) override;

private:
    std::weak_ptr<UXConfig> m_Config;
    QPointer<UXCheckBox> m_AdminCheckbox;
    QPointer<UXCheckBox> m_BatteryCheckbox;
};
