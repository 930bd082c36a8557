/*
 * Builds error values from a domain, a code and a map of details, and gives them readable text.
 * KRError::posix() and KRIOError() take most of their wording from KRPOSIXErrorText() and store it
 * under the description key, where localizedDescription() looks first. KRIOErrorCodeOf() goes the
 * other way, from an error back to a code.
 */
#include "base/KRError.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

const QString KRPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
const QString KRIOErrorDomain = QStringLiteral("KRIOErrorDomain");
const QString KRLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");

KRError::KRError(QString domain, qint64 code, QVariantMap userInfo)
    : m_Domain(std::move(domain)), m_Code(code), m_UserInfo(std::move(userInfo))
{
}

KRError::KRError(QString domain, qint64 code, const QString &description)
    : m_Domain(std::move(domain)), m_Code(code)
{
    m_UserInfo.insert(KRLocalizedDescriptionKey, description);
}

QString KRError::localizedDescription() const
{
    const auto it = m_UserInfo.constFind(KRLocalizedDescriptionKey);
    // A stored description wins, even an empty one. Without it the text is built, such as
    // "KRIOErrorDomain error 5".
    if (it != m_UserInfo.constEnd())
        return it->toString();
    return QStringLiteral("%1 error %2").arg(m_Domain).arg(m_Code);
}

QString KRError::description() const
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(m_Domain).arg(m_Code).arg(localizedDescription());
}

// The details count too: the same domain and code with another description are not equal.
bool KRError::operator==(const KRError &other) const
{
    return m_Domain == other.m_Domain && m_Code == other.m_Code && m_UserInfo == other.m_UserInfo;
}

QString KRPOSIXErrorText(int errnum)
{
    // Made once and kept while the process lives. The C locale keeps the wording the same whatever
    // language the user has set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char *text = cLocale ? strerror_l(errnum, cLocale) : nullptr;
    if (!text)
        return QStringLiteral("Unknown error %1").arg(errnum);
    return QString::fromUtf8(text);
}

// The errno chosen here serves the wording only; the error keeps the code it was given.
// KRErrorPOSIXBase + 13 gives errno 13, "Permission denied"; other codes below the base are taken
// as errno values themselves.
KRError KRError::posix(qint64 code, const QVariantMap &userInfo)
{
    int errnum;
    switch (code) {
    case KRErrorRightNotObtained: errnum = EPERM; break;
    case KRErrorInstallRightNotObtained: errnum = EACCES; break;
    case KRErrorNotConnected: errnum = ENOTCONN; break;
    default: errnum = static_cast<int>(code >= KRErrorPOSIXBase ? code - KRErrorPOSIXBase : code); break;
    }
    QVariantMap info;
    info.insert(KRLocalizedDescriptionKey, KRPOSIXErrorText(errnum));
    // Inserted last, so a caller's own description replaces the errno text.
    for (auto it = userInfo.constBegin(); it != userInfo.constEnd(); ++it)
        info.insert(it.key(), it.value());
    return KRError(KRPOSIXErrorDomain, code, info);
}

// The base class is built first, while name and reason still hold their text; only then do the
// members move it out.
KRException::KRException(QString name, QString reason)
    : std::runtime_error((name + QStringLiteral(": ") + reason).toStdString()),
      m_Name(std::move(name)), m_Reason(std::move(reason))
{
}

KRError KRIOError(quint64 code)
{
    QString text;
    switch (code) {
    case KRIOErrorSuccess: text = QStringLiteral("Success"); break;
    case KRIOErrorBusy: text = KRPOSIXErrorText(EBUSY); break;
    case KRIOErrorConnectionReset: text = KRPOSIXErrorText(ECONNRESET); break;
    case KRIOErrorCancelled: text = KRPOSIXErrorText(ECANCELED); break;
    case KRIOErrorBadMessage: text = KRPOSIXErrorText(EBADMSG); break;
    case KRIOErrorMessageTooLong: text = KRPOSIXErrorText(EMSGSIZE); break;
    case KRIOErrorTimedOut: text = KRPOSIXErrorText(ETIMEDOUT); break;
    case KRIOErrorUnexpected: text = QStringLiteral("Unexpected error"); break;
    default: text = KRPOSIXErrorText(0); break;
    }
    return KRError(KRIOErrorDomain, static_cast<qint64>(code), text);
}

quint64 KRIOErrorCodeOf(const KRErrorOpt &error)
{
    if (!error)
        return KRIOErrorSuccess;
    // Another domain numbers its codes differently, so its code is not passed on.
    if (error->domain() != KRIOErrorDomain)
        return KRIOErrorUnexpected;
    return static_cast<quint64>(error->code());
}
