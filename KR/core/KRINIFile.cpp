/*
 * Parses INI text in one pass: the bytes are decoded and split into lines, a header line opens a
 * KRINICategory, and each later non-blank line goes to the newest one. Errors travel as
 * KRException up to the two factories, which log them and return null, so callers do not receive a
 * half-parsed file. Values are stored as text and converted on each typed lookup, so a value of
 * the wrong type shows up there and not at load.
 */
#include "KR/core/KRINIFile.h"

#include "base/KRError.h"
#include "base/KRLog.h"
#include "base/KRSmallFile.h"
#include "base/NSString+KR.h"

#include <QFile>
#include <QStringDecoder>

namespace {

const QString kInvalidFormat = QStringLiteral("Invalid format");

KRException invalidLine(const QString &line)
{
    return KRException(kInvalidFormat, QStringLiteral("Invalid line in INI file: %1").arg(line));
}

// Covers the tab and the Unicode space separators, so a no-break space is trimmed too. isBlank()
// knows only ASCII white space, so a line holding just a no-break space is still parsed.
bool isTrimmedSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Trims spaces and, for a text wrapped in double quotes, unquotes it.
QString unquoted(const QString &text, const QString &line)
{
    // Outer spaces go first, so that quotes behind them are recognised; spaces inside the quotes
    // survive. A quote at one end only is kept as ordinary text.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(text.at(end - 1)))
        --end;
    const QString trimmed = text.mid(begin, end - begin);
    if (trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"'))) {
        // A single quote character passes both tests above, as its own start and end.
        if (trimmed.size() < 2)
            throw invalidLine(line); // a lone quote has no inside
        return KR::unescaped(trimmed.mid(1, trimmed.size() - 2));
    }
    return trimmed;
}

bool isBlank(const QString &line)
{
    for (QChar c : line) {
        switch (c.unicode()) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': break;
        default: return false;
        }
    }
    return true;
}

bool isLineTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

// Terminators are not part of the returned lines. "a\n\nb" gives "a", "" and "b".
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isLineTerminator(c))
            continue;
        lines << text.mid(start, i - start);
        // Steps over the LF of a CR LF, which would otherwise produce an extra empty line.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Keeps a last line that has no terminator. After "a\n" start equals the size, so no empty
    // line is added.
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

} // namespace

void KRINICategory::parseLine(const QString &line)
{
    // Tests the raw line, so an indented ";" does not make a comment; such a line needs a
    // separator or it is rejected.
    if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) {
        m_Lines.emplace_back(KRINICategoryComment(line));
        return;
    }
    // A comma counts only when the line has no "=" at all: "a,b=c" gives key "a,b" and value "c",
    // while "a,b,c" gives "a" and "b,c".
    qsizetype separator = line.indexOf(QLatin1Char('='));
    if (separator < 0)
        separator = line.indexOf(QLatin1Char(','));
    if (separator < 0)
        throw invalidLine(line);
    QString key = unquoted(line.left(separator), line);
    QString value = unquoted(line.mid(separator + 1), line);
    m_Lines.emplace_back(KRINICategoryPair(std::move(key), std::move(value)));
}

// The result points into m_Lines, so it must not be kept across a parseLine() call, which may
// reallocate the vector.
const KRINICategoryPair *KRINICategory::pairForKey(const QString &key) const
{
    for (const Line &line : m_Lines) {
        if (const auto *pair = std::get_if<KRINICategoryPair>(&line); pair && pair->key() == key)
            return pair;
    }
    return nullptr;
}

std::optional<QString> KRINICategory::stringForKey(const QString &key) const
{
    if (const KRINICategoryPair *pair = pairForKey(key))
        return pair->value();
    return std::nullopt;
}

QString KRINICategory::stringForKey(const QString &key, const QString &defaultValue) const
{
    return stringForKey(key).value_or(defaultValue);
}

qint64 KRINICategory::integerForKey(const QString &key, qint64 defaultValue) const
{
    // An empty value counts as present: "key=" goes to the number parser and does not yield the
    // default.
    const std::optional<QString> value = stringForKey(key);
    if (!value)
        return defaultValue;
    // The prefix test is case-sensitive, so "0X10" goes to the decimal parser. The prefix is
    // handed on with the digits.
    if (value->startsWith(QLatin1String("0x")) || value->startsWith(QLatin1Char('$')))
        return static_cast<qint64>(KR::hexadecimalValue(*value));
    return KR::decimalValue(*value);
}

bool KRINICategory::boolForKey(const QString &key, bool defaultValue) const
{
    // The match is exact, so "True", "1" and an empty value all raise; the default serves only a
    // missing key.
    const std::optional<QString> value = stringForKey(key);
    if (!value)
        return defaultValue;
    if (*value == QLatin1String("true"))
        return true;
    if (*value == QLatin1String("false"))
        return false;
    // The name is the one the readers of these files have always seen.
    throw KRException(QStringLiteral("Invalid forma"), QStringLiteral("%1 is not a boolean value!").arg(*value));
}

float KRINICategory::floatForKey(const QString &key, float defaultValue) const
{
    const std::optional<QString> value = stringForKey(key);
    return value ? KR::floatValue(*value) : defaultValue;
}

double KRINICategory::doubleForKey(const QString &key, double defaultValue) const
{
    const std::optional<QString> value = stringForKey(key);
    return value ? KR::doubleValue(*value) : defaultValue;
}

// Scans every line itself because pairForKey() stops at the first match. A missing key gives an
// empty list.
QStringList KRINICategory::arrayForKey(const QString &key) const
{
    QStringList values;
    for (const Line &line : m_Lines) {
        if (const auto *pair = std::get_if<KRINICategoryPair>(&line); pair && pair->key() == key)
            values << pair->value();
    }
    return values;
}

std::shared_ptr<KRINIFile> KRINIFile::create(const QString &path)
{
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<KRINIFile> file(new KRINIFile);
    try {
        file->parse(path);
    } catch (const KRException &exception) {
        KR_LOG_ERROR(QStringLiteral("%1: failed to parse file %2: %3").arg(file->logUUID(), path, exception.reason()));
        return nullptr;
    }
    return file;
}

std::shared_ptr<KRINIFile> KRINIFile::createWithData(const QByteArray &bytes, const QString &path)
{
    std::shared_ptr<KRINIFile> file(new KRINIFile);
    try {
        file->parse(bytes, path);
    } catch (const KRException &exception) {
        KR_LOG_ERROR(QStringLiteral("%1: failed to parse file %2: %3").arg(file->logUUID(), path, exception.reason()));
        return nullptr;
    }
    return file;
}

QString KRINIFile::logUUID() const
{
    return KRLogUUID("KRINIFile", this);
}

void KRINIFile::parse(const QString &path)
{
    KRErrorOpt error;
    const std::optional<QByteArray> bytes = KR::contentsOfSmallFile(path, kMaxFileSize, &error, KRSmallFileFollowLinks);
    if (!bytes)
        throw KRException(QStringLiteral("Read file error"),
                          QStringLiteral("Failed to read file %1: %2").arg(path, error ? error->localizedDescription() : QString()));
    // Both factories meet in this overload, so a file and a byte array obey the same grammar.
    parse(*bytes, path);
}

void KRINIFile::parse(const QByteArray &bytes, const QString &path)
{
    // Stateless makes a sequence cut off at the end of the bytes an error instead of leaving it
    // pending for a next call. The error can be asked for only after the assignment to text, which
    // runs the decoding.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw KRException(QStringLiteral("Read file error"), QStringLiteral("Failed to read file %1: %2").arg(path, QStringLiteral("the text is not valid UTF-8")));
    // A mark left in front would keep the first line from beginning with "[".
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // Shares ownership with m_Categories, so lines parsed through it land in the stored section. A
    // repeated header starts a second section of the same name, which categoryForName() does not
    // reach.
    std::shared_ptr<KRINICategory> current;
    for (const QString &line : splitLines(text)) {
        if (isBlank(line))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (line.size() < 2 || !line.endsWith(QLatin1Char(']')))
                throw KRException(kInvalidFormat, QStringLiteral("File at path %1 is not valid INI file!").arg(path));
            current = std::make_shared<KRINICategory>(line.mid(1, line.size() - 2));
            m_Categories.push_back(current);
            continue;
        }
        // Nothing but blank lines may come before the first header; even a comment there rejects
        // the file.
        if (!current)
            throw KRException(kInvalidFormat, QStringLiteral("File at path %1 is not valid INI file!").arg(path));
        current->parseLine(line);
    }
}

// Asking for an unknown name changes categories(). The new section has no pairs, so its getters
// return their defaults, and a second call finds the same section.
std::shared_ptr<KRINICategory> KRINIFile::categoryForName(const QString &name)
{
    for (const auto &category : m_Categories) {
        if (category->name() == name)
            return category;
    }
    auto category = std::make_shared<KRINICategory>(name);
    m_Categories.push_back(category);
    return category;
}
