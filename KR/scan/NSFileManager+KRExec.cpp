/*
 * Finds the folders that hold launch lists, reads the lists and extracts the absolute program each
 * accepted line starts, beside two simpler lookups for executable and mail folders. The system,
 * all-users and current-user searches share plistDirectoriesInDir, and allKnownPlistDirectories
 * merges their results. allKnownAutorunExecutables walks those folders and hands each file's bytes
 * to executablePathsFromLaunchList, which cuts the program out of a line with firstWord. No state
 * is kept between calls; the forms without arguments look up the machine's own values and call the
 * form that takes them.
 */
#include "KR/scan/NSFileManager+KRExec.h"

#include "base/KRSmallFile.h"
#include "KR/core/NSFileManager+KR.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace {

// The walk reads whatever file lies in a launch folder, whatever its suffix, so this cap of
// 1048576 bytes keeps a large stray file out of memory.
constexpr qint64 kMaximumLaunchListSize = 1024 * 1024;

QString joined(const QString &directory, const QString &name)
{
    // Works on the text alone: "/" and "etc" give "//etc", cleaned to "/etc". Links are not
    // resolved here; appendUnique does that.
    return QDir::cleanPath(directory + QLatin1Char('/') + name);
}

bool isDirectory(const QString &path)
{
    return QFileInfo(path).isDir();
}

// Appends the paths not yet listed; two paths of one folder count once.
void appendUnique(QStringList &result, QSet<QString> &seen, const QStringList &paths)
{
    for (const QString &path : paths) {
        // The canonical path is empty when the path no longer exists, so the path itself is then
        // the key. Where /lib links to /usr/lib, both unit folders get one key.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        const QString key = canonical.isEmpty() ? path : canonical;
        if (!seen.contains(key)) {
            seen.insert(key);
            // Keeps the path as it was found, not the canonical one, so the first spelling passed
            // in wins.
            result << path;
        }
    }
}

QString realHome()
{
    return KR::homeDirectoryReal().value_or(KR::homeDirectory());
}

// A desktop entry's string escapes: \s \n \t \r \\.
QString unescapeDesktopValue(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': result += QLatin1Char(' '); break;
        case 'n': result += QLatin1Char('\n'); break;
        case 't': result += QLatin1Char('\t'); break;
        case 'r': result += QLatin1Char('\r'); break;
        // Covers the escaped backslash and unknown escapes alike: the backslash goes, the next
        // character stays.
        default: result += next; break;
        }
    }
    return result;
}

// The first word of a command line: quoted (a backslash keeps the next
// character) or up to the first blank.
QString firstWord(const QString &commandLine, const QString &quotes)
{
    qsizetype i = 0;
    while (i < commandLine.size() && commandLine.at(i).isSpace())
        ++i;
    if (i == commandLine.size())
        return QString();
    QString word;
    const QChar first = commandLine.at(i);
    // A quote counts only as the first character; further on in an unquoted word it is kept as
    // ordinary text, and so is a backslash.
    if (quotes.contains(first)) {
        for (++i; i < commandLine.size(); ++i) {
            const QChar c = commandLine.at(i);
            if (c == first)
                return word;
            if (c == QLatin1Char('\\') && i + 1 < commandLine.size())
                word += commandLine.at(++i);
            else
                word += c;
        }
        return QString(); // unterminated quote
    }
    for (; i < commandLine.size() && !commandLine.at(i).isSpace(); ++i)
        word += commandLine.at(i);
    return word;
}

QString programOfDesktopExec(const QString &value)
{
    // The string escapes wrap the command line's own quoting, so they are undone first:
    // "/opt/my\sapp" %U turns into "/opt/my app" %U, whose first word is /opt/my app. Only double
    // quotes group here.
    return firstWord(unescapeDesktopValue(value), QStringLiteral("\""));
}

QString programOfUnitExec(QString value)
{
    // Prefixes: @ (argv[0] follows), - (failure ignored), :, +, ! and !!.
    qsizetype i = 0;
    // Prefixes may be combined in any order: for -!!/usr/bin/foo -x the loop stops at 3 and the
    // word is /usr/bin/foo.
    while (i < value.size() && QStringLiteral("@-:+!").contains(value.at(i)))
        ++i;
    return firstWord(value.mid(i), QStringLiteral("\"'"));
}

} // namespace

namespace KR {

QStringList systemExecDirectories()
{
    // With PATH unset the string is empty, and the result is just the fixed directories.
    return systemExecDirectories(QString::fromLocal8Bit(qgetenv("PATH")));
}

QStringList systemExecDirectories(const QString &pathVariable)
{
    QStringList result = {
        QStringLiteral("/bin"),           QStringLiteral("/sbin"),           QStringLiteral("/usr/bin"),
        QStringLiteral("/usr/sbin"),      QStringLiteral("/usr/libexec"),    QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/libexec"),
    };
    for (const QString &entry : pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1Char('/')))
            continue; // a relative entry would depend on the working folder
        // Cleaned before the comparison, so "/usr/bin/" matches the fixed "/usr/bin". Only text is
        // compared: a link and its target both stay listed.
        const QString path = QDir::cleanPath(entry);
        if (!result.contains(path))
            result << path;
    }
    return result;
}

QStringList plistDirectoriesInDir(const QString &directory)
{
    QStringList result;
    for (const char *name : {"autostart", "systemd/user", "systemd/system"}) {
        const QString path = joined(directory, QString::fromLatin1(name));
        if (isDirectory(path))
            result << path;
    }
    return result;
}

QStringList systemKnownPlistDirectories()
{
    QStringList bases;
    const QString configDirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS"));
    for (const QString &entry : configDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (entry.startsWith(QLatin1Char('/')))
            bases << entry;
    }
    // Tested after the filter, so the default also applies when the variable holds nothing but
    // relative entries.
    if (bases.isEmpty())
        bases << QStringLiteral("/etc/xdg");
    bases << QStringLiteral("/etc") << QStringLiteral("/usr/local/lib") << QStringLiteral("/usr/lib")
          << QStringLiteral("/lib");

    QStringList result;
    QSet<QString> seen;
    // The order of the bases matters: of two paths to one folder, the one from the earlier base is
    // reported.
    for (const QString &base : bases)
        appendUnique(result, seen, plistDirectoriesInDir(base));
    return result;
}

QStringList allUsersKnownPlistDirectories()
{
    return allUsersKnownPlistDirectories(usersDirectory().value_or(QStringLiteral("/home")));
}

QStringList allUsersKnownPlistDirectories(const QString &usersDirectory)
{
    QStringList result;
    // No filter for folders is needed, since plistDirectoriesInDir drops whatever does not exist
    // below an entry. Sorting by name keeps the result's order stable.
    const QStringList entries =
        QDir(usersDirectory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries)
        result << plistDirectoriesInDir(joined(joined(usersDirectory, entry), QStringLiteral(".config")));
    return result;
}

QStringList userKnownPlistDirectories()
{
    return plistDirectoriesInDir(joined(realHome(), QStringLiteral(".config")));
}

QStringList allKnownPlistDirectories()
{
    QStringList result;
    QSet<QString> seen;
    appendUnique(result, seen, systemKnownPlistDirectories());
    appendUnique(result, seen, allUsersKnownPlistDirectories());
    // Often found already through the users folder; this adds a home kept elsewhere, such as
    // /root.
    appendUnique(result, seen, userKnownPlistDirectories());
    return result;
}

QStringList allKnownMailDirectories()
{
    return allKnownMailDirectories(realHome());
}

QStringList allKnownMailDirectories(const QString &homeDirectory)
{
    QStringList result;
    // Without this test joined() would turn an empty home into "/Mail" and look in the root
    // folder.
    if (homeDirectory.isEmpty())
        return result;
    for (const char *name : {"Mail", "Maildir", "mail", ".thunderbird", ".mozilla-thunderbird", ".local/share/evolution/mail"}) {
        const QString path = joined(homeDirectory, QString::fromLatin1(name));
        if (isDirectory(path))
            result << path;
    }
    return result;
}

// Parses line by line, remembering the current section, because a key counts only in its own
// section. Input of another kind matches no section and yields an empty list.
QStringList executablePathsFromLaunchList(const QByteArray &contents)
{
    QStringList result;
    QString section;
    const QStringList lines = QString::fromUtf8(contents).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also removes the carriage return of files with CRLF line ends.
        QString line = lines.at(i).trimmed();
        // A unit's line may continue on the next ones.
        while (line.endsWith(QLatin1Char('\\')) && section == QLatin1String("Service") && i + 1 < lines.size()) {
            line.chop(1);
            // Advancing i consumes the joined line, so the outer loop does not parse it again.
            // "ExecStart=\" followed by "/usr/bin/foo" becomes "ExecStart= /usr/bin/foo"; the
            // blank goes when the value is trimmed.
            line += QLatin1Char(' ') + lines.at(++i).trimmed();
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" (-1) and lines with nothing before it (0).
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        QString program;
        // The section must match in full, so the Exec lines of "Desktop Action" sections are not
        // taken.
        if (section == QLatin1String("Desktop Entry") && key == QLatin1String("Exec"))
            program = programOfDesktopExec(value);
        else if (section == QLatin1String("Service")
                 && (key == QLatin1String("ExecStart") || key == QLatin1String("ExecStartPre")
                     || key == QLatin1String("ExecStartPost")))
            program = programOfUnitExec(value);
        // Also drops the empty word left by other keys or an unterminated quote. A bare name such
        // as "foo" is not looked up in PATH.
        if (program.startsWith(QLatin1Char('/')) && !result.contains(program))
            result << program;
    }
    return result;
}

QStringList allKnownAutorunExecutables()
{
    return allKnownAutorunExecutables(allKnownPlistDirectories());
}

QStringList allKnownAutorunExecutables(const QStringList &directories)
{
    QSet<QString> programs;
    for (const QString &directory : directories) {
        // Descending into subfolders reaches unit drop-ins such as foo.service.d. Linked folders
        // are not entered, while linked files are read through the link.
        QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Lists are small; anything else found among them is skipped.
            const std::optional<QByteArray> list =
                contentsOfSmallFile(path, kMaximumLaunchListSize, nullptr, KRSmallFileFollowLinks);
            if (!list)
                continue;
            for (const QString &program : executablePathsFromLaunchList(*list))
                programs.insert(program);
        }
    }
    QStringList result(programs.begin(), programs.end());
    // A QSet has no stable order, so sorting makes equal input give equal output.
    result.sort();
    return result;
}

} // namespace KR
