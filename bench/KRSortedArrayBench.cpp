// Sorted-array costs at the size of a large threat registry.
#include "KR/core/KRSortedArray.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Measures insertion, lookup by object, access by index and removal from the front of a sorted
// array of shared records. Each benchmark gets its input from one generator and orders it with one
// comparator, newest time first. Input is made before the timed loop, so allocating the records
// stays out of the figures.
struct Record
{
    qint64 time;
    qint64 id;
};
using RecordPtr = std::shared_ptr<Record>;

// Negative puts a first: times 5 and 3 give -1. The id is ignored, so records of equal time
// compare as 0.
int newestFirst(const RecordPtr &a, const RecordPtr &b)
{
    return a->time > b->time ? -1 : a->time < b->time ? 1 : 0;
}

std::vector<RecordPtr> records(qsizetype count, bool shuffled)
{
    std::vector<RecordPtr> result;
    result.reserve(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        result.push_back(std::make_shared<Record>(Record{i / 4, i})); // runs of four equal times
    // The fixed seed gives the same permutation on each call with the same count, so runs stay
    // comparable.
    if (shuffled)
        std::shuffle(result.begin(), result.end(), std::mt19937(1));
    return result;
}

// Records arriving oldest first land at the front of a newest-first list.
void BM_AddAtFront(benchmark::State &state)
{
    const auto input = records(state.range(0), false);
    for (auto _ : state) {
        KRMutableSortedArray<RecordPtr> array(newestFirst);
        for (const RecordPtr &r : input)
            benchmark::DoNotOptimize(array.addObject(r));
    }
    // Counts one item per insertion, so the reported rate is per record, not per filled array.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddAtFront)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AddShuffled(benchmark::State &state)
{
    const auto input = records(state.range(0), true);
    for (auto _ : state) {
        KRMutableSortedArray<RecordPtr> array(newestFirst);
        for (const RecordPtr &r : input)
            benchmark::DoNotOptimize(array.addObject(r));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddShuffled)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_IndexOfObject(benchmark::State &state)
{
    const auto input = records(state.range(0), true);
    const KRSortedArray<RecordPtr> array(input, newestFirst);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(array.indexOfObject(input[i]));
        // 7919 shares no factor with 1,000,000, so every index is visited before one repeats;
        // 997,794 wraps to 5,713.
        i = (i + 7919) % input.size();
    }
}
BENCHMARK(BM_IndexOfObject)->Arg(1000000);

void BM_ObjectAtIndex(benchmark::State &state)
{
    const KRSortedArray<RecordPtr> array(records(state.range(0), true), newestFirst);
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(array.objectAtIndex(i));
        i = (i + 7919) % array.count();
    }
}
BENCHMARK(BM_ObjectAtIndex)->Arg(1000000);

void BM_RemoveFromFront(benchmark::State &state)
{
    const auto input = records(state.range(0), true);
    for (auto _ : state) {
        // The loop below empties the array, so each iteration needs a new one; the pause keeps its
        // construction out of the time.
        state.PauseTiming();
        KRMutableSortedArray<RecordPtr> array(input, newestFirst);
        state.ResumeTiming();
        while (array.count() > 0)
            array.removeObjectAtIndex(0);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RemoveFromFront)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
