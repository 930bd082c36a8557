// The threat registry and a view over it (sorted newest first, infections
// only) against matched baselines, in one run.
//
// Build: one notification of n records (100,000 and 1,000,000) fills a new
// registry and its view. The view is ordered by the newest first sort key,
// which it reads once per record. Baselines: the records made from the same
// messages and sorted in a vector by a comparator of the same order that reads
// the records' times at each comparison ("make+sort"), the sort of already
// made records alone ("sort"), and the records made and sorted by the view's
// key read once per record ("make+key sort"), as the view does.
//
// One event: 10,000 notifications of one record each on a registry of n
// records (10,000, 100,000 and 1,000,000): every other one changes the
// record's type, so that it leaves the view or comes back, the others record
// a failed action (the record stays in the view). Passes alternate between
// two sets of messages so that every pass moves records. Baseline: the work
// any registry must do per event, the record found by its identifier and
// refilled from the message. And the cost of one event at 1,000,000 records
// next to one at 100,000: on registries that have had events before, and in
// the first pass after the build, when the view is as the build left it.
//
// Both sides of each figure run alternately, repeated (KRBenchPairs.h); the
// table at the end prints each figure next to its baseline with the ratio.
// Every build starts from the same state of the heap (sameHeap). Times are
// the CPU time of the thread (CpuTimer).
#include "base/KRLog.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "bench/KRBenchPairs.h"

#include <QCoreApplication>
#include <QHash>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

constexpr int kEvents = 10000;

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

using ThreatList = google::protobuf::RepeatedPtrField<vk::FileThreat>;

struct Workload
{
    ThreatList notification;
    // One single-record notification per event, in two sets: the first moves
    // records out of the view and back in, the second undoes the first.
    std::vector<ThreatList> events[2];
};

Workload makeWorkload(quint32 n)
{
    Workload w;
    w.notification.Reserve(int(n));
    for (quint32 id = 1; id <= n; ++id)
        *w.notification.Add() = message(id, timeOf(id, n), id % 4 == 0, 0);
    for (int set = 0; set < 2; ++set) {
        w.events[set].resize(kEvents);
        for (int k = 0; k < kEvents; ++k) {
            const quint32 id = quint32((quint64(k) * 104729ULL) % n) + 1;
            const bool flip = k % 2 == 0 && set == 0;
            const bool adware = (id % 4 == 0) != flip;
            *w.events[set][std::size_t(k)].Add() = message(id, timeOf(id, n), adware, k % 2 == 0 ? 0 : 1 + set);
        }
    }
    return w;
}

const Workload &workload(quint32 n)
{
    static std::map<quint32, Workload> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache.emplace(n, makeWorkload(n)).first;
    return it->second;
}

// The view's order as a comparator (the comparator the view took before it
// had sort keys): the times read at every comparison.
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
        sight->setSortKey(KRFileThreatRegistrySight::newestFirst);
        sight->setPredicate(isInfection);
    }
};

// The baseline's order: newest first, ties by address.
bool vectorLess(const KRFileThreatPtr &a, const KRFileThreatPtr &b)
{
    const int order = newestFirst(*a, *b);
    return order != 0 ? order < 0 : a.get() < b.get();
}

std::vector<KRFileThreatPtr> makeRecords(const ThreatList &list)
{
    std::vector<KRFileThreatPtr> records;
    records.reserve(std::size_t(list.size()));
    for (const vk::FileThreat &threat : list) {
        auto record = std::make_shared<KRFileThreat>();
        record->updateFromFileThreat(threat);
        records.push_back(std::move(record));
    }
    return records;
}

// The CPU time of this thread: the work here never waits, and time the
// loaded machine gives to other processes does not count.
class CpuTimer
{
public:
    void start() { m_Start = now(); }
    double seconds() const { return now() - m_Start; }

private:
    static double now()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    double m_Start = 0;
};

double seconds(const CpuTimer &timer)
{
    return timer.seconds();
}

// Each build starts right after the same records were made and freed, so
// that every side meets the same heap rather than the one the side before it
// left (a million records freed make the next million allocations slower).
void sameHeap(const Workload &w)
{
    std::vector<KRFileThreatPtr> records = makeRecords(w.notification);
    benchmark::DoNotOptimize(records.data());
}

// Seconds to fill a new registry and view from the notification.
double registryBuild(const Workload &w)
{
    auto view = std::make_unique<RegistryAndView>();
    CpuTimer timer;
    timer.start();
    view->registry->updateFromThreatList(w.notification);
    const double elapsed = seconds(timer);
    if (view->sight->count() == 0)
        std::abort();
    return elapsed;
}

double makeAndSort(const Workload &w)
{
    CpuTimer timer;
    timer.start();
    std::vector<KRFileThreatPtr> records = makeRecords(w.notification);
    std::sort(records.begin(), records.end(), vectorLess);
    const double elapsed = seconds(timer);
    benchmark::DoNotOptimize(records.data());
    return elapsed;
}

// The records made, then sorted by the view's key read once per record (and
// by address for the same key, as the view orders them).
double makeAndKeySort(const Workload &w)
{
    CpuTimer timer;
    timer.start();
    std::vector<KRFileThreatPtr> records = makeRecords(w.notification);
    std::vector<std::pair<qint64, KRFileThreatPtr>> keyed;
    keyed.reserve(records.size());
    for (KRFileThreatPtr &record : records) {
        const qint64 key = KRFileThreatRegistrySight::newestFirst(*record);
        keyed.emplace_back(key, std::move(record));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first < b.first : a.second.get() < b.second.get();
    });
    const double elapsed = seconds(timer);
    benchmark::DoNotOptimize(keyed.data());
    return elapsed;
}

double sortAlone(const Workload &w)
{
    std::vector<KRFileThreatPtr> records = makeRecords(w.notification);
    CpuTimer timer;
    timer.start();
    std::sort(records.begin(), records.end(), vectorLess);
    const double elapsed = seconds(timer);
    benchmark::DoNotOptimize(records.data());
    return elapsed;
}

std::string countName(qint64 n)
{
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

void BM_Build(benchmark::State &state)
{
    const Workload &w = workload(quint32(state.range(0)));
    const std::string n = countName(state.range(0));
    for (auto _ : state) {
        // Four alternating sides; the registry's runs serve every figure.
        KRBench::Samples made, sorted, keyed;
        for (int round = 0; round < KRBench::rounds(); ++round) {
            const auto registry = [&] {
                sameHeap(w);
                made.subject.push_back(registryBuild(w));
            };
            const auto sort = [&] {
                sameHeap(w);
                sorted.baseline.push_back(sortAlone(w));
            };
            const auto make = [&] {
                sameHeap(w);
                made.baseline.push_back(makeAndSort(w));
            };
            const auto makeKeyed = [&] {
                sameHeap(w);
                keyed.baseline.push_back(makeAndKeySort(w));
            };
            if (round % 2 == 0) {
                make();
                sort();
                makeKeyed();
                registry();
            } else {
                registry();
                makeKeyed();
                sort();
                make();
            }
        }
        sorted.subject = made.subject;
        keyed.subject = made.subject;
        state.SetIterationTime(made.subjectMedian());
        state.counters["registry_ms"] = made.subjectMedian() * 1e3;
        state.counters["make_sort_ms"] = made.baselineMedian() * 1e3;
        state.counters["to_make_sort"] = made.subjectMedian() / made.baselineMedian();
        KRBench::table().addTimes("build, n=" + n, made, 1, "ms", 1e3, "registry", "make+sort",
                                  state.range(0) >= 1000000 ? "aim <= 1.5" : "");
        KRBench::table().addTimes("build, n=" + n, sorted, 1, "ms", 1e3, "registry", "sort", "");
        KRBench::table().addTimes("build, n=" + n, keyed, 1, "ms", 1e3, "registry", "make+key sort", "");
    }
}

// A registry and view of n records with the events to send it; each pass
// sends the next set.
struct EventBench
{
    const Workload &w;
    RegistryAndView view;
    int pass = 0;

    explicit EventBench(quint32 n) : w(workload(n)) { view.registry->updateFromThreatList(w.notification); }

    // Seconds per event of one pass.
    double run()
    {
        const std::vector<ThreatList> &events = w.events[pass++ % 2];
        CpuTimer timer;
        timer.start();
        for (const ThreatList &event : events)
            view.registry->updateFromThreatList(event);
        return seconds(timer) / double(events.size());
    }
};

// The baseline of one event: the record found by its identifier and refilled.
struct RefillBench
{
    const Workload &w;
    QHash<QString, KRFileThreatPtr> records;
    int pass = 0;

    explicit RefillBench(quint32 n) : w(workload(n))
    {
        records.reserve(w.notification.size());
        for (KRFileThreatPtr &record : makeRecords(w.notification))
            records.insert(record->uuid(), std::move(record));
    }

    double run()
    {
        const std::vector<ThreatList> &events = w.events[pass++ % 2];
        CpuTimer timer;
        timer.start();
        for (const ThreatList &event : events) {
            const vk::FileThreat &threat = event.Get(0);
            records.value(fileThreatUuidFrom(threat))->updateFromFileThreat(threat);
        }
        return seconds(timer) / double(events.size());
    }
};

void BM_Event(benchmark::State &state)
{
    const quint32 n = quint32(state.range(0));
    for (auto _ : state) {
        EventBench registry(n);
        RefillBench refill(n);
        registry.run(); // warm
        refill.run();
        const KRBench::Samples samples = KRBench::interleave([&] { return refill.run(); }, [&] { return registry.run(); });
        state.SetIterationTime(samples.subjectMedian() * kEvents);
        state.counters["registry_us"] = samples.subjectMedian() * 1e6;
        state.counters["refill_us"] = samples.baselineMedian() * 1e6;
        KRBench::table().addTimes("one event, n=" + countName(n), samples, 1, "us", 1e6, "registry", "refill", "");
    }
}

// One event at 1,000,000 records next to one at 100,000, alternately.
void BM_EventGrowth(benchmark::State &state)
{
    for (auto _ : state) {
        EventBench small(100000);
        EventBench large(1000000);
        small.run();
        large.run();
        const KRBench::Samples samples = KRBench::interleave([&] { return small.run(); }, [&] { return large.run(); });
        state.SetIterationTime(samples.subjectMedian() * kEvents);
        state.counters["ratio"] = samples.subjectMedian() / samples.baselineMedian();
        KRBench::table().addTimes("one event, n=1,000,000 / n=100,000", samples, 1, "us", 1e6, "1M", "100k",
                                  "aim <= 1.3");
    }
}

// The first events after the build, when the view is as the build left it:
// at 1,000,000 records next to 100,000, each round with new registries.
void BM_FirstEventsGrowth(benchmark::State &state)
{
    for (auto _ : state) {
        const auto firstPass = [](quint32 n) {
            EventBench bench(n);
            return bench.run();
        };
        const KRBench::Samples samples =
            KRBench::interleave([&] { return firstPass(100000); }, [&] { return firstPass(1000000); });
        state.SetIterationTime(samples.subjectMedian() * kEvents);
        state.counters["ratio"] = samples.subjectMedian() / samples.baselineMedian();
        KRBench::table().addTimes("first events after the build, 1M / 100k", samples, 1, "us", 1e6, "1M", "100k",
                                  "aim <= 1.3");
    }
}

} // namespace

BENCHMARK(BM_Build)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Event)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventGrowth)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstEventsGrowth)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    KRLog::defaultLog().setLevel(KRLogLevelError);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nregistry and view next to their baselines (ratio registry / baseline time, lower is better)");
    KRBench::table().print();
    return 0;
}
