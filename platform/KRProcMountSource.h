// KRProcMountSource: the mount source of this system. Reads the mount table
// (/proc/self/mountinfo), watches it for changes with a notifier on the event
// loop (the kernel flags the table file when a mount changes) and compares
// each new table with the last one.
//
// A disk is a block-device volume or a network volume (by file-system type);
// pseudo file systems (proc, tmpfs, overlay, ...) are no disks. A volume's
// identifier and label come from the udev links in /dev/disk/by-uuid and
// /dev/disk/by-label. A disk mounted in several places is reported at its
// first mount of the whole file system (root "/"), else at its first mount.
//
// Belongs to the thread that started it.
#pragma once

#include "platform/KRMountSource.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

class QSocketNotifier;

// One line of the mount table.
struct KRMountInfoEntry
{
    int mountId = 0;
    int parentId = 0;
    quint32 major = 0;
    quint32 minor = 0;
    QString root;
    QString mountPoint;
    QString fileSystemType;
    QString source;
};

// Identifiers and labels of block devices, as udev names them.
struct KRDiskLinks
{
    struct Link
    {
        QString value; // the identifier or label, unescaped
        QString node;  // the device node the link points to, resolved
        quint64 device = 0; // its device number, 0 when unknown
    };
    QList<Link> uuids;
    QList<Link> labels;

    // Reads <directory>/by-uuid and <directory>/by-label.
    static KRDiskLinks read(const QString &directory);
};

class KRProcMountSource : public KRMountSource
{
public:
    explicit KRProcMountSource(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                               QString diskDirectory = QStringLiteral("/dev/disk"));
    ~KRProcMountSource() override;

    bool start(Callbacks callbacks) override;
    void stop() override;

    // Reads the table again and reports the differences now.
    void rescan();
    // How often the table was read since start().
    int scanCount() const { return m_ScanCount; }

    // The lines of a mount table; malformed lines are skipped.
    static QList<KRMountInfoEntry> parseMountInfo(const QByteArray &text);
    // The disks of a table, keyed by node or network source and identifier.
    static QMap<QString, KRDiskDescription> disksFromTable(const QList<KRMountInfoEntry> &entries,
                                                          const KRDiskLinks &links);

private:
    QString m_MountInfoPath;
    QString m_DiskDirectory;
    Callbacks m_Callbacks;
    int m_Fd = -1;
    std::unique_ptr<QSocketNotifier> m_Notifier;
    QMap<QString, KRDiskDescription> m_Disks;
    std::shared_ptr<int> m_Alive; // guards the queued first scan
    int m_ScanCount = 0;
};
