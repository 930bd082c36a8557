// Reading XML property lists: the layout of the string-dictionary tables.
//
//   std::optional<QVariant> root = UXPropertyList::read(bytes, &error);
//
// dict → QVariantMap, array → QVariantList, string → QString, integer →
// qlonglong, real → double, true/false → bool, date → QDateTime (UTC), data →
// QByteArray. A document that is not well-formed, has an unknown element, a
// key without a value or nesting deeper than 64 gives nothing and an error
// text. No external entity or DTD is ever loaded. Reentrant.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace UXPropertyList {

std::optional<QVariant> read(const QByteArray &xml, QString *error = nullptr);

} // namespace UXPropertyList
