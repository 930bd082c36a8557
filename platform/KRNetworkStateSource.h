// KRNetworkStateSource: what the network status reads of the system, and
// the notification that something of it changed.
//
// The questions mirror the link rule: the interface list, whether a global
// DNS configuration exists, and per interface whether its medium is active
// and whether it has an IPv4 or IPv6 configuration. Answers are read fresh on
// every call. The change callback runs on the loop of the thread that started
// the source, never from inside start().
//
// The system source lists the kernel's interfaces, reads /etc/resolv.conf and
// listens for link, address and route changes on a netlink socket;
// KRFakeNetworkStateSource is driven by tests.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class KRNetworkStateSource
{
public:
    virtual ~KRNetworkStateSource();

    // Starts notifying on the calling thread's loop; false when the source
    // cannot watch the system.
    virtual bool start(std::function<void()> changed) = 0;
    // Stops notifying at once.
    virtual void stop() = 0;

    // Interface names in the system's order.
    virtual QStringList interfaceNames() const = 0;
    virtual bool hasGlobalDNS() const = 0;
    // The interface's medium reports an active link.
    virtual bool isMediaActive(const QString &name) const = 0;
    virtual bool hasIPv4(const QString &name) const = 0;
    virtual bool hasIPv6(const QString &name) const = 0;

    static std::unique_ptr<KRNetworkStateSource> createSystemSource();
};
