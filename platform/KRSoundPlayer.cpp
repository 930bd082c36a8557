#include "platform/KRSoundPlayer.h"

#include "platform/KRQtSoundPlayer.h"

#include "platform/KRLoadableModule.h"
#include "platform/KRSoundEffectModule.h"

#include <QDebug>
#include <QFile>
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

// The module's maker, loaded on the first call; null when no module loads.
KRSoundEffectModule::Make soundEffectMaker()
{
    static const KRSoundEffectModule::Make make = [] {
        QString error;
        const auto function = reinterpret_cast<KRSoundEffectModule::Make>(
            KR::moduleSymbol(KRSoundEffectModule::kModuleName, KRSoundEffectModule::kMakeSymbol, &error));
        if (!function)
            qWarning().noquote() << QStringLiteral("Sounds: no sound module loads; sounds are silent (%1)").arg(error);
        return function;
    }();
    return make;
}

class QtSound : public KRSound
{
public:
    QtSound(QString name, const QString &path) : m_Name(std::move(name)), m_Source(QStringLiteral("qrc") + path) {}

    QString name() const override { return m_Name; }
    void play() override
    {
        // The sound module (Qt Multimedia and the sound system) is loaded,
        // and the file read, on the first play only: a program that never
        // sounds holds none of it, and has no threads of it to wait for
        // when it ends.
        if (!m_Effect) {
            if (const KRSoundEffectModule::Make make = soundEffectMaker())
                m_Effect.reset(make(m_Source));
        }
        if (m_Effect)
            m_Effect->play();
    }
    bool isPlaying() const override { return m_Effect && m_Effect->isPlaying(); }

private:
    QString m_Name;
    QUrl m_Source;
    std::unique_ptr<KRSoundEffectModule::Effect> m_Effect;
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
