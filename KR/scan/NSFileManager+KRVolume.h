// Mounted volumes for the full scan: it scans "/" and leaves out the network
// volumes.
//
//   const QList<KRVolumeInfo> volumes = KR::mountedVolumes(*KRMountObserver::defaultObserver());
//   QStringList excluded = KR::allKnownNetworkVolumes(volumes);
//
// The volumes come from the mounted-volume observer, which lives on the main
// thread: take its list there (mountedVolumes) and pass the copy to the
// thread that gathers scan paths.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class KRMountObserver;

// One mounted volume as the observer knows it.
struct KRVolumeInfo
{
    QString path;
    bool network = false;

    bool operator==(const KRVolumeInfo &) const = default;
};

namespace KR {

// The observer's mounted volumes, on the observer's thread.
QList<KRVolumeInfo> mountedVolumes(const KRMountObserver &observer);

// The mount paths of every volume, sorted, without duplicates; the root
// volume "/" is always among them.
QStringList allKnownVolumes(const QList<KRVolumeInfo> &volumes);
// The mount paths of the network volumes among them, same order.
QStringList allKnownNetworkVolumes(const QList<KRVolumeInfo> &volumes);

} // namespace KR
