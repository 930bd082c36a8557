/*
 * Turns numeric result codes of three kinds into KRError values with a readable description, and
 * turns such errors back into codes or a message to send. The kind of a code lives in the error's
 * domain, so the same number can mean different things in two domains and the reverse functions
 * compare the domain before they use the number. The three description functions share one lookup,
 * describe(), and differ in the table, the enum descriptor and the fallback wording they pass to
 * it.
 */
#include "KR/vk/NSError+KRComponent.h"

#include "KR/vk/KRVKSchema.h"
#include "schema/hqagent_appinfo.pb.h"
#include "schema/scan_report.pb.h"

#include <QCoreApplication>

#include <google/protobuf/descriptor.h>

// The extern declarations in the header give these const strings external linkage; without that
// include they would be private to this file.
const QString KRVKErrorDomain = QStringLiteral("KRVKErrorDomain");
const QString KRVKScanErrorDomain = QStringLiteral("KRVKScanErrorDomain");
const QString KRVKHQErrorDomain = QStringLiteral("KRVKHQErrorDomain");

namespace {

// The text is kept untranslated here: QT_TRANSLATE_NOOP just marks it for extraction, and
// describe() translates it at each call. The marked context "Localizable" must match the one used
// there.
struct Text {
    int code;
    const char *text;
};

// English texts, also the keys of the string table.
constexpr Text kErrorCodeTexts[] = {
    {vk::EC_OK, QT_TRANSLATE_NOOP("Localizable", "OK")},
    {vk::EC_INTERRUPTED_BY_USER, QT_TRANSLATE_NOOP("Localizable", "Interrupted")},
    {vk::EC_NO_SUCH_ENTRY, QT_TRANSLATE_NOOP("Localizable", "No such entry")},
    {vk::EC_PERMISSION_DENIED, QT_TRANSLATE_NOOP("Localizable", "Insufficient privileges")},
    {vk::EC_NOT_A_DIRECTORY, QT_TRANSLATE_NOOP("Localizable", "Not a directory")},
    {vk::EC_FILE_EXISTS, QT_TRANSLATE_NOOP("Localizable", "File already exists")},
    {vk::EC_READ_ONLY_FS, QT_TRANSLATE_NOOP("Localizable", "Read only filesystem")},
    {vk::EC_CAN_NOT_BE_CURED, QT_TRANSLATE_NOOP("Localizable", "Can't be cured")},
    {vk::EC_ROOT_ONLY, QT_TRANSLATE_NOOP("Localizable", "Root only")},
};

// A table need not list the whole enum, since a code without a row falls through to its enum name.
constexpr Text kScanErrorTexts[] = {
    {vk::SE_FILE_NOT_FOUND, QT_TRANSLATE_NOOP("Localizable", "File not found")},
    {vk::SE_READ_ERROR, QT_TRANSLATE_NOOP("Localizable", "File read error")},
    {vk::SE_FILE_TOO_LARGE, QT_TRANSLATE_NOOP("Localizable", "File too large")},
    {vk::SE_UNPACKING_ERROR, QT_TRANSLATE_NOOP("Localizable", "Archive extraction error")},
    {vk::SE_PASSWORD_PROTECTED, QT_TRANSLATE_NOOP("Localizable", "Password-protected archive")},
    {vk::SE_CAN_NOT_BE_CURED, QT_TRANSLATE_NOOP("Localizable", "Can't be cured")},
    {vk::SE_SCAN_TIMEOUT, QT_TRANSLATE_NOOP("Localizable", "Scan timeout")},
};

constexpr Text kHQErrorTexts[] = {
    {vk::HQ_NETWORK_ERROR, QT_TRANSLATE_NOOP("Localizable", "Cannot connect to central protection server.")},
    {vk::HQ_BAD_PUBLIC_KEY, QT_TRANSLATE_NOOP("Localizable", "Invalid public key.")},
    {vk::HQ_BAD_CREDENTIALS, QT_TRANSLATE_NOOP("Localizable", "Connection denied by the central protection server.")},
    {vk::HQ_REJECTED_NEWBIE,
     QT_TRANSLATE_NOOP("Localizable", "Cannot connect to central protection server. Authentication information not "
                                      "entered or incorrect.")},
    {vk::HQ_STATION_BLOCKED,
     QT_TRANSLATE_NOOP("Localizable", "Your computer is blocked on the central protection server (your IP address may "
                                      "be included into the black list of IP addresses on the server).")},
    {vk::HQ_ALREADY_LOGGED_IN,
     QT_TRANSLATE_NOOP("Localizable", "Computer with this ID is already connected to the central protection server.")},
};

// "EC_NO_MEMORY" of "VLKErrorCode" reads "VLKErrorCode_EcNoMemory".
QString enumName(const char *enumPrefix, const google::protobuf::EnumValueDescriptor *value)
{
    QString name = QString::fromLatin1(enumPrefix) + QLatin1Char('_');
    // Empty parts are skipped, so a doubled or leading underscore adds nothing to the name.
    const auto words = QString::fromStdString(value->name()).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (const QString &word : words)
        name += word.left(1) + word.mid(1).toLower();
    return name;
}

// N is deduced from the table, so the loop knows its length; a plain pointer would lose it. The
// own text wins, then the enum's name, then the number put into invalidFormat: if the enum had no
// 9999, that code would read "vk.Error 9999".
template <size_t N>
QString describe(int code, const Text (&texts)[N], const google::protobuf::EnumDescriptor *descriptor,
                 const char *enumPrefix, const char *invalidFormat)
{
    for (const Text &text : texts) {
        if (text.code == code)
            return QCoreApplication::translate("Localizable", text.text);
    }
    if (const auto *value = descriptor->FindValueByNumber(code))
        return enumName(enumPrefix, value);
    return QString::fromLatin1(invalidFormat).arg(code);
}

} // namespace

namespace KR {

QString descriptionFromVKErrorCode(int code)
{
    return describe(code, kErrorCodeTexts, vk::ErrorCode_descriptor(), "VLKErrorCode", "vk.Error %1");
}

QString descriptionFromVKScanError(int code)
{
    return describe(code, kScanErrorTexts, vk::ScanError_descriptor(), "VLKScanError", "vk.ScanError %1");
}

QString descriptionFromVKHQErrorCode(int code)
{
    return describe(code, kHQErrorTexts, vk::HQError_descriptor(), "VLKHQError", "vk.HQAgentError %1");
}

KRError errorWithVKErrorCode(int code)
{
    return KRError(KRVKErrorDomain, code, descriptionFromVKErrorCode(code));
}

KRError errorWithVKScanError(int code)
{
    return KRError(KRVKScanErrorDomain, code, descriptionFromVKScanError(code));
}

KRError errorWithVKHQError(int code)
{
    return KRError(KRVKHQErrorDomain, code, descriptionFromVKHQErrorCode(code));
}

// Gives an error even when the code is absent or EC_OK, so the caller decides beforehand whether
// there is one. The table texts are not used: the sender's `what` is the description, and a
// present but empty `what` stays empty.
KRError errorWithVKError(const vk::Error &error)
{
    const int code = receivedEnumValue(error, vk::Error::kCodeFieldNumber).value_or(vk::EC_OK);
    return KRError(KRVKErrorDomain, code,
                   error.has_what() ? QString::fromStdString(error.what()) : QStringLiteral("Unknown"));
}

KRErrorOpt errorFromVKErrorCodeField(const google::protobuf::Message &message, int fieldNumber)
{
    // An absent field is read as EC_OK first, so one comparison covers both forms of success.
    const int code = receivedEnumValue(message, fieldNumber).value_or(vk::EC_OK);
    if (code == vk::EC_OK)
        return std::nullopt;
    return errorWithVKErrorCode(code);
}

// A scan error passed here gives EC_UNEXPECTED_ERROR; its own number would otherwise be read as an
// unrelated ErrorCode.
int vkErrorCode(const KRError &error)
{
    return error.domain() == KRVKErrorDomain ? static_cast<int>(error.code()) : vk::EC_UNEXPECTED_ERROR;
}

int vkScanError(const KRError &error)
{
    return error.domain() == KRVKScanErrorDomain ? static_cast<int>(error.code()) : vk::SE_UNEXPECTED_ERROR;
}

int vkHQErrorCode(const KRError &error)
{
    return error.domain() == KRVKHQErrorDomain ? static_cast<int>(error.code()) : vk::EC_UNEXPECTED_ERROR;
}

vk::Error vkError(const KRError &error)
{
    vk::Error message;
    // A foreign domain is mapped first, then a number the enum lacks. A scan timeout is thus sent
    // with code 125, and its meaning survives only in `what`.
    message.set_code(toVKErrorCode(vkErrorCode(error)));
    message.set_what(error.localizedDescription().toStdString());
    return message;
}

} // namespace KR
