/*
 * Reads the application's name and version from the main bundle, through
 * objectForInfoDictionaryKey() for the localized forms and straight from infoDictionary() for the
 * plain ones.
 */
#include "KR/core/NSApplication+UX.h"

#include "KR/core/KRBundle.h"
#include "base/KRLog.h"

namespace KR {

QVariant _get(const QString &key)
{
    return KRBundle::mainBundle().objectForInfoDictionaryKey(key);
}

QString localizedName()
{
    return _get(KRBundleDisplayNameKey).toString();
}

QString localizedVersion()
{
    return _get(KRVersionStringKey).toString();
}

QString name()
{
    return KRBundle::mainBundle().infoDictionary().value(KRBundleDisplayNameKey).toString();
}

QString version()
{
    return KRBundle::mainBundle().infoDictionary().value(KRVersionStringKey).toString();
}

void dumpToLogNameAndVersion()
{
    // Passing both strings to one arg() call substitutes them in a single pass, so a "%2" inside
    // the name stays as it is.
    KRLog::defaultLog().writeLine(QStringLiteral("%1: %2").arg(localizedName(), localizedVersion()));
}

} // namespace KR
