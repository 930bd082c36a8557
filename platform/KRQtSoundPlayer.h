// KRQtSoundPlayer: the program's sounds through Qt Multimedia (a
// QSoundEffect per name, made and loaded on its first play, then kept). A
// missing file gives no sound; a missing or busy sound output makes playing
// do nothing. Main thread only.
#pragma once

#include "platform/KRSoundPlayer.h"

#include <QHash>

class KRQtSoundPlayer : public KRSoundPlayer
{
public:
    KRQtSoundPlayer();
    ~KRQtSoundPlayer() override;

    std::shared_ptr<KRSound> soundNamed(const QString &name) override;

private:
    QHash<QString, std::shared_ptr<KRSound>> m_Sounds;
};
