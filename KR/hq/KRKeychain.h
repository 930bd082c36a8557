// KRKeychain: the secret-store items of the central-management connection.
//
//   KRKeychain::savePassword(password, stationID, settings.serverAddressString().value_or(QString()));
//   auto key = KRKeychain::keyOfServer(*settings.publicKeyName());
//
// Station password: service = the server's "address:port", account = the
// station ID, data = the password's UTF-8 bytes. Server certificate and
// public key: service "com.velka.hq_server", account = the key name
// (KRHQAgentSettings::certificateName / publicKeyName), data as given.
//
// Items are replaced in place: an existing password or key is never removed
// before its new value is stored, so a failed store leaves the old one. An
// item is removed only when it is cleared (an empty password or empty data).
//
// Works on the store given, else KRSecretService::current(); failures are
// logged with the store's text and reported through the results. Passwords
// are never logged. The store's calls block: run these as a job of the
// store (KRSecretService::perform), never on the main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class KRSecretService;

extern const QString KRKeychainHQServerService; // "com.velka.hq_server"

class KRKeychain
{
public:
    KRKeychain() = delete;

    // Stores the password (replacing the station's old one); false when
    // that fails. An empty password removes the item and gives false.
    static bool savePassword(const QString &password, const QString &stationID, const QString &server,
                             KRSecretService *store = nullptr);
    // The stored password, or nothing (also when the lookup fails).
    static std::optional<QString> passwordOfStation(const QString &stationID, const QString &server,
                                                    KRSecretService *store = nullptr);
    // True when the item was removed or did not exist.
    static bool removePasswordOfStation(const QString &stationID, const QString &server,
                                        KRSecretService *store = nullptr);

    // Stores the data under the key name (replacing the old data); empty
    // data removes the item and gives true unless the removal failed.
    static bool saveKey(const QByteArray &data, const QString &keyName, KRSecretService *store = nullptr);
    // The stored data, or nothing when missing, empty or when the lookup fails.
    static std::optional<QByteArray> keyOfServer(const QString &keyName, KRSecretService *store = nullptr);
    // True when the item was removed or did not exist.
    static bool removeKeyOfServer(const QString &keyName, KRSecretService *store = nullptr);
};
