// UXNumber: a number as the formatting functions take it: an integer
// (signed or unsigned 64-bit) or a double, kept as given.
//
//   UX::localizedStringValue(2500);      // "2,500"
//   UX::localizedStringValue(0.999);     // "0.999"
//
// unsignedLongLongValue() reads it as a count: a fraction is cut off, a
// negative or not-a-number value gives 0 and a too large one the largest
// count.
#pragma once

#include <QtGlobal>
#include <concepts>
#include <variant>

class UXNumber
{
public:
    template <std::integral T>
    UXNumber(T value) // NOLINT: implicit, like a number literal
    {
        if constexpr (std::is_signed_v<T>)
            m_Value = qint64(value);
        else
            m_Value = quint64(value);
    }
    UXNumber(double value) : m_Value(value) {} // NOLINT

    bool isFloatingPoint() const { return std::holds_alternative<double>(m_Value); }
    bool isUnsigned() const { return std::holds_alternative<quint64>(m_Value); }
    double doubleValue() const;
    qint64 longLongValue() const;
    quint64 unsignedLongLongValue() const;

private:
    std::variant<qint64, quint64, double> m_Value;
};
