/*
 * Turns the mount table into a map of disks and reports how it differs from the previous map.
 * rescan() reads the table and the by-uuid and by-label links, keeps one mount for each disk key,
 * and reports disks that are gone before new or altered ones. start() opens the table, watches the
 * descriptor for the kernel's change mark and posts a first scan, which reports the disks already
 * mounted as appeared. Callbacks may stop or destroy the source, so the posted scan and the report
 * loops test a weak reference to m_Alive.
 */
#include "platform/KRProcMountSource.h"

#include "base/KRSmallFile.h"
#include "base/KRScheduler.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Mount table fields escape space, tab, newline and backslash as \ooo.
QString unescapeOctal(const QByteArray &field)
{
    // Bytes are collected first and decoded as UTF-8 at the end, since one character may be spread
    // over several escapes.
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // In "a\040b" the backslash is at 1 and the digits 040 give 32, a space, so the result is
        // "a b". An incomplete or non-octal sequence is copied as it stands.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char d : digits)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                out.append(static_cast<char>(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

// udev escapes unsafe bytes of link names as \xHH.
QString unescapeHex(const QString &name)
{
    const QByteArray in = name.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // In "My\x20Disk" the backslash is at 2, the digits at 4 and 5 give 32, and the result is
        // "My Disk".
        if (in.at(i) == '\\' && i + 3 < in.size() && in.at(i + 1) == 'x') {
            bool ok = false;
            const int value = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(in.at(i));
    }
    return QString::fromUtf8(out);
}

QString canonical(const QString &path)
{
    // canonicalFilePath() is empty for a path that does not exist; the path itself then still
    // serves for comparison.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

QList<KRDiskLinks::Link> readLinks(const QString &directory)
{
    QList<KRDiskLinks::Link> links;
    const QDir dir(directory);
    // The links lead to device nodes, which QDir leaves out unless System is given.
    const QStringList names = dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        KRDiskLinks::Link link;
        link.value = unescapeHex(name);
        link.node = canonical(path);
        struct stat st {};
        // stat() follows the link, so st_rdev is the number of the device it leads to.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISBLK(st.st_mode))
            link.device = st.st_rdev;
        links.append(link);
    }
    return links;
}

// Tries the device number against the whole list before comparing paths, because one device can be
// reached under several names. A device of 0 means unknown and goes straight to the paths. The
// result points into links and is valid as long as that list is.
const KRDiskLinks::Link *findLink(const QList<KRDiskLinks::Link> &links, quint64 device, const QString &node)
{
    if (device != 0) {
        for (const auto &link : links) {
            if (link.device == device)
                return &link;
        }
    }
    for (const auto &link : links) {
        if (link.node == node)
            return &link;
    }
    return nullptr;
}

bool isBlockDevice(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISBLK(st.st_mode);
}

// The mount table: a kernel file, tens of thousands of mounts at most.
constexpr qint64 kMaxMountTableSize = 64 * 1024 * 1024;

QByteArray readWhole(const QString &path)
{
    // A table that cannot be read gives an empty array, which parses to no mounts.
    return KR::contentsOfSmallFile(path, kMaxMountTableSize, nullptr, KRSmallFileKernelFile).value_or(QByteArray());
}

// The mount to report for a disk mounted more than once.
bool preferred(const KRMountInfoEntry &candidate, const KRMountInfoEntry &current)
{
    // A bind mount of a subfolder has a root other than "/". If root "/home" comes first and "/"
    // later, the later mount wins; between two mounts with root "/" the first in the table stays.
    return candidate.root == QLatin1String("/") && current.root != QLatin1String("/");
}

} // namespace

KRMountSource::~KRMountSource() = default;

bool KRIsNetworkFileSystemType(const QString &type)
{
    // Types are matched in full. The table shows FUSE mounts as "fuse.name", so each of these
    // needs its own entry.
    static const QSet<QString> types = {
        QStringLiteral("nfs"),       QStringLiteral("nfs4"),       QStringLiteral("cifs"),
        QStringLiteral("smb3"),      QStringLiteral("smbfs"),      QStringLiteral("ncpfs"),
        QStringLiteral("9p"),        QStringLiteral("afs"),        QStringLiteral("ceph"),
        QStringLiteral("coda"),      QStringLiteral("glusterfs"),  QStringLiteral("lustre"),
        QStringLiteral("davfs"),     QStringLiteral("sshfs"),      QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.glusterfs"), QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.rclone"),
    };
    return types.contains(type);
}

std::unique_ptr<KRMountSource> KRMountSource::createSystemSource()
{
    return std::make_unique<KRProcMountSource>();
}

KRDiskLinks KRDiskLinks::read(const QString &directory)
{
    KRDiskLinks links;
    links.uuids = readLinks(directory + QStringLiteral("/by-uuid"));
    links.labels = readLinks(directory + QStringLiteral("/by-label"));
    return links;
}

KRProcMountSource::KRProcMountSource(QString mountInfoPath, QString diskDirectory)
    : m_MountInfoPath(std::move(mountInfoPath)), m_DiskDirectory(std::move(diskDirectory))
{
}

KRProcMountSource::~KRProcMountSource()
{
    stop();
}

bool KRProcMountSource::start(Callbacks callbacks)
{
    stop();
    m_Fd = KR::openSmallFile(m_MountInfoPath, nullptr, KRSmallFileKernelFile);
    if (m_Fd < 0)
        return false;
    m_Callbacks = std::move(callbacks);
    // The kernel marks the table with an exceptional condition on every
    // change of the mount namespace; polling the descriptor clears the mark.
    m_Notifier = std::make_unique<QSocketNotifier>(m_Fd, QSocketNotifier::Exception);
    QObject::connect(m_Notifier.get(), &QSocketNotifier::activated, m_Notifier.get(), [this] { rescan(); });
    // The first scan is posted to keep callbacks out of start(). Its weak reference expires with
    // stop(), so a scan still queued does nothing, even if the source has been started again with
    // a new m_Alive.
    m_Alive = std::make_shared<int>(0);
    KRScheduler::current().post(0, [this, alive = std::weak_ptr<int>(m_Alive)] {
        if (alive.lock())
            rescan();
    });
    return true;
}

void KRProcMountSource::stop()
{
    m_Alive.reset();
    // The notifier must be gone before its descriptor is closed.
    m_Notifier.reset();
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
    m_Callbacks = {};
    // Nothing is reported as disappeared on stopping, and a restart reports the mounted disks as
    // appeared anew.
    m_Disks.clear();
    m_ScanCount = 0;
}

void KRProcMountSource::rescan()
{
    if (m_Fd < 0)
        return;
    ++m_ScanCount;
    // The table is read again through its path; m_Fd stays open for the change mark.
    const auto disks = disksFromTable(parseMountInfo(readWhole(m_MountInfoPath)), KRDiskLinks::read(m_DiskDirectory));
    const auto previous = std::exchange(m_Disks, disks);
    // A report may stop or destroy the source: copy what the loop needs.
    const Callbacks callbacks = m_Callbacks;
    std::weak_ptr<int> alive = m_Alive;
    for (auto it = previous.constBegin(); it != previous.constEnd(); ++it) {
        if (!disks.contains(it.key()) && alive.lock() && callbacks.disappeared)
            callbacks.disappeared(it.value());
    }
    for (auto it = disks.constBegin(); it != disks.constEnd(); ++it) {
        const auto old = previous.constFind(it.key());
        // After a stop the first loop runs on without reporting, and this one ends.
        if (!alive.lock())
            return;
        if (old == previous.constEnd()) {
            if (callbacks.appeared)
                callbacks.appeared(it.value());
        } else if (!(old.value() == it.value())) {
            if (callbacks.descriptionChanged)
                callbacks.descriptionChanged(it.value());
        }
    }
}

QList<KRMountInfoEntry> KRProcMountSource::parseMountInfo(const QByteArray &text)
{
    // id parent major:minor root mount-point options [optional...] - type source super-options
    QList<KRMountInfoEntry> entries;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype separator = fields.indexOf(QByteArray("-"));
        // Six fixed fields come before a varying number of optional ones, so the dash has to be
        // searched for. In "25 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" it is field 7, the type
        // is field 8 and the source field 9.
        if (separator < 6 || fields.size() < separator + 3)
            continue;
        KRMountInfoEntry entry;
        bool okId = false, okParent = false, okMajor = false, okMinor = false;
        entry.mountId = fields.at(0).toInt(&okId);
        entry.parentId = fields.at(1).toInt(&okParent);
        const QList<QByteArray> numbers = fields.at(2).split(':');
        if (numbers.size() == 2) {
            entry.major = numbers.at(0).toUInt(&okMajor);
            entry.minor = numbers.at(1).toUInt(&okMinor);
        }
        if (!okId || !okParent || !okMajor || !okMinor)
            continue;
        // Unescaped after the split, because a space in a mount point would otherwise break the
        // field in two.
        entry.root = unescapeOctal(fields.at(3));
        entry.mountPoint = unescapeOctal(fields.at(4));
        entry.fileSystemType = unescapeOctal(fields.at(separator + 1));
        entry.source = unescapeOctal(fields.at(separator + 2));
        entries.append(entry);
    }
    return entries;
}

QMap<QString, KRDiskDescription> KRProcMountSource::disksFromTable(const QList<KRMountInfoEntry> &entries,
                                                                  const KRDiskLinks &links)
{
    // Holds the table entry behind each disk in the result, so that preferred() can compare roots
    // when a key comes up again.
    QMap<QString, KRMountInfoEntry> chosen;
    QMap<QString, KRDiskDescription> disks;
    for (const KRMountInfoEntry &entry : entries) {
        KRDiskDescription disk;
        disk.volumePath = entry.mountPoint;
        disk.fileSystemType = entry.fileSystemType;
        disk.source = entry.source;
        QString key;
        if (KRIsNetworkFileSystemType(entry.fileSystemType)) {
            disk.network = true;
            // The same share mounted at two places has one key and counts as one disk.
            key = QStringLiteral("network|") + entry.fileSystemType + QLatin1Char('|') + entry.source;
        } else if (entry.source.startsWith(QLatin1Char('/'))) {
            const QString node = canonical(entry.source);
            // Major 0 is used for mounts without a device number of their own, such as btrfs. It
            // would not match the node, so findLink() is made to go by path.
            const quint64 device = entry.major != 0 ? makedev(entry.major, entry.minor) : 0;
            const KRDiskLinks::Link *uuid = findLink(links.uuids, device, node);
            // Without a UUID link the source has to be a block device, which leaves out mounts
            // whose source is an ordinary file or folder.
            if (!uuid && !isBlockDevice(node))
                continue;
            if (uuid)
                disk.volumeUUID = uuid->value;
            if (const KRDiskLinks::Link *label = findLink(links.labels, device, node))
                disk.volumeName = label->value;
            disk.device = QFileInfo(node).fileName();
            // With the UUID in the key, a new file system on the same node is a different disk:
            // "block|/dev/sdb1|A" disappears and "block|/dev/sdb1|B" appears.
            key = QStringLiteral("block|") + node + QLatin1Char('|') + disk.volumeUUID;
        } else {
            // Sources that are not paths, such as "proc" or "tmpfs", have no disk behind them.
            continue;
        }
        const auto current = chosen.constFind(key);
        if (current != chosen.constEnd() && !preferred(entry, current.value()))
            continue;
        chosen.insert(key, entry);
        disks.insert(key, disk);
    }
    return disks;
}
