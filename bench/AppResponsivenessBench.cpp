// The whole program's responsiveness while a scan finds many threats: the
// desktop program's objects (core, popover with its footer and
// notifications, the threat panel on its "Threats" page) in this process,
// offscreen, against velka-sim, whose next scan finds N threats
// (`scan-threats N seconds`, 10,000 a second by default). Each size runs in a
// process of its own (this program started again with --threats N).
//
// The probe is on the main loop: a single-shot timer of 10 ms through the
// scheduler, armed again each time it fires; its lateness (the time it
// fires after it fell due) is the loop's stall. Printed per size:
// - the longest lateness and its 99th percentile, from the scan's start
//   until the program is quiet (goal: none over 50 ms);
// - the time from the scan's start until quiet: every threat is in the
//   registry, the scan is over and no lateness over 5 ms follows for 2 s;
// - the main thread's CPU time over the same span;
// - memory per threat: resident memory when quiet minus resident memory
//   before the scan (both after malloc_trim, so that freed heap does not
//   count), over N (goal: at most 1 KiB).
//
//   build-release/bench/AppResponsivenessBench            # 100000 and 300000
//   VK_RESP_THREATS=20000 build-release/bench/AppResponsivenessBench
//   VK_RESP_TRACE=30 build-release/bench/AppResponsivenessBench --threats 100000   # turns over 30 ms
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVelkaVersion.h"
#include "KR/scan/KRFileCheck.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/application/UXThreatPanelController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/toolkit/UXApplication.h"
#include "app/AppDelegate.h"
#include "app/KRSuiteClients.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRNotificationCenter.h"
#include "base/KRScheduler.h"
#include "platform/KRSystemClock.h"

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
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kPeriod = 0.010;
constexpr double kQuietLateness = 0.005;
constexpr double kQuietFor = 2.0;

double residentKiB()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble();
        }
    }
    return 0;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void spin(double seconds, const std::function<bool()> &done = {})
{
    QElapsedTimer timer;
    timer.start();
    while (timer.nsecsElapsed() / 1e9 < seconds && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The loop's probe: a 10 ms single shot armed again each time.
struct Probe
{
    std::vector<std::pair<double, double>> samples; // (fired at, lateness)
    double due = 0;
    bool running = false;

    void start()
    {
        running = true;
        arm();
    }
    void arm()
    {
        due = KRScheduler::current().now() + kPeriod;
        KRScheduler::current().post(kPeriod, [this] {
            if (!running)
                return;
            const double now = KRScheduler::current().now();
            samples.emplace_back(now, std::max(0.0, now - due));
            arm();
        });
    }
};

struct Result
{
    bool ok = false;
    double longest = 0;
    double p99 = 0;
    double quiet = 0;
    double cpu = 0;
    double bytesPerThreat = 0;
    double rssBefore = 0;
    double rssAfter = 0;
};

Result runOnce(int threats, double seconds)
{
    Result result;
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("scan-me"))).open(QIODevice::WriteOnly);
    QProcess simulator;
    simulator.setStandardOutputFile(dir.filePath(QStringLiteral("sim.log")));
    simulator.setStandardErrorFile(QProcess::nullDevice());
    simulator.start(QStringLiteral(VK_SIMULATOR_PATH), {QStringLiteral("--dir"), dir.path()});
    auto simulatorSays = [&](const QByteArray &text) {
        QFile log(dir.filePath(QStringLiteral("sim.log")));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(text);
    };
    QElapsedTimer wait;
    wait.start();
    while (!simulatorSays("# ready") && wait.elapsed() < 30000)
        QThread::msleep(20);
    if (!simulatorSays("# ready")) {
        std::fprintf(stderr, "velka-sim did not start\n");
        return result;
    }

    KRFakeUserDefaults defaults;
    KRVelkaAgentSettings settings{dir.filePath(QStringLiteral("agent.sock")), quint32(getuid())};
    auto suite = KRSuiteClients::create(settings);
    VelkaDesktop::Environment environment;
    environment.deploy.agent = suite->agent;
    environment.deploy.rights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, suite->authority.get());
    environment.deploy.installer = UXAgentInstaller::systemInstaller();
    environment.deploy.core.configD = suite->configD;
    environment.deploy.core.fileCheck = suite->fileCheck;
    environment.deploy.core.adminRights = suite->adminRights;
    environment.deploy.core.configRights = suite->configRights;
    environment.deploy.core.sleepInhibitor = std::make_shared<KRFakeSleepInhibitor>();
    environment.deploy.core.notificationCenter = std::make_shared<KRNotificationCenter>();
    environment.deploy.core.clock = KRSystemClock::createSystemClock();
    environment.deploy.core.agent = suite->agent;
    environment.deploy.bundleVersion = KR::version();
    environment.config = UXConfigPro::create(suite->configD, defaults);
    environment.persistentData = std::make_shared<UXPersistentData>(defaults);
    environment.statusBar = std::make_shared<UXFakeStatusBar>();
    environment.makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
    auto desktop = VelkaDesktop::create(std::move(environment));
    desktop->start();
    auto core = [&] { return desktop->delegate()->core(); };
    spin(30, [&] { return core() && core()->threatRegistry() && core()->scanner(); });
    if (!core() || !core()->threatRegistry()) {
        std::fprintf(stderr, "the core did not become ready\n");
        return result;
    }

    // The popover and the threat panel open, settled.
    desktop->popover()->open();
    spin(1);
    if (const auto &footer = desktop->popover()->footerController(); footer && footer->threatPanelController())
        footer->threatPanelController()->showThreats();
    else
        std::fprintf(stderr, "no threat panel\n");
    spin(2);

    const qsizetype initial = core()->threatRegistry()->count();
    simulator.write(QStringLiteral("scan-threats %1 %2\n").arg(threats).arg(seconds).toUtf8());
    simulator.waitForBytesWritten(5000);
    spin(30, [&] { return simulatorSays("the next scan runs the given script"); });
    result.rssBefore = residentKiB();

    Probe probe;
    probe.start();
    const double start = KRScheduler::current().now();
    const double cpuStart = threadCpuSeconds();
    core()->scanner()->startCustomScan({dir.filePath(QStringLiteral("scan-me"))});
    auto all = [&] {
        const auto registry = core()->threatRegistry();
        return registry && registry->count() >= initial + threats && !core()->scanner()->isBusy();
    };
    double lastLate = start;
    const double limit = seconds + 600;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        const double now = KRScheduler::current().now();
        for (auto it = probe.samples.rbegin(); it != probe.samples.rend() && it->first > lastLate; ++it) {
            if (it->second > kQuietLateness) {
                lastLate = it->first;
                break;
            }
        }
        if (all() && now - lastLate >= kQuietFor && now - start > seconds)
            break;
        if (now - start > limit) {
            std::fprintf(stderr, "not quiet after %.0f s (%lld of %d threats)\n", limit,
                         (long long)(core()->threatRegistry()->count() - initial), threats);
            break;
        }
    }
    probe.running = false;
    result.cpu = threadCpuSeconds() - cpuStart;
    result.quiet = lastLate - start;
    std::vector<double> lateness;
    for (const auto &[at, late] : probe.samples) {
        if (at <= lastLate + kPeriod * 2)
            lateness.push_back(late);
    }
    std::sort(lateness.begin(), lateness.end());
    if (!lateness.empty()) {
        result.longest = lateness.back();
        result.p99 = lateness[std::min(lateness.size() - 1, size_t(double(lateness.size()) * 0.99))];
    }
    result.rssAfter = residentKiB();
    result.bytesPerThreat = (result.rssAfter - result.rssBefore) * 1024 / threats;
    result.ok = core()->threatRegistry()->count() >= initial + threats;

    desktop->terminate();
    suite->terminate();
    simulator.closeWriteChannel();
    simulator.terminate();
    simulator.waitForFinished(10000);
    return result;
}

QList<int> sizes()
{
    QList<int> list;
    const QByteArray text = qgetenv("VK_RESP_THREATS");
    for (const QByteArray &word : (text.isEmpty() ? QByteArray("100000,300000") : text).split(','))
        if (word.toInt() > 0)
            list << word.toInt();
    return list;
}

// Seconds the scan runs: VK_RESP_RATE threats a second (default 10,000).
double secondsFor(int threats)
{
    const double rate = qEnvironmentVariableIsEmpty("VK_RESP_RATE") ? 10000 : qgetenv("VK_RESP_RATE").toDouble();
    return rate > 0 ? std::max(1.0, threats / rate) : 10;
}

// With VK_RESP_TRACE set, every top-level dispatch of the loop that takes
// longer than that many milliseconds is printed to stderr: when (seconds
// since the program started), how long (and the main thread's CPU time in
// it: less means the thread waited for a core), the event's type and
// receiver, and when it began on the monotonic clock (for the samples of
// `perf record -k CLOCK_MONOTONIC` in it).
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_Threshold <= 0 || m_Depth > 0)
            return QApplication::notify(receiver, event);
        ++m_Depth;
        timespec began{};
        clock_gettime(CLOCK_MONOTONIC, &began);
        QElapsedTimer timer;
        timer.start();
        const int type = int(event->type());
        const char *name = receiver ? receiver->metaObject()->className() : "-";
        const double cpu = threadCpuSeconds();
        const bool result = QApplication::notify(receiver, event);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        --m_Depth;
        if (ms > m_Threshold)
            std::fprintf(stderr, "TRACE %.3f s %.1f ms (thread CPU %.1f ms) event %d %s monotonic %.6f\n",
                         m_Clock.nsecsElapsed() / 1e9, ms, (threadCpuSeconds() - cpu) * 1000, type, name,
                         double(began.tv_sec) + double(began.tv_nsec) / 1e9);
        return result;
    }

private:
    double m_Threshold = qEnvironmentVariableIntValue("VK_RESP_TRACE");
    int m_Depth = 0;
    QElapsedTimer m_Clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
};

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--threats") {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        TracingApplication app(argc, argv);
        UX::setUpInterface();
        const int threats = QByteArray(argv[2]).toInt();
        const Result r = runOnce(threats, secondsFor(threats));
        std::printf("RESULT %d %d %.6f %.6f %.3f %.3f %.1f %.0f %.0f\n", threats, r.ok ? 1 : 0, r.longest, r.p99,
                    r.quiet, r.cpu, r.bytesPerThreat, r.rssBefore, r.rssAfter);
        return r.ok ? 0 : 1;
    }

    std::printf("Responsiveness: a scan finds N threats (10,000 a second), the popover and the threat panel open\n");
    std::printf("%9s %12s %10s %10s %12s %12s %10s %10s\n", "threats", "longest ms", "p99 ms", "quiet s",
                "main CPU s", "B/threat", "RSS0 MiB", "RSS1 MiB");
    std::fflush(stdout);
    int failures = 0;
    for (int threats : sizes()) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--threats"), QString::number(threats)});
        run.waitForFinished(-1);
        const QByteArray output = run.readAllStandardOutput();
        const qsizetype at = output.indexOf("RESULT ");
        const QList<QByteArray> f = at >= 0 ? output.mid(at).split('\n').first().split(' ') : QList<QByteArray>();
        if (f.size() < 10 || f[2] != "1") {
            std::printf("%9d   failed (exit %d)\n", threats, run.exitCode());
            ++failures;
            continue;
        }
        const double longest = f[3].toDouble() * 1000, p99 = f[4].toDouble() * 1000;
        std::printf("%9d %12.1f %10.1f %10.2f %12.2f %12.0f %10.1f %10.1f   %s\n", threats, longest, p99,
                    f[5].toDouble(), f[6].toDouble(), f[7].toDouble(), f[8].toDouble() / 1024, f[9].toDouble() / 1024,
                    longest <= 50 && f[7].toDouble() <= 1024 ? "goal met" : "goal: <= 50 ms, <= 1024 B");
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
