// KRSoundEffectModule: what the sound module (velka-sound, loaded by
// KRQtSoundPlayer on the first play) hands out: one sound effect per file.
// The module alone links Qt Multimedia, so a program that never sounds does
// not load it, its sound back-end or their libraries.
//
//   auto make = reinterpret_cast<KRSoundEffectModule::Make>(library.resolve(KRSoundEffectModule::kMakeSymbol));
//   std::unique_ptr<KRSoundEffectModule::Effect> effect(make(QUrl("qrc:/sounds/alert.wav")));
//   effect->play();
//
// Main thread only.
#pragma once

#include <QUrl>

namespace KRSoundEffectModule {

// One sound, its file loaded when made; playing never fails loudly.
class Effect
{
public:
    virtual ~Effect() = default;
    virtual void play() = 0;
    virtual bool isPlaying() const = 0;
};

// The module's one entry point: a new effect for the file (owned by the caller).
using Make = Effect *(*)(const QUrl &source);
inline constexpr const char kMakeSymbol[] = "vk_sound_effect_make";
// The module's file name without its suffix, as QLibrary takes it.
inline constexpr const char kModuleName[] = "velka-sound";

} // namespace KRSoundEffectModule
