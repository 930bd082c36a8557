/*
 * Reads a desktop entry in two steps: read() fetches the bytes under a size limit, and parse()
 * collects keys line by line while inside the main group.
 */
#include "platform/KRDesktopEntry.h"

#include "base/KRSmallFile.h"

std::optional<KRDesktopEntry::Group> KRDesktopEntry::read(const QString &path, KRErrorOpt *error)
{
    const std::optional<QByteArray> bytes = KR::contentsOfSmallFile(path, kMaxFileSize, error, KRSmallFileFollowLinks);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

KRDesktopEntry::Group KRDesktopEntry::parse(const QByteArray &bytes)
{
    Group group;
    bool inEntry = false;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other header ends collecting; a second main group resumes it into the same hash.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Zero is refused too: "=x" has no key.
        if (!inEntry || equals <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(equals).trimmed();
        if (!group.contains(key))
            group.insert(key, line.mid(equals + 1).trimmed());
    }
    return group;
}
