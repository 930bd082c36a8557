// UXPopoverPrivacyProtectionPageController: the popover page "Privacy
// Protection": a row each for the camera and the microphone with an on/off
// switch for its protection (the camera and microphone monitor,
// application 104).
//
//   m_PrivacyProtection = std::make_shared<UXPopoverPrivacyProtectionPageController>(
//       QStringLiteral("PopoverPrivacyProtection"), QString(), dashboard, core);
//
// Switching on sends the monitor's whole configuration, encoded, through
// the privileged agent (no right asked); it is built from a copy of the
// cached configuration, so a failure leaves the cache as it was, and an
// error turns the switch off again. Switching off takes the administrator
// right and its token (UXPopoverDashboardPage::runWithAdministratorRights:
// asked for when not held, with the popover kept open meanwhile, and given
// back by the right itself 30 s after it was obtained) and sends the change
// to the configuration daemon. While a switch waits (for the right, the
// agent's answer or the daemon's) its row takes no clicks and says what it
// waits for; a right not obtained (the agent not answering, refused), a
// daemon error or no answer puts the switch back and says why in the row's
// line, naming who was silent, until the next click or a change of that
// protection (a cancelled dialog says nothing). Otherwise the switches and
// the rows' pictures follow the monitor's configuration notifications,
// which never send anything. Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/popover/UXPopoverDashboardPage.h"
#include "UX/popover/UXProtectionComponentButton.h"

#include <QByteArray>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class KRConfigD;
namespace vk {
class MacMediaMonitorConfig;
}

class UXPopoverPrivacyProtectionPageController : public UXPopoverDashboardPage
{
public:
    enum Device { Camera = 0, Microphone = 1 };

    UXPopoverPrivacyProtectionPageController(QString nibName, QString nibBundleName,
                                             UXPopoverDashboardController &dashboard, std::shared_ptr<UXCorePro> core);
    ~UXPopoverPrivacyProtectionPageController() override;

    QString pageTitle() const override;
    void reset() override;
    void terminate() override;

    UXProtectionComponentButton *cameraButton() const { return m_Rows[Camera].button; }
    UXProtectionComponentButton *microphoneButton() const { return m_Rows[Microphone].button; }
    UXOnOffButton *cameraOnOffSlider() const { return m_Rows[Camera].onOff; }
    UXOnOffButton *microphoneOnOffSlider() const { return m_Rows[Microphone].onOff; }

    // The rows' actions (toggle) and the switches' (the switch's new value).
    void toggleCameraProtectionOnOff() { toggle(Camera); }
    void toggleMicrophoneProtectionOnOff() { toggle(Microphone); }
    void _toggleCameraOnOffSlider() { switched(Camera); }
    void _toggleMicrophoneOnOffSlider() { switched(Microphone); }
    void set_cameraProtectionOn(bool on) { setProtectionOn(Camera, on); }
    void set_microphoneProtectionOn(bool on) { setProtectionOn(Microphone, on); }
    void _setCameraProtectionEnabled(bool enabled) { setProtectionEnabled(Camera, enabled); }
    void _setMicrophoneProtectionEnabled(bool enabled) { setProtectionEnabled(Microphone, enabled); }

    // A configuration container of application 104 holding the monitor's
    // configuration, encoded; none without the extension.
    static std::optional<QByteArray> _configForMediaMonitorConfig(const vk::MacMediaMonitorConfig &config);
    // Runs block with the administrator right held and its token
    // (runWithAdministratorRights()); refused gets why not. False when there
    // is nothing to ask.
    bool _getRightsIfNeededAndExecute(std::function<void()> block, RightsFailure refused = {});

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    // What a switch's request waits for.
    enum class Asking { None, Rights, Agent, Daemon };
    struct Row
    {
        QPointer<UXProtectionComponentButton> button;
        QPointer<UXOnOffButton> onOff;
        Asking asking = Asking::None;
        bool asked = false; // protected, as the request under way asks
        // Why the last switch changed nothing, until the next one or a
        // change of the protection.
        QString note;
    };

    void toggle(Device device);
    void switched(Device device);
    void setProtectionOn(Device device, bool on);
    void setProtectionEnabled(Device device, bool enabled);
    void followConfiguration();
    // The row's second line (its description, what it waits for, or why
    // the last switch changed nothing) and whether it takes clicks.
    void showRowLine(Device device);
    // The configuration daemon answers (ready, not silent): the switches
    // take clicks; meanwhile they show what the daemon last said.
    bool isAnswering() const;
    // The request ended without a change: the switch shows the protection
    // as it was (on again when off was asked for), and says why.
    void notDone(Device device, const QString &why);
    void waitFor(Device device, Asking asking);

    Row m_Rows[2];
    KRSubscriptions m_ConfigSlot;
};
