// KRSoundPlayer: the program's own short sounds, by name, and playing them.
//
//   if (auto alert = KRSoundPlayer::current().soundNamed(QStringLiteral("alert"))) {
//       if (!alert->isPlaying())
//           alert->play();
//   }
//
// A sound is a WAV file compiled into the program as ":/sounds/<name>.wav".
// Playing is asynchronous and never fails loudly: on a computer without
// sound output a sound plays silently (isPlaying() stays false). The same
// name gives the same sound object, so "already playing" is shared by
// every holder.
//
// The system's player (KRQtSoundPlayer) uses Qt Multimedia; tests install
// KRFakeSoundPlayer, which records what was played:
//
//   KRFakeSoundPlayer sounds;               // installed until it ends
//   ...
//   EXPECT_EQ(sounds.played(), QStringList{"alert"});
//
// Main thread only.
#pragma once

#include <QString>
#include <memory>

class KRSound
{
public:
    virtual ~KRSound();
    virtual QString name() const = 0;
    virtual void play() = 0;
    virtual bool isPlaying() const = 0;
};

class KRSoundPlayer
{
public:
    virtual ~KRSoundPlayer();

    // The sound of that name, or null when the program has none.
    virtual std::shared_ptr<KRSound> soundNamed(const QString &name) = 0;

    // The installed player, or the system's when none is installed.
    static KRSoundPlayer &current();
    // Installs a player (not owned); null puts the system's back. Returns
    // the player installed before.
    static KRSoundPlayer *install(KRSoundPlayer *player);

    // Where the sound of a name is: ":/sounds/<name>.wav".
    static QString resourcePathForSound(const QString &name);
};
