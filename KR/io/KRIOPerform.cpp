#include "KR/io/KRIOPerform.h"

#include <deque>
#include <memory>
#include <utility>

namespace {

// Completions run in one pass before the loop gets a turn again.
constexpr int kPassBudget = 256;

struct LaterQueue
{
    std::deque<KRBlock> blocks;
    bool scheduled = false;
};

LaterQueue &laterQueue()
{
    thread_local LaterQueue queue;
    return queue;
}

void schedulePass();

void runPass()
{
    LaterQueue &queue = laterQueue();
    queue.scheduled = false;
    for (int budget = kPassBudget; budget > 0 && !queue.blocks.empty(); --budget) {
        KRBlock block = std::move(queue.blocks.front());
        queue.blocks.pop_front();
        block();
    }
    if (!queue.blocks.empty())
        schedulePass();
}

// The pass's posted task, dropped unrun (the program's end drops what its
// loop holds): the completions waiting go with it, and a later one posts
// a pass again.
struct PassDropped
{
    bool ran = false;
    ~PassDropped()
    {
        if (ran)
            return;
        LaterQueue &queue = laterQueue();
        queue.scheduled = false;
        const std::deque<KRBlock> dropped = std::exchange(queue.blocks, {});
    }
};

void schedulePass()
{
    LaterQueue &queue = laterQueue();
    if (queue.scheduled)
        return;
    queue.scheduled = true;
    static const QStringList modes = KRRunLoopCommonModes();
    performAfterDelay(0, modes, [pass = std::make_shared<PassDropped>()] {
        pass->ran = true;
        runPass();
    });
}

} // namespace

void KRIOPerformLater(KRBlock block)
{
    laterQueue().blocks.push_back(std::move(block));
    schedulePass();
}
