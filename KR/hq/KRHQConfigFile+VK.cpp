/*
 * Copies the parsed settings into the protobuf message; optional settings that are missing stay
 * unset there, while the server field is filled in every case.
 */
#include "KR/hq/KRHQConfigFile.h"

#include "schema/hqconnection.pb.h"

vk::HQConnection KRHQConfigFile::vkHqConnection() const
{
    vk::HQConnection connection;
    // Without a server line this gives ":0", as m_Port stays 0.
    connection.set_server(QStringLiteral("%1:%2").arg(m_Server.value_or(QString())).arg(m_Port).toStdString());
    if (m_PublicKey)
        connection.set_public_key(m_PublicKey->toStdString());
    if (m_StationId && m_Password) {
        connection.set_login(m_StationId->toStdString());
        connection.set_password(m_Password->toStdString());
    }
    if (m_GroupId)
        connection.set_group_id(m_GroupId->toStdString());
    if (m_RateId)
        connection.set_rate_id(m_RateId->toStdString());
    return connection;
}
