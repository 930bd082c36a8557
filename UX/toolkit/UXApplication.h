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
// (UXStringTableTranslator).
#pragma once

namespace UX {

// Returns false when the interface font is missing (text then falls back).
bool setUpInterface();
// Selects Qt's offscreen platform when QT_QPA_PLATFORM is not set.
void useOffscreenPlatformUnlessSet();

} // namespace UX
