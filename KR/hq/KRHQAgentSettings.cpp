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

bool KRHQAgentSettings::saveConnectionSettingsToKeychain() const
{
    const auto address = serverAddressString();
    if (!m_ConnectAsNewbie) {
        if (!address || isEmpty(m_StationID))
            return false;
        if (!KRKeychain::savePassword(m_StationPassword.value_or(QString()), *m_StationID, *address))
            return false;
    }
    const auto keyName = publicKeyName();
    const bool keySaved = keyName && KRKeychain::saveKey(m_PublicKey.value_or(QByteArray()), *keyName);
    const auto certName = certificateName();
    const bool certificateSaved = certName && KRKeychain::saveKey(m_Certificate.value_or(QByteArray()), *certName);
    if (!keySaved && !isEmpty(m_PublicKey))
        return false;
    return certificateSaved || isEmpty(m_Certificate);
}

bool KRHQAgentSettings::loadConnectionSettingsFromKeychain()
{
    const auto address = serverAddressString();
    if (!m_ConnectAsNewbie) {
        if (address && !isEmpty(m_StationID))
            m_StationPassword = KRKeychain::passwordOfStation(*m_StationID, *address);
        if (!m_StationPassword)
            return false;
    }
    bool found = false;
    if (const auto name = publicKeyName()) {
        m_PublicKey = KRKeychain::keyOfServer(*name);
        found = found || m_PublicKey.has_value();
    }
    if (const auto name = certificateName()) {
        m_Certificate = KRKeychain::keyOfServer(*name);
        found = found || m_Certificate.has_value();
    }
    return found;
}

bool KRHQAgentSettings::isEqual(const KRHQAgentSettings &other) const
{
    if (this == &other)
        return true;
    return matches(m_ServerAddress, other.m_ServerAddress) && m_ServerPort == other.m_ServerPort
        && matches(m_Certificate, other.m_Certificate) && matches(m_StationID, other.m_StationID)
        && matches(m_StationPassword, other.m_StationPassword) && m_ConnectAsNewbie == other.m_ConnectAsNewbie
        && m_EncriptionMode == other.m_EncriptionMode && m_CompressionMode == other.m_CompressionMode;
}

QVariantMap KRHQAgentSettings::properties() const
{
    QVariantMap properties;
    if (m_ServerAddress)
        properties.insert(QStringLiteral("ServerAddress"), *m_ServerAddress);
    properties.insert(QStringLiteral("ServerPort"), QVariant::fromValue<qulonglong>(m_ServerPort));
    if (m_StationID)
        properties.insert(QStringLiteral("StationID"), *m_StationID);
    properties.insert(QStringLiteral("ConnectAsNewbie"), m_ConnectAsNewbie);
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
