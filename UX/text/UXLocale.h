// UXLocale: the user's language and format preferences, process-wide.
//
//   UXLocale::preferredLanguages()   // {"ru-RU", "en-US"}: picks the localisation
//   UXLocale::currentLocale()        // QLocale("de_DE"): numbers and dates
//
// Both are read from the environment on first use (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG through QLocale::system()) and can be set for the whole
// process; tests set them and put them back with reset(). The two are
// independent, as on a desktop where the interface is English and the
// formats German. Thread-safe.
#pragma once

#include <QLocale>
#include <QStringList>

class UXLocale
{
public:
    // BCP 47 tags, most preferred first.
    static QStringList preferredLanguages();
    static void setPreferredLanguages(const QStringList &languages);
    // The locale of number and date formats.
    static QLocale currentLocale();
    static void setCurrentLocale(const QLocale &locale);
    // Back to what the environment says.
    static void reset();

    // The locale identifier ICU takes for a locale ("de_DE", "pt_BR";
    // the C locale is "en_US_POSIX").
    static QByteArray icuLocaleID(const QLocale &locale);
};
