// KRSignal::fire with 1, 10 and 100 slots against its matched baseline: a
// loop over a vector of std::function making the same calls. The two are
// timed in alternation (which goes first alternates too), in many rounds;
// each line prints both medians and their ratio.
//
//   build-bench/bench/KRSignalBench [rounds]     (default 31)
#include "base/KRSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds per call of body(), over enough calls to last about 2 ms.
template <class Body>
double timePerCall(long calls, Body &&body)
{
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i)
        body();
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(calls);
}

// Out of line, both of them, so that neither call is folded into the
// timing loop.
[[gnu::noinline]] void fireSignal(const KRSignal<int> &signal)
{
    signal.fire(1);
}

[[gnu::noinline]] void callFunctions(const std::vector<std::function<void(int)>> &functions)
{
    for (const auto &function : functions)
        function(1);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compare(int slots, int rounds)
{
    long sum = 0;
    KRSignal<int> signal;
    std::vector<KRSignal<int>::SlotPtr> kept;
    std::vector<std::function<void(int)>> functions;
    for (int i = 0; i < slots; ++i) {
        kept.push_back(signal.subscribe([&sum](const int &v) { benchmark::DoNotOptimize(sum += v); }));
        functions.emplace_back([&sum](int v) { benchmark::DoNotOptimize(sum += v); });
    }
    auto fire = [&] { fireSignal(signal); };
    auto loop = [&] { callFunctions(functions); };
    // Calls per sample: about 2 ms of the baseline.
    timePerCall(10000, loop);
    const double warm = timePerCall(100000, loop);
    const long calls = std::max(1000L, long(2e6 / std::max(warm, 0.1)));

    std::vector<double> signalTimes, baselineTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            signalTimes.push_back(timePerCall(calls, fire));
            baselineTimes.push_back(timePerCall(calls, loop));
        } else {
            baselineTimes.push_back(timePerCall(calls, loop));
            signalTimes.push_back(timePerCall(calls, fire));
        }
    }
    const double s = median(signalTimes), b = median(baselineTimes);
    std::printf("%-14s slots %3d   fire %8.2f ns   std::function loop %8.2f ns   ratio %5.2f\n", "KRSignal::fire",
                slots, s, b, s / b);
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    std::printf("medians of %d interleaved rounds of about 2 ms each\n", rounds);
    for (const int slots : {1, 10, 100})
        compare(slots, rounds);
    return 0;
}
