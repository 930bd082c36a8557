/*
 * Keeps two independent preferences behind one mutex, each slot empty until it is first read or
 * set. A getter fills an empty slot from QLocale::system() and hands out a copy, so a later setter
 * or reset() does not change what a caller already holds. After reset() the next getter asks the
 * system again.
 */
#include "UX/text/UXLocale.h"

#include <QMutex>
#include <QMutexLocker>
#include <optional>

namespace {

struct Preferences
{
    QMutex mutex;
    std::optional<QStringList> languages;
    std::optional<QLocale> locale;
};

Preferences &preferences()
{
    static Preferences shared;
    return shared;
}

} // namespace

QStringList UXLocale::preferredLanguages()
{
    Preferences &p = preferences();
    QMutexLocker lock(&p.mutex);
    if (!p.languages)
        p.languages = QLocale::system().uiLanguages();
    return *p.languages;
}

void UXLocale::setPreferredLanguages(const QStringList &languages)
{
    Preferences &p = preferences();
    QMutexLocker lock(&p.mutex);
    p.languages = languages;
}

QLocale UXLocale::currentLocale()
{
    Preferences &p = preferences();
    QMutexLocker lock(&p.mutex);
    if (!p.locale)
        p.locale = QLocale::system();
    return *p.locale;
}

void UXLocale::setCurrentLocale(const QLocale &locale)
{
    Preferences &p = preferences();
    QMutexLocker lock(&p.mutex);
    p.locale = locale;
}

void UXLocale::reset()
{
    Preferences &p = preferences();
    QMutexLocker lock(&p.mutex);
    p.languages.reset();
    p.locale.reset();
}

QByteArray UXLocale::icuLocaleID(const QLocale &locale)
{
    // name() gives "C" for this locale, so the POSIX identifier has to be chosen by hand.
    if (locale.language() == QLocale::C)
        return QByteArrayLiteral("en_US_POSIX");
    return locale.name().toLatin1(); // "de_DE", "pt_BR"
}
