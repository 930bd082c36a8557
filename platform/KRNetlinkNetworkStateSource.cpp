/*
 * Reports that the network may have changed and answers questions about its present state. Two
 * triggers lead to the one callback: kernel messages about links, addresses and routes, and
 * changes to the resolver file or its folder. Neither passes on any detail, so the receiver has to
 * query again. The queries ask the system each time and use neither the socket nor the watcher, so
 * they also work before start() and after stop().
 */
#include "platform/KRNetlinkNetworkStateSource.h"

#include "base/KRSmallFile.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Whether the interface has an address of the family; IPv6 link-local
// addresses, which every IPv6 interface has, do not count as a configuration.
bool hasAddress(const QString &name, int family)
{
    struct ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    const QByteArray wanted = name.toUtf8();
    bool found = false;
    for (struct ifaddrs *it = list; it && !found; it = it->ifa_next) {
        // The list has one entry per address, so an interface can occur several times, and an
        // entry may have no address at all.
        if (!it->ifa_addr || it->ifa_addr->sa_family != family || !it->ifa_name || wanted != it->ifa_name)
            continue;
        if (family == AF_INET6) {
            const auto *address = reinterpret_cast<const sockaddr_in6 *>(it->ifa_addr);
            // For example, fe80::1 is passed over and the search goes on, while 2001:db8::1
            // counts.
            if (IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr))
                continue;
        }
        found = true;
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace

KRNetworkStateSource::~KRNetworkStateSource() = default;

std::unique_ptr<KRNetworkStateSource> KRNetworkStateSource::createSystemSource()
{
    return std::make_unique<KRNetlinkNetworkStateSource>();
}

KRNetlinkNetworkStateSource::KRNetlinkNetworkStateSource(QString resolverPath)
    : m_ResolverPath(std::move(resolverPath))
{
}

KRNetlinkNetworkStateSource::~KRNetlinkNetworkStateSource()
{
    stop();
}

bool KRNetlinkNetworkStateSource::start(std::function<void()> changed)
{
    // Starting again replaces the earlier start, callback included. If the socket then cannot be
    // made or bound, the source is left stopped.
    stop();
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    // Joining these groups makes the kernel send its change messages unasked; no request is
    // written to this socket.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    m_Socket = fd;
    m_Changed = std::move(changed);
    m_Notifier = std::make_unique<QSocketNotifier>(m_Socket, QSocketNotifier::Read);
    QObject::connect(m_Notifier.get(), &QSocketNotifier::activated, m_Notifier.get(), [this] { drain(); });

    // The configuration is often replaced rather than written: watch its
    // folder too and take the file up again when it comes back.
    m_Watcher = std::make_unique<QFileSystemWatcher>();
    const QString folder = QFileInfo(m_ResolverPath).absolutePath();
    m_Watcher->addPath(folder);
    // A file that does not exist cannot be watched. The folder's watch covers that case: when the
    // file appears, resolverChanged() adds it.
    if (QFileInfo::exists(m_ResolverPath))
        m_Watcher->addPath(m_ResolverPath);
    QObject::connect(m_Watcher.get(), &QFileSystemWatcher::fileChanged, m_Watcher.get(), [this] { resolverChanged(); });
    QObject::connect(m_Watcher.get(), &QFileSystemWatcher::directoryChanged, m_Watcher.get(), [this] { resolverChanged(); });
    return true;
}

void KRNetlinkNetworkStateSource::stop()
{
    m_Watcher.reset();
    // The notifier goes before the descriptor is closed, so it never watches a number that is
    // closed or already reused.
    m_Notifier.reset();
    if (m_Socket >= 0)
        ::close(m_Socket);
    m_Socket = -1;
    m_Changed = nullptr;
}

void KRNetlinkNetworkStateSource::drain()
{
    // The messages only say that something changed; the state is read anew.
    // An overflow (ENOBUFS) lost some of them, which changes nothing here.
    char buffer[8192];
    // Reads until nothing is waiting, so a burst of messages ends in a single notify(). The bytes
    // are discarded, so a message cut off at the buffer's size does no harm.
    for (;;) {
        const ssize_t n = ::recv(m_Socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && (errno == EINTR || errno == ENOBUFS))
            continue;
        break;
    }
    notify();
}

void KRNetlinkNetworkStateSource::resolverChanged()
{
    // QFileSystemWatcher stops watching a file that is removed or replaced by a rename, so without
    // this later writes in place would be missed. The folder also signals for its other files, so
    // a report does not prove that the resolver file changed.
    if (m_Watcher && QFileInfo::exists(m_ResolverPath) && !m_Watcher->files().contains(m_ResolverPath))
        m_Watcher->addPath(m_ResolverPath);
    notify();
}

void KRNetlinkNetworkStateSource::notify()
{
    if (!m_Changed)
        return;
    // stop() clears m_Changed; calling through the copy keeps the running function and what it
    // captured alive until it returns.
    const auto changed = m_Changed; // the callback may stop the source
    changed();
}

QStringList KRNetlinkNetworkStateSource::interfaceNames() const
{
    QStringList names;
    struct if_nameindex *list = ::if_nameindex();
    if (!list)
        return names;
    // The array has no count: an entry with index 0 and a null name ends it.
    for (struct if_nameindex *it = list; it->if_index != 0 || it->if_name; ++it) {
        if (!it->if_name)
            break;
        names.append(QString::fromUtf8(it->if_name));
    }
    ::if_freenameindex(list);
    return names;
}

bool KRNetlinkNetworkStateSource::hasGlobalDNS() const
{
    // Its first megabyte: the resolver's file is often a link into /run.
    const std::optional<QByteArray> configuration = KR::contentsOfSmallFile(
        m_ResolverPath, 1 << 20, nullptr, KRSmallFileFollowLinks | KRSmallFileFirstBytes);
    // A file that gives no contents is treated like one that names no server.
    return configuration && hasNameServer(*configuration);
}

bool KRNetlinkNetworkStateSource::hasNameServer(const QByteArray &resolverConfiguration)
{
    const QList<QByteArray> lines = resolverConfiguration.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words.at(0) == "nameserver" && !words.at(1).startsWith('#')
            && !words.at(1).startsWith(';'))
            return true;
    }
    return false;
}

bool KRNetlinkNetworkStateSource::isMediaActive(const QString &name) const
{
    // The socket only gives the ioctl a descriptor to work on; nothing is sent through it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    const QByteArray bytes = name.toUtf8();
    // At most IFNAMSIZ - 1 bytes, 15 on Linux, go into the zeroed field, so the name stays
    // terminated; a longer one is cut.
    std::memcpy(request.ifr_name, bytes.constData(), std::min<size_t>(bytes.size(), IFNAMSIZ - 1));
    // A failed query leaves the flags zeroed, which reads as not active.
    ::ioctl(fd, SIOCGIFFLAGS, &request);
    ::close(fd);
    // ifr_flags is a signed short. Without the cast through unsigned short, a set top bit would
    // spread into the upper half: 0x8000 would become 0xffff8000.
    const unsigned flags = static_cast<unsigned short>(request.ifr_flags);
    // IFF_UP alone means the interface is switched on; an Ethernet port without a cable can be up
    // yet not running, and does not count as active.
    return (flags & IFF_UP) && (flags & IFF_RUNNING);
}

bool KRNetlinkNetworkStateSource::hasIPv4(const QString &name) const
{
    return hasAddress(name, AF_INET);
}

bool KRNetlinkNetworkStateSource::hasIPv6(const QString &name) const
{
    return hasAddress(name, AF_INET6);
}
