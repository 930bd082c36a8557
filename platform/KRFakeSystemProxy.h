// KRFakeSystemProxy: a system proxy configuration set by the test, installed
// while it lives. Main thread only.
#pragma once

#include "platform/KRSystemProxy.h"

class KRFakeSystemProxy : public KRSystemProxy
{
public:
    KRFakeSystemProxy() : m_Previous(KRSystemProxy::install(this)) {}
    ~KRFakeSystemProxy() override { KRSystemProxy::install(m_Previous); }

    QVariantMap copyProxies() override { return m_Proxies; }
    void setProxies(QVariantMap proxies) { m_Proxies = std::move(proxies); }

private:
    QVariantMap m_Proxies;
    KRSystemProxy *m_Previous = nullptr;
};
