/*
 * Turns a threat record into display text: a title picked by the number of detections, and a path
 * cut down to its ends.
 */
#include "UX/shared/KRFileThreat+UX.h"

#include "KR/scan/KRFileThreat.h"
#include "UX/text/UXLocalizedString.h"

#include <QStringList>

namespace UX {

QString title(const KRFileThreat &threat)
{
    const qsizetype count = threat.threats().size();
    if (count == 1)
        return threat.mainThreat() ? threat.mainThreat()->name() : threat.threats().first().name();
    if (count > 1)
        return threat.archiveType() ? localizedString(QStringLiteral("Infected container"))
                                    : localizedString(QStringLiteral("Infected archive"));
    return localizedString(QStringLiteral("Cured"));
}

QString compressedPath(const QString &path)
{
    // Components as a path splits them: "/" first for an absolute path.
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components.append(part);
    // "/home/user/docs/a.txt" gives "/", home, user, docs and a.txt, five components, so it
    // becomes "/home/…/a.txt"; "/home/user/a.txt" has four and is returned as given.
    if (components.size() < 5)
        return path;
    const auto join = [](const QString &a, const QString &b) {
        // Without this check the root component would give "//home".
        return a.endsWith(QLatin1Char('/')) ? a + b : a + QLatin1Char('/') + b;
    };
    return join(join(join(components[0], components[1]), QStringLiteral("\u2026")), components.last());
}

QString compressedPath(const KRFileThreat &threat)
{
    // A record without a path gives an empty string.
    return compressedPath(threat.path().value_or(QString()));
}

} // namespace UX
