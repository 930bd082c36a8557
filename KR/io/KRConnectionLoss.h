// KRIsConnectionLoss: whether an error is the loss of a connection (reset,
// closed by the peer, or what was under way on it cancelled as it closed).
// Clients recover from it by connecting again, so it is logged as
// information, not as an error:
//
//   KR_LOG(KRIsConnectionLoss(error) ? KRLogLevelInfo : KRLogLevelError, error->description());
#pragma once

#include "base/KRError.h"

bool KRIsConnectionLoss(const KRErrorOpt &error);
