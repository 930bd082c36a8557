// velka-sim's command line: --check checks the file it names, words that
// no option takes are refused, and so is a pace out of its range.
#include "tools/simulator/KRSimScenario.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct SimulatorRun
{
    int exitCode = -1;
    QString output;
    QString error;
};

SimulatorRun runSimulator(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VK_SIMULATOR_PATH), arguments);
    SimulatorRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.error = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(VelkaSimCheck, ChecksTheFileNamedAndRefusesStrayWords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sound = dir.filePath(QStringLiteral("sound.scenario"));
    const QString garbage = dir.filePath(QStringLiteral("garbage.scenario"));
    {
        QFile file(sound);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(KRSimScenario::defaultText().toUtf8().replace("title: \"Typical installation\"", "title: \"Checked here\""));
        QFile bad(garbage);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("this is { not a scenario\n");
    }
    const struct
    {
        QStringList arguments;
        int exitCode;
        const char *said; // in the output for 0, in the error output otherwise
    } cases[] = {
        {{QStringLiteral("--check"), sound}, 0, "scenario \"Checked here\""},
        {{QStringLiteral("--scenario"), sound, QStringLiteral("--check")}, 0, "scenario \"Checked here\""},
        {{QStringLiteral("--check"), garbage}, 2, "garbage.scenario"},
        {{QStringLiteral("--check"), dir.filePath(QStringLiteral("missing"))}, 2, "missing"},
        {{QStringLiteral("--check")}, 2, "--check needs the scenario file"},
        {{QStringLiteral("--check"), sound, garbage}, 2, "--check takes one file"},
        {{QStringLiteral("--scenario"), sound, QStringLiteral("--check"), garbage}, 2, "name the file once"},
        {{QStringLiteral("--print-default-scenario"), QStringLiteral("stray")}, 2, "unexpected argument: stray"},
        {{QStringLiteral("--dir"), dir.path(), QStringLiteral("one"), QStringLiteral("two")}, 2,
         "unexpected arguments: one two"},
        {{QStringLiteral("--dir"), dir.path(), QStringLiteral("--pace"), QStringLiteral("-1")}, 2,
         "--pace is 0 to 3600 seconds: -1"},
        {{QStringLiteral("--dir"), dir.path(), QStringLiteral("--strict"), QStringLiteral("--pace"),
          QStringLiteral("soon")},
         2, "--pace is 0 to 3600 seconds: soon"},
        {{QStringLiteral("--help")}, 0, "--strict"},
        {{QStringLiteral("--help")}, 0, "--pace <SECONDS>"},
    };
    for (const auto &c : cases) {
        const SimulatorRun run = runSimulator(c.arguments);
        const QString label = c.arguments.join(QLatin1Char(' '));
        EXPECT_EQ(run.exitCode, c.exitCode) << label.toStdString() << "\n" << run.error.toStdString();
        const QString &said = c.exitCode == 0 ? run.output : run.error;
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << label.toStdString() << "\n" << said.toStdString();
        if (c.exitCode != 0) {
            EXPECT_FALSE(run.output.contains(QStringLiteral("scenario \""))) << label.toStdString();
        }
    }
}

// --strict and --pace reach the daemons: status says so.
TEST(VelkaSimCheck, StrictAndPaceAreTakenFromTheCommandLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess simulator;
    simulator.start(QStringLiteral(VK_SIMULATOR_PATH), {QStringLiteral("--dir"), dir.path(), QStringLiteral("--no-stdin"),
                                                        QStringLiteral("--strict"), QStringLiteral("--pace"),
                                                        QStringLiteral("2.5")});
    QByteArray output;
    for (int i = 0; i < 600 && !output.contains("# ready"); ++i) {
        simulator.waitForReadyRead(100);
        output += simulator.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains("# ready")) << output.toStdString();
    const SimulatorRun status = runSimulator({QStringLiteral("--dir"), dir.path(), QStringLiteral("--command"),
                                              QStringLiteral("status")});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.output.contains(QStringLiteral("  strict: only the requests the program relies on are answered")))
        << status.output.toStdString();
    EXPECT_TRUE(status.output.contains(QStringLiteral("  pace: the first list of each subscription comes 2.5 s late")));
    runSimulator({QStringLiteral("--dir"), dir.path(), QStringLiteral("--command"), QStringLiteral("quit")});
    if (!simulator.waitForFinished(30000))
        simulator.kill();
    simulator.waitForFinished(5000);
}

} // namespace
