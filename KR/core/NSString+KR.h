// Text helpers: strict number parsing (raises KRException on malformed text),
// C-style escapes, digests, paths and regular expressions.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>

namespace KR {

// Strict parsers: surrounding whitespace allowed, anything else raises.
qint64 decimalValue(const QString &text);
quint64 hexadecimalValue(const QString &text);
float floatValue(const QString &text);
double doubleValue(const QString &text);

// The ten C escape sequences (\a \b \f \n \r \t \v \\ \' \").
QString escaped(const QString &text);
QString unescaped(const QString &text);
// Literal replacements, each over the whole current text, one after another.
QString transformWith(const QString &text, const QList<QPair<QString, QString>> &replacements);

QByteArray md5(const QString &text);
QByteArray sha1(const QString &text);
qsizetype UTF8StringLength(const QString &text);

// The path with symbolic links resolved.
QString normalizedPath(const QString &path);
// Whether the path is the mount point of a mounted disk image.
bool isDMGPath(const QString &path);

bool isMatchToRegularExpression(const QString &text, const QRegularExpression &expression);
bool isMatchToRegularExpression(const QString &text, const QRegularExpression &expression,
                                QRegularExpression::MatchOptions options);

} // namespace KR
