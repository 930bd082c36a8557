// KRAgentTokenReply: the time limit on a token asked of the privileged
// agent. An agent that accepts a request and never answers it would leave
// its caller waiting for ever; the reply made here answers the caller's
// block once, on the main loop: with the agent's answer, or with
// KRIOErrorTimedOut when none has come kTokenTimeout after the request. A
// token that comes after that is handed to late() (to be revoked), never to
// the block. An answer with neither an error nor a token is a bad message
// (KRIOErrorBadMessage). An error of the agent's client (the connection to
// the agent closed while the token was awaited, or no agent could be
// reached) reaches the block marked as the agent's silence
// (isAgentSilence()), so that it is not taken for another peer's.
//
//   agent->getAutTokenForPid(pid, form, KRAgentTokenReply::withTimeLimit(logUUID(),
//       KR::whileAlive(this, [](const auto &self, const KRErrorOpt &error, const auto &token) { ... }),
//       KR::whileAlive(this, [](const auto &self, const QByteArray &token) { self->revoke(token); })));
//
// Made on the main thread just before the request: the time limit starts
// then, on the scheduler seam. The reply it returns may be called on any
// thread, during the request or later, once.
#pragma once

#include "base/KRError.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace KRAgentTokenReply {

using Block = std::function<void(const KRErrorOpt &error, const std::optional<QByteArray> &token)>;

// In the user info of KRIOErrorTimedOut (true): it was the privileged agent
// that left a request unanswered, not a daemon. Screens say so in words.
extern const QString kNotAnsweringKey;
KRError notAnsweringError();
bool isNotAnsweringError(const KRErrorOpt &error);
// The agent left the request unanswered in any way: its time limit passed,
// the connection to it closed meanwhile (marked with kNotAnsweringKey,
// whatever the code), or no agent could be reached.
bool isAgentSilence(const KRErrorOpt &error);

// How long the agent is given to issue a token.
inline constexpr double kTokenTimeout = 30.0;

// The reply to give the agent. logTag names the caller in the line logged
// when the time limit passes.
Block withTimeLimit(const QString &logTag, Block block, std::function<void(const QByteArray &token)> late);

} // namespace KRAgentTokenReply
