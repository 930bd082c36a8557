// The simulated suite as a separate process (velka-sim), and the fixture
// that connects this process's clients to it.
#pragma once

#include "KR/agent/KRVelkaAgentConnection.h"
#include "app/KRSuiteClients.h"
#include "UX/application/UXCore.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

class KRFakeScheduler;
class KRMountObserver;

// velka-sim in a directory: its output lines, and commands on its standard input.
class SimulatorProcess
{
public:
    explicit SimulatorProcess(QString directory, QStringList arguments = {});
    ~SimulatorProcess();

    // Starts it and waits for "# ready".
    bool start(int timeoutMs = 30000);
    // Sends a command; its reply lines (detail lines, then "ok ..." or
    // "error: ..."), or nothing when no reply came in time.
    QStringList command(const QString &line, int timeoutMs = 30000);
    // The last line of the reply.
    QString reply(const QString &line);
    // Waits at most timeoutMs until it has handled all it was sent before
    // (its answer to `sync`, which lines() leaves out). One that has not
    // answered the last such question (stopped) is not waited for again
    // until it does. False when it was not heard.
    bool keepPace(int timeoutMs);
    // A figure of a daemon's line in its status (agent, configd, fcheck:
    // "connections"; fcheck also "scans", "threats", "quarantine"), or -1.
    int figure(const char *daemon, const char *name);
    // Lines written so far that contain the text.
    int count(const QString &text) const;
    bool waitForCount(const QString &text, int count, int timeoutMs = 30000);
    const QStringList &lines() const { return m_Lines; }
    // The administrator it knows and that one's password, as it printed
    // them at its start; none before.
    struct Administrator
    {
        QString name;
        QString password;
    };
    std::optional<Administrator> administrator() const;
    // Its process id (0 when it does not run): for signals such as SIGSTOP.
    qint64 processId() const { return m_Process.processId(); }
    // Stops it (SIGSTOP: its sockets stay open, it answers nothing) and lets
    // it go on (SIGCONT). Stopped, it is not waited for to keep pace.
    bool suspend();
    bool resume();
    // Ends it with `quit`; its exit code (-1: it had to be killed, or crashed).
    int quit(int timeoutMs = 30000);

private:
    void read();

    QString m_Directory;
    QStringList m_Arguments;
    QProcess m_Process;
    QByteArray m_Buffer;
    QStringList m_Lines;
    int m_SyncsUnanswered = 0;
    bool m_Suspended = false;
};

// Descriptors open in this process.
int openDescriptorCount();

// A simulator in a directory of its own and the clients connected to it.
class SuiteTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The clients' timers on a test clock that settle() advances; before connectClients().
    void useFakeClock();
    // Starts the clients; volumes: their observer of mounted volumes (the
    // system's when null).
    void connectClients(std::shared_ptr<KRMountObserver> volumes = nullptr);
    // Waits (advancing the test clock, when there is one) until the predicate holds.
    bool settle(const std::function<bool()> &predicate, int timeoutMs = 30000);
    // Returns once the configuration daemon has read everything the client
    // sent before and the client has taken in what the daemon sent before
    // (two round trips of a certificate request, each printed by the
    // simulator): checks that nothing was sent or answered again come after it.
    [[nodiscard]] bool barrier();
    // Both daemons reached, threats and quarantine as the default scenario has them.
    bool suiteLoaded(int threats = 3, int quarantine = 1);
    // The application core's services over the clients: the suite's daemons
    // and agent, with a fake sleep inhibitor and clock and a notification
    // centre of their own.
    UXCoreServices coreServices() const;

    QTemporaryDir m_Dir;
    std::unique_ptr<SimulatorProcess> m_Simulator;
    std::unique_ptr<KRFakeScheduler> m_Clock; // outlives the clients
    std::shared_ptr<KRSuiteClients> m_Suite;
    unsigned m_LogLevel = 0;
};
