// KRUUID: a 128-bit universally unique identifier.
//
//   KRUUID id = KRUUID::UUID();                     // random (version 4)
//   QString text = id.UUIDString();                 // "68753A44-4D6F-1226-9C60-0050E4C00067"
//   auto parsed = KRUUID::create(text);             // nothing when malformed
//
// A value type; safe to copy between threads.
#pragma once

#include <QString>
#include <QUuid>
#include <QtGlobal>
#include <array>
#include <optional>

class KRUUID
{
public:
    using Bytes = std::array<quint8, 16>;

    // A new random UUID.
    KRUUID();
    static KRUUID UUID() { return KRUUID(); }
    explicit KRUUID(const QUuid &uuid);
    // The UUID with these bytes, in this order.
    explicit KRUUID(const Bytes &bytes);
    // Parses the 8-4-4-4-12 hexadecimal form (either case); nothing when the
    // text has any other form.
    static std::optional<KRUUID> create(const QString &UUIDString);

    // 36 characters: upper-case hexadecimal digits in groups of 8, 4, 4, 4, 12.
    QString UUIDString() const;
    void getUUIDBytes(quint8 bytes[16]) const;
    const Bytes &bytes() const { return m_UUID; }
    QUuid uuid() const;

    bool operator==(const KRUUID &) const = default;

private:
    Bytes m_UUID{};
};
