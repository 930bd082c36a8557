// KRHQConfigFile: a central-management settings file, which a user may hand
// to the connection sheet instead of typing the server, station and keys.
//
//   if (auto file = KRHQConfigFile::loadFromFileAtPath(path))
//       settings.setServerAddress(file->server());
//
// The file is UTF-8 text, one "key=value" per line (line feed or carriage
// return and line feed), blanks around a line ignored, empty lines skipped.
// Keys (any case): server (host, host:port or [IPv6 address]:port; the port
// defaults to 2193 and must be 1 to 65535), id, gid, rateid, password (the
// text between the first and a second "=", as written), public_key and
// certificate (Base64 of a UTF-8 text file; everything after the first "=").
// Other keys are ignored; a key given twice takes its last value. A line
// without "=", a bad port or a value that does not decode rejects the whole
// file: no partial settings are returned.
//
// The public key is stored as a key file: a title line, a do-not-edit line,
// the key text (36 characters, then half the whole key's length, then the
// rest) and an end line, each ending in a line feed; text that already is a
// key file is kept as it is.
//
// Reading logs line numbers and key names, never values. Any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace vk {
class HQConnection;
}

// The marker lines of a public key file (without their line feeds).
extern const QString KRHQPublicKeyFileTitleLine;
extern const QString KRHQPublicKeyFileDoNotEditLine;
extern const QString KRHQPublicKeyFileEndLine;

class KRHQConfigFile
{
public:
    // What a settings file can be: a few keys and the server's key and
    // certificate.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    // The file's settings, or null when it cannot be read as UTF-8 or is
    // rejected. Only a regular file (not a link) of at most kMaxFileSize
    // bytes is read, opened without blocking.
    static std::shared_ptr<KRHQConfigFile> loadFromFileAtPath(const QString &path);
    // initWithFileData: the settings of the text, or null when it is rejected.
    static std::shared_ptr<KRHQConfigFile> create(const QString &fileData);
    // ".hq_config.bin" in the folder that holds the application (for an
    // application run from an image file, the folder of that file).
    static QString pathInDMG();
    static std::shared_ptr<KRHQConfigFile> loadFromDMGRaiseError();

    const std::optional<QString> &server() const { return m_Server; }
    // 0 when the file has no server line.
    qint64 port() const { return m_Port; }
    const std::optional<QString> &stationId() const { return m_StationId; }
    const std::optional<QString> &groupId() const { return m_GroupId; }
    const std::optional<QString> &rateId() const { return m_RateId; }
    const std::optional<QString> &password() const { return m_Password; }
    const std::optional<QByteArray> &publicKey() const { return m_PublicKey; }
    const std::optional<QByteArray> &certificate() const { return m_Certificate; }

    // "server:port", the public key, login and password when both the
    // station ID and the password are given, group and rate IDs when given.
    vk::HQConnection vkHqConnection() const;

    // The key text as a public key file (see above).
    static QString _reformatPublicKey(const QString &key);

    KRHQConfigFile() = default;

private:
    bool parse(const QString &fileData);
    bool parseServer(const QString &value, qsizetype lineNumber);
    QString logUUID() const;

    std::optional<QString> m_Server;
    qint64 m_Port = 0;
    std::optional<QString> m_StationId;
    std::optional<QString> m_GroupId;
    std::optional<QString> m_RateId;
    std::optional<QString> m_Password;
    std::optional<QByteArray> m_PublicKey;
    std::optional<QByteArray> m_Certificate;
};
