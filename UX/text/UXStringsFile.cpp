/*
 * Parses a string table into a hash with a hand-written scanner over the decoded text. table()
 * drives it: skipBlanks() moves to the next meaningful character, token() reads a key or a value,
 * and peek() checks the punctuation between them. All of them share m_Position, which only moves
 * forward. The first error is kept with its line, and any error discards the entries read so far.
 */
#include "UX/text/UXStringsFile.h"

#include <QStringDecoder>

namespace {

class Parser
{
public:
    explicit Parser(QString text) : m_Text(std::move(text)) {}

    std::optional<QHash<QString, QString>> table()
    {
        QHash<QString, QString> entries;
        while (skipBlanks()) {
            std::optional<QString> key = token();
            if (!key || !skipBlanks())
                return fail(QStringLiteral("expected a key"));
            if (peek() == QLatin1Char(';')) {
                ++m_Position;
                // The short form with a key alone. As with full entries, a later entry for the
                // same key replaces the earlier one.
                entries.insert(*key, *key);
                continue;
            }
            if (peek() != QLatin1Char('='))
                return fail(QStringLiteral("expected \"=\" after a key"));
            ++m_Position;
            if (!skipBlanks())
                return fail(QStringLiteral("expected a value"));
            std::optional<QString> value = token();
            if (!value)
                return fail(QStringLiteral("expected a value"));
            if (!skipBlanks() || peek() != QLatin1Char(';'))
                return fail(QStringLiteral("expected \";\" after a value"));
            ++m_Position;
            entries.insert(*key, *value);
        }
        // skipBlanks() gives false both at the end of the text and on an unterminated comment;
        // only the error text tells the two apart.
        if (!m_Error.isEmpty())
            return std::nullopt;
        return entries;
    }

    QString error() const { return m_Error; }

private:
    // Past the end this gives a null character, which equals none of the expected signs, so
    // callers need no bounds check of their own.
    QChar peek() const { return m_Position < m_Text.size() ? m_Text.at(m_Position) : QChar(); }

    std::nullopt_t fail(const QString &why)
    {
        // Keeps the more exact message: after token() reported a bad escape, the "expected a
        // value" of table() does not overwrite it.
        if (m_Error.isEmpty()) {
            const qsizetype line = m_Text.left(m_Position).count(QLatin1Char('\n')) + 1;
            m_Error = QStringLiteral("%1 (line %2)").arg(why).arg(line);
        }
        return std::nullopt;
    }

    // Skips white space and comments; false at the end of the text or on an
    // unterminated comment.
    bool skipBlanks()
    {
        while (m_Position < m_Text.size()) {
            const QChar c = m_Text.at(m_Position);
            if (c.isSpace()) {
                ++m_Position;
            } else if (m_Text.mid(m_Position, 2) == QLatin1String("/*")) {
                const qsizetype end = m_Text.indexOf(QLatin1String("*/"), m_Position + 2);
                if (end < 0) {
                    fail(QStringLiteral("unterminated comment"));
                    return false;
                }
                m_Position = end + 2;
            } else if (m_Text.mid(m_Position, 2) == QLatin1String("//")) {
                const qsizetype end = m_Text.indexOf(QLatin1Char('\n'), m_Position);
                // A comment on the last line may lack its line break; the position then goes to
                // the end of the text.
                m_Position = end < 0 ? m_Text.size() : end + 1;
            } else {
                return true;
            }
        }
        return false;
    }

    static bool isWordCharacter(QChar c)
    {
        // The slash belongs to bare words, so a//b is read as one word. A comment is recognised
        // only where skipBlanks() looks for it, that is before a token and not inside one.
        return c.isLetterOrNumber() || QStringView(u"_.-:/$").contains(c);
    }

    std::optional<QString> token()
    {
        if (peek() != QLatin1Char('"')) {
            const qsizetype start = m_Position;
            while (m_Position < m_Text.size() && isWordCharacter(m_Text.at(m_Position)))
                ++m_Position;
            // Nothing was consumed, so the character cannot start a token. No error is set here,
            // and table() names what it expected.
            if (m_Position == start)
                return std::nullopt;
            return m_Text.mid(start, m_Position - start);
        }
        ++m_Position;
        QString result;
        while (m_Position < m_Text.size()) {
            // The position steps past the character before it is examined, so at the closing quote
            // it already stands behind the text.
            const QChar c = m_Text.at(m_Position++);
            if (c == QLatin1Char('"'))
                return result;
            if (c != QLatin1Char('\\')) {
                result.append(c);
                continue;
            }
            // A backslash as the last character of the text leaves the loop and is reported as
            // unterminated text.
            if (m_Position >= m_Text.size())
                break;
            const QChar e = m_Text.at(m_Position++);
            switch (e.unicode()) {
            case 'n': result.append(QLatin1Char('\n')); break;
            case 't': result.append(QLatin1Char('\t')); break;
            case 'r': result.append(QLatin1Char('\r')); break;
            case '"': result.append(QLatin1Char('"')); break;
            case '\\': result.append(QLatin1Char('\\')); break;
            case 'u':
            case 'U': {
                bool ok = false;
                const uint code = m_Text.mid(m_Position, 4).toUInt(&ok, 16);
                // The length check catches an escape cut short by the end of the text, whose
                // remaining digits could still convert.
                if (!ok || m_Text.mid(m_Position, 4).size() != 4) {
                    fail(QStringLiteral("bad \\u escape"));
                    return std::nullopt;
                }
                result.append(QChar(char16_t(code)));
                m_Position += 4;
                break;
            }
            default:
                fail(QStringLiteral("unknown escape \\%1").arg(e));
                return std::nullopt;
            }
        }
        fail(QStringLiteral("unterminated text"));
        return std::nullopt;
    }

    QString m_Text;
    qsizetype m_Position = 0;
    QString m_Error;
};

} // namespace

std::optional<QHash<QString, QString>> UXStringsFile::read(const QByteArray &bytes, QString *error)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("not UTF-8");
        return std::nullopt;
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    Parser parser(text);
    std::optional<QHash<QString, QString>> table = parser.table();
    if (!table && error)
        *error = parser.error();
    return table;
}
