/*
 * Flattens the engine's nested scan report into a list of detections and picks the one that stands
 * for the whole file. The walk keeps a stack of node names, from which each detection gets its
 * path, while engine kinds are mapped to threat types. One table, indexed by type, supplies both
 * the display text and the merit that decides the main detection. Threat names pass through a
 * process-wide pool guarded by a mutex, so equal names share one buffer.
 */
#include "KR/scan/KRThreat.h"

#include "base/KRLog.h"
#include "base/NSData+KR.h"

#include <QMutex>
#include <QSet>

namespace {

struct ThreatTypeInfo
{
    const char *text;
    unsigned merit;
};

// Indexed by KRThreatType, so the rows must keep the order of the enum's values. Row 0 has no text
// and stands for no threat.
constexpr ThreatTypeInfo kThreatTypes[] = {
    {nullptr, 0},       {"Infection", 1000}, {"Suspicion", 10}, {"Adware", 500},
    {"Dialer", 400},    {"Joke", 300},       {"Riskware", 200}, {"Hacktool", 100},
};
constexpr unsigned kThreatTypeCount = sizeof(kThreatTypes) / sizeof(kThreatTypes[0]);

// A node's name: its bytes as UTF-8, or byte for byte when they are not UTF-8,
// so a name in a legacy encoding still shows as something readable.
QString objectName(const vk::ScanReport &report)
{
    const QByteArray &bytes = QByteArray::fromStdString(report.object());
    if (auto text = KR::stringWithEncoding(bytes, QStringConverter::Utf8))
        return *text;
    // Latin-1 maps each byte to one character, so this fallback cannot fail.
    return QString::fromLatin1(bytes);
}

// Components joined by "/", a leading "/" kept, no doubled or trailing "/".
QString pathWithComponents(const QStringList &components)
{
    QString path = components.join(QLatin1Char('/'));
    QString result;
    result.reserve(path.size());
    // A component may bring its own slashes: "/a.zip", "dir/" and "x" join to "/a.zip/dir//x" and
    // come out as "/a.zip/dir/x".
    for (QChar c : path) {
        if (c == QLatin1Char('/') && result.endsWith(QLatin1Char('/')))
            continue;
        result += c;
    }
    // The size check keeps a path that is just "/".
    if (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// The stack holds the names from the root to this node; each call pops what it pushed, so siblings
// start from the same parent path. The path is built only for nodes with detections.
void extractAllFrom(const vk::ScanReport &report, QStringList &pathStack, QList<KRThreat> &result)
{
    pathStack.push_back(objectName(report));
    if (report.virus_size() > 0) {
        const QString path = pathWithComponents(pathStack);
        for (const vk::Virus &virus : report.virus())
            result.push_back(KRThreat(virus, path));
    }
    for (const vk::ScanReport &item : report.item())
        extractAllFrom(item, pathStack, result);
    pathStack.pop_back();
}

} // namespace

QString KRThreatTypeAsString(unsigned type)
{
    if (type >= kThreatTypeCount || !kThreatTypes[type].text)
        return QString();
    return QString::fromLatin1(kThreatTypes[type].text);
}

unsigned KRThreatTypeMerit(unsigned type)
{
    return type < kThreatTypeCount ? kThreatTypes[type].merit : 0;
}

KRThreatType KRThreatTypeFromVirusType(int virusType)
{
    switch (virusType) {
    case vk::SE_UNKNOWN_VIRUS:
        return KRThreatTypeSuspicion;
    case vk::SE_ADWARE:
        return KRThreatTypeAdware;
    case vk::SE_DIALER:
        return KRThreatTypeDialer;
    case vk::SE_JOKE:
        return KRThreatTypeJoke;
    case vk::SE_RISKWARE:
        return KRThreatTypeRiskware;
    case vk::SE_HACKTOOL:
        return KRThreatTypeHacktool;
    default:
        return KRThreatTypeInfection;
    }
}

KRThreat::KRThreat(unsigned type, QString object, QString name)
    : m_Type(type), m_Object(std::move(object)), m_Name(std::move(name))
{
}

KRThreat::KRThreat(const vk::Virus &virus, const QString &object)
    : m_Type(KRThreatTypeFromVirusType(virus.type())), m_Object(object),
      m_Name(sharedText(QString::fromStdString(virus.name())))
{
}

QList<KRThreat> KRThreat::extractAll(const vk::ScanReport &report)
{
    QList<KRThreat> result;
    QStringList pathStack;
    extractAllFrom(report, pathStack, result);
    return result;
}

std::optional<KRThreat> KRThreat::findMain(const QList<KRThreat> &threats)
{
    const qsizetype index = findMainIndex(threats);
    if (index < 0)
        return std::nullopt;
    return threats.at(index);
}

// The strict comparison keeps the earliest of equals: merits 10, 500, 500 give index 1.
qsizetype KRThreat::findMainIndex(const KRThreatSpan &threats)
{
    if (threats.isEmpty())
        return -1;
    qsizetype main = 0;
    for (qsizetype i = 1; i < threats.size(); ++i) {
        if (threats.at(i).merit() > threats.at(main).merit())
            main = i;
    }
    return main;
}

QString KRThreat::sharedText(const QString &text)
{
    // Texts only this pool holds go when it has grown to its limit; the
    // limit doubles when most are still in use.
    static QMutex mutex;
    static QSet<QString> pool;
    static qsizetype limit = 1024;
    if (text.isEmpty())
        return text;
    const QMutexLocker lock(&mutex);
    // Returning the pool's own copy, not the argument, is what makes the caller share its buffer.
    if (auto it = pool.constFind(text); it != pool.cend())
        return *it;
    if (pool.size() >= limit) {
        // A detached string has no other holder than the pool, so dropping it takes nothing from a
        // living record.
        pool.removeIf([](const QString &kept) { return kept.isDetached(); });
        // With a limit of 1024, 512 or more survivors raise it to 2048; otherwise a nearly full
        // pool would be swept again after few insertions.
        if (pool.size() >= limit / 2)
            limit *= 2;
    }
    pool.insert(text);
    return text;
}

QVariantMap KRThreat::properties() const
{
    QVariantMap properties;
    const QString type = KRThreatTypeAsString(m_Type);
    // Type 0 and unknown types have a null text, and the entry is then left out.
    if (!type.isNull())
        properties.insert(QStringLiteral("Type"), type);
    properties.insert(QStringLiteral("Object"), m_Object);
    properties.insert(QStringLiteral("Name"), m_Name);
    return properties;
}

QString KRThreat::description() const
{
    return KRLogDescription(properties());
}
