// The sound module: sound effects through Qt Multimedia (QSoundEffect).
#include "platform/KRSoundEffectModule.h"

#include <QSoundEffect>

namespace {

class QtEffect final : public KRSoundEffectModule::Effect
{
public:
    // Loading starts here, before the first play().
    explicit QtEffect(const QUrl &source) { m_Effect.setSource(source); }
    void play() override { m_Effect.play(); }
    bool isPlaying() const override { return m_Effect.isPlaying(); }

private:
    QSoundEffect m_Effect;
};

} // namespace

extern "C" Q_DECL_EXPORT KRSoundEffectModule::Effect *vk_sound_effect_make(const QUrl &source)
{
    // Nothing here keeps the pointer: the caller must delete it, which also ends the QSoundEffect
    // held by value inside.
    return new QtEffect(source);
}
