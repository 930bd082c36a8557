/*
 * Translates a settings record into the protobuf connection message, leaving out the login and
 * password for a new station.
 */
#include "KR/hq/KRHQAgentSettings.h"

#include "schema/hqconnection.pb.h"

namespace {

// Taking the setter as a member pointer lets compression and encryption share one mapping; for
// mode 0 neither branch runs and the field stays unset.
void setMode(quint64 mode, void (vk::HQConnection::*set)(bool), vk::HQConnection &connection)
{
    if (mode == KRHQConnectionModeOn)
        (connection.*set)(true);
    else if (mode == KRHQConnectionModeOff)
        (connection.*set)(false);
}

} // namespace

vk::HQConnection KRHQAgentSettings::vkHqConnection() const
{
    vk::HQConnection connection;
    // The default is applied to the message alone: serverAddressString() writes the port as
    // stored, so 0 gives ":0" there and ":2193" here.
    const quint64 port = m_ServerPort == 0 ? KRHQDefaultServerPort : m_ServerPort;
    connection.set_server(QStringLiteral("%1:%2").arg(m_ServerAddress.value_or(QString())).arg(port).toStdString());
    if (m_PublicKey)
        connection.set_public_key(m_PublicKey->toStdString());
    if (!m_ConnectAsNewbie) {
        if (m_StationID)
            connection.set_login(m_StationID->toStdString());
        connection.set_password(m_StationPassword.value_or(QString()).toStdString());
    }
    connection.set_newbie(m_ConnectAsNewbie);
    setMode(m_CompressionMode, &vk::HQConnection::set_compress, connection);
    setMode(m_EncriptionMode, &vk::HQConnection::set_encrypt, connection);
    return connection;
}
