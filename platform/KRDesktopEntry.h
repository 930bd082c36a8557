// KRDesktopEntry: the main group ("[Desktop Entry]") of a desktop entry
// file, read through the bounded reader (an entry is a file of whoever
// installed the application: a FIFO or a huge file there holds nothing).
//
//   KRErrorOpt error;
//   if (const auto entry = KRDesktopEntry::read(path, &error))
//       name = entry->value(QStringLiteral("Name"));
//
// Keys keep their locale suffix ("Name[de]"); the first of a repeated key
// counts; comments, other groups and lines without "=" are skipped; values
// are trimmed and kept unescaped. Any thread.
#pragma once

#include "base/KRError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

class KRDesktopEntry
{
public:
    using Group = QHash<QString, QString>;

    // Nothing (and the error) when the file is missing, not a regular file
    // or larger than kMaxFileSize.
    static std::optional<Group> read(const QString &path, KRErrorOpt *error = nullptr);
    // The main group of an entry's bytes (UTF-8).
    static Group parse(const QByteArray &bytes);

    static constexpr qint64 kMaxFileSize = 1024 * 1024;
};
