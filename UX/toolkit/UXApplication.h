// Process set-up of the interface, once, right after the QApplication is
// made: by the program, the test executables of the interface and the
// gallery alike, so they all render the same.
//
//   UX::useOffscreenPlatformUnlessSet();   // tests and the gallery, before QApplication
//   QApplication app(argc, argv);
//   UX::setUpInterface();
//
// It loads the interface font and makes it the application font, fixes Qt's
// layout direction to left to right (the interface mirrors itself, see
// NSObject+UXUILayoutDirection.h), and sets the fixed light appearance: the
// Fusion style with a light palette, whatever the desktop's theme. Texts of
// the layers below the interface are translated from the string tables
// (UXStringTableTranslator). The windows carry the program's icon, the
// artwork installed for the icon theme.
#pragma once

#include <QString>

namespace UX {

enum class InterfaceFont
{
    LoadNow,
    // The font is named the application's but looked for (loadInterfaceFont(),
    // which starts the font configuration) by the caller, before any text is
    // laid out: the program shows its status item first.
    LoadLater,
};

// Returns false when the interface font is missing (text then falls back);
// true when it is loaded later.
bool setUpInterface(InterfaceFont font = InterfaceFont::LoadNow);
// The program's icon, in the interface's resources (an SVG file).
QString applicationIconPath();
// Selects Qt's offscreen platform when QT_QPA_PLATFORM is not set.
void useOffscreenPlatformUnlessSet();

} // namespace UX
