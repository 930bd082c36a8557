/*
 * Pins down the texts, codes and domains of KRError for POSIX and transport errors. The tables run
 * each code through the factory and compare what comes out, while separate checks cover user info
 * given by the caller, the process locale and the way back from an error to a transport code.
 */
#include "base/KRError.h"
#include "tests/base/core/LocaleSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

namespace {

TEST(KRError, PosixCodesGetTheSystemTextsByMeaning)
{
    struct Case
    {
        qint64 code;
        QString text;
    };
    // Codes from 100000 up carry an error number as an offset: 100000 + ENOENT is 100002 and gets
    // the text of 2. The error keeps the code as given; only the text is looked up by meaning.
    const Case cases[] = {
        {ENOENT, "No such file or directory"},
        {100000 + ENOENT, "No such file or directory"},
        {KRErrorRightNotObtained, "Operation not permitted"},
        {KRErrorInstallRightNotObtained, "Permission denied"},
        // The fixed number 100057 means "not connected" on every platform.
        {KRErrorNotConnected, "Transport endpoint is not connected"},
    };
    for (const Case &c : cases) {
        const KRError error = KRError::posix(c.code);
        EXPECT_EQ(error.domain(), KRPOSIXErrorDomain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedDescription(), c.text) << c.code;
    }
    // These numbers are fixed, so the constants are compared with literals. On Linux ENOTCONN is
    // 107, not 57, so subtracting 100000 would not find the text expected above.
    EXPECT_EQ(KRErrorNotConnected, 100057);
    EXPECT_EQ(KRErrorRightNotObtained, 100001);
    EXPECT_EQ(KRErrorInstallRightNotObtained, 100013);
}

TEST(KRError, GivenUserInfoReplacesTheGeneratedEntries)
{
    const KRError error = KRError::posix(EIO, {{KRLocalizedDescriptionKey, QStringLiteral("custom")},
                                               {QStringLiteral("path"), QStringLiteral("/tmp/x")}});
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("custom"));
    EXPECT_EQ(error.userInfo().value(QStringLiteral("path")).toString(), QStringLiteral("/tmp/x"));
    // EIO is 5, and the custom text stands where the system's would.
    EXPECT_EQ(error.description(), QStringLiteral("Error Domain=NSPOSIXErrorDomain Code=5 \"custom\""));
}

TEST(KRError, PosixTextsNeitherFollowNorChangeTheProcessLocale)
{
    KRTest::ScopedCommaLocale locale;
    if (!locale.isActive())
        GTEST_SKIP() << "no de_DE locale could be made";
    // Copied into a string, because a later setlocale call may overwrite the storage the pointer
    // refers to. The null argument queries without changing anything.
    const std::string before = setlocale(LC_ALL, nullptr);
    EXPECT_EQ(KRError::posix(EACCES).localizedDescription(), QStringLiteral("Permission denied"));
    EXPECT_EQ(KRPOSIXErrorText(0), QStringLiteral("Success"));
    EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
}

TEST(KRError, TransportErrorTable)
{
    struct Case
    {
        quint64 code;
        QString text;
    };
    // The last row is a code with no text of its own: 7 stays the code, and the text is that of
    // POSIX 0.
    const Case cases[] = {
        {KRIOErrorSuccess, "Success"},
        {KRIOErrorBusy, KRPOSIXErrorText(EBUSY)},
        {KRIOErrorConnectionReset, KRPOSIXErrorText(ECONNRESET)},
        {KRIOErrorCancelled, KRPOSIXErrorText(ECANCELED)},
        {KRIOErrorBadMessage, KRPOSIXErrorText(EBADMSG)},
        {KRIOErrorMessageTooLong, KRPOSIXErrorText(EMSGSIZE)},
        {KRIOErrorTimedOut, KRPOSIXErrorText(ETIMEDOUT)},
        {KRIOErrorUnexpected, "Unexpected error"},
        {7, KRPOSIXErrorText(0)},
    };
    for (const Case &c : cases) {
        const KRError error = KRIOError(c.code);
        EXPECT_EQ(error.domain(), QStringLiteral("KRIOErrorDomain"));
        EXPECT_EQ(static_cast<quint64>(error.code()), c.code);
        EXPECT_EQ(error.localizedDescription(), c.text) << c.code;
    }
    // The table takes its expected texts from the same function, so one literal anchors them.
    EXPECT_EQ(KRPOSIXErrorText(ECANCELED), QStringLiteral("Operation canceled"));

    EXPECT_EQ(KRIOErrorCodeOf(std::nullopt), KRIOErrorSuccess);
    EXPECT_EQ(KRIOErrorCodeOf(KRIOError(KRIOErrorCancelled)), KRIOErrorCancelled);
    // The number alone does not count: the same value in the POSIX domain comes back as
    // unexpected, while no error at all is success.
    EXPECT_EQ(KRIOErrorCodeOf(KRError::posix(KRIOErrorCancelled)), KRIOErrorUnexpected);
}

} // namespace
