// What the popover's deploy page and the deployment window say in each
// state of the start-up road (UXDeployToolPro::state()): connecting,
// installing, what holds the core up, a failed or cancelled installation.
// Each text is a first line (what is so) and the rest (why, what to do, or
// what happens next).
//
//   label->setTitle(UX::deployStateText(tool->state(), tool->reason()));
//
// Main thread only (the texts are looked up in the string tables).
#pragma once

#include "base/KRError.h"
#include "UX/application/UXDeployTool.h"

#include <QString>

namespace UX {

// reason: the error behind the state (UXDeployToolPro::reason()): the
// installation's error (InstallFailed), what the installer lacks
// (AgentMissing); empty for Done.
QString deployStateText(UXDeployState state, const KRErrorOpt &reason = std::nullopt);
// A failed installation: cancelled, refused, or what failed and why.
QString deployFailureText(const KRError &error);
// An installation's error in words, with its code: what the installer
// lacks or how it failed; others as UX::localizedErrorText.
QString deployErrorText(const KRError &error);
// Whether the road is under way in this state (the page's spinner turns).
bool isDeployStateWaiting(UXDeployState state);

} // namespace UX
