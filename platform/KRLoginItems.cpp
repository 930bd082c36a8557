/*
 * Switches the start of a program at login on and off by writing or removing one desktop entry per
 * identifier. setEnabled() checks the identifier before building a path from it, and compares the
 * present file with the wanted text before writing, so repeating a call leaves a correct file
 * untouched. The text depends on the executable alone; the identifier goes only into the file
 * name.
 */
#include "platform/KRLoginItems.h"

#include "base/KRSmallFile.h"
#include "platform/KRLocalURLIntake.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

KRLoginItems::~KRLoginItems() = default;

KRAutostartLoginItems::KRAutostartLoginItems(QString folder, QString executable)
    : m_Folder(std::move(folder)), m_Executable(std::move(executable))
{
}

QString KRAutostartLoginItems::defaultFolder()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = !config.isEmpty() && QDir::isAbsolutePath(config) ? config
                                                                            : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString KRAutostartLoginItems::entryPath(const QString &identifier) const
{
    return QDir(m_Folder).filePath(identifier + QStringLiteral(".desktop"));
}

QString KRAutostartLoginItems::entry() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velka\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(KRLocalURLIntake::execArgument(m_Executable));
}

bool KRAutostartLoginItems::setEnabled(const QString &identifier, bool enabled)
{
    // The identifier names a file: nothing that leaves the folder.
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) || identifier.startsWith(QLatin1Char('.')))
        return false;
    const QString path = entryPath(identifier);
    // Having no file counts as success, so switching off can be repeated. The executable is
    // checked only further down, so a bad one does not prevent removal.
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);
    // A line break in the path would end the Exec line early and turn the rest into further lines
    // of the entry.
    if (!QDir::isAbsolutePath(m_Executable) || m_Executable.contains(QLatin1Char('\n'))
        || m_Executable.contains(QLatin1Char('\r')))
        return false;
    const QByteArray contents = entry().toUtf8();
    if (KR::contentsOfSmallFile(path, contents.size(), nullptr) == contents)
        return true;
    if (!QDir().mkpath(m_Folder))
        return false;
    // QSaveFile replaces the entry only at commit(), so a failed write leaves the former one
    // whole.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit();
}
