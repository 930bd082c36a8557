#include "platform/KRSoundPlayer.h"

#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRQtSoundPlayer.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {

std::atomic<KRSoundPlayer *> g_installedSoundPlayer{nullptr};

} // namespace

KRSound::~KRSound() = default;

KRSoundPlayer::~KRSoundPlayer() = default;

KRSoundPlayer &KRSoundPlayer::current()
{
    if (KRSoundPlayer *installed = g_installedSoundPlayer.load())
        return *installed;
    // Kept for the life of the process: sounds may still play at exit.
    static KRQtSoundPlayer *system = new KRQtSoundPlayer;
    return *system;
}

KRSoundPlayer *KRSoundPlayer::install(KRSoundPlayer *player)
{
    return g_installedSoundPlayer.exchange(player);
}

QString KRSoundPlayer::resourcePathForSound(const QString &name)
{
    return QStringLiteral(":/sounds/%1.wav").arg(name);
}

// ---- KRQtSoundPlayer

namespace {

class QtSound : public KRSound
{
public:
    QtSound(QString name, const QString &path) : m_Name(std::move(name)), m_Source(QStringLiteral("qrc") + path) {}

    QString name() const override { return m_Name; }
    void play() override
    {
        // The sound system is reached, and the file loaded, on the first play
        // only: a program that never sounds never starts Qt Multimedia's
        // threads, and has none to wait for when it ends.
        if (!m_Effect) {
            m_Effect = std::make_unique<QSoundEffect>();
            m_Effect->setSource(m_Source);
        }
        m_Effect->play();
    }
    bool isPlaying() const override { return m_Effect && m_Effect->isPlaying(); }

private:
    QString m_Name;
    QUrl m_Source;
    std::unique_ptr<QSoundEffect> m_Effect;
};

} // namespace

KRQtSoundPlayer::KRQtSoundPlayer() = default;

KRQtSoundPlayer::~KRQtSoundPlayer() = default;

std::shared_ptr<KRSound> KRQtSoundPlayer::soundNamed(const QString &name)
{
    if (const auto it = m_Sounds.constFind(name); it != m_Sounds.constEnd())
        return *it;
    const QString path = resourcePathForSound(name);
    if (name.isEmpty() || !QFile::exists(path))
        return nullptr;
    auto sound = std::make_shared<QtSound>(name, path);
    m_Sounds.insert(name, sound);
    return sound;
}

// ---- KRFakeSoundPlayer

class KRFakeSoundPlayer::Sound : public KRSound
{
public:
    Sound(KRFakeSoundPlayer *player, QString name) : m_Player(player), m_Name(std::move(name)) {}

    QString name() const override { return m_Name; }
    void play() override
    {
        m_Player->m_Played.append(m_Name);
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
    auto &sound = m_Sounds[name];
    if (!sound)
        sound = std::make_shared<Sound>(this, name);
    return sound;
}
