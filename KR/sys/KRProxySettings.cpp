/*
 * Builds proxy settings from an archive or from the system's proxy map, and moves the password
 * between them and the secret store. Host, port and user name are filled in before
 * lookUpPassword() runs, because together they name the stored item. That call either asks the
 * store at once or marks the lookup as pending. A pending lookup is made with
 * lookUpPasswordAsync(), and setPasswordFromKeychain() takes its result and ends the pending
 * state.
 */
#include "KR/sys/KRProxySettings.h"

#include "base/KRLog.h"
#include "base/KRScheduler.h"
#include "platform/KRSecretService.h"
#include "platform/KRSystemProxy.h"

const QString KRProxyArchiveEnabledKey = QStringLiteral("ProxyEnabled");
const QString KRProxyArchiveHostKey = QStringLiteral("ProxyHost");
const QString KRProxyArchivePortKey = QStringLiteral("ProxyPort");
const QString KRProxyArchiveUserKey = QStringLiteral("ProxyUser");

namespace {

// A missing key and a null value both give nothing, while an empty string comes back as a set but
// empty text. Callers that need a real name therefore test for both.
std::optional<QString> textValue(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || !it->isValid() || it->isNull())
        return std::nullopt;
    return it->toString();
}

} // namespace

KRProxySettings::KRProxySettings(const QVariantMap &archive, PasswordLookup lookup)
    : m_Lookup(lookup)
{
    // An absent key reads as false here and as 0 for the port, so an empty archive gives disabled
    // settings without an error.
    m_Enabled = archive.value(KRProxyArchiveEnabledKey).toBool();
    m_Host = textValue(archive, KRProxyArchiveHostKey);
    m_Port = archive.value(KRProxyArchivePortKey).toULongLong();
    m_UserName = textValue(archive, KRProxyArchiveUserKey);
    lookUpPassword();
}

KRProxySettings KRProxySettings::systemHTTP()
{
    return systemHTTP(KRSystemProxy::current().copyProxies());
}

KRProxySettings KRProxySettings::systemHTTP(const QVariantMap &proxies, PasswordLookup lookup)
{
    KRProxySettings settings;
    settings.m_Lookup = lookup;
    // With the proxy switched off, a host or user name still present in the map is ignored and no
    // lookup is made.
    if (!proxies.value(KRSystemProxyHTTPEnable).toBool())
        return settings;
    settings.m_Enabled = true;
    settings.m_Host = textValue(proxies, KRSystemProxyHTTPProxy);
    settings.m_Port = proxies.value(KRSystemProxyHTTPPort).toULongLong();
    settings.m_UserName = textValue(proxies, KRSystemProxyHTTPUser);
    settings.lookUpPassword();
    return settings;
}

bool KRProxySettings::lookUpPassword()
{
    if (!m_UserName || m_UserName->isEmpty() || !m_Host || m_Host->isEmpty())
        return false;
    // False means here that nothing was asked yet; needsPasswordLookup() tells this apart from a
    // failed search. Port 65535 leaves a lookup pending, 65536 does not.
    if (m_Lookup == PasswordLookup::Later) {
        m_PasswordLookupLeft = m_Port <= 0xffff; // a longer port names no item
        return false;
    }
    auto password = _getPasswordForHost(*m_Host, m_Port, KRSecProtocolTypeHTTPProxy, *m_UserName);
    if (!password)
        return false;
    m_Password = std::move(password);
    m_StoredInKeychain = true;
    return true;
}

void KRProxySettings::lookUpPasswordAsync(std::function<void(const std::optional<QString> &)> completion) const
{
    if (!m_PasswordLookupLeft) {
        // Posted rather than called, so the completion does not run before this function has
        // returned to its caller.
        KRScheduler::current().post(0, [completion = std::move(completion)] {
            if (completion)
                completion(std::nullopt);
        });
        return;
    }
    KRSecretService::current().findInternetPasswordAsync(*m_Host, *m_UserName, static_cast<quint16>(m_Port),
                                                         KRSecProtocolTypeHTTPProxy, std::move(completion));
}

void KRProxySettings::setPasswordFromKeychain(const QString &password)
{
    m_Password = password;
    m_StoredInKeychain = true;
    // With the mark cleared, a further lookUpPasswordAsync() answers with nothing instead of
    // asking the store again.
    m_PasswordLookupLeft = false;
}

bool KRProxySettings::savePasswordToKeychain(KRSecretService *store) const
{
    // The range test has to come before the cast to 16 bits below: 65536 would become 0 and the
    // password would be stored under another port.
    if (!m_Host || m_Host->isEmpty() || !m_UserName || m_UserName->isEmpty() || !m_Password || m_Password->isEmpty()
        || m_Port > 0xffff)
        return false;
    KRSecretService &secrets = store ? *store : KRSecretService::current();
    const KRSecStatus status = secrets.storeInternetPassword(*m_Host, *m_UserName, static_cast<quint16>(m_Port),
                                                             KRSecProtocolTypeHTTPProxy, *m_Password);
    if (status != KRSecSuccess) {
        KR_LOG_ERROR(QStringLiteral("Proxy settings: the password of %1@%2:%3 was not stored: %4")
                         .arg(*m_UserName, *m_Host)
                         .arg(m_Port)
                         .arg(KRSecretService::statusMessage(status)));
        return false;
    }
    return true;
}

void KRProxySettings::savePasswordToKeychainAsync(std::function<void(bool saved)> completion) const
{
    // The job holds its own copy of the settings, so it stores the values of this moment even if
    // the original is changed or destroyed before it runs. It works on the store handed to it, not
    // on one it looks up itself.
    KRSecretService::current().performForResult(
        [settings = *this](KRSecretService &store) { return settings.savePasswordToKeychain(&store); },
        [completion = std::move(completion)](bool saved) {
            if (completion)
                completion(saved);
        });
}

std::optional<QString> KRProxySettings::_getPasswordForHost(const QString &host, quint64 port, quint32 protocolType,
                                                            const QString &userName)
{
    // A port that does not fit the item's 16 bits names no item; cutting it
    // would find the password of another port.
    if (port > 0xffff)
        return std::nullopt;
    return KRSecretService::current().findInternetPassword(host, userName, static_cast<quint16>(port), protocolType);
}

void KRProxySettings::encodeWithCoder(QVariantMap &archive) const
{
    archive.insert(KRProxyArchiveEnabledKey, m_Enabled);
    // Left out when unset, so that the archive constructor reads it back as unset and not as an
    // empty host.
    if (m_Host)
        archive.insert(KRProxyArchiveHostKey, *m_Host);
    archive.insert(KRProxyArchivePortKey, QVariant::fromValue<qulonglong>(m_Port));
    if (m_UserName)
        archive.insert(KRProxyArchiveUserKey, *m_UserName);
}

KRProxySettings KRProxySettings::copy() const
{
    // A plain C++ copy keeps the keychain mark; this one clears it but still carries the password
    // and any pending lookup.
    KRProxySettings copy = *this;
    copy.m_StoredInKeychain = false;
    return copy;
}

QVariantMap KRProxySettings::properties() const
{
    QVariantMap properties;
    // A disabled proxy shows nothing else, so its host and user name do not appear in
    // description() either.
    if (!m_Enabled) {
        properties.insert(QStringLiteral("Enabled"), QStringLiteral("No"));
        return properties;
    }
    properties.insert(QStringLiteral("Enabled"), QStringLiteral("Yes"));
    if (m_Host)
        properties.insert(QStringLiteral("Host"), *m_Host);
    properties.insert(QStringLiteral("Port"), QVariant::fromValue<qulonglong>(m_Port));
    if (m_UserName)
        properties.insert(QStringLiteral("UserName"), *m_UserName);
    return properties;
}

QString KRProxySettings::description() const
{
    return KRLogDescription(properties());
}
