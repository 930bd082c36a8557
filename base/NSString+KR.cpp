/*
 * Parses numbers from text, converts escapes, hashes and measures text as UTF-8, resolves paths
 * and matches expressions. The number parsers accept blanks on either side, give 0 for empty or
 * blank text and throw KRException for malformed text. The hashes encode to UTF-8 and pass the
 * bytes to the QByteArray versions. isDMGPath reads the kernel's mount table and gives it to
 * isLoopMountPoint, which compares decoded mount points with the result of normalizedPath.
 */
#include "base/NSString+KR.h"

#include "base/KRError.h"
#include "base/KRSmallFile.h"
#include "base/NSData+KR.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KR {

namespace {

const QString kInvalidFormat = QStringLiteral("Invalid format");
const QString kInvalidFormatBang = QStringLiteral("Invalid format!");
const QString kOutOfRange = QStringLiteral("Out of range!");

// Tab, line feed, vertical tab, form feed, carriage return and space.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= 9 && u <= 13);
}

// The character at i as text: a whole surrogate pair when there is one.
QString characterAt(const QString &text, qsizetype i)
{
    // The bound is tested before the next character is read, so a high surrogate at the very end
    // is returned alone.
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return text.mid(i, 2);
    return QString(text.at(i));
}

[[noreturn]] void raiseExpectedWhitespace(const QString &text, qsizetype i)
{
    throw KRException(kInvalidFormatBang, QStringLiteral("Expected whitespace, but got %1").arg(characterAt(text, i)));
}

[[noreturn]] void raiseTooLong(const QString &text)
{
    throw KRException(kOutOfRange, QStringLiteral("Value %1 is too long").arg(text));
}

qsizetype skipBlanks(const QString &text, qsizetype i)
{
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    return i;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// strtod/strtof always in the C locale: the decimal point is '.', whatever
// the process locale says.
locale_t cLocale()
{
    // Made on the first call and kept for the life of the process; initialization of a static
    // local is thread-safe.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// convert leaves stop at the first byte it did not use. For "1.5 " only a blank remains and 1.5 is
// returned; for "1.5x" or "1,5" the rest raises. When nothing converts, stop stays at the start,
// so blank text gives 0 and "abc" raises. Overflow does not raise: "1e999" as a double gives
// infinity.
template <class Convert>
auto strictFloat(const QString &text, const QString &kind, Convert convert)
{
    const QByteArray utf8 = text.toUtf8();
    const char *begin = utf8.constData();
    char *stop = const_cast<char *>(begin);
    const auto value = convert(begin, &stop);
    // Whitespace may follow; anything else (an embedded NUL included) raises.
    for (const char *p = stop; p < begin + utf8.size(); ++p) {
        const char c = *p;
        if (c == ' ' || (c >= 9 && c <= 13))
            continue;
        throw KRException(kInvalidFormat, QStringLiteral("%1 is not a %2 value representation!").arg(text, kind));
    }
    return value;
}

struct Escape
{
    char16_t letter;
    char16_t character;
};

// One table serves both directions: escaped looks up by character and unescaped by letter, so a
// new entry takes effect in both.
constexpr Escape kEscapes[] = {
    {u'a', 7},    {u'b', 8},     {u'f', 12},   {u'n', 10},  {u'r', 13},
    {u't', 9},    {u'v', 11},    {u'\\', u'\\'}, {u'\'', u'\''}, {u'"', u'"'},
};

} // namespace

qint64 decimalValue(const QString &text)
{
    qsizetype i = skipBlanks(text, 0);
    if (i >= text.size())
        return 0;
    const bool negative = text.at(i) == QLatin1Char('-');
    if (negative || text.at(i) == QLatin1Char('+'))
        ++i;

    // The largest qint64. It limits the digits for both signs, so the cast and the negation at the
    // end cannot overflow.
    constexpr quint64 kMax = 9223372036854775807ULL;
    quint64 value = 0;
    bool trailing = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Once a blank has followed the number only blanks may come: "12 " is 12, while "1 2"
        // raises at the 2.
        if (trailing) {
            if (isBlank(c))
                continue;
            raiseExpectedWhitespace(text, i);
        }
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') {
            const quint64 digit = u - u'0';
            // The first test keeps value * 10 within kMax, so the subtraction cannot wrap below
            // zero. At 922337203685477580 the room left is 7: a digit 7 gives exactly kMax, and 8
            // raises.
            if (value > 922337203685477580ULL || kMax - value * 10 < digit)
                raiseTooLong(text);
            value = value * 10 + digit;
        } else if (isBlank(c)) {
            trailing = true;
        } else {
            throw KRException(kInvalidFormat, QStringLiteral("%1 is not a decimal value representation!").arg(text));
        }
    }
    return negative ? -static_cast<qint64>(value) : static_cast<qint64>(value);
}

quint64 hexadecimalValue(const QString &text)
{
    qsizetype i = skipBlanks(text, 0);
    if (i >= text.size())
        return 0;

    // "0x" (lower-case x only), or a single leading "x" or "$".
    if (text.size() - i >= 2 && text.at(i) == QLatin1Char('0')) {
        if (text.at(i + 1) == QLatin1Char('x'))
            i += 2;
    } else if (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('$')) {
        i += 1;
    }

    quint64 value = 0;
    bool trailing = false;
    // Tells a bare prefix from a zero: "0x" and "$" raise, while "0" is a digit and gives 0.
    bool sawDigit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (trailing) {
            if (isBlank(c))
                continue;
            raiseExpectedWhitespace(text, i);
        }
        const int digit = hexDigit(c);
        if (digit >= 0) {
            // A bit set in the top four would be lost by the shift. Sixteen significant digits
            // fit, and leading zeros do not count because value stays 0.
            if (value >> 60)
                raiseTooLong(text);
            value = (value << 4) | static_cast<quint64>(digit);
            sawDigit = true;
        } else if (c == QLatin1Char('h') || isBlank(c)) {
            // An h closes the number as a blank does: "1Fh" is 31, and "1Fh0" raises at the last
            // 0.
            trailing = true;
        } else {
            throw KRException(kInvalidFormat, QStringLiteral("Unexpected %1").arg(characterAt(text, i)));
        }
    }
    if (!sawDigit)
        throw KRException(kInvalidFormat, QStringLiteral("%1 is not a hexadecimal value representation!").arg(text));
    return value;
}

float floatValue(const QString &text)
{
    return strictFloat(text, QStringLiteral("float"),
                       [](const char *s, char **end) { return strtof_l(s, end, cLocale()); });
}

double doubleValue(const QString &text)
{
    return strictFloat(text, QStringLiteral("double"),
                       [](const char *s, char **end) { return strtod_l(s, end, cLocale()); });
}

QString escaped(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const Escape *escape = nullptr;
        for (const Escape &e : kEscapes) {
            if (e.character == c.unicode()) {
                escape = &e;
                break;
            }
        }
        if (escape) {
            result += QLatin1Char('\\');
            result += QChar(escape->letter);
        } else {
            result += c;
        }
    }
    return result;
}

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
        // A backslash at the very end has no letter after it and is kept.
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            result += c;
            continue;
        }
        const char16_t next = text.at(i + 1).unicode();
        const Escape *escape = nullptr;
        for (const Escape &e : kEscapes) {
            if (e.letter == next) {
                escape = &e;
                break;
            }
        }
        if (!escape) {
            result += c; // not an escape: the backslash stays
            continue;
        }
        result += QChar(escape->character);
        // Skips the letter as well, so the second backslash of a pair cannot start another escape.
        ++i;
    }
    return result;
}

// The pairs run in list order, each over the result of the one before: with a to b and then b to
// c, "a" ends as "c".
QString transformWith(const QString &text, const QList<QPair<QString, QString>> &replacements)
{
    QString result = text;
    for (const auto &[search, replacement] : replacements) {
        // An empty search text would match at every position, so such a pair is skipped.
        if (!search.isEmpty())
            result.replace(search, replacement, Qt::CaseSensitive);
    }
    return result;
}

QByteArray md5(const QString &text)
{
    // toUtf8() gives a QByteArray, which selects the overload for bytes rather than this one.
    return md5(text.toUtf8());
}

QByteArray sha1(const QString &text)
{
    return sha1(text.toUtf8());
}

qsizetype UTF8StringLength(const QString &text)
{
    // Counted without encoding, as toUtf8() writes it (a lone surrogate as "?").
    qsizetype length = 0;
    // The whole pair is tested before the lone surrogate, and ++i steps over its second half. "a€"
    // followed by one such pair counts 1 + 3 + 4 = 8.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) {
            length += 1;
        } else if (u < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            length += 4;
            ++i;
        } else if (QChar::isSurrogate(u)) {
            length += 1;
        } else {
            length += 3;
        }
    }
    return length;
}

QString normalizedPath(const QString &path)
{
    if (path.isEmpty())
        return path;

    QString input = path;
    // mid(1) drops only the tilde, so "~/a" becomes the home folder followed by "/a". A form such
    // as "~name" is not expanded.
    if (input == QLatin1String("~") || input.startsWith(QLatin1String("~/")))
        input = QDir::homePath() + input.mid(1);
    // A relative path is only tidied as text: it stays relative and its links are not resolved.
    if (!input.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(input);

    // Walk the components, replacing each symbolic link by its target; the
    // part of the path that does not exist is kept as written.
    QStringList pending = input.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Reversed so that takeLast() gives the next component and a link's target can be pushed on
    // top. For /a/b, where a links to /x/y, pending goes from [b, a] to [b, y, x], and the walk
    // ends at /x/y/b.
    std::reverse(pending.begin(), pending.end());
    QString resolved;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeLast();
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            // Cuts the last component, and stays at the root when there is none. Links before it
            // are already resolved, so ".." means the parent of the target, not of the link.
            resolved.truncate(std::max<qsizetype>(0, resolved.lastIndexOf(QLatin1Char('/'))));
            continue;
        }
        const QString candidate = resolved + QLatin1Char('/') + component;
        const QByteArray native = QFile::encodeName(candidate);
        struct stat info;
        // The limit of 40 ends the walk when links point at each other; from then on links are
        // kept as plain components. A component that does not exist fails lstat and is kept the
        // same way.
        if (links < 40 && ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
            QByteArray target(PATH_MAX, Qt::Uninitialized);
            const ssize_t n = ::readlink(native.constData(), target.data(), static_cast<size_t>(target.size()));
            // A target that fills the buffer may have been cut short, so it is not followed.
            if (n > 0 && n < target.size()) {
                ++links;
                target.truncate(n);
                const QString link = QFile::decodeName(target);
                QStringList parts = link.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                std::reverse(parts.begin(), parts.end());
                pending += parts;
                // An absolute target starts again from the root. A relative one continues from
                // resolved, which does not yet contain the link's own name.
                if (link.startsWith(QLatin1Char('/')))
                    resolved.clear();
                continue;
            }
        }
        resolved = candidate;
    }
    // Components are added with a slash in front, so an empty result stands for the root.
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

namespace {

// Mount points in mountinfo escape space, tab, newline and backslash as \ooo.
QString decodeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash: "\040" is octal 40, that is 32, a space.
        // Whatever does not parse as octal is copied as it stands.
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return QFile::decodeName(out);
}

} // namespace

bool isLoopMountPoint(const QString &path, const QByteArray &mountInfo)
{
    if (path.isEmpty())
        return false;
    const QString wanted = normalizedPath(path);
    const QList<QByteArray> lines = mountInfo.split('\n');
    for (const QByteArray &line : lines) {
        // id parent major:minor root mountpoint options [optional...] - type source super
        const QList<QByteArray> fields = line.split(' ');
        // The mount point is the fifth field, so shorter lines, such as the empty one after the
        // last newline, are skipped.
        if (fields.size() < 5)
            continue;
        // The search goes on after a match that is no loop device, since several mounts can share
        // one mount point.
        if (decodeMountField(fields.at(4)) != wanted)
            continue;
        // The number of optional fields varies, so the source is found from the separator. In "36
        // 35 7:0 / /media/x rw - ext4 /dev/loop0 rw" the dash is field 6 and the source field 8,
        // counting from 0. The source test also catches a file system that reports a device number
        // of its own.
        const qsizetype dash = fields.indexOf("-");
        const QByteArray source = dash >= 0 && dash + 2 < fields.size() ? fields.at(dash + 2) : QByteArray();
        // Loop devices have the major number 7.
        if (fields.at(2).startsWith("7:") || source.startsWith("/dev/loop"))
            return true;
    }
    return false;
}

// A table that cannot be read gives false, and the reason is dropped.
bool isDMGPath(const QString &path)
{
    const std::optional<QByteArray> table = contentsOfSmallFile(QStringLiteral("/proc/self/mountinfo"),
                                                                 64 * 1024 * 1024, nullptr, KRSmallFileKernelFile);
    return table && isLoopMountPoint(path, *table);
}

bool isMatchToRegularExpression(const QString &text, const QRegularExpression &expression)
{
    return isMatchToRegularExpression(text, expression, QRegularExpression::NoMatchOption);
}

bool isMatchToRegularExpression(const QString &text, const QRegularExpression &expression,
                                QRegularExpression::MatchOptions options)
{
    // An invalid expression matches nothing.
    if (!expression.isValid())
        return false;
    // A match anywhere in the text is enough; matching the whole text needs anchors in the
    // expression or the options.
    return expression.match(text, 0, QRegularExpression::NormalMatch, options).hasMatch();
}

} // namespace KR
