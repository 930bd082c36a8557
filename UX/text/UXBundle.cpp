/*
 * Finds files and translated texts in a resource folder with one subfolder per language. A lookup
 * first settles the localisation by matching the user's languages against the folder names, then
 * builds a path from it, and for tables reads, parses and caches the file under
 * "localisation/table". The mutable caches share one non-recursive mutex, so a method that needs
 * the localisation asks for it before taking the lock itself. When the user's languages change,
 * the cache key changes with them and tables already loaded stay valid.
 */
#include "UX/text/UXBundle.h"

#include "KR/core/KRBundle.h"
#include "base/KRLog.h"
#include "base/KRSmallFile.h"
#include "UX/text/UXLocale.h"
#include "UX/text/UXPropertyList.h"
#include "UX/text/UXStringsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

const QString kLprojSuffix = QStringLiteral(".lproj");
const QString kDefaultTable = QStringLiteral("Localizable");

// A table is a file of whoever made the bundle (an application's, for its
// name): read through the bounded reader; the program's own come from its
// resources.
constexpr qint64 kMaxTableSize = 4 * 1024 * 1024;

// Gives nothing for an empty path, a missing file or a failed read. A missing file passes
// silently, since a bundle need not ship every table; other failures are logged here, so callers
// need not tell the cases apart.
std::optional<QByteArray> readFile(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    KRErrorOpt error;
    std::optional<QByteArray> bytes = KR::contentsOfSmallFile(path, kMaxTableSize, &error, KRSmallFileFollowLinks);
    if (!bytes && !KR::isMissingFileError(error))
        KR_LOG_INFO(QStringLiteral("UXBundle: %1 is not read: %2").arg(path, error->localizedDescription()));
    return bytes;
}

} // namespace

UXBundle::UXBundle(QString resourcePath, QVariantMap infoDictionary, QString developmentLocalization)
    : m_ResourcePath(std::move(resourcePath))
    , m_InfoDictionary(std::move(infoDictionary))
    , m_DevelopmentLocalization(std::move(developmentLocalization))
{
}

UXBundle &UXBundle::mainBundle()
{
    // Built on the first call, which C++ makes safe across threads; the info dictionary is taken
    // at that moment.
    static UXBundle bundle(QStringLiteral(":/Resources"), KRBundle::mainBundle().infoDictionary());
    return bundle;
}

QStringList UXBundle::localizations() const
{
    // The lock is held through the folder scan, so threads arriving together wait for one scan.
    // The list is then kept for the bundle's life: folders added later are not noticed.
    QMutexLocker lock(&m_Mutex);
    if (!m_Localizations) {
        QStringList names;
        // Compared here, not by a name filter: a filter is a regular
        // expression, whose engine would stay mapped for this one look.
        const QStringList folders = QDir(m_ResourcePath).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &folder : folders) {
            // The size test keeps a folder called just ".lproj" from yielding an empty name.
            // "ru.lproj" has 8 characters, loses 6 and gives "ru".
            if (folder.size() > kLprojSuffix.size() && folder.endsWith(kLprojSuffix, Qt::CaseInsensitive))
                names.append(folder.chopped(kLprojSuffix.size()));
        }
        m_Localizations = names;
    }
    return *m_Localizations;
}

QStringList UXBundle::preferredLocalizationsFromArray(const QStringList &localizations, const QStringList &preferences)
{
    QStringList result;
    // Taken by value because the loop shortens it. With "en" and "zh-Hans" shipped, "zh_Hans_CN"
    // becomes "zh-Hans-CN", fails, is cut to "zh-Hans" and matches; "en-GB" then ends at "en".
    for (QString language : preferences) {
        language.replace(QLatin1Char('_'), QLatin1Char('-'));
        while (!language.isEmpty()) {
            const auto found = std::find_if(localizations.begin(), localizations.end(), [&](const QString &name) {
                return name.compare(language, Qt::CaseInsensitive) == 0;
            });
            // The shipped spelling is stored, not the user's, because it goes into folder paths.
            // "en-US" and "en-GB" may both end at "en", which is listed once, at its earlier
            // place.
            if (found != localizations.end()) {
                if (!result.contains(*found))
                    result.append(*found);
                break;
            }
            // Without a dash left the text is emptied, which ends the loop with no match for this
            // language.
            const qsizetype dash = language.lastIndexOf(QLatin1Char('-'));
            language.truncate(dash < 0 ? 0 : dash);
        }
    }
    return result;
}

QStringList UXBundle::preferredLocalizations() const
{
    const QStringList languages = UXLocale::preferredLanguages();
    {
        // Unchanged languages share their list: the comparison is quick.
        QMutexLocker lock(&m_Mutex);
        if (m_PreferredLocalizations && m_PreferredLocalizations->first == languages)
            return m_PreferredLocalizations->second;
    }
    // Worked out with the lock released, because localizations() locks the same mutex. Two threads
    // may both do this work; the later one simply stores its result over the other's.
    QStringList result = preferredLocalizationsFromArray(localizations(), languages);
    // Callers use constFirst() without a check, so the list must not stay empty.
    if (result.isEmpty())
        result.append(m_DevelopmentLocalization);
    QMutexLocker lock(&m_Mutex);
    m_PreferredLocalizations = std::make_pair(languages, result);
    return result;
}

void UXBundle::reportBrokenTable(const QString &path, const QString &error) const
{
    // A stringsdict that fails to parse is not cached and is parsed again on the next call; this
    // set keeps the log to one line per path.
    if (m_BrokenTables.contains(path))
        return;
    m_BrokenTables.insert(path);
    KR_LOG_ERROR(QStringLiteral("UXBundle: cannot read %1: %2").arg(path, error));
}

QString UXBundle::localizedPath(const QString &localization, const QString &file) const
{
    return m_ResourcePath + QLatin1Char('/') + localization + kLprojSuffix + QLatin1Char('/') + file;
}

QString UXBundle::pathForResource(const QString &name, const QString &type) const
{
    if (name.isEmpty())
        return {};
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    // In order of precedence: a file in the folder itself hides localised ones of the same name.
    // When the current localisation is the development one, the last two paths are equal.
    const QStringList candidates{m_ResourcePath + QLatin1Char('/') + file,
                                 localizedPath(preferredLocalizations().constFirst(), file),
                                 localizedPath(m_DevelopmentLocalization, file)};
    for (const QString &path : candidates) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString UXBundle::localizedStringForKey(const QString &key, const QString &value, const QString &table) const
{
    // Must come before the lock below: preferredLocalizations() takes m_Mutex too, and a second
    // lock by the same thread would deadlock.
    const QString localization = preferredLocalizations().constFirst();
    const QString name = table.isEmpty() ? kDefaultTable : table;
    const QString cacheKey = localization + QLatin1Char('/') + name;

    // Held to the end: it covers the read and parse, so a table is loaded once, and it keeps the
    // iterator into the shared hash valid.
    QMutexLocker lock(&m_Mutex);
    auto entries = m_StringsTables.constFind(cacheKey);
    if (entries == m_StringsTables.constEnd()) {
        QHash<QString, QString> loaded;
        const QString path = localizedPath(localization, name + QStringLiteral(".strings"));
        if (const std::optional<QByteArray> bytes = readFile(path)) {
            QString error;
            if (std::optional<QHash<QString, QString>> parsed = UXStringsFile::read(*bytes, &error))
                loaded = std::move(*parsed);
            else
                reportBrokenTable(path, error);
        }
        // Stored even when nothing was loaded, so a missing or broken table costs one attempt, not
        // one per text.
        entries = m_StringsTables.insert(cacheKey, loaded);
    }
    // Only an absent key falls back; an entry with empty text is returned as it is. For a missing
    // key "Scan", an empty value gives "Scan" and the value "Scan now" gives "Scan now".
    const auto text = entries->constFind(key);
    if (text != entries->constEnd())
        return *text;
    return value.isEmpty() ? key : value;
}

std::optional<QVariantMap> UXBundle::stringsDictionaryForTable(const QString &table) const
{
    const QString localization = preferredLocalizations().constFirst();
    const QString name = table.isEmpty() ? kDefaultTable : table;
    const QString cacheKey = localization + QLatin1Char('/') + name;

    QMutexLocker lock(&m_Mutex);
    const auto cached = m_StringsDictionaryCache.constFind(cacheKey);
    if (cached != m_StringsDictionaryCache.constEnd())
        return *cached;
    const QString path = localizedPath(localization, name + QStringLiteral(".stringsdict"));
    const std::optional<QByteArray> bytes = readFile(path);
    // Returned without a cache entry, so a file that appears later is picked up.
    if (!bytes)
        return std::nullopt;
    QString error;
    const std::optional<QVariant> root = UXPropertyList::read(*bytes, &error);
    // The type is checked first because toMap() on another kind of root would quietly give an
    // empty map.
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        reportBrokenTable(path, root ? QStringLiteral("the root is not a dictionary") : error);
        return std::nullopt;
    }
    const QVariantMap dictionary = root->toMap();
    m_StringsDictionaryCache.insert(cacheKey, dictionary);
    return dictionary;
}
