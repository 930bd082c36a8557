// KRINIFile: a strict reader of small INI files into ordered sections
// (KRINICategory) of key/value lines and comments, with typed getters.
//
//   auto file = KRINIFile::create(path);        // null: unreadable or malformed (logged)
//   if (file) {
//       auto section = file->categoryForName(QStringLiteral("ControlCentre"));
//       QString version = section->stringForKey(QStringLiteral("CurrentVersion"), QString());
//   }
//
// Grammar: UTF-8 text (a byte-order mark first is skipped); lines end at LF,
// CR, CR LF, U+0085, U+2028 or U+2029; blank lines are skipped. A line that
// begins with "[" must end with "]" and opens the section named by what lies
// between (untrimmed; "[]" names the empty section). Every other line belongs
// to the current section — there must be one: a line beginning with ";" or
// "#" is a comment; otherwise it splits at its first "=", or when there is
// none at its first ",", into a key and a value, each trimmed and, when it is
// wrapped in double quotes, unquoted with C escapes. Anything else rejects
// the whole file.
//
// Sections and keys may repeat: lookups take the first. The typed getters
// raise KRException on values not of their type; the string getters never
// raise. Not thread-safe.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class KRINICategoryPair
{
public:
    KRINICategoryPair(QString key, QString value) : m_Key(std::move(key)), m_Value(std::move(value)) {}
    const QString &key() const { return m_Key; }
    const QString &value() const { return m_Value; }

private:
    QString m_Key;
    QString m_Value;
};

class KRINICategoryComment
{
public:
    explicit KRINICategoryComment(QString comment) : m_Comment(std::move(comment)) {}
    // The line exactly as written.
    const QString &comment() const { return m_Comment; }

private:
    QString m_Comment;
};

class KRINICategory
{
public:
    using Line = std::variant<KRINICategoryPair, KRINICategoryComment>;

    explicit KRINICategory(QString name) : m_Name(std::move(name)) {}

    const QString &name() const { return m_Name; }
    const std::vector<Line> &lines() const { return m_Lines; }

    // Adds one line of the file: a comment or a pair. Raises "Invalid format"
    // for a line that is neither.
    void parseLine(const QString &line);

    // The value of the first pair with exactly this key, or the default.
    std::optional<QString> stringForKey(const QString &key) const;
    QString stringForKey(const QString &key, const QString &defaultValue) const;
    // "0x…" or "$…" hexadecimal (the same bits as a signed value), else
    // decimal; the strict parsers' exceptions reach the caller.
    qint64 integerForKey(const QString &key, qint64 defaultValue) const;
    // Exactly "true" or "false"; anything else raises "Invalid forma".
    bool boolForKey(const QString &key, bool defaultValue) const;
    float floatForKey(const QString &key, float defaultValue) const;
    double doubleForKey(const QString &key, double defaultValue) const;
    // The values of every pair with the key, in file order.
    QStringList arrayForKey(const QString &key) const;

private:
    const KRINICategoryPair *pairForKey(const QString &key) const;

    QString m_Name;
    std::vector<Line> m_Lines;
};

class KRINIFile
{
public:
    // The parsed file, or null when it cannot be read or is malformed; the
    // reason is logged at error level. Only a regular file of at most
    // kMaxFileSize bytes is read, opened without blocking.
    static std::shared_ptr<KRINIFile> create(const QString &path);
    // The same for bytes already read; the path only names them in the log.
    static std::shared_ptr<KRINIFile> createWithData(const QByteArray &bytes, const QString &path);

    // What an INI file of this program's can be (the suite's version file
    // holds a few short lines).
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    const std::vector<std::shared_ptr<KRINICategory>> &categories() const { return m_Categories; }
    // The first section of exactly that name; when there is none, a new empty
    // section of that name, appended to the file.
    std::shared_ptr<KRINICategory> categoryForName(const QString &name);

    QString logUUID() const;

private:
    KRINIFile() = default;
    void parse(const QString &path);
    void parse(const QByteArray &bytes, const QString &path);

    std::vector<std::shared_ptr<KRINICategory>> m_Categories;
};
