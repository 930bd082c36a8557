// Byte-buffer helpers: digests, hexadecimal form, line extraction, trimming.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <optional>

namespace KR {

QByteArray md5(const QByteArray &data);
QByteArray sha1(const QByteArray &data);
// Two lower-case hexadecimal digits per byte.
QString hexString(const QByteArray &data);
// The bytes decoded, or nothing when they are not valid in the encoding.
std::optional<QString> stringWithEncoding(const QByteArray &data, QStringConverter::Encoding encoding);

// Appends the first line of data (line feed included) to line and stores its
// length; at stream end a last unterminated line counts. data is not changed.
bool getLine(const QByteArray &data, QByteArray &line, bool streamEnd, qsizetype *length = nullptr);

// Remove count bytes from the front or the back; count must not exceed the size.
void trimFromBegin(QByteArray &data, qsizetype count);
void trimFromEnd(QByteArray &data, qsizetype count);

} // namespace KR
