/*
 * Converts the stored alternative to the type asked for and clamps where it does not fit. Casting
 * an out-of-range or not-a-number double to an integer is undefined behaviour, so those cases are
 * settled before the cast.
 */
#include "UX/text/UXNumber.h"

#include <cmath>
#include <limits>

double UXNumber::doubleValue() const
{
    return std::visit([](auto value) { return double(value); }, m_Value);
}

qint64 UXNumber::longLongValue() const
{
    if (const auto *value = std::get_if<quint64>(&m_Value))
        return *value > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(*value);
    if (const auto *value = std::get_if<double>(&m_Value)) {
        if (std::isnan(*value))
            return 0;
        // As a double this literal rounds up to 2^63, the first value that no longer fits, hence
        // ">=" rather than ">".
        if (*value >= 9223372036854775807.0)
            return std::numeric_limits<qint64>::max();
        if (*value <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return qint64(*value);
    }
    return std::get<qint64>(m_Value);
}

quint64 UXNumber::unsignedLongLongValue() const
{
    if (const auto *value = std::get_if<qint64>(&m_Value))
        return *value < 0 ? 0 : quint64(*value);
    if (const auto *value = std::get_if<double>(&m_Value)) {
        if (std::isnan(*value) || *value <= 0)
            return 0;
        if (*value >= 18446744073709551615.0)
            return std::numeric_limits<quint64>::max();
        return quint64(*value);
    }
    return std::get<quint64>(m_Value);
}
