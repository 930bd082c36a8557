// velka-sim's stand-ins for trying the program's installation of a missing
// agent: the installer helper it writes (what it runs, and that it never
// replaces a file that is no stand-in), and the client that sends one
// command to a running simulator.
#include "tools/simulator/KRSimControl.h"
#include "tools/simulator/KRSimInstallerStandIn.h"
#include "tools/simulator/KRSimulator.h"

#include "tools/fakes/KRFakeAgent.h"
#include "tools/simulator/KRSimScenario.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

namespace {

// The caller passes the body alone; the shell line is put in front of it here. The file ends up
// executable by its owner alone, so a test that runs it as another user has to widen the mode
// afterwards. A failed ASSERT leaves this function, not the test that called it.
void writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A file that is missing or can't be opened reads as empty, so a comparison with expected text
// fails without a check of its own.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the helper with its words; its exit code (-1: it did not end).
int runHelper(const QString &helper, const QStringList &words)
{
    QProcess process;
    process.start(helper, words);
    // The first part catches a helper that could not be started at all, the second one that is
    // still running after 30 seconds. In that second case the QProcess goes out of scope and its
    // destructor kills the child.
    if (!process.waitForStarted() || !KRTest::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
        return -1;
    // A helper ended by a signal has no meaningful exit code, so it gives -1 as well and can't
    // pass for 0 or 2.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(KRSimInstallerStandIn, RunsTheSimulatorsCommandForTheAgentsLabelOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Folders with a space and a quote in their names: the words stay whole.
    const QString odd = dir.filePath(QStringLiteral("it's a dir"));
    ASSERT_TRUE(QDir().mkpath(odd));
    const QString simulator = QDir(odd).filePath(QStringLiteral("velka-sim"));
    const QString record = dir.filePath(QStringLiteral("words"));
    // The simulator is a script that notes its arguments one to a line, so the record shows where
    // each word began and ended. The record's path stands in single quotes in the script, which is
    // why it lies in the plain folder and not in the one with a quote in its name.
    writeScript(simulator, QStringLiteral("printf '%s\\n' \"$@\" > '%1'\n").arg(record).toUtf8());
    // None of the folders below the temporary one exist yet, so write() has to create them too.
    const QString helper = dir.filePath(QStringLiteral("prefix/libexec/velka/velka-install-agent"));
    QString error;
    ASSERT_TRUE(KRSimInstallerStandIn::write(helper, simulator, odd, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(helper).isExecutable());
    EXPECT_TRUE(KRSimInstallerStandIn::isStandIn(helper));

    EXPECT_EQ(runHelper(helper, {QStringLiteral("install"), QStringLiteral("com.velka.agent")}), 0);
    // The command is one argument although it has a space: four lines are expected, the last being
    // "agent install". Split in two it would give five.
    EXPECT_EQ(contents(record), (QStringList{QStringLiteral("--dir"), odd, QStringLiteral("--command"),
                                             QStringLiteral("agent install")}
                                     .join(u'\n') +
                                 u'\n')
                                    .toUtf8());
    // Without this the record of the accepted call would still be there, and its absence could not
    // show that a refused call ran nothing.
    QFile::remove(record);
    // Each row breaks one thing: the label is missing, the verb is another, the label is another.
    // All must end with 2, which tells a refusal from the -1 of runHelper().
    for (const QStringList &words : {QStringList{QStringLiteral("install")},
                                     QStringList{QStringLiteral("remove"), QStringLiteral("com.velka.agent")},
                                     QStringList{QStringLiteral("install"), QStringLiteral("com.other.agent")}}) {
        EXPECT_EQ(runHelper(helper, words), 2) << words.join(u' ').toStdString();
        EXPECT_FALSE(QFile::exists(record)) << "nothing run";
    }

    // Written again over its own stand-in; removed at the end.
    ASSERT_TRUE(KRSimInstallerStandIn::write(helper, simulator, dir.path(), &error)) << error.toStdString();
    KRSimInstallerStandIn::remove(helper);
    EXPECT_FALSE(QFile::exists(helper));
}

TEST(KRSimInstallerStandIn, RunAsRootForAnotherUserRunsTheSimulatorAsThatUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, as pkexec runs the helper";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The user's folder, simulator and record: theirs to write.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString simulator = dir.filePath(QStringLiteral("velka-sim"));
    const QString record = dir.filePath(QStringLiteral("who"));
    // The first command starts the record anew and the second appends, so the user's number is on
    // the first line and the group's on the second.
    writeScript(simulator, QStringLiteral("/usr/bin/id -u > '%1'; /usr/bin/id -g >> '%1'\n").arg(record).toUtf8());
    // writeScript() left the script to its owner, here root. The other user needs to read it as
    // well as execute it, since the shell opens the script as a file.
    ASSERT_TRUE(QFile::setPermissions(simulator, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                     QFileDevice::ExeOther));
    const QString helper = dir.filePath(QStringLiteral("velka-install-agent"));
    QString error;
    // The two numbers differ, so a group left as root's or swapped with the user shows in the
    // record.
    ASSERT_TRUE(KRSimInstallerStandIn::write(helper, simulator, dir.path(), 4242, 4343, &error))
        << error.toStdString();

    EXPECT_EQ(runHelper(helper, {QStringLiteral("install"), QStringLiteral("com.velka.agent")}), 0);
    EXPECT_EQ(contents(record), QByteArray("4242\n4343\n"));
}

TEST(KRSimInstallerStandIn, NeverReplacesOrRemovesAFileThatIsNoStandIn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString helper = dir.filePath(QStringLiteral("velka-install-agent"));
    writeScript(helper, "echo the suite's own\n");
    const QByteArray before = contents(helper);
    QString error;
    // The simulator's path need not exist, as the helper is never run in this test.
    EXPECT_FALSE(KRSimInstallerStandIn::write(helper, QStringLiteral("/x/velka-sim"), dir.path(), &error));
    EXPECT_TRUE(error.contains(helper)) << error.toStdString();
    KRSimInstallerStandIn::remove(helper);
    EXPECT_EQ(contents(helper), before);
}

TEST(KRSimControlClient, SendsOneCommandAndHandsOverTheReply)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    auto scenario = KRSimScenario::parse(KRSimScenario::defaultText(), &error);
    ASSERT_TRUE(scenario) << error.toStdString();
    auto simulator = KRSimulator::create(dir.path(), std::move(*scenario), nullptr);
    ASSERT_TRUE(simulator->start(&error)) << error.toStdString();
    // The handler holds a reference to the simulator, so the control is closed before the
    // simulator is stopped at the end.
    KRSimControl control([&](const QString &line) { return simulator->execute(line); }, nullptr);
    ASSERT_TRUE(control.listen(simulator->paths().control, &error)) << error.toStdString();

    // A reply and a success are told apart: "bogus" reaches the simulator and is answered, so
    // there is no failure text, yet it is not carried out. With no socket at that path there is a
    // failure text and nothing carried out.
    struct Case
    {
        const char *line;
        QString socket;
        bool answered;
        bool carriedOut;
    } cases[] = {
        {"kill agent", simulator->paths().control, true, true},
        {"bogus", simulator->paths().control, true, false},
        {"kill agent", dir.filePath(QStringLiteral("none.sock")), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Empty until the client calls back, which keeps "not yet" apart from a call with an empty
        // reply.
        std::optional<std::pair<QStringList, QString>> outcome;
        KRSimControlClient client(c.socket, QString::fromLatin1(c.line), [&](const QStringList &reply, const QString &failure) {
            outcome.emplace(reply, failure);
        });
        client.start();
        ASSERT_TRUE(KRTest::waitFor([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->second.isEmpty(), c.answered) << outcome->second.toStdString();
        EXPECT_EQ(KRSimControlClient::isCarriedOut(outcome->first), c.carriedOut);
    }
    EXPECT_FALSE(simulator->agent()->isRunning()) << "the command was carried out";
    control.close();
    simulator->stop();
}

} // namespace
