// What the popover's deploy page says in each state of the start-up road
// (UXDeployToolPro::state()): connecting, installing, what holds the core up,
// a failed installation.
//
//   label->setTitle(UX::deployStateText(tool->state(), tool->failure()));
//
// Main thread only (the texts are looked up in the string tables).
#pragma once

#include "base/KRError.h"
#include "UX/application/UXDeployTool.h"

#include <QString>

namespace UX {

// failure: the installation's error (InstallFailed); empty for Done.
QString deployStateText(UXDeployState state, const KRErrorOpt &failure = std::nullopt);

} // namespace UX
