// Cost of a log call that the level filters out: one level read, the message
// never built.
#include "KR/core/KRLog.h"

#include <benchmark/benchmark.h>

namespace {

void BM_LogDebugFilteredOut(benchmark::State &state)
{
    KRLog::defaultLog().setLevel(KRLogLevelError);
    int i = 0;
    for (auto _ : state) {
        KR_LOG_DEBUG(QStringLiteral("value %1 of %2").arg(i).arg(QStringLiteral("counter")));
        benchmark::DoNotOptimize(++i);
    }
}
BENCHMARK(BM_LogDebugFilteredOut);

void BM_LogInfoFilteredOut(benchmark::State &state)
{
    KRLog::defaultLog().setLevel(KRLogLevelNotice);
    int i = 0;
    for (auto _ : state) {
        KR_LOG_INFO(QStringLiteral("value %1").arg(i));
        benchmark::DoNotOptimize(++i);
    }
}
BENCHMARK(BM_LogInfoFilteredOut);

} // namespace

BENCHMARK_MAIN();
