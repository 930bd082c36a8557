/*
 * Hands out sounds whose play() only writes to lists the player owns, so tests read back what was
 * requested.
 */
#include "platform/KRFakeSoundPlayer.h"

class KRFakeSoundPlayer::Sound : public KRSound
{
public:
    Sound(KRFakeSoundPlayer *player, QString name) : m_Player(player), m_Name(std::move(name)) {}

    QString name() const override { return m_Name; }
    void play() override
    {
        m_Player->m_Played.append(m_Name);
        // The names form a set, so two plays of one sound end with a single finish().
        if (!m_Player->autoFinish)
            m_Player->m_Playing.insert(m_Name);
    }
    bool isPlaying() const override { return m_Player->m_Playing.contains(m_Name); }

private:
    KRFakeSoundPlayer *m_Player;
    QString m_Name;
};

KRFakeSoundPlayer::KRFakeSoundPlayer() : m_Previous(KRSoundPlayer::install(this)) {}

KRFakeSoundPlayer::~KRFakeSoundPlayer()
{
    KRSoundPlayer::install(m_Previous);
}

std::shared_ptr<KRSound> KRFakeSoundPlayer::soundNamed(const QString &name)
{
    if (!available.isEmpty() && !available.contains(name))
        return nullptr;
    // A reference to the hash's slot: filling it makes later requests share one object.
    auto &sound = m_Sounds[name];
    if (!sound)
        sound = std::make_shared<Sound>(this, name);
    return sound;
}
