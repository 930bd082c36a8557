// Text helpers of the interface (NSString(UX)): link markup, lines by
// width, truncation, measuring and centred drawing of plain text.
// Localised texts are in UXLocalizedString.h.
//
// Link markup, in any letter case and with any blanks around the keywords:
//
//   "See {$LINK URL = 'https://example.org/help'$}the help{$LINK END$}."
//
// becomes "See the help." with a link over "the help". Only http and https
// addresses, with a host, and the program's own "velka" addresses become
// links; a link with an empty, invalid or other address stays as its plain
// text. The address is percent-escaped first (a blank becomes %20, other
// letters their UTF-8 bytes). Markup that does not match (no closing tag,
// a line break inside) stays as written.
#pragma once

#include "UX/text/UXAttributedString.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

class QPainter;

// The green of in-program links.
inline const QColor UXLinkColor = QColor(124, 195, 76);

namespace UX {

// Every link as a standard link: NSLinkAttributeName with the URL and
// underline style 0. The rest carries no attributes.
UXAttributedString attributedStringWithPreprocessedURLs(const QString &text);
// Every link as an in-program link: UXLinkAttributeName with the URL,
// underline style 0 and the link green.
UXAttributedString UXAttributedStringWithPreprocessedURLs(const QString &text);

// Whether a link may be opened: http or https with a host (in the browser),
// or the program's own scheme "velka" (inside the program).
bool isOpenableLinkURL(const QUrl &url);
// A valid http or https address with a host.
bool isWebURL(const QUrl &url);
// The address as a URL after percent-escaping; invalid when it does not make one.
QUrl linkURLFromAddress(const QString &address);

// The text laid out in the width (with the default line-fragment padding,
// 5 points on each side) and split into its lines, each trimmed of blanks
// and line breaks; an empty text gives no lines.
QStringList componentsSeparatedByWidth(const QString &text, qreal width, const UXTextAttributes &attributes);
// Those lines, at most maxLineCount of them (0: all), the last kept one
// followed by "…" when lines were dropped, joined with line feeds.
QString truncateStringByWidth(const QString &text, qreal width, int maxLineCount, const UXTextAttributes &attributes);

// The height of the text in the font within the width, and the width within
// the height, each raised to a whole point plus one.
qreal heightForFont(const QString &text, const QFont &font, qreal maxWidth);
qreal widthForFont(const QString &text, const QFont &font, qreal maxHeight);

// Draws the text with the attributes centred in the rectangle (see
// NSAttributedString+UX.h for the painter's coordinates).
void drawCenteredInRect(const QString &text, QPainter *painter, const QRectF &rect, const UXTextAttributes &attributes);

} // namespace UX
