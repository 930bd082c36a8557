/*
 * Keeps the set of mounted volumes up to date from the events of a mount source and signals each
 * change. Every event's disk description is turned into a fresh KRMountPoint, which one of three
 * handlers then adds to, removes from or compares with m_Mounted. The volume's identifier is the
 * key there, so an event finds its entry by identifier, not by object. Signals are fired
 * asynchronously, after the set has been changed.
 */
#include "KR/sys/KRMountObserver.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "platform/KRMountSource.h"

#include <QUuid>
#include <QVariantList>

namespace {

// Name space of the identifiers derived for volumes without a standard UUID.
const QUuid kDerivedVolumeNamespace(QStringLiteral("{e0e72e90-ce12-487f-92c1-435123336694}"));

// Turns an empty text into no value, so that a missing path() can stand for "not mounted" in the
// handlers.
std::optional<QString> nonEmpty(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// ---------------------------------------------------------------------------

std::optional<KRUUID> KRMountPoint::volumeIdentifier(const KRDiskDescription &disk)
{
    // The volume's own UUID comes first, then an identifier derived from its serial, then one
    // derived from a network source. Derived ones are version 5 UUIDs, which depend only on the
    // name space and the text, so changing either changes the identifiers.
    if (!disk.volumeUUID.isEmpty()) {
        if (auto uuid = KRUUID::create(disk.volumeUUID))
            return uuid;
        // A serial of another form (FAT, exFAT, NTFS, ISO 9660): the same
        // serial always yields the same identifier.
        const QString serial = disk.volumeUUID.toUpper();
        // Upper case makes "1a2b-3c4d" and "1A2B-3C4D" one volume. The "volume:" prefix keeps
        // serials apart from network sources with the same text.
        return KRUUID(QUuid::createUuidV5(kDerivedVolumeNamespace, QStringLiteral("volume:") + serial));
    }
    if (disk.network && !disk.source.isEmpty())
        return KRUUID(QUuid::createUuidV5(kDerivedVolumeNamespace, QStringLiteral("network:") + disk.source));
    // A local disk without any serial cannot be recognised again, so create() makes no mount point
    // for it.
    return std::nullopt;
}

std::shared_ptr<KRMountPoint> KRMountPoint::create(const KRDiskDescription &disk)
{
    auto uuid = volumeIdentifier(disk);
    if (!uuid)
        return nullptr;
    std::shared_ptr<KRMountPoint> point(
        new KRMountPoint(disk.network, *uuid, nonEmpty(disk.volumePath), nonEmpty(disk.device)));
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(point->logUUID()));
    return point;
}

KRMountPoint::KRMountPoint(bool network, KRUUID uuid, std::optional<QString> path, std::optional<QString> device)
    : m_Network(network), m_UUID(std::move(uuid)), m_Path(std::move(path)), m_Device(std::move(device))
{
}

KRMountPoint::~KRMountPoint()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QVariantMap KRMountPoint::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("UUID"), m_UUID.UUIDString());
    if (m_Path)
        properties.insert(QStringLiteral("Path"), *m_Path);
    if (m_Device)
        properties.insert(QStringLiteral("Device"), *m_Device);
    properties.insert(QStringLiteral("Network"), m_Network ? QStringLiteral("YES") : QStringLiteral("NO"));
    return properties;
}

QString KRMountPoint::description() const
{
    return KRLogDescription(properties());
}

QString KRMountPoint::logUUID() const
{
    return KRLogUUID("KRMountPoint", this);
}

// ---------------------------------------------------------------------------

std::shared_ptr<KRMountObserver> KRMountObserver::defaultObserver()
{
    // Never destroyed: its watcher must not outlive the event loop's end.
    static auto *instance = new std::shared_ptr<KRMountObserver>(create(KRMountSource::createSystemSource()));
    // The static is set once: if the source could not be started, this stays null for every later
    // call.
    return *instance;
}

std::shared_ptr<KRMountObserver> KRMountObserver::create(std::shared_ptr<KRMountSource> source)
{
    if (!source)
        return nullptr;
    std::shared_ptr<KRMountObserver> observer(new KRMountObserver(std::move(source)));
    // The observer holds the source and the source gets the callbacks, so a strong reference in
    // them would keep both alive in a cycle.
    const std::weak_ptr<KRMountObserver> weak = observer;
    auto report = [weak](void (KRMountObserver::*handler)(const MountPointPtr &)) {
        // The point is null for a disk without an identifier, which is why each handler tests for
        // null first.
        return KR::whileAlive(weak, [handler](const auto &self, const KRDiskDescription &disk) {
            ((*self).*handler)(KRMountPoint::create(disk));
        });
    };
    KRMountSource::Callbacks callbacks;
    callbacks.descriptionChanged = report(&KRMountObserver::_deviceDescriptionChanged);
    callbacks.disappeared = report(&KRMountObserver::_deviceDisappeared);
    callbacks.appeared = report(&KRMountObserver::_deviceAppeared);
    // On failure the observer is dropped here and its destructor still calls stop(), so a source
    // must accept stop() after a failed start().
    if (!observer->m_Session->start(std::move(callbacks)))
        return nullptr;
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(observer->logUUID()));
    return observer;
}

KRMountObserver::KRMountObserver(std::shared_ptr<KRMountSource> source)
    : m_Session(std::move(source))
{
}

KRMountObserver::~KRMountObserver()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
    m_Session->stop();
}

void KRMountObserver::_deviceAppeared(const MountPointPtr &point)
{
    if (!point || !point->path())
        return;
    // Replaces an entry with the same identifier; disks that are not mounted were turned away
    // above.
    m_Mounted.insert(point->uuid().UUIDString(), point);
    m_Signal.fireAsync(nullptr);
}

void KRMountObserver::_deviceDisappeared(const MountPointPtr &point)
{
    // The signal fires only if an entry was really removed; a volume that was never listed leaves
    // no trace.
    if (!point || !m_Mounted.remove(point->uuid().UUIDString()))
        return;
    m_Signal.fireAsync(nullptr);
}

void KRMountObserver::_deviceDescriptionChanged(const MountPointPtr &point)
{
    if (!point)
        return;
    // Sorts a change into four cases: path gone means unmounted, identifier not listed means newly
    // mounted, another path means moved, and the same path means nothing to do.
    if (!point->path()) {
        _deviceDisappeared(point);
        return;
    }
    const auto existing = m_Mounted.constFind(point->uuid().UUIDString());
    if (existing == m_Mounted.constEnd()) {
        _deviceAppeared(point);
        return;
    }
    if (existing.value()->path() != point->path()) {
        // A move is a removal followed by an insertion, so it fires the signal twice. The old path
        // was compared before this, as the removal invalidates the iterator.
        _deviceDisappeared(point);
        _deviceAppeared(point);
    }
}

QVariantMap KRMountObserver::properties() const
{
    QVariantList mounted;
    for (const MountPointPtr &point : m_Mounted)
        mounted.append(point->properties());
    return {{QStringLiteral("Mounted"), mounted}};
}

QString KRMountObserver::description() const
{
    return KRLogDescription(properties());
}

QString KRMountObserver::logUUID() const
{
    return KRLogUUID("KRMountObserver", this);
}
