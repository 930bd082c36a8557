// Bundle helpers (NSBundle(UX)): the bundle's icon and plural-aware texts
// from its "stringsdict" tables.
//
// A stringsdict entry (an XML property list, see UX/Resources/):
//
//   <key>%@ threats</key>
//   <dict>
//     <key>NSStringLocalizedFormatKey</key><string>%#@threats@</string>
//     <key>threats</key>
//     <dict>
//       <key>one</key><string>%@ угроза</string>
//       <key>few</key><string>%@ угрозы</string>
//       <key>many</key><string>%@ угроз</string>
//       <key>other</key><string>%@ угрозы</string>
//     </dict>
//   </dict>
//
// Only the first "%#@name@" reference is expanded: its form is chosen by the
// plural rule of the bundle's current localisation (pluralCategory), falling
// back to "other" and then to a bare "%@". The number then goes in place of
// "%@" as UX::stringWithFormat does it.
#pragma once

#include "UX/text/UXNumber.h"

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <optional>

class UXBundle;

namespace UX {

// Path of the resource named by the info dictionary's "CFBundleIconFile"
// (name and extension), or empty.
QString appIconPath(const UXBundle &bundle);
// The image at appIconPath (read through the bounded reader), or a null image.
QImage appIcon(const UXBundle &bundle);

// The first of the bundle's preferred localisations ("ru", "pt-BR").
QString currentLocalization(const UXBundle &bundle);

// The bundle's "<table>.stringsdict" ("Localizable" for an empty name) of the
// current localisation, or nothing.
std::optional<QVariantMap> localizedStringsDictionaryForTable(const UXBundle &bundle, const QString &table = {});

// The finished text for the key with the number put in.
QString localizedFormatStringForKey(const UXBundle &bundle, const QString &key, const QString &table,
                                    const UXNumber &argument);

// The plural category ("zero", "one", "two", "few", "many", "other") of n
// under the rule of the localisation; a localisation without a rule of its
// own ("pt-BR", "en-GB") takes the rule of "en".
QString pluralCategory(const QString &localization, quint64 n);

// The format with its first variable reference replaced by the form for the
// argument; unchanged when it has none.
QString expandVariableInFormat(const QString &format, const QVariantMap &entry, const QString &localization,
                               quint64 argument);

} // namespace UX
