// KRSystemProxy: the system's HTTP proxy configuration.
//
//   const QVariantMap proxies = KRSystemProxy::current().copyProxies();
//   if (proxies.value(KRSystemProxyHTTPEnable).toBool()) ...
//
// The system configuration is the desktop's proxy setting when it names a
// proxy by hand (KDE's kioslaverc, GNOME's org.gnome.system.proxy), else the
// http_proxy / HTTP_PROXY environment variables. Passwords are never read
// from either: the password lives in the secret store (KRSecretService).
#pragma once

#include <QProcessEnvironment>
#include <QVariantMap>

extern const QString KRSystemProxyHTTPEnable; // "HTTPEnable", boolean
extern const QString KRSystemProxyHTTPProxy;  // "HTTPProxy", host
extern const QString KRSystemProxyHTTPPort;   // "HTTPPort", number
extern const QString KRSystemProxyHTTPUser;   // "HTTPUser", user name

class KRSystemProxy
{
public:
    virtual ~KRSystemProxy();

    // The four keys above; a key is absent when the configuration lacks it.
    virtual QVariantMap copyProxies() = 0;

    // The installed configuration, or the system's when none is installed.
    static KRSystemProxy &current();
    // Installs a configuration for the whole process (tests); null restores
    // the system's. Returns the one installed before.
    static KRSystemProxy *install(KRSystemProxy *proxy);
};

// The desktop's and the environment's proxy, read on every call.
class KRDesktopSystemProxy : public KRSystemProxy
{
public:
    explicit KRDesktopSystemProxy(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    QVariantMap copyProxies() override;

    // "[http://][user[:password]@]host[:port][/]"; empty unless it names an
    // HTTP proxy host. The password is dropped.
    static QVariantMap proxiesFromURL(const QString &text);
    // KDE's kioslaverc; empty unless the proxy is set by hand.
    static QVariantMap proxiesFromKDE(const QByteArray &kioslaverc);
    // GNOME's proxy mode and the lines of the http schema as gsettings
    // prints them; empty unless the mode is "manual".
    static QVariantMap proxiesFromGSettings(const QByteArray &mode, const QByteArray &httpSettings);

private:
    QVariantMap desktopProxies() const;

    QProcessEnvironment m_Environment;
};
