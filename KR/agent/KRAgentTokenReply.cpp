#include "KR/agent/KRAgentTokenReply.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRScheduler.h"

#include <memory>
#include <utility>

namespace KRAgentTokenReply {

const QString kNotAnsweringKey = QStringLiteral("KRAgentNotAnswering");

KRError notAnsweringError()
{
    const KRError timedOut = KRIOError(KRIOErrorTimedOut);
    QVariantMap info = timedOut.userInfo();
    info.insert(kNotAnsweringKey, true);
    return KRError(timedOut.domain(), timedOut.code(), info);
}

bool isNotAnsweringError(const KRErrorOpt &error)
{
    return error && error->is(KRIOErrorDomain, KRIOErrorTimedOut) && error->userInfo().value(kNotAnsweringKey).toBool();
}

namespace {

// The caller's block until one of the agent and the time limit takes it
// (main thread only), and the time limit's timer meanwhile.
struct Waiting
{
    Block block;
    KRScheduler::TimerId timer = 0;
};

} // namespace

Block withTimeLimit(const QString &logTag, Block block, std::function<void(const QByteArray &token)> late)
{
    auto waiting = std::make_shared<Waiting>();
    waiting->block = std::move(block);
    waiting->timer = KRScheduler::current().startTimer(kTokenTimeout, false, [waiting, logTag] {
        waiting->timer = 0;
        if (!waiting->block)
            return;
        const Block block = std::exchange(waiting->block, nullptr);
        KR_LOG_INFO(QStringLiteral("%1: the privileged agent issued no token in %2 s").arg(logTag).arg(kTokenTimeout));
        block(notAnsweringError(), std::nullopt);
    });
    return [waiting, late = std::move(late)](const KRErrorOpt &error, const std::optional<QByteArray> &token) {
        // The agent answers on its own queue.
        performOnMainThreadInModesAsync(KRRunLoopCommonModes(), [waiting, late, error, token] {
            if (!waiting->block) {
                if (!error && token && late)
                    late(*token); // too late: nothing holds it
                return;
            }
            if (waiting->timer) {
                KRScheduler::current().cancelTimer(waiting->timer);
                waiting->timer = 0;
            }
            const Block block = std::exchange(waiting->block, nullptr);
            if (!error && !token)
                block(KRIOError(KRIOErrorBadMessage), std::nullopt);
            else
                block(error, error ? std::nullopt : token);
        });
    };
}

} // namespace KRAgentTokenReply
