// UXManagerController / UXManagerControllerPro: the owner of the background
// managers, which turn the core's events into notifications and sounds.
//
//   auto managers = std::make_shared<UXManagerControllerPro>(makers);
//   managers->setPopoverController(popover);   // at every core arrival: rebuilds them all
//   ...
//   managers->setPopoverController(nullptr);   // terminates them
//
// | manager              | made                              | switched by                   |
// |----------------------|-----------------------------------|-------------------------------|
// | sound                | every file-checker signal         | sound                         |
// | threat notifications | every file-checker signal         | notifications                 |
// | update reminder      | setPopoverController              | notifications                 |
// | power notifications  | setPopoverController              | notifications                 |
// | privacy protection   | the first core (maker)            | notifications                 |
// | firewall             | the first core (maker)            | none                          |
// | blocked downloads    | setPopoverController              | sound and notifications       |
//
// The flags follow the settings model's "SoundEnabled" and
// "NotificationsEnabled". The question managers are made for the first
// core and kept until setPopoverController(nullptr): they follow the
// daemon's channels themselves, and what they hold (a question on screen,
// an answer not yet delivered) outlives a new core. Every manager is
// switched with the current flags when it is made, so managers made after a reconnection work like the
// first ones; a replaced manager is terminated before its successor is made.
// While the file checker is disconnected there is no sound and no threat
// notification manager. The threat notifications and the sounds each keep
// one UXThreatNews, and the update reminders one UXUpdateFailureNews, for
// the controller's life, so what a reconnected daemon sends again, or a new
// core's updater finds again, is not announced again. Main thread only.
#pragma once

#include "base/KRSignal.h"

#include <functional>
#include <memory>

class UXAutostartManager;
class UXConfig;
class UXCorePro;
class UXNetIncidentsNotificationManager;
class UXPMNotificationManager;
class UXPopoverController;
class UXPowerAdapterState;
class UXSoundManager;
class UXThreatNews;
class UXThreatNotificationManager;
class UXUpdateFailureNews;
class UXUpdateNotificationManager;
class UXUpdateNotificationSink;

// A manager made elsewhere (the firewall's questions, the camera and
// microphone questions) as the controller sees it.
class UXBackgroundManager
{
public:
    virtual ~UXBackgroundManager();
    virtual void terminate() = 0;
    // The notification flag; managers without one ignore it.
    virtual void setEnabled(bool) {}
};

struct UXManagerMakers
{
    std::function<std::shared_ptr<UXBackgroundManager>(const std::shared_ptr<UXCorePro> &core)> makeFirewallManager;
    std::function<std::shared_ptr<UXBackgroundManager>()> makePrivacyProtectionManager;
    // Where update reminders go; empty: the shared notification centre.
    std::function<std::shared_ptr<UXUpdateNotificationSink>()> makeUpdateNotificationSink;
    // The power state the scans follow; empty: the system's.
    std::function<std::shared_ptr<UXPowerAdapterState>()> makePowerAdapterState;
};

class UXManagerController
{
public:
    UXManagerController();
    virtual ~UXManagerController();
    UXManagerController(const UXManagerController &) = delete;
    UXManagerController &operator=(const UXManagerController &) = delete;

    virtual void setPopoverController(std::shared_ptr<UXPopoverController> popoverController);
    const std::shared_ptr<UXPopoverController> &popoverController() const { return m_PopoverController; }

    virtual void setSoundManagerEnabled(bool enabled);
    virtual void setNotificationManagerEnabled(bool enabled);
    bool isSoundManagerEnabled() const { return _soundManagerEnabled; }
    bool isNotificationManagerEnabled() const { return _notificationManagerEnabled; }

    const std::shared_ptr<UXSoundManager> &soundManager() const { return m_SoundManager; }
    const std::shared_ptr<UXThreatNotificationManager> &threatNotificationManager() const
    {
        return m_ThreatNotificationManager;
    }
    const std::shared_ptr<UXUpdateNotificationManager> &updateNotificationManager() const
    {
        return m_UpdateNotificationManager;
    }
    const std::shared_ptr<UXPMNotificationManager> &pmNotificationManager() const { return m_PMNotificationManager; }

protected:
    explicit UXManagerController(UXManagerMakers makers);
    std::shared_ptr<UXCorePro> currentCore() const;
    const UXManagerMakers &makers() const { return m_Makers; }

private:
    void fileCheckChanged();
    void settingsChanged();

    UXManagerMakers m_Makers;
    std::shared_ptr<UXPopoverController> m_PopoverController;
    std::shared_ptr<UXSoundManager> m_SoundManager;
    std::shared_ptr<UXThreatNotificationManager> m_ThreatNotificationManager;
    std::shared_ptr<UXUpdateNotificationManager> m_UpdateNotificationManager;
    std::shared_ptr<UXPMNotificationManager> m_PMNotificationManager;
    std::shared_ptr<UXThreatNews> m_NotificationNews;
    std::shared_ptr<UXThreatNews> m_SoundNews;
    std::shared_ptr<UXUpdateFailureNews> m_UpdateNews;
    KRSubscriptions _filecheckSlot;
    KRSubscriptions m_SettingsSlot;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
    bool _soundManagerEnabled = false;
    bool _notificationManagerEnabled = false;
};

// The basic edition's controller: the managers of the base class, and one
// autostart manager per core, made from the core's settings record. Used by
// a basic edition; this program makes UXManagerControllerPro.
class UXManagerControllerBasic final : public UXManagerController
{
public:
    using AutostartMaker = std::function<std::shared_ptr<UXAutostartManager>(const std::shared_ptr<UXConfig> &config)>;

    explicit UXManagerControllerBasic(AutostartMaker makeAutostartManager, UXManagerMakers makers = {});
    ~UXManagerControllerBasic() override;

    // The base class's behaviour; the current autostart manager ends, and
    // with a core a new one is made from its settings record.
    void setPopoverController(std::shared_ptr<UXPopoverController> popoverController) override;
    const std::shared_ptr<UXAutostartManager> &autostartManager() const { return m_AutostartManager; }

private:
    AutostartMaker m_MakeAutostartManager;
    std::shared_ptr<UXAutostartManager> m_AutostartManager;
};

class UXManagerControllerPro final : public UXManagerController
{
public:
    explicit UXManagerControllerPro(UXManagerMakers makers = {});
    ~UXManagerControllerPro() override;

    void setPopoverController(std::shared_ptr<UXPopoverController> popoverController) override;
    void setSoundManagerEnabled(bool enabled) override;
    void setNotificationManagerEnabled(bool enabled) override;

    const std::shared_ptr<UXBackgroundManager> &firewallManager() const { return _firewallManager; }
    const std::shared_ptr<UXBackgroundManager> &privacyProtectionManager() const { return m_PrivacyProtectionManager; }
    const std::shared_ptr<UXNetIncidentsNotificationManager> &netIncidentManager() const { return _netIncidentManager; }

private:
    std::shared_ptr<UXBackgroundManager> _firewallManager;
    std::shared_ptr<UXBackgroundManager> m_PrivacyProtectionManager;
    std::shared_ptr<UXNetIncidentsNotificationManager> _netIncidentManager;
};
