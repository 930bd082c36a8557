// Used to write the program's name and version to the log; nothing in this program calls it yet.
//
// The application's name and version as the main bundle gives them.
#pragma once

#include <QString>
#include <QVariant>

namespace KR {

// The localized value of the main bundle's key, else the plain one.
QVariant _get(const QString &key);
// "CFBundleDisplayName" and "VLKVersionString", localized when possible.
QString localizedName();
QString localizedVersion();
// The same keys, never localized.
QString name();
QString version();
// Writes "<localized name>: <localized version>" to the default log as it is:
// no level test, no date.
void dumpToLogNameAndVersion();

} // namespace KR
