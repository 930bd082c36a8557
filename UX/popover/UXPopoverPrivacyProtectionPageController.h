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
// right (asked for when not held, with the popover kept open meanwhile,
// and discarded 30 s after it was obtained) and sends the change to the
// configuration daemon; a refused right puts the switch back on at once and
// sends nothing, a daemon error puts it back on. Otherwise the switches and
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
class UXRightsDiscardTimer;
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
    // False when the right was refused (the block did not run).
    // Runs block with the administrator right held, obtaining it first
    // (without holding the loop) when it is not; refused is called when it
    // is not obtained. False when there is nothing to ask.
    bool _getRightsIfNeededAndExecute(std::function<void()> block, std::function<void()> refused = {});

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    struct Row
    {
        QPointer<UXProtectionComponentButton> button;
        QPointer<UXOnOffButton> onOff;
    };

    void toggle(Device device);
    void switched(Device device);
    void setProtectionOn(Device device, bool on);
    void setProtectionEnabled(Device device, bool enabled);
    void followConfiguration();

    Row m_Rows[2];
    std::shared_ptr<UXRightsDiscardTimer> m_DiscardTimer;
    KRSubscriptions m_ConfigSlot;
};
