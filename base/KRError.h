// KRError: the one error value of the program (domain, code, description,
// user info). Completions take `const KRErrorOpt&`: no value means success.
//
//   callback(KRError::posix(KRErrorNotConnected));
//
// Value type; safe to copy between threads.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <stdexcept>

extern const QString KRPOSIXErrorDomain;   // "NSPOSIXErrorDomain"
extern const QString KRIOErrorDomain;      // "KRIOErrorDomain"
extern const QString KRLocalizedDescriptionKey;

// Local failures reported as 100000 plus a system error number. These three
// keep their numbers on every platform; their texts follow their meaning.
enum : qint64 {
    KRErrorPOSIXBase = 100000,
    KRErrorRightNotObtained = 100001,        // EPERM
    KRErrorInstallRightNotObtained = 100013, // EACCES
    KRErrorNotConnected = 100057,            // ENOTCONN
};

class KRError
{
public:
    KRError(QString domain, qint64 code, QVariantMap userInfo = {});
    KRError(QString domain, qint64 code, const QString &description);

    const QString &domain() const { return m_Domain; }
    qint64 code() const { return m_Code; }
    const QVariantMap &userInfo() const { return m_UserInfo; }
    // The user-info description, or "<domain> error <code>" when there is none.
    QString localizedDescription() const;
    // "Error Domain=<domain> Code=<code> \"<description>\"" for logs.
    QString description() const;

    bool is(const QString &domain, qint64 code) const { return m_Domain == domain && m_Code == code; }
    bool operator==(const KRError &other) const;

    // errorWithPOSIXCode:userInfo: the system's text for the code (for codes of
    // 100000 and above, for the code less 100000); given entries replace it.
    static KRError posix(qint64 code, const QVariantMap &userInfo = {});

private:
    QString m_Domain;
    qint64 m_Code = 0;
    QVariantMap m_UserInfo;
};

using KRErrorOpt = std::optional<KRError>;
using KRCompletion = std::function<void(const KRErrorOpt &)>;

// The POSIX message for a system error number, thread-safe and in a fixed
// locale (never depends on or changes the process locale).
QString KRPOSIXErrorText(int errnum);

// Raised only where an operation is specified to raise: malformed text given
// to the strict parsers and the INI reader's typed getters.
class KRException : public std::runtime_error
{
public:
    KRException(QString name, QString reason);
    const QString &name() const { return m_Name; }
    const QString &reason() const { return m_Reason; }

private:
    QString m_Name;
    QString m_Reason;
};

// Transport errors.
enum KRIOErrorCode : quint64 {
    KRIOErrorSuccess = 0,
    KRIOErrorBusy = 1,
    KRIOErrorConnectionReset = 2,
    KRIOErrorCancelled = 3,
    KRIOErrorBadMessage = 4,
    KRIOErrorMessageTooLong = 5,
    KRIOErrorTimedOut = 6, // the peer did not answer in time
    KRIOErrorUnexpected = 1000,
};

// An error of KRIOErrorDomain with the description of the code.
KRError KRIOError(quint64 code);
// The transport code of an error: none is success, another domain is unexpected.
quint64 KRIOErrorCodeOf(const KRErrorOpt &error);
