/*
 * Shows a row with a switch for the camera and one for the microphone, and turns clicks into
 * requests. Turning a protection on sends a whole configuration to the agent; turning it off asks
 * for administrator rights and then calls the daemon. Each row remembers its request in progress,
 * the value asked for and a note about the last failure, and those decide its text and whether it
 * can be used. Updates from the daemon move the switches, while a failed request moves its switch
 * back. The subscriptions live in one slot set that a reset replaces.
 */
#include "UX/popover/UXPopoverPrivacyProtectionPageController.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRVelkaAgent.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/vk/KRVKSchema.h"
#include "UX/application/UXCore.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXGeometry.h"

#include "schema/application.pb.h"
#include "schema/mediamonitor_config.pb.h"

namespace {

struct DeviceInfo
{
    const char *title;
    const char *additionalTitle;
    const char *imageOn;
    const char *imageOff;
};

// Indexed by the device number, so the order must match Camera, then Microphone; the test against
// 0 below relies on the same order.
constexpr DeviceInfo kDevices[] = {
    {UX_LOCALIZED_KEY("Camera"), UX_LOCALIZED_KEY("Protect access to your camera"), "popover_camera_on", "popover_camera_off"},
    {UX_LOCALIZED_KEY("Microphone"), UX_LOCALIZED_KEY("Protect access to your microphone"), "popover_microphone_on", "popover_microphone_off"},
};

bool isProtected(const vk::MacMediaMonitorConfig *config, int device)
{
    if (!config)
        return false;
    return device == 0 ? config->camera_access_protection() : config->microphone_access_protection();
}

void logError(const KRError &error)
{
    KR_LOG_DEBUG(QStringLiteral("UXPopoverPrivacyProtection error: %1").arg(error.description()));
}

} // namespace

UXPopoverPrivacyProtectionPageController::UXPopoverPrivacyProtectionPageController(
    QString nibName, QString nibBundleName, UXPopoverDashboardController &dashboard, std::shared_ptr<UXCorePro> core)
    : UXPopoverDashboardPage(std::move(nibName), std::move(nibBundleName), dashboard, std::move(core))
{
}

UXPopoverPrivacyProtectionPageController::~UXPopoverPrivacyProtectionPageController()
{
    // Inside a destructor the call resolves to this class's version, even if a subclass overrides
    // it.
    terminate();
}

QString UXPopoverPrivacyProtectionPageController::pageTitle() const
{
    return UX::localizedString("Privacy Protection");
}

void UXPopoverPrivacyProtectionPageController::terminate()
{
    m_ConfigSlot.clear();
}

UXView *UXPopoverPrivacyProtectionPageController::loadView()
{
    UXView *view = UXPopoverDashboardPage::loadView();
    const QRectF body = bodyFrame();
    // Rows are placed downwards from 10 below the top of the body: with a top edge at 400 and rows
    // 60 high, their origins would be 330 and 270.
    double top = UX::maxY(body) - 10;
    for (Row &row : m_Rows) {
        top -= UXProtectionComponentButton::kRowHeight;
        auto *button = new UXProtectionComponentButton(QRectF(body.x(), top, body.width(), UXProtectionComponentButton::kRowHeight));
        button->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin);
        view->addSubview(button);
        row.button = button;
        // Not added to the view here; it joins its row as the sub control once the view has
        // loaded.
        row.onOff = new UXOnOffButton(QRectF(0, 0, UXProtectionComponentButton::kSwitchWidth, UXProtectionComponentButton::kSwitchHeight));
    }
    return view;
}

void UXPopoverPrivacyProtectionPageController::viewDidLoad()
{
    UXPopoverDashboardPage::viewDidLoad();
    for (Device device : {Camera, Microphone}) {
        Row &row = m_Rows[device];
        const DeviceInfo &info = kDevices[device];
        const QString title = UX::localizedString(QString::fromLatin1(info.title));
        row.onOff->setTitle(title);
        row.onOff->setEnabled(true);
        row.onOff->setAction(KR::whileAlive(this, [device](const auto &self, UXControl &) {
            self->switched(device);
        }));
        row.button->setTitle(title);
        row.button->setAdditionalTitle(UX::localizedString(QString::fromLatin1(info.additionalTitle)));
        row.button->setImage(UX::uiImageNamed(QString::fromLatin1(info.imageOn)));
        row.button->setSubControl(row.onOff);
        row.button->setAction(KR::whileAlive(this, [device](const auto &self, UXControl &) {
            self->toggle(device);
        }));
    }
    // Comes last: it replaces the starting images and texts set above with those of the current
    // state.
    reset();
}

void UXPopoverPrivacyProtectionPageController::reset()
{
    // Dropped first, so a second reset does not leave each update handled twice.
    m_ConfigSlot.clear();
    view(); // loaded
    const auto client = configD();
    const auto monitor = client ? client->macMediaMonitor() : nullptr;
    const vk::MacMediaMonitorConfig *config = monitor ? monitor->appConfig() : nullptr;
    for (Device device : {Camera, Microphone}) {
        setProtectionOn(device, isProtected(config, device));
        showRowLine(device);
    }
    followConfiguration();
}

bool UXPopoverPrivacyProtectionPageController::isAnswering() const
{
    // A missing client counts as answering, so rows stay usable: turning on can still go through
    // the agent, and turning off ends in the failure path.
    const auto client = configD();
    return !client || client->isAnswering();
}

void UXPopoverPrivacyProtectionPageController::showRowLine(Device device)
{
    Row &row = m_Rows[device];
    const bool asking = row.asking != Asking::None;
    const bool usable = !asking && isAnswering();
    if (row.button) {
        row.button->setEnabled(usable);
        QString line;
        // A request in progress outranks a note, and a note outranks the standard line.
        switch (row.asking) {
        case Asking::Rights:
            line = waitingForRightsLine();
            break;
        case Asking::Agent:
            line = waitingForAgentLine();
            break;
        case Asking::Daemon:
            line = waitingForConfigurationServiceLine();
            break;
        case Asking::None:
            line = row.note.isEmpty() ? UX::localizedString(QString::fromLatin1(kDevices[device].additionalTitle))
                                      : row.note;
            break;
        }
        row.button->setAdditionalTitle(line);
    }
    if (row.onOff)
        row.onOff->setEnabled(usable);
}

void UXPopoverPrivacyProtectionPageController::waitFor(Device device, Asking asking)
{
    m_Rows[device].asking = asking;
    showRowLine(device);
}

// Ends a failed request. The switch had moved to the value asked for, so its opposite is the state
// before: asked off, it goes back to on. The request state is cleared before the line is drawn,
// otherwise the row would go on showing the waiting text and stay disabled. An empty reason brings
// back the standard line.
void UXPopoverPrivacyProtectionPageController::notDone(Device device, const QString &why)
{
    Row &row = m_Rows[device];
    row.asking = Asking::None;
    row.note = why;
    if (row.onOff)
        row.onOff->setBoolValue(!row.asked, true);
    showRowLine(device);
}

void UXPopoverPrivacyProtectionPageController::followConfiguration()
{
    const auto client = configD();
    const auto monitor = client ? client->macMediaMonitor() : nullptr;
    if (!monitor)
        return;
    // Whether the daemon answers decides whether the switches move.
    auto answering = KR::whileAlive(this, [](const auto &self) {
        self->showRowLine(Camera);
        self->showRowLine(Microphone);
    });
    m_ConfigSlot += client->waitForReady(answering);
    m_ConfigSlot += client->waitForDisconnect(answering);
    m_ConfigSlot += client->subscribeToConnectionState(answering);
    // Shows what the daemon has; never sends.
    m_ConfigSlot += monitor->subscribeToConfigUpdate(KR::whileAlive(this, [](const auto &self, KRComponent *proxy) {
        const auto *typed = dynamic_cast<KRMacMediaMonitor *>(proxy);
        if (!typed)
            return;
        const vk::MacMediaMonitorConfig *config = typed->appConfig();
        self->setProtectionOn(Camera, isProtected(config, Camera));
        self->setProtectionOn(Microphone, isProtected(config, Microphone));
    }));
}

void UXPopoverPrivacyProtectionPageController::setProtectionOn(Device device, bool on)
{
    Row &row = m_Rows[device];
    // A request under way shows what was asked until its answer.
    if (row.onOff && row.asking == Asking::None) {
        // A failure note survives an update that repeats the shown value and goes when the value
        // changes: after a failed turning on, a report of off keeps the reason, a report of on
        // removes it.
        if (!row.note.isEmpty() && row.onOff->boolValue() != on) {
            row.note.clear(); // said of the state before
            showRowLine(device);
        }
        row.onOff->setBoolValue(on, true);
    }
    // The image is not held back by a request: it takes the reported state at once, even while the
    // switch shows the value asked for.
    if (row.button)
        row.button->setImage(UX::uiImageNamed(
            QString::fromLatin1(on ? kDevices[device].imageOn : kDevices[device].imageOff)));
}

void UXPopoverPrivacyProtectionPageController::toggle(Device device)
{
    UXOnOffButton *onOff = m_Rows[device].onOff;
    if (!onOff || m_Rows[device].asking != Asking::None || !isAnswering())
        return;
    // A click on the row moves the switch as a click on it would.
    const bool enabled = !onOff->boolValue();
    onOff->setBoolValue(enabled, true);
    setProtectionEnabled(device, enabled);
}

void UXPopoverPrivacyProtectionPageController::switched(Device device)
{
    UXOnOffButton *onOff = m_Rows[device].onOff;
    if (!onOff)
        return;
    // By the time this runs the switch has already changed, so a click that cannot be served must
    // be undone, not just ignored.
    if (m_Rows[device].asking != Asking::None) {
        onOff->setBoolValue(m_Rows[device].asked, true); // one request at a time: it shows still
        return;
    }
    if (!isAnswering()) {
        onOff->setBoolValue(!onOff->boolValue(), true); // nobody to ask: it shows the state still
        return;
    }
    setProtectionEnabled(device, onOff->boolValue());
}

// Wraps the settings in the application container as an extension looked up at run time. It gives
// no value when the extension is not found or cannot be made, or when writing fails; the partial
// form of serializing does not fail on unset required fields.
std::optional<QByteArray>
UXPopoverPrivacyProtectionPageController::_configForMediaMonitorConfig(const vk::MacMediaMonitorConfig &config)
{
    const auto *extension = KR::appConfigExtensionForApplication(vk::APP_MAC_MEDIA_MONITOR);
    if (!extension)
        return std::nullopt;
    vk::AppConfig container;
    container.set_app(vk::APP_MAC_MEDIA_MONITOR);
    google::protobuf::Message *message = KR::mutableExtensionMessage(&container, extension);
    if (!message)
        return std::nullopt;
    message->CopyFrom(config);
    std::string bytes;
    if (!container.SerializePartialToString(&bytes))
        return std::nullopt;
    return QByteArray::fromStdString(bytes);
}

void UXPopoverPrivacyProtectionPageController::setProtectionEnabled(Device device, bool enabled)
{
    const auto client = configD();
    if (!m_Rows[device].note.isEmpty()) {
        m_Rows[device].note.clear();
        showRowLine(device);
    }
    // Set before any request, since both a failure and a click during the wait compute the
    // switch's position from it.
    m_Rows[device].asked = enabled;
    if (enabled) {
        const auto core = this->core();
        const auto agent = core ? core->services().agent : nullptr;
        const auto monitor = client ? client->macMediaMonitor() : nullptr;
        // A copy: the cache keeps what the daemon has until it says otherwise.
        vk::MacMediaMonitorConfig config;
        // Starting from the current configuration keeps the other device's setting: with the
        // microphone on, enabling the camera sends both as on. Without one, the other field goes
        // out at its default.
        if (monitor && monitor->appConfig())
            config.CopyFrom(*monitor->appConfig());
        if (device == Camera)
            config.set_camera_access_protection(true);
        else
            config.set_microphone_access_protection(true);
        const std::optional<QByteArray> blob = _configForMediaMonitorConfig(config);
        // No request was marked yet, so this call is still allowed to move the switch back to off.
        if (!blob || !agent) {
            setProtectionOn(device, false);
            return;
        }
        waitFor(device, Asking::Agent);
        agent->setPrivacyProtectionConfig(*blob, KR::whileAlive(this, [device](const auto &self,
                                                                               const KRErrorOpt &error) {
            if (!error) {
                self->waitFor(device, Asking::None); // the switch follows the configuration's notification
                return;
            }
            logError(*error);
            self->notDone(device, UX::localizedAgentErrorWords(*error));
        }));
        return;
    }
    // Marked before the call, so that a callback run during it is not overwritten by the waiting
    // state afterwards.
    waitFor(device, Asking::Rights);
    const bool asked = _getRightsIfNeededAndExecute(
        KR::whileAlive(this, [device](const auto &self) {
            // Fetched again, because the client may have gone or changed while the rights were
            // being asked for.
            const auto client = self->configD();
            if (!client) {
                self->notDone(device, QString());
                return;
            }
            self->waitFor(device, Asking::Daemon);
            auto done = KR::whileAlive(self, [device](const auto &page, const KRErrorOpt &error) {
                if (!error) {
                    page->waitFor(device, Asking::None);
                    return;
                }
                logError(*error);
                page->notDone(device, UX::localizedConfigurationErrorWords(*error));
            });
            if (device == Camera)
                client->setCameraAccessProtection(false, done);
            else
                client->setMicrophoneAccessProtection(false, done);
        }),
        KR::whileAlive(this, [device](const auto &self, int status, const KRErrorOpt &tokenError) {
            self->notDone(device, rightsFailureLine(status, tokenError));
        }));
    // A false result releases the row at once, with the standard line and the switch back on.
    if (!asked)
        notDone(device, QString());
}

bool UXPopoverPrivacyProtectionPageController::_getRightsIfNeededAndExecute(std::function<void()> block,
                                                                           RightsFailure refused)
{
    // Logs the failure before passing it on; the caller's handler may be empty, and the success
    // block goes through unchanged.
    return runWithAdministratorRights(std::move(block), [refused](int status, const KRErrorOpt &error) {
        if (error)
            KR_LOG_DEBUG(QStringLiteral("UXPopoverPrivacyProtection error : %1error").arg(error->description()));
        else
            KR_LOG_DEBUG(QStringLiteral("UXPopoverPrivacyProtection: the administrator right was not obtained: %1")
                             .arg(KRAuthorityStatusText(status)));
        if (refused)
            refused(status, error);
    });
}
