// The firewall's rules read from a configuration and shown as the rules
// table shows them, for 10,000 rules over 1,000 programs and for 100 rules
// over 10 programs, in one run. Showing a row takes its program's name and
// 16-point icon and its height; every row is expanded, so every rule's
// text is made too.
//
// "cold": the first showing, with the per-path caches of resolutions and
// icons empty (each program resolved on disk: a third plain programs, a
// third application folders, a third paths that no longer exist). "warm":
// the rows rebuilt after a configuration change, caches kept, as on every
// change made elsewhere. "write": one edit written back over the current
// lists (the lossless merge, serialised as it is sent).
//
// At the end the ratios 10,000 / 100 are printed: with caches per path and
// heights from the rule count, everything must grow linearly (about 100).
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

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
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

// The console report, then the ratios of 10,000 rules to 100.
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
        std::printf("\n10,000 rules over 1,000 programs / 100 rules over 10 programs (real time):\n");
        for (const char *work : {"BM_ReadAndShowCold", "BM_ReadAndShowWarm", "BM_Write", "BM_Table", "BM_TableCold"}) {
            const double small = time(std::string(work) + "/100");
            const double large = time(std::string(work) + "/10000");
            if (small > 0 && large > 0)
                std::printf("  %-20s 100: %9.3f ms   10,000: %9.3f ms   ratio %7.1f\n", work + 3, small, large,
                            large / small);
        }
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
    UX::useOffscreenPlatformUnlessSet();
    QApplication application(argc, argv);
    UX::setUpInterface();
    KRLog::defaultLog().setLevel(KRLogLevelError);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
