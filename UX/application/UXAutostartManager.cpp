/*
 * Copies the answer of a yes/no getter onto one login item each time the settings record signals a
 * change. create() makes the subscription, each signal ends in settingsDidChange(), and
 * terminate() drops it, after which the object does nothing more.
 */
#include "UX/application/UXAutostartManager.h"

#include "base/KRWhileAlive.h"
#include "UX/settings/UXPersistentStorage.h"
#include "platform/KRLoginItems.h"

const QString UXLoginLauncherIdentifier = QStringLiteral("com.velka.VelkaBasic.LoginLauncher");

std::shared_ptr<UXAutostartManager> UXAutostartManager::create(std::shared_ptr<UXPersistentStorage> settings,
                                                               EnabledBlock autostartEnabled,
                                                               std::shared_ptr<KRLoginItems> loginItems)
{
    auto manager = std::make_shared<UXAutostartManager>(Private(), std::move(settings), std::move(autostartEnabled),
                                                        std::move(loginItems));
    if (manager->m_Settings) {
        // Subscribed here, not in the constructor, because a weak pointer needs the finished
        // shared one. The manager owns the slot, so a strong capture would keep it alive through
        // its own subscription.
        const std::weak_ptr<UXAutostartManager> weak = manager;
        manager->m_ConfigSlot += manager->m_Settings->subscribe(KR::whileAlive(weak, [](const auto &self) {
            self->settingsDidChange();
        }));
    }
    return manager;
}

UXAutostartManager::UXAutostartManager(Private, std::shared_ptr<UXPersistentStorage> settings,
                                       EnabledBlock autostartEnabled, std::shared_ptr<KRLoginItems> loginItems)
    : m_Settings(std::move(settings)), m_AutostartEnabled(std::move(autostartEnabled)),
      m_LoginItems(std::move(loginItems))
{
}

UXAutostartManager::~UXAutostartManager() = default;

void UXAutostartManager::terminate()
{
    m_ConfigSlot.clear();
}

void UXAutostartManager::settingsDidChange()
{
    // Calling an empty std::function throws, so a missing getter leaves the item untouched.
    if (m_LoginItems && m_AutostartEnabled)
        m_LoginItems->setEnabled(UXLoginLauncherIdentifier, m_AutostartEnabled());
}
