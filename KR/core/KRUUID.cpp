/*
 * Converts a UUID between its 16 raw bytes, its text form and QUuid. The byte array is the only
 * state, kept in text order, so parsing and printing walk it front to back.
 */
#include "KR/core/KRUUID.h"

#include <cstring>

KRUUID::KRUUID() : KRUUID(QUuid::createUuid())
{
}

KRUUID::KRUUID(const QUuid &uuid)
{
    // RFC 4122 order is big-endian and 16 bytes long, which matches the array's size and the order
    // of the printed digits.
    const QByteArray raw = uuid.toRfc4122();
    std::memcpy(m_UUID.data(), raw.constData(), m_UUID.size());
}

KRUUID::KRUUID(const Bytes &bytes) : m_UUID(bytes)
{
}

std::optional<KRUUID> KRUUID::create(const QString &UUIDString)
{
    // With the length fixed at 36 and hyphens required at four places, exactly 32 digits remain,
    // so nibble / 2 stays within 0 to 15.
    if (UUIDString.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    int nibble = 0;
    for (qsizetype i = 0; i < UUIDString.size(); ++i) {
        const char16_t c = UUIDString.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
            continue;
        }
        int value;
        if (c >= u'0' && c <= u'9')
            value = c - u'0';
        else if (c >= u'a' && c <= u'f')
            value = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            value = c - u'A' + 10;
        else
            return std::nullopt;
        quint8 &byte = bytes[static_cast<std::size_t>(nibble / 2)];
        // The first digit of a pair overwrites the byte, the second is merged in: "68" gives 0x60,
        // then 0x68.
        byte = static_cast<quint8>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return KRUUID(bytes);
}

QString KRUUID::UUIDString() const
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(36);
    for (std::size_t i = 0; i < m_UUID.size(); ++i) {
        // Hyphens precede bytes 4, 6, 8 and 10, that is, text positions 8, 13, 18 and 23, the ones
        // create() checks.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += QLatin1Char('-');
        text += QLatin1Char(digits[m_UUID[i] >> 4]);
        text += QLatin1Char(digits[m_UUID[i] & 0x0F]);
    }
    return text;
}

void KRUUID::getUUIDBytes(quint8 bytes[16]) const
{
    std::memcpy(bytes, m_UUID.data(), m_UUID.size());
}

QUuid KRUUID::uuid() const
{
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(m_UUID.data()), qsizetype(m_UUID.size())));
}
