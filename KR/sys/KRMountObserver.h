// KRMountObserver: the mounted volumes that carry an identifier, and a signal
// on every change of that set or of a volume's mount location.
//
//   auto slot = KRMountObserver::defaultObserver()->subscribe([] { reloadQuarantine(); });
//
// Volumes are keyed by the string of their identifier. A volume whose file
// system has a UUID of the standard form is known by it; one whose file
// system has another kind of serial (FAT, exFAT, NTFS, ISO 9660), or a
// network volume (known by what was mounted), gets a name-based identifier
// derived from what it has, stable across mounts. A volume with neither is
// not observed.
//
// The set fills on the first turns after creation: the source reports every
// volume already mounted. Changes are fired on a later turn; a new subscriber
// is called once on a later turn. Lives on the thread that created it.
#pragma once

#include "base/KRSignal.h"
#include "KR/core/KRUUID.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <utility>

struct KRDiskDescription;
class KRMountSource;

// One mounted volume. A value: its fields never change.
class KRMountPoint
{
public:
    // initWithDisk: null when the description yields no identifier.
    static std::shared_ptr<KRMountPoint> create(const KRDiskDescription &disk);
    ~KRMountPoint();
    KRMountPoint(const KRMountPoint &) = delete;
    KRMountPoint &operator=(const KRMountPoint &) = delete;

    bool isNetwork() const { return m_Network; }
    const KRUUID &uuid() const { return m_UUID; }
    // The mount location; none while the volume is not mounted.
    const std::optional<QString> &path() const { return m_Path; }
    // The kernel's device name; none for network volumes.
    const std::optional<QString> &device() const { return m_Device; }

    // "UUID", "Path" and "Device" (when present), "Network" ("YES"/"NO").
    QVariantMap properties() const;
    QString description() const;
    QString logUUID() const;

    // The identifier of a described volume, or nothing.
    static std::optional<KRUUID> volumeIdentifier(const KRDiskDescription &disk);

private:
    KRMountPoint(bool network, KRUUID uuid, std::optional<QString> path, std::optional<QString> device);

    bool m_Network;
    KRUUID m_UUID;
    std::optional<QString> m_Path;
    std::optional<QString> m_Device;
};

class KRMountObserver : public std::enable_shared_from_this<KRMountObserver>
{
public:
    using MountPointPtr = std::shared_ptr<KRMountPoint>;

    // The process-wide observer of this system's mounts, made on the first
    // call (first use from one thread); null when mounts cannot be watched.
    static std::shared_ptr<KRMountObserver> defaultObserver();
    // An observer over the given source; null when the source does not start.
    static std::shared_ptr<KRMountObserver> create(std::shared_ptr<KRMountSource> source);

    ~KRMountObserver();
    KRMountObserver(const KRMountObserver &) = delete;
    KRMountObserver &operator=(const KRMountObserver &) = delete;

    // The mounted volumes, in no particular order.
    QList<MountPointPtr> mounted() const { return m_Mounted.values(); }

    // Subscribes the block (callback(slot, null), callback(null) or
    // callback()), called after every change; the new slot is also fired
    // once on a later turn.
    template <class F>
    KRSignal<>::SlotPtr subscribe(F &&block)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(block));
        slot->fireAsync(nullptr);
        return slot;
    }

    // "Mounted": the properties of every mounted volume.
    QVariantMap properties() const;
    QString description() const;
    QString logUUID() const;

    void _deviceAppeared(const MountPointPtr &point);
    void _deviceDisappeared(const MountPointPtr &point);
    void _deviceDescriptionChanged(const MountPointPtr &point);

private:
    explicit KRMountObserver(std::shared_ptr<KRMountSource> source);

    std::shared_ptr<KRMountSource> m_Session;
    QHash<QString, MountPointPtr> m_Mounted;
    KRSignal<> m_Signal;
};
