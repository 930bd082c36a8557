// The firewall's rules read from a configuration and shown as the rules
// table shows them, for 10,000 rules over 1,000 programs and for 100 rules
// over 10 programs, in one run. Showing a row takes its program's name and
// 16-point icon and its height; every row is expanded, so every rule's
// text is asked for too (made once per distinct rule: the ten rules of
// each program are the same ten, and equal rules read are one object).
//
// "cold": the first showing, with the per-path caches of resolutions and
// icons empty (each program resolved on disk: a third plain programs, a
// third application folders, a third paths that no longer exist). "warm":
// the rows rebuilt after a configuration change, caches kept, as on every
// change made elsewhere. "write": one edit written back over the current
// lists (the lossless merge, serialised as it is sent).
//
// At the end each work is timed again for both sizes in alternation
// (bench/KRBenchPairs.h, VK_BENCH_ROUNDS rounds, here 15 by default: the 100-rule
// case is the baseline, run right before or after the 10,000-rule case) and
// the table prints the medians and their ratio: with caches per path and
// heights from the rule count, everything must grow linearly (about 100,
// at most 110), and the cold read and show of 10,000 rules take at most
// 200 ms. The table is printed twice: by wall time, and by the main
// thread's processor time of the same runs, which the machine's load
// moves far less. "Cold" empties the per-path caches; the desktop's icons of the
// kinds of files (UXWorkspace) stay made for the process, as they do in
// the program after its first icon.
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/shared/UXFirewallRuleset.h"
#include "UX/shared/UXFirewallRulesTableController.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXTableView.h"
#include "UX/toolkit/UXApplication.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "base/KRLog.h"
#include "KRBenchPairs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

namespace {

constexpr int kRulesPerProgram = 10;
constexpr double kRowHeight = 20;

QTemporaryDir &tree()
{
    static QTemporaryDir dir;
    return dir;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// The program of index i; program 0 is "All Applications".
std::string programPath(int i)
{
    const QString root = tree().path();
    switch (i % 3) {
    case 0:
        return (root + QStringLiteral("/bin/prog-%1").arg(i)).toStdString();
    case 1:
        return (root + QStringLiteral("/Apps/App %1.app/Contents/MacOS/App").arg(i)).toStdString();
    default:
        return QStringLiteral("/opt/gone/prog-%1").arg(i).toStdString();
    }
}

void makeProgram(int i)
{
    const QString path = QString::fromStdString(programPath(i));
    if (i % 3 == 0) {
        writeFile(path, "#!/bin/sh\n");
    } else if (i % 3 == 1) {
        writeFile(path, "#!/bin/sh\n");
        writeFile(QFileInfo(path).path() + QStringLiteral("/../Info.plist"),
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>App"
                  "</string><key>CFBundleDisplayName</key><string>Application " +
                      QByteArray::number(i) + "</string></dict></plist>");
    }
}

// The firewall's configuration holding n rules, as the daemon sends it.
const std::string &configuration(int n)
{
    static std::map<int, std::string> cache;
    auto found = cache.find(n);
    if (found != cache.end())
        return found->second;
    vk::MacFirewallConfig config;
    config.set_enabled(true);
    const int programs = n / kRulesPerProgram;
    for (int p = 0; p < programs; ++p) {
        makeProgram(p);
        for (int r = 0; r < kRulesPerProgram; ++r) {
            vk::ConnectionMatchList *list = r % 2 == 0 ? config.mutable_allow_list() : config.mutable_deny_list();
            vk::ConnectionMatch *item = list->add_item();
            if (p > 0)
                item->set_exe_path(programPath(p));
            if (r % 5 != 0)
                item->set_address("host-" + std::to_string(r) + ".example.org");
            if (r % 4 != 0)
                item->set_port(quint32(1000 + r));
        }
    }
    return cache[n] = config.SerializeAsString();
}

// Reads the rulesets and shows every row expanded.
double readAndShow(const std::string &bytes, QList<UXFirewallRulesetPtr> *rulesets)
{
    vk::MacFirewallConfig config;
    config.ParsePartialFromString(bytes);
    *rulesets = UXFirewallRuleset::itemsWithAllowList(&config.allow_list(), &config.deny_list());
    double height = 0;
    for (const UXFirewallRulesetPtr &ruleset : *rulesets) {
        benchmark::DoNotOptimize(ruleset->applicationName());
        benchmark::DoNotOptimize(ruleset->applicationIcon());
        height += kRowHeight * double(1 + ruleset->numberOfRules());
        for (const UXFirewallRulePtr &rule : ruleset->firewallRules())
            benchmark::DoNotOptimize(rule->stringValue().size());
    }
    return height;
}

void BM_ReadAndShowCold(benchmark::State &state)
{
    const std::string &bytes = configuration(int(state.range(0)));
    QList<UXFirewallRulesetPtr> rulesets;
    for (auto _ : state) {
        state.PauseTiming();
        UXFRApplicationPath::purgeCache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(readAndShow(bytes, &rulesets));
    }
    state.counters["rows"] = double(rulesets.size());
}

void BM_ReadAndShowWarm(benchmark::State &state)
{
    const std::string &bytes = configuration(int(state.range(0)));
    QList<UXFirewallRulesetPtr> rulesets;
    readAndShow(bytes, &rulesets);
    for (auto _ : state)
        benchmark::DoNotOptimize(readAndShow(bytes, &rulesets));
    state.counters["rows"] = double(rulesets.size());
}

void BM_Write(benchmark::State &state)
{
    const std::string &bytes = configuration(int(state.range(0)));
    vk::MacFirewallConfig config;
    config.ParsePartialFromString(bytes);
    QList<UXFirewallRulesetPtr> rulesets = UXFirewallRuleset::itemsWithAllowList(&config.allow_list(),
                                                                                 &config.deny_list());
    rulesets.front()->addRule(UXFirewallRule::create(QStringLiteral("198.51.100.7"), 22, UXFirewallRuleActionBlock));
    for (auto _ : state) {
        const UXFirewallLists lists =
            UXFirewallRuleset::listsForRulesets(rulesets, &config.allow_list(), &config.deny_list());
        *config.mutable_allow_list() = *lists.allow;
        *config.mutable_deny_list() = *lists.deny;
        benchmark::DoNotOptimize(config.SerializeAsString());
        state.PauseTiming();
        config.ParsePartialFromString(bytes);
        state.ResumeTiming();
    }
}

// The rulesets read and given to the rules table itself (a window's table
// of 600 × 300 points): rows made, every row expanded (heights from the rule
// counts), and row views made for the rows in view only.
void BM_Table(benchmark::State &state)
{
    const std::string &bytes = configuration(int(state.range(0)));
    UXBaseWindow window(QRectF(0, 0, 600, 300));
    auto *table = new UXTableView(QRectF(0, 0, 600, 300));
    window.setContentView(table);
    UXFirewallRulesTableController controller(table);
    controller.setEnabled(true);
    QList<UXFirewallRulesetPtr> rulesets;
    readAndShow(bytes, &rulesets); // caches warm, as after the first showing
    for (auto _ : state) {
        vk::MacFirewallConfig config;
        config.ParsePartialFromString(bytes);
        controller.setData(UXFirewallRuleset::itemsWithAllowList(&config.allow_list(), &config.deny_list()));
        controller.expandAllRows();
        benchmark::DoNotOptimize(controller.heightOfRow(controller.numberOfRows() - 1));
    }
    state.counters["rows"] = double(controller.numberOfRows());
}

// The same first showing with the per-path caches empty, the window drawn:
// only the rows in view need their program resolved and its icon.
void BM_TableCold(benchmark::State &state)
{
    const std::string &bytes = configuration(int(state.range(0)));
    UXBaseWindow window(QRectF(0, 0, 600, 300));
    auto *table = new UXTableView(QRectF(0, 0, 600, 300));
    window.setContentView(table);
    window.show();
    UXFirewallRulesTableController controller(table);
    controller.setEnabled(true);
    for (auto _ : state) {
        state.PauseTiming();
        UXFRApplicationPath::purgeCache();
        controller.setData({});
        QCoreApplication::processEvents();
        state.ResumeTiming();
        vk::MacFirewallConfig config;
        config.ParsePartialFromString(bytes);
        controller.setData(UXFirewallRuleset::itemsWithAllowList(&config.allow_list(), &config.deny_list()));
        controller.expandAllRows();
        window.repaint();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = double(controller.numberOfRows());
}

BENCHMARK(BM_ReadAndShowCold)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndShowWarm)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableCold)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// One timed run of each work, in seconds, for the pairs at the end.
class Works
{
public:
    Works() : m_Window(QRectF(0, 0, 600, 300))
    {
        m_Table = new UXTableView(QRectF(0, 0, 600, 300));
        m_Window.setContentView(m_Table);
        m_Window.show();
        m_Controller = std::make_unique<UXFirewallRulesTableController>(m_Table);
        m_Controller->setEnabled(true);
    }

    double readAndShowCold(int n)
    {
        const std::string &bytes = configuration(n);
        UXFRApplicationPath::purgeCache();
        QList<UXFirewallRulesetPtr> rulesets;
        return timed([&] { benchmark::DoNotOptimize(readAndShow(bytes, &rulesets)); });
    }

    double readAndShowWarm(int n)
    {
        const std::string &bytes = configuration(n);
        QList<UXFirewallRulesetPtr> rulesets;
        readAndShow(bytes, &rulesets); // this size's caches warm
        return timed([&] { benchmark::DoNotOptimize(readAndShow(bytes, &rulesets)); });
    }

    double write(int n)
    {
        const std::string &bytes = configuration(n);
        vk::MacFirewallConfig config;
        config.ParsePartialFromString(bytes);
        QList<UXFirewallRulesetPtr> rulesets =
            UXFirewallRuleset::itemsWithAllowList(&config.allow_list(), &config.deny_list());
        rulesets.front()->addRule(UXFirewallRule::create(QStringLiteral("198.51.100.7"), 22, UXFirewallRuleActionBlock));
        return timed([&] {
            const UXFirewallLists lists =
                UXFirewallRuleset::listsForRulesets(rulesets, &config.allow_list(), &config.deny_list());
            *config.mutable_allow_list() = *lists.allow;
            *config.mutable_deny_list() = *lists.deny;
            benchmark::DoNotOptimize(config.SerializeAsString());
        });
    }

    double tableCold(int n)
    {
        const std::string &bytes = configuration(n);
        UXFRApplicationPath::purgeCache();
        m_Controller->setData({});
        QCoreApplication::processEvents();
        return timed([&] {
            vk::MacFirewallConfig config;
            config.ParsePartialFromString(bytes);
            m_Controller->setData(UXFirewallRuleset::itemsWithAllowList(&config.allow_list(), &config.deny_list()));
            m_Controller->expandAllRows();
            m_Window.repaint();
            QCoreApplication::processEvents();
        });
    }

    // The processor time of the last timed work, in seconds.
    double lastCpu() const { return m_LastCpu; }

private:
    static double threadCpuSeconds()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }

    template <class Work>
    double timed(Work &&work)
    {
        QElapsedTimer timer;
        const double cpu = threadCpuSeconds();
        timer.start();
        work();
        const double wall = double(timer.nsecsElapsed()) / 1e9;
        m_LastCpu = threadCpuSeconds() - cpu;
        return wall;
    }

    UXBaseWindow m_Window;
    UXTableView *m_Table = nullptr;
    std::unique_ptr<UXFirewallRulesTableController> m_Controller;
    double m_LastCpu = 0;
};

void printRatios()
{
    Works works;
    const int rounds = KRBench::rounds();
    const struct
    {
        const char *name;
        double (Works::*work)(int);
        bool absolute; // also against the 200 ms goal
    } figures[] = {
        {"read and show, cold", &Works::readAndShowCold, true},
        {"read and show, warm", &Works::readAndShowWarm, false},
        {"one edit written", &Works::write, false},
        {"table shown, cold", &Works::tableCold, false},
    };
    std::printf("\n10,000 rules over 1,000 programs against 100 rules over 10 programs, alternated:\n");
    // Wall time, and the main thread's processor time of the same runs: on
    // a loaded machine a run of milliseconds waits for a core where one of
    // a tenth of a millisecond seldom does, and only the wall time shows it.
    KRBench::Table cpuTable;
    for (const auto &figure : figures) {
        KRBench::Samples cpu;
        const KRBench::Samples samples = KRBench::interleave(
            [&] {
                const double wall = (works.*figure.work)(100);
                cpu.baseline.push_back(works.lastCpu());
                return wall;
            },
            [&] {
                const double wall = (works.*figure.work)(10000);
                cpu.subject.push_back(works.lastCpu());
                return wall;
            },
            rounds);
        const auto aimOf = [&](const KRBench::Samples &measured) {
            const double ratio =
                measured.baselineMedian() > 0 ? measured.subjectMedian() / measured.baselineMedian() : 0;
            std::string aim = ratio <= 110 ? "ratio <= 110: met" : "ratio <= 110: NOT met";
            if (figure.absolute)
                aim += measured.subjectMedian() <= 0.200 ? "; <= 200 ms: met" : "; <= 200 ms: NOT met";
            return aim;
        };
        KRBench::table().addTimes(figure.name, samples, 1, "ms", 1000, "10,000", "100", aimOf(samples));
        cpuTable.addTimes(figure.name, cpu, 1, "ms", 1000, "10,000", "100", aimOf(cpu));
    }
    std::printf("\nWall time:");
    KRBench::table().print();
    std::printf("\nThe main thread's processor time of the same runs:");
    cpuTable.print();
}

} // namespace

int main(int argc, char **argv)
{
    UX::useOffscreenPlatformUnlessSet();
    if (qEnvironmentVariableIsEmpty("VK_BENCH_ROUNDS"))
        qputenv("VK_BENCH_ROUNDS", "15");
    QApplication application(argc, argv);
    UX::setUpInterface();
    KRLog::defaultLog().setLevel(KRLogLevelError);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
