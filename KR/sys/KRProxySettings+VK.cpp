/*
 * Converts between the proxy message and the settings. Both constructors share one initialiser and
 * differ in the function that supplies the system proxy. That function is called only when it is
 * needed, so a message that names its own proxy causes no read of the system's configuration.
 */
#include "KR/sys/KRProxySettings.h"

#include "schema/proxy.pb.h"

KRProxySettings::KRProxySettings(const vk::Proxy &config)
{
    initWithProxyConfig(config, [] { return systemHTTP(); });
}

KRProxySettings::KRProxySettings(const vk::Proxy &config, const QVariantMap &systemProxies, PasswordLookup lookup)
    : m_Lookup(lookup)
{
    initWithProxyConfig(config, [&systemProxies, lookup] { return systemHTTP(systemProxies, lookup); });
}

void KRProxySettings::initWithProxyConfig(const vk::Proxy &config, const std::function<KRProxySettings()> &system)
{
    m_Enabled = config.has_type() && config.type() == vk::Proxy::PROXY_TYPE_HTTP;
    if (config.has_host())
        m_Host = QString::fromStdString(config.host());
    if (config.has_port())
        m_Port = config.port();
    if (config.has_password())
        m_Password = QString::fromStdString(config.password());
    if (config.has_user())
        m_UserName = QString::fromStdString(config.user());

    // A user name without a password field ends here, found or not, and the system proxy is not
    // tried. An empty password that is present counts as given.
    if (m_UserName && !config.has_password()) {
        lookUpPassword();
        return;
    }
    if ((!m_Host || m_Host->isEmpty()) && m_Port == 0) {
        const KRProxySettings systemSettings = system();
        m_Host = systemSettings.m_Host;
        m_Port = systemSettings.m_Port;
        m_UserName = systemSettings.m_UserName;
        m_Password = systemSettings.m_Password;
        m_StoredInKeychain = systemSettings.m_StoredInKeychain;
        // Taken along because a lookup left for later must stay visible to the caller of these
        // settings.
        m_PasswordLookupLeft = systemSettings.m_PasswordLookupLeft;
    }
}

vk::Proxy KRProxySettings::vkProxy() const
{
    vk::Proxy proxy;
    proxy.set_type(m_Enabled ? vk::Proxy::PROXY_TYPE_HTTP : vk::Proxy::PROXY_TYPE_NONE);
    if (m_Host)
        proxy.set_host(m_Host->toStdString());
    // Written even when 0; the reader tests the value, so the fallback to the system still
    // applies.
    proxy.set_port(static_cast<quint32>(m_Port));
    if (m_UserName)
        proxy.set_user(m_UserName->toStdString());
    if (m_Password)
        proxy.set_password(m_Password->toStdString());
    return proxy;
}
