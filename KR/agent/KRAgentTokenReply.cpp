/*
 * Wraps a caller's block into the reply handed to the agent's client. An answer hops to the main
 * loop, is put in order there (error, token, or bad message for neither) and enters
 * KR::withTimeLimit(), which leads to the block or, after the time limit, to late(). A marker in
 * the error's user info tells the agent's silence from another peer's failure.
 */
#include "KR/agent/KRAgentTokenReply.h"

#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/io/KRConnectionLoss.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRTimeLimit.h"

#include <utility>

namespace KRAgentTokenReply {

const QString kNotAnsweringKey = QStringLiteral("KRAgentNotAnswering");

KRError notAnsweringError()
{
    // Keeps the domain and code of an ordinary timeout, so code that tests for those still
    // matches; the marker is the only difference.
    const KRError timedOut = KRIOError(KRIOErrorTimedOut);
    QVariantMap info = timedOut.userInfo();
    info.insert(kNotAnsweringKey, true);
    return KRError(timedOut.domain(), timedOut.code(), info);
}

bool isNotAnsweringError(const KRErrorOpt &error)
{
    return error && error->is(KRIOErrorDomain, KRIOErrorTimedOut) && error->userInfo().value(kNotAnsweringKey).toBool();
}

bool isAgentSilence(const KRErrorOpt &error)
{
    // Wider than isNotAnsweringError(): a marked connection loss with another code counts here,
    // but not there.
    return error && (error->userInfo().value(kNotAnsweringKey).toBool() || KRIsAgentUnreachableError(error) ||
                     error->is(KRCocoaErrorDomain, KRCocoaErrorXPCConnectionInterrupted));
}

namespace {

// A transport error of the agent's client, marked as the agent's: a closed
// connection reads alike whoever's it was.
KRErrorOpt markedAsTheAgents(const KRErrorOpt &error)
{
    // Errors other than a lost connection, such as a refusal by the agent, pass unmarked.
    if (!error || !KRIsConnectionLoss(error))
        return error;
    QVariantMap info = error->userInfo();
    info.insert(kNotAnsweringKey, true);
    return KRError(error->domain(), error->code(), info);
}

} // namespace

Block withTimeLimit(const QString &logTag, Block block, std::function<void(const QByteArray &token)> late)
{
    Block limited = KR::withTimeLimit(
        kTokenTimeout, std::move(block),
        [logTag](const Block &taken) {
            KR_LOG_INFO(QStringLiteral("%1: the privileged agent issued no token in %2 s").arg(logTag).arg(kTokenTimeout));
            taken(notAnsweringError(), std::nullopt);
        },
        [late = std::move(late)](const KRErrorOpt &error, const std::optional<QByteArray> &token) {
            if (!error && token && late)
                late(*token); // too late: nothing holds it
        });
    return [limited = std::move(limited)](const KRErrorOpt &error, const std::optional<QByteArray> &token) {
        // The agent answers on its own queue.
        performOnMainThreadInModesAsync(KRRunLoopCommonModes(), [limited, error, token] {
            if (!error && !token)
                limited(KRIOError(KRIOErrorBadMessage), std::nullopt);
            else
                limited(markedAsTheAgents(error), error ? std::nullopt : token);
        });
    };
}

} // namespace KRAgentTokenReply
