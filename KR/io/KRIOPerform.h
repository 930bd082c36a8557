// The transport's "later turn". Completions of the streams, the packet layer
// and the channel are queued here and run, in order, from one zero-delay
// perform in the common modes (performAfterDelay(0, KRRunLoopCommonModes())),
// never inside the call that queued them. A busy connection queues many
// completions a turn; running them from one perform, instead of one event
// each, is what lets a channel keep up with its socket. Completions queued
// while the queue runs run in the same pass, up to a budget, after which the
// rest waits for the next turn so that sockets and timers are served.
//
// Per thread: completions run on the loop of the thread that queued them.
#pragma once

#include "base/KRPerform.h"

void KRIOPerformLater(KRBlock block);
