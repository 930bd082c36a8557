/*
 * Resolves an identifier to the path of its desktop entry, which the name lookup then reads for a
 * title; any other existing path stands for itself.
 */
#include "platform/KRApplicationLookup.h"

#include "platform/KRDesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

KRApplicationLookup::~KRApplicationLookup() = default;

const KRApplicationLookup &KRApplicationLookup::systemLookup()
{
    static const KRLinuxApplicationLookup lookup;
    return lookup;
}

std::optional<QString> KRLinuxApplicationLookup::bundlePathAtPath(const QString &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // Links are not resolved, only the spelling is tidied: "/opt/x/../Foo.app/" gives
    // "/opt/Foo.app".
    return QDir::cleanPath(info.absoluteFilePath());
}

std::optional<QString> KRLinuxApplicationLookup::bundlePathForIdentifier(const QString &identifier) const
{
    // An identifier is a file name, never a path.
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) || identifier.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, identifier + QLatin1String(".desktop"));
    if (entry.isEmpty())
        return std::nullopt;
    return entry;
}

QString KRLinuxApplicationLookup::displayNameAtPath(const QString &path) const
{
    if (path.endsWith(QLatin1String(".desktop"))) {
        // The unlocalized "Name" of the entry.
        const QString name = KRDesktopEntry::read(path).value_or(KRDesktopEntry::Group()).value(QStringLiteral("Name"));
        // An entry that can't be read or has no name falls through to its file name, ".desktop"
        // included.
        if (!name.isEmpty())
            return name;
    }
    // A trailing slash must go first: fileName() of "/opt/Foo.app/" would be empty.
    QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    // A name that is just ".app" stays whole rather than becoming empty.
    if (name.endsWith(QLatin1String(".app")) && name.size() > 4)
        name.chop(4);
    return name;
}
