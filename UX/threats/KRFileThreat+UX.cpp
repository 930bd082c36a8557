/*
 * Builds the display texts of a threat record: a title chosen by its number of detections, and a
 * path cut down to its first two components and its last.
 */
#include "UX/threats/KRFileThreat+UX.h"

#include "KR/scan/KRFileThreat.h"
#include "UX/text/UXLocalizedString.h"

#include <QStringList>

QString UX::title(const KRFileThreat &threat)
{
    const qsizetype count = threat.threats().size();
    if (count == 1)
        return threat.mainThreat() ? threat.mainThreat()->name() : threat.threats().front().name();
    if (count > 1) {
        return threat.archiveType() ? UX::localizedString(QStringLiteral("Infected container"))
                                    : UX::localizedString(QStringLiteral("Infected archive"));
    }
    return UX::localizedString(QStringLiteral("Cured"));
}

QString UX::compressedPath(const KRFileThreat &threat)
{
    return compressedPath(threat.path().value_or(QString()));
}

QString UX::compressedPath(const QString &path)
{
    // Components as a path splits them: a leading "/" is the first.
    QStringList components;
    if (path.startsWith(u'/'))
        components << QStringLiteral("/");
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts))
        components << part;
    // At five components "…" stands for two of them; at four it would replace just one, so shorter
    // paths come back untouched, doubled slashes included.
    if (components.size() < 5)
        return path;
    const QStringList kept{components.at(0), components.at(1), QString(QChar(0x2026)), components.last()};
    QString joined;
    for (const QString &component : kept) {
        // The leading "/" already ends in a slash, so "Users" joins it as "/Users", not "//Users".
        if (!joined.isEmpty() && !joined.endsWith(u'/'))
            joined += u'/';
        joined += component;
    }
    return joined;
}
