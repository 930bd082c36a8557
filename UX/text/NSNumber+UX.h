// Numbers as the user reads them, in the current locale (UXLocale) and its
// formats (ICU's decimal and percent styles).
//
//   UX::localizedStringValue(2500)            // "2,500" (English), "2.500" (German)
//   UX::localizedStringValue(1022.9990234375) // "1,022.999": three fraction digits at most
//   UX::localizedPercentStringValue(0.42)     // "42%", "42 %" (German): 1 is a hundred per cent
//   UX::localizedBytesStringValue(1023)       // "0.999 Kb"
#pragma once

#include "UX/text/UXNumber.h"

#include <QLocale>
#include <QString>

namespace UX {

// Decimal style: digit grouping, up to three fraction digits, halves to even.
QString localizedStringValue(const UXNumber &number);
QString localizedStringValue(const UXNumber &number, const QLocale &locale);
// Percent style: the fraction times a hundred, no fraction digits.
QString localizedPercentStringValue(const UXNumber &number);
QString localizedPercentStringValue(const UXNumber &number, const QLocale &locale);
// A byte count, read as unsigned: up to 1022 the localised "%@ bytes", then
// "%@ Kb", "%@ Mb" and "%@ Gb" while the value in that unit is below 1023
// (Gb for anything larger).
QString localizedBytesStringValue(const UXNumber &number);

} // namespace UX
