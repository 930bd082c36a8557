// KRProxySettings: the updater's HTTP proxy setting. A value that can be
// taken from the system's proxy configuration, kept in the user's defaults as
// a keyed archive (without the password) and converted to and from the proxy
// message of the updater's configuration.
//
//   KRProxySettings proxy = KRProxySettings::systemHTTP();
//   QVariantMap archive;
//   proxy.encodeWithCoder(archive);     // "ProxyEnabled", "ProxyHost", ...
//
// The password comes from the secret store (KRSecretService), looked up by
// host, user name, port and the HTTP-proxy protocol, and is put there with
// savePasswordToKeychain(); it is never archived,
// never part of properties() or description(), and never logged. Without a
// host or a user name no lookup is made. The lookup may wait for the store:
// on the main thread, make the settings with PasswordLookup::Later and look
// the password up with lookUpPasswordAsync().
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class KRSecretService;

namespace vk {
class Proxy; // the schema's VLKProxy
}

extern const QString KRProxyArchiveEnabledKey; // "ProxyEnabled"
extern const QString KRProxyArchiveHostKey;    // "ProxyHost"
extern const QString KRProxyArchivePortKey;    // "ProxyPort"
extern const QString KRProxyArchiveUserKey;    // "ProxyUser"

class KRProxySettings
{
public:
    // When the password is looked up in the secret store: while the
    // settings are made (which waits for the store), or later, by the
    // caller (needsPasswordLookup(), lookUpPasswordAsync()).
    enum class PasswordLookup { Now, Later };

    // Disabled, no host, port 0, no user name or password.
    KRProxySettings() = default;
    // initWithCoder: the archive's four keys; with a host and a user name the
    // password is looked up and storedInKeychain tells whether it was found.
    explicit KRProxySettings(const QVariantMap &archive, PasswordLookup lookup = PasswordLookup::Now);
    // initWithProxyConfig: from the updater's proxy message. Enabled when
    // the type is HTTP; host, port, user name and password as present. With a
    // user name and no password the password is looked up; otherwise, without
    // host and port, host, port, credentials and storedInKeychain come from
    // systemHTTP() (the enabled flag stays the message's).
    explicit KRProxySettings(const vk::Proxy &config);
    // The same with the system's configuration as read before
    // (KRSystemProxy::readProxies) in place of reading it: never waits.
    KRProxySettings(const vk::Proxy &config, const QVariantMap &systemProxies,
                    PasswordLookup lookup = PasswordLookup::Now);

    // The system's HTTP proxy; disabled and empty when the system has none.
    // Reads the system's configuration, which may wait: not on the main
    // thread (there, read it with KRSystemProxy::readProxies and pass it).
    static KRProxySettings systemHTTP();
    // The system's HTTP proxy from its configuration as read before.
    static KRProxySettings systemHTTP(const QVariantMap &systemProxies, PasswordLookup lookup = PasswordLookup::Now);

    // A lookup was left for later and can be made (host and user name set).
    bool needsPasswordLookup() const { return m_PasswordLookupLeft; }
    // The lookup left for later, without waiting: the completion gets the
    // password (or nothing) on the main loop, on a later turn; bind it to
    // its owner. Nothing is asked (and the completion gets nothing, on a
    // later turn) unless needsPasswordLookup(). Main thread.
    void lookUpPasswordAsync(std::function<void(const std::optional<QString> &password)> completion) const;
    // Takes a password found by lookUpPasswordAsync() (storedInKeychain set).
    void setPasswordFromKeychain(const QString &password);

    // encodeWithCoder: "ProxyEnabled", "ProxyHost" (when set), "ProxyPort",
    // "ProxyUser" (when set); never the password.
    void encodeWithCoder(QVariantMap &archive) const;
    // copyWithZone: every field but storedInKeychain, which the copy has false.
    KRProxySettings copy() const;
    // The updater's proxy message, password included.
    vk::Proxy vkProxy() const;

    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled) { m_Enabled = enabled; }
    bool isStoredInKeychain() const { return m_StoredInKeychain; }
    void setStoredInKeychain(bool stored) { m_StoredInKeychain = stored; }
    const std::optional<QString> &host() const { return m_Host; }
    void setHost(std::optional<QString> host) { m_Host = std::move(host); }
    quint64 port() const { return m_Port; }
    void setPort(quint64 port) { m_Port = port; }
    const std::optional<QString> &userName() const { return m_UserName; }
    void setUserName(std::optional<QString> userName) { m_UserName = std::move(userName); }
    const std::optional<QString> &password() const { return m_Password; }
    void setPassword(std::optional<QString> password) { m_Password = std::move(password); }

    // "Enabled" ("Yes"/"No"); when enabled also "Host" (when set), "Port" and
    // "UserName" (when set). Never the password.
    QVariantMap properties() const;
    QString description() const;

    // Stores the password in the secret store as the item the lookups find
    // (host, user name, port, HTTP proxy), replacing the one there. False,
    // with nothing stored, without a host, user name or password or with a
    // port past 65535, and when the store refuses (logged, never the
    // password). Waits for the store (given, else the current one): not on
    // the main thread.
    bool savePasswordToKeychain(KRSecretService *store = nullptr) const;
    // The same as a job of the current store, without waiting: the
    // completion, when given, gets the result on the main loop, on a later
    // turn (bind it to its owner); the password is stored whoever waits.
    // Main thread.
    void savePasswordToKeychainAsync(std::function<void(bool saved)> completion = nullptr) const;

    // The password of the proxy item for host, user and port, or nothing.
    static std::optional<QString> _getPasswordForHost(const QString &host, quint64 port, quint32 protocolType,
                                                      const QString &userName);

private:
    void initWithProxyConfig(const vk::Proxy &config, const std::function<KRProxySettings()> &system);
    // Looks the password up when host and user name are set; sets
    // storedInKeychain when found. Returns whether it was found.
    bool lookUpPassword();

    bool m_Enabled = false;
    bool m_StoredInKeychain = false;
    PasswordLookup m_Lookup = PasswordLookup::Now; // while the settings are made
    bool m_PasswordLookupLeft = false;
    std::optional<QString> m_Host;
    quint64 m_Port = 0;
    std::optional<QString> m_UserName;
    std::optional<QString> m_Password;
};
