// KRHQAgentSettings: how the station connects to a central-management
// server: the server's address and port, its certificate and public key,
// the station's ID and password or a request to be admitted as a new
// station, and the compression and encryption of the connection.
//
//   KRHQAgentSettings settings;                 // port 2193, a new station
//   settings.setServerAddress(QStringLiteral("10.0.0.1"));
//   settings.saveConnectionSettingsToKeychain(); // key, certificate (and password)
//   configD->connectToHqServerWithData(settings.vkHqConnection(), completion);
//
// A value: copies never share state. The password, certificate and public
// key live in the secret store (KRKeychain) under names derived from the
// address and port; the plain fields are kept by the settings model in the
// user's defaults. The password is never part of properties() or
// description() and never logged. The secret store's calls block: save and
// load as a job of the store (KRSecretService::perform), never on the main
// thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

class KRSecretService;

namespace vk {
class HQConnection;
}

// Compression and encryption of the connection.
enum KRHQConnectionMode : quint64 {
    KRHQConnectionModeNotSet = 0, // the server decides
    KRHQConnectionModeOn = 1,
    KRHQConnectionModeOff = 2,
};

constexpr quint64 KRHQDefaultServerPort = 2193;

class KRHQAgentSettings
{
public:
    // Port 2193, a new station, both modes not set, nothing else.
    KRHQAgentSettings() = default;

    const std::optional<QString> &serverAddress() const { return m_ServerAddress; }
    void setServerAddress(std::optional<QString> address) { m_ServerAddress = std::move(address); }
    quint64 serverPort() const { return m_ServerPort; }
    void setServerPort(quint64 port) { m_ServerPort = port; }
    // The server's certificate file (PEM text bytes) and public key file.
    const std::optional<QByteArray> &certificate() const { return m_Certificate; }
    void setCertificate(std::optional<QByteArray> certificate) { m_Certificate = std::move(certificate); }
    const std::optional<QByteArray> &publicKey() const { return m_PublicKey; }
    void setPublicKey(std::optional<QByteArray> publicKey) { m_PublicKey = std::move(publicKey); }
    const std::optional<QString> &stationID() const { return m_StationID; }
    void setStationID(std::optional<QString> stationID) { m_StationID = std::move(stationID); }
    const std::optional<QString> &stationPassword() const { return m_StationPassword; }
    void setStationPassword(std::optional<QString> password) { m_StationPassword = std::move(password); }
    // A new station sends, stores and loads no ID or password.
    bool connectAsNewbie() const { return m_ConnectAsNewbie; }
    void setConnectAsNewbie(bool newbie) { m_ConnectAsNewbie = newbie; }
    quint64 encriptionMode() const { return m_EncriptionMode; }
    void setEncriptionMode(quint64 mode) { m_EncriptionMode = mode; }
    quint64 compressionMode() const { return m_CompressionMode; }
    void setCompressionMode(quint64 mode) { m_CompressionMode = mode; }

    // "address:port"; nothing without an address.
    std::optional<QString> serverAddressString() const;
    // "com.velka.pem." / "com.velka.pub." and the SHA-1 (lower-case hex) of
    // the UTF-8 bytes of serverAddressString(); nothing without it.
    std::optional<QString> certificateName() const;
    std::optional<QString> publicKeyName() const;

    // Which of the record's secrets the secret store holds after a save; an
    // item the record does not hold counts as kept. While saving, the store
    // has not answered yet: what it is still to keep reads false.
    struct KeychainKept
    {
        bool password = true;
        bool publicKey = true;
        bool certificate = true;
        bool saving = false;
        bool all() const { return password && publicKey && certificate; }
        bool operator==(const KeychainKept &) const = default;
    };
    // What a save of this record is still to keep, before the store answers.
    KeychainKept keptWhileSaving() const;

    // Stores the password (unless a new station; it needs the address and
    // the station ID), then, whatever became of the password, the public key
    // and the certificate (absent or empty ones removed). False when the
    // password or a present public key could not be stored, or the
    // certificate could not be while the record holds one; kept, when
    // given, tells which secrets the store holds. In the store given, else
    // KRSecretService::current().
    bool saveConnectionSettingsToKeychain(KeychainKept *kept = nullptr, KRSecretService *store = nullptr) const;
    // Loads the password (unless a new station), the public key and the
    // certificate (also when the password is missing). False when no
    // password could be had (unless a new station), or neither key nor
    // certificate was found.
    bool loadConnectionSettingsFromKeychain(KRSecretService *store = nullptr);
    // Whether a load would ask the store anything (it has an address).
    bool hasKeychainItems() const { return serverAddressString().has_value(); }

    // Same address, port, certificate, station ID, station password, new
    // station flag and modes; the public key takes no part. A field absent
    // from this record matches nothing, so a record without an address,
    // certificate, station ID or password equals only itself.
    bool isEqual(const KRHQAgentSettings &other) const;

    // The connect request's data: "address:port" (port 0 sent as 2193), the
    // public key, the station's login and password (an absent password as "")
    // unless a new station, the new-station flag, and compress / encrypt
    // from modes 1 (true) and 2 (false), left out for any other mode.
    vk::HQConnection vkHqConnection() const;

    // Never the password; only whether a certificate and a key are held.
    QVariantMap properties() const;
    QString description() const;

private:
    std::optional<QString> keyName(const QString &prefix) const;

    std::optional<QString> m_ServerAddress;
    quint64 m_ServerPort = KRHQDefaultServerPort;
    std::optional<QByteArray> m_Certificate;
    std::optional<QByteArray> m_PublicKey;
    std::optional<QString> m_StationID;
    std::optional<QString> m_StationPassword;
    bool m_ConnectAsNewbie = true;
    quint64 m_EncriptionMode = KRHQConnectionModeNotSet;
    quint64 m_CompressionMode = KRHQConnectionModeNotSet;
};
