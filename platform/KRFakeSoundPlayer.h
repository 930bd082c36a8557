// KRFakeSoundPlayer: records the sounds played instead of playing them.
// Installs itself for its lifetime. With autoFinish off, a sound counts as
// playing from play() until the test calls finish().
#pragma once

#include "platform/KRSoundPlayer.h"

#include <QHash>
#include <QSet>
#include <QStringList>

class KRFakeSoundPlayer : public KRSoundPlayer
{
public:
    KRFakeSoundPlayer();
    ~KRFakeSoundPlayer() override;

    std::shared_ptr<KRSound> soundNamed(const QString &name) override;

    // The names it has (any name when empty).
    QSet<QString> available;
    // Sounds end as soon as they start (the default), or play until finish().
    bool autoFinish = true;

    // Every play, in order.
    const QStringList &played() const { return m_Played; }
    int count(const QString &name) const { return int(m_Played.count(name)); }
    void clear() { m_Played.clear(); }
    bool isPlaying(const QString &name) const { return m_Playing.contains(name); }
    void finish(const QString &name) { m_Playing.remove(name); }

private:
    class Sound;
    friend class Sound;

    KRSoundPlayer *m_Previous = nullptr;
    QHash<QString, std::shared_ptr<KRSound>> m_Sounds;
    QStringList m_Played;
    QSet<QString> m_Playing;
};
