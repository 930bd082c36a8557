// Used by an edition that has an autostart setting; nothing in this program makes one yet.
//
// UXAutostartManager: keeps the login item of the login launcher switched
// as an autostart setting says. This program's settings model has no
// autostart setting; an edition that has one passes its record and the
// setting's getter.
//
//   m_Autostart = UXAutostartManager::create(config, [config] { return config->autostartEnabled(); },
//                                            std::make_shared<KRAutostartLoginItems>(folder, program));
//   ...
//   m_Autostart->terminate();
//
// It follows the record's change signal (once on a later turn, then after
// every write) and sets the item each time; what becomes of that is not
// looked at. Main thread only.
#pragma once

#include "base/KRSignal.h"

#include <QString>
#include <functional>
#include <memory>

class KRLoginItems;
class UXPersistentStorage;

extern const QString UXLoginLauncherIdentifier; // "com.velka.VelkaBasic.LoginLauncher"

class UXAutostartManager : public std::enable_shared_from_this<UXAutostartManager>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using EnabledBlock = std::function<bool()>;

    // The record must outlive the manager (or its terminate()).
    static std::shared_ptr<UXAutostartManager> create(std::shared_ptr<UXPersistentStorage> settings,
                                                      EnabledBlock autostartEnabled,
                                                      std::shared_ptr<KRLoginItems> loginItems);
    UXAutostartManager(Private, std::shared_ptr<UXPersistentStorage> settings, EnabledBlock autostartEnabled,
                       std::shared_ptr<KRLoginItems> loginItems);
    ~UXAutostartManager();

    void terminate();

private:
    void settingsDidChange();

    std::shared_ptr<UXPersistentStorage> m_Settings;
    EnabledBlock m_AutostartEnabled;
    std::shared_ptr<KRLoginItems> m_LoginItems;
    KRSubscriptions m_ConfigSlot;
};
