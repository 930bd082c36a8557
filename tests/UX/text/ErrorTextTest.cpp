// Errors said for the user: words first, the code only as a detail, never a
// domain or a schema name.
#include "TextTestSupport.h"

#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/text/UXErrorText.h"
#include "schema/error.pb.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorText, SaysWhatFailedInWordsAndKeepsTheCodeAsADetail)
{
    QVariantMap tooLong{{KRLocalizedDescriptionKey, QStringLiteral("its socket path is longer than 103 bytes")}};
    const QList<std::pair<KRError, QString>> cases{
        {KR::errorWithVKErrorCode(vk::EC_APP_CRASHED), "The component crashed (error 108)"},
        {KR::errorWithVKErrorCode(vk::EC_NO_MEMORY), "An unexpected error occurred (error 21)"},
        {KR::errorWithVKErrorCode(999), "An unexpected error occurred (error 999)"},
        {KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED), "Insufficient privileges (error 24)"},
        {KRError(QStringLiteral("x"), 0), "An unexpected error occurred (error 0)"},
        {KRError(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted),
         "The privileged agent cannot be reached (error 4097)"},
        {KRError(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted, tooLong),
         "The privileged agent cannot be reached: its socket path is longer than 103 bytes (error 4097)"},
        {KRError::posix(KRErrorInstallRightNotObtained), "The permission to install was not given (error 100013)"},
        {KRError::posix(KRErrorRightNotObtained), "The required permission was not given (error 100001)"},
        {KRError::posix(100000 + 2), "No such file or directory (error 100002)"},
    };
    for (const auto &[error, text] : cases) {
        const QString shown = UX::localizedErrorText(error);
        EXPECT_EQ(shown, text) << error.description().toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Domain"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("VLK"))) << shown.toStdString();
    }

    UXTextTest::LocaleScope scope({"ru"}, QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(UX::localizedErrorText(KRError::posix(KRErrorInstallRightNotObtained)),
              QStringLiteral("Разрешение на установку не получено (ошибка 100013)"));
}

} // namespace
