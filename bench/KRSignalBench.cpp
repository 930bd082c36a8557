// KRSignal::fire with 1, 10 and 100 slots, each next to a plain loop over a
// vector of std::function making the same calls; read the ratio of the pairs.
#include "KR/core/KRSignal.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

void BM_SignalFire(benchmark::State &state)
{
    const auto slots = state.range(0);
    KRSignal<int> signal;
    long sum = 0;
    std::vector<KRSignal<int>::SlotPtr> kept;
    for (int i = 0; i < slots; ++i)
        kept.push_back(signal.subscribe([&sum](const int &v) { benchmark::DoNotOptimize(sum += v); }));
    for (auto _ : state)
        signal.fire(1);
    state.SetItemsProcessed(state.iterations() * slots);
}

void BM_FunctionLoop(benchmark::State &state)
{
    const auto slots = state.range(0);
    long sum = 0;
    std::vector<std::function<void(int)>> functions;
    for (int i = 0; i < slots; ++i)
        functions.emplace_back([&sum](int v) { benchmark::DoNotOptimize(sum += v); });
    for (auto _ : state) {
        for (const auto &function : functions)
            function(1);
    }
    state.SetItemsProcessed(state.iterations() * slots);
}

} // namespace

int main(int argc, char **argv)
{
    // Registered in pairs so that each signal row sits above its plain loop.
    for (const int slots : {1, 10, 100}) {
        benchmark::RegisterBenchmark("SignalFire", BM_SignalFire)->Arg(slots);
        benchmark::RegisterBenchmark("FunctionLoop", BM_FunctionLoop)->Arg(slots);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
