/*
 * Shows Sentra Guard, Sentra Gate and the firewall as rows with a switch, and starts or stops them
 * through the configuration daemon's client. A click goes through toggle(): start() first asks the
 * agent whether the row's kernel module may load, stop() first obtains the administrator right,
 * and both then send the request and wait for actionDone(). A row's asking field says which answer
 * is awaited and holds off a second request meanwhile. Component and connection notifications end
 * in updateRow(), which redraws the row from the component's state. A module that may not load
 * brings up a sheet offering the system settings.
 */
#include "UX/popover/UXPopoverProtectionComponentsController.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRVelkaAgent.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXButtonRow.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/application/UXCore.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXProtectionComponentButton.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXSheetView.h"
#include "platform/KRKernelModules.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// What differs between the rows. The name and description are localization keys, translated where
// they are shown, not here.
struct RowInfo
{
    const char *name;
    const char *description;
    const char *imageOn;
    const char *imageOff;
    const char *kernelModule;
};

// The exit code of a component that crashed.
constexpr int kCrashedCode = 108;

// Indexed by the Row value, so the entries must stand in the order of that enum. Sentra Gate and
// the firewall name the same kernel module, so once it is loaded neither needs the system's
// permission.
const RowInfo kRowInfo[3] = {
    {UX_LOCALIZED_KEY("Sentra Guard"), UX_LOCALIZED_KEY("Scan the file system in real time"), "popover_sentra_guard_on", "popover_sentra_guard_off",
     "com.velka.kext.VelkaMonitor"},
    {UX_LOCALIZED_KEY("Sentra Gate"), UX_LOCALIZED_KEY("Monitor HTTP traffic"), "popover_sentra_gate_on", "popover_sentra_gate_off",
     "com.velka.kext.VelkaNetMonitor"},
    {UX_LOCALIZED_KEY("Firewall"), UX_LOCALIZED_KEY("Monitor network connections"), "popover_firewall_on", "popover_firewall_off",
     "com.velka.kext.VelkaNetMonitor"},
};

using Row = UXPopoverProtectionComponentsController::Row;
// The rows from top to bottom: loadView() stacks them in this order, and the loops over all rows
// use it too.
constexpr Row kRows[] = {Row::SentraGuard, Row::SentraGate, Row::Firewall};

// The desktop's settings application: the first one found on the path.
QString settingsProgram()
{
    // The order is the preference: with both gnome-control-center and systemsettings installed,
    // the first is taken.
    for (const char *name : {"gnome-control-center", "systemsettings", "systemsettings5", "xfce4-settings-manager",
                             "cinnamon-settings", "mate-control-center", "lxqt-config"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    // An empty path means that none was found; isAvailable() turns it into false and the sheet
    // then hides its open button.
    return QString();
}

} // namespace

// --- The kernel-module sheet ---------------------------------------------------------

UXPopoverKextsApprovalWarningViewController::SystemSettings &UXPopoverKextsApprovalWarningViewController::systemSettings()
{
    // One shared object, handed out by reference, so a change to its functions holds for later
    // callers too. Both functions search the path anew at each call, which is why open() checks
    // for an empty program itself.
    static SystemSettings settings{[] { return !settingsProgram().isEmpty(); },
                                   [] {
                                       const QString program = settingsProgram();
                                       // Started detached, so the settings application does not
                                       // depend on this process staying alive. A failure is logged
                                       // and not shown to the user.
                                       if (program.isEmpty() || !QProcess::startDetached(program, {}))
                                           KR_LOG_INFO(QStringLiteral("The system settings could not be opened"));
                                   }};
    return settings;
}

UXPopoverKextsApprovalWarningViewController::UXPopoverKextsApprovalWarningViewController(QString nibName,
                                                                                         QString nibBundleName)
    : UXViewController(std::move(nibName), std::move(nibBundleName))
{
}

UXSheetView *UXPopoverKextsApprovalWarningViewController::sheetView()
{
    // The cast holds because loadView() makes a UXSheetView; an override returning another view
    // would break it.
    return static_cast<UXSheetView *>(view());
}

QString UXPopoverKextsApprovalWarningViewController::messageForComponent(const QString &name)
{
    return UX::localizedString("To turn %@ on, allow its kernel module to load in the system settings, then try again.",
                               name);
}

void UXPopoverKextsApprovalWarningViewController::setComponentName(const QString &name)
{
    // Stored before view() is called: if that call loads the view, viewDidLoad() already reads the
    // new name. If the view was loaded earlier, the label is rewritten below.
    m_ComponentName = name;
    view();
    if (m_WarningMessage)
        m_WarningMessage->setTitle(messageForComponent(name));
}

UXView *UXPopoverKextsApprovalWarningViewController::loadView()
{
    const QSizeF size = UXPopoverLayout::pageSize();
    // Coordinates grow upwards: the buttons stand 30 above the bottom edge, and the message ends
    // at half the height + 26, 4 below the title's lower edge.
    auto *sheet = new UXSheetView(QRectF(QPointF(), size));
    m_WarningTitle = new UXLabel(QRectF(20, size.height() / 2 + 30, size.width() - 40, 50));
    m_WarningMessage = new UXLabel(QRectF(20, size.height() / 2 - 50, size.width() - 40, 76));
    m_CancelButton = new UXButton(QRectF(20, 30, 130, 30));
    m_OpenButton = new UXButton(QRectF(size.width() - 20 - 170, 30, 170, 30));
    // Wide enough for their titles in every language: the open button grows
    // to the left, the cancel button gives way down to its own title's width.
    m_CancelButton->setTitle(UX::localizedString("Cancel"));
    // Both titles are set here, although viewDidLoad() sets them again, because the widths below
    // are measured from them.
    m_OpenButton->setTitle(UX::localizedString("Open System Settings"));
    const double cancelFit = UX::widthToFitTitle(*m_CancelButton, 0);
    // Leaves room for two margins of 20, a gap of 10 and the cancel button's title. On a sheet 400
    // wide with a cancel title needing 90, the open button gets at most 400 - 40 - 90 - 10 = 260.
    const double openWidth =
        std::min(UX::widthToFitTitle(*m_OpenButton, 170), size.width() - 40 - cancelFit - 10);
    m_OpenButton->setFrame(QRectF(size.width() - 20 - openWidth, 30, openWidth, 30));
    // Takes what the open button leaves, up to 130, but not less than its own title. In the
    // example above the open button begins at 400 - 20 - 260 = 120, so this gives 120 - 10 - 20 =
    // 90; with an open button of 170 it gives 130.
    const double cancelWidth = std::max(cancelFit, std::min(130.0, m_OpenButton->frame().x() - 10 - 20));
    m_CancelButton->setFrameSize(QSizeF(cancelWidth, 30));
    for (UXView *view : std::initializer_list<UXView *>{m_WarningTitle, m_WarningMessage, m_CancelButton, m_OpenButton})
        sheet->addSubview(view);
    // Comes last, when the frames are final and the subviews are in the sheet.
    sheet->invertLayoutIfDirectionIsRightToLeft();
    return sheet;
}

void UXPopoverKextsApprovalWarningViewController::viewDidLoad()
{
    UXViewController::viewDidLoad();
    for (UXLabel *label : {m_WarningTitle.data(), m_WarningMessage.data()}) {
        label->setLineBreakMode(UXLineBreakByWordWrapping);
        label->setColor(Qt::white);
        label->setAlignment(UXTextAlignmentCenter);
    }
    m_WarningTitle->setFont(UX::systemFontOfSize(16));
    m_WarningTitle->setTitle(UX::localizedString("The system does not allow the kernel module to load."));
    m_WarningMessage->setFont(UX::systemFontOfSize(14));
    // The name may still be empty if the view is loaded before setComponentName(); that method
    // then replaces the text.
    m_WarningMessage->setTitle(messageForComponent(m_ComponentName));
    m_CancelButton->setTitle(UX::localizedString("Cancel"));
    m_CancelButton->setKeyEquivalent(UXKeyEquivalentEscape);
    m_OpenButton->setTitle(UX::localizedString("Open System Settings"));
    m_OpenButton->setStyle(UXButtonStyleGreen);
    m_OpenButton->setKeyEquivalent(UXKeyEquivalentReturn);
    // Asked once, when the view loads; without a settings application the sheet can just be
    // cancelled.
    m_OpenButton->setHidden(!systemSettings().isAvailable());
    m_CancelButton->setAction([this](UXControl &) { cancel(); });
    m_OpenButton->setAction([this](UXControl &) { openSystemPreferences(); });
}

// Hands the code to the closure given to beginSheet(): 0 for cancel, 1 for opening the settings.
// Does nothing when the sheet has no parent.
void UXPopoverKextsApprovalWarningViewController::end(long code)
{
    if (const auto parent = sheetView()->sheetParent())
        parent->endSheetWithReturnCode(code);
}

void UXPopoverKextsApprovalWarningViewController::cancel()
{
    end(0);
}

void UXPopoverKextsApprovalWarningViewController::openSystemPreferences()
{
    // Just ends the sheet; the settings are opened by the closure in
    // openSystemPreferencesIfNeeded() when it receives this 1.
    end(1);
}

// --- The page --------------------------------------------------------------------

UXPopoverProtectionComponentsController::UXPopoverProtectionComponentsController(
    QString nibName, QString nibBundleName, UXPopoverDashboardController &dashboard, std::shared_ptr<UXCorePro> core)
    : UXPopoverDashboardPage(std::move(nibName), nibBundleName, dashboard, std::move(core)),
      m_SheetController(std::make_shared<UXPopoverKextsApprovalWarningViewController>(
          QStringLiteral("PopoverKextsApprovalWarningView"), nibBundleName))
{
}

UXPopoverProtectionComponentsController::~UXPopoverProtectionComponentsController()
{
    terminate();
}

QString UXPopoverProtectionComponentsController::pageTitle() const
{
    return UX::localizedString("Protection Components");
}

QString UXPopoverProtectionComponentsController::kernelModuleForRow(Row row)
{
    return QString::fromLatin1(kRowInfo[row].kernelModule);
}

QString UXPopoverProtectionComponentsController::nameForRow(Row row)
{
    return UX::localizedString(QString::fromLatin1(kRowInfo[row].name));
}

void UXPopoverProtectionComponentsController::terminate()
{
    // Ends the notifications that viewDidLoad() subscribed to. Calling it again is harmless, as
    // the destructor does after an earlier terminate().
    m_Subscriptions.clear();
}

// The pointer is borrowed from the client: use it within the call and do not store it. Null
// without a client or without that component.
KRComponent *UXPopoverProtectionComponentsController::proxy(Row row) const
{
    const auto client = configD();
    if (!client)
        return nullptr;
    switch (row) {
    case SentraGuard:
        return client->macSentra().get();
    case SentraGate:
        return client->gated().get();
    case Firewall:
        return client->macFirewall().get();
    }
    return nullptr;
}

bool UXPopoverProtectionComponentsController::isRunning(Row row) const
{
    const KRComponent *component = proxy(row);
    if (!component || component->state() != KRComponentStateStarted)
        return false;
    // For Sentra Guard being started is enough. The other two must also be enabled: a started gate
    // whose isEnabled() is false shows as off.
    return row == SentraGuard || component->isEnabled();
}

bool UXPopoverProtectionComponentsController::canStart(Row row) const
{
    const auto client = configD();
    if (!client)
        return false;
    switch (row) {
    case SentraGuard:
        return client->canStartSentraGuard();
    case SentraGate:
        return client->canStartSentraGate();
    case Firewall:
        return client->canStartFirewall();
    }
    return false;
}

bool UXPopoverProtectionComponentsController::canStop(Row row) const
{
    const auto client = configD();
    if (!client)
        return false;
    switch (row) {
    case SentraGuard:
        return client->canStopSentraGuard();
    case SentraGate:
        return client->canStopSentraGate();
    case Firewall:
        return client->canStopFirewall();
    }
    return false;
}

UXView *UXPopoverProtectionComponentsController::loadView()
{
    UXView *view = UXPopoverDashboardPage::loadView();
    const QRectF body = bodyFrame();
    // Rows are laid downwards from 10 below the body's top. With a top of 300 and a row height of
    // 60 they would begin at 230, 170 and 110.
    double top = UX::maxY(body) - 10;
    for (Row row : kRows) {
        top -= UXProtectionComponentButton::kRowHeight;
        auto *button = new UXProtectionComponentButton(QRectF(body.x(), top, body.width(), UXProtectionComponentButton::kRowHeight));
        // The width follows the page and the space below the row gives way, so the rows stay at
        // the top when the page is resized.
        button->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin);
        view->addSubview(button);
        m_Rows[row].button = button;
        // Not added to the view here; viewDidLoad() puts it in its row with setSubControl().
        m_Rows[row].onOff = new UXOnOffButton(QRectF(0, 0, UXProtectionComponentButton::kSwitchWidth, UXProtectionComponentButton::kSwitchHeight));
    }
    return view;
}

void UXPopoverProtectionComponentsController::viewDidLoad()
{
    UXPopoverDashboardPage::viewDidLoad();
    // shared_from_this() needs the page to be held by a shared_ptr already, so the view must not
    // be loaded from the constructor.
    const std::weak_ptr<UXPopoverProtectionComponentsController> weak =
        std::static_pointer_cast<UXPopoverProtectionComponentsController>(shared_from_this());
    for (Row row : kRows) {
        RowState &state = m_Rows[row];
        const QString name = nameForRow(row);
        auto toggled = KR::whileAlive(this, [row](const auto &self, UXControl &) {
            self->toggle(row);
        });
        state.onOff->setTitle(name);
        state.onOff->setEnabled(true);
        state.onOff->setAction(toggled);
        state.button->setTitle(name);
        state.button->setImage(UX::uiImageNamed(QString::fromLatin1(kRowInfo[row].imageOn)));
        state.button->setSubControl(state.onOff);
        // toggle() does not read the switch, so it is moved here by hand. If the click is turned
        // away, updateRow() puts it back.
        state.button->setAction(KR::whileAlive(this, [row](const auto &self, UXControl &) {
            // A click on the row moves the switch as a click on it would.
            if (UXOnOffButton *onOff = self->m_Rows[row].onOff)
                onOff->setBoolValue(!self->m_Rows[row].enabled);
            self->toggle(row);
        }));
    }
    // Gives the rows a defined state before the first notification. Without a client it is also
    // the last word: proxy() is null, so they stay off and say that they wait for the service.
    reset();

    const auto client = configD();
    if (!client)
        return;
    // Whether the daemon answers decides every row.
    auto all = KR::whileAlive(this, [](const auto &self) {
        for (Row row : kRows)
            self->updateRow(row);
    });
    m_Subscriptions += client->waitForReady(all);
    m_Subscriptions += client->waitForDisconnect(all);
    // A suite that stops answering (its channel open) shows nothing as current.
    m_Subscriptions += client->subscribeToConnectionState(all);
    auto follow = [weak](std::initializer_list<Row> rows) {
        // The rows are copied into a QList because an initializer_list's array does not outlive
        // the call to follow(), while the handler runs much later.
        return KR::whileAlive(weak, [rows = QList<Row>(rows)](const auto &self, KRComponent *) {
            for (Row row : rows)
                self->updateRow(row);
        });
    };
    if (const auto proxy = client->macSentra())
        m_Subscriptions += proxy->subscribeToStateUpdate(follow({SentraGuard}));
    if (const auto proxy = client->gated())
        m_Subscriptions += proxy->subscribeToStateUpdate(follow({SentraGate}));
    if (const auto proxy = client->macFirewall()) {
        // The web monitor's switch lives in the firewall's configuration.
        m_Subscriptions += proxy->subscribeToStateUpdate(follow({Firewall, SentraGate}));
        // Needed beside the state updates: isRunning() also depends on isEnabled() for these two
        // rows, and that can change while the component's state does not.
        m_Subscriptions += proxy->subscribeToConfigUpdate(follow({Firewall, SentraGate}));
    }
}

// Draws the rows as off, then from the component's state. Needs loadView() to have run, since the
// controls are used unchecked. A request under way is kept, and updateRow() shows its position
// again. As enabled is false here, the note of a running component is dropped as out of date.
void UXPopoverProtectionComponentsController::reset()
{
    for (Row row : kRows) {
        RowState &state = m_Rows[row];
        state.enabled = false;
        state.button->setEnabled(false);
        state.onOff->setEnabled(false);
        state.onOff->setBoolValue(false);
        state.button->setImage(UX::uiImageNamed(QString::fromLatin1(kRowInfo[row].imageOff)));
    }
    updateRow(SentraGuard);
    updateRow(Firewall);
    updateRow(SentraGate);
}

bool UXPopoverProtectionComponentsController::isAnswering() const
{
    const auto client = configD();
    return client && client->isReady() && !client->isSilent();
}

bool UXPopoverProtectionComponentsController::isStateKnown(Row row) const
{
    // A daemon that answers and has said nothing of it: not running.
    const KRComponent *component = proxy(row);
    // While the daemon is silent, a component it has reported on before still counts as known, so
    // its row keeps the last state instead of falling back to off.
    return component && (isAnswering() || component->isStateKnown());
}

QString UXPopoverProtectionComponentsController::waitingLine()
{
    return UX::localizedString("Waiting for the service…");
}

QString UXPopoverProtectionComponentsController::exitLine(const KRError &error)
{
    // Code 108 gives the crash text, another code the general one; statusLine() has already sorted
    // out code 0.
    return error.code() == kCrashedCode ? UX::localizedString("The component has crashed")
                                        : UX::localizedString("The component has stopped with an error");
}

QString UXPopoverProtectionComponentsController::statusLine(Row row) const
{
    // The first case that applies wins: state unknown, a request's present step, the note of the
    // last failure, the component's exit error, and last the plain description.
    if (!isStateKnown(row))
        return waitingLine();
    const RowState &state = m_Rows[row];
    if (state.asking == Asking::KernelModule)
        return UX::localizedString("Checking…");
    if (state.asking == Asking::Rights)
        return waitingForRightsLine();
    if (state.asking == Asking::Daemon)
        return waitingForConfigurationServiceLine();
    if (!state.note.isEmpty())
        return state.note;
    const KRComponent *component = proxy(row);
    // A component that is starting may still carry the error of its previous run, so that error is
    // not shown during the start.
    if (component && !isRunning(row) && component->state() != KRComponentStateStarting) {
        if (const KRErrorOpt error = component->error(); error && error->code() != 0)
            return exitLine(*error);
    }
    return UX::localizedString(QString::fromLatin1(kRowInfo[row].description));
}

void UXPopoverProtectionComponentsController::updateRow(Row row)
{
    RowState &state = m_Rows[row];
    // Nothing in a row reads as current while the daemon does not answer.
    if (state.button)
        state.button->setDimmed(!isAnswering());
    // Never known: no protection shown on, and no switch that can move.
    if (!isStateKnown(row)) {
        // The switch shows off here even during a request; asking is left alone, so the request's
        // position returns once the state is known.
        state.note.clear();
        showRow(row, false, false);
    } else {
        // As last known; no click while the daemon does not answer.
        const bool running = isRunning(row);
        // Must come before showRow(), which stores running in state.enabled and would hide the
        // change.
        if (running != state.enabled)
            state.note.clear(); // said of the state before
        // showRow() moves the switch to the component's state, so the asked position is set after
        // it. When stopping a running component, running is true and asked is false: the switch
        // goes on, then off again, and stays off while waiting.
        const bool asking = state.asking != Asking::None;
        showRow(row, running, isAnswering() && !asking && (running ? canStop(row) : canStart(row)));
        // A request under way shows what was asked until its answer.
        if (asking && state.onOff)
            state.onOff->setBoolValue(state.asked);
    }
    // Comes after showRow(), which writes the plain description into the same line.
    setRowLine(row, statusLine(row));
}

void UXPopoverProtectionComponentsController::requestSent(Row row)
{
    // From here on actionDone() accepts the daemon's answer, and the row's line says that the
    // daemon is awaited.
    m_Rows[row].asking = Asking::Daemon;
    updateRow(row);
}

void UXPopoverProtectionComponentsController::requestTaken(Row row)
{
    // The switch keeps the user's position until the component's next
    // state; the row takes clicks again.
    RowState &state = m_Rows[row];
    // updateRow() is avoided here: it would set the switch from the component's state, which may
    // not have changed yet, and make it jump back. So state.enabled is still the value before the
    // request: after a start it is false, and canStart() decides whether the row takes clicks.
    state.asking = Asking::None;
    const bool usable = isAnswering() && (state.enabled ? canStop(row) : canStart(row));
    if (state.button)
        state.button->setEnabled(usable);
    if (state.onOff)
        state.onOff->setEnabled(usable);
    setRowLine(row, statusLine(row));
}

void UXPopoverProtectionComponentsController::notDone(Row row, const QString &why)
{
    RowState &state = m_Rows[row];
    // Cleared before updateRow(), so that the switch returns to the component's state instead of
    // the asked one. An empty why leaves the line to the exit error or the description. If the
    // state changed meanwhile, updateRow() drops the note.
    state.asking = Asking::None;
    state.note = why;
    updateRow(row);
}

void UXPopoverProtectionComponentsController::setRowLine(Row row, const QString &line)
{
    if (UXProtectionComponentButton *button = m_Rows[row].button)
        button->setAdditionalTitle(line);
}

void UXPopoverProtectionComponentsController::showRow(Row row, bool running, bool usable)
{
    RowState &state = m_Rows[row];
    // With the controls gone nothing is recorded either, so enabled keeps the value last shown.
    if (!state.button || !state.onOff)
        return;
    state.enabled = running;
    state.button->setAdditionalTitle(UX::localizedString(QString::fromLatin1(kRowInfo[row].description)));
    state.onOff->setBoolValue(running);
    state.button->setImage(
        UX::uiImageNamed(QString::fromLatin1(running ? kRowInfo[row].imageOn : kRowInfo[row].imageOff)));
    state.button->setEnabled(usable);
    state.onOff->setEnabled(usable);
}

void UXPopoverProtectionComponentsController::toggle(Row row)
{
    RowState &state = m_Rows[row];
    if (state.asking != Asking::None || !isAnswering()) {
        updateRow(row); // one request at a time, none unanswered: the switch shows it still
        return;
    }
    state.note.clear();
    // Taken from the state last shown, not from the switch, so a click on the row and one on the
    // switch ask for the same thing.
    state.asked = !state.enabled;
    if (state.enabled)
        stop(row);
    else
        start(row);
}

void UXPopoverProtectionComponentsController::start(Row row)
{
    const auto core = this->core();
    const auto agent = core ? core->services().agent : nullptr;
    if (!agent) {
        // Without an agent nobody can say whether the module may load. No error and not allowed
        // means that the start goes on if the module is already loaded, and otherwise the sheet
        // appears.
        kernelModuleAnswered(row, std::nullopt, false);
        return;
    }
    // Set before the agent is asked, so that a reply clears this value and is not overwritten by
    // it.
    m_Rows[row].asking = Asking::KernelModule;
    updateRow(row);
    // Replies come on the main thread; the page may be gone by then.
    agent->isKernelExtensionAllowed(kernelModuleForRow(row), KR::whileAlive(this, [row](const auto &self,
                                                                                        const KRErrorOpt &error,
                                                                                        bool allowed) {
        self->kernelModuleAnswered(row, error, allowed);
    }));
}

// Decides how a start goes on: an error without a loaded module ends it with a note, a loaded or
// allowed module sends the request to the daemon, and a refusal puts the switch back and shows the
// sheet.
void UXPopoverProtectionComponentsController::kernelModuleAnswered(Row row, const KRErrorOpt &error, bool allowed)
{
    m_Rows[row].asking = Asking::None;
    const auto core = this->core();
    const KRKernelModules &modules = core && core->services().kernelModules ? *core->services().kernelModules
                                                                            : KRKernelModules::systemModules();
    // A module that is already loaded outweighs the agent's answer: neither an error nor a refusal
    // then stops the start.
    const bool loaded = modules.loadedModules().contains(kernelModuleForRow(row));
    const auto client = configD();
    if (error && !loaded) {
        // Not asked or not answered: no word of the system's.
        logError(*error);
        notDone(row, UX::localizedAgentErrorWords(*error));
        return;
    }
    if ((loaded || allowed) && client) {
        auto done = KR::whileAlive(this, [row](const auto &self, const KRErrorOpt &error) {
            self->actionDone(row, error);
        });
        switch (row) {
        case SentraGuard:
            client->startMacSentra(done);
            break;
        case SentraGate:
            client->startGateD(done);
            break;
        case Firewall:
            client->startMacFirewall(done);
            break;
        }
        requestSent(row);
        return;
    }
    // asking is None by now, so this returns the switch to off before the sheet explains why.
    updateRow(row);
    openSystemPreferencesIfNeeded(row);
}

void UXPopoverProtectionComponentsController::openSystemPreferencesIfNeeded(Row row)
{
    // Names the component before the sheet is shown, as one sheet controller serves all three
    // rows.
    m_SheetController->setComponentName(nameForRow(row));
    // Captures nothing of the page, so it can run whether or not the page still exists.
    dashboardPage().beginSheet(m_SheetController->sheetView(), [](long code) {
        if (code == 1)
            UXPopoverKextsApprovalWarningViewController::systemSettings().open();
    });
}

void UXPopoverProtectionComponentsController::stop(Row row)
{
    // Set before the right is asked for: the block may move the row on to Daemon, and a later
    // assignment would undo that.
    m_Rows[row].asking = Asking::Rights;
    updateRow(row);
    const bool asked = getRightsIfNeededAndExecute(
        KR::whileAlive(this, [row](const auto &self) {
            // Fetched when the right has been obtained, not before, since the client may have gone
            // while the user was being asked.
            const auto client = self->configD();
            if (!client) {
                self->notDone(row, QString());
                return;
            }
            auto done = KR::whileAlive(self, [row](const auto &page, const KRErrorOpt &error) {
                page->actionDone(row, error);
            });
            switch (row) {
            case SentraGuard:
                client->stopMacSentra(done);
                break;
            case SentraGate:
                client->stopGateD(done);
                break;
            case Firewall:
                client->stopMacFirewall(done);
                break;
            }
            self->requestSent(row);
        }),
        KR::whileAlive(this, [row](const auto &self, int status, const KRErrorOpt &tokenError) {
            if (tokenError)
                self->logError(*tokenError);
            // Leaves the Rights step and puts the switch back on, with the reason in the row's
            // line.
            self->notDone(row, rightsFailureLine(status, tokenError));
        }));
    // False means that nothing was asked, so no callback will end the waiting; the row is released
    // here without a reason.
    if (!asked)
        notDone(row, QString());
}

bool UXPopoverProtectionComponentsController::getRightsIfNeededAndExecute(std::function<void()> block,
                                                                        RightsFailure refused)
{
    // Wraps refused to log the status first. KRAuthoritySuccess is not logged but is still passed
    // on, together with the error. An empty refused leaves just the log line.
    return runWithAdministratorRights(std::move(block), KR::whileAlive(this, [refused](const auto &self, int status,
                                                                                    const KRErrorOpt &error) {
        if (status != KRAuthoritySuccess)
            KR_LOG_DEBUG(QStringLiteral("%1: the administrator right was not obtained: %2")
                             .arg(KRLogUUID("UXPopoverProtectionComponentsController", &*self),
                                  KRAuthorityStatusText(status)));
        if (refused)
            refused(status, error);
    }));
}

void UXPopoverProtectionComponentsController::logError(const KRError &error) const
{
    KR_LOG_DEBUG(QStringLiteral("%1: %2").arg(KRLogUUID("UXPopoverProtectionComponentsController", this),
                                              error.description()));
}

void UXPopoverProtectionComponentsController::actionDone(Row row, const KRErrorOpt &error)
{
    // An answer counts while the row waits for the daemon; once the first has ended that wait, a
    // repeated one changes nothing.
    if (m_Rows[row].asking != Asking::Daemon)
        return;
    if (!error) {
        requestTaken(row); // the row follows the component's state
        return;
    }
    logError(*error);
    // Refused or unanswered: the switch shows the state again, and says why.
    notDone(row, UX::localizedConfigurationErrorWords(*error));
}
