// UXSoundManager: a short sound when something happens to a threat:
// "alert" when one is found, "cured" when one is cured or put in
// quarantine, "deleted" when one is deleted (also a quarantine entry).
//
//   m_Sounds = UXSoundManager::create(core->config(), core->threatRegistry(), core->quarantine(), clock);
//   m_Sounds->setEnabled(config->soundEnabled());   // starts switched off
//   ...
//   m_Sounds->terminate();
//
// Only fresh changes sound: a threat whose last action (or, before any
// action, its detection) lies 2.25 s or more in the past by the wall clock
// is ignored, so the registries' first delivery and re-announced threats
// stay silent; a threat with neither time is ignored too. One event plays
// each sound at most once ("cured" and "quarantined" are one sound), and so
// does one list that the registry takes in several parts (its sounds play
// with its last part); a sound asked for while it still plays is dropped;
// nothing plays while the settings' "SoundEnabled" is off. Sounds come from the installed
// KRSoundPlayer. The manager controller makes a new one each time the file
// checker connects and hands each the same UXThreatNews (the threat
// notifications' rule, a memory of its own): a threat's state sounds once,
// so a list sent again after a reconnection stays silent even when fresh.
// Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "KR/scan/KRFileThreatRegistry.h"

#include <memory>

class KRSound;
class KRSystemClock;
class UXConfig;
class UXThreatNews;

class UXSoundManager : public std::enable_shared_from_this<UXSoundManager>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    static constexpr double kFreshness = 2.25;

    // Null when either registry is missing. The clock gives "now".
    static std::shared_ptr<UXSoundManager> create(std::shared_ptr<UXConfig> config,
                                                  KRFileThreatRegistry::Ptr threatRegistry,
                                                  KRFileThreatRegistry::Ptr quarantine,
                                                  std::shared_ptr<KRSystemClock> clock,
                                                  std::shared_ptr<UXThreatNews> news = nullptr);
    UXSoundManager(Private, std::shared_ptr<UXConfig> config, std::shared_ptr<KRSystemClock> clock,
                   std::shared_ptr<UXThreatNews> news);
    ~UXSoundManager();
    UXSoundManager(const UXSoundManager &) = delete;
    UXSoundManager &operator=(const UXSoundManager &) = delete;

    // Ends both subscriptions.
    void terminate();
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled) { m_Enabled = enabled; }

    // The last action (else the detection) is missing or kFreshness seconds old or older.
    bool _tooOld(const KRFileThreat &threat) const;
    void _processThreatRegistryEvent(const KRFileThreatRegistryEvent &event);
    void _processQuarantineEvent(const KRFileThreatRegistryEvent &event);

private:
    void subscribe(const KRFileThreatRegistry::Ptr &threatRegistry, const KRFileThreatRegistry::Ptr &quarantine);
    void _play(const std::shared_ptr<KRSound> &sound);

    std::shared_ptr<UXConfig> m_Config;
    std::shared_ptr<KRSystemClock> m_Clock;
    std::shared_ptr<UXThreatNews> m_News;
    std::shared_ptr<KRSound> m_Detected;
    std::shared_ptr<KRSound> m_Cured;
    std::shared_ptr<KRSound> m_Quarantined; // the same sound as m_Cured
    std::shared_ptr<KRSound> m_Deleted;
    // The sounds a list merged in parts asks for, until its last part.
    struct ListSounds
    {
        bool found = false;
        bool cured = false;
        bool quarantined = false;
        bool deleted = false;
    } m_List;
    std::weak_ptr<KRFileThreatRegistry> m_ThreatRegistry;
    KRSubscriptions m_RegistrySlot;
    KRSubscriptions m_QuarantineSlot;
    bool m_Enabled = false;
};
