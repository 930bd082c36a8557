#include "UX/text/NSDate+UX.h"

#include "KR/core/KRLog.h"
#include "UX/text/UXLocale.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <iterator>
#include <memory>

namespace {

struct CalendarCloser
{
    void operator()(UCalendar *calendar) const { ucal_close(calendar); }
};
struct DateFormatCloser
{
    void operator()(UDateFormat *format) const { udat_close(format); }
};

UDateFormatStyle icuStyle(UXDateFormatterStyle style)
{
    switch (style) {
    case UXDateFormatterShortStyle:
        return UDAT_SHORT;
    case UXDateFormatterMediumStyle:
        return UDAT_MEDIUM;
    case UXDateFormatterLongStyle:
        return UDAT_LONG;
    case UXDateFormatterFullStyle:
        return UDAT_FULL;
    default:
        return UDAT_NONE;
    }
}

} // namespace

namespace UX {

qint64 daysBetweenDate(const QDateTime &first, const QDateTime &second)
{
    if (!first.isValid() || !second.isValid())
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // The system's zone as it is now (ICU's default is read once per process).
    UChar zone[128];
    const int32_t zoneLength = ucal_getHostTimeZone(zone, int32_t(std::size(zone)), &status);
    if (U_FAILURE(status) || zoneLength <= 0)
        status = U_ZERO_ERROR;
    std::unique_ptr<UCalendar, CalendarCloser> calendar(ucal_open(zoneLength > 0 ? zone : nullptr,
                                                                  zoneLength > 0 ? zoneLength : 0, "en_US_POSIX",
                                                                  UCAL_GREGORIAN, &status));
    if (U_FAILURE(status) || !calendar) {
        KR_LOG_ERROR(QStringLiteral("UX: no calendar: %1").arg(QString::fromLatin1(u_errorName(status))));
        return 0;
    }
    ucal_setMillis(calendar.get(), UDate(first.toMSecsSinceEpoch()), &status);
    const int32_t days = ucal_getFieldDifference(calendar.get(), UDate(second.toMSecsSinceEpoch()), UCAL_DATE, &status);
    return U_FAILURE(status) ? 0 : days;
}

QString localizedStringWithDateStyle(const QDateTime &date, UXDateFormatterStyle dateStyle,
                                     UXDateFormatterStyle timeStyle, const QLocale &locale)
{
    const UDateFormatStyle icuDate = icuStyle(dateStyle);
    const UDateFormatStyle icuTime = icuStyle(timeStyle);
    if (!date.isValid() || (icuDate == UDAT_NONE && icuTime == UDAT_NONE))
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray localeID = UXLocale::icuLocaleID(locale);
    std::unique_ptr<UDateFormat, DateFormatCloser> formatter(
        udat_open(icuTime, icuDate, localeID.constData(), nullptr, -1, nullptr, -1, &status));
    if (U_FAILURE(status) || !formatter) {
        KR_LOG_ERROR(QStringLiteral("UX: no date format for %1: %2")
                         .arg(QString::fromLatin1(localeID), QString::fromLatin1(u_errorName(status))));
        return date.toLocalTime().toString(Qt::ISODate);
    }
    QString text(64, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t length = udat_format(formatter.get(), UDate(date.toMSecsSinceEpoch()),
                                           reinterpret_cast<UChar *>(text.data()), int32_t(text.size()), nullptr, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(length + 1);
            continue;
        }
        if (U_FAILURE(status))
            break;
        text.truncate(length);
        return text;
    }
    return date.toLocalTime().toString(Qt::ISODate);
}

QString localizedStringWithDateStyle(const QDateTime &date, UXDateFormatterStyle dateStyle,
                                     UXDateFormatterStyle timeStyle)
{
    return localizedStringWithDateStyle(date, dateStyle, timeStyle, UXLocale::currentLocale());
}

} // namespace UX
