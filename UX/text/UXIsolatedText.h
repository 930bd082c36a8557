// A name from outside (a program's name, a path, a file's name) shown
// inside other text or in a cell, where its characters must not change how
// anything reads:
//
//   UX::localizedString("%@ requests access to your camera.", UX::isolatedName(name));
//   cell text:  UX::isolatedName(path)
//
// neutralizedName(): the characters that reorder or break text are shown as
// "\uFFFD" (U+FFFD): the bidirectional formatting characters (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), control characters (C0,
// DEL, C1: a line break, a tab) and the line and paragraph separators. So
// "evil\u202Efdp.exe" shows as "evil\uFFFDfdp.exe", never as "evilexe.pdf".
// Joiners and other format characters that scripts need stay.
//
// isolatedName(): the neutralized name between U+2068 (first strong
// isolate) and U+2069 (pop directional isolate): it reads in its own
// direction (a Hebrew name right to left) and the sentence around it keeps
// its order, whatever the name holds. Empty stays empty.
//
// Pure functions, any thread.
#pragma once

#include <QString>

namespace UX {

inline constexpr QChar kFirstStrongIsolate{0x2068};
inline constexpr QChar kPopDirectionalIsolate{0x2069};
inline constexpr QChar kNeutralizedCharacter{0xFFFD};

QString neutralizedName(const QString &name);
QString isolatedName(const QString &name);

// Whether the character reorders or breaks the text around it (and so is
// neutralized).
bool isReorderingCharacter(char32_t character);

} // namespace UX
