// The texts about threats: skip reasons, the permission test, the failed
// action texts by action and code, titles and the shortened path.
#include "base/KRError.h"
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/scan/KRAction.h"
#include "KR/scan/KRFileCheck.h"
#include "platform/KRAuthority.h"
#include "KR/scan/KRFileThreat.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/shared/KRFileThreat+UX.h"
#include "UX/shared/NSError+UX.h"

#include <gtest/gtest.h>

// Turns errors, actions and threat records into user-visible wording and compares it with the
// exact English strings. The tests are mainly tables whose rows pass through the short and the
// long description, with the quarantine flag off and on. Errors come from separate code spaces,
// scan errors and engine error codes, and one number can mean different things in each, so the
// function that builds an error matters as much as its code. For the title tests a helper
// assembles threat records from protobuf messages.
TEST(ThreatTexts, SkipReasons)
{
    const struct
    {
        int code;
        const char *reason;
    } cases[] = {
        {9, "File is too large"},  {30, "File is too large"}, {35, "File is too large"}, {40, "File is too large"},
        {20, "Corrupted"},         {22, "Corrupted"},         {23, "Corrupted"},         {25, "Corrupted"},
        {21, "Password-protected"}, {10, "Read error"},       {24, "Read error"},        {41, "Read error"},
        {-3, "Read error"},
    };
    // The code is streamed into the failure message, since many rows share one text and the text
    // alone would not tell which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(UX::localizedScanSkipReason(KR::errorWithVKScanError(c.code)), QString::fromUtf8(c.reason)) << c.code;
    // An error from outside the scan domain falls back to the read error text, whatever its
    // number.
    EXPECT_EQ(UX::localizedScanSkipReason(KRError(KRIOErrorDomain, 2)), QStringLiteral("Read error"));
}

TEST(ThreatTexts, PermissionTest)
{
    // The numbers 6 and 24 are tried in both code spaces: 6 is a denial only as a scan error and
    // 24 only as an engine code. A test of the number without its domain would fail the two
    // swapped lines below.
    EXPECT_TRUE(UX::permissionDenied(KR::errorWithVKScanError(6)));
    EXPECT_TRUE(UX::permissionDenied(KR::errorWithVKErrorCode(24)));
    EXPECT_FALSE(UX::permissionDenied(KR::errorWithVKScanError(24)));
    EXPECT_FALSE(UX::permissionDenied(KR::errorWithVKErrorCode(6)));
    // An empty error means that nothing failed, so it is no denial either.
    EXPECT_FALSE(UX::permissionDenied(KRErrorOpt()));
}

TEST(ThreatTexts, FailedActions)
{
    const QString name = QStringLiteral("Trojan.X");
    // The same code reads differently by action: 43 is "incurable" for a cure but unexpected for
    // quarantine and restore, and 23 is "not found" for a cure but unexpected for a restore. Empty
    // strings mean that the action has no failure text, title included.
    const struct
    {
        unsigned action;
        int code;
        const char *title, *shortText, *longText;
    } cases[] = {
        {KRActionCure, 23, "Unable to cure object", "Velka cannot cure Trojan.X because it is not found.",
         "Velka cannot cure Trojan.X because the object is not found. It may have been moved or renamed."},
        {KRActionCure, 43, "Unable to cure object", "Velka cannot cure Trojan.X because it is incurable.",
         "Velka cannot cure Trojan.X because it is incurable."},
        {KRActionQuarantine, 24, "Unable to move object to quarantine",
         "Velka could not move Trojan.X to quarantine due to insufficient privileges.",
         "Velka could not move Trojan.X to quarantine due to insufficient privileges."},
        {KRActionQuarantine, 43, "Unable to move object to quarantine",
         "Velka cannot move Trojan.X to quarantine because of an unexpected error.",
         "Velka cannot move Trojan.X to quarantine because of an unexpected error."},
        {KRActionDelete, 28, "Unable to delete object", "Velka cannot delete Trojan.X because it is read-only.",
         "Velka cannot delete Trojan.X because it is read-only."},
        {KRActionRestore, 43, "Unable to restore object",
         "Velka cannot restore Trojan.X because of an unexpected error.",
         "Velka cannot restore Trojan.X because of an unexpected error."},
        {KRActionRestore, 23, "Unable to restore object",
         "Velka cannot restore Trojan.X because of an unexpected error.",
         "Velka cannot restore Trojan.X because of an unexpected error."},
        {KRActionRestore, 27, "Unable to restore object",
         "Velka cannot restore Trojan.X because another file with this name already exists.",
         "Velka cannot restore Trojan.X because another file with this name already exists. Please rename or "
         "remove the file and try again."},
        {KRActionIgnore, 24, "", "", ""},
        {KRActionNeutralize, 23, "", "", ""},
    };
    for (const auto &c : cases) {
        const KRError error = KR::errorWithVKErrorCode(c.code);
        // The flag must make no difference to these rows; both values are held against the same
        // strings.
        for (bool quarantine : {false, true}) {
            EXPECT_EQ(UX::localizedFileThreatErrorTitleWithAction(c.action, name, quarantine), QString::fromUtf8(c.title));
            EXPECT_EQ(UX::localizedFileThreatErrorDescriptionWithAction(error, c.action, name, quarantine),
                      QString::fromUtf8(c.shortText))
                << c.action << " " << c.code;
            EXPECT_EQ(UX::localizedFileThreatErrorLongDescriptionWithAction(error, c.action, name, quarantine),
                      QString::fromUtf8(c.longText))
                << c.action << " " << c.code;
        }
    }
    // Another domain reads as the unexpected code.
    EXPECT_EQ(UX::localizedFileThreatErrorDescriptionWithAction(KR::errorWithVKScanError(23), KRActionCure, name, false),
              QStringLiteral("Velka cannot cure Trojan.X because of an unexpected error."));
}

// An action left unanswered says who did not answer: the privileged agent
// (no token in time, or its connection gone meanwhile; not running when
// none could be reached) or the file checker (no answer in time, or its
// connection gone), for every action and the long texts alike; a silence
// is no unexpected error.
TEST(ThreatTexts, UnansweredActionsSayWhoDidNotAnswer)
{
    const QString name = QStringLiteral("Trojan.X");
    // One row per action, with one column for each party that can be blamed; the errors below pick
    // the column.
    const struct
    {
        unsigned action;
        const char *agent, *agentNotRunning, *fileChecker;
    } cases[] = {
        {KRActionCure, "Velka cannot cure Trojan.X: Velka's privileged agent is not answering.",
         "Velka cannot cure Trojan.X: Velka's privileged agent is not running.",
         "Velka cannot cure Trojan.X: Velka's scanning service did not answer."},
        {KRActionQuarantine, "Velka cannot move Trojan.X to quarantine: Velka's privileged agent is not answering.",
         "Velka cannot move Trojan.X to quarantine: Velka's privileged agent is not running.",
         "Velka cannot move Trojan.X to quarantine: Velka's scanning service did not answer."},
        {KRActionDelete, "Velka cannot delete Trojan.X: Velka's privileged agent is not answering.",
         "Velka cannot delete Trojan.X: Velka's privileged agent is not running.",
         "Velka cannot delete Trojan.X: Velka's scanning service did not answer."},
        {KRActionRestore, "Velka cannot restore Trojan.X: Velka's privileged agent is not answering.",
         "Velka cannot restore Trojan.X: Velka's privileged agent is not running.",
         "Velka cannot restore Trojan.X: Velka's scanning service did not answer."},
    };
    // Same domain and code as a plain connection reset, which is blamed on the scanning service;
    // only the key in the user info moves the blame to the agent.
    const KRError agentGone(KRIOErrorDomain, KRIOErrorConnectionReset,
                            QVariantMap{{KRAgentTokenReply::kNotAnsweringKey, true}});
    // Again a connection reset, but this key says that no agent could be reached, so the text
    // changes from "not answering" to "not running".
    const KRError noAgent(KRIOErrorDomain, KRIOErrorConnectionReset, QVariantMap{{KRAgentUnreachableErrorKey, true}});
    for (const auto &c : cases) {
        // Pairs an error with the column it must select. Three entries are connection resets that
        // differ only in their user info, so code that looks at domain and number alone cannot
        // tell them apart. The last is a right that was not obtained because the authority was
        // unavailable, which also counts as the agent's silence.
        const std::pair<KRError, const char *> silences[] = {
            {KRAgentTokenReply::notAnsweringError(), c.agent},
            {agentGone, c.agent},
            {noAgent, c.agentNotRunning},
            {KRIOError(KRIOErrorTimedOut), c.fileChecker},
            {KRIOError(KRIOErrorConnectionReset), c.fileChecker},
            {KRError(KRPOSIXErrorDomain, KRErrorRightNotObtained,
                     QVariantMap{{KRFileCheckAuthorityStatusKey, int(KRAuthorityUnavailable)}}),
             c.agent},
        };
        for (const auto &[error, text] : silences) {
            for (bool quarantine : {false, true}) {
                EXPECT_EQ(UX::localizedFileThreatErrorDescriptionWithAction(error, c.action, name, quarantine),
                          QString::fromUtf8(text));
                // The long text equals the short one here, unlike the "not found" rows of the
                // previous test, which add advice.
                EXPECT_EQ(UX::localizedFileThreatErrorLongDescriptionWithAction(error, c.action, name, quarantine),
                          QString::fromUtf8(text));
            }
            // Holds for the right-not-obtained entry too: with the authority unavailable nobody
            // refused anything, so it must not be taken for a lack of privileges.
            EXPECT_FALSE(UX::permissionDenied(error));
        }
    }
    // Other failures of the transport stay unexpected.
    EXPECT_EQ(UX::localizedFileThreatErrorDescriptionWithAction(KRIOError(KRIOErrorBadMessage), KRActionCure, name,
                                                                false),
              QStringLiteral("Velka cannot cure Trojan.X because of an unexpected error."));
    // An action without failure texts stays without one even when the agent is silent.
    EXPECT_TRUE(UX::localizedFileThreatErrorDescriptionWithAction(KRAgentTokenReply::notAnsweringError(),
                                                                  KRActionIgnore, name, false)
                    .isEmpty());
}

namespace {

// Builds a threat the way a received message would fill it: one virus per name, so the length of
// the list decides the title, and an empty list stands for a threat with nothing left in it.
KRFileThreatPtr record(const QStringList &names, bool archive, const QString &path = QStringLiteral("/a/b"))
{
    vk::FileThreat message;
    message.set_threat_id(1);
    vk::ScanReport *report = message.mutable_report();
    report->set_object(path.toStdString());
    // Touching the archive part makes it present in the report; without the flag it stays unset,
    // and that difference is what the two-name titles depend on.
    if (archive)
        report->mutable_archive()->set_name("zip");
    for (const QString &name : names) {
        vk::Virus *virus = report->add_virus();
        virus->set_type(vk::SE_KNOWN_VIRUS);
        virus->set_name(name.toStdString());
    }
    auto threat = std::make_shared<KRFileThreat>();
    threat->updateFromFileThreat(message);
    return threat;
}

} // namespace

TEST(ThreatTexts, TitlesAndPaths)
{
    // No names give "Cured" and one name is the title itself. With two names the title is general,
    // and the presence of the archive part chooses between the two wordings.
    EXPECT_EQ(UX::title(*record({}, false)), QStringLiteral("Cured"));
    EXPECT_EQ(UX::title(*record({QStringLiteral("Trojan.A")}, false)), QStringLiteral("Trojan.A"));
    EXPECT_EQ(UX::title(*record({QStringLiteral("A"), QStringLiteral("B")}, false)), QStringLiteral("Infected archive"));
    EXPECT_EQ(UX::title(*record({QStringLiteral("A"), QStringLiteral("B")}, true)), QStringLiteral("Infected container"));

    // A path is shortened once it has more than four parts between slashes, and a leading slash
    // counts as an empty first part. "/a/b/c" has four and stays; "/a/b/c/d" has five and keeps
    // the first two and the last, giving "/a/…/d". Without the leading slash "a/b/c/d" has four
    // and stays, while "a/b/c/d/e" becomes "a/b/…/e".
    const struct
    {
        const char *path, *compressed;
    } cases[] = {
        {"/a/b/c", "/a/b/c"},
        {"/a/b/c/d", "/a/\u2026/d"},
        {"/Users/user/Downloads/x/file", "/Users/\u2026/file"},
        {"a/b/c/d/e", "a/b/\u2026/e"},
        {"a/b/c/d", "a/b/c/d"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UX::compressedPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.compressed)) << c.path;
    // The overload for a record shortens the object path of its report by the same rule.
    EXPECT_EQ(UX::compressedPath(*record({QStringLiteral("A")}, false, QStringLiteral("/Users/u/Downloads/x/f.exe"))),
              QStringLiteral("/Users/\u2026/f.exe"));
}
