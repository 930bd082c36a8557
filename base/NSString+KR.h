// Text helpers (NSString(KR)): strict number parsing, C-style escapes,
// digests, paths and regular expressions.
//
//   qint64 n = KR::decimalValue(QStringLiteral(" 42 "));   // 42
//   KR::decimalValue(QStringLiteral("42x"));                 // throws KRException
//
// The parsers accept surrounding whitespace (tab, line feed, vertical tab,
// form feed, carriage return, space) and raise KRException with a name and a
// reason on anything else; callers that parse untrusted text catch it. They
// never depend on the process locale: the decimal point is always '.'.
// All functions are reentrant.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>

namespace KR {

// Signed decimal; "Invalid format", "Invalid format!" or "Out of range!".
qint64 decimalValue(const QString &text);
// Hexadecimal with an optional "0x", "x" or "$" prefix and "h" suffix.
quint64 hexadecimalValue(const QString &text);
// Any form strtod accepts (C locale), then only whitespace.
float floatValue(const QString &text);
double doubleValue(const QString &text);

// The ten C escape sequences (\a \b \f \n \r \t \v \\ \' \"), each in one
// left-to-right scan; a backslash before any other character stays.
QString escaped(const QString &text);
QString unescaped(const QString &text);
// Literal replacements, each over the whole current text, one after another
// in list order. Empty search texts are skipped.
QString transformWith(const QString &text, const QList<QPair<QString, QString>> &replacements);

// Digests of the text's UTF-8 bytes (16 and 20 bytes).
QByteArray md5(const QString &text);
QByteArray sha1(const QString &text);
qsizetype UTF8StringLength(const QString &text);

// The path with symbolic links resolved and "." and ".." removed; a leading
// "~" is the home directory. Components that do not exist are kept as
// written. A relative path is only cleaned.
QString normalizedPath(const QString &path);
// Whether the path is the mount point of a mounted disk image, that is of a
// file system on a loop device (read from /proc/self/mountinfo).
bool isDMGPath(const QString &path);
// The test behind isDMGPath on the given mountinfo text.
bool isLoopMountPoint(const QString &path, const QByteArray &mountInfo);

// Whether the expression matches anywhere in the text; false for an invalid
// expression.
bool isMatchToRegularExpression(const QString &text, const QRegularExpression &expression);
bool isMatchToRegularExpression(const QString &text, const QRegularExpression &expression,
                                QRegularExpression::MatchOptions options);

} // namespace KR
