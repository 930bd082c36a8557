// The program (velka) as a process, with the environment of this test run
// (the sanitizers' options included), on the offscreen platform, in a
// runtime folder of its own where later starts look for the running one,
// and with settings and a cache of its own (configuration and cache
// folders inside it).
//
//   ProgramProcess program;
//   ASSERT_TRUE(program.start({QStringLiteral("--suite"), dir}));
//   ASSERT_TRUE(program.waitUntilUp());
//   EXPECT_EQ(ProgramProcess::startAgain(program.runtime()), 0);   // handed over, answered
//   EXPECT_EQ(program.terminate(), 0) << program.errors().toStdString();
#pragma once

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

class ProgramProcess
{
public:
    ProgramProcess() : m_Runtime(m_RuntimeFolder.path())
    {
        ::mkdir(QFile::encodeName(QDir(m_Runtime).filePath(QStringLiteral("velka"))).constData(), 0700);
    }
    ~ProgramProcess()
    {
        if (m_Process.state() != QProcess::NotRunning) {
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
    }
    ProgramProcess(const ProgramProcess &) = delete;
    ProgramProcess &operator=(const ProgramProcess &) = delete;

    // extra: variables set (or, with a null value, removed) over the run's.
    bool start(const QStringList &arguments, const QString &busAddress = QString(),
               const QList<std::pair<QString, QString>> &extra = {})
    {
        QProcessEnvironment variables = environment(m_Runtime, busAddress);
        for (const auto &[name, value] : extra) {
            if (value.isNull())
                variables.remove(name);
            else
                variables.insert(name, value);
        }
        m_Process.setProcessEnvironment(variables);
        // The signals that end it as a desktop session sends them, even when
        // this test runs where they are ignored (a background job).
        m_Process.setChildProcessModifier([] {
            for (const int signal : {SIGTERM, SIGINT, SIGHUP})
                ::signal(signal, SIG_DFL);
        });
        m_Process.start(QStringLiteral(VK_CONSOLE_PATH), arguments);
        return m_Process.waitForStarted();
    }

    // Up: it listens for later starts of the program (in the runtime
    // folder, or at the socket given).
    bool waitUntilUp(const QString &socketPath = QString())
    {
        const QString socket =
            socketPath.isEmpty() ? QDir(m_Runtime).filePath(QStringLiteral("velka/url-handler.sock")) : socketPath;
        return KRTest::waitFor([&] { return QFile::exists(socket) || m_Process.state() == QProcess::NotRunning; },
                               30000) &&
               m_Process.state() == QProcess::Running;
    }

    // SIGTERM; the exit code (-1: killed, crashed or still running after 30 s).
    int terminate() { return endWith(SIGTERM); }

    // The signal; the exit code, or -1 when it was killed (by a signal:
    // killedBy()), crashed or still runs after 30 s (running()).
    int endWith(int signal)
    {
        ::kill(pid_t(m_Process.processId()), signal);
        if (!KRTest::waitFor([&] { return m_Process.state() == QProcess::NotRunning; }, 30000))
            return -1;
        m_Errors = m_Process.readAllStandardError();
        return m_Process.exitStatus() == QProcess::NormalExit ? m_Process.exitCode() : -1;
    }
    // It ended killed by that signal.
    bool killedBy(int signal) const
    {
        return m_Process.state() == QProcess::NotRunning && m_Process.exitStatus() == QProcess::CrashExit
            && m_Process.exitCode() == signal;
    }

    bool running() const { return m_Process.state() == QProcess::Running; }
    qint64 processId() const { return m_Process.processId(); }
    const QString &runtime() const { return m_Runtime; }
    // What it wrote on the error output (once it ended).
    const QByteArray &errors() const { return m_Errors; }

    // velka started again with the runtime folder, as a launcher starts it:
    // it hands the arguments to the running program and ends. Its exit code
    // (0: the running one answered; -1: no end within 30 s). The loop of
    // this process runs meanwhile (it may be the running program).
    static int startAgain(const QString &runtime, const QStringList &arguments = {}, QString *errors = nullptr)
    {
        QProcess second;
        second.setProcessEnvironment(environment(runtime, QString()));
        second.start(QStringLiteral(VK_CONSOLE_PATH), arguments);
        if (!second.waitForStarted())
            return -1;
        if (!KRTest::waitFor([&] { return second.state() == QProcess::NotRunning; }, 30000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        if (errors)
            *errors = QString::fromUtf8(second.readAllStandardError());
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

private:
    static QProcessEnvironment environment(const QString &runtime, const QString &busAddress)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(runtime).filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(runtime).filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!busAddress.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        return environment;
    }

    QTemporaryDir m_RuntimeFolder;
    QString m_Runtime;
    QProcess m_Process;
    QByteArray m_Errors;
};

// Whether a sanitizer reported something on the error output.
inline bool sanitizerReported(const QByteArray &errors)
{
    return errors.contains("AddressSanitizer") || errors.contains("LeakSanitizer") ||
           errors.contains("runtime error:") || errors.contains("malloc_") || errors.contains("double free");
}
