#include "platform/KRApplicationLookup.h"

#include <QDir>
#include <QFile>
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

namespace {

// The unlocalized "Name" of the "Desktop Entry" group.
QString desktopEntryName(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == QLatin1String("Name"))
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

} // namespace

QString KRLinuxApplicationLookup::displayNameAtPath(const QString &path) const
{
    if (path.endsWith(QLatin1String(".desktop"))) {
        const QString name = desktopEntryName(path);
        if (!name.isEmpty())
            return name;
    }
    QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    if (name.endsWith(QLatin1String(".app")) && name.size() > 4)
        name.chop(4);
    return name;
}
