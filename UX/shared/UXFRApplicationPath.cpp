/*
 * Turns the path of a program, an application folder or a desktop entry into an object with an
 * executable path, a display name and an icon source. A path is first reduced to the folder or
 * framework that holds it, then resolved as a folder through its AppRun or property list, or as a
 * file through the desktop entries. The create functions differ in how they treat nested
 * applications, links and folders without a program. The desktop entry index and the display cache
 * are shared, each under its own mutex, and purgeCache() empties both.
 */
#include "UX/shared/UXFRApplicationPath.h"

#include "base/KRLog.h"
#include "base/KRSmallFile.h"
#include "UX/text/NSBundle+UX.h"
#include "UX/text/UXBundle.h"
#include "UX/text/UXLocale.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/text/UXPropertyList.h"
#include "UX/text/UXStringsFile.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXWorkspace.h"
#include "platform/KRDesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QStringConverter>

#include <cmath>
#include <optional>

// Used in place of a path to mean all applications. It has no leading slash, so it equals no
// absolute path; inside this code the same value also signals that a folder has no program.
const QString UXFirewallGlobalApplicationPath = QStringLiteral("UXFirewallGlobalApplication");

namespace {

const QString kContentsMacOS = QStringLiteral("/Contents/MacOS");
const QString kApplicationExtension = QStringLiteral("app");
const QString kFrameworkExtension = QStringLiteral("framework");
const QString kDisplayNameKey = QStringLiteral("CFBundleDisplayName");

// --- Paths, as the file manager reads them: trailing slashes do not count.

QString withoutTrailingSlashes(const QString &path)
{
    QString trimmed = path;
    // The size test keeps the root: "/a//" becomes "/a", while "///" stops at "/".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

QString lastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString pathExtension(const QString &path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 marks a hidden name, not an extension: ".app" gives none, "Foo.app"
    // gives "app".
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

// The path without its last component: "" for a bare name, "/" for "/x".
QString deletingLastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

// The comparison is case-sensitive, so "Foo.APP" is not taken for an application.
bool isApplicationOrFramework(const QString &path)
{
    const QString extension = pathExtension(path);
    return extension == kApplicationExtension || extension == kFrameworkExtension;
}

// --- Desktop entries.

struct DesktopEntry
{
    QString path;
    QString identifier;
    QString program; // absolute, or empty when it cannot be found
    QHash<QString, QString> names; // "" for the plain "Name", else its locale
    QString icon;

    QString name() const
    {
        // Languages are tried in the user's order, the full locale before its base: "pt-BR" looks
        // for "pt_BR", then "pt". The loop variable is a copy because the separator is rewritten
        // in place.
        for (QString language : UXLocale::preferredLanguages()) {
            language.replace(QLatin1Char('-'), QLatin1Char('_'));
            if (const auto found = names.constFind(language); found != names.constEnd())
                return *found;
            const QString base = language.section(QLatin1Char('_'), 0, 0);
            if (const auto found = names.constFind(base); found != names.constEnd())
                return *found;
        }
        return names.value(QString());
    }
};

// Splits an Exec line into its words ("..." quoting with \ escapes).
QStringList execWords(const QString &line)
{
    QStringList words;
    QString word;
    bool quoted = false;
    // Kept apart from the word's length so that an empty pair of quotes still counts as a word.
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // A backslash escapes inside quotes and is an ordinary character outside them.
            // "/opt/My App/run" in quotes followed by %U gives the two words /opt/My App/run and
            // %U.
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                word += line.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

// Makes a command word absolute. An absolute word is returned without a look at the disk, a
// relative one with a slash is refused because there is no folder to start from, and a bare name
// is searched for in PATH.
QString programPath(const QString &word)
{
    if (word.isEmpty())
        return {};
    if (word.startsWith(QLatin1Char('/')))
        return word;
    if (word.contains(QLatin1Char('/')))
        return {};
    return QStandardPaths::findExecutable(word);
}

// The program of the entry: TryExec, else the first word of Exec that is
// not "env" or one of its assignments.
QString entryProgram(const QString &tryExec, const QString &exec)
{
    // TryExec decides alone: when it cannot be found the result is empty and Exec is not tried.
    if (!tryExec.isEmpty())
        return programPath(tryExec);
    const QStringList words = execWords(exec);
    qsizetype first = 0;
    // From "env A=1 prog %U" the words env and A=1 are skipped and prog is looked up. When nothing
    // follows the assignments the program is empty.
    if (first < words.size() && words.at(first) == QLatin1String("env")) {
        ++first;
        while (first < words.size() && words.at(first).contains(QLatin1Char('=')))
            ++first;
    }
    return first < words.size() ? programPath(words.at(first)) : QString();
}

// Outside files read here (entries, property lists, strings tables) are
// anybody's: through the bounded reader, at most this large.
constexpr qint64 kMaxBundleFileSize = 1024 * 1024;

// Logs why an outside file was not read; a missing file is no news.
void logUnread(const QString &path, const KRErrorOpt &error)
{
    if (error && !KR::isMissingFileError(error))
        KR_LOG_INFO(QStringLiteral("UXFRApplicationPath: %1 is not read: %2").arg(path, error->localizedDescription()));
}

std::optional<DesktopEntry> readDesktopEntry(const QString &path, const QString &identifier)
{
    KRErrorOpt error;
    const std::optional<KRDesktopEntry::Group> group = KRDesktopEntry::read(path, &error);
    if (!group) {
        logUnread(path, error);
        return std::nullopt;
    }
    DesktopEntry entry;
    entry.path = path;
    entry.identifier = identifier;
    entry.icon = group->value(QStringLiteral("Icon"));
    for (auto it = group->constBegin(); it != group->constEnd(); ++it) {
        const QString &key = it.key();
        // "Name[pt_BR.UTF-8@euro]" is stored under "pt_BR": the brackets are cut off by position
        // (5 characters in front, 1 behind), then the encoding and the modifier, which name() does
        // not look for.
        if (key == QLatin1String("Name"))
            entry.names.insert(QString(), it.value());
        else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(QLatin1Char(']')))
            entry.names.insert(key.mid(5, key.size() - 6).section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0),
                               it.value());
    }
    // Hidden entries and those of another type, such as links, are turned down; an entry without a
    // Type is let through.
    const QString type = group->value(QStringLiteral("Type"));
    if (group->value(QStringLiteral("Hidden")) == QLatin1String("true")
        || (!type.isEmpty() && type != QLatin1String("Application")))
        return std::nullopt;
    entry.program = entryProgram(group->value(QStringLiteral("TryExec")), group->value(QStringLiteral("Exec")));
    return entry;
}

// The installed desktop entries by program (the path Exec names and the
// file it leads to), read once; the user's entries before the system's.
class DesktopEntryIndex
{
public:
    std::optional<DesktopEntry> entryForProgram(const QString &program)
    {
        // Held through the first load as well, so a second thread waits for the full index instead
        // of seeing part of it.
        QMutexLocker lock(&m_Mutex);
        if (!m_Loaded)
            load();
        if (const auto found = m_ByProgram.constFind(program); found != m_ByProgram.constEnd())
            return *found;
        // The exact path is tried first since it needs no disk access; a link is then followed to
        // the file, which load() has stored too.
        const QString canonical = QFileInfo(program).canonicalFilePath();
        if (!canonical.isEmpty()) {
            if (const auto found = m_ByProgram.constFind(canonical); found != m_ByProgram.constEnd())
                return *found;
        }
        return std::nullopt;
    }

    void purge()
    {
        QMutexLocker lock(&m_Mutex);
        m_Loaded = false;
        m_ByProgram.clear();
    }

private:
    void load()
    {
        // Set up front: even when no entry is found, the folders are not searched again until
        // purge().
        m_Loaded = true;
        QSet<QString> seen;
        for (const QString &directory : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
            QDirIterator files(directory, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                // The identifier is the path below the applications folder with dashes for
                // slashes: "kde/foo.desktop" gives "kde-foo".
                QString identifier = QDir(directory).relativeFilePath(path);
                identifier.chop(8); // ".desktop"
                identifier.replace(QLatin1Char('/'), QLatin1Char('-'));
                if (seen.contains(identifier))
                    continue;
                // Recorded before the entry is read, so a hidden or unusable entry in the user's
                // folder also masks the system entry of the same identifier.
                seen.insert(identifier);
                const std::optional<DesktopEntry> entry = readDesktopEntry(path, identifier);
                if (!entry || entry->program.isEmpty())
                    continue;
                add(entry->program, *entry);
                const QString canonical = QFileInfo(entry->program).canonicalFilePath();
                if (!canonical.isEmpty())
                    add(canonical, *entry);
            }
        }
    }

    void add(const QString &program, const DesktopEntry &entry)
    {
        // The first entry for a program stays, which lets the user's folder win over the system's
        // when two entries launch the same file.
        if (!m_ByProgram.contains(program))
            m_ByProgram.insert(program, entry);
    }

    QMutex m_Mutex;
    bool m_Loaded = false;
    QHash<QString, DesktopEntry> m_ByProgram;
};

DesktopEntryIndex &desktopEntries()
{
    static DesktopEntryIndex index;
    return index;
}

// --- Application folders.

QVariantMap readInfoDictionary(const QString &bundle)
{
    const QString path = bundle + QStringLiteral("/Contents/Info.plist");
    KRErrorOpt readError;
    const std::optional<QByteArray> bytes =
        KR::contentsOfSmallFile(path, kMaxBundleFileSize, &readError, KRSmallFileFollowLinks);
    if (!bytes) {
        logUnread(path, readError);
        return {};
    }
    QString error;
    const std::optional<QVariant> root = UXPropertyList::read(*bytes, &error);
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        KR_LOG_DEBUG(QStringLiteral("UXFRApplicationPath: unreadable %1: %2").arg(path, error));
        return {};
    }
    return root->toMap();
}

// The localized display name from the bundle's "InfoPlist.strings".
QString localizedDisplayName(const UXBundle &bundle)
{
    const QString path = bundle.pathForResource(QStringLiteral("InfoPlist"), QStringLiteral("strings"));
    if (path.isEmpty())
        return {};
    KRErrorOpt error;
    std::optional<QByteArray> read = KR::contentsOfSmallFile(path, kMaxBundleFileSize, &error, KRSmallFileFollowLinks);
    if (!read) {
        logUnread(path, error);
        return {};
    }
    QByteArray bytes = std::move(*read);
    // These tables are often UTF-16 with a byte-order mark.
    if (const auto encoding = QStringConverter::encodingForData(bytes);
        encoding && *encoding != QStringConverter::Utf8) {
        // The table reader gets UTF-8, so other encodings are converted first. Without a
        // byte-order mark no encoding is found and the bytes go on as they are.
        QStringDecoder decode(*encoding);
        bytes = QString(decode(bytes)).toUtf8();
    }
    const auto table = UXStringsFile::read(bytes);
    return table ? table->value(kDisplayNameKey) : QString();
}

// The program of an application folder, or nothing.
std::optional<UXFRApplicationPath::Resolution> resolveFolder(const QString &folder)
{
    UXFRApplicationPath::Resolution resolution;
    resolution.bundlePath = folder;
    resolution.isBundle = true;

    // AppRun is looked for first; a folder that has it is not asked for a property list.
    const QString appRun = folder + QStringLiteral("/AppRun");
    if (QFileInfo(appRun).isFile()) {
        // A portable application folder: named by its own desktop entry.
        resolution.executablePath = appRun;
        const QStringList entries = QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        std::optional<DesktopEntry> entry;
        if (!entries.isEmpty())
            entry = readDesktopEntry(QDir(folder).filePath(entries.constFirst()), QString());
        resolution.name = entry && !entry->name().isEmpty() ? entry->name() : lastPathComponent(folder);
        resolution.iconSource = UXFRApplicationPath::IconSource::File;
        resolution.iconKey = folder;
        return resolution;
    }

    const QVariantMap info = readInfoDictionary(folder);
    QString executable = info.value(QStringLiteral("CFBundleExecutable")).toString();
    // A name with a slash could lead out of Contents/MacOS, so it is treated as absent. The
    // folder's name without its extension takes its place: "/Apps/Foo.app" gives "Foo".
    if (executable.isEmpty() || executable.contains(QLatin1Char('/'))) {
        executable = lastPathComponent(folder);
        if (const QString extension = pathExtension(folder); !extension.isEmpty())
            executable.chop(extension.size() + 1);
    }
    const QString program = withoutTrailingSlashes(folder) + kContentsMacOS + QLatin1Char('/') + executable;
    if (executable.isEmpty() || !QFileInfo(program).isFile())
        return std::nullopt;
    resolution.executablePath = program;

    const QString development = info.value(QStringLiteral("CFBundleDevelopmentRegion")).toString();
    const UXBundle bundle(withoutTrailingSlashes(folder) + QStringLiteral("/Contents/Resources"), info,
                          development.isEmpty() ? QStringLiteral("en") : development);
    // Names in falling preference: the localized table, the property list, the folder's own name
    // with its extension.
    resolution.name = localizedDisplayName(bundle);
    if (resolution.name.isEmpty())
        resolution.name = info.value(kDisplayNameKey).toString();
    if (resolution.name.isEmpty())
        resolution.name = lastPathComponent(folder);
    resolution.iconSource = UXFRApplicationPath::IconSource::Bundle;
    resolution.iconKey = UX::appIconPath(bundle);
    return resolution;
}

// The name stays empty so that applicationName() supplies the localized one when asked.
UXFRApplicationPath::Resolution globalResolution()
{
    UXFRApplicationPath::Resolution resolution;
    resolution.executablePath = UXFirewallGlobalApplicationPath;
    resolution.iconSource = UXFRApplicationPath::IconSource::Global;
    return resolution;
}

// A path that is neither an application folder nor a folder.
UXFRApplicationPath::Resolution resolveFile(const QString &path)
{
    UXFRApplicationPath::Resolution resolution;
    resolution.executablePath = path;
    resolution.iconSource = UXFRApplicationPath::IconSource::File;
    resolution.iconKey = path;
    // An entry that names a program stands for it and counts as a bundle, with the entry itself as
    // bundle path. One that is hidden or names none falls through and is treated as an ordinary
    // file.
    if (path.endsWith(QLatin1String(".desktop")) && QFileInfo(path).isFile()) {
        QString identifier = lastPathComponent(path);
        identifier.chop(8);
        if (const auto entry = readDesktopEntry(path, identifier); entry && !entry->program.isEmpty()) {
            resolution.executablePath = entry->program;
            resolution.isBundle = true;
            resolution.bundlePath = path;
            resolution.name = entry->name().isEmpty() ? identifier : entry->name();
            resolution.iconSource = UXFRApplicationPath::IconSource::DesktopEntry;
            resolution.iconKey = identifier;
            return resolution;
        }
    }
    // An entry found by its program lends its name and icon; the executable path stays as given
    // and the result is no bundle.
    if (const auto entry = desktopEntries().entryForProgram(path)) {
        resolution.name = entry->name();
        resolution.iconSource = UXFRApplicationPath::IconSource::DesktopEntry;
        resolution.iconKey = entry->identifier;
    }
    if (resolution.name.isEmpty())
        resolution.name = lastPathComponent(path).isEmpty() ? path : lastPathComponent(path);
    return resolution;
}

UXFRApplicationPath::Resolution resolveCandidate(const QString &candidate)
{
    if (candidate == UXFirewallGlobalApplicationPath)
        return globalResolution();
    if (QFileInfo(candidate).isDir()) {
        if (auto folder = resolveFolder(candidate))
            return *folder;
        // Here the global resolution means "no program". Callers must test for it, or a plain
        // folder would read as all applications.
        return globalResolution();
    }
    return resolveFile(candidate);
}

// Steps common to both reductions: the folder of "/Contents/MacOS/...",
// else a framework holding the path, else the path itself.
QString reducedPath(const QString &path, bool *reduced)
{
    // The last match picks the innermost application: "/Apps/Foo.app/Contents/MacOS/foo" gives
    // "/Apps/Foo.app". A path that begins with "/Contents/MacOS" gives an empty string, which the
    // caller refuses.
    const qsizetype contents = path.lastIndexOf(kContentsMacOS);
    if (contents >= 0) {
        *reduced = true;
        return path.left(contents);
    }
    // Just the direct parent is looked at, so "/x/Bar.framework/Bar" gives "/x/Bar.framework" and
    // a file deeper inside stays as it is.
    const QString parent = deletingLastPathComponent(path);
    if (pathExtension(parent) == kFrameworkExtension) {
        *reduced = true;
        return parent;
    }
    *reduced = false;
    return path;
}

// The nearest application or framework that holds the candidate.
QString outerApplication(const QString &candidate)
{
    // Where the walk ends: the root, or the first component of a relative path. The root's parent
    // is the root itself, so without this stop the loop would not end.
    const QString first = candidate.startsWith(QLatin1Char('/')) ? QStringLiteral("/")
                                                                 : candidate.section(QLatin1Char('/'), 0, 0);
    QString walk = deletingLastPathComponent(candidate);
    // From "/Apps/Foo.app/Contents/Frameworks/Bar.framework" the walk passes Frameworks and
    // Contents and returns "/Apps/Foo.app". The candidate itself is not tested, and getting it
    // back means that nothing enclosing it was found.
    while (!walk.isEmpty() && walk != first) {
        if (isApplicationOrFramework(walk))
            return walk;
        walk = deletingLastPathComponent(walk);
    }
    return candidate;
}

QImage scaledImage(const QImage &image, const QSizeF &size)
{
    if (image.isNull() || size.isEmpty())
        return image;
    const double scale = UX::imageRenderScale();
    // Rounded up to whole pixels: 15 points at scale 1.5 are 22.5 and become 23. The ratio set
    // below makes the image draw at its size in points again.
    const QSize pixels(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    QImage scaled = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(scale);
    return scaled;
}

// Display resolutions per path.
struct DisplayCache
{
    QMutex mutex;
    // Keyed by the path as it was asked for, not by the reduced one; a null result is kept too.
    QHash<QString, std::shared_ptr<UXFRApplicationPath>> applications;
};

DisplayCache &displayCache()
{
    static DisplayCache cache;
    return cache;
}

} // namespace

// The bundle path is dropped when the resolution is no bundle, so the two cannot disagree.
UXFRApplicationPath::UXFRApplicationPath(Resolution resolution)
    : m_ExecutablePath(std::move(resolution.executablePath))
    , m_Name(std::move(resolution.name))
    , m_IsBundle(resolution.isBundle)
    , m_BundlePath(resolution.isBundle ? std::move(resolution.bundlePath) : QString())
    , m_IconSource(resolution.iconSource)
    , m_IconKey(std::move(resolution.iconKey))
{
}

namespace {

// create() and createWithRawPath(): outer reduces a nested application to
// the one that holds it.
std::shared_ptr<UXFRApplicationPath> resolveApplicationPath(const QString &path, bool outer)
{
    if (path.isEmpty())
        return nullptr;
    bool reduced = false;
    const QString candidate = reducedPath(path, &reduced);
    if (candidate.isEmpty())
        return nullptr;
    if (candidate == UXFirewallGlobalApplicationPath)
        return UXFRApplicationPath::globalApplication();
    const auto hasProgram = [](const UXFRApplicationPath::Resolution &resolution) {
        return resolution.executablePath != UXFirewallGlobalApplicationPath;
    };
    // A nested application is replaced by the one around it if that has a program:
    // "/Apps/Foo.app/Contents/Frameworks/Bar.framework/Bar" is first reduced to Bar.framework and
    // then becomes Foo.app. Otherwise the reduced candidate is resolved below.
    if (outer && reduced && isApplicationOrFramework(candidate)) {
        const QString enclosing = outerApplication(candidate);
        if (enclosing != candidate) {
            UXFRApplicationPath::Resolution resolution = resolveCandidate(enclosing);
            if (hasProgram(resolution))
                return std::make_shared<UXFRApplicationPath>(std::move(resolution));
        }
    }
    UXFRApplicationPath::Resolution resolution = resolveCandidate(candidate);
    // A program inside a folder that has none of its own (no property list,
    // an unreadable one, one naming no file there) is that program: never
    // "All Applications".
    if (reduced && !hasProgram(resolution))
        resolution = resolveFile(path);
    return std::make_shared<UXFRApplicationPath>(std::move(resolution));
}

// The path as it stands: its last component as the name, the desktop's icon.
UXFRApplicationPath::Resolution plainPathResolution(const QString &path)
{
    UXFRApplicationPath::Resolution plain;
    plain.executablePath = path;
    plain.name = lastPathComponent(path).isEmpty() ? path : lastPathComponent(path);
    plain.iconSource = UXFRApplicationPath::IconSource::File;
    plain.iconKey = path;
    return plain;
}

bool isRegularProgramFile(const QString &path)
{
    // Folders can carry the execute permission too, so both tests are needed; for a link they look
    // at its target.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

std::shared_ptr<UXFRApplicationPath> UXFRApplicationPath::create(const QString &path)
{
    return resolveApplicationPath(path, true);
}

std::shared_ptr<UXFRApplicationPath> UXFRApplicationPath::createWithRawPath(const QString &path)
{
    return resolveApplicationPath(path, false);
}

std::shared_ptr<UXFRApplicationPath> UXFRApplicationPath::createForReportedProgram(const QString &path, bool raw)
{
    // A report concerns one program, so the answer "no program" must not turn into all
    // applications. It is replaced by the path as it stands.
    std::shared_ptr<UXFRApplicationPath> application = resolveApplicationPath(path, !raw);
    if (application && application->isGlobalApplication())
        application = std::make_shared<UXFRApplicationPath>(plainPathResolution(path));
    return application;
}

std::shared_ptr<UXFRApplicationPath> UXFRApplicationPath::createForChosenProgram(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    // An application folder's program may be a link (a portable folder's
    // AppRun often is): the daemons report the file it leads to.
    const auto asRealProgram = [](std::shared_ptr<UXFRApplicationPath> application) {
        // Follows the link and builds a new object with the same name and icon; the one passed in
        // is left unchanged. An empty canonical path keeps it as it is.
        const QString program = QFileInfo(application->m_ExecutablePath).canonicalFilePath();
        if (!program.isEmpty() && program != application->m_ExecutablePath) {
            Resolution resolution;
            resolution.executablePath = program;
            resolution.name = application->m_Name;
            resolution.isBundle = application->m_IsBundle;
            resolution.bundlePath = application->m_BundlePath;
            resolution.iconSource = application->m_IconSource;
            resolution.iconKey = application->m_IconKey;
            application = std::make_shared<UXFRApplicationPath>(std::move(resolution));
        }
        return application;
    };
    // Links (the kernel's /proc links too) lead to the file they stand for.
    const QString real = QFileInfo(path).canonicalFilePath();
    // Empty for a path that does not exist or a link that leads nowhere.
    if (real.isEmpty())
        return nullptr;
    const QFileInfo info(real);
    if (info.isDir()) {
        std::shared_ptr<UXFRApplicationPath> application = resolveApplicationPath(real, true);
        // A plain folder resolves to the global application, which is no bundle, and is refused
        // here.
        if (!application || !application->isBundle() || !isRegularProgramFile(application->executablePath()))
            return nullptr; // a folder without a program
        return asRealProgram(std::move(application));
    }
    if (!info.isFile())
        return nullptr; // a FIFO, a socket, a device
    // Tested before the execute permission, which an entry file need not have; the program it
    // launches must have it.
    if (real.endsWith(QLatin1String(".desktop"))) {
        // The program the entry launches, as the file it is.
        Resolution resolution = resolveFile(real);
        // Without a usable program resolveFile() returns the entry as an ordinary file, which is
        // no bundle, so the empty string leads to the refusal.
        const QString program = resolution.isBundle ? QFileInfo(resolution.executablePath).canonicalFilePath() : QString();
        if (program.isEmpty() || !isRegularProgramFile(program))
            return nullptr;
        resolution.executablePath = program;
        return std::make_shared<UXFRApplicationPath>(std::move(resolution));
    }
    if (!info.isExecutable())
        return nullptr;
    // A program inside an application folder stands for the folder's program.
    std::shared_ptr<UXFRApplicationPath> application = resolveApplicationPath(real, true);
    if (!application || application->isGlobalApplication() || !isRegularProgramFile(application->executablePath()))
        return nullptr;
    return asRealProgram(std::move(application));
}

const std::shared_ptr<UXFRApplicationPath> &UXFRApplicationPath::globalApplication()
{
    // Built once and shared. A plain folder given to create() yields a separate object with the
    // same content, so test with isGlobalApplication(), not by comparing pointers.
    static const std::shared_ptr<UXFRApplicationPath> global = std::make_shared<UXFRApplicationPath>(globalResolution());
    return global;
}

std::shared_ptr<UXFRApplicationPath> UXFRApplicationPath::displayApplicationWithPath(const QString &path)
{
    if (path.isEmpty())
        return nullptr;
    if (path == UXFirewallGlobalApplicationPath)
        return globalApplication();
    DisplayCache &cache = displayCache();
    {
        // The lock is released before the path is resolved, which reads the disk and can take the
        // index's lock.
        QMutexLocker lock(&cache.mutex);
        if (const auto found = cache.applications.constFind(path); found != cache.applications.constEnd())
            return *found;
    }
    // A folder without a program, or what became one: shown as it is.
    std::shared_ptr<UXFRApplicationPath> application = createForReportedProgram(path);
    QMutexLocker lock(&cache.mutex);
    // Two threads may have resolved the same path meanwhile; the later insert then replaces the
    // earlier one in the cache.
    return *cache.applications.insert(path, application);
}

void UXFRApplicationPath::purgeCache()
{
    {
        // The locks are taken one after the other, not nested. Objects handed out before stay
        // alive with their old names and images.
        QMutexLocker lock(&displayCache().mutex);
        displayCache().applications.clear();
    }
    desktopEntries().purge();
}

QString UXFRApplicationPath::applicationName() const
{
    // A program reported under the marker's own path keeps its name.
    if (isGlobalApplication() && m_Name.isEmpty())
        return UX::localizedString(QStringLiteral("All Applications"));
    return m_Name;
}

QImage UXFRApplicationPath::applicationImage(const QSizeF &size) const
{
    {
        std::lock_guard lock(m_ImagesMutex);
        for (const auto &[madeSize, image] : m_Images) {
            if (madeSize == size)
                return image;
        }
    }
    // Made without the lock, since icons may come from disk. Two threads can make the same size at
    // once; the first stored copy then serves later calls.
    QImage image = makeImage(size);
    std::lock_guard lock(m_ImagesMutex);
    m_Images.emplace_back(size, image);
    return image;
}

QImage UXFRApplicationPath::makeImage(const QSizeF &size) const
{
    UXWorkspace &workspace = UXWorkspace::sharedWorkspace();
    switch (m_IconSource) {
    case IconSource::Global:
        return scaledImage(UX::imageNamed(QStringLiteral("firewall_any_application_colored_icon")), size);
    case IconSource::Bundle:
        if (!m_IconKey.isEmpty()) {
            const QImage icon = UX::imageWithContentsOfFile(m_IconKey);
            if (!icon.isNull())
                return scaledImage(icon, size);
        }
        return workspace.iconForFile(m_BundlePath, size);
    case IconSource::DesktopEntry: {
        const QImage icon = workspace.iconForApplication(m_IconKey, size);
        if (!icon.isNull())
            return icon;
        return workspace.iconForFile(m_ExecutablePath, size);
    }
    case IconSource::File:
        break;
    }
    return workspace.iconForFile(m_IconKey.isEmpty() ? m_ExecutablePath : m_IconKey, size);
}

QVariantMap UXFRApplicationPath::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("executablePath"), m_ExecutablePath);
    properties.insert(QStringLiteral("applicationName"), applicationName());
    properties.insert(QStringLiteral("isBundle"), m_IsBundle);
    // Left out for a plain program, where the path would be empty.
    if (m_IsBundle)
        properties.insert(QStringLiteral("bundlePath"), m_BundlePath);
    return properties;
}

QString UXFRApplicationPath::description() const
{
    return KRLogDescription(properties());
}
