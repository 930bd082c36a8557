// The whole program's responsiveness while a scan finds many threats: the
// desktop program's objects (core, popover with its footer and
// notifications, the threat panel on its "Threats" page, the single-instance
// intake) in this process, against velka-sim, whose next scan finds N
// threats (`scan-threats N seconds`, 10,000 a second by default). Each size
// runs in a process of its own (this program started again with --threats N)
// on the display there is (DISPLAY), else on a virtual X server the
// benchmark starts (Xvfb); VK_RESP_OFFSCREEN=1 runs offscreen instead.
//
// Two probes of the main loop:
// - the socket probe, as a second start of the program sees it: a thread
//   connects to the program's single-instance socket every 10 ms, hands
//   over one link of another host ("file://probe.invalid/x") and the end of
//   the list, and waits for the answer ("ok"), which the main thread writes
//   once it has read them; the round trip is the stall;
// - the timer probe: a single-shot timer of 10 ms through the scheduler,
//   armed again each time it fires; its lateness is the stall.
// Printed per size:
// - the longest stall and its 99th percentile by each probe, from the
//   scan's start until the program is quiet (goal: none over 50 ms);
// - the time from the scan's start until quiet: every threat is in the
//   registry, the scan is over and no round trip over 5 ms follows for 2 s;
// - the main thread's CPU time over the same span;
// - memory per threat: resident memory when quiet minus resident memory
//   before the scan (both after the heap's free pages went back, so that
//   freed heap does not count), over N (goal: at most 1 KiB);
// - the machine's load average (1 minute) at the end.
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
#include "app/AppOpenIntake.h"
#include "app/KRSuiteClients.h"
#include "app/VelkaDesktop.h"
#include "bench/AppBenchSupport.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRFreeMemory.h"
#include "platform/KRLocalURLIntake.h"
#include "platform/KRNotificationCenter.h"
#include "base/KRScheduler.h"
#include "platform/KRSystemClock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kPeriod = 0.010;
constexpr double kQuietLateness = 0.005;
constexpr double kQuietFor = 2.0;

double residentKiB()
{
    KR::releaseFreeMemory();
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble();
        }
    }
    return 0;
}

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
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

// The timer probe: a 10 ms single shot armed again each time.
struct Probe
{
    std::vector<std::pair<double, double>> samples; // (fired at, monotonic; lateness)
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
            samples.emplace_back(monotonicSeconds(), std::max(0.0, now - due));
            arm();
        });
    }
};

// The socket probe: a thread that hands a link of another host to the
// program's single-instance socket every 10 ms, as a second start does, and
// times the answer. One hand-over at a time; one that is late delays the next.
class SocketProbe
{
public:
    explicit SocketProbe(QByteArray path) : m_Path(std::move(path)) {}
    ~SocketProbe()
    {
        m_Running = false;
        if (m_Thread.joinable())
            m_Thread.join();
    }

    void start()
    {
        m_Running = true;
        m_Thread = std::thread([this] { run(); });
    }
    // Ends the thread after its hand-over in progress, which this loop
    // answers meanwhile.
    void stop()
    {
        m_Running = false;
        while (m_Thread.joinable() && !m_Ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (m_Thread.joinable())
            m_Thread.join();
    }
    // (answered at, monotonic; round trip) from the from-th on, and
    // hand-overs that failed.
    std::vector<std::pair<double, double>> samples(size_t from = 0) const
    {
        std::lock_guard lock(m_Lock);
        return {m_Samples.begin() + qsizetype(std::min(from, m_Samples.size())), m_Samples.end()};
    }
    int failures() const { return m_Failures; }

    // One hand-over: the round trip in seconds, or a negative number when
    // it failed (no connection, no "ok" within 30 s), said on stderr.
    static double handOver(const QByteArray &path)
    {
        const char *failed = nullptr;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            std::perror("socket probe: socket");
            return -1;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        const double began = monotonicSeconds();
        static const char kLines[] = "file://probe.invalid/x\n\n";
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            failed = "connect";
        else if (::send(fd, kLines, sizeof kLines - 1, MSG_NOSIGNAL) != ssize_t(sizeof kLines - 1))
            failed = "send";
        QByteArray answer;
        while (!failed && !answer.contains('\n')) {
            pollfd waiting{fd, POLLIN, 0};
            const double left = began + 30 - monotonicSeconds();
            const int ready = left > 0 ? ::poll(&waiting, 1, int(left * 1000) + 1) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                failed = ready == 0 ? "no answer within 30 s" : "poll";
                break;
            }
            char bytes[64];
            const ssize_t got = ::read(fd, bytes, sizeof bytes);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                failed = got == 0 ? "closed before the answer" : "read";
            else
                answer.append(bytes, got);
        }
        const double ended = monotonicSeconds();
        const int error = errno;
        ::close(fd);
        if (!failed && answer != "ok\n")
            failed = "not ok";
        if (failed) {
            std::fprintf(stderr, "socket probe: %s (%s; answer \"%s\")\n", failed, std::strerror(error),
                         answer.trimmed().constData());
            return -1;
        }
        return ended - began;
    }

private:
    void run()
    {
        double next = monotonicSeconds();
        while (m_Running) {
            const double now = monotonicSeconds();
            if (now < next) {
                std::this_thread::sleep_for(std::chrono::duration<double>(next - now));
                continue;
            }
            next = now + kPeriod;
            const double roundTrip = handOver(m_Path);
            if (roundTrip < 0) {
                ++m_Failures;
                continue;
            }
            std::lock_guard lock(m_Lock);
            m_Samples.emplace_back(monotonicSeconds(), roundTrip);
        }
        m_Ended = true;
    }

    const QByteArray m_Path;
    std::thread m_Thread;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Ended{false};
    std::atomic<int> m_Failures{0};
    mutable std::mutex m_Lock;
    std::vector<std::pair<double, double>> m_Samples;
};

struct Result
{
    bool ok = false;
    double longest = 0;
    double p99 = 0;
    double timerLongest = 0;
    double timerP99 = 0;
    int probeFailures = 0;
    double quiet = 0;
    double cpu = 0;
    double bytesPerThreat = 0;
    double rssBefore = 0;
    double rssAfter = 0;
};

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
        if (m_Counting)
            ++m_Counts[QByteArray::number(type) + ' ' + name];
        if (ms > m_Threshold)
            std::fprintf(stderr, "TRACE %.3f s %.1f ms (thread CPU %.1f ms) event %d %s monotonic %.6f\n",
                         m_Clock.nsecsElapsed() / 1e9, ms, (threadCpuSeconds() - cpu) * 1000, type, name,
                         double(began.tv_sec) + double(began.tv_nsec) / 1e9);
        return result;
    }

    // Counts the top-level dispatches by event type and receiver from now on.
    void startCounting()
    {
        m_Counting = m_Threshold > 0;
        m_Counts.clear();
    }
    // Prints the counts, most first.
    void printCounts(double seconds) const
    {
        if (!m_Counting)
            return;
        std::vector<std::pair<qint64, QByteArray>> counts;
        for (auto it = m_Counts.cbegin(); it != m_Counts.cend(); ++it)
            counts.emplace_back(it.value(), it.key());
        std::sort(counts.rbegin(), counts.rend());
        for (const auto &[count, what] : counts)
            std::fprintf(stderr, "TRACE dispatches %8lld (%7.0f a second) event %s\n", (long long)count,
                         double(count) / seconds, what.constData());
    }

private:
    double m_Threshold = qEnvironmentVariableIntValue("VK_RESP_TRACE");
    int m_Depth = 0;
    bool m_Counting = false;
    QHash<QByteArray, qint64> m_Counts;
    QElapsedTimer m_Clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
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
    VelkaDesktop::Environment environment = AppBench::environment(suite, defaults);
    // The single-instance socket, as the program listens at it.
    const QString socketPath = dir.filePath(QStringLiteral("url-handler.sock"));
    environment.intake = std::make_shared<KRLocalURLIntake>(socketPath);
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

    SocketProbe socketProbe(QFile::encodeName(socketPath));
    // A first hand-over from another thread (the answer needs this loop).
    std::atomic<double> first{0};
    std::thread firstProbe([&] { first = SocketProbe::handOver(QFile::encodeName(socketPath)); });
    spin(35, [&] { return first.load() != 0; });
    firstProbe.join();
    if (first < 0) {
        std::fprintf(stderr, "the single-instance socket did not answer\n");
        return result;
    }
    Probe probe;
    probe.start();
    socketProbe.start();
    auto *tracing = static_cast<TracingApplication *>(QCoreApplication::instance());
    tracing->startCounting();
    const double start = monotonicSeconds();
    const double cpuStart = threadCpuSeconds();
    core()->scanner()->startCustomScan({dir.filePath(QStringLiteral("scan-me"))});
    auto all = [&] {
        const auto registry = core()->threatRegistry();
        return registry && registry->count() >= initial + threats && !core()->scanner()->isBusy();
    };
    double lastLate = start;
    size_t seen = 0;
    const double limit = seconds + 600;
    for (;;) {
        // Waits for events as the program's loop does (the probe's timer
        // comes every 10 ms); with a time limit processEvents() would not
        // wait, and this thread would spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double now = monotonicSeconds();
        const auto samples = socketProbe.samples(seen);
        seen += samples.size();
        for (const auto &[at, stall] : samples) {
            if (stall > kQuietLateness)
                lastLate = std::max(lastLate, at);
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
    socketProbe.stop();
    tracing->printCounts(monotonicSeconds() - start);
    result.cpu = threadCpuSeconds() - cpuStart;
    result.quiet = lastLate - start;
    // The longest and the 99th percentile of the stalls until quiet.
    auto figures = [&](const std::vector<std::pair<double, double>> &samples, double *longest, double *p99) {
        std::vector<double> stalls;
        for (const auto &[at, stall] : samples) {
            if (at <= lastLate + kPeriod * 2)
                stalls.push_back(stall);
        }
        std::sort(stalls.begin(), stalls.end());
        if (!stalls.empty()) {
            *longest = stalls.back();
            *p99 = stalls[std::min(stalls.size() - 1, size_t(double(stalls.size()) * 0.99))];
        }
    };
    figures(socketProbe.samples(), &result.longest, &result.p99);
    figures(probe.samples, &result.timerLongest, &result.timerP99);
    result.probeFailures = socketProbe.failures();
    result.rssAfter = residentKiB();
    result.bytesPerThreat = (result.rssAfter - result.rssBefore) * 1024 / threats;
    result.ok = core()->threatRegistry()->count() >= initial + threats && result.probeFailures == 0;
    if (result.probeFailures)
        std::fprintf(stderr, "%d hand-overs to the single-instance socket failed\n", result.probeFailures);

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



double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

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
        std::printf("RESULT %d %d %.6f %.6f %.3f %.3f %.1f %.0f %.0f %.6f %.6f\n", threats, r.ok ? 1 : 0, r.longest,
                    r.p99, r.quiet, r.cpu, r.bytesPerThreat, r.rssBefore, r.rssAfter, r.timerLongest, r.timerP99);
        return r.ok ? 0 : 1;
    }

    QProcess server;
    QString display;
    if (qEnvironmentVariableIntValue("VK_RESP_OFFSCREEN")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        display = QStringLiteral("offscreen");
    } else if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        display = qEnvironmentVariable("DISPLAY");
    } else {
        display = AppBench::startVirtualDisplay(server);
        if (display.isEmpty()) {
            std::fprintf(stderr, "no display and no virtual X server (Xvfb); VK_RESP_OFFSCREEN=1 runs offscreen\n");
            return 1;
        }
        qputenv("DISPLAY", display.toLocal8Bit());
        qunsetenv("QT_QPA_PLATFORM");
        display += QStringLiteral(" (Xvfb)");
    }

    std::printf("Responsiveness: a scan finds N threats (10,000 a second), the popover and the threat panel open, "
                "on %s\n",
                qPrintable(display));
    std::printf("stalls: by the single-instance socket's round trip (socket) and by a 10 ms timer's lateness (timer)\n");
    std::printf("%9s %11s %11s %11s %11s %9s %11s %9s %9s %9s %6s\n", "threats", "socket ms", "socket p99",
                "timer ms", "timer p99", "quiet s", "main CPU s", "B/threat", "RSS0 MiB", "RSS1 MiB", "load");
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
        if (f.size() < 12 || f[2] != "1") {
            std::printf("%9d   failed (exit %d)\n", threats, run.exitCode());
            ++failures;
            continue;
        }
        const double longest = f[3].toDouble() * 1000, p99 = f[4].toDouble() * 1000;
        const double timerLongest = f[10].toDouble() * 1000, timerP99 = f[11].toDouble() * 1000;
        std::printf("%9d %11.1f %11.1f %11.1f %11.1f %9.2f %11.2f %9.0f %9.1f %9.1f %6.1f   %s\n", threats, longest,
                    p99, timerLongest, timerP99, f[5].toDouble(), f[6].toDouble(), f[7].toDouble(),
                    f[8].toDouble() / 1024, f[9].toDouble() / 1024, loadAverage(),
                    std::max(longest, timerLongest) <= 50 && f[7].toDouble() <= 1024 ? "goal met"
                                                                                      : "goal: <= 50 ms, <= 1024 B");
        std::fflush(stdout);
    }
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        server.waitForFinished(5000);
    }
    return failures ? 1 : 0;
}
