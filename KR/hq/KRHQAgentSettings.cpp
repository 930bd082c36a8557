/*
 * Moves a station's secrets between the settings record and the secret store, and compares and
 * describes records. The address and port lead to everything stored: the password is filed under
 * the station ID and the "address:port" text, the certificate and public key under names hashed
 * from that text, so after a change of address or port a load looks for different items. Password,
 * key and certificate are handled one after another, and a failure of one does not keep the others
 * from being tried. When saving, an empty value counts as absent; when comparing, two present but
 * empty values are equal.
 */
#include "KR/hq/KRHQAgentSettings.h"

#include "base/KRLog.h"
#include "base/NSData+KR.h"
#include "base/NSString+KR.h"
#include "KR/hq/KRKeychain.h"

namespace {

bool isEmpty(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}

bool isEmpty(const std::optional<QByteArray> &data)
{
    return !data || data->isEmpty();
}

// Present on the receiver and equal: an absent field matches nothing.
template <class T>
bool matches(const std::optional<T> &mine, const std::optional<T> &theirs)
{
    return mine && theirs && *mine == *theirs;
}

} // namespace

std::optional<QString> KRHQAgentSettings::serverAddressString() const
{
    if (isEmpty(m_ServerAddress))
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(*m_ServerAddress).arg(m_ServerPort);
}

// The hash is the same for both of a server's items, so the prefix is what keeps its certificate
// and public key apart.
std::optional<QString> KRHQAgentSettings::keyName(const QString &prefix) const
{
    const auto address = serverAddressString();
    if (!address)
        return std::nullopt;
    return prefix + KR::hexString(KR::sha1(*address));
}

std::optional<QString> KRHQAgentSettings::certificateName() const
{
    return keyName(QStringLiteral("com.velka.pem."));
}

std::optional<QString> KRHQAgentSettings::publicKeyName() const
{
    return keyName(QStringLiteral("com.velka.pub."));
}

// Items with nothing to store read true at once, the rest false. A new station holding just a
// certificate gives password true, publicKey true and certificate false.
KRHQAgentSettings::KeychainKept KRHQAgentSettings::keptWhileSaving() const
{
    KeychainKept kept;
    kept.saving = true;
    // A new station's password is not stored even when the record holds one, so there is nothing
    // to wait for.
    kept.password = m_ConnectAsNewbie || isEmpty(m_StationPassword);
    kept.publicKey = isEmpty(m_PublicKey);
    kept.certificate = isEmpty(m_Certificate);
    return kept;
}

bool KRHQAgentSettings::saveConnectionSettingsToKeychain(KeychainKept *kept, KRSecretService *store) const
{
    KeychainKept result;
    bool saved = true;
    const auto address = serverAddressString();
    if (!m_ConnectAsNewbie) {
        // The keys do not depend on the password: they are stored whatever
        // becomes of it.
        const bool passwordSaved =
            address && !isEmpty(m_StationID) &&
            KRKeychain::savePassword(m_StationPassword.value_or(QString()), *m_StationID, *address, store);
        // The two results differ for an empty password: it counts as kept, yet without an address
        // or station ID the save as a whole still returns false.
        result.password = passwordSaved || isEmpty(m_StationPassword);
        saved = passwordSaved;
    }
    const auto keyName = publicKeyName();
    // An absent key is passed as empty bytes, which removes the stored entry. Without an address
    // there is no name, and the store is not called.
    const bool keySaved = keyName && KRKeychain::saveKey(m_PublicKey.value_or(QByteArray()), *keyName, store);
    const auto certName = certificateName();
    const bool certificateSaved =
        certName && KRKeychain::saveKey(m_Certificate.value_or(QByteArray()), *certName, store);
    // A failed store call matters only if the record holds the item; failing to remove an absent
    // one does not fail the save.
    result.publicKey = keySaved || isEmpty(m_PublicKey);
    result.certificate = certificateSaved || isEmpty(m_Certificate);
    if (kept)
        *kept = result;
    return saved && result.publicKey && result.certificate;
}

bool KRHQAgentSettings::loadConnectionSettingsFromKeychain(KRSecretService *store)
{
    const auto address = serverAddressString();
    bool passwordFound = true;
    if (!m_ConnectAsNewbie) {
        // Without an address or station ID the store is not asked, and a password already in the
        // record stays and counts as found.
        if (address && !isEmpty(m_StationID))
            m_StationPassword = KRKeychain::passwordOfStation(*m_StationID, *address, store);
        passwordFound = m_StationPassword.has_value();
    }
    bool found = false;
    if (const auto name = publicKeyName()) {
        // The result replaces the field even when nothing is found, so a key set before the load
        // does not survive a failed lookup.
        m_PublicKey = KRKeychain::keyOfServer(*name, store);
        found = found || m_PublicKey.has_value();
    }
    if (const auto name = certificateName()) {
        m_Certificate = KRKeychain::keyOfServer(*name, store);
        found = found || m_Certificate.has_value();
    }
    // One of key and certificate is enough, but a missing password fails the load even when both
    // were found; the fields loaded so far stay set.
    return passwordFound && found;
}

bool KRHQAgentSettings::isEqual(const KRHQAgentSettings &other) const
{
    // Needed for more than speed: matches() is false for absent fields, so a record without, say,
    // a certificate would otherwise differ from itself.
    if (this == &other)
        return true;
    return matches(m_ServerAddress, other.m_ServerAddress) && m_ServerPort == other.m_ServerPort
        && matches(m_Certificate, other.m_Certificate) && matches(m_StationID, other.m_StationID)
        && matches(m_StationPassword, other.m_StationPassword) && m_ConnectAsNewbie == other.m_ConnectAsNewbie
        && m_EncriptionMode == other.m_EncriptionMode && m_CompressionMode == other.m_CompressionMode;
}

// An absent address or station ID is left out of the map, while the port, flags and modes are
// always in it.
QVariantMap KRHQAgentSettings::properties() const
{
    QVariantMap properties;
    if (m_ServerAddress)
        properties.insert(QStringLiteral("ServerAddress"), *m_ServerAddress);
    properties.insert(QStringLiteral("ServerPort"), QVariant::fromValue<qulonglong>(m_ServerPort));
    if (m_StationID)
        properties.insert(QStringLiteral("StationID"), *m_StationID);
    properties.insert(QStringLiteral("ConnectAsNewbie"), m_ConnectAsNewbie);
    // Only presence is given, because description() turns this map into text.
    properties.insert(QStringLiteral("HasCertificate"), !isEmpty(m_Certificate));
    properties.insert(QStringLiteral("HasPublicKey"), !isEmpty(m_PublicKey));
    properties.insert(QStringLiteral("EncriptionMode"), QVariant::fromValue<qulonglong>(m_EncriptionMode));
    properties.insert(QStringLiteral("CompressionMode"), QVariant::fromValue<qulonglong>(m_CompressionMode));
    return properties;
}

QString KRHQAgentSettings::description() const
{
    return KRLogDescription(properties());
}
