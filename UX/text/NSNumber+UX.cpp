/*
 * Turns numbers into text for the user with ICU's decimal and percent formats. The public
 * functions choose a style and a locale and end in one private helper, which writes into a buffer
 * that can grow once and falls back to plain digits when ICU fails. Byte counts are first scaled
 * by 1024, then take the decimal path into a localised phrase.
 */
#include "UX/text/NSNumber+UX.h"

#include "base/KRLog.h"
#include "UX/text/UXLocale.h"
#include "UX/text/UXLocalizedString.h"

#include <QLocale>
#include <unicode/unum.h>
#include <memory>

namespace {

struct FormatCloser
{
    void operator()(UNumberFormat *format) const { unum_close(format); }
};
using FormatPointer = std::unique_ptr<UNumberFormat, FormatCloser>;

// The formatter is opened for this call alone, so its settings carry over to no other call;
// FormatPointer closes it on every way out.
QString format(UNumberFormatStyle style, const UXNumber &number, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray localeID = UXLocale::icuLocaleID(locale);
    FormatPointer formatter(unum_open(style, nullptr, 0, localeID.constData(), nullptr, &status));
    if (U_FAILURE(status) || !formatter) {
        KR_LOG_ERROR(QStringLiteral("UX: no number format for %1: %2")
                         .arg(QString::fromLatin1(localeID), QString::fromLatin1(u_errorName(status))));
        return QString::number(number.doubleValue());
    }
    // The decimal style shows at most three fraction digits in every locale
    // (the POSIX one would show six).
    if (style == UNUM_DECIMAL)
        unum_setAttribute(formatter.get(), UNUM_MAX_FRACTION_DIGITS, 3);
    // Grow once when the text does not fit.
    QString text(64, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        auto *buffer = reinterpret_cast<UChar *>(text.data());
        const int32_t capacity = int32_t(text.size());
        int32_t length = 0;
        // Percent takes the double path even for an integer.
        if (number.isFloatingPoint() || style == UNUM_PERCENT) {
            length = unum_formatDouble(formatter.get(), number.doubleValue(), buffer, capacity, nullptr, &status);
        } else if (number.isUnsigned()) {
            // An unsigned value may exceed a signed 64-bit integer, for example
            // 18446744073709551615, so it goes to ICU as decimal digits and loses no precision.
            const QByteArray digits = QByteArray::number(number.unsignedLongLongValue());
            length = unum_formatDecimal(formatter.get(), digits.constData(), int32_t(digits.size()), buffer, capacity,
                                        nullptr, &status);
        } else {
            length = unum_formatInt64(formatter.get(), number.longLongValue(), buffer, capacity, nullptr, &status);
        }
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // ICU reports the length it needed without the closing null, hence the extra unit. The
            // next round takes the buffer pointer and capacity again, since resizing may move the
            // text.
            text.resize(length + 1);
            continue;
        }
        if (U_FAILURE(status))
            break;
        text.truncate(length);
        return text;
    }
    return QString::number(number.doubleValue());
}

} // namespace

namespace UX {

QString localizedStringValue(const UXNumber &number, const QLocale &locale)
{
    return format(UNUM_DECIMAL, number, locale);
}

QString localizedStringValue(const UXNumber &number)
{
    return localizedStringValue(number, UXLocale::currentLocale());
}

QString localizedPercentStringValue(const UXNumber &number, const QLocale &locale)
{
    return format(UNUM_PERCENT, number, locale);
}

QString localizedPercentStringValue(const UXNumber &number)
{
    return localizedPercentStringValue(number, UXLocale::currentLocale());
}

QString localizedBytesStringValue(const UXNumber &number)
{
    const quint64 bytes = number.unsignedLongLongValue();
    if (bytes <= 1022)
        return localizedString(QStringLiteral("%@ bytes"), localizedStringValue(bytes));
    double value = double(bytes) / 1024;
    // The unit changes at 1023, not 1024: 1047551 bytes are 1022.999 Kb, while 1047552 bytes are
    // exactly 1023 Kb and go on to become 0.999 Mb.
    if (value < 1023)
        return localizedString(QStringLiteral("%@ Kb"), localizedStringValue(value));
    value /= 1024;
    if (value < 1023)
        return localizedString(QStringLiteral("%@ Mb"), localizedStringValue(value));
    value /= 1024;
    return localizedString(QStringLiteral("%@ Gb"), localizedStringValue(value));
}

} // namespace UX
