// Cost of a log call: one that the level filters out (one level read, the
// message never built), and an enabled line written to a log file, its
// message built, formatted and handed to the file (the loop turns every
// 100 lines, as a busy program's would, and writes what was gathered).
#include "base/KRLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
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

void BM_LogErrorLineToFile(benchmark::State &state)
{
    QTemporaryDir dir;
    KRLog &log = KRLog::defaultLog();
    const auto previous = log.destination();
    log.setDestination(KRLogDestination::fileDestinationWithURL(dir.filePath(QStringLiteral("bench.log"))));
    log.setLevel(KRLogLevelError);
    int i = 0;
    for (auto _ : state) {
        KR_LOG_ERROR(QStringLiteral("%1: connection lost after %2 packets").arg(QStringLiteral("<KRConnection:0x55d0c8a1b2c0>")).arg(i));
        if (++i % 100 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    log.setDestination(previous);
}
BENCHMARK(BM_LogErrorLineToFile);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
