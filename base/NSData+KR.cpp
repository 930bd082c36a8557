/*
 * Hashes, decodes and cuts up byte arrays. Both hashes share digest, which feeds the data piece by
 * piece. To take lines from a buffer, call getLine, then trimFromBegin with the length it stored,
 * because getLine leaves the buffer as it was.
 */
#include "base/NSData+KR.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <algorithm>

namespace KR {

namespace {

QByteArray digest(const QByteArray &data, QCryptographicHash::Algorithm algorithm)
{
    // Fed in chunks so that no length is ever narrowed.
    constexpr qsizetype kChunk = 1 << 20;
    QCryptographicHash hash(algorithm);
    for (qsizetype offset = 0; offset < data.size(); offset += kChunk)
        hash.addData(QByteArrayView(data.constData() + offset, std::min(kChunk, data.size() - offset)));
    return hash.result();
}

} // namespace

QByteArray md5(const QByteArray &data)
{
    return digest(data, QCryptographicHash::Md5);
}

QByteArray sha1(const QByteArray &data)
{
    return digest(data, QCryptographicHash::Sha1);
}

QString hexString(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

std::optional<QString> stringWithEncoding(const QByteArray &data, QStringConverter::Encoding encoding)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    // The conversion happens on assignment to QString, so it must come before hasError().
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool getLine(const QByteArray &data, QByteArray &line, bool streamEnd, qsizetype *length)
{
    // "ab\ncd" gives 3 bytes; the remaining "cd" gives false until streamEnd is set, then 2 bytes.
    const qsizetype end = data.indexOf('\n');
    qsizetype taken;
    if (end >= 0)
        taken = end + 1;
    else if (streamEnd && !data.isEmpty())
        taken = data.size();
    else
        return false;
    line.append(data.constData(), taken);
    if (length)
        *length = taken;
    return true;
}

void trimFromBegin(QByteArray &data, qsizetype count)
{
    Q_ASSERT_X(count >= 0 && count <= data.size(), "KR::trimFromBegin", "count exceeds the data");
    data.remove(0, std::clamp<qsizetype>(count, 0, data.size()));
}

void trimFromEnd(QByteArray &data, qsizetype count)
{
    Q_ASSERT_X(count >= 0 && count <= data.size(), "KR::trimFromEnd", "count exceeds the data");
    data.chop(std::clamp<qsizetype>(count, 0, data.size()));
}

} // namespace KR
