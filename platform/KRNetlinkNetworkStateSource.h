// KRNetlinkNetworkStateSource: the network state of this system.
//
// Interfaces come from the kernel's index (if_nameindex), addresses from
// getifaddrs, the medium from the interface flags (up and running), DNS from
// the nameserver lines of the resolver configuration. Changes are heard on a
// netlink route socket (links, addresses, routes) and by watching the
// resolver configuration, both on the event loop.
//
// Belongs to the thread that started it.
#pragma once

#include "platform/KRNetworkStateSource.h"

#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

class KRNetlinkNetworkStateSource : public KRNetworkStateSource
{
public:
    explicit KRNetlinkNetworkStateSource(QString resolverPath = QStringLiteral("/etc/resolv.conf"));
    ~KRNetlinkNetworkStateSource() override;

    bool start(std::function<void()> changed) override;
    void stop() override;

    QStringList interfaceNames() const override;
    bool hasGlobalDNS() const override;
    bool isMediaActive(const QString &name) const override;
    bool hasIPv4(const QString &name) const override;
    bool hasIPv6(const QString &name) const override;

    // Whether a resolver configuration names at least one server.
    static bool hasNameServer(const QByteArray &resolverConfiguration);

private:
    void drain();
    void resolverChanged();
    void notify();

    QString m_ResolverPath;
    std::function<void()> m_Changed;
    int m_Socket = -1;
    std::unique_ptr<QSocketNotifier> m_Notifier;
    std::unique_ptr<QFileSystemWatcher> m_Watcher;
};
