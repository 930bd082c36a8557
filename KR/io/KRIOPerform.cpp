#include "KR/io/KRIOPerform.h"

#include <deque>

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

void schedulePass()
{
    LaterQueue &queue = laterQueue();
    if (queue.scheduled)
        return;
    queue.scheduled = true;
    static const QStringList modes = KRRunLoopCommonModes();
    performAfterDelay(0, modes, runPass);
}

} // namespace

void KRIOPerformLater(KRBlock block)
{
    laterQueue().blocks.push_back(std::move(block));
    schedulePass();
}
