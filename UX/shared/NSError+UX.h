// Texts about failed threat actions and skipped scan objects (NSError(UX)):
// why a scan skipped an object, whether an error means missing permissions,
// and the title and descriptions of a failed cure, quarantine, delete or
// restore. The same texts everywhere: the threat tiles and detail, the
// popover's list of skipped objects, the threat notifications.
//
//   label->setText(UX::localizedScanSkipReason(error));
//   title = UX::localizedFileThreatErrorTitleWithAction(KRActionCure, name, false);
//   text = UX::localizedFileThreatErrorDescriptionWithAction(threat->lastAction(), name, inQuarantine, error);
//
// The codes are read with KR::vkScanError and KR::vkErrorCode, so an error of
// another domain reads as the unexpected code, but for a silence
// (UX::silenceOf): an action whose token the privileged agent did not
// issue (silent, or gone meanwhile, or its authority unavailable for the
// right) says the agent is not answering, or not running when none could
// be reached, and one the file checker left
// unanswered (its time limit, its connection gone) says so. The quarantine
// flag changes no text. Pure functions of the main thread (the string tables).
#pragma once

#include "base/KRError.h"

#include <QString>

namespace UX {

// "File is too large", "Corrupted", "Password-protected" or "Read error".
QString localizedScanSkipReason(const KRError &error);
// Scan code 6 (no access) or daemon code 24 (permission denied).
bool permissionDenied(const KRError &error);
bool permissionDenied(const KRErrorOpt &error);

// Empty for an action other than cure, quarantine, delete and restore.
QString localizedFileThreatErrorTitleWithAction(unsigned action, const QString &virusName, bool inQuarantine);
// The formats filled with the name; empty for another action.
QString localizedFileThreatErrorDescriptionWithAction(const KRError &error, unsigned action, const QString &virusName,
                                                      bool inQuarantine);
QString localizedFileThreatErrorLongDescriptionWithAction(const KRError &error, unsigned action,
                                                          const QString &virusName, bool inQuarantine);

// The formats by the error's daemon code, looked up, not filled.
QString _localizedFileThreatCureErrorDescriptionFormat(const KRError &error);
QString _localizedFileThreatQuarantineErrorDescriptionFormat(const KRError &error);
QString _localizedFileThreatDeleteErrorDescriptionFormat(const KRError &error);
QString _localizedFileThreatRestoreErrorDescriptionFormat(const KRError &error);
QString _localizedFileThreatCureErrorLongDescriptionFormat(const KRError &error);
QString _localizedFileThreatQuarantineErrorLongDescriptionFormat(const KRError &error);
QString _localizedFileThreatDeleteErrorLongDescriptionFormat(const KRError &error, bool inQuarantine);
QString _localizedFileThreatRestoreErrorLongDescriptionFormat(const KRError &error);

} // namespace UX
