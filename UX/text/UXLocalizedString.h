// Localised text: every text the user sees goes through here.
//
//   UX::localizedString("Pause")                          // "Пауза" in Russian
//   UX::localizedString("Scanning %@", path)              // the value in place of "%@"
//   UX::stringWithFormat(UX::localizedString("%1$@ from %2$@ files"),
//                        {UX::localizedStringValue(done), UX::localizedStringValue(total)})
//   UX::localizedStringWithFormat("%@ threats", count)    // "5 угроз": plural forms
//
// Keys are the English texts; a key that the current localisation's table
// lacks is shown as it stands. The tables are UX/Resources/<lang>.lproj/
// Localizable.strings (plain texts) and Localizable.stringsdict (plural
// forms), compiled in as Qt resources (docs/CONVENTIONS.md, "Localised text").
//
// A translation is never a printf format: stringWithFormat() puts the values
// in place of "%@" (the first value at the first "%@", and so on) or of
// "%N$@" (the N-th value), turns "%%" into "%" and leaves everything else,
// "%d" included, as written; a placeholder without a value stays as written.
// Thread-safe.
#pragma once

#include "UX/text/UXNumber.h"

#include <QString>
#include <QStringList>

// Marks an English key written where it is not yet looked up (a table of
// titles, a key chosen before the call): the text stands as it is, and the
// string-table test (tests/UX/resources) finds it there. A call whose key is
// not written in it needs its keys marked so; a file whose calls pass keys
// marked in another file names UX_LOCALIZED_KEY in a comment.
//
//   const char *const kTitles[] = {UX_LOCALIZED_KEY("Files"), UX_LOCALIZED_KEY("Sites")};
//   label->setTitle(UX::localizedString(QString::fromUtf8(kTitles[tag])));
#define UX_LOCALIZED_KEY(text) text

class UXBundle;

namespace UX {

// The text of the English key in the current localisation.
QString localizedString(const QString &key);
// The same with a value put in (stringWithFormat).
QString localizedString(const QString &key, const QString &value);
QString localizedString(const QString &key, const QStringList &values);

// Values put into a text; see above.
QString stringWithFormat(const QString &format, const QString &value);
QString stringWithFormat(const QString &format, const QStringList &values);

// Plural-aware: the main bundle's "Localizable.stringsdict" entry for the key
// chooses the form for the number by the localisation's plural rule, and the
// number, in the decimal style of the current locale, takes the place of the
// form's "%@". A key without an entry is its own format.
QString localizedStringWithFormat(const QString &key, const UXNumber &argument);

} // namespace UX
