// The real program reads its command line before anything needs a display:
// started with no display at all, --help and --version print and end with
// 0, a bad argument says so and ends with 2, and none of them crashes; the
// report of a suite that does not answer says so in words, and only that,
// at once when nothing runs there.
#include "app/VelkaCommandLine.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

#include "KR/configd/KRConfigD.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct ProgramRun
{
    bool finished = false;
    bool crashed = true;
    int exitCode = -1;
    QString out;
    QString errors;
};

ProgramRun runWithoutDisplay(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VK_CONSOLE_PATH), arguments);
    ProgramRun run;
    if (!program.waitForStarted())
        return run;
    run.finished = KRTest::waitFor([&] { return program.state() == QProcess::NotRunning; }, 60000);
    if (!run.finished) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.crashed = program.exitStatus() != QProcess::NormalExit;
    run.exitCode = program.exitCode();
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.errors = QString::fromUtf8(program.readAllStandardError());
    return run;
}

// A local socket bound at the path; listening, or closed at once so that
// only its file stays (a stopped suite's). -1 when it cannot be made.
int bindSocket(const QString &socketPath, bool listening)
{
    const QByteArray path = QFile::encodeName(socketPath);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || size_t(path.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        (listening && ::listen(fd, 8) != 0)) {
        ::close(fd);
        return -1;
    }
    if (listening)
        return fd;
    ::close(fd);
    return 0;
}

TEST(ProgramCommandLine, HelpVersionAndABadOptionNeedNoDisplay)
{
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QString out;    // a part of the standard output (empty: none written)
        QString errors; // a part of the error output (empty: none written)
    };
    const QList<Case> cases{
        {{"--help"}, 0, QStringLiteral("Usage: velka"), {}},
        {{"--version"}, 0, VelkaCommandLine::versionText() + QLatin1Char('\n'), {}},
        {{"-platform", "xcb", "--version"}, 0, QStringLiteral("velka "), {}},
        {{"--bogus"}, 2, {}, QStringLiteral("velka: unknown option “--bogus” (see velka --help)")},
        {{"--report", "--timeout", "0"}, 2, {}, QStringLiteral("--timeout wants a number")},
    };
    for (const Case &c : cases) {
        const std::string label = c.arguments.join(QLatin1Char(' ')).toStdString();
        const ProgramRun run = runWithoutDisplay(c.arguments);
        ASSERT_TRUE(run.finished) << label;
        EXPECT_FALSE(run.crashed) << label << "\n" << run.errors.toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << label << "\n" << run.errors.toStdString();
        if (c.out.isEmpty()) {
            EXPECT_TRUE(run.out.isEmpty()) << label << ": " << run.out.toStdString();
        } else {
            EXPECT_TRUE(run.out.contains(c.out)) << label << ": " << run.out.toStdString();
        }
        if (c.errors.isEmpty()) {
            EXPECT_TRUE(run.errors.isEmpty()) << label << ": " << run.errors.toStdString();
        } else {
            EXPECT_TRUE(run.errors.contains(c.errors)) << label << ": " << run.errors.toStdString();
        }
    }
}

// A suite that keeps its agent's socket open and never answers (stopped or
// hung: here a socket that is listened on and never read): the report says
// in words what did not answer and within what time, on one line of the
// error output, with no log line and no code of the client's own (a
// time-out's 6 would read as the system's error 6); what was not sent
// shows as not answered.
TEST(ProgramCommandLine, TheReportOfASuiteThatDoesNotAnswerSaysWhatDidNotInWords)
{
    QTemporaryDir suite;
    ASSERT_TRUE(suite.isValid());
    const int listener = bindSocket(suite.filePath(QStringLiteral("agent.sock")), true);
    ASSERT_GE(listener, 0);

    // Longer than the clients wait for the agent's answer.
    const ProgramRun run =
        runWithoutDisplay({QStringLiteral("--report"), QStringLiteral("--suite"), suite.path(), QStringLiteral("--timeout"),
                           QString::number(KRConfigD::kAnswerWait + 1)});
    ::close(listener);
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.crashed) << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 1);
    const QStringList errors = run.errors.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), 1) << "one line, no log:\n" << run.errors.toStdString();
    EXPECT_EQ(errors.constFirst(),
              QStringLiteral("velka: the privileged agent, asked for the configuration daemon's socket, did not answer "
                             "within %1 s")
                  .arg(KRConfigD::kAnswerWait + 1))
        << run.errors.toStdString();
    for (const char *line : {"  Configuration daemon    not answered",
                             "Threats: not asked (the file checker was not reached)"})
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(line))) << line << "\n" << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("error"))) << run.out.toStdString();
}

// Nothing runs where the suite should be: no agent's socket, or one that
// nobody listens on any more (the suite killed; a connection to it is
// refused at once). The report says so at once, in words, without waiting
// for its time limit and without the system's error number.
TEST(ProgramCommandLine, TheReportOfASuiteThatIsNotRunningSaysSoAtOnce)
{
    struct Case
    {
        const char *what;
        bool socketFile; // a socket file that nobody listens on
        QString why;
    };
    const Case cases[] = {
        {"no socket", false, QStringLiteral("no socket at %1")},
        {"nobody listens", true, QStringLiteral("nobody listens at %1")},
    };
    // Far beyond the wait for its end: one that waited for it never ends in time.
    constexpr int kTimeout = 3600;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir suite;
        ASSERT_TRUE(suite.isValid());
        const QString socket = QDir(suite.path()).filePath(QStringLiteral("agent.sock"));
        if (c.socketFile) {
            ASSERT_EQ(bindSocket(socket, false), 0);
        }
        const ProgramRun run = runWithoutDisplay(
            {QStringLiteral("--report"), QStringLiteral("--suite"), suite.path(), QStringLiteral("--timeout"),
             QString::number(kTimeout)});
        ASSERT_TRUE(run.finished) << "waited for a suite that is not there";
        EXPECT_FALSE(run.crashed) << run.errors.toStdString();
        EXPECT_EQ(run.exitCode, 1);
        const QStringList errors = run.errors.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(errors.size(), 1) << run.errors.toStdString();
        EXPECT_EQ(errors.constFirst(),
                  QStringLiteral("velka: the privileged agent is not running (%1)").arg(c.why.arg(socket)));
        EXPECT_TRUE(run.out.contains(QStringLiteral("Threats: not asked (the file checker was not reached)")))
            << run.out.toStdString();
    }
}

} // namespace
