/*
 * Builds, switches and ends the background managers around one core at a time.
 * setPopoverController() is the way in: it ends what belonged to the old core, stores the new
 * popover, builds the managers that need only a core and subscribes to the core's signals.
 * File-checker signals then lead to fileCheckChanged(), settings signals to settingsChanged().
 * Both flags live in the base class, and its virtual setters carry a change on to the managers a
 * derived class adds. The derived setPopoverController() versions call the base one in the middle,
 * and that order matters.
 */
#include "app/UXManagerController.h"

#include "base/KRWhileAlive.h"
#include "UX/application/UXAutostartManager.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXPowerAdapterState.h"
#include "UX/application/UXUpdateFailureNews.h"
#include "UX/application/UXUpdateNotificationManager.h"
#include "UX/notifications/UXNetIncidentsNotificationManager.h"
#include "UX/notifications/UXPMNotificationManager.h"
#include "UX/notifications/UXSoundManager.h"
#include "UX/notifications/UXThreatNotificationManager.h"
#include "UX/notifications/UXUserNotificationUpdateSink.h"
#include "UX/application/UXPopoverController.h"
#include "UX/settings/UXConfigPro.h"

// ---- UXBackgroundManager

UXBackgroundManager::~UXBackgroundManager() = default;

// ---- UXManagerController

namespace {

// Ends each manager that exists.
template <class... Managers>
void terminateEach(const Managers &...managers)
{
    ((managers ? managers->terminate() : void()), ...);
}

} // namespace

UXManagerController::UXManagerController() = default;

UXManagerController::UXManagerController(UXManagerMakers makers) : m_Makers(std::move(makers)) {}

// m_Alive goes false first, the flag that the subscribed callbacks are wrapped with, then the
// slots go, and only then the managers end, so that no signal builds a new one in between. A
// derived class's destructor has already run by now and ended its own managers.
UXManagerController::~UXManagerController()
{
    *m_Alive = false;
    _filecheckSlot.clear();
    m_SettingsSlot.clear();
    terminateEach(m_SoundManager, m_ThreatNotificationManager, m_UpdateNotificationManager, m_PMNotificationManager);
}

std::shared_ptr<UXCorePro> UXManagerController::currentCore() const
{
    // Null without a popover and also when its core is not a UXCorePro; callers treat both as
    // having no core.
    return m_PopoverController ? std::dynamic_pointer_cast<UXCorePro>(m_PopoverController->core()) : nullptr;
}

void UXManagerController::setPopoverController(std::shared_ptr<UXPopoverController> popoverController)
{
    // Read before the argument is moved into m_PopoverController, after which it is empty.
    const std::shared_ptr<UXCorePro> core =
        popoverController ? std::dynamic_pointer_cast<UXCorePro>(popoverController->core()) : nullptr;

    // Dropped before the managers end, or a late signal of the old core could make a sound or
    // threat manager again.
    _filecheckSlot.clear();
    terminateEach(m_SoundManager, m_ThreatNotificationManager, m_UpdateNotificationManager, m_PMNotificationManager);
    m_SoundManager.reset();
    m_ThreatNotificationManager.reset();
    m_UpdateNotificationManager.reset();
    m_PMNotificationManager.reset();

    m_PopoverController = std::move(popoverController);
    if (!m_PopoverController) {
        m_SettingsSlot.clear();
        return;
    }
    // The popover is kept even when its core is of another type; there are just no managers for
    // it.
    if (!core)
        return;

    // What is news is decided from the first core on, across every
    // reconnection and every core after it.
    if (!m_NotificationNews)
        m_NotificationNews = std::make_shared<UXThreatNews>(core->services().clock);
    if (!m_SoundNews)
        m_SoundNews = std::make_shared<UXThreatNews>(core->services().clock);
    if (!m_UpdateNews)
        m_UpdateNews = std::make_shared<UXUpdateFailureNews>(core->services().clock);

    // The sound and threat managers are not made in this method: they come from fileCheckChanged()
    // when this signal fires.
    _filecheckSlot += core->subscribeToFileCheck(KR::whileAlive(m_Alive, [this](const auto &) { fileCheckChanged(); }));

    const std::shared_ptr<UXConfig> config = core->config();
    auto sink = m_Makers.makeUpdateNotificationSink ? m_Makers.makeUpdateNotificationSink()
                                                    : std::make_shared<UXUserNotificationUpdateSink>();
    m_UpdateNotificationManager = UXUpdateNotificationManager::create(config, core->updater(), std::move(sink),
                                                                      core->services().clock, m_UpdateNews);
    // The last entry, which opens the popover, is bound to the popover itself and not to m_Alive,
    // as it uses nothing of this controller.
    m_PMNotificationManager = UXPMNotificationManager::create({config, core->scanner(),
                                                               m_Makers.makePowerAdapterState
                                                                   ? m_Makers.makePowerAdapterState()
                                                                   : UXPowerAdapterState::sharedPowerAdapterState(),
                                                               KR::whileAlive(m_PopoverController, [](const auto &popover) {
                                                                   popover->open();
                                                               })});
    // Made now: switched with the flags as they are, changed or not.
    m_UpdateNotificationManager->setEnabled(_notificationManagerEnabled);
    m_PMNotificationManager->setEnabled(_notificationManagerEnabled);

    // The setters do nothing when the flag is unchanged, which is why the new managers were
    // switched above. Both flags start false: with notifications on in the settings, the first
    // core's managers get false above and true here; the second core's get true above and the
    // setter returns early. The calls are virtual, so a derived class's managers follow too.
    setSoundManagerEnabled(config->soundEnabled());
    setNotificationManagerEnabled(config->notificationsEnabled());

    // One subscription: the settings model is the same for every core.
    m_SettingsSlot.clear();
    // Without the clear above, each new core would add a subscription, and one change would run
    // settingsChanged() several times.
    m_SettingsSlot += config->subscribe(KR::whileAlive(m_Alive, [this](const auto &) { settingsChanged(); }));
}

void UXManagerController::fileCheckChanged()
{
    // The core is looked up at each signal instead of being captured, so the callback does not
    // keep an old core alive.
    const std::shared_ptr<UXCorePro> core = currentCore();
    if (!core)
        return;
    // The predecessors go first: they must not answer the same registry events.
    terminateEach(m_SoundManager, m_ThreatNotificationManager);
    m_SoundManager = UXSoundManager::create(core->config(), core->threatRegistry(), core->quarantine(),
                                            core->services().clock, m_SoundNews);
    // create() can give null, which then replaces the ended manager; the flag waits in the
    // controller for the next one.
    if (m_SoundManager)
        m_SoundManager->setEnabled(_soundManagerEnabled);
    m_ThreatNotificationManager = UXThreatNotificationManager::create(core->config(), core->threatRegistry(),
                                                                      m_NotificationNews);
    if (m_ThreatNotificationManager)
        m_ThreatNotificationManager->setEnabled(_notificationManagerEnabled);
}

void UXManagerController::settingsChanged()
{
    const std::shared_ptr<UXCorePro> core = currentCore();
    if (!core)
        return;
    // The signal does not say which setting changed, so both are read again and the setters drop
    // the one that is the same.
    setSoundManagerEnabled(core->config()->soundEnabled());
    setNotificationManagerEnabled(core->config()->notificationsEnabled());
}

void UXManagerController::setSoundManagerEnabled(bool enabled)
{
    if (enabled == _soundManagerEnabled)
        return;
    // Stored even when there is no manager yet: fileCheckChanged() hands the flag to the one it
    // makes.
    _soundManagerEnabled = enabled;
    if (m_SoundManager)
        m_SoundManager->setEnabled(enabled);
}

void UXManagerController::setNotificationManagerEnabled(bool enabled)
{
    if (enabled == _notificationManagerEnabled)
        return;
    _notificationManagerEnabled = enabled;
    if (m_ThreatNotificationManager)
        m_ThreatNotificationManager->setEnabled(enabled);
    if (m_UpdateNotificationManager)
        m_UpdateNotificationManager->setEnabled(enabled);
    if (m_PMNotificationManager)
        m_PMNotificationManager->setEnabled(enabled);
}

// ---- UXManagerControllerPro

UXManagerControllerPro::UXManagerControllerPro(UXManagerMakers makers) : UXManagerController(std::move(makers)) {}

// The base destructor cannot reach these three, so they are ended here, before the base class ends
// its own.
UXManagerControllerPro::~UXManagerControllerPro()
{
    terminateEach(_firewallManager, m_PrivacyProtectionManager, _netIncidentManager);
}

UXManagerControllerBasic::UXManagerControllerBasic(AutostartMaker makeAutostartManager, UXManagerMakers makers)
    : UXManagerController(std::move(makers)), m_MakeAutostartManager(std::move(makeAutostartManager))
{
}

UXManagerControllerBasic::~UXManagerControllerBasic()
{
    if (m_AutostartManager)
        m_AutostartManager->terminate();
}

void UXManagerControllerBasic::setPopoverController(std::shared_ptr<UXPopoverController> popoverController)
{
    // The base call comes first, so that currentCore() below gives the new core and not the old
    // one.
    UXManagerController::setPopoverController(std::move(popoverController));
    if (m_AutostartManager)
        m_AutostartManager->terminate();
    m_AutostartManager.reset();
    const std::shared_ptr<UXCorePro> core = currentCore();
    // An empty maker is passed over, since calling an empty std::function throws
    // std::bad_function_call; there is then no autostart manager.
    if (core && m_MakeAutostartManager)
        m_AutostartManager = m_MakeAutostartManager(core->config());
}

void UXManagerControllerPro::setPopoverController(std::shared_ptr<UXPopoverController> popoverController)
{
    // The question managers outlive the cores: a question on screen, or an
    // answer not yet delivered, stays across the daemon's new channels.
    const bool ending = !popoverController;
    // Only a null popover ends the question managers. The test is made before the move below
    // empties the argument.
    if (ending) {
        terminateEach(_firewallManager, m_PrivacyProtectionManager);
        _firewallManager.reset();
        m_PrivacyProtectionManager.reset();
    }
    // Ended before the base call, whose setters come back to the overrides below: they find null
    // there and do not switch the old core's manager.
    terminateEach(_netIncidentManager);
    _netIncidentManager.reset();

    UXManagerController::setPopoverController(std::move(popoverController));

    const std::shared_ptr<UXCorePro> core = currentCore();
    if (!core)
        return;
    // Made once and then found set at later cores, until a null popover clears it. A maker that
    // returned null is asked again at the next core; the same goes for the firewall.
    if (!m_PrivacyProtectionManager && makers().makePrivacyProtectionManager)
        m_PrivacyProtectionManager = makers().makePrivacyProtectionManager();
    if (!_firewallManager && makers().makeFirewallManager)
        _firewallManager = makers().makeFirewallManager(core);
    _netIncidentManager = UXNetIncidentsNotificationManager::create(core->services().configD);
    // The base call has already settled the flags, so a manager made just now missed that switch
    // and gets the current values here.
    if (m_PrivacyProtectionManager)
        m_PrivacyProtectionManager->setEnabled(isNotificationManagerEnabled());
    if (_netIncidentManager) {
        _netIncidentManager->setSoundEnabled(isSoundManagerEnabled());
        _netIncidentManager->setNotificationsEnabled(isNotificationManagerEnabled());
    }
}

void UXManagerControllerPro::setSoundManagerEnabled(bool enabled)
{
    // The base returns early on an unchanged flag, but the lines after it still run, so the same
    // value can reach _netIncidentManager twice.
    UXManagerController::setSoundManagerEnabled(enabled);
    if (_netIncidentManager)
        _netIncidentManager->setSoundEnabled(enabled);
}

void UXManagerControllerPro::setNotificationManagerEnabled(bool enabled)
{
    UXManagerController::setNotificationManagerEnabled(enabled);
    // The firewall manager is left out on purpose of the flag table: its questions do not depend
    // on the notifications setting.
    if (m_PrivacyProtectionManager)
        m_PrivacyProtectionManager->setEnabled(enabled);
    if (_netIncidentManager)
        _netIncidentManager->setNotificationsEnabled(enabled);
}
