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
// (not running); a component that is starting can be neither. A row whose
// component's state the daemon has never told (since the program started)
// is shown off and disabled, its line saying that the page waits for the
// service. While the configuration daemon is away, its channel made anew
// or silent, each row shows its component as the proxy last knew it (the
// proxies keep their values across channels), with its own line, greyed
// (picture, switch and text without colour, as the caption greys), and
// takes no click until the daemon answers again. A component that exited with an
// error says so in its row's line.
//
// Starting: the privileged agent is asked whether the row's kernel module
// may load; when it may, or it is loaded already (the kernel-module list),
// the start request goes (without a token). When the agent says it may not,
// the switch snaps back and a sheet says that the system does not allow the
// row's module to load; its second button opens the desktop's system
// settings, where they exist (UXPopoverKextsApprovalWarningViewController).
// A question the agent leaves unanswered, or that finds no agent, is no
// such answer: the switch snaps back and the row's line names the agent
// ("... is not answering.", "... is not running.").
//
// Stopping takes the administrator right (UXPopoverDashboardPage::
// runWithAdministratorRights): obtained when it is not held (the popover
// stays open meanwhile) and given back by the right itself 30 s after it
// was obtained, however this page is rebuilt meanwhile. The stop request
// carries the right's token.
//
// One request per row at a time: while the agent is asked (the kernel
// module, the right) or the daemon's answer is awaited, the row takes no
// clicks, its switch shows what was asked and its line says what it waits
// for ("Waiting for the configuration service…"). A request that ends
// without going (the right not obtained, the agent not answering, no
// token), that the daemon refuses or that it leaves unanswered puts the
// switch back to the component's state and says why in the row's line,
// naming who was silent ("Velka's privileged agent is not answering.",
// "Velka's configuration service is not answering."), until the next click
// or a change of the component's state; a cancelled authentication dialog
// says nothing. A request the daemon accepted leaves the switch where the
// user put it until the component's next state. Errors are logged at debug
// level. Main thread only.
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
    // What a row's request waits for.
    enum class Asking { None, KernelModule, Rights, Daemon };
    struct RowState
    {
        QPointer<UXProtectionComponentButton> button;
        QPointer<UXOnOffButton> onOff;
        bool enabled = false; // running, as shown
        Asking asking = Asking::None;
        bool asked = false; // running, as the request under way asks
        // Why the last request changed nothing, until the next one or a
        // change of the component's state.
        QString note;
    };

    KRComponent *proxy(Row row) const;
    // The configuration daemon answers (its channel ready and not silent).
    bool isAnswering() const;
    // The daemon has told the row's component's state since the start, or
    // answers now (a component it says nothing of does not run).
    bool isStateKnown(Row row) const;
    // The row's second line: the component's description, or why it waits or stopped.
    QString statusLine(Row row) const;
    bool isRunning(Row row) const;
    bool canStart(Row row) const;
    bool canStop(Row row) const;
    void reset();
    void updateRow(Row row);
    // A request went to the daemon: the row waits for its answer.
    void requestSent(Row row);
    // The daemon took the request: the row takes clicks again.
    void requestTaken(Row row);
    // A request ended without going: the row shows the state again, and why.
    void notDone(Row row, const QString &why);
    void start(Row row);
    void stop(Row row);
    // The agent's answer on the row's kernel module; with an error the
    // question failed (the agent silent or gone), which is no refusal.
    void kernelModuleAnswered(Row row, const KRErrorOpt &error, bool allowed);
    void openSystemPreferencesIfNeeded(Row row);
    // Runs block with the administrator right held and its token
    // (runWithAdministratorRights()); refused gets why not. False when there
    // is nothing to ask.
    bool getRightsIfNeededAndExecute(std::function<void()> block, RightsFailure refused = {});
    void actionDone(Row row, const KRErrorOpt &error);
    void logError(const KRError &error) const;

    RowState m_Rows[3];
    std::shared_ptr<UXPopoverKextsApprovalWarningViewController> m_SheetController;
    KRSubscriptions m_Subscriptions;
};
