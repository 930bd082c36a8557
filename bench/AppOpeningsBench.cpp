// The longest turn of the main loop while the program opens something
// large for the first time: the desktop program's objects as VelkaDesktop
// puts them together, in this process, offscreen, against velka-sim with a
// scenario of its own. Cases:
// - quarantine: the threat panel opened on its "Quarantine" page, the
//   quarantine holding N entries (10,000);
// - news: the news panel opened from the popover's caption, the feed of N
//   items (1,000) downloaded from the simulator's news service and listed;
// - firewall: the preferences window opened from the caption, then its
//   firewall page, the firewall's lists holding N rules (10,000) over N / 10
//   programs (a third plain programs, a third application folders, a third
//   paths that no longer exist);
// - startup: the program started against a suite holding N (10,000) of
//   each: threats, quarantine entries and firewall rules, until every
//   record is in and the program is quiet.
// Each opening runs in a process of its own (this program started again
// with --case NAME --size N), the full size and its baseline (the same case
// at a hundredth of the size) alternately, VK_BENCH_ROUNDS rounds (default
// 3). A turn is the time between two runs of a probe that posts itself for
// the next turn: everything the loop did in between (posted calls, timers,
// sockets, paints) held the program up for that long. Printed per case:
// the median over the rounds of the longest turn from the action until the
// program is quiet (the done condition met and no turn that worked, in
// processor time or animation waits, over 5 ms for 1 s),
// next to the baseline's, and that median over the goal of 50 ms.
//
// The animation kit's transitions wait inside their call for their frames
// (0.1 to 0.5 s, by design); "work" is the longest turn less the kit's
// frame waits in it (the frames it draws count). "turn CPU" is the most
// processor time the main thread spent in one turn: on a loaded machine
// the wall time of a turn also holds the thread's waits for a core.
//
//   cmake --build build-rel --parallel 3 --target AppOpeningsBench
//   build-rel/bench/AppOpeningsBench
//   VK_OPEN_CASES=news,firewall VK_BENCH_ROUNDS=5 build-rel/bench/AppOpeningsBench
//   build-rel/bench/AppOpeningsBench --case quarantine --size 10000     # one run
//   VK_OPEN_TRACE=20 build-rel/bench/AppOpeningsBench --case firewall --size 10000
#include "KRBenchPairs.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVelkaVersion.h"
#include "base/KRLog.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXThreatPanelController.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/news/UXRSSPanelControllerPro.h"
#include "UX/news/UXRSSTileView.h"
#include "UX/news/UXRSSViewControllerPro.h"
#include "UX/popover/UXPopoverCaptionControllerPro.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/toolkit/UXApplication.h"
#include "app/AppDelegate.h"
#include "app/KRSuiteClients.h"
#include "app/VelkaDesktop.h"
#include "bench/AppBenchSupport.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRNotificationCenter.h"
#include "base/KRScheduler.h"
#include "platform/KRSystemClock.h"
#include "schema/mac_firewall_config.pb.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kGoal = 0.050;
constexpr double kQuietTurn = 0.005;
constexpr double kQuietFor = 1.0;
constexpr double kLimit = 120;
constexpr int kRulesPerProgram = 10;

double seconds()
{
    return KRQtScheduler::instance().now();
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The process's scheduler, counting the time the animation kit waits
// between its frames.
class WaitCountingScheduler : public KRScheduler
{
public:
    void post(double delay, Task task) override { KRQtScheduler::instance().post(delay, std::move(task)); }
    TimerId startTimer(double interval, bool repeats, Task task) override
    {
        return KRQtScheduler::instance().startTimer(interval, repeats, std::move(task));
    }
    void cancelTimer(TimerId id) override { KRQtScheduler::instance().cancelTimer(id); }
    double now() const override { return KRQtScheduler::instance().now(); }
    void sleep(double duration) override
    {
        const double start = now();
        KRQtScheduler::instance().sleep(duration);
        waited += now() - start;
    }

    double waited = 0;
};

WaitCountingScheduler &scheduler()
{
    static WaitCountingScheduler instance;
    return instance;
}

// A task that posts itself for the next turn: the time between two of its
// runs is one turn of the loop. Turns over a millisecond are kept.
struct Probe
{
    static constexpr double kKept = 0.001;

    struct Turn
    {
        double end = 0;
        double length = 0;
        double waited = 0; // the animation kit's frame waits in it
        double cpu = 0;    // the main thread's processor time in it
    };
    std::vector<Turn> turns;
    double last = 0;
    double waitedAtLast = 0;
    double cpuAtLast = 0;
    bool running = false;

    void start()
    {
        running = true;
        last = seconds();
        waitedAtLast = scheduler().waited;
        cpuAtLast = threadCpuSeconds();
        post();
    }
    void post()
    {
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                if (!running)
                    return;
                const double now = seconds();
                const double cpu = threadCpuSeconds();
                if (now - last > kKept)
                    turns.push_back({now, now - last, scheduler().waited - waitedAtLast, cpu - cpuAtLast});
                last = now;
                waitedAtLast = scheduler().waited;
                cpuAtLast = cpu;
                post();
            },
            Qt::QueuedConnection);
    }
    void stop() { running = false; }
    // The longest turn ending after a moment (and the one running now).
    Turn longestSince(double from) const
    {
        Turn longest;
        for (const Turn &turn : turns) {
            if (turn.end > from && turn.length > longest.length)
                longest = turn;
        }
        return longest;
    }
    double mostCpuSince(double from) const
    {
        double most = 0;
        for (const Turn &turn : turns) {
            if (turn.end > from)
                most = std::max(most, turn.cpu);
        }
        return most;
    }
    double longestWorkSince(double from) const
    {
        double longest = 0;
        for (const Turn &turn : turns) {
            if (turn.end > from)
                longest = std::max(longest, turn.length - turn.waited);
        }
        return longest;
    }
    // When the last turn that worked over the threshold ended (from when
    // none did). Work is the main thread's processor time or the animation
    // kit's waits: on a loaded machine a turn that does next to nothing can
    // last longer while the thread waits for a core.
    double lastBusyTurnSince(double from, double threshold) const
    {
        for (auto it = turns.rbegin(); it != turns.rend() && it->end > from; ++it) {
            if (it->cpu > threshold || it->waited > 0)
                return it->end;
        }
        return from;
    }
};

// Runs the loop until done() holds and no turn worked over 5 ms for 1 s;
// false after the limit.
bool runUntilQuiet(Probe &probe, double from, const std::function<bool()> &done, double *quietAt)
{
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const double now = seconds();
        const double lastLong = probe.lastBusyTurnSince(from, kQuietTurn);
        if (done() && now - lastLong >= kQuietFor) {
            *quietAt = lastLong;
            return true;
        }
        if (now - from > kLimit)
            return false;
    }
}

// --- The scenario --------------------------------------------------------------

QByteArray quoted(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The program of index p of the firewall's lists, made on disk under root.
QString programPath(const QString &root, int p)
{
    switch (p % 3) {
    case 0:
        return root + QStringLiteral("/bin/prog-%1").arg(p);
    case 1:
        return root + QStringLiteral("/Apps/App %1.app/Contents/MacOS/App").arg(p);
    default:
        return QStringLiteral("/opt/gone/prog-%1").arg(p);
    }
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void makeProgram(const QString &root, int p)
{
    const QString path = programPath(root, p);
    if (p % 3 == 0) {
        writeFile(path, "#!/bin/sh\n");
    } else if (p % 3 == 1) {
        writeFile(path, "#!/bin/sh\n");
        writeFile(QFileInfo(path).path() + QStringLiteral("/../Info.plist"),
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>App"
                  "</string><key>CFBundleDisplayName</key><string>Application " +
                      QByteArray::number(p) + "</string></dict></plist>");
    }
}

// The items of n firewall rules (ten per program; program 0 is every
// program) for the allow and the deny list.
void firewallItems(const QString &root, int n, QByteArray *allow, QByteArray *deny)
{
    const int programs = std::max(1, n / kRulesPerProgram);
    int made = 0;
    for (int p = 0; p < programs && made < n; ++p) {
        if (p > 0)
            makeProgram(root, p);
        for (int r = 0; r < kRulesPerProgram && made < n; ++r, ++made) {
            QByteArray item = "        item {";
            if (p > 0)
                item += " exe_path: " + quoted(programPath(root, p));
            if (r % 5 != 0)
                item += " address: \"host-" + QByteArray::number(r) + ".example.org\"";
            if (r % 4 != 0)
                item += " port: " + QByteArray::number(1000 + r);
            item += " }\n";
            (r % 2 == 0 ? allow : deny)->append(item);
        }
    }
}

struct Sizes
{
    int threats = 0;
    int quarantine = 0;
    int rules = 0;
    int news = 0;
};

// The default scenario with the records added.
bool writeScenario(const QString &path, const QString &root, const Sizes &sizes)
{
    QProcess print;
    print.start(QStringLiteral(VK_SIMULATOR_PATH), {QStringLiteral("--print-default-scenario")});
    if (!print.waitForFinished(30000) || print.exitCode() != 0)
        return false;
    QByteArray text = print.readAllStandardOutput();
    if (sizes.rules > 0) {
        QByteArray allow;
        QByteArray deny;
        firewallItems(root, sizes.rules, &allow, &deny);
        const qsizetype firewall = text.indexOf("app: APP_MAC_FIREWALL\n  config");
        const qsizetype allowAt = text.indexOf("allow_list {\n", firewall);
        if (firewall < 0 || allowAt < 0)
            return false;
        text.insert(allowAt + qsizetype(qstrlen("allow_list {\n")), allow);
        const qsizetype denyAt = text.indexOf("deny_list {\n", allowAt);
        if (denyAt < 0)
            return false;
        text.insert(denyAt + qsizetype(qstrlen("deny_list {\n")), deny);
    }
    for (int i = 0; i < sizes.threats; ++i)
        text += "threat { id: " + QByteArray::number(1000 + i) + " path: \"/home/alex/Downloads/sample-" +
                QByteArray::number(i) + ".bin\" name: \"Trojan.Linux.Sample." + QByteArray::number(i % 97) +
                "\" detected_ago: " + QByteArray::number(3600 + i * 7) + " }\n";
    for (int i = 0; i < sizes.quarantine; ++i)
        text += "quarantine { path: \"/home/alex/Downloads/kept-" + QByteArray::number(i) +
                ".run\" name: \"Trojan.Linux.Kept." + QByteArray::number(i % 89) + "\" created_ago: " +
                QByteArray::number(7200 + i * 11) + " }\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// --- One opening -----------------------------------------------------------------

struct Result
{
    bool ok = false;
    double longest = 0;
    double work = 0;
    double turnCpu = 0;
    double quiet = 0;
    double cpu = 0;
};

// Runs an action of the opening (what a click would run), printing its
// time with VK_OPEN_TRACE.
template <class Action>
auto act(const char *name, Action &&action)
{
    const double start = seconds();
    const double cpu = threadCpuSeconds();
    timespec began{};
    clock_gettime(CLOCK_MONOTONIC, &began);
    struct Report
    {
        const char *name;
        double start;
        double cpu;
        double monotonic;
        long faults = minorFaults();
        ~Report()
        {
            if (qEnvironmentVariableIntValue("VK_OPEN_TRACE") > 0)
                std::fprintf(stderr, "ACTION %s at %.3f s: %.1f ms (thread CPU %.1f ms, %ld page faults) monotonic %.6f\n",
                             name, start, (seconds() - start) * 1000, (threadCpuSeconds() - cpu) * 1000,
                             minorFaults() - faults, monotonic);
        }
    } report{name, start, cpu, double(began.tv_sec) + double(began.tv_nsec) / 1e9};
    return action();
}

class Opening
{
public:
    Opening(const QString &name, int size) : m_Name(name), m_Size(size) {}

    Result run()
    {
        Result result;
        if (!m_Dir.isValid())
            return result;
        Sizes sizes;
        if (m_Name == u"quarantine")
            sizes.quarantine = m_Size;
        else if (m_Name == u"firewall")
            sizes.rules = m_Size;
        else if (m_Name == u"news")
            sizes.news = m_Size;
        else if (m_Name == u"startup")
            sizes = {m_Size, m_Size, m_Size, m_Size};
        else
            return fail("unknown case");
        m_Sizes = sizes;
        const QString scenario = m_Dir.filePath(QStringLiteral("scenario.txt"));
        if (!writeScenario(scenario, m_Dir.filePath(QStringLiteral("programs")), sizes))
            return fail("cannot write the scenario");
        m_Suite = m_Dir.filePath(QStringLiteral("suite"));
        QDir().mkpath(m_Suite);
        m_Simulator.setStandardOutputFile(m_Dir.filePath(QStringLiteral("sim.log")));
        m_Simulator.setStandardErrorFile(m_Dir.filePath(QStringLiteral("sim.err")));
        m_Simulator.start(QStringLiteral(VK_SIMULATOR_PATH),
                          {QStringLiteral("--dir"), m_Suite, QStringLiteral("--scenario"), scenario,
                           QStringLiteral("--news-items"), QString::number(sizes.news)});
        QElapsedTimer wait;
        wait.start();
        while (!simulatorSays("# ready") && wait.elapsed() < 60000 && m_Simulator.state() != QProcess::NotRunning)
            QThread::msleep(20);
        if (!simulatorSays("# ready"))
            return fail("velka-sim did not start");

        Probe probe;
        probe.start();
        const double cpuStart = threadCpuSeconds();
        double from = 0;
        double quietAt = 0;
        bool quiet = false;
        if (m_Name == u"startup") {
            from = seconds();
            act("start", [&] { start(); });
            quiet = runUntilQuiet(probe, from, [&] { return allIn(); }, &quietAt);
        } else {
            start();
            if (!runUntilQuiet(probe, seconds(), [&] { return allIn(); }, &quietAt))
                return fail("the program did not settle before the opening");
            quiet = open(probe, &from, &quietAt);
        }
        probe.stop();
        result.cpu = threadCpuSeconds() - cpuStart;
        if (!quiet)
            return fail("not quiet in time");
        const Probe::Turn longest = probe.longestSince(from);
        result.longest = longest.length;
        result.work = probe.longestWorkSince(from);
        result.turnCpu = probe.mostCpuSince(from);
        result.quiet = quietAt - from;
        result.ok = true;
        if (m_Desktop)
            m_Desktop->terminate();
        if (m_Clients)
            m_Clients->terminate();
        m_Simulator.closeWriteChannel();
        m_Simulator.terminate();
        m_Simulator.waitForFinished(10000);
        return result;
    }

private:
    Result fail(const char *why)
    {
        std::fprintf(stderr, "%s %d: %s\n", qPrintable(m_Name), m_Size, why);
        m_Simulator.terminate();
        m_Simulator.waitForFinished(10000);
        return {};
    }

    bool simulatorSays(const QByteArray &text) const
    {
        QFile log(m_Dir.filePath(QStringLiteral("sim.log")));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(text);
    }

    void start()
    {
        KRVelkaAgentSettings settings{QDir(m_Suite).filePath(QStringLiteral("agent.sock")), quint32(getuid())};
        m_Clients = KRSuiteClients::create(settings);
        VelkaDesktop::Environment environment = AppBench::environment(m_Clients, m_Defaults);
        environment.suiteDirectory = m_Suite;
        m_Desktop = VelkaDesktop::create(std::move(environment));
        m_Desktop->start();
    }

    std::shared_ptr<UXCore> core() const { return m_Desktop ? m_Desktop->delegate()->core() : nullptr; }

    // Every record of the suite is in the program.
    bool allIn() const
    {
        const auto core = this->core();
        if (!core || !core->threatRegistry() || !core->quarantine() || !core->scanner())
            return false;
        if (core->threatRegistry()->count() < m_Sizes.threats || core->quarantine()->count() < m_Sizes.quarantine)
            return false;
        if (m_Sizes.rules > 0) {
            const auto &firewall = m_Clients->configD->macFirewall();
            const vk::MacFirewallConfig *config = firewall ? firewall->appConfig() : nullptr;
            if (!config || config->allow_list().item_size() + config->deny_list().item_size() < m_Sizes.rules)
                return false;
        }
        return true;
    }

    // Opens the case's window; *from: when its first action began.
    bool open(Probe &probe, double *from, double *quietAt)
    {
        // Each is opened from the popover, as the user does: it is open
        // (and settled) first.
        UXPopoverControllerPro &popover = *m_Desktop->popover();
        popover.open();
        double settled = 0;
        if (!runUntilQuiet(probe, seconds(), [] { return true; }, &settled))
            return false;
        *from = seconds();
        if (m_Name == u"quarantine") {
            const auto &footer = popover.footerController();
            if (!footer || !footer->threatPanelController())
                return false;
            act("showQuarantine", [&] { footer->threatPanelController()->showQuarantine(); });
            return runUntilQuiet(probe, seconds(), [] { return true; }, quietAt);
        }
        if (m_Name == u"news") {
            const auto &caption = popover.captionController();
            act("showMyVelka", [&] { caption->_showMyVelka(); });
            auto *panel = dynamic_cast<UXRSSPanelControllerPro *>(caption->rssController().get());
            if (!panel)
                return false;
            UXRSSTileView *list = panel->newsController()->tileView();
            return runUntilQuiet(
                probe, seconds(), [&] { return list->numberOfItemsInTileViewContentManager(list->contentManager()) > m_Size; },
                quietAt);
        }
        // The firewall page: the preferences window, then the page.
        act("showPreferences", [&] { popover.captionController()->showPreferences(); });
        if (!runUntilQuiet(probe, seconds(), [] { return true; }, &settled))
            return false;
        UXPreferencesWindowControllerPro *preferences = m_Desktop->preferences();
        if (!preferences ||
            !act("showPage", [&] { return preferences->showPage(UXFirewallPreferencesPageIdentifier); }))
            return false;
        return runUntilQuiet(probe, seconds(), [] { return true; }, quietAt);
    }

    QString m_Name;
    int m_Size = 0;
    Sizes m_Sizes;
    QTemporaryDir m_Dir;
    QString m_Suite;
    QProcess m_Simulator;
    KRFakeUserDefaults m_Defaults;
    std::shared_ptr<KRSuiteClients> m_Clients;
    std::shared_ptr<VelkaDesktop> m_Desktop;
};

// With VK_OPEN_TRACE=<ms>, every top-level dispatch of the loop longer than
// that is printed to stderr with the event's type and receiver, and when it
// began on the monotonic clock (for the samples of `perf record -k
// CLOCK_MONOTONIC` in it).
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_Threshold <= 0 || m_Depth > 0)
            return QApplication::notify(receiver, event);
        ++m_Depth;
        const double start = seconds();
        timespec began{};
        clock_gettime(CLOCK_MONOTONIC, &began);
        const double cpu = threadCpuSeconds();
        const long faults = minorFaults();
        const int type = int(event->type());
        const QByteArray name = receiver ? QByteArray(receiver->metaObject()->className()) : QByteArray("-");
        const bool result = QApplication::notify(receiver, event);
        --m_Depth;
        const double ms = (seconds() - start) * 1000;
        if (ms > m_Threshold)
            std::fprintf(stderr, "TRACE at %.3f s: %.1f ms (thread CPU %.1f ms, %ld page faults) event %d %s monotonic %.6f\n",
                         start, ms, (threadCpuSeconds() - cpu) * 1000, minorFaults() - faults, type, name.constData(),
                         double(began.tv_sec) + double(began.tv_nsec) / 1e9);
        return result;
    }

private:
    double m_Threshold = qEnvironmentVariableIntValue("VK_OPEN_TRACE");
    int m_Depth = 0;
};

struct Case
{
    const char *name;
    const char *title;
    int size;
};

const Case kCases[] = {
    {"quarantine", "quarantine page, entries", 10000},
    {"news", "news panel, items", 1000},
    {"firewall", "firewall page, rules", 10000},
    {"startup", "start-up, of each", 10000},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc > 4 && QByteArray(argv[1]) == "--case" && QByteArray(argv[3]) == "--size") {
        UX::useOffscreenPlatformUnlessSet();
        TracingApplication app(argc, argv);
        UX::setUpInterface();
        KRLog::defaultLog().setLevel(KRLogLevelError);
        KRScheduler::install(&scheduler());
        Opening opening(QString::fromLocal8Bit(argv[2]), QByteArray(argv[4]).toInt());
        const Result r = opening.run();
        KRScheduler::install(nullptr);
        std::printf("RESULT %d %.6f %.6f %.3f %.3f %.6f\n", r.ok ? 1 : 0, r.longest, r.work, r.quiet, r.cpu,
                    r.turnCpu);
        return r.ok ? 0 : 1;
    }

    // Three rounds unless asked (each run starts a program and a simulator).
    if (qEnvironmentVariableIsEmpty("VK_BENCH_ROUNDS"))
        qputenv("VK_BENCH_ROUNDS", "3");
    const int rounds = KRBench::rounds();
    const QStringList only = qEnvironmentVariable("VK_OPEN_CASES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::printf("First openings: the longest turn of the main loop, full size and a hundredth of it, %d rounds\n",
                rounds);
    std::printf("%-12s %8s %12s %12s %14s %10s %10s\n", "case", "size", "longest ms", "work ms", "turn CPU ms",
                "quiet s", "CPU s");
    std::fflush(stdout);
    int failures = 0;
    // One run: its longest turn, the work in the longest and the most
    // processor time of a turn (seconds), or nothing.
    auto runChild = [&](const Case &c, int size, double *work, double *cpu) -> double {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(argv[0]),
                    {QStringLiteral("--case"), QString::fromLatin1(c.name), QStringLiteral("--size"),
                     QString::number(size)});
        child.waitForFinished(-1);
        const QByteArray output = child.readAllStandardOutput();
        const qsizetype at = output.indexOf("RESULT ");
        const QList<QByteArray> f = at >= 0 ? output.mid(at).split('\n').first().split(' ') : QList<QByteArray>();
        if (f.size() < 7 || f[1] != "1") {
            std::printf("%-12s %8d   failed (exit %d)\n", c.name, size, child.exitCode());
            std::fflush(stdout);
            ++failures;
            return -1;
        }
        std::printf("%-12s %8d %12.1f %12.1f %14.1f %10.2f %10.2f\n", c.name, size, f[2].toDouble() * 1000,
                    f[3].toDouble() * 1000, f[6].toDouble() * 1000, f[4].toDouble(), f[5].toDouble());
        std::fflush(stdout);
        *work = f[3].toDouble();
        *cpu = f[6].toDouble();
        return f[2].toDouble();
    };
    for (const Case &c : kCases) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(c.name)))
            continue;
        KRBench::Samples longest;
        KRBench::Samples work;
        KRBench::Samples cpu;
        const int small = std::max(1, c.size / 100);
        for (int round = 0; round < rounds; ++round) {
            double smallWork = 0;
            double largeWork = 0;
            double smallCpu = 0;
            double largeCpu = 0;
            double smallTurn = 0;
            double largeTurn = 0;
            if (round % 2 == 0) {
                smallTurn = runChild(c, small, &smallWork, &smallCpu);
                largeTurn = runChild(c, c.size, &largeWork, &largeCpu);
            } else {
                largeTurn = runChild(c, c.size, &largeWork, &largeCpu);
                smallTurn = runChild(c, small, &smallWork, &smallCpu);
            }
            if (smallTurn < 0 || largeTurn < 0)
                continue;
            longest.baseline.push_back(smallTurn);
            longest.subject.push_back(largeTurn);
            work.baseline.push_back(smallWork);
            work.subject.push_back(largeWork);
            cpu.baseline.push_back(smallCpu);
            cpu.subject.push_back(largeCpu);
        }
        if (longest.subject.empty())
            continue;
        const std::string sizes = std::to_string(c.size) + " / " + std::to_string(small);
        for (const auto &[what, samples] : {std::pair<const char *, KRBench::Samples &>{"longest turn", longest},
                                           std::pair<const char *, KRBench::Samples &>{"work", work},
                                           std::pair<const char *, KRBench::Samples &>{"turn CPU", cpu}}) {
            const double median = samples.subjectMedian();
            const double worst = *std::max_element(samples.subject.begin(), samples.subject.end());
            char aim[96];
            std::snprintf(aim, sizeof aim, "of 50 ms: %.2f (worst %.2f)%s", median / kGoal, worst / kGoal,
                          worst <= kGoal ? "  goal met" : "");
            KRBench::table().addTimes(std::string(c.title) + " " + sizes + ", " + what, samples, 1, "ms", 1000,
                                      "full", "1/100", aim);
        }
    }
    KRBench::table().print();
    return failures ? 1 : 0;
}
