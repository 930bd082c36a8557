/*
 * Runs velka-sim as a child process and ties its life to that of a test. Commands go to its
 * standard input as lines; its output is cut into lines that are kept for the whole run, and
 * replies and counts are found by searching them. That output arrives through a signal, so the
 * waits let events run. SetUp() starts the simulator, connectClients() then makes the clients that
 * talk to it, and TearDown() ends the clients first. With a fake clock, settle() moves time in
 * small steps and lets the simulator catch up before each.
 */
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAgentSocket.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/vk/NSError+KRComponent.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRFakeSystemClock.h"
#include "platform/KRNotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// How long settle() waits for the simulator to keep pace with the test clock:
// a loaded machine may hold its answer for seconds, and the clock must not
// move past it meanwhile. One that is stopped is waited for once.
constexpr int kPaceMs = 10000;

} // namespace

SimulatorProcess::SimulatorProcess(QString directory, QStringList arguments)
    : m_Directory(std::move(directory))
    , m_Arguments(std::move(arguments))
{
    // Its diagnostics (sanitizer reports included) go to the test's log.
    m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_Process, &QProcess::readyReadStandardOutput, &m_Process, [this] { read(); });
}

// Does nothing after quit(), which leaves the process ended. A suspended simulator cannot notice
// the end of its input, so it is killed once the first wait has run out.
SimulatorProcess::~SimulatorProcess()
{
    if (m_Process.state() != QProcess::NotRunning) {
        m_Process.closeWriteChannel(); // the end of its input ends it
        if (!m_Process.waitForFinished(10000)) {
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
    }
}

// A started process is not yet a ready one, so this returns true only after the "# ready " line.
// Each of the two waits has the full timeoutMs, so together they may take twice that.
bool SimulatorProcess::start(int timeoutMs)
{
    m_Process.start(QStringLiteral(VK_SIMULATOR_PATH),
                    QStringList{QStringLiteral("--dir"), m_Directory} + m_Arguments);
    if (!m_Process.waitForStarted(timeoutMs))
        return false;
    return waitForCount(QStringLiteral("# ready "), 1, timeoutMs);
}

// A chunk may stop in the middle of a line, so the unfinished rest stays in the buffer. With
// "ok\n# re" the line "ok" is taken, start becomes 3, and "# re" waits for its end.
void SimulatorProcess::read()
{
    m_Buffer += m_Process.readAllStandardOutput();
    qsizetype start = 0;
    for (qsizetype end = m_Buffer.indexOf('\n'); end >= 0; end = m_Buffer.indexOf('\n', start)) {
        const QString line = QString::fromUtf8(m_Buffer.mid(start, end - start));
        start = end + 1;
        // Answers to keepPace() are dropped here, or command() could take one for the end of its
        // own reply. One that comes after keepPace() has given up is still counted off, which lets
        // the next call work again.
        if (m_SyncsUnanswered > 0 && line == u"ok sync") {
            --m_SyncsUnanswered;
            continue;
        }
        m_Lines << line;
    }
    m_Buffer.remove(0, start);
}

bool SimulatorProcess::suspend()
{
    const auto pid = pid_t(m_Process.processId());
    // processId() is 0 when nothing runs, and kill() with 0 would stop the test's own process
    // group.
    if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
        return false;
    m_Suspended = true;
    return true;
}

bool SimulatorProcess::resume()
{
    const auto pid = pid_t(m_Process.processId());
    if (!m_Suspended || pid <= 0)
        return false;
    m_Suspended = false;
    return ::kill(pid, SIGCONT) == 0;
}

bool SimulatorProcess::keepPace(int timeoutMs)
{
    // At most one sync is under way, so while an answer is overdue further calls return false at
    // once instead of each waiting the full time.
    if (m_Process.state() != QProcess::Running || m_Suspended || m_SyncsUnanswered > 0)
        return false;
    ++m_SyncsUnanswered;
    m_Process.write("sync\n");
    return KRTest::waitFor([&] { return m_SyncsUnanswered == 0; }, timeoutMs);
}

// Only lines that arrive after mark can belong to the reply, which ends at "ok", "ok ..." or
// "error: ...". The result holds the indented lines and then that last one: two figures and an
// "ok" give three entries. It is empty when no such end came in time.
QStringList SimulatorProcess::command(const QString &line, int timeoutMs)
{
    const qsizetype mark = m_Lines.size();
    m_Process.write(line.toUtf8() + '\n');
    qsizetype end = -1;
    const bool answered = KRTest::waitFor(
        [&] {
            for (qsizetype i = mark; i < m_Lines.size(); ++i) {
                const QString &text = m_Lines.at(i);
                if (text == u"ok" || text.startsWith(QLatin1String("ok ")) || text.startsWith(QLatin1String("error: "))) {
                    end = i;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    if (!answered)
        return {};
    QStringList reply;
    for (qsizetype i = mark; i < end; ++i) {
        // Lines without the indent are other output that arrived in between; they stay in m_Lines
        // but are no part of the reply.
        if (m_Lines.at(i).startsWith(QLatin1String("  ")))
            reply << m_Lines.at(i);
    }
    reply << m_Lines.at(end);
    return reply;
}

// The text for a missing reply makes a comparison in a test fail with a readable message.
QString SimulatorProcess::reply(const QString &line)
{
    const QStringList lines = command(line);
    return lines.isEmpty() ? QStringLiteral("(no reply)") : lines.last();
}

std::optional<SimulatorProcess::Administrator> SimulatorProcess::administrator() const
{
    static const QRegularExpression printed(QStringLiteral("^# administrator (\\S+) password (\\S+)$"));
    for (const QString &line : m_Lines) {
        if (const QRegularExpressionMatch match = printed.match(line); match.hasMatch())
            return Administrator{match.captured(1), match.captured(2)};
    }
    return std::nullopt;
}

int SimulatorProcess::figure(const char *daemon, const char *name)
{
    // Both names go into the pattern unescaped, so they must be plain words. For a daemon d and a
    // name n, the line "  d up n=3" gives 3.
    const QRegularExpression line(
        QStringLiteral("^  %1 .* %2=(\\d+)").arg(QLatin1String(daemon), QLatin1String(name)));
    for (const QString &text : command(QStringLiteral("status"))) {
        if (const QRegularExpressionMatch match = line.match(text); match.hasMatch())
            return match.captured(1).toInt();
    }
    // -1 covers a missing line as well as a missing reply, and leaves 0 as a real figure.
    return -1;
}

// Counts lines, not occurrences, over everything printed since the start. To wait for a new line,
// take the count first and wait for one more, as barrier() does.
int SimulatorProcess::count(const QString &text) const
{
    int found = 0;
    for (const QString &line : m_Lines) {
        if (line.contains(text))
            ++found;
    }
    return found;
}

bool SimulatorProcess::waitForCount(const QString &text, int wanted, int timeoutMs)
{
    return KRTest::waitFor([&] { return count(text) >= wanted; }, timeoutMs);
}

// Returns the exit code, or -1 for a crash or a time-out, after which the process is killed. A
// process that has already ended is judged the same way.
int SimulatorProcess::quit(int timeoutMs)
{
    if (m_Process.state() == QProcess::NotRunning)
        return m_Process.exitStatus() == QProcess::NormalExit ? m_Process.exitCode() : -1;
    m_Process.write("quit\n");
    m_Process.closeWriteChannel();
    if (!KRTest::waitFor([&] { return m_Process.state() == QProcess::NotRunning; }, timeoutMs)) {
        m_Process.kill();
        m_Process.waitForFinished(5000);
        return -1;
    }
    return m_Process.exitStatus() == QProcess::NormalExit ? m_Process.exitCode() : -1;
}

int openDescriptorCount()
{
    // QDir::System is needed because many descriptors are sockets or pipes, which QDir::Files
    // alone would leave out.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

// ---- SuiteTest

void SuiteTest::SetUp()
{
    // Lost connections are part of these tests; keep the log to errors.
    m_LogLevel = KRLog::defaultLog().level();
    // The old level is saved before the first ASSERT, since TearDown() restores it even when
    // SetUp() fails.
    KRLog::defaultLog().setLevel(KRLogLevelNotice + 1);
    ASSERT_TRUE(m_Dir.isValid());
    m_Simulator = std::make_unique<SimulatorProcess>(m_Dir.path());
    ASSERT_TRUE(m_Simulator->start()) << "velka-sim did not start";
}

void SuiteTest::useFakeClock()
{
    m_Clock = std::make_unique<KRFakeScheduler>();
}

void SuiteTest::connectClients(std::shared_ptr<KRMountObserver> volumes)
{
    KRVelkaAgentSettings settings;
    settings.socketPath = QDir(m_Dir.path()).filePath(QStringLiteral("agent.sock"));
    // The simulator is a child of the test and runs as the same user, so that is the peer to
    // expect.
    settings.peerUid = getuid();
    m_Suite = KRSuiteClients::create(settings, std::move(volumes));
}

void SuiteTest::TearDown()
{
    // Null when the test never connected or SetUp() failed, after which gtest still calls
    // TearDown(). The clients go before the clock, with the pending events handled in between.
    if (m_Suite)
        m_Suite->terminate();
    m_Suite.reset();
    KRTest::drainEvents();
    m_Clock.reset();
    if (m_Simulator && HasFailure()) {
        // What the simulator saw, for the log.
        for (const QString &line : m_Simulator->lines())
            std::fprintf(stderr, "velka-sim: %s\n", qPrintable(line));
    }
    if (m_Simulator) {
        // A clean end: no crash, no sanitizer report in the simulator.
        EXPECT_EQ(m_Simulator->quit(), 0);
        m_Simulator.reset();
    }
    KRLog::defaultLog().setLevel(m_LogLevel);
}

bool SuiteTest::barrier()
{
    const QString printed = QStringLiteral("GET_CERTIFICATE_REQUEST");
    for (int trip = 0; trip < 2; ++trip) {
        const int before = m_Simulator->count(printed);
        // The outer optional tells whether an answer came, the inner one whether it was an error.
        const auto answer = std::make_shared<std::optional<KRErrorOpt>>(); // outlives a time-out
        m_Suite->configD->getCertificate(
            [answer](const KRErrorOpt &error, const std::optional<QByteArray> &) { *answer = error; });
        if (!KRTest::waitFor([&] { return answer->has_value(); }, 30000))
            return false;
        // An error of our own side (no channel) is no answer of the daemon.
        if (const KRErrorOpt &error = **answer; error && error->domain() != KRVKErrorDomain)
            return false;
        // The count was taken before the request, so with 3 lines printed earlier this waits for
        // the fourth.
        if (!m_Simulator->waitForCount(printed, before + 1))
            return false;
    }
    return true;
}

// The predicate is called many times, so it must be harmless to repeat. The deadline is in real
// time and is checked once per pass, so a slow simulator can stretch the last pass beyond it.
bool SuiteTest::settle(const std::function<bool()> &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        if (KRTest::waitFor(predicate, 20))
            return true;
        if (m_Clock) {
            // The simulator runs beside the test clock: the clock moves on
            // once it has handled what it was sent and its answers are read,
            // so an answer it gave at once never counts as one past a limit.
            if (m_Simulator && m_Simulator->keepPace(kPaceMs)) {
                // The sync answer comes by standard output but the daemons' answers by sockets;
                // those are handled here before the clock moves.
                QCoreApplication::processEvents();
                if (predicate())
                    return true;
            }
            // Also reached when the simulator is suspended or gone, which is how a test gets to a
            // time limit. A limit of 5 takes 20 steps.
            m_Clock->advance(0.25);
        }
    }
    return true;
}

bool SuiteTest::suiteLoaded(int threats, int quarantine)
{
    return settle([&] {
        if (!m_Suite->configD->isReady() || !m_Suite->fileCheck->isConnected())
            return false;
        // Either list may still be null although the connection stands, so both are checked before
        // they are counted.
        const auto registry = m_Suite->fileCheck->threatRegistry();
        const auto entries = m_Suite->fileCheck->quarantine();
        return registry && entries && registry->count() == threats && entries->count() == quarantine;
    });
}

// Needs connectClients() first. The clients are shared, but the fakes and the notification centre
// are new at each call, so two results have nothing of those in common.
UXCoreServices SuiteTest::coreServices() const
{
    UXCoreServices services;
    services.configD = m_Suite->configD;
    services.fileCheck = m_Suite->fileCheck;
    services.adminRights = m_Suite->adminRights;
    services.configRights = m_Suite->configRights;
    services.sleepInhibitor = std::make_shared<KRFakeSleepInhibitor>();
    services.notificationCenter = std::make_shared<KRNotificationCenter>();
    services.clock = std::make_shared<KRFakeSystemClock>();
    services.agent = m_Suite->agent;
    return services;
}
