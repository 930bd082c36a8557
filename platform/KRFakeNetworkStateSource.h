// KRFakeNetworkStateSource: a network state set by the test.
//
//   auto source = std::make_shared<KRFakeNetworkStateSource>();
//   source->setInterfaces({{"lo0", true, true, true}, {"en0", true, false, true}});
//   source->setGlobalDNS(true);
//   source->notifyChanged();     // what a system change notification does
//
// Main thread only.
#pragma once

#include "platform/KRNetworkStateSource.h"

#include <QList>

class KRFakeNetworkStateSource : public KRNetworkStateSource
{
public:
    struct Interface
    {
        QString name;
        bool mediaActive = false;
        bool ipv4 = false;
        bool ipv6 = false;
    };

    bool start(std::function<void()> changed) override;
    void stop() override;

    QStringList interfaceNames() const override;
    bool hasGlobalDNS() const override { return m_GlobalDNS; }
    bool isMediaActive(const QString &name) const override;
    bool hasIPv4(const QString &name) const override;
    bool hasIPv6(const QString &name) const override;

    void setInterfaces(QList<Interface> interfaces) { m_Interfaces = std::move(interfaces); }
    void setGlobalDNS(bool present) { m_GlobalDNS = present; }
    void setFailsToStart(bool fails) { m_FailsToStart = fails; }
    // Calls the change callback now, when started.
    void notifyChanged();

    bool isStarted() const { return static_cast<bool>(m_Changed); }
    // How often the state was read (interfaceNames calls).
    int readCount() const { return m_Reads; }

private:
    const Interface *find(const QString &name) const;

    QList<Interface> m_Interfaces;
    bool m_GlobalDNS = false;
    bool m_FailsToStart = false;
    std::function<void()> m_Changed;
    mutable int m_Reads = 0;
};
