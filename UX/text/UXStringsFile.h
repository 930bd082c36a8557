// Reading string tables: "Localizable.strings" of a localisation.
//
//   /* Shown on the scan page. */
//   "Pause" = "Пауза";
//   "%@ bytes" = "%@ байт";
//
// UTF-8 (a byte-order mark is skipped). Keys and values are quoted texts with
// the escapes \" \\ \n \t \r \uXXXX and \UXXXX, or bare words of letters,
// digits and _ . - : / $; "key"; alone maps the key to itself. Comments are
// /* ... */ and // to the end of the line. Anything else gives nothing and an
// error text naming the line. Reentrant.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace UXStringsFile {

std::optional<QHash<QString, QString>> read(const QByteArray &bytes, QString *error = nullptr);

} // namespace UXStringsFile
