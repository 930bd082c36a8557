// Dates as the user reads them (NSDate(UX)): day differences in the current
// calendar and dates in the current locale's styles (ICU), both in the
// system's time zone.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

enum UXDateFormatterStyle : unsigned {
    UXDateFormatterNoStyle = 0,
    UXDateFormatterShortStyle = 1,
    UXDateFormatterMediumStyle = 2,
    UXDateFormatterLongStyle = 3,
    UXDateFormatterFullStyle = 4,
};

namespace UX {

// Whole days from the first date to the second as the Gregorian calendar
// counts them in the system's time zone as it is at the call: 23 hours later
// is 0, 48 hours earlier is -2; a day shortened by a daylight-saving change
// still counts once its time of day is reached. 0 when either date is
// invalid.
qint64 daysBetweenDate(const QDateTime &first, const QDateTime &second);

// The date in the locale's date and time styles (UXDateFormatterNoStyle
// leaves that half out); empty for an invalid date or two NoStyles.
QString localizedStringWithDateStyle(const QDateTime &date, UXDateFormatterStyle dateStyle,
                                     UXDateFormatterStyle timeStyle);
QString localizedStringWithDateStyle(const QDateTime &date, UXDateFormatterStyle dateStyle,
                                     UXDateFormatterStyle timeStyle, const QLocale &locale);

} // namespace UX
