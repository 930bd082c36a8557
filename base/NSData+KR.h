// Byte-buffer helpers (NSData(KR), NSMutableData(KR)): digests, hexadecimal
// form, decoding, line extraction and trimming. Reentrant.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <optional>

namespace KR {

// MD5 (16 bytes) and SHA-1 (20 bytes) of the bytes, of any size.
QByteArray md5(const QByteArray &data);
QByteArray sha1(const QByteArray &data);
// Two lower-case hexadecimal digits per byte, no separators.
QString hexString(const QByteArray &data);
// The bytes decoded, or nothing when they are not valid in the encoding.
std::optional<QString> stringWithEncoding(const QByteArray &data, QStringConverter::Encoding encoding);

// Appends the first line of data (line feed included) to line and stores its
// length; at stream end a last unterminated line counts. Returns false and
// appends nothing when there is no line yet (or data is empty). data is not
// changed: the caller removes the consumed bytes.
bool getLine(const QByteArray &data, QByteArray &line, bool streamEnd, qsizetype *length = nullptr);

// Remove count bytes from the front or the back; count must not exceed the
// size (asserted; clamped in release builds).
void trimFromBegin(QByteArray &data, qsizetype count);
void trimFromEnd(QByteArray &data, qsizetype count);

} // namespace KR
