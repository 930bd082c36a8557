// KR::withTimeLimit: a block answered once, by whoever it was handed to or
// by a time limit, whichever comes first.
//
//   request(KR::withTimeLimit(30.0, std::move(block),
//       [](const KRCompletion &block) { block(KRIOError(KRIOErrorTimedOut)); }));
//
// The first call of the block returned goes on to block and stops the
// time limit; when the limit passes first, timedOut(block) answers instead.
// Every later call goes to late, when given, and nowhere otherwise. The
// limit starts when the block is made, on the scheduler seam. Made and
// called on one thread, whose loop runs the limit.
#pragma once

#include "base/KRScheduler.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace KR {

template <class... Args>
std::function<void(Args...)> withTimeLimit(
    double seconds, std::function<void(Args...)> block,
    std::type_identity_t<std::function<void(const std::function<void(Args...)> &)>> timedOut,
    std::type_identity_t<std::function<void(Args...)>> late = {})
{
    // The block until one of the two takes it, and the limit's timer meanwhile.
    struct Waiting
    {
        std::function<void(Args...)> block;
        KRScheduler::TimerId timer = 0;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->block = std::move(block);
    waiting->timer = KRScheduler::current().startTimer(seconds, false, [waiting, timedOut = std::move(timedOut)] {
        waiting->timer = 0;
        if (!waiting->block)
            return;
        const auto taken = std::exchange(waiting->block, nullptr);
        timedOut(taken);
    });
    return [waiting, late = std::move(late)](Args... args) {
        if (!waiting->block) {
            if (late)
                late(args...);
            return;
        }
        if (waiting->timer)
            KRScheduler::current().cancelTimer(std::exchange(waiting->timer, 0));
        const auto taken = std::exchange(waiting->block, nullptr);
        taken(args...);
    };
}

} // namespace KR
