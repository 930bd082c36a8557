/*
 * Turns link markup into attributed strings, and measures, splits and draws plain text. For links,
 * the text is scanned for markup, each address is escaped and parsed, and the resulting URL
 * decides whether the caption becomes a link or stays plain; both public variants share that path
 * and differ in the attributes they set. The measuring and splitting functions wrap their text in
 * an attributed string and read the result from a fresh UXTextLayout.
 */
#include "UX/text/NSString+UX.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXTextLayout.h"

#include <QRegularExpression>
#include <limits>

namespace {

// "Any character but a line break", as the markup's grammar means it.
#define UX_NOT_A_LINE_BREAK "[^\\n\\r\\x{85}\\x{2028}\\x{2029}]"

// Capture 1 is the address and capture 2 the caption. Both are lazy, so two links on one line
// match separately instead of running from the first opening tag to the last closing one.
QRegularExpression extractURLsRegexp()
{
    return QRegularExpression(
        QStringLiteral("\\{\\$\\s*LINK\\s*URL\\s*=\\s*'(" UX_NOT_A_LINE_BREAK "*?)'\\s*\\$\\}(" UX_NOT_A_LINE_BREAK
                       "*?)\\{\\$\\s*LINK\\s*END\\s*\\$\\}"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Percent-escapes what may not stand in a URL: controls, blanks, "<>\"\\^`{|}",
// bytes beyond ASCII and a "%" that does not start an escape.
QByteArray percentEscaped(const QString &address)
{
    const QByteArray bytes = address.toUtf8();
    QByteArray result;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const auto u = static_cast<unsigned char>(c);
        // A complete escape passes through, so "%20" stays as it is while "100%" becomes "100%25".
        // The check on i + 2 keeps the look-ahead inside the bytes.
        const bool escape = u <= 0x20 || u >= 0x7F || QByteArrayView("<>\"\\^`{|}").contains(c) ||
                            (c == '%' && !(i + 2 < bytes.size() && isHexDigit(bytes.at(i + 1)) && isHexDigit(bytes.at(i + 2))));
        if (escape) {
            result += '%';
            // Padding matters for bytes below 0x10: a tab becomes %09, not %9.
            result += QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        } else {
            result += c;
        }
    }
    return result;
}

enum class LinkStyle { Standard, InProgram };

UXAttributedString preprocessedURLs(const QString &text, LinkStyle style)
{
    UXAttributedString result;
    qsizetype position = 0;
    QRegularExpressionMatchIterator matches = extractURLsRegexp().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // The text since the previous match is copied plain. Position later moves past the closing
        // tag, so the tags themselves are dropped.
        result.appendString(text.mid(position, match.capturedStart() - position));
        const QString linkText = match.captured(2);
        const QUrl url = UX::linkURLFromAddress(match.captured(1));
        if (!UX::isOpenableLinkURL(url)) {
            result.appendString(linkText);
        } else if (style == LinkStyle::Standard) {
            // The start is noted before appending so that the URL covers just this caption. An
            // empty caption gives an empty range, and no attribute is added.
            const qsizetype start = result.length();
            result.appendString(linkText, {{NSUnderlineStyleAttributeName, 0}});
            result.addAttribute(NSLinkAttributeName, url, {start, result.length() - start});
        } else {
            result.appendString(linkText, {{UXLinkAttributeName, url},
                                           {NSUnderlineStyleAttributeName, 0},
                                           {NSForegroundColorAttributeName, UXLinkColor}});
        }
        position = match.capturedEnd();
    }
    if (position < text.size())
        result.appendString(text.mid(position));
    return result;
}

} // namespace

namespace UX {

QUrl linkURLFromAddress(const QString &address)
{
    if (address.isEmpty())
        return {};
    // Strict parsing rejects a malformed address instead of repairing it; isOpenableLinkURL then
    // turns the invalid URL down and the caption stays plain.
    return QUrl::fromEncoded(percentEscaped(address), QUrl::StrictMode);
}

bool isWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isOpenableLinkURL(const QUrl &url)
{
    // A velka address needs no host, unlike a web address.
    return isWebURL(url) || (url.isValid() && url.scheme().toLower() == QLatin1String("velka"));
}

UXAttributedString attributedStringWithPreprocessedURLs(const QString &text)
{
    return preprocessedURLs(text, LinkStyle::Standard);
}

UXAttributedString UXAttributedStringWithPreprocessedURLs(const QString &text)
{
    return preprocessedURLs(text, LinkStyle::InProgram);
}

QStringList componentsSeparatedByWidth(const QString &text, qreal width, const UXTextAttributes &attributes)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    // The attributed string holds the same characters as the text, so the line ranges of the
    // layout index the text directly.
    const UXTextLayout layout(UXAttributedString(text, attributes), width, std::numeric_limits<float>::max(),
                              UXDefaultLineFragmentPadding);
    for (const UXTextLayout::Line &line : layout.lines())
        lines.append(text.mid(line.range.location, line.range.length).trimmed());
    return lines;
}

QString truncateStringByWidth(const QString &text, qreal width, int maxLineCount, const UXTextAttributes &attributes)
{
    QStringList lines = componentsSeparatedByWidth(text, width, attributes);
    if (maxLineCount > 0 && lines.size() > maxLineCount) {
        lines.resize(maxLineCount);
        // The lines are already trimmed, so the ellipsis directly follows the last visible
        // character: lines "a", "b" and "c" with a limit of 2 give "a" and "b…".
        lines.last() = lines.last() + QChar(0x2026);
    }
    return lines.join(QLatin1Char('\n'));
}

qreal heightForFont(const QString &text, const QFont &font, qreal maxWidth)
{
    const UXTextLayout layout(UXAttributedString(text, {{NSFontAttributeName, font}}), maxWidth);
    return textExtentRoundedUp(layout.usedSize().height());
}

qreal widthForFont(const QString &text, const QFont &font, qreal maxHeight)
{
    const UXTextLayout layout(UXAttributedString(text, {{NSFontAttributeName, font}}), UXTextLayoutUnlimited, maxHeight);
    return textExtentRoundedUp(layout.usedSize().width());
}

void drawCenteredInRect(const QString &text, QPainter *painter, const QRectF &rect, const UXTextAttributes &attributes)
{
    drawCenteredInRect(UXAttributedString(text, attributes), painter, rect);
}

} // namespace UX
