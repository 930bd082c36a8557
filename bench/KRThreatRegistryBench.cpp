// A threat registry of 100,000 and of 1,000,000 records added in one
// notification, with a view over it sorted by time (newest first) and
// filtered by type (infections only); then 10,000 single-record
// modifications, half of which move a record out of the view or back in.
//
// Next to each, the same work on a plain vector of the records: sorted with
// std::sort once, and per modification the record taken out and put back at
// the position a binary search finds. At the end the ratios
// registry-and-view / vector are printed: the view must build in n log n and
// take each event in log n, so its per-event cost must not grow with n the
// way the vector's does.
#include "KR/core/KRLog.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRFileThreatRegistrySight.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kModifications = 10000;

vk::FileThreat message(quint32 id, quint64 time, bool adware, int failures)
{
    vk::FileThreat threat;
    threat.set_threat_id(id);
    threat.set_detection_time(time);
    vk::ScanReport *report = threat.mutable_report();
    report->set_object("/data/files/f" + std::to_string(id));
    vk::Virus *virus = report->add_virus();
    virus->set_type(adware ? vk::SE_ADWARE : vk::SE_KNOWN_VIRUS);
    virus->set_name(adware ? "Adware.Bench" : "Trojan.Bench");
    threat.mutable_stat()->set_dev(1);
    threat.mutable_stat()->set_ino(id);
    threat.set_origin(vk::APP_FILE_CHECK);
    threat.set_origin_pid(1);
    for (int i = 0; i < failures; ++i) {
        vk::FileOperation *operation = threat.add_history();
        operation->set_action(vk::FILE_ACTION_DELETE);
        operation->set_action_time(time + 10 + quint64(i));
        operation->set_result(vk::EC_PERMISSION_DENIED);
    }
    return threat;
}

// Times spread over the list, not in id order; every fourth record adware.
quint64 timeOf(quint32 id, quint32 n)
{
    return 1'600'000'000ULL + (quint64(id) * 7919ULL) % n;
}

struct Workload
{
    google::protobuf::RepeatedPtrField<vk::FileThreat> notification;
    // One single-record notification per modification.
    std::vector<google::protobuf::RepeatedPtrField<vk::FileThreat>> modifications;
};

const Workload &workload(quint32 n)
{
    static std::map<quint32, Workload> cache;
    auto it = cache.find(n);
    if (it != cache.end())
        return it->second;
    Workload &w = cache[n];
    w.notification.Reserve(int(n));
    for (quint32 id = 1; id <= n; ++id)
        *w.notification.Add() = message(id, timeOf(id, n), id % 4 == 0, 0);
    w.modifications.resize(kModifications);
    for (int k = 0; k < kModifications; ++k) {
        const quint32 id = quint32((quint64(k) * 104729ULL) % n) + 1;
        // Even modifications flip the type (out of the view or into it),
        // odd ones record a failed action (the record stays where it is).
        const bool flip = k % 2 == 0;
        const bool adware = (id % 4 == 0) != flip;
        *w.modifications[std::size_t(k)].Add() = message(id, timeOf(id, n), adware, flip ? 0 : 1);
    }
    return w;
}

int newestFirst(const KRFileThreat &a, const KRFileThreat &b)
{
    const qint64 ta = a.occurenceTime()->toSecsSinceEpoch();
    const qint64 tb = b.occurenceTime()->toSecsSinceEpoch();
    return ta == tb ? 0 : (ta > tb ? -1 : 1);
}

bool isInfection(const KRFileThreat &record)
{
    return record.mainThreat() && record.mainThreat()->type() == KRThreatTypeInfection;
}

struct RegistryAndView
{
    KRFileThreatRegistry::Ptr registry = KRFileThreatRegistry::create();
    KRFileThreatRegistrySight::Ptr sight = KRFileThreatRegistrySight::create(registry);

    RegistryAndView()
    {
        sight->setComparator(newestFirst);
        sight->setPredicate(isInfection);
    }
};

// The baseline: records in a vector, newest first, ties by address.
bool vectorLess(const KRFileThreatPtr &a, const KRFileThreatPtr &b)
{
    const int order = newestFirst(*a, *b);
    return order != 0 ? order < 0 : a.get() < b.get();
}

std::vector<KRFileThreatPtr> buildVector(const Workload &w)
{
    std::vector<KRFileThreatPtr> records;
    records.reserve(std::size_t(w.notification.size()));
    for (const vk::FileThreat &threat : w.notification) {
        auto record = std::make_shared<KRFileThreat>();
        record->updateFromFileThreat(threat);
        records.push_back(std::move(record));
    }
    std::sort(records.begin(), records.end(), vectorLess);
    return records;
}

void BM_RegistryBuild(benchmark::State &state)
{
    const Workload &w = workload(quint32(state.range(0)));
    for (auto _ : state) {
        auto view = std::make_unique<RegistryAndView>();
        view->registry->updateFromThreatList(w.notification);
        benchmark::DoNotOptimize(view->sight->count());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}

void BM_VectorBuild(benchmark::State &state)
{
    const Workload &w = workload(quint32(state.range(0)));
    for (auto _ : state) {
        auto records = std::make_unique<std::vector<KRFileThreatPtr>>(buildVector(w));
        benchmark::DoNotOptimize(records->size());
        state.PauseTiming();
        records.reset();
        state.ResumeTiming();
    }
}

void BM_RegistryModify(benchmark::State &state)
{
    const Workload &w = workload(quint32(state.range(0)));
    RegistryAndView view;
    view.registry->updateFromThreatList(w.notification);
    for (auto _ : state) {
        for (const auto &modification : w.modifications)
            view.registry->updateFromThreatList(modification);
        benchmark::DoNotOptimize(view.sight->count());
    }
    state.counters["view"] = double(view.sight->count());
}

void BM_VectorModify(benchmark::State &state)
{
    const Workload &w = workload(quint32(state.range(0)));
    std::vector<KRFileThreatPtr> records = buildVector(w);
    QHash<quint32, KRFileThreatPtr> byId;
    for (const KRFileThreatPtr &record : records)
        byId.insert(record->threatID(), record);
    for (auto _ : state) {
        for (const auto &modification : w.modifications) {
            const KRFileThreatPtr &record = byId[modification.Get(0).threat_id()];
            auto at = std::lower_bound(records.begin(), records.end(), record, vectorLess);
            records.erase(at);
            record->updateFromFileThreat(modification.Get(0));
            records.insert(std::upper_bound(records.begin(), records.end(), record, vectorLess), record);
        }
        benchmark::DoNotOptimize(records.size());
    }
}

BENCHMARK(BM_RegistryBuild)->Arg(100000)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorBuild)->Arg(100000)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryModify)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorModify)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The console report, then the ratios of each registry run to its vector run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration)
                m_Times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nregistry and view / plain vector (real time):\n");
        for (const char *work : {"Build", "Modify"}) {
            for (const char *n : {"100000", "1000000"}) {
                const double registry = time(std::string("BM_Registry") + work + "/" + n);
                const double vector = time(std::string("BM_Vector") + work + "/" + n);
                if (registry > 0 && vector > 0)
                    std::printf("  %-6s n=%-8s registry %10.2f ms   vector %10.2f ms   ratio %6.3f\n", work, n, registry,
                                vector, registry / vector);
            }
        }
        const double small = time("BM_RegistryModify/100000");
        const double large = time("BM_RegistryModify/1000000");
        if (small > 0 && large > 0)
            std::printf("  registry modifications, 1,000,000 / 100,000 records: %.2f (vector: %.2f)\n", large / small,
                        time("BM_VectorModify/1000000") / std::max(time("BM_VectorModify/100000"), 1e-9));
    }

private:
    double time(const std::string &key) const
    {
        auto it = m_Times.find(key);
        return it == m_Times.end() ? 0 : it->second;
    }

    std::map<std::string, double> m_Times;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    KRLog::defaultLog().setLevel(KRLogLevelError);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
