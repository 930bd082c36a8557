/*
 * Copies the observer's mount points into plain values and turns such a list into sorted mount
 * paths. Both path lists go through one filter and touch only the copy, not the observer.
 */
#include "KR/scan/NSFileManager+KRVolume.h"

#include "KR/sys/KRMountObserver.h"

#include <QDir>
#include <QSet>

namespace {

QStringList sortedPaths(const QList<KRVolumeInfo> &volumes, bool networkOnly, bool withRoot)
{
    QSet<QString> paths;
    if (withRoot)
        paths.insert(QStringLiteral("/"));
    for (const KRVolumeInfo &volume : volumes) {
        if (volume.path.isEmpty() || (networkOnly && !volume.network))
            continue;
        // Cleaned before insertion, so "/mnt/a/" and "/mnt/a" count once, and a listed root merges
        // with the one added above.
        paths.insert(QDir::cleanPath(volume.path));
    }
    QStringList result(paths.begin(), paths.end());
    result.sort();
    return result;
}

} // namespace

namespace KR {

QList<KRVolumeInfo> mountedVolumes(const KRMountObserver &observer)
{
    QList<KRVolumeInfo> volumes;
    for (const auto &point : observer.mounted()) {
        if (point && point->path())
            volumes << KRVolumeInfo{*point->path(), point->isNetwork()};
    }
    return volumes;
}

QStringList allKnownVolumes(const QList<KRVolumeInfo> &volumes)
{
    return sortedPaths(volumes, false, true);
}

QStringList allKnownNetworkVolumes(const QList<KRVolumeInfo> &volumes)
{
    return sortedPaths(volumes, true, false);
}

} // namespace KR
