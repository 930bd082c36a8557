// The real program reads its command line before anything needs a display:
// started with no display at all, --help and --version print and end with
// 0, a bad argument says so and ends with 2, and none of them crashes.
#include "app/VelkaCommandLine.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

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
    run.finished = KRTest::waitFor([&] { return program.state() == QProcess::NotRunning; }, 30000);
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

} // namespace
