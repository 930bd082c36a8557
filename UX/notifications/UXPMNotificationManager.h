// UXPMNotificationManager: looks after a scan that runs on battery power.
// The first time in a scan run that the scan runs, is not paused and the
// computer is off mains, it raises one notification:
//   "ScanPauseIfWorkOnBattery" on: it pauses the scan itself (a pause by
//   battery) and says "Scan paused", with "Learn more" (opens the popover);
//   off: it warns "Your Mac battery may die shortly", with "Pause" (pauses
//   the scan by battery).
// Back on mains the notification is withdrawn and a scan paused by battery
// resumes. A pause by the user withdraws it too; the end of the scan as
// well. Only one notification per run: a new run, or mains power, allows
// the next.
//
//   m_Power = UXPMNotificationManager::create({config, core->scanner(),
//                                              UXPowerAdapterState::sharedPowerAdapterState(),
//                                              [popover] { popover->open(); }});
//   m_Power->setEnabled(config->notificationsEnabled());   // starts switched off
//   ...
//   m_Power->terminate();                                   // withdraws what it shows
//
// Without a power observer the computer counts as on mains: nothing is
// paused. The switch only gates new notifications; one on screen stays.
// Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/notifications/UXUserNotification.h"

#include <functional>
#include <memory>

class UXConfig;
class UXPowerAdapterState;
class UXScanner;

class UXPMNotificationManager : public std::enable_shared_from_this<UXPMNotificationManager>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    struct Services
    {
        std::shared_ptr<UXConfig> config;        // "ScanPauseIfWorkOnBattery"
        std::shared_ptr<UXScanner> scanner;      // the core's
        std::shared_ptr<UXPowerAdapterState> power; // may be null: on mains for good
        std::function<void()> openPopover;       // "Learn more"
    };

    // Takes the present states and follows the scanner and the power state.
    static std::shared_ptr<UXPMNotificationManager> create(Services services);
    UXPMNotificationManager(Private, Services services);
    ~UXPMNotificationManager();
    UXPMNotificationManager(const UXPMNotificationManager &) = delete;
    UXPMNotificationManager &operator=(const UXPMNotificationManager &) = delete;

    // Ends both subscriptions and withdraws the notification.
    void terminate();
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled) { m_Enabled = enabled; }

    bool isStarted() const { return m_Started; }
    bool isPaused() const { return m_Paused; }
    bool isPAConnected() const { return m_PAConnected; }
    bool isNotificationAlreadyPresent() const { return m_NotificationAlreadyPresent; }
    const UXUserNotificationPtr &notification() const { return m_Notification; }

private:
    void subscribe();
    void scannerDidChange();
    void powerDidChange();
    void _started();
    void _stopped();
    void _paused();
    void _resumed();
    void _paConnected();
    void _paDisconnected();
    void _showNotificationIf();
    void _discardNotification();
    bool scanRuns() const;

    Services m_Services;
    UXUserNotificationPtr m_Notification;
    KRSubscriptions m_Slot;
    KRSubscriptions m_PMSlot;
    bool m_Started = false;
    bool m_Paused = false;
    bool m_PAConnected = true;
    bool m_NotificationAlreadyPresent = false;
    bool m_Enabled = false;
};
