// The interface font and the named fonts of the palette.
//
//   painter.setFont(UX::velkaButtonTitleFont());
//   QFont small = UX::systemFontOfSize(12);
//
// The interface has one font family, installed from a Debian package
// (fonts-inter) and loaded once by UX::setUpInterface() (UXApplication.h),
// so the program, the tests and the gallery render text alike. Sizes are in
// points of the interface, which are device-independent pixels, so fonts are
// set by pixel size; glyphs are unhinted, as the platform draws them.
#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

namespace UX {

// "Inter".
QString interfaceFontFamily();
// Registers the family's faces with Qt from the package's files; false (and
// an error in the log) when they are missing, and the default family stands
// in. Safe to call again.
bool loadInterfaceFont();

// The interface font at a size (rounded to whole pixels), regular or bold.
QFont systemFontOfSize(double size);
QFont boldSystemFontOfSize(double size);

// Named fonts, made on first request and shared (main thread).
const QFont &velkaPopoverHeaderFont();
const QFont &velkaPopoverDashbordSwitcherButtonTitleFont();
const QFont &velkaPopoverBacwardButtonTitleFont();
const QFont &velkaButtonTitleFont();
const QFont &velkaLinkTitleFont();
const QFont &velkaPopoverLabelFont();
const QFont &velkaPopoverButtonTitleFont();
const QFont &velkaPopoverButtonAlternateTitleFont();

// The size a text set in the font needs within a width (and a height): lines
// broken at word boundaries (anywhere in a word too long for a line); the
// width raised to a whole point, the height raised to a whole point plus 1.
QSizeF sizeOfString(const QFont &font, const QString &text, double width);
QSizeF sizeOfString(const QFont &font, const QString &text, double width, double height);

} // namespace UX
