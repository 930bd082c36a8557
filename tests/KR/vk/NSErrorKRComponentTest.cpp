/*
 * Tests the conversion between the numeric codes of three error domains, KRError, and the
 * vk::Error message. A code becomes an error with its domain, its unchanged number and a text: a
 * fixed sentence, the enum value's name, or a form with the bare number when the code is unlisted.
 * Messages and status fields are read so that codes unknown to this schema survive as errors.
 * Going back, a code is returned only by the reader of its own domain, and the other readers give
 * their unexpected-error number.
 */
#include "KR/vk/NSError+KRComponent.h"
#include "schema/error.pb.h"
#include "schema/fcheck_client_ipc.pb.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One expected text for each pair of domain and code. The domain is part of the key because the
// same number means different things: 0 is "OK" in the first domain but an unlisted code in the
// scan domain.
struct TextRow {
    const char *domain;
    int code;
    const char *text;
};

// Every fixed text, the enum-name form, and the forms of unlisted codes.
const TextRow kTexts[] = {
    {"KRVKErrorDomain", 0, "OK"},
    {"KRVKErrorDomain", 4, "Interrupted"},
    {"KRVKErrorDomain", 23, "No such entry"},
    {"KRVKErrorDomain", 24, "Insufficient privileges"},
    {"KRVKErrorDomain", 25, "Not a directory"},
    {"KRVKErrorDomain", 27, "File already exists"},
    {"KRVKErrorDomain", 28, "Read only filesystem"},
    {"KRVKErrorDomain", 43, "Can't be cured"},
    {"KRVKErrorDomain", 62, "Root only"},
    {"KRVKErrorDomain", 1, "VLKErrorCode_EcMonitorIpcError"},
    {"KRVKErrorDomain", 21, "VLKErrorCode_EcNoMemory"},
    {"KRVKErrorDomain", 22, "VLKErrorCode_EcIoError"},
    {"KRVKErrorDomain", 30, "VLKErrorCode_EcNotADrive"},
    {"KRVKErrorDomain", 61, "VLKErrorCode_EcInvalidOperation"},
    {"KRVKErrorDomain", 97, "VLKErrorCode_EcNetworkTimedout"},
    {"KRVKErrorDomain", 121, "VLKErrorCode_EcNoHqagent"},
    {"KRVKErrorDomain", 125, "VLKErrorCode_EcUnexpectedError"},
    {"KRVKErrorDomain", 39, "vk.Error 39"},
    {"KRVKErrorDomain", 103, "vk.Error 103"},
    {"KRVKErrorDomain", 126, "vk.Error 126"},
    {"KRVKErrorDomain", -1, "vk.Error -1"},

    {"KRVKScanErrorDomain", 2, "File not found"},
    {"KRVKScanErrorDomain", 7, "File read error"},
    {"KRVKScanErrorDomain", 9, "File too large"},
    {"KRVKScanErrorDomain", 20, "Archive extraction error"},
    {"KRVKScanErrorDomain", 21, "Password-protected archive"},
    {"KRVKScanErrorDomain", 26, "Can't be cured"},
    {"KRVKScanErrorDomain", 40, "Scan timeout"},
    {"KRVKScanErrorDomain", 1, "VLKScanError_SePathNotAbsolute"},
    {"KRVKScanErrorDomain", 22, "VLKScanError_SeArchCrcError"},
    {"KRVKScanErrorDomain", 100, "VLKScanError_SeUnexpectedError"},
    {"KRVKScanErrorDomain", 0, "vk.ScanError 0"},
    {"KRVKScanErrorDomain", 99, "vk.ScanError 99"},

    {"KRVKHQErrorDomain", 1, "Cannot connect to central protection server."},
    {"KRVKHQErrorDomain", 2, "Invalid public key."},
    {"KRVKHQErrorDomain", 3, "Connection denied by the central protection server."},
    {"KRVKHQErrorDomain", 4,
     "Cannot connect to central protection server. Authentication information not entered or incorrect."},
    {"KRVKHQErrorDomain", 6,
     "Your computer is blocked on the central protection server (your IP address may be included into the black "
     "list of IP addresses on the server)."},
    {"KRVKHQErrorDomain", 7, "Computer with this ID is already connected to the central protection server."},
    {"KRVKHQErrorDomain", 5, "vk.HQAgentError 5"},
    {"KRVKHQErrorDomain", 9, "vk.HQAgentError 9"},
    {"KRVKHQErrorDomain", 125, "vk.HQAgentError 125"},
};

TEST(NSErrorKRComponent, EveryCodeHasItsTextAndDomain)
{
    // Pairs the text function and the error maker of each domain, so one loop can check both
    // against the same row. A new domain needs an entry here as well as its rows.
    const std::map<QString, std::pair<std::function<QString(int)>, std::function<KRError(int)>>> kinds = {
        {KRVKErrorDomain, {KR::descriptionFromVKErrorCode, KR::errorWithVKErrorCode}},
        {KRVKScanErrorDomain, {KR::descriptionFromVKScanError, KR::errorWithVKScanError}},
        {KRVKHQErrorDomain, {KR::descriptionFromVKHQErrorCode, KR::errorWithVKHQError}},
    };
    for (const TextRow &row : kTexts) {
        SCOPED_TRACE(std::string(row.domain) + " " + std::to_string(row.code));
        // at() throws for a domain that is not in the map, so a misspelt row fails the test and is
        // not skipped.
        const auto &[describe, make] = kinds.at(QString::fromLatin1(row.domain));
        EXPECT_EQ(describe(row.code), QString::fromUtf8(row.text));
        const KRError error = make(row.code);
        EXPECT_EQ(error.domain(), QString::fromLatin1(row.domain));
        // Unlisted codes keep their number too: 39 stays 39, and only the text shows that it has
        // no name.
        EXPECT_EQ(error.code(), row.code);
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(row.text));
        // Exactly one entry is allowed, so a maker that attaches more data fails on each row.
        EXPECT_EQ(error.userInfo().size(), 1);
    }
}

TEST(NSErrorKRComponent, ErrorMessageGivesItsCodeAsReceivedAndItsWhat)
{
    vk::Error message;
    message.set_code(vk::EC_INVALID_TOKEN);
    message.set_what("token expired");
    // The message's own text takes the place of the text the code would otherwise get.
    EXPECT_EQ(KR::errorWithVKError(message), KRError(KRVKErrorDomain, 49, QStringLiteral("token expired")));

    message.clear_what();
    // Without a text the description is "Unknown", not the one the code has in the table; the code
    // itself is kept.
    EXPECT_EQ(KR::errorWithVKError(message).localizedDescription(), QStringLiteral("Unknown"));
    EXPECT_EQ(KR::errorWithVKError(vk::Error()).code(), 0); // required code missing reads 0

    // A newer daemon's code: kept among the unknown fields, still the error's code.
    vk::Error newer;
    // Only a partial parse accepts this: with the number among the unknown fields, the required
    // code counts as missing.
    ASSERT_TRUE(newer.ParsePartialFromString(std::string("\x08\x82\x01\x12\x03new", 8))); // code 130, what "new"
    ASSERT_FALSE(newer.has_code());
    EXPECT_EQ(KR::errorWithVKError(newer), KRError(KRVKErrorDomain, 130, QStringLiteral("new")));
}

TEST(NSErrorKRComponent, StatusFieldWithAnUnlistedCodeIsAnErrorNeverSuccess)
{
    // Returns nothing for success and an error otherwise. EXPECT_TRUE is used because ASSERT_TRUE
    // does a plain return, which does not compile in a lambda that returns a value.
    const auto finalStatus = [](const std::string &bytes) {
        fc::ScanResult result;
        EXPECT_TRUE(result.ParsePartialFromString(bytes));
        // The field is named by number, not read through its accessor, since for an unlisted code
        // the accessor would give the default and the failure would be lost.
        return KR::errorFromVKErrorCodeField(result, fc::ScanResult::kFinalStatusFieldNumber);
    };
    EXPECT_EQ(finalStatus(std::string()), std::nullopt);                 // absent
    // The explicit length matters: the second byte is zero, and a string built from the bare
    // literal would end before it.
    EXPECT_EQ(finalStatus(std::string("\x10\x00", 2)), std::nullopt);    // EcOk
    EXPECT_EQ(finalStatus(std::string("\x10\x3d", 2)), KR::errorWithVKErrorCode(61));
    const auto unlisted = finalStatus(std::string("\x10\x7e", 2)); // 126
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(unlisted.has_value());
    EXPECT_EQ(*unlisted, KRError(KRVKErrorDomain, 126, QStringLiteral("vk.Error 126")));
}

TEST(NSErrorKRComponent, CodesReadBackPerDomain)
{
    // An error from none of the three domains, so each reader gives its fallback: 125, 100 and
    // 125.
    const KRError posix = KRError::posix(KRErrorNotConnected);
    EXPECT_EQ(KR::vkErrorCode(posix), 125);
    EXPECT_EQ(KR::vkScanError(posix), 100);
    EXPECT_EQ(KR::vkHQErrorCode(posix), 125);

    EXPECT_EQ(KR::vkErrorCode(KR::errorWithVKErrorCode(61)), 61);
    // The number 61 belongs to the other domain and must not be read as a scan error, so the scan
    // fallback 100 comes back.
    EXPECT_EQ(KR::vkScanError(KR::errorWithVKErrorCode(61)), 100);
    EXPECT_EQ(KR::vkScanError(KR::errorWithVKScanError(9)), 9);
    EXPECT_EQ(KR::vkHQErrorCode(KR::errorWithVKHQError(3)), 3);
    // Likewise, 3 in the HQ domain is not code 3 of the general domain.
    EXPECT_EQ(KR::vkErrorCode(KR::errorWithVKHQError(3)), 125);
}

TEST(NSErrorKRComponent, ErrorAsMessageCarriesAListedCodeAndTheDescription)
{
    // The message has no place for a domain, so the original cause is carried by the description
    // alone.
    const vk::Error fromPosix = KR::vkError(KRError::posix(KRErrorNotConnected));
    EXPECT_EQ(fromPosix.code(), vk::EC_UNEXPECTED_ERROR);
    EXPECT_EQ(QString::fromStdString(fromPosix.what()), KRError::posix(KRErrorNotConnected).localizedDescription());

    const vk::Error listed = KR::vkError(KR::errorWithVKErrorCode(4));
    EXPECT_EQ(listed.code(), vk::EC_INTERRUPTED_BY_USER);
    // The fixed text travels in the message, so the receiver can show it without having the table.
    EXPECT_EQ(listed.what(), "Interrupted");

    // An unlisted code cannot be set on the message: it goes out as 125.
    const vk::Error unlisted = KR::vkError(KR::errorWithVKErrorCode(126));
    // The code must really be set: it is a required field, and a message without it counts as
    // incomplete.
    EXPECT_TRUE(unlisted.has_code());
    EXPECT_EQ(unlisted.code(), vk::EC_UNEXPECTED_ERROR);
    // The original number lives on in the text only; a receiver that reads the code sees 125.
    EXPECT_EQ(unlisted.what(), "vk.Error 126");
}

} // namespace
