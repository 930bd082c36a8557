// UXPopoverProtectionComponentsController: the popover page of the three
// real-time protection components (file monitor "Sentra Guard", web monitor
// "Sentra Gate", application firewall "Firewall"): a row each with a
// picture, name, description and an on/off switch that shows whether the
// component runs and starts or stops it.
//
//   m_Components = std::make_shared<UXPopoverProtectionComponentsController>(
//       QStringLiteral("PopoverProtectionComponentsView"), QString(), dashboard, core);
//   parent()->registerPages({m_Components.get()});
//
// | row      | proxy       | kernel module                  | running when          |
// |----------|-------------|--------------------------------|-----------------------|
// | Guard    | macSentra   | com.velka.kext.VelkaMonitor    | started               |
// | Gate     | gated       | com.velka.kext.VelkaNetMonitor | started and enabled   |
// | Firewall | macFirewall | com.velka.kext.VelkaNetMonitor | started and enabled   |
//
// A row is enabled when its component can be stopped (running) or started
// (not running); a component that is starting can be neither. Until the
// configuration daemon is ready (and while it is away) every row is shown
// off and disabled, its line saying that the page waits for the daemon; a
// component that exited with an error says so in its row's line.
//
// Starting: the privileged agent is asked whether the row's kernel module
// may load; when it may, or it is loaded already (the kernel-module list),
// the start request goes (without a token). Otherwise the switch snaps
// back and a sheet says that the system does not allow the row's module to
// load; its second button opens the desktop's system settings, where they
// exist (UXPopoverKextsApprovalWarningViewController).
//
// Stopping takes the administrator right: obtained when it is not held
// (the popover stays open meanwhile), discarded 30 s after it was obtained
// by the right's one discard timer (UXRightsDiscardTimer), so a later
// unlock elsewhere is not cut short; refused, nothing is stopped and the
// switch snaps back. The stop request carries the right's token. Answers
// with errors are logged at debug level; the rows follow the components'
// states. Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "UX/popover/UXPopoverDashboardPage.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/popover/UXProtectionComponentButton.h"
#include "UX/toolkit/UXLabel.h"

#include <QPointer>

#include <functional>
#include <memory>

class KRComponent;
class KRConfigD;
class UXButton;
class UXLabel;
class UXOnOffButton;
class UXProtectionComponentButton;
class UXRightsDiscardTimer;
class UXSheetView;

// The sheet shown when the system does not let a component's kernel module
// load: Cancel ends it with 0, the settings button with 1.
class UXPopoverKextsApprovalWarningViewController : public UXViewController
{
public:
    // Whether the desktop's system settings can be opened, and opening them.
    struct SystemSettings
    {
        std::function<bool()> isAvailable;
        std::function<void()> open;
    };
    // The desktop's settings application, found on the path; tests set theirs.
    static SystemSettings &systemSettings();

    explicit UXPopoverKextsApprovalWarningViewController(QString nibName = QStringLiteral("PopoverKextsApprovalWarningView"),
                                                         QString nibBundleName = QString());

    UXSheetView *sheetView();
    UXLabel *warningTitle() const { return m_WarningTitle; }
    UXLabel *warningMessage() const { return m_WarningMessage; }
    UXButton *cancelButton() const { return m_CancelButton; }
    UXButton *openSystemPreferencesButton() const { return m_OpenButton; }

    // Names the component in the message.
    void setComponentName(const QString &name);
    static QString messageForComponent(const QString &name);

    void cancel();
    void openSystemPreferences();

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    void end(long code);

    QString m_ComponentName;
    QPointer<UXLabel> m_WarningTitle;
    QPointer<UXLabel> m_WarningMessage;
    QPointer<UXButton> m_CancelButton;
    QPointer<UXButton> m_OpenButton;
};

class UXPopoverProtectionComponentsController : public UXPopoverDashboardPage
{
public:
    enum Row { SentraGuard = 0, SentraGate = 1, Firewall = 2 };

    UXPopoverProtectionComponentsController(QString nibName, QString nibBundleName,
                                            UXPopoverDashboardController &dashboard, std::shared_ptr<UXCorePro> core);
    ~UXPopoverProtectionComponentsController() override;

    QString pageTitle() const override;
    void terminate() override;

    UXProtectionComponentButton *rowButton(Row row) const { return m_Rows[row].button; }
    UXOnOffButton *rowSwitch(Row row) const { return m_Rows[row].onOff; }
    bool isRowEnabled(Row row) const { return m_Rows[row].enabled; }
    const std::shared_ptr<UXPopoverKextsApprovalWarningViewController> &sheetController() const
    {
        return m_SheetController;
    }

    // A row's (or its switch's) action: stops a running component, else starts it.
    void toggle(Row row);
    // A row's look: its switch and picture say whether the component runs,
    // and the row can be used or not (the state rules pick both); its second
    // line is the component's description.
    void showRow(Row row, bool running, bool usable);
    // The row's second line in place of the component's description.
    void setRowLine(Row row, const QString &line);
    // The second line of a row that waits for the configuration daemon, and
    // of a component that exited with that error.
    static QString waitingLine();
    static QString exitLine(const KRError &error);

    static QString kernelModuleForRow(Row row);
    static QString nameForRow(Row row);

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    struct RowState
    {
        QPointer<UXProtectionComponentButton> button;
        QPointer<UXOnOffButton> onOff;
        bool enabled = false; // running, as shown
    };

    KRComponent *proxy(Row row) const;
    // The configuration daemon is there (its channel open and wired).
    bool isStateKnown() const;
    // The row's second line: the component's description, or why it waits or stopped.
    QString statusLine(Row row) const;
    bool isRunning(Row row) const;
    bool canStart(Row row) const;
    bool canStop(Row row) const;
    void reset();
    void updateRow(Row row);
    void start(Row row);
    void stop(Row row);
    void kernelModuleAnswered(Row row, bool allowed);
    void openSystemPreferencesIfNeeded(Row row);
    // Runs block with the administrator right held, obtaining it first
    // (without holding the loop) when it is not; refused is called when it
    // is not obtained. False when there is nothing to ask.
    bool getRightsIfNeededAndExecute(std::function<void()> block, std::function<void()> refused = {});
    // The row's switch shows the component's state again.
    void showRowState(Row row);
    void actionDone(const KRErrorOpt &error);

    RowState m_Rows[3];
    std::shared_ptr<UXPopoverKextsApprovalWarningViewController> m_SheetController;
    std::shared_ptr<UXRightsDiscardTimer> m_DiscardTimer;
    KRSubscriptions m_Subscriptions;
};
