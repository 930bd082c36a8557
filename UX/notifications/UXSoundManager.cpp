/*
 * Turns threat events into sounds. Events of the threat registry are filtered by age and news,
 * then gathered as flags until the registry has finished merging a list, and only then played in a
 * fixed order. Removals from quarantine take a shorter path and sound at once. Both paths end in
 * one method that obeys the sound setting.
 */
#include "UX/notifications/UXSoundManager.h"

#include "base/KRWhileAlive.h"
#include "KR/scan/KRAction.h"
#include "UX/notifications/UXThreatNews.h"
#include "UX/settings/UXConfig.h"
#include "platform/KRSoundPlayer.h"
#include "platform/KRSystemClock.h"

#include <QList>

#include <utility>

std::shared_ptr<UXSoundManager> UXSoundManager::create(std::shared_ptr<UXConfig> config,
                                                       KRFileThreatRegistry::Ptr threatRegistry,
                                                       KRFileThreatRegistry::Ptr quarantine,
                                                       std::shared_ptr<KRSystemClock> clock,
                                                       std::shared_ptr<UXThreatNews> news)
{
    // Only the two registries are required. Without a config sounds count as enabled, without news
    // no threat is held back, and without a clock every threat counts as too old, which leaves the
    // manager silent.
    if (!threatRegistry || !quarantine)
        return nullptr;
    auto manager =
        std::make_shared<UXSoundManager>(Private(), std::move(config), std::move(clock), std::move(news));
    // Subscribing waits until the object is fully built, so no event can reach it half
    // constructed.
    manager->subscribe(threatRegistry, quarantine);
    return manager;
}

UXSoundManager::UXSoundManager(Private, std::shared_ptr<UXConfig> config, std::shared_ptr<KRSystemClock> clock,
                               std::shared_ptr<UXThreatNews> news)
    : m_Config(std::move(config)), m_Clock(std::move(clock)), m_News(std::move(news))
{
    KRSoundPlayer &player = KRSoundPlayer::current();
    m_Detected = player.soundNamed(QStringLiteral("alert"));
    m_Cured = player.soundNamed(QStringLiteral("cured"));
    // The same object on purpose: the duplicate test in _processThreatRegistryEvent() compares
    // pointers, and this is what joins the two sounds.
    m_Quarantined = m_Cured;
    m_Deleted = player.soundNamed(QStringLiteral("deleted"));
}

UXSoundManager::~UXSoundManager() = default;

void UXSoundManager::subscribe(const KRFileThreatRegistry::Ptr &threatRegistry,
                               const KRFileThreatRegistry::Ptr &quarantine)
{
    m_ThreatRegistry = threatRegistry;
    m_RegistrySlot += threatRegistry->subscribe(KR::whileAlive(this, [](const auto &self, KRFileThreatRegistrySlot &,
                                                                       const KRFileThreatRegistryEventPtr &event) {
        if (event)
            self->_processThreatRegistryEvent(*event);
    }));
    m_QuarantineSlot += quarantine->subscribe(KR::whileAlive(this, [](const auto &self, KRFileThreatRegistrySlot &,
                                                                     const KRFileThreatRegistryEventPtr &event) {
        if (event)
            self->_processQuarantineEvent(*event);
    }));
}

void UXSoundManager::terminate()
{
    m_RegistrySlot.clear();
    m_QuarantineSlot.clear();
}

bool UXSoundManager::_tooOld(const KRFileThreat &threat) const
{
    // A threat no action has touched yet is as fresh as its detection.
    const std::optional<QDateTime> &time = threat.lastActionTime() ? threat.lastActionTime() : threat.occurenceTime();
    // A threat whose age cannot be worked out stays silent.
    if (!time || !time->isValid() || !m_Clock)
        return true;
    const double age = double(time->msecsTo(m_Clock->currentDate())) / 1000.0;
    // An age exactly at the limit is already too old. A time ahead of the clock gives a negative
    // age and counts as fresh.
    return age >= kFreshness;
}

void UXSoundManager::_processThreatRegistryEvent(const KRFileThreatRegistryEvent &event)
{
    if (!m_Enabled) {
        // Flags gathered while enabled are dropped, so the first list after enabling again does
        // not sound for them.
        m_List = {};
        return;
    }
    const unsigned type = event.type();
    if (type != KRFileThreatRegistryEventDidAdd && type != KRFileThreatRegistryEventDidModify &&
        type != KRFileThreatRegistryEventDidRemove)
        return;
    // The parts of one list sound as one event, when the last one is in.
    bool &found = m_List.found;
    bool &cured = m_List.cured;
    bool &quarantined = m_List.quarantined;
    bool &deleted = m_List.deleted;
    for (const KRFileThreatPtr &threat : event.threats()) {
        if (_tooOld(*threat))
            continue;
        // Asked after the age test, so a stale threat is never handed to take().
        if (m_News && !m_News->take(*threat))
            continue;
        // A finished threat sounds by its last action, and other actions than these three add
        // nothing. An unfinished one counts as found only while it has no error and no action
        // under way.
        if (threat->isInFinalState()) {
            switch (threat->lastAction()) {
            case KRActionDelete:
                deleted = true;
                break;
            case KRActionQuarantine:
                quarantined = true;
                break;
            case KRActionCure:
                cured = true;
                break;
            default:
                break;
            }
        } else if (!threat->error() && threat->currentAction() == 0) {
            found = true;
        }
    }
    // While merging goes on, the flags stay in m_List for the next event. If one part sets deleted
    // and the last part sets found, the detection sound is asked for first and the deletion sound
    // second. A registry that is gone counts as not merging.
    if (const auto registry = m_ThreatRegistry.lock(); registry && registry->isMergingList())
        return;
    // Emptied before anything plays, so the next list starts with no flags set.
    const ListSounds asked = std::exchange(m_List, ListSounds());
    // In this order, each sound once: cured and quarantined are one sound.
    QList<std::shared_ptr<KRSound>> sounds;
    const auto want = [&](bool wanted, const std::shared_ptr<KRSound> &sound) {
        if (wanted && !sounds.contains(sound))
            sounds.append(sound);
    };
    want(asked.found, m_Detected);
    want(asked.cured, m_Cured);
    want(asked.quarantined, m_Quarantined);
    want(asked.deleted, m_Deleted);
    for (const auto &sound : std::as_const(sounds))
        _play(sound);
}

void UXSoundManager::_processQuarantineEvent(const KRFileThreatRegistryEvent &event)
{
    if (!m_Enabled || event.type() != KRFileThreatRegistryEventDidRemove)
        return;
    for (const KRFileThreatPtr &threat : event.threats()) {
        if (!_tooOld(*threat) && threat->isInFinalState() && threat->lastAction() == KRActionDelete) {
            // One sound answers for the whole event: ten threats deleted together are heard once.
            _play(m_Deleted);
            return;
        }
    }
}

void UXSoundManager::_play(const std::shared_ptr<KRSound> &sound)
{
    // A sound still playing is left to finish, so events in quick succession do not restart it.
    if (!sound || sound->isPlaying() || (m_Config && !m_Config->soundEnabled()))
        return;
    sound->play();
}
