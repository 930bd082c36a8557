#include "UX/text/NSDate+UX.h"

#include "base/KRLog.h"
#include "UX/text/UXLocale.h"

#include <unicode/udat.h>
#include <array>
#include <memory>

namespace {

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

// The formatters last opened, by locale and styles: opening one reads the
// locale's patterns and number formats, most of a call's time, and a view
// of threat tiles asks for a date per tile on every repaint.
struct KeptDateFormat
{
    QByteArray localeID;
    UDateFormatStyle date = UDAT_NONE;
    UDateFormatStyle time = UDAT_NONE;
    std::unique_ptr<UDateFormat, DateFormatCloser> format;
};

// Null with the status set when ICU has no such format.
const UDateFormat *keptDateFormat(const QByteArray &localeID, UDateFormatStyle date, UDateFormatStyle time,
                                  UErrorCode &status)
{
    thread_local std::array<KeptDateFormat, 4> kept;
    thread_local size_t nextKept = 0;
    for (const KeptDateFormat &entry : kept) {
        if (entry.format && entry.date == date && entry.time == time && entry.localeID == localeID)
            return entry.format.get();
    }
    std::unique_ptr<UDateFormat, DateFormatCloser> format(
        udat_open(time, date, localeID.constData(), nullptr, -1, nullptr, -1, &status));
    if (U_FAILURE(status) || !format)
        return nullptr;
    KeptDateFormat &entry = kept[nextKept];
    nextKept = (nextKept + 1) % kept.size();
    entry = KeptDateFormat{localeID, date, time, std::move(format)};
    return entry.format.get();
}

} // namespace

namespace UX {

qint64 daysBetweenDate(const QDateTime &first, const QDateTime &second)
{
    if (!first.isValid() || !second.isValid())
        return 0;
    // In local time as the system has it now (Qt reads the zone again on
    // each conversion); no calendar of ICU's, whose data would stay mapped.
    const QDateTime from = first.toLocalTime();
    const QDateTime to = second.toLocalTime();
    qint64 days = from.date().daysTo(to.date());
    // The last day counts once its time of day is reached.
    if (days > 0 && from.addDays(days) > to)
        --days;
    else if (days < 0 && from.addDays(days) < to)
        ++days;
    return days;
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
    const UDateFormat *formatter = keptDateFormat(localeID, icuDate, icuTime, status);
    if (U_FAILURE(status) || !formatter) {
        KR_LOG_ERROR(QStringLiteral("UX: no date format for %1: %2")
                         .arg(QString::fromLatin1(localeID), QString::fromLatin1(u_errorName(status))));
        return date.toLocalTime().toString(Qt::ISODate);
    }
    QString text(64, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t length = udat_format(formatter, UDate(date.toMSecsSinceEpoch()),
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
