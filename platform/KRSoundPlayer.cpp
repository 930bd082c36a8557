#include "platform/KRSoundPlayer.h"

#include "platform/KRQtSoundPlayer.h"

#include "platform/KRSoundEffectModule.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLibrary>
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

// Where the sound module may be: beside the program (the build tree), in
// the library folder beside the program's (an install moved as a whole),
// where it was installed, and where it was built.
QStringList soundModuleFolders()
{
    QStringList folders;
    if (QCoreApplication::instance()) {
        const QString here = QCoreApplication::applicationDirPath();
        folders << here << QDir(here).filePath(QStringLiteral("../" VK_SOUND_MODULE_LIBDIR "/velka"));
    }
    folders << QStringLiteral(VK_SOUND_MODULE_INSTALL_DIR) << QStringLiteral(VK_SOUND_MODULE_BUILD_DIR);
    return folders;
}

// The loaded module, kept for the life of the process (sounds may still
// play at exit).
QLibrary *g_soundModule = nullptr;

// The module's maker, loaded on the first call; null when no module loads.
KRSoundEffectModule::Make soundEffectMaker()
{
    static const KRSoundEffectModule::Make make = [] {
        QStringList errors;
        for (const QString &folder : soundModuleFolders()) {
            auto *library = new QLibrary(QDir(folder).filePath(QLatin1String(KRSoundEffectModule::kModuleName)));
            if (library->load()) {
                if (auto function = reinterpret_cast<KRSoundEffectModule::Make>(
                        library->resolve(KRSoundEffectModule::kMakeSymbol))) {
                    g_soundModule = library;
                    return function;
                }
                library->unload();
            }
            errors << library->errorString();
            delete library;
        }
        qWarning().noquote() << QStringLiteral("Sounds: no sound module loads; sounds are silent (%1)")
                                    .arg(errors.join(QStringLiteral("; ")));
        return KRSoundEffectModule::Make(nullptr);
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
