// KRMountSource: where the mount observer learns which volumes are mounted.
//
// A source reports disks as they appear, disappear or change their
// description (mounted somewhere else, unmounted, renamed). It reports on the
// event loop of the thread that started it; right after start() every disk
// already present is reported as appeared, on later turns, never from inside
// start() itself.
//
// The system source reads the mount table (/proc/self/mountinfo) and watches
// it on the event loop; KRFakeMountSource lets tests drive the reports.
#pragma once

#include <QString>
#include <functional>
#include <memory>

// What the source knows about one disk. Empty texts mean "none".
struct KRDiskDescription
{
    QString volumeUUID;     // the file system's identifier as the file system gives it
    QString volumePath;     // the mount location; empty while not mounted
    QString volumeName;     // the label
    QString fileSystemType; // "ext4", "vfat", "nfs4", ...
    QString source;         // what was mounted: "/dev/sdb1", "server:/export"
    QString device;         // the kernel's device name ("sdb1"); empty for network volumes
    bool network = false;

    bool operator==(const KRDiskDescription &other) const = default;
};

class KRMountSource
{
public:
    using Report = std::function<void(const KRDiskDescription &)>;
    struct Callbacks
    {
        Report appeared;
        Report disappeared;
        Report descriptionChanged;
    };

    virtual ~KRMountSource();

    // Starts reporting on the calling thread's loop; false when the source
    // cannot watch the system (nothing is reported then).
    virtual bool start(Callbacks callbacks) = 0;
    // Stops reporting at once; reports already queued are dropped.
    virtual void stop() = 0;

    // The mount table of this system.
    static std::unique_ptr<KRMountSource> createSystemSource();
};

// Whether a file-system type names a network file system (nfs, cifs, smb3,
// 9p, sshfs and the like).
bool KRIsNetworkFileSystemType(const QString &type);
