/*
 * Turns C escape sequences back into the characters they stand for, consuming each backslash
 * together with the character after it.
 */
#include "KR/core/NSString+KR.h"

namespace KR {

QString unescaped(const QString &text)
{
    // One left-to-right scan: successive whole-text replacements would turn
    // "\\\\n" into a backslash and a line feed.
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has nothing to escape and is copied as it is.
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            result += c;
            continue;
        }
        QChar replacement;
        switch (text.at(i + 1).unicode()) {
        case 'a': replacement = QChar(7); break;
        case 'b': replacement = QChar(8); break;
        case 'f': replacement = QChar(12); break;
        case 'n': replacement = QChar(10); break;
        case 'r': replacement = QChar(13); break;
        case 't': replacement = QChar(9); break;
        case 'v': replacement = QChar(11); break;
        case '\\': replacement = QLatin1Char('\\'); break;
        case '\'': replacement = QLatin1Char('\''); break;
        case '"': replacement = QLatin1Char('"'); break;
        default: break;
        }
        // A default QChar is null, which marks an unknown sequence: the backslash is copied and
        // the next round copies the character after it, so \q stays \q.
        if (replacement.isNull()) {
            result += c;
            continue;
        }
        result += replacement;
        // Skips the escaped character; otherwise the second backslash of a pair could start
        // another escape.
        ++i;
    }
    return result;
}

} // namespace KR
