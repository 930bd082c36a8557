// The program at rest, in one run, next to a bare Qt program that shows only
// a tray icon (bench/bare, linked with Qt Widgets only; the same program
// linked as velka is, with velka's libraries, is measured too, to tell what
// the libraries cost from what velka holds). Each runs as a process for
// VK_IDLE_SECONDS (default 60) after VK_IDLE_SETTLE seconds to settle
// (default 35); velka runs against velka-sim with no scan. Both run on a
// session bus of the benchmark's own (a dbus-daemon it starts) where a panel
// that shows tray items is (bench/tray: a StatusNotifierWatcher saying a host
// is registered), so both put their icon in a tray as on a desktop, and
// velka does not show its popover as a window (as it does where no tray
// host is; VK_IDLE_NO_TRAY=1 measures that). Figures per process: wake-ups
// per minute (the context switches of all its threads, each thread read
// every 100 ms and kept at its last count when it ends), CPU time per minute
// and resident memory, each as a ratio to the bare program's; goal: the
// memory within 1.5 times (aim 1.2). velka-sim's wake-ups are counted over
// velka's time (goal: one a second). velka is measured a second time on a
// bus whose desktop has no notification server (it then shows notifications
// in windows of its own).
// Start-up: the time from starting a program to its status item registered
// with the tray host, velka and the bare program started in turn
// VK_IDLE_STARTS times each (default 7), with and without a notification
// server; medians compared (goal: within 1.2 times the bare program's), and
// the processor time each had spent by then (all its threads, read by the
// tray host when the registration arrives). On
// an X display (the bare program's Qt tray icon registers only there): the
// one there is (DISPLAY), else a virtual X server (Xvfb) started for it.
// Then, in this process (offscreen), the time from start to a ready core
// (the file checker's threats loaded) and to a drawn popover.
//
// VK_IDLE_PARTS=start (or rest) measures only the start-up (or only the
// programs at rest); VK_IDLE_PROGRAM names another build's velka, to
// measure two builds in turn on the same machine. At rest, resident memory
// is also split into anonymous pages and the files' pages (smaps_rollup).
//
//   build-release/bench/AppIdleBench              # VK_IDLE_SECONDS=60
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRVelkaVersion.h"
#include "KR/scan/KRFileCheck.h"
#include "UX/application/UXAgentInstaller.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/toolkit/UXApplication.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "app/AppDelegate.h"
#include "app/KRSuiteClients.h"
#include "app/VelkaDesktop.h"
#include "bench/AppBenchSupport.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRNotificationCenter.h"
#include "platform/KRSystemClock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

struct Usage
{
    double cpuSeconds = 0;
    double rssKiB = 0;
    double anonymousKiB = 0; // of rssKiB: anonymous pages (heap, stacks, ...); the rest is files'
};

Usage usageOf(qint64 pid)
{
    Usage usage;
    const long ticks = sysconf(_SC_CLK_TCK);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13)
            usage.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / double(ticks);
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                usage.rssKiB = line.mid(6).trimmed().split(' ').first().toDouble();
        }
    }
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith("Anonymous:"))
                usage.anonymousKiB = line.mid(10).trimmed().split(' ').first().toDouble();
        }
    }
    return usage;
}

// The context switches of a process's threads, per thread: a thread that
// ends keeps the last count read of it, so the sum never goes back. Read
// often (the reader is this process, not the one measured): a thread that
// starts and ends between two readings goes uncounted.
class SwitchCounter
{
public:
    explicit SwitchCounter(qint64 pid) : m_Pid(pid) {}

    void read()
    {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(m_Pid));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(tasks.filePath(task + QStringLiteral("/status")));
            if (!status.open(QIODevice::ReadOnly))
                continue;
            double switches = 0;
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                    switches += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
            }
            const qint64 tid = task.toLongLong();
            m_Last[tid] = std::max(m_Last.value(tid), switches);
        }
    }
    // Every thread seen so far, the ended ones at their last count.
    double total() const
    {
        double sum = 0;
        for (const double switches : m_Last)
            sum += switches;
        return sum;
    }

private:
    const qint64 m_Pid;
    QHash<qint64, double> m_Last;
};

// Seconds a program settles before it is measured: long enough for what
// start-up leaves behind (a fade, pooled threads that end after 30 s unused).
double settleSeconds()
{
    const char *text = std::getenv("VK_IDLE_SETTLE");
    const double value = text ? std::atof(text) : -1;
    return value >= 0 ? value : 35;
}

double idleSeconds()
{
    const char *text = std::getenv("VK_IDLE_SECONDS");
    const double value = text ? std::atof(text) : 0;
    return value > 0 ? value : 60;
}

struct Idle
{
    double wakeupsPerMinute = 0;
    double companionWakeupsPerMinute = 0; // of the process watched alongside
    double cpuPerMinute = 0;
    double rssKiB = 0;
    double anonymousKiB = 0;
    bool ok = false;
};

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The environment of a measured program: a runtime folder of its own (a
// velka running elsewhere on the machine, same user, would otherwise take
// this one's start over and end it) and the session bus (empty: the system's).
QProcessEnvironment programEnvironment(const QTemporaryDir &runtime, const QString &sessionBus)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (!sessionBus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
    return environment;
}

// Starts the program, lets it settle, then measures it at rest; the
// wake-ups of companion (a process already running) over the same time.
Idle measure(const QString &program, const QStringList &arguments, const QString &sessionBus, qint64 companion = 0)
{
    QProcess process;
    QTemporaryDir runtime;
    process.setProcessEnvironment(programEnvironment(runtime, sessionBus));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    Idle idle;
    if (!process.waitForStarted(10000))
        return idle;
    SwitchCounter switches(process.processId());
    SwitchCounter companionSwitches(companion);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < qint64(settleSeconds() * 1000)) {
        switches.read();
        companionSwitches.read();
        QThread::msleep(100);
    }
    switches.read();
    companionSwitches.read();
    const double switchesBefore = switches.total();
    const double companionBefore = companionSwitches.total();
    const Usage before = usageOf(process.processId());
    const double seconds = idleSeconds();
    QElapsedTimer rest;
    rest.start();
    while (rest.elapsed() < qint64(seconds * 1000)) {
        QThread::msleep(100);
        switches.read();
        companionSwitches.read();
    }
    const Usage after = usageOf(process.processId());
    // The state of a QProcess is not updated without the event loop: a
    // process that ended has no resident memory (or no /proc entry).
    idle.ok = process.state() == QProcess::Running && after.rssKiB > 0;
    idle.wakeupsPerMinute = (switches.total() - switchesBefore) * 60 / seconds;
    if (companion > 0)
        idle.companionWakeupsPerMinute = (companionSwitches.total() - companionBefore) * 60 / seconds;
    idle.cpuPerMinute = (after.cpuSeconds - before.cpuSeconds) * 60 / seconds;
    idle.rssKiB = after.rssKiB;
    idle.anonymousKiB = after.anonymousKiB;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
    return idle;
}

// The bare program linked as velka is: a tray icon and the event loop.
int runBare(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.show();
    return app.exec();
}

QString g_SuiteDir;

// Waits for a line of a started process that contains marker; the text read.
QByteArray readUntil(QProcess &process, const QByteArray &marker)
{
    QByteArray output;
    while (!output.contains(marker) && process.waitForReadyRead(30000))
        output += process.readAllStandardOutput();
    return output;
}

// A private session bus with a tray host on it: the bus daemon and the host,
// ended with this object. Not started where dbus-daemon is missing (the
// programs then run on the system's session bus, and say so).
class TrayBus
{
public:
    bool start(bool notifications = true)
    {
        m_Daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_Daemon.waitForStarted(10000))
            return false;
        address = QString::fromUtf8(readUntil(m_Daemon, "\n").trimmed());
        if (address.isEmpty())
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        m_Host.setProcessEnvironment(environment);
        m_Host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Host.start(QStringLiteral(VK_TRAY_HOST_PATH),
                     notifications ? QStringList() : QStringList{QStringLiteral("--no-notifications")});
        return m_Host.waitForStarted(10000) && readUntil(m_Host, "ready").contains("ready");
    }

    // Forgets what the host said so far.
    void drain()
    {
        m_Host.readAllStandardOutput();
        m_Lines.clear();
    }
    // When the next status item registered (monotonic seconds), or a
    // negative number when none did within the time; its program's
    // processor time then (seconds, negative when unknown) in cpu.
    double waitForItem(double seconds, double *cpu = nullptr)
    {
        const double until = monotonicSeconds() + seconds;
        for (;;) {
            const qsizetype end = m_Lines.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = m_Lines.left(end);
                m_Lines.remove(0, end + 1);
                if (line.startsWith("item ")) {
                    const QList<QByteArray> fields = line.mid(5).split(' ');
                    if (cpu)
                        *cpu = fields.size() > 1 ? fields.at(1).toDouble() : -1;
                    return fields.value(0).toDouble();
                }
                continue;
            }
            const double left = until - monotonicSeconds();
            if (left <= 0 || !m_Host.waitForReadyRead(int(left * 1000) + 1))
                return -1;
            m_Lines += m_Host.readAllStandardOutput();
        }
    }
    ~TrayBus()
    {
        for (QProcess *process : {&m_Host, &m_Daemon}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    QString address;

private:
    QProcess m_Daemon;
    QProcess m_Host;
    QByteArray m_Lines;
};

// The X display the start-up is measured on.
QString g_StartDisplay;


// Seconds from starting the program to its status item registered with
// the bus's tray host; negative when it did not register within 30 s. The
// program's processor time until then in cpu (negative when unknown).
double startToStatusItem(TrayBus &bus, const QString &program, const QStringList &arguments, double &cpu)
{
    QProcess process;
    QTemporaryDir runtime;
    QProcessEnvironment environment = programEnvironment(runtime, bus.address);
    environment.insert(QStringLiteral("DISPLAY"), g_StartDisplay);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    bus.drain();
    const double began = monotonicSeconds();
    process.start(program, arguments);
    cpu = -1;
    const double registered = process.waitForStarted(10000) ? bus.waitForItem(30, &cpu) : -1;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
    return registered > 0 ? registered - began : -1;
}

// The velka measured: the one built with the benchmark, or VK_IDLE_PROGRAM
// (another build's, to measure two builds in turn on the same machine).
QString programPath()
{
    const QString other = qEnvironmentVariable("VK_IDLE_PROGRAM");
    return other.isEmpty() ? QStringLiteral(VK_PROGRAM_PATH) : other;
}

// VK_IDLE_PARTS: "start" measures the start-up only, "rest" the programs
// at rest only; both by default.
bool measuresPart(const char *part)
{
    const QString parts = qEnvironmentVariable("VK_IDLE_PARTS");
    return parts.isEmpty() || parts.split(QLatin1Char(',')).contains(QLatin1String(part));
}

int startCount()
{
    const int value = qEnvironmentVariableIntValue("VK_IDLE_STARTS");
    return value > 0 ? value : 7;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The start-up medians (seconds) of velka and the bare program on one bus,
// started in turn (each round in the other order).
struct StartUp
{
    double velka = -1;
    double bare = -1;
    double velkaCPU = -1; // processor time until then
    double bareCPU = -1;
    int failed = 0;
};

StartUp measureStartUp(TrayBus &bus, const QString &suiteDir)
{
    std::vector<double> velka;
    std::vector<double> bare;
    std::vector<double> velkaCPU;
    std::vector<double> bareCPU;
    StartUp result;
    for (int round = 0; round < startCount(); ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool isVelka = (round + turn) % 2 == 0;
            double cpu = -1;
            const double seconds =
                isVelka ? startToStatusItem(bus, programPath(), {QStringLiteral("--suite"), suiteDir}, cpu)
                        : startToStatusItem(bus, QStringLiteral(VK_BARE_PATH), {}, cpu);
            if (seconds < 0) {
                ++result.failed;
                continue;
            }
            (isVelka ? velka : bare).push_back(seconds);
            if (cpu >= 0)
                (isVelka ? velkaCPU : bareCPU).push_back(cpu);
        }
    }
    result.velka = median(velka);
    result.bare = median(bare);
    result.velkaCPU = median(velkaCPU);
    result.bareCPU = median(bareCPU);
    return result;
}

// Start to a ready core and to a drawn popover, in this process.
void BM_StartToReadyCoreAndPopover(benchmark::State &state)
{
    double core = 0;
    double popover = 0;
    for (auto _ : state) {
        KRFakeUserDefaults defaults;
        QElapsedTimer timer;
        timer.start();
        KRVelkaAgentSettings settings{QDir(g_SuiteDir).filePath(QStringLiteral("agent.sock")), quint32(getuid())};
        auto suite = KRSuiteClients::create(settings);
        VelkaDesktop::Environment environment = AppBench::environment(suite, defaults);
        auto desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
        auto ready = [&] {
            const auto current = desktop->delegate()->core();
            return current && current->threatRegistry();
        };
        while (!ready() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        core = timer.nsecsElapsed() / 1e9;
        desktop->popover()->open();
        if (const auto &window = desktop->popover()->popover())
            window->window()->repaint();
        popover = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(popover);
        desktop->terminate();
        suite->terminate();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    state.counters["core_s"] = core;
    state.counters["popover_s"] = popover;
}
BENCHMARK(BM_StartToReadyCoreAndPopover)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare")
        return runBare(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UX::setUpInterface();

    QTemporaryDir dir;
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::MergedChannels);
    simulator.start(QStringLiteral(VK_SIMULATOR_PATH), {QStringLiteral("--dir"), dir.path(), QStringLiteral("--no-stdin")});
    QByteArray output;
    while (!output.contains("# ready") && simulator.waitForReadyRead(30000))
        output += simulator.readAll();
    if (!output.contains("# ready")) {
        std::fprintf(stderr, "velka-sim did not start\n");
        return 1;
    }
    g_SuiteDir = dir.path();

    TrayBus trayBus;
    TrayBus quietBus; // a desktop without a notification server
    const bool tray = qEnvironmentVariableIntValue("VK_IDLE_NO_TRAY") == 0;
    if (tray && (!trayBus.start() || !quietBus.start(false))) {
        std::fprintf(stderr, "no private session bus with a tray host (dbus-daemon, AppIdleTrayHost)\n");
        return 1;
    }

    StartUp startUp;
    StartUp quietStartUp;
    QProcess displayServer;
    g_StartDisplay = qEnvironmentVariable("DISPLAY");
    if (tray && g_StartDisplay.isEmpty())
        g_StartDisplay = AppBench::startVirtualDisplay(displayServer);
    if (tray && g_StartDisplay.isEmpty()) {
        std::fprintf(stderr, "no X display for the start-up (DISPLAY, or Xvfb)\n");
        return 1;
    }
    const bool measureStart = tray && measuresPart("start");
    const bool measureRest = measuresPart("rest");
    if (measureStart) {
        std::printf("Start-up to the status item on %s, %d starts each, in turn...\n", qPrintable(g_StartDisplay),
                    startCount());
        std::fflush(stdout);
        startUp = measureStartUp(trayBus, dir.path());
        quietStartUp = measureStartUp(quietBus, dir.path());
        if (displayServer.state() != QProcess::NotRunning) {
            displayServer.terminate();
            displayServer.waitForFinished(5000);
        }
    }

    // At rest: the bare program, then velka (this process stays idle meanwhile).
    Idle bare;
    Idle bareLinked;
    Idle velka;
    Idle quietVelka;
    if (measureRest) {
        std::printf("At rest for %.0f s each (VK_IDLE_SECONDS) after %.0f s to settle (VK_IDLE_SETTLE)...\n",
                    idleSeconds(), settleSeconds());
        std::fflush(stdout);
        bare = measure(QStringLiteral(VK_BARE_PATH), {}, trayBus.address);
        bareLinked = measure(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, trayBus.address);
        velka = measure(programPath(), {QStringLiteral("--suite"), dir.path()}, trayBus.address,
                        simulator.processId());
        if (tray)
            quietVelka = measure(programPath(), {QStringLiteral("--suite"), dir.path()}, quietBus.address);

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    auto line = [](const char *name, const char *unit, double program, double base, const char *aim) {
        // No ratio to a bare figure of zero (the bare program's wake-ups).
        char ratio[16] = "     -";
        if (base > 0)
            std::snprintf(ratio, sizeof ratio, "%6.2f", program / base);
        std::printf("  %-22s %-8s velka %10.2f   bare %10.2f   ratio %s  %s\n", name, unit, program, base, ratio, aim);
    };
    // Resident memory split: anonymous pages against the files' pages.
    auto split = [](const char *name, const Idle &program, const Idle &base) {
        std::printf("  %-22s %-8s velka %5.2f + %5.2f   bare %5.2f + %5.2f   (anonymous + files)\n", name, "MiB",
                    program.anonymousKiB / 1024, (program.rssKiB - program.anonymousKiB) / 1024,
                    base.anonymousKiB / 1024, (base.rssKiB - base.anonymousKiB) / 1024);
    };
    if (measureRest) {
        std::printf("\nAt rest (velka against velka-sim, no scan; bare: a tray icon only, linked with Qt Widgets only; %s)%s\n",
                    tray ? "a tray host on a private session bus" : "no tray host: velka shows its popover as a window",
                    bare.ok && bareLinked.ok && velka.ok ? "" : "  [a program ended early]");
        line("wake-ups", "per min", velka.wakeupsPerMinute, bare.wakeupsPerMinute, "only the timers asked for");
        line("CPU time", "s/min", velka.cpuPerMinute, bare.cpuPerMinute, "");
        std::printf("  %-22s %-8s velka-sim %6.2f   (serving velka meanwhile)  goal: at most 60\n", "velka-sim wake-ups",
                    "per min", velka.companionWakeupsPerMinute);
        line("resident memory", "MiB", velka.rssKiB / 1024, bare.rssKiB / 1024, "goal: ratio <= 1.5 (aim 1.2)");
        std::printf("  %-22s %-8s velka %10.2f   bare linked as velka %10.2f   ratio %6.2f  (the libraries' share)\n",
                    "resident memory", "MiB", velka.rssKiB / 1024, bareLinked.rssKiB / 1024,
                    bareLinked.rssKiB > 0 ? velka.rssKiB / bareLinked.rssKiB : 0.0);
        split("of it", velka, bare);
    }
    if (measureRest && tray) {
        std::printf("\nWithout a notification server on the bus (velka shows its own notification windows)%s\n",
                    quietVelka.ok ? "" : "  [velka ended early]");
        line("resident memory", "MiB", quietVelka.rssKiB / 1024, bare.rssKiB / 1024, "goal: ratio <= 1.3");
        split("of it", quietVelka, bare);
        line("wake-ups", "per min", quietVelka.wakeupsPerMinute, bare.wakeupsPerMinute, "");
    }
    if (measureStart) {
        std::printf("\nStart-up to the status item registered, on an X display (median of %d starts each, in turn)\n",
                    startCount());
        line("with notifications", "ms", startUp.velka * 1000, startUp.bare * 1000, "goal: ratio <= 1.2");
        line("  processor time", "ms", startUp.velkaCPU * 1000, startUp.bareCPU * 1000, "");
        line("without", "ms", quietStartUp.velka * 1000, quietStartUp.bare * 1000, "goal: ratio <= 1.2");
        line("  processor time", "ms", quietStartUp.velkaCPU * 1000, quietStartUp.bareCPU * 1000, "");
        if (startUp.failed + quietStartUp.failed)
            std::printf("  %d starts registered no status item within 30 s\n", startUp.failed + quietStartUp.failed);
    }
    simulator.terminate();
    simulator.waitForFinished(10000);
    return 0;
}
