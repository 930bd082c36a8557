/*
 * Chooses the user-facing sentence for a failed threat action or a skipped scan object from the
 * error's codes. The description calls pick a format by action; that format comes from a first
 * check for silence, then from the daemon code, and last from a general sentence. The long
 * variants replace some of these sentences with ones that say more and take the rest from the
 * short variants. Formats travel with %@ still in them, and the public calls put the virus name in
 * as the last step.
 */
#include "UX/shared/NSError+UX.h"

#include "KR/scan/KRAction.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/text/UXErrorText.h"
#include "platform/KRAuthority.h"
#include "UX/text/UXLocalizedString.h"

namespace {

// Scan codes, as KR::vkScanError reads them. They are a separate numbering from the daemon codes
// below: 23 is an invalid archive header here and a missing entry there, so a value must be
// compared with the set its reader belongs to.
enum : int {
    SeNoAccess = 6,
    SeFileTooLarge = 9,
    SeUnpackingError = 20,
    SePasswordProtected = 21,
    SeArchCrcError = 22,
    SeArchInvalidHeader = 23,
    SeArchIncomplete = 25,
    SePackerLevelLimit = 30,
    SeReportSizeLimit = 35,
    SeTimeout = 40,
};

// Daemon codes, as KR::vkErrorCode reads them. A code without a name here ends in the "unexpected
// error" sentence of the action at hand.
enum : int {
    EcNoSuchEntry = 23,
    EcPermissionDenied = 24,
    EcFileExists = 27,
    EcReadOnlyFs = 28,
    EcCanNotBeCured = 43,
};

// The format that says who left the action unanswered: the privileged
// agent (no token: silent, gone or not running) or the file checker (no
// answer in time, or its connection gone); empty when nobody was silent.
QString silenceFormat(const KRError &error, const char *agentKey, const char *agentNotRunningKey,
                      const char *fileCheckerKey)
{
    // The right not obtained because the agent did not answer its authority.
    if (error.is(KRPOSIXErrorDomain, KRErrorRightNotObtained) &&
        error.userInfo().value(KRFileCheckAuthorityStatusKey).toInt() == KRAuthorityUnavailable)
        return UX::localizedString(QString::fromUtf8(agentKey));
    // Reached unless the refused right above has answered already. The agent has two sentences and
    // the file checker one; just the chosen key is looked up.
    switch (UX::silenceOf(error)) {
    case UXSilence::AgentNotAnswering:
        return UX::localizedString(QString::fromUtf8(agentKey));
    case UXSilence::AgentNotRunning:
        return UX::localizedString(QString::fromUtf8(agentNotRunningKey));
    case UXSilence::PeerNotAnswering:
        return UX::localizedString(QString::fromUtf8(fileCheckerKey));
    // The empty result tells the caller to go on to the daemon code.
    case UXSilence::None:
        break;
    }
    return QString();
}

// The long format where it differs from the short one.
QString longOr(const QString &longKey, const QString &shortFormat)
{
    // An empty key means there is no longer wording for this error. The short format has been
    // looked up by then, while the long key is looked up here.
    return longKey.isEmpty() ? shortFormat : UX::localizedString(longKey);
}

// Puts the virus name in place of %@. An empty format gives an empty string and does not reach the
// formatter.
QString filled(const QString &format, const QString &virusName)
{
    return format.isEmpty() ? QString() : UX::stringWithFormat(format, virusName);
}

} // namespace

namespace UX {

QString localizedScanSkipReason(const KRError &error)
{
    // As unsigned, a negative code would turn into a huge number, which matches none of the cases
    // and ends as a read error.
    const auto code = unsigned(KR::vkScanError(error));
    // The limits from 30 to 35 are tested as one closed range, so 32, which has no name here,
    // reads as too large as well. A timeout (40) gets the same text.
    if (code == SeFileTooLarge || (code >= SePackerLevelLimit && code <= SeReportSizeLimit) || code == SeTimeout)
        return localizedString(QStringLiteral("File is too large"));
    if (code == SeUnpackingError || code == SeArchCrcError || code == SeArchInvalidHeader || code == SeArchIncomplete)
        return localizedString(QStringLiteral("Corrupted"));
    if (code == SePasswordProtected)
        return localizedString(QStringLiteral("Password-protected"));
    // Catches whatever is left, such as no access (6); a caller that wants to tell that case apart
    // asks permissionDenied().
    return localizedString(QStringLiteral("Read error"));
}

bool permissionDenied(const KRError &error)
{
    // The same error is read both ways, since the denial can be a scan code or a daemon code. Scan
    // code 24 or daemon code 6 would not count.
    return KR::vkScanError(error) == SeNoAccess || KR::vkErrorCode(error) == EcPermissionDenied;
}

bool permissionDenied(const KRErrorOpt &error)
{
    return error && permissionDenied(*error);
}

QString localizedFileThreatErrorTitleWithAction(unsigned action, const QString &, bool)
{
    // The title depends on the action alone; the name and the flag are part of the signature and
    // are not read.
    switch (action) {
    case KRActionCure:
        return localizedString(QStringLiteral("Unable to cure object"));
    case KRActionQuarantine:
        return localizedString(QStringLiteral("Unable to move object to quarantine"));
    case KRActionDelete:
        return localizedString(QStringLiteral("Unable to delete object"));
    case KRActionRestore:
        return localizedString(QStringLiteral("Unable to restore object"));
    default:
        return QString();
    }
}

QString localizedFileThreatErrorDescriptionWithAction(const KRError &error, unsigned action, const QString &virusName,
                                                      bool)
{
    // The name goes in after the lookup because the string table is keyed by the unfilled
    // sentence; a filled one would not be found.
    switch (action) {
    case KRActionCure:
        return filled(_localizedFileThreatCureErrorDescriptionFormat(error), virusName);
    case KRActionQuarantine:
        return filled(_localizedFileThreatQuarantineErrorDescriptionFormat(error), virusName);
    case KRActionDelete:
        return filled(_localizedFileThreatDeleteErrorDescriptionFormat(error), virusName);
    case KRActionRestore:
        return filled(_localizedFileThreatRestoreErrorDescriptionFormat(error), virusName);
    default:
        return QString();
    }
}

QString localizedFileThreatErrorLongDescriptionWithAction(const KRError &error, unsigned action,
                                                          const QString &virusName, bool inQuarantine)
{
    switch (action) {
    case KRActionCure:
        return filled(_localizedFileThreatCureErrorLongDescriptionFormat(error), virusName);
    case KRActionQuarantine:
        return filled(_localizedFileThreatQuarantineErrorLongDescriptionFormat(error), virusName);
    case KRActionDelete:
        // Delete is the one action that hands the quarantine flag on; the format it gets back does
        // not depend on it.
        return filled(_localizedFileThreatDeleteErrorLongDescriptionFormat(error, inQuarantine), virusName);
    case KRActionRestore:
        return filled(_localizedFileThreatRestoreErrorLongDescriptionFormat(error), virusName);
    default:
        return QString();
    }
}

QString _localizedFileThreatCureErrorDescriptionFormat(const KRError &error)
{
    // Silence is tested before the daemon code because a silent error would read as an unexpected
    // one there and hide who failed to answer. The result is the looked-up sentence with %@ still
    // in it.
    if (QString silent = silenceFormat(error, UX_LOCALIZED_KEY("Velka cannot cure %@: Velka's privileged agent is not answering."),
                                       UX_LOCALIZED_KEY("Velka cannot cure %@: Velka's privileged agent is not running."),
                                       UX_LOCALIZED_KEY("Velka cannot cure %@: Velka's scanning service did not answer."));
        !silent.isEmpty())
        return silent;
    switch (KR::vkErrorCode(error)) {
    case EcNoSuchEntry:
        return localizedString(QStringLiteral("Velka cannot cure %@ because it is not found."));
    case EcPermissionDenied:
        return localizedString(QStringLiteral("Velka could not cure %@ due to insufficient privileges."));
    case EcReadOnlyFs:
        return localizedString(QStringLiteral("Velka cannot cure %@ because it is read-only."));
    // Cure is the one action with this case; for the others code 43 falls to the unexpected error.
    case EcCanNotBeCured:
        return localizedString(QStringLiteral("Velka cannot cure %@ because it is incurable."));
    default:
        return localizedString(QStringLiteral("Velka cannot cure %@ because of an unexpected error."));
    }
}

QString _localizedFileThreatQuarantineErrorDescriptionFormat(const KRError &error)
{
    if (QString silent = silenceFormat(error, UX_LOCALIZED_KEY("Velka cannot move %@ to quarantine: Velka's privileged agent is not answering."),
                                       UX_LOCALIZED_KEY("Velka cannot move %@ to quarantine: Velka's privileged agent is not running."),
                                       UX_LOCALIZED_KEY("Velka cannot move %@ to quarantine: Velka's scanning service did not answer."));
        !silent.isEmpty())
        return silent;
    switch (KR::vkErrorCode(error)) {
    case EcNoSuchEntry:
        return localizedString(QStringLiteral("Velka cannot move %@ to quarantine because it is not found."));
    case EcPermissionDenied:
        return localizedString(QStringLiteral("Velka could not move %@ to quarantine due to insufficient privileges."));
    case EcReadOnlyFs:
        return localizedString(QStringLiteral("Velka cannot move %@ to quarantine because it is read-only."));
    default:
        return localizedString(QStringLiteral("Velka cannot move %@ to quarantine because of an unexpected error."));
    }
}

QString _localizedFileThreatDeleteErrorDescriptionFormat(const KRError &error)
{
    if (QString silent = silenceFormat(error, UX_LOCALIZED_KEY("Velka cannot delete %@: Velka's privileged agent is not answering."),
                                       UX_LOCALIZED_KEY("Velka cannot delete %@: Velka's privileged agent is not running."),
                                       UX_LOCALIZED_KEY("Velka cannot delete %@: Velka's scanning service did not answer."));
        !silent.isEmpty())
        return silent;
    switch (KR::vkErrorCode(error)) {
    case EcNoSuchEntry:
        return localizedString(QStringLiteral("Velka cannot delete %@ because it is not found."));
    case EcPermissionDenied:
        return localizedString(QStringLiteral("Velka could not delete %@ due to insufficient privileges."));
    case EcReadOnlyFs:
        return localizedString(QStringLiteral("Velka cannot delete %@ because it is read-only."));
    default:
        return localizedString(QStringLiteral("Velka cannot delete %@ because of an unexpected error."));
    }
}

QString _localizedFileThreatRestoreErrorDescriptionFormat(const KRError &error)
{
    if (QString silent = silenceFormat(error, UX_LOCALIZED_KEY("Velka cannot restore %@: Velka's privileged agent is not answering."),
                                       UX_LOCALIZED_KEY("Velka cannot restore %@: Velka's privileged agent is not running."),
                                       UX_LOCALIZED_KEY("Velka cannot restore %@: Velka's scanning service did not answer."));
        !silent.isEmpty())
        return silent;
    // A missing entry (23) has no case here, unlike in the other three actions, so it reads as an
    // unexpected error. An existing file (27) has one, since a restore writes to a place that may
    // be taken.
    switch (KR::vkErrorCode(error)) {
    case EcPermissionDenied:
        return localizedString(QStringLiteral("Velka could not restore %@ due to insufficient privileges."));
    case EcFileExists:
        return localizedString(
            QStringLiteral("Velka cannot restore %@ because another file with this name already exists."));
    case EcReadOnlyFs:
        return localizedString(QStringLiteral(
            "Velka cannot restore %@ to the selected location because the object is read-only."));
    default:
        return localizedString(QStringLiteral("Velka cannot restore %@ because of an unexpected error."));
    }
}

QString _localizedFileThreatCureErrorLongDescriptionFormat(const KRError &error)
{
    // The test for a missing entry may come before the one for silence, which sits inside the
    // short format, because a silent error does not read as code 23. With code 23 the long
    // sentence is used; with 24 the key is empty and the short privileges sentence comes back.
    return longOr(KR::vkErrorCode(error) == EcNoSuchEntry
                      ? QStringLiteral(UX_LOCALIZED_KEY("Velka cannot cure %@ because the object is not found. It may have been "
                                       "moved or renamed."))
                      : QString(),
                  _localizedFileThreatCureErrorDescriptionFormat(error));
}

QString _localizedFileThreatQuarantineErrorLongDescriptionFormat(const KRError &error)
{
    return longOr(KR::vkErrorCode(error) == EcNoSuchEntry
                      ? QStringLiteral(UX_LOCALIZED_KEY("Velka cannot move %@ to quarantine because the object is not found. It may "
                                       "have been moved or renamed."))
                      : QString(),
                  _localizedFileThreatQuarantineErrorDescriptionFormat(error));
}

QString _localizedFileThreatDeleteErrorLongDescriptionFormat(const KRError &error, bool)
{
    // The short format covers the remaining codes, so a new case added there shows up in the long
    // text too.
    return longOr(KR::vkErrorCode(error) == EcNoSuchEntry
                      ? QStringLiteral(UX_LOCALIZED_KEY("Velka cannot delete %@ because the object is not found. It may have been "
                                       "moved or renamed."))
                      : QString(),
                  _localizedFileThreatDeleteErrorDescriptionFormat(error));
}

QString _localizedFileThreatRestoreErrorLongDescriptionFormat(const KRError &error)
{
    // A silence reads as the unexpected code: the short text says it.
    switch (KR::vkErrorCode(error)) {
    // The two codes the user can act on get longer sentences; 24 and the rest go through the short
    // format.
    case EcFileExists:
        return localizedString(QStringLiteral("Velka cannot restore %@ because another file with this name already "
                                              "exists. Please rename or remove the file and try again."));
    case EcReadOnlyFs:
        return localizedString(QStringLiteral("Velka cannot restore %@ to the selected location because the object "
                                              "is read-only. Please choose another location for it."));
    default:
        return _localizedFileThreatRestoreErrorDescriptionFormat(error);
    }
}

} // namespace UX
