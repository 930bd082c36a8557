// The simulator in this process: what the daemons hold after the scenario,
// what the commands change, the request lines, the update runs, and the
// control socket and standard input.
#include "tools/simulator/KRSimCommand.h"
#include "tools/simulator/KRSimControl.h"
#include "tools/simulator/KRSimulator.h"

#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include "KRBuildInfo.h"
#include "KR/configd/KRComponents.h"
#include "KR/vk/NSError+KRComponent.h"

#include "KR/configd/KRVelkaVersion.h"
#include "KR/configd/KRVersionFile.h"
#include "platform/KRKernelModules.h"
#include "schema/fcheck_client_ipc.pb.h"
#include "KR/agent/KRAgentSocket.h"
#include "platform/KRFakeScheduler.h"
#include "schema/agent_ipc.pb.h"
#include "schema/configd_public_ipc.pb.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"
#include "schema/hqconnection.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/mac_gui_config.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WirePeer.h"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <cerrno>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Request = vk::Public2ConfigdMessage;
using Answer = vk::Configd2PublicMessage;

// A scenario whose update runs without waiting.
constexpr const char *kFastScenario = R"(
title: "fast"
start_delay: 0
component { app: APP_MAC_SENTRA config { [vk.mac_sentra_config] { start: true } } }
component { app: APP_MAC_FIREWALL config { [vk.mac_firewall_config] { enabled: true gated_enabled: true } } }
component { app: APP_GATED }
component { app: APP_MAC_GUI config { [vk.mac_gui_config] { check_archives: true } } }
component { app: APP_FILE_CHECK }
update {
  last_success_ago: 60
  step { delay: 0 stage: CHECKING }
  step { delay: 1 stage: DOWNLOADING download { files_to_process: 2 files_processed: 1 bytes_to_process: 10 bytes_processed: 5 } }
  finish_delay: 1
  updated_file: "base.vdb"
}
threat { path: "/home/u/a" }
quarantine { path: "/home/u/q" }
event { name: "quiet" description: "x" config { app: APP_MAC_GUI [vk.mac_gui_config] { check_emails: true } } }
)";

// A bare peer of one daemon: sends envelopes, collects the answers.
template <class In>
using RawClient = KRTest::WirePeer<In>;

// Leaves every field but the tag unset. Tests fill in what a request needs before sending: a uid
// for GET_FCHECK_REQUEST, an app for the configuration requests, a token for those that change
// something.
Request request(Request::MessageTag tag)
{
    Request message;
    message.set_tag(tag);
    return message;
}

// Sends a certificate request and waits for its answer: the daemon answers in
// order, so everything it sent before has arrived by then. The answer is
// taken off the list again.
bool barrier(RawClient<Answer> &client)
{
    // Goes by the tag alone, so a test that uses barrier() must not itself wait for a certificate
    // answer: that one would satisfy the barrier too early and be removed with it.
    const auto isAnswer = [](const Answer &answer) { return answer.tag() == Answer::GET_CERTIFICATE_RESPONSE; };
    client.send(request(Request::GET_CERTIFICATE_REQUEST));
    // A timeout gives false, so callers wrap the call in ASSERT_TRUE: checks after a barrier that
    // did not complete would say nothing about what the daemon had left unsent.
    if (!KRTest::waitFor([&] { return std::any_of(client.received.cbegin(), client.received.cend(), isAnswer); }))
        return false;
    // Tests address answers by position and count them, as in client.received.at(3), so the
    // barrier must leave the list as if it had not been there.
    client.received.removeIf(isAnswer);
    return true;
}

// One suite in a temporary directory of its own, driven by a hand-moved clock. The clock is not
// passed to the simulator, yet advancing it is what makes the suite's timed work come due. Output
// gathers the lines the simulator writes by itself, while the replies to commands are return
// values and do not land there.
struct KRSimulatorTest : ::testing::Test
{
    QTemporaryDir dir;
    KRFakeScheduler clock;
    QStringList output;
    std::shared_ptr<KRSimulator> simulator;

    // A null text means the built-in scenario, and any other text is parsed. The return type has
    // to stay void, because the ASSERT macros leave the function with a plain return.
    void start(const char *scenarioText = nullptr)
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        // The default scenario is wrapped in an optional so that both branches have one type. A
        // text that does not parse gives an empty optional and fills the error, which the next
        // assertion prints.
        auto scenario = scenarioText ? KRSimScenario::parse(QString::fromUtf8(scenarioText), &error)
                                     : std::optional(KRSimScenario::defaultScenario());
        ASSERT_TRUE(scenario) << error.toStdString();
        // The callback holds the fixture's address and appends to output, so the simulator must be
        // gone before the fixture is. TearDown sees to that. The scenario is moved out here and
        // must not be read again from the local variable.
        simulator = KRSimulator::create(dir.path(), std::move(*scenario), [this](const QString &line) { output << line; });
        ASSERT_TRUE(simulator->start(&error)) << error.toStdString();
    }

    // Stops the suite before dropping it, then lets queued events run while the directory and the
    // clock still exist. The simulator may be null when a test ended before start(), and it may
    // already be stopped, as after the burst test, so stopping twice has to work.
    void TearDown() override
    {
        if (simulator)
            simulator->stop();
        simulator.reset();
        KRTest::drainEvents();
    }

    // Runs a command line directly, without the control socket, and returns all lines of the
    // reply.
    QStringList run(const char *line) { return simulator->execute(QString::fromUtf8(line)); }
    // The verdict of a command is the last line of its reply, starting with ok or error:, whatever
    // detail lines came before it. An empty command has no reply at all and gives an empty string.
    QString last(const char *line)
    {
        const QStringList reply = run(line);
        return reply.isEmpty() ? QString() : reply.last();
    }
    // Looks for a part of a line in everything written since the test began. To assert that
    // something was not written after a certain moment, clear output first, as the firewall test
    // does before its refused request.
    bool printed(const QString &text) const
    {
        for (const QString &line : output) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
};

TEST_F(KRSimulatorTest, DaemonsHoldTheScenario)
{
    // Without an argument this runs the built-in scenario. The counts checked below, three threats
    // and one quarantine entry, are what other tests build on: the next threat they add is number
    // 4 and the next entry quarantine-2.
    start();
    for (const QString &path : {simulator->paths().agent, simulator->paths().configd, simulator->paths().fcheck})
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(simulator->agent()->isRunning());
    EXPECT_TRUE(simulator->configd()->isRunning());
    EXPECT_TRUE(simulator->fileCheck()->isRunning());

    const auto sentra = simulator->configd()->config(vk::APP_MAC_SENTRA);
    ASSERT_TRUE(sentra);
    EXPECT_TRUE(sentra->GetExtension(vk::mac_sentra_config).start());
    const auto info = simulator->configd()->info(vk::APP_MAC_SENTRA);
    ASSERT_TRUE(info);
    // A component that simply runs carries none of the three marks. The commands set them later:
    // stopping gives a switch-off time, starting a switch-on time, and exiting an exit code.
    EXPECT_FALSE(info->has_switch_off_time() || info->has_switch_on_time() || info->has_exit_code());
    EXPECT_EQ(simulator->fileCheck()->threats().size(), 3);
    ASSERT_EQ(simulator->fileCheck()->quarantineEntries().size(), 1);
    EXPECT_EQ(simulator->fileCheck()->quarantineEntries().front().entry_id(), "quarantine-1");

    // The agent names the configuration daemon; the configuration daemon the file checker.
    vk::AgentRequest socketPath;
    socketPath.set_serial(1);
    socketPath.set_operation(vk::AgentRequest::GET_PUBLIC_CHANNEL_SOCKET_PATH);
    // The request is handed straight to the agent, without its socket, so the caller's identity
    // that a connection would supply is given by hand. Several answers may come back, and the
    // tests read the last one.
    const auto agentAnswer = simulator->agent()->handle(socketPath, KRAgentPeer{getpid(), getuid(), getgid()});
    ASSERT_FALSE(agentAnswer.empty());
    EXPECT_EQ(QString::fromStdString(agentAnswer.back().text()), simulator->paths().configd);

    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    Request fcheck = request(Request::GET_FCHECK_REQUEST);
    // The file checker is asked for on behalf of a user, here the one running the test. The path
    // in the answer must be the socket this suite serves in its own directory.
    fcheck.set_uid(getuid());
    client.send(fcheck);
    ASSERT_TRUE(KRTest::waitFor([&] { return !client.received.isEmpty(); }));
    EXPECT_EQ(QString::fromStdString(client.received.front().socket_path()), simulator->paths().fcheck);
}

// Each component that the default scenario runs and that needs a kernel
// module has it allowed and loaded, so it can be switched off and on again;
// help names what to type for each state, the scenario's events and scans.
TEST_F(KRSimulatorTest, TheDefaultScenarioAgreesWithItselfAndHelpNamesEveryState)
{
    start();
    // The second path names a file the test does not create, so the modules found can come only
    // from the simulator's own list and not from the machine running the test.
    const KRLinuxKernelModules modules(simulator->paths().kernelModules, dir.filePath(QStringLiteral("none")));
    const QStringList loaded = modules.loadedModules().keys();
    for (const int application : {int(vk::APP_MAC_SENTRA), int(vk::APP_GATED), int(vk::APP_MAC_FIREWALL)}) {
        SCOPED_TRACE(application);
        // The optional is dereferenced unchecked, which holds for these three components. Others
        // have no extension: the module command refuses update for that reason.
        const QString module = *KRSimCommand::kernelExtensionOf(application);
        vk::AgentRequest question;
        question.set_serial(7);
        question.set_operation(vk::AgentRequest::IS_KERNEL_EXTENSION_ALLOWED);
        question.set_name(module.toStdString());
        const auto answers = simulator->agent()->handle(question, KRAgentPeer{getpid(), getuid(), getgid()});
        ASSERT_FALSE(answers.empty());
        // Being allowed and being loaded are two separate facts, kept in different places: the
        // agent answers the first, the module list file shows the second. Both must hold for a
        // component to be switched off and on again.
        EXPECT_TRUE(answers.back().allowed());
        EXPECT_TRUE(loaded.contains(module));
    }
    // Three components but two modules, since the web monitor and the firewall share
    // VelkaNetMonitor.
    EXPECT_TRUE(run("status").join(u'\n').contains(QStringLiteral(
        "kernel-extensions allowed=com.velka.kext.VelkaMonitor,com.velka.kext.VelkaNetMonitor "
        "loaded=com.velka.kext.VelkaMonitor,com.velka.kext.VelkaNetMonitor")));

    // Help is checked against the scenario itself rather than a fixed list, so an event or scan
    // added to the default scenario must show up in the help text too.
    const QString help = run("help").join(u'\n');
    for (const auto &event : simulator->scenario().source().event())
        EXPECT_TRUE(help.contains(QStringLiteral("event ") + QString::fromStdString(event.name())));
    for (const auto &scan : simulator->scenario().source().scan())
        EXPECT_TRUE(help.contains(QString::fromStdString(scan.name())));
    for (const char *state : {"a component that crashed", "the kernel module refused", "a daemon gone",
                              "threats the scan neutralizes itself", "a scan whose action fails",
                              "a scan waiting in the queue", "virus bases out of date",
                              "an older agent installed anew", "a missing agent installed", "a missing agent awaited"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(state))) << state;
    // The older agent's recipe names a version the program reads, older than its own.
    const QString older = QStringLiteral("agent version 0.1.0.202001011");
    EXPECT_TRUE(help.contains(older));
    // Takes the text from the third word on, counting from zero: "agent version 0.1.0.202001011"
    // gives "0.1.0.202001011". Changing the recipe's wording in front of the version would break
    // this cut.
    const auto olderVersion = KRVelkaVersion::create(older.section(u' ', 2));
    const auto ours = KRVelkaVersion::create(QStringLiteral(KR_APPLICATION_BUNDLE_VERSION));
    ASSERT_TRUE(olderVersion && ours);
    // The recipe is useful only while its version is below the build's own. Otherwise the program
    // would not see the agent as older.
    EXPECT_TRUE(olderVersion->isLessThan(&*ours));

    // The scan whose action fails: a fourth threat, quarantining it is refused.
    EXPECT_EQ(last("scan one-fails"), QStringLiteral("ok the next scan runs \"one-fails\""));
}

TEST_F(KRSimulatorTest, RefusesWhatItCannotServe)
{
    // Checked here because this test builds its own simulators in the directory before it calls
    // start(), which has the usual check.
    ASSERT_TRUE(dir.isValid());
    QString error;
    // A Unix socket address on Linux has room for 108 bytes, terminator included. Ninety
    // characters on top of the temporary directory's path, with a socket's file name still to
    // follow, do not fit.
    const QString deep = dir.filePath(QString(90, u'd'));
    auto tooLong = KRSimulator::create(deep, KRSimScenario::defaultScenario(), nullptr);
    EXPECT_FALSE(tooLong->start(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("socket path too long"))) << error.toStdString();
    // The length is judged before anything is created, so a refused start leaves no directory
    // behind.
    EXPECT_FALSE(QFile::exists(deep));

    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path names an ordinary file, so no directory can be made there. The wording of the error
    // is left open and only its presence is checked.
    auto notADirectory = KRSimulator::create(blocker.fileName(), KRSimScenario::defaultScenario(), nullptr);
    EXPECT_FALSE(notADirectory->start(&error));
    EXPECT_FALSE(error.isEmpty());

    // Commands may be given to a simulator whose start failed. They are answered with an error and
    // do not touch daemons that are not there.
    EXPECT_EQ(notADirectory->execute(QStringLiteral("status")),
              QStringList{QStringLiteral("error: the simulator is not running")});

    // A directory where a suite already runs is left to it.
    start();
    // The running suite is noticed by its agent socket, the path the error names. The refused
    // start must not remove or replace the socket files, or clients of the first suite would lose
    // it, hence the two checks after the error.
    auto second = KRSimulator::create(dir.path(), KRSimScenario::defaultScenario(), nullptr);
    EXPECT_FALSE(second->start(&error));
    EXPECT_EQ(error, QStringLiteral("something already listens on %1").arg(simulator->paths().agent));
    EXPECT_TRUE(simulator->configd()->isRunning());
    EXPECT_TRUE(QFile::exists(simulator->paths().configd));
}

TEST_F(KRSimulatorTest, CommandsChangeTheDaemons)
{
    start();
    // Both pointers are taken once and used through the kills and restarts below: a restart brings
    // the same object back to life, so threats, configuration and pointers survive it.
    auto configd = simulator->configd();
    auto fcheck = simulator->fileCheck();

    EXPECT_EQ(last("stop sentra"), QStringLiteral("ok sentra stopped"));
    // Stopping shows in two places that have to agree: the component's info, which gets a
    // switch-off time, and its configuration, where the start flag goes off.
    EXPECT_TRUE(configd->info(vk::APP_MAC_SENTRA)->has_switch_off_time());
    EXPECT_FALSE(configd->config(vk::APP_MAC_SENTRA)->GetExtension(vk::mac_sentra_config).start());
    EXPECT_EQ(last("start sentra"), QStringLiteral("ok sentra starting"));
    EXPECT_TRUE(configd->info(vk::APP_MAC_SENTRA)->has_switch_on_time());
    EXPECT_TRUE(configd->config(vk::APP_MAC_SENTRA)->GetExtension(vk::mac_sentra_config).start());
    // The web monitor's switch is a flag of the firewall's configuration.
    EXPECT_EQ(last("stop gate"), QStringLiteral("ok gate stopped"));
    // Only gated_enabled goes off. The firewall's own enabled flag stays on, so stopping the web
    // monitor does not stop the firewall that shares its configuration.
    EXPECT_FALSE(configd->config(vk::APP_MAC_FIREWALL)->GetExtension(vk::mac_firewall_config).gated_enabled());
    EXPECT_TRUE(configd->config(vk::APP_MAC_FIREWALL)->GetExtension(vk::mac_firewall_config).enabled());

    EXPECT_EQ(last("exit firewall EC_IO_ERROR"), QStringLiteral("ok firewall exited with EC_IO_ERROR"));
    EXPECT_EQ(configd->info(vk::APP_MAC_FIREWALL)->exit_code(), vk::EC_IO_ERROR);

    // Read before the change, because the earlier commands may have raised it. One config command
    // must raise it by exactly one.
    const quint32 revision = configd->configRevision(vk::APP_MAC_GUI);
    EXPECT_EQ(last("config gui { check_archives: false }"),
              QStringLiteral("ok gui configuration revision %1").arg(revision + 1));
    const auto gui = configd->config(vk::APP_MAC_GUI)->GetExtension(vk::mac_gui_config);
    EXPECT_FALSE(gui.check_archives());
    EXPECT_TRUE(gui.check_emails()); // merged: the rest stays

    // A killed file checker is gone, and the configuration daemon says so;
    // restarted, it is a new process.
    const int pid = configd->info(vk::APP_FILE_CHECK)->pid();
    EXPECT_EQ(last("kill fcheck"), QStringLiteral("ok fcheck killed"));
    EXPECT_FALSE(fcheck->isRunning());
    // The socket file goes with the process, so a client that tries to connect finds nothing, as
    // with a real daemon that is gone.
    EXPECT_FALSE(QFile::exists(simulator->paths().fcheck));
    EXPECT_TRUE(configd->info(vk::APP_FILE_CHECK)->has_exit_code());
    EXPECT_EQ(last("restart fcheck"), QStringLiteral("ok fcheck restarted"));
    EXPECT_TRUE(fcheck->isRunning());
    EXPECT_FALSE(configd->info(vk::APP_FILE_CHECK)->has_exit_code());
    EXPECT_EQ(configd->info(vk::APP_FILE_CHECK)->pid(), pid + 1);
    EXPECT_EQ(fcheck->threats().size(), 3); // kept across the restart

    EXPECT_EQ(last("kill configd"), QStringLiteral("ok configd killed"));
    EXPECT_FALSE(configd->isRunning());
    EXPECT_EQ(last("restart configd"), QStringLiteral("ok configd restarted"));
    EXPECT_TRUE(configd->isRunning());
    EXPECT_EQ(last("kill agent"), QStringLiteral("ok agent killed"));
    EXPECT_FALSE(simulator->agent()->isRunning());
    EXPECT_EQ(last("restart agent"), QStringLiteral("ok agent restarted"));
    EXPECT_TRUE(simulator->agent()->isRunning());

    // The agent's version and failures, for the program's installation road.
    EXPECT_EQ(last("agent version 0.9.0.202001011"), QStringLiteral("ok agent reports version 0.9.0.202001011"));
    vk::AgentRequest version;
    version.set_operation(vk::AgentRequest::GET_VERSION);
    // Neither a serial nor a caller's identity is given: the version is told to anyone who asks.
    // The same request serves for the checks below.
    EXPECT_EQ(simulator->agent()->handle(version, {}).back().text(), "0.9.0.202001011");
    // Muted, as a stopped agent: nothing is answered until it is unmuted.
    EXPECT_EQ(last("mute agent"), QStringLiteral("ok agent muted"));
    EXPECT_TRUE(run("status").contains(QStringLiteral("  agent muted: answers nothing")));
    // Being muted shows as an empty list of answers, not as an error, so back() must not be called
    // on it.
    EXPECT_TRUE(simulator->agent()->handle(version, {}).empty());
    EXPECT_EQ(last("unmute agent"), QStringLiteral("ok agent unmuted"));
    EXPECT_EQ(simulator->agent()->handle(version, {}).back().text(), "0.9.0.202001011");
    EXPECT_EQ(last("agent fail deploy"), QStringLiteral("ok agent fails deploy"));
    vk::AgentRequest deploy;
    deploy.set_operation(vk::AgentRequest::DEPLOY_BUNDLE);
    // The deploy request carries no authorization at all. The scripted failure has to win over the
    // check of rights, otherwise the error would speak of missing rights and the script could not
    // be told from it.
    const KRErrorOpt failure = KRAgentSocket::errorOf(simulator->agent()->handle(deploy, {}).back());
    ASSERT_TRUE(failure);
    // The agent's errors carry a system error number on top of 100000. With EIO being 5 on Linux,
    // the code expected here is 100005.
    EXPECT_EQ(failure->code(), 100000 + EIO) << "the scripted failure, not a missing right";
    EXPECT_EQ(last("agent succeed deploy"), QStringLiteral("ok agent carries out deploy"));
    // Only deploy and remove can be made to fail. Install is a command of its own and takes no
    // further word, so this line and the next get the same usage text.
    EXPECT_EQ(last("agent fail install"),
              QStringLiteral("error: usage: agent version <version> | agent install | agent fail|succeed deploy|remove"));
    EXPECT_EQ(last("agent install now"),
              QStringLiteral("error: usage: agent version <version> | agent install | agent fail|succeed deploy|remove"));
    // Installed anew, as the suite's installer would: running, with this build's version.
    EXPECT_EQ(last("kill agent"), QStringLiteral("ok agent killed"));
    // Installing also ends the pretended version 0.9.0.202001011 set above, which a plain restart
    // is not shown to do. The version request after it must give the build's own number.
    EXPECT_EQ(last("agent install"), QStringLiteral("ok agent installed, version " KR_APPLICATION_BUNDLE_VERSION));
    EXPECT_TRUE(simulator->agent()->isRunning());
    EXPECT_EQ(simulator->agent()->handle(version, {}).back().text(), KR_APPLICATION_BUNDLE_VERSION);

    // The number follows the three threats of the default scenario. The second word is the name of
    // the virus, which the next check reads from the threat's report.
    EXPECT_EQ(last("threat /home/u/new.bin Worm.X"), QStringLiteral("ok threat 4"));
    EXPECT_EQ(fcheck->threat(4)->report().virus(0).name(), "Worm.X");
    EXPECT_EQ(last("quarantine /home/u/q.bin"), QStringLiteral("ok quarantine entry quarantine-2"));
    EXPECT_EQ(fcheck->quarantineEntries().size(), 2);

    // Choosing a scan only sets what the next one will run. No scan starts here, and an unknown
    // name is refused by quoting it.
    EXPECT_EQ(last("scan clean"), QStringLiteral("ok the next scan runs \"clean\""));
    EXPECT_EQ(last("scan nope"), QStringLiteral("error: the scenario has no scan \"nope\""));
    EXPECT_EQ(last("event nope"), QStringLiteral("error: the scenario has no event \"nope\""));
    EXPECT_EQ(last("event admin-message"), QStringLiteral("ok event admin-message"));
    EXPECT_EQ(last("frobnicate"), QStringLiteral("error: unknown command \"frobnicate\" (help lists them)"));
    EXPECT_TRUE(run("").isEmpty());

    const QStringList status = run("status");
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.last(), QStringLiteral("ok"));
    // The count is zero because this test talks to the daemons through the simulator alone and
    // opens no connection. The two leading spaces are part of the line, since contains() on a list
    // compares whole lines.
    EXPECT_TRUE(status.contains(QStringLiteral("  configd running connections=0 socket=%1").arg(simulator->paths().configd)));
    EXPECT_TRUE(status.join(u'\n').contains(QStringLiteral("component sentra (APP_MAC_SENTRA) starting")));

    bool quit = false;
    KRSubscriptions subscriptions;
    subscriptions.add(simulator->quitSignal().subscribe([&] { quit = true; }));
    EXPECT_EQ(last("quit"), QStringLiteral("ok bye"));
    // The quit signal comes after the command has returned, so whoever gave the command can still
    // pass on the reply before the program ends.
    EXPECT_FALSE(quit); // on a later turn
    EXPECT_TRUE(KRTest::waitFor([&] { return quit; }));
}

TEST_F(KRSimulatorTest, BurstsRepeatACommandAtItsInterval)
{
    start();
    auto fcheck = simulator->fileCheck();
    // The counts below are relative to this number, so the test does not depend on how many
    // threats the scenario brings.
    const auto before = fcheck->threats().size();
    // With an interval of 0 all repetitions run before the command returns. The count is therefore
    // checked without moving the clock.
    EXPECT_EQ(last("burst 50 0 threat /home/u/burst-%n.bin"), QStringLiteral("ok burst of 50 every 0 s"));
    EXPECT_EQ(fcheck->threats().size(), before + 50) << "all at once";

    // The first repetition runs at once and the others 2 s apart, at 2 s and at 4 s. The count
    // goes from 50 to 51 now, stays there at 1.9 s, is 52 at 2.0 s and 53 at 4.0 s.
    EXPECT_EQ(last("burst 3 2 threat /home/u/slow-%n.bin Worm.%n"), QStringLiteral("ok burst of 3 every 2 s"));
    EXPECT_EQ(fcheck->threats().size(), before + 51);
    clock.advance(1.9);
    EXPECT_EQ(fcheck->threats().size(), before + 51);
    clock.advance(0.1);
    EXPECT_EQ(fcheck->threats().size(), before + 52);
    clock.advance(2);
    EXPECT_EQ(fcheck->threats().size(), before + 53);
    clock.advance(10);
    EXPECT_EQ(fcheck->threats().size(), before + 53) << "three and no more";
    bool named = false;
    // The number replaces every %n in the line, not just the first: the third repetition has both
    // the path slow-3.bin and the name Worm.3. Numbering starts at 1.
    for (const auto &threat : fcheck->threats())
        named = named || (threat.report().object() == "/home/u/slow-3.bin" && threat.report().virus(0).name() == "Worm.3");
    EXPECT_TRUE(named) << "%n is the repetition's number";

    EXPECT_EQ(last("burst 2 0 download http://x/%n"), QStringLiteral("ok burst of 2 every 0 s"));
    // Stopped by the test itself, and TearDown will stop it again. A burst must be refused like
    // any other command once the daemons are gone.
    simulator->stop();
    EXPECT_EQ(last("burst 2 0 download http://x/%n"), QStringLiteral("error: the simulator is not running"));
}

TEST_F(KRSimulatorTest, WritesOneLinePerRequestWithoutSecrets)
{
    start();
    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    Request subscribe = request(Request::SUBSCRIBE_TO_CONFIG);
    subscribe.set_app(vk::APP_MAC_SENTRA);
    client.send(subscribe);
    Request connect = request(Request::CONNECT_TO_HQ_REQUEST);
    connect.mutable_hq_data()->set_server("hq.example");
    connect.mutable_hq_data()->set_login("station-7");
    // Two kinds of secret, hidden in two ways: the password's field is printed with stars in place
    // of its value, while the token is reduced to the mark +token, which tells that one was sent.
    connect.mutable_hq_data()->set_password("s3cret-pass");
    connect.set_token("token-bytes-secret");
    client.send(connect);
    // The lines are written as the daemon reads the requests, so the test waits for the output and
    // not for the answers.
    ASSERT_TRUE(KRTest::waitFor([&] { return output.size() >= 2; }));
    EXPECT_EQ(output.at(0), QStringLiteral("configd[1] SUBSCRIBE_TO_CONFIG app: APP_MAC_SENTRA"));
    EXPECT_EQ(output.at(1), QStringLiteral("configd[1] CONNECT_TO_HQ_REQUEST hq_data { server: \"hq.example\" login: "
                                           "\"station-7\" password: \"***\" } +token"));
    for (const QString &line : output) {
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("token-bytes"))) << line.toStdString();
    }

    // Long messages are cut.
    Request set = request(Request::SET_CONFIG_REQUEST);
    set.mutable_config()->set_app(vk::APP_MAC_SENTRA);
    auto *sentra = set.mutable_config()->MutableExtension(vk::mac_sentra_config);
    // The paths alone come to 990 characters: ten of 24 and thirty of 25. Uncut, the line would be
    // far over the 300 checked below.
    for (int i = 0; i < 40; ++i)
        sentra->mutable_excluded_path()->add_path("/Volumes/Backup/folder-" + std::to_string(i));
    const QString line = KRSimulator::describe(set);
    // The cut takes the end of the message. The request's name and the component it is for come
    // first and have to survive.
    EXPECT_TRUE(line.startsWith(QStringLiteral("SET_CONFIG_REQUEST config { app: APP_MAC_SENTRA"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" ..."))) << line.toStdString();
    EXPECT_LT(line.size(), 300);

    // The agent's requests too, without what they carry.
    RawClient<vk::AgentMessage> agent(simulator->paths().agent);
    ASSERT_TRUE(agent.isConnected());
    vk::AgentRequest token;
    token.set_serial(1);
    token.set_operation(vk::AgentRequest::GET_AUT_TOKEN);
    token.set_pid(12345);
    // These bytes stand for an authorization and must not reach the output. The check at the end
    // of the test would fail if they did.
    token.set_rights(std::string(32, 'r'));
    agent.send(token);
    // Each round also moves the clock by 0.05 s, so that work the agent leaves to the scheduler
    // comes due while the test waits.
    ASSERT_TRUE(KRTest::waitFor([&] {
        clock.advance(0.05);
        return printed(QStringLiteral("agent GET_AUT_TOKEN"));
    }));
    // The bracket has to follow the pid directly, which leaves no room for the rights in between.
    // The two pids differ on purpose: 12345 is the one the token is asked for, the other belongs
    // to the process that asks.
    EXPECT_TRUE(printed(QStringLiteral("agent GET_AUT_TOKEN pid: 12345 (caller pid %1)").arg(getpid())));
}

TEST_F(KRSimulatorTest, StopRequestsNeedTheAgentsToken)
{
    start();
    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    Request stop = request(Request::STOP_SENTRA_REQUEST);
    stop.set_token("forged");
    client.send(stop);
    ASSERT_TRUE(KRTest::waitFor([&] { return !client.received.isEmpty(); }));
    // A refusal is an answer with an error in it, not silence, and the configuration must be
    // untouched afterwards.
    EXPECT_EQ(client.received.front().error().code(), vk::EC_INVALID_TOKEN);
    EXPECT_TRUE(simulator->configd()->config(vk::APP_MAC_SENTRA)->GetExtension(vk::mac_sentra_config).start());

    // A token the agent issued to this process.
    vk::AgentRequest issue;
    issue.set_serial(1);
    issue.set_operation(vk::AgentRequest::GET_AUT_TOKEN);
    issue.set_pid(getpid());
    // The authorization is first registered with the agent, which returns the bytes that the token
    // request has to present. The token is then asked for this process, the same one that is
    // connected to the configuration daemon.
    issue.set_rights(simulator->agent()->addAuthorization({QStringLiteral("com.velka.adminRights")}).toStdString());
    const auto issued = simulator->agent()->handle(issue, KRAgentPeer{getpid(), getuid(), getgid()});
    ASSERT_FALSE(issued.empty());
    ASSERT_FALSE(issued.back().token().empty());
    // The same message goes out again with nothing changed but the token, so the different outcome
    // can only come from it.
    stop.set_token(issued.back().token());
    client.send(stop);
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() >= 2; }));
    EXPECT_FALSE(client.received.at(1).has_error());
    EXPECT_FALSE(simulator->configd()->config(vk::APP_MAC_SENTRA)->GetExtension(vk::mac_sentra_config).start());
}

TEST_F(KRSimulatorTest, UpdateRunsReportProgressThenTheResult)
{
    start(kFastScenario);
    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    // Subscribing is answered at once with the present state. That first notification is number 0
    // in the counts that follow.
    client.send(request(Request::SUBSCRIBE_TO_UPDATE));
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 1; }));
    // A copy, because the list of received answers grows during the test. Its attempt number and
    // success time are the measure for the run below.
    const vk::UpdateInfo before = client.received.front().update_info();
    EXPECT_FALSE(before.has_progress());

    // Picks the update notifications out of all answers, since the responses to the start and stop
    // requests arrive in between. The positions used below count notifications: 0 is the
    // subscription's, 1 and 2 are the steps, 3 is the result.
    auto updates = [&] {
        QList<vk::UpdateInfo> infos;
        for (const auto &answer : client.received) {
            if (answer.tag() == Answer::UPDATE_NOTIFICATION && answer.has_update_info())
                infos << answer.update_info();
        }
        return infos;
    };
    // Started by the application: its progress, then the result.
    client.send(request(Request::START_UPDATE_REQUEST));
    // The scenario's first step has a delay of 0, so its progress comes without moving the clock.
    // The second step is due 1 s later and the result 1 s after that.
    ASSERT_TRUE(KRTest::waitFor([&] { return updates().size() == 2; }));
    EXPECT_EQ(updates().at(1).progress().stage(), vk::UpdateProgress::CHECKING);
    // A run requested over the socket is put down to the application. One started by the update
    // command, at the end of this test, is put down to APP_UPDATE instead.
    EXPECT_EQ(updates().at(1).progress().originator(), vk::APP_MAC_GUI);
    EXPECT_EQ(last("update"), QStringLiteral("error: an update is running"));
    clock.advance(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return updates().size() == 3; }));
    EXPECT_EQ(updates().at(2).progress().download().files_processed(), 1u);
    clock.advance(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return updates().size() == 4; }));
    const vk::UpdateInfo done = updates().at(3);
    EXPECT_FALSE(done.has_progress());
    EXPECT_EQ(done.last_attempt().exit_code(), vk::EC_OK);
    // Each run takes the next attempt number. The scenario's past update is 1, this run is 2, the
    // canceled one below is 3 and the one from the command is 4.
    EXPECT_EQ(done.last_attempt().attempt_id(), before.last_attempt().attempt_id() + 1);
    EXPECT_EQ(done.last_attempt().updated_files(0), "base.vdb");
    // The scenario sets the last success 60 s into the past, so a run that ends well must give a
    // later time.
    EXPECT_GT(done.last_success_time(), before.last_success_time());
    EXPECT_TRUE(printed(QStringLiteral("# update 2 finished: EC_OK")));

    // Stopped by the application: canceled, the last success stays.
    client.send(request(Request::START_UPDATE_REQUEST));
    ASSERT_TRUE(KRTest::waitFor([&] { return updates().size() == 5; }));
    client.send(request(Request::STOP_UPDATE_REQUEST));
    ASSERT_TRUE(KRTest::waitFor([&] { return updates().size() == 6; }));
    EXPECT_EQ(updates().at(5).last_attempt().exit_code(), vk::EC_CANCELED);
    EXPECT_EQ(updates().at(5).last_success_time(), done.last_success_time());
    // A whole run takes 2 s, so 5 s would bring out any step or result that the cancel had left
    // scheduled. The barrier after it makes sure that such a notification would have arrived
    // before the count is checked.
    clock.advance(5); // nothing of the canceled run is left
    ASSERT_TRUE(barrier(client));
    EXPECT_EQ(updates().size(), 6);

    // From the command, with a result of its own.
    EXPECT_EQ(last("update EC_NETWORK_ERROR"), QStringLiteral("ok update 4 started"));
    ASSERT_TRUE(KRTest::waitFor([&] { return updates().size() == 7; }));
    clock.advance(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return updates().size() == 8; }));
    clock.advance(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return updates().size() == 9; }));
    EXPECT_EQ(updates().at(8).last_attempt().exit_code(), vk::EC_NETWORK_ERROR);
    EXPECT_EQ(updates().at(8).last_attempt().originator(), vk::APP_UPDATE);
    // A failed run changes the last attempt but not the last success, just as the canceled one
    // did.
    EXPECT_EQ(updates().at(8).last_success_time(), done.last_success_time());
}

TEST_F(KRSimulatorTest, ARefusedRequestIsAnsweredWithTheErrorAndHasNoEffect)
{
    start(kFastScenario);
    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    // The command takes the request's name in small letters and without its _REQUEST ending. The
    // reply and the status show the full name.
    EXPECT_EQ(last("refuse start_update EC_NETWORK_ERROR"),
              QStringLiteral("ok START_UPDATE_REQUEST refused with EC_NETWORK_ERROR"));
    EXPECT_TRUE(run("status").contains(QStringLiteral("  refused START_UPDATE_REQUEST with EC_NETWORK_ERROR")));
    client.send(request(Request::START_UPDATE_REQUEST));
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 1; }));
    EXPECT_EQ(client.received.front().tag(), Answer::START_UPDATE_RESPONSE);
    EXPECT_EQ(client.received.front().error().code(), vk::EC_NETWORK_ERROR);
    EXPECT_TRUE(printed(QStringLiteral("configd[1] START_UPDATE_REQUEST"))) << "the request is still written";
    // More than the 2 s a run would take, so an update started in spite of the refusal would have
    // written its lines by now.
    clock.advance(5);
    KRTest::drainEvents();
    EXPECT_FALSE(printed(QStringLiteral("# update"))) << "no update runs";

    EXPECT_EQ(last("accept start_update"), QStringLiteral("ok START_UPDATE_REQUEST answered as usual"));
    client.send(request(Request::START_UPDATE_REQUEST));
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 2; }));
    // An answer may carry no error, or one whose code is EC_OK. Both mean that the request was
    // accepted.
    EXPECT_FALSE(client.received.at(1).has_error() && client.received.at(1).error().code() != vk::EC_OK);
    // The answer has arrived, so the run has begun and its steps are on the clock. Moved before
    // the wait, the clock would pass by a run that did not exist yet.
    clock.advance(5);
    EXPECT_TRUE(KRTest::waitFor([&] { return printed(QStringLiteral(" finished: EC_OK")); }));
}

// Muted, the configuration daemon answers nothing, its "are you there"
// questions included, and sends nothing of its own (a change of a
// component it notifies no one of); its requests do nothing. Once unmuted,
// new requests are answered again, and the first thing the client gets is
// such an answer.
TEST_F(KRSimulatorTest, AMutedConfigurationDaemonAnswersAndSendsNothing)
{
    start(kFastScenario);
    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    client.send(request(Request::SUBSCRIBE_TO_APPINFO));
    // The subscription brings its own first notifications. The barrier waits until they are all
    // in, and the list is then emptied, so that whatever arrives later can be held against the
    // muted daemon.
    ASSERT_TRUE(barrier(client));
    client.received.clear();

    EXPECT_EQ(last("mute configd"), QStringLiteral("ok configd muted"));
    EXPECT_TRUE(run("status").contains(QStringLiteral("  configd muted: answers and sends nothing")));
    Request fcheck = request(Request::GET_FCHECK_REQUEST);
    fcheck.set_uid(getuid());
    Request own = request(Request::GET_CONFIG_REQUEST);
    own.set_app(vk::APP_CONFIGD);
    Request probe = request(Request::GET_DEFAULT_CONFIG_REQUEST);
    probe.set_app(vk::APP_CONFIGD);
    // The start request goes last: requests are read in the order sent, so once its line is
    // written the three before it have been read as well.
    for (const Request &message : {fcheck, own, probe, request(Request::START_UPDATE_REQUEST)})
        client.send(message);
    ASSERT_TRUE(KRTest::waitFor([&] { return printed(QStringLiteral("START_UPDATE_REQUEST (muted: unanswered)")); }));
    EXPECT_TRUE(printed(QStringLiteral("GET_FCHECK_REQUEST uid: %1 (muted: unanswered)").arg(getuid())));
    EXPECT_TRUE(printed(QStringLiteral("GET_DEFAULT_CONFIG_REQUEST app: APP_CONFIGD (muted: unanswered)")));
    // The command still works on a muted daemon and changes the component. This client has
    // subscribed to such changes, so it would be notified if the daemon sent anything.
    EXPECT_EQ(last("stop sentra"), QStringLiteral("ok sentra stopped"));
    clock.advance(5);
    // An empty list proves something only when the daemon has nothing left to read and the events
    // already queued have run. Both are waited for before the check.
    ASSERT_TRUE(KRTest::waitFor([&] { return simulator->configd()->hasReadEverything(); }));
    KRTest::drainEvents();
    EXPECT_TRUE(client.received.isEmpty()) << "nothing at all";
    EXPECT_FALSE(printed(QStringLiteral("# update"))) << "no update runs";

    EXPECT_EQ(last("unmute configd"), QStringLiteral("ok configd unmuted"));
    client.send(probe);
    ASSERT_TRUE(KRTest::waitFor([&] { return !client.received.isEmpty(); }));
    // Had the daemon saved up its answers, the one to GET_FCHECK_REQUEST would come first, as that
    // was the first request sent while it was muted.
    EXPECT_EQ(client.received.front().tag(), Answer::GET_DEFAULT_CONFIG_RESPONSE) << "nothing was held back";
    client.send(fcheck);
    ASSERT_TRUE(KRTest::waitFor([&] { return client.first(Answer::GET_FCHECK_RESPONSE); }));
    EXPECT_EQ(QString::fromStdString(client.first(Answer::GET_FCHECK_RESPONSE)->socket_path()), simulator->paths().fcheck);
}

// A request answered late: each answer comes its delay after its request,
// and what else the daemon answers meanwhile does not wait behind it.
TEST_F(KRSimulatorTest, ADelayedRequestIsAnsweredLateWithoutHoldingUpTheRest)
{
    start(kFastScenario);
    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    EXPECT_EQ(last("delay get_fcheck 4"), QStringLiteral("ok GET_FCHECK_REQUEST answered 4 s late"));
    EXPECT_TRUE(run("status").contains(QStringLiteral("  configd answers GET_FCHECK_REQUEST 4 s late")));
    Request fcheck = request(Request::GET_FCHECK_REQUEST);
    fcheck.set_uid(getuid());
    Request own = request(Request::GET_CONFIG_REQUEST);
    own.set_app(vk::APP_CONFIGD);
    client.send(fcheck);
    // Sent right behind the delayed request. It must overtake it, which shows that the delay
    // belongs to one kind of request and not to the connection.
    client.send(own);
    ASSERT_TRUE(KRTest::waitFor([&] { return !client.received.isEmpty(); }));
    EXPECT_EQ(client.received.front().tag(), Answer::GET_CONFIG_RESPONSE) << "not behind the slow one";
    // The delay of 4 s is passed in two parts, 3.5 s and 0.5 s, to see the answer still missing
    // just before its time and present at it.
    clock.advance(3.5);
    client.send(own); // answered in order: the slow answer would come first
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 2; }));
    EXPECT_EQ(client.received.at(1).tag(), Answer::GET_CONFIG_RESPONSE) << "not yet";
    clock.advance(0.5);
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 3; }));
    EXPECT_EQ(client.received.at(2).tag(), Answer::GET_FCHECK_RESPONSE);
    EXPECT_EQ(QString::fromStdString(client.received.at(2).socket_path()), simulator->paths().fcheck);

    // A delay of 0 removes the entry, and the next request of this kind is answered without moving
    // the clock.
    EXPECT_EQ(last("delay get_fcheck 0"), QStringLiteral("ok GET_FCHECK_REQUEST answered at once"));
    client.send(fcheck);
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 4; }));
    EXPECT_EQ(client.received.at(3).tag(), Answer::GET_FCHECK_RESPONSE);
}

// A configuration daemon uniformly slow: every answer comes late, and what
// the suite does for a request comes with it; a file checker slow on one
// request, or on all.
TEST_F(KRSimulatorTest, DelaysForEveryRequestAndForTheFileChecker)
{
    start(kFastScenario);
    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    EXPECT_EQ(last("delay all 4"), QStringLiteral("ok every configd request answered 4 s late"));
    EXPECT_TRUE(run("status").contains(QStringLiteral("  configd answers every request 4 s late")));
    client.send(request(Request::START_UPDATE_REQUEST));
    ASSERT_TRUE(KRTest::waitFor([&] { return printed(QStringLiteral("configd[1] START_UPDATE_REQUEST")); }))
        << "written as it comes";
    clock.advance(3.5);
    // The effect waits together with the answer. If the update began at once and only the answer
    // were late, a client could see progress of an update it had not been told was accepted.
    EXPECT_TRUE(run("status").join(u'\n').contains(QStringLiteral("  update idle"))) << "not before the answer";
    clock.advance(0.5);
    ASSERT_TRUE(KRTest::waitFor([&] { return !client.received.isEmpty(); }));
    EXPECT_EQ(client.received.front().tag(), Answer::START_UPDATE_RESPONSE);
    EXPECT_TRUE(run("status").join(u'\n').contains(QStringLiteral("  update running")));
    EXPECT_EQ(last("delay all 0"), QStringLiteral("ok every configd request answered at once"));
    EXPECT_FALSE(run("status").join(u'\n').contains(QStringLiteral("every request")));

    auto fcheck = simulator->fileCheck();
    // A request may be given by name or by its number, and the word fcheck in any case: the next
    // line means the same request and gets the same reply.
    EXPECT_EQ(last("delay fcheck cure_threat 150"), QStringLiteral("ok fcheck CURE_THREAT_REQUEST answered 150 s late"));
    EXPECT_EQ(last("delay FCHECK 14 150"), QStringLiteral("ok fcheck CURE_THREAT_REQUEST answered 150 s late"));
    EXPECT_EQ(last("delay fcheck all 4"), QStringLiteral("ok every fcheck request answered 4 s late"));
    // The delay for one request and the delay for all are stored side by side. Where both apply,
    // the one for the single request counts, as the cure shows below.
    EXPECT_EQ(fcheck->answerDelay(fc::ClientMessage::CURE_THREAT_REQUEST), 150);
    EXPECT_EQ(fcheck->answerDelayForAll(), 4);
    // The two daemons speak different protocols whose request numbers may coincide, so the same
    // number is looked up in the other daemon to prove that the tables are separate.
    EXPECT_EQ(simulator->configd()->answerDelay(fc::ClientMessage::CURE_THREAT_REQUEST), 0) << "the file checker's alone";
    const QStringList status = run("status");
    EXPECT_TRUE(status.contains(QStringLiteral("  fcheck answers every request 4 s late")));
    EXPECT_TRUE(status.contains(QStringLiteral("  fcheck answers CURE_THREAT_REQUEST 150 s late")));

    // The cure comes its own delay late; the disk list the delay for all.
    const quint32 threat = fcheck->threats().front().threat_id();
    RawClient<fc::ServerMessage> checker(simulator->paths().fcheck);
    ASSERT_TRUE(checker.isConnected());
    fc::ClientMessage cure;
    cure.set_tag(fc::ClientMessage::CURE_THREAT_REQUEST);
    cure.set_serial(1);
    cure.set_threat_id(threat);
    checker.send(cure);
    fc::ClientMessage disks;
    disks.set_tag(fc::ClientMessage::ENUMERATE_DISKS_REQUEST);
    disks.set_serial(2);
    checker.send(disks);
    // The clock may move only when both requests have been read, because a delay runs from the
    // moment its request arrives. The disk request was sent second, so its line covers the cure as
    // well.
    ASSERT_TRUE(KRTest::waitFor([&] { return printed(QStringLiteral("fcheck[1] ENUMERATE_DISKS_REQUEST serial: 2")); }));
    clock.advance(4);
    ASSERT_TRUE(KRTest::waitFor([&] { return checker.received.size() == 1; }));
    EXPECT_EQ(checker.received.front().tag(), fc::ServerMessage::ENUMERATE_DISKS_RESPONSE);
    EXPECT_EQ(checker.received.front().serial(), 2u);
    // Together with the 4 s before, this makes the 150 s of the cure. The serials show which
    // answer belongs to which request, as they come back in the opposite order.
    clock.advance(146);
    ASSERT_TRUE(KRTest::waitFor([&] { return checker.received.size() == 2; }));
    EXPECT_EQ(checker.received.at(1).tag(), fc::ServerMessage::THREATS_OP_RESPONSE);
    EXPECT_EQ(checker.received.at(1).serial(), 1u);

    EXPECT_EQ(last("delay fcheck cure_threat 0"), QStringLiteral("ok fcheck CURE_THREAT_REQUEST answered at once"));
    EXPECT_EQ(last("delay fcheck all 0"), QStringLiteral("ok every fcheck request answered at once"));
    EXPECT_FALSE(run("status").join(u'\n').contains(QStringLiteral("fcheck answers")));
}

// Questions wait for an answer across a restart of the configuration
// daemon and are asked again on a new connection; an answer is written with
// its serial and what it does; a muted daemon drops it; the asking
// component's end ends its questions.
TEST_F(KRSimulatorTest, QuestionsWaitAcrossARestartUntilAnsweredOrTheirComponentEnds)
{
    start();
    auto configd = simulator->configd();
    EXPECT_EQ(last("question firewall /usr/bin/curl 192.0.2.1 80"), QStringLiteral("ok question 1 sent"));
    EXPECT_EQ(last("question camera zoom"), QStringLiteral("ok question 2 sent"));
    QStringList status = run("status");
    EXPECT_TRUE(status.contains(QStringLiteral("  question 1 of firewall waits for an answer: /usr/bin/curl to 192.0.2.1:80")))
        << status.join(u'\n').toStdString();
    // The line is compared only up to the pid, whose value the test does not know.
    EXPECT_TRUE(status.join(u'\n').contains(QStringLiteral("  question 2 of media waits for an answer: camera for zoom (pid ")));

    EXPECT_EQ(last("kill configd"), QStringLiteral("ok configd killed"));
    EXPECT_EQ(last("restart configd"), QStringLiteral("ok configd restarted"));
    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    client.send(request(Request::SUBSCRIBE_TO_QUESTION));
    // Both waiting questions come in a single message, in the order of their serials, and keep the
    // numbers they had before the restart.
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 1; }));
    ASSERT_EQ(client.received.front().question_size(), 2);
    EXPECT_EQ(client.received.front().question(0).serial(), 1u);
    EXPECT_EQ(client.received.front().question(1).serial(), 2u);

    // Sends an answer as the application would. Allowing sets the pass action, denying sets
    // block_as_blacklist, and the output line is expected to translate the two into allow and
    // deny.
    auto answer = [&](quint32 serial, bool allow) {
        Request message = request(Request::ANSWER_TO_QUESTION_REQUEST);
        message.mutable_answer()->set_serial(serial);
        message.mutable_answer()->set_origin(vk::APP_MAC_GUI);
        if (allow)
            message.mutable_answer()->mutable_action()->mutable_pass();
        else
            message.mutable_answer()->mutable_action()->mutable_block_as_blacklist();
        client.send(message);
    };
    // Filled in two steps: arg() with one value replaces the lowest marker, the serial, and arg()
    // with two values then replaces the action and the remark in one pass.
    const QString line = QStringLiteral("configd[1] ANSWER_TO_QUESTION_REQUEST answer { serial: %1 origin: APP_MAC_GUI "
                                        "action { %2 { } } } %3");
    answer(1, false);
    // The barrier's answer shows that the daemon has dealt with the question's answer, so the
    // output and the status can be read at once.
    ASSERT_TRUE(barrier(client));
    EXPECT_TRUE(output.contains(line.arg(1).arg(QStringLiteral("block_as_blacklist"), QStringLiteral("(question 1: deny)"))))
        << output.join(u'\n').toStdString();
    EXPECT_FALSE(run("status").join(u'\n').contains(QStringLiteral("question 1 ")));
    // No question has this serial. The answer is written with a remark, but question 2 must still
    // be waiting afterwards.
    answer(7, true);
    ASSERT_TRUE(barrier(client));
    EXPECT_TRUE(output.contains(line.arg(7).arg(QStringLiteral("pass"),
                                                QStringLiteral("(question 7: allow; no such question waits: changes nothing)"))));
    EXPECT_EQ(configd->waitingQuestions().size(), 1u);

    EXPECT_EQ(last("mute configd"), QStringLiteral("ok configd muted"));
    answer(2, true);
    // A barrier would time out here, because a muted daemon does not answer the certificate
    // request either. The written line is the sign that the answer was read.
    ASSERT_TRUE(KRTest::waitFor([&] { return printed(QStringLiteral("(question 2: allow) (muted: unanswered)")); }));
    EXPECT_EQ(configd->waitingQuestions().size(), 1u) << "still waits";
    EXPECT_EQ(last("unmute configd"), QStringLiteral("ok configd unmuted"));

    // The monitor stops, the firewall exits: their questions go.
    EXPECT_EQ(last("question firewall /usr/bin/ssh 198.51.100.1 22"), QStringLiteral("ok question 3 sent"));
    // Question 2 belongs to media and goes with it, while question 3 of the firewall stays. Each
    // component takes along its own questions and no others.
    EXPECT_EQ(last("stop media"), QStringLiteral("ok media stopped"));
    ASSERT_EQ(configd->waitingQuestions().size(), 1u);
    EXPECT_EQ(configd->waitingQuestions().front().serial(), 3u);
    // Without a code the command takes EC_APP_CRASHED.
    EXPECT_EQ(last("exit firewall"), QStringLiteral("ok firewall exited with EC_APP_CRASHED"));
    EXPECT_TRUE(configd->waitingQuestions().empty());
    EXPECT_FALSE(run("status").join(u'\n').contains(QStringLiteral("waits for an answer")));
}

TEST_F(KRSimulatorTest, TheFirewallHasRulesAndEchoesEachConfigurationItTakes)
{
    start();
    const auto held = simulator->configd()->config(vk::APP_MAC_FIREWALL);
    ASSERT_TRUE(held);
    const vk::MacFirewallConfig rules = held->GetExtension(vk::mac_firewall_config);
    // Counts the items that name a program, or those that do not, depending on the flag. An item
    // without a path applies to every program. The default lists must hold both kinds.
    const auto countItems = [](const vk::ConnectionMatchList &list, bool withPath) {
        return std::count_if(list.item().begin(), list.item().end(),
                             [&](const auto &item) { return item.has_exe_path() == withPath; });
    };
    for (const auto *list : {&rules.allow_list(), &rules.deny_list()}) {
        EXPECT_GT(countItems(*list, false), 0) << "rules for every program";
        EXPECT_GT(countItems(*list, true), 0) << "and for some";
    }

    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    Request subscribe = request(Request::SUBSCRIBE_TO_CONFIG);
    subscribe.set_app(vk::APP_MAC_FIREWALL);
    client.send(subscribe);
    // The subscription's own notification is number 0. The positions used from here on, 1 for the
    // response and 2 for the echo, rest on it.
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 1; }));

    vk::AgentRequest issue;
    issue.set_serial(1);
    issue.set_operation(vk::AgentRequest::GET_AUT_TOKEN);
    issue.set_pid(getpid());
    // Changing a configuration asks for com.velka.configRights, a different right from the
    // com.velka.adminRights that stopping a component uses.
    issue.set_rights(simulator->agent()->addAuthorization({QStringLiteral("com.velka.configRights")}).toStdString());
    const auto issued = simulator->agent()->handle(issue, KRAgentPeer{getpid(), getuid(), getgid()});
    ASSERT_FALSE(issued.empty());

    // The first allow rule goes: answered, then notified as taken.
    vk::AppConfig changed = *held;
    // Changes a copy, so the held configuration remains the measure. Only the first allow rule is
    // taken out, which is why the line below expects one allow item fewer and the same number of
    // deny items.
    changed.MutableExtension(vk::mac_firewall_config)->mutable_allow_list()->mutable_item()->DeleteSubrange(0, 1);
    Request set = request(Request::SET_CONFIG_REQUEST);
    *set.mutable_config() = changed;
    set.set_token(issued.back().token());
    client.send(set);
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 3; }));
    EXPECT_FALSE(client.received.at(1).has_error());
    ASSERT_EQ(client.received.at(2).tag(), Answer::CONFIG_NOTIFICATION);
    // Compared as serialized bytes, so that any field the daemon dropped or altered on the way
    // would show, not just the rules.
    EXPECT_EQ(client.received.at(2).config().SerializeAsString(), changed.SerializeAsString());
    EXPECT_TRUE(printed(QStringLiteral("# firewall configuration 2 accepted and notified: %1 allow and %2 deny items")
                            .arg(rules.allow_list().item_size() - 1)
                            .arg(rules.deny_list().item_size())));

    // Refused: answered with the error, nothing taken, nothing notified.
    run("refuse set_config");
    // The accepted change above has already written a line starting with "# firewall". It must go,
    // or the check that nothing is written would find it.
    output.clear();
    client.send(set);
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 4; }));
    EXPECT_TRUE(client.received.at(3).has_error());
    // Gives a notification sent by mistake the time to arrive. The barrier removes its own answer,
    // so the count has to stay at 4.
    ASSERT_TRUE(barrier(client));
    EXPECT_EQ(client.received.size(), 4);
    EXPECT_FALSE(printed(QStringLiteral("# firewall")));

    // A block rule from elsewhere is appended and notified.
    run("event firewall-block-rule");
    ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 5; }));
    const auto &denied = client.received.at(4).config().GetExtension(vk::mac_firewall_config).deny_list();
    // One more than in the scenario: the accepted change touched the allow list alone, and the
    // refused one touched nothing.
    ASSERT_EQ(denied.item_size(), rules.deny_list().item_size() + 1);
    EXPECT_EQ(denied.item(denied.item_size() - 1).exe_path(), "/usr/bin/wget");
}

TEST_F(KRSimulatorTest, ControlSocketAnswersEachLine)
{
    start();
    // Commands go to the simulator through the first callback. The second, for replies to standard
    // input, is left empty, as only the socket is used here.
    KRSimControl control([this](const QString &line) { return simulator->execute(line); }, nullptr);
    QString error;
    ASSERT_TRUE(control.listen(simulator->paths().control, &error)) << error.toStdString();

    QLocalSocket socket;
    socket.connectToServer(simulator->paths().control);
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Four lines in one write. The first ends in a carriage return that must not become part of
    // the command, and the third is empty and gets no reply, so three replies are expected.
    socket.write("stop sentra\r\nbogus\n\nevent blocked-download\n");
    QByteArray replies;
    // The replies may come in pieces, so they are gathered until three line ends are there and
    // then compared as a whole, which also checks their order.
    ASSERT_TRUE(KRTest::waitFor([&] {
        replies += socket.readAll();
        return replies.count('\n') >= 3;
    }));
    EXPECT_EQ(replies, QByteArray("ok sentra stopped\n"
                                  "error: unknown command \"bogus\" (help lists them)\n"
                                  "ok event blocked-download\n"));
    EXPECT_EQ(control.connectionCount(), 1);

    // A line without end is cut off with its connection.
    socket.write(QByteArray(KRSimControl::kMaxLine + 10, 'x'));
    ASSERT_TRUE(KRTest::waitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    ASSERT_TRUE(KRTest::waitFor([&] { return control.connectionCount() == 0; }));

    control.close();
    // Closing removes the socket file too, so a later start does not find a leftover at that path.
    EXPECT_FALSE(QFile::exists(simulator->paths().control));
}

TEST_F(KRSimulatorTest, StandardInputRunsEveryLineToItsEnd)
{
    start();
    int pipe[2];
    // The pipe plays standard input: the test writes to one end and the control reads the other.
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    QStringList replies;
    bool ended = false;
    KRSimControl control([this](const QString &line) { return simulator->execute(line); },
                         [&](const QString &line) { replies << line; });
    control.readCommands(pipe[0], [&] { ended = true; });
    // Three cases in one text: a whole command, a line starting with # that gets no reply, and a
    // last command without a newline.
    const QByteArray input = "stop sentra\n# a comment\nstart sentra";
    ASSERT_EQ(::write(pipe[1], input.constData(), size_t(input.size())), input.size());
    // One reply and no more while the pipe is open, because "start sentra" could still be
    // continued.
    ASSERT_TRUE(KRTest::waitFor([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies, QStringList{QStringLiteral("ok sentra stopped")});
    ::close(pipe[1]);
    // The last line counts without its newline; then the end is reported.
    ASSERT_TRUE(KRTest::waitFor([&] { return ended; }));
    EXPECT_EQ(replies, (QStringList{QStringLiteral("ok sentra stopped"), QStringLiteral("ok sentra starting")}));
    // The control stops reading before the test closes the descriptor it was given. In the other
    // order it would be watching a number that the system may already have handed to another file.
    control.close();
    ::close(pipe[0]);
}

TEST_F(KRSimulatorTest, VersionFileOffersANewerVersionToTheApplicationsReader)
{
    start();
    const QString path = simulator->paths().versionFile;
    const auto ours = KRVelkaVersion::create(QStringLiteral(KR_APPLICATION_BUNDLE_VERSION));
    ASSERT_TRUE(ours);
    // At first it names the application's own version: nothing newer.
    auto file = KRVersionFile::create(path, ours, nullptr);
    ASSERT_TRUE(file->latestVersion());
    EXPECT_FALSE(file->isNewVersionAvailable());

    EXPECT_EQ(last("version 99.1.2.202701011 https://downloads.example.test/velka.dmg https://news.example.test/99"),
              QStringLiteral("ok the version file names 99.1.2.202701011"));
    // The reader is told to look again directly, which spares the test from waiting until it would
    // do so by itself.
    file->_checkForNewVersion();
    EXPECT_TRUE(file->isNewVersionAvailable());
    ASSERT_TRUE(file->dmgURL());
    EXPECT_EQ(file->dmgURL()->toString(), QStringLiteral("https://downloads.example.test/velka.dmg"));
    ASSERT_TRUE(file->newsURL());
    EXPECT_EQ(file->newsURL()->host(), QStringLiteral("news.example.test"));

    // Replaced whole: the links go with the old version.
    EXPECT_EQ(last("version 100.0.0.202701021"), QStringLiteral("ok the version file names 100.0.0.202701021"));
    file->_checkForNewVersion();
    EXPECT_TRUE(file->isNewVersionAvailable());
    EXPECT_FALSE(file->dmgURL());
    EXPECT_TRUE(run("status").join(u'\n').contains(QStringLiteral("current-version=100.0.0.202701021")));

    // A scenario may name one from the start.
    simulator->stop();
    simulator.reset();
    start("version_file { current_version: \"98.0.0.202701011\" dmg_url: \"https://d.example.test/x.dmg\" }");
    // A new reader, so that nothing remembered from the earlier versions can decide the result.
    file = KRVersionFile::create(path, ours, nullptr);
    EXPECT_TRUE(file->isNewVersionAvailable());
    EXPECT_TRUE(file->dmgURL());
}

TEST_F(KRSimulatorTest, ModuleCommandsSayWhetherAKernelExtensionMayLoadOrIsLoaded)
{
    // This scenario names one loaded module and allows none, so each permission seen below comes
    // from a command.
    start("loaded_kernel_extension: \"com.velka.kext.VelkaMonitor\"");
    auto allowed = [&](const char *name) {
        vk::AgentRequest question;
        question.set_serial(7);
        question.set_operation(vk::AgentRequest::IS_KERNEL_EXTENSION_ALLOWED);
        question.set_name(name);
        const auto answers = simulator->agent()->handle(question, KRAgentPeer{getpid(), getuid(), getgid()});
        // A missing answer counts as not allowed, so a silent agent makes the positive checks fail
        // instead of reading from an empty list.
        return !answers.empty() && answers.back().allowed();
    };
    const KRLinuxKernelModules modules(simulator->paths().kernelModules, dir.filePath(QStringLiteral("none")));
    EXPECT_EQ(modules.loadedModules().keys(), QStringList{QStringLiteral("com.velka.kext.VelkaMonitor")});
    EXPECT_FALSE(allowed("com.velka.kext.VelkaNetMonitor"));

    // The web monitor and the firewall share one extension.
    EXPECT_EQ(last("module gate allow"), QStringLiteral("ok com.velka.kext.VelkaNetMonitor may load"));
    EXPECT_TRUE(allowed("com.velka.kext.VelkaNetMonitor"));
    EXPECT_EQ(last("module firewall deny"), QStringLiteral("ok com.velka.kext.VelkaNetMonitor may not load"));
    EXPECT_FALSE(allowed("com.velka.kext.VelkaNetMonitor"));

    // The module is loaded although it was denied just before: the command sets what the list
    // shows and does not ask whether loading is permitted. The status line below therefore shows
    // nothing allowed, written as a dash, next to one loaded module.
    EXPECT_EQ(last("module firewall load"), QStringLiteral("ok com.velka.kext.VelkaNetMonitor loaded"));
    EXPECT_EQ(last("module sentra unload"), QStringLiteral("ok com.velka.kext.VelkaMonitor not loaded"));
    EXPECT_EQ(modules.loadedModules().keys(), QStringList{QStringLiteral("com.velka.kext.VelkaNetMonitor")});
    EXPECT_TRUE(run("status").join(u'\n').contains(
        QStringLiteral("kernel-extensions allowed=- loaded=com.velka.kext.VelkaNetMonitor")));

    EXPECT_EQ(last("module update allow"),
              QStringLiteral("error: update has no kernel extension (sentra, gate or firewall have)"));
}

TEST_F(KRSimulatorTest, AGivenScanScriptRunsPendingThenProgressThreatsAndItsResult)
{
    start();
    // A scan can be written out in braces in place of a name. It holds two steps: one that waits
    // in the queue, and one a second later with progress, a threat and an error. The end follows
    // after one more second.
    EXPECT_EQ(last("scan { step { pending: true } step { delay: 1 files_to_scan: 10 files_scanned: 4 "
                   "threat { path: \"/home/u/found.bin\" name: \"Worm.Given\" } "
                   "error { object: \"/home/u/locked.zip\" error: SE_PASSWORD_PROTECTED } } "
                   "finish_delay: 1 final_status: EC_OK }"),
              QStringLiteral("ok the next scan runs the given script (2 steps)"));

    RawClient<fc::ServerMessage> client(simulator->paths().fcheck);
    ASSERT_TRUE(client.isConnected());
    fc::ClientMessage subscribe;
    subscribe.set_tag(fc::ClientMessage::SUBSCRIBE_TO_SCAN_INFO);
    subscribe.set_serial(1);
    client.send(subscribe);
    fc::ClientMessage scan;
    scan.set_tag(fc::ClientMessage::START_SCAN_REQUEST);
    scan.set_serial(2);
    // The scan needs a path, an origin and the pid it is started from. What it finds comes from
    // the script and not from this path, which need not exist.
    scan.mutable_scan_request()->add_included_path("/home/u");
    scan.mutable_scan_request()->set_origin(vk::APP_MAC_GUI);
    scan.mutable_scan_request()->set_origin_pid(quint32(getpid()));
    client.send(scan);

    std::vector<fc::ScanInfo> infos;
    // Rebuilds the list from everything received on each call, so repeated calls do not count
    // anything twice. One notification may hold several infos, and they are put in a row.
    auto collect = [&] {
        infos.clear();
        for (const auto &message : client.received) {
            if (message.tag() == fc::ServerMessage::SCAN_INFO_NOTIFICATION)
                infos.insert(infos.end(), message.info().begin(), message.info().end());
        }
        return infos;
    };
    // Queued first.
    ASSERT_TRUE(KRTest::waitFor([&] {
        clock.advance(0.5);
        return !collect().empty();
    }));
    EXPECT_EQ(infos.front().state(), fc::SCAN_STATE_PENDING);
    ASSERT_TRUE(KRTest::waitFor([&] {
        clock.advance(0.5);
        collect();
        return !infos.empty() && infos.back().state() == fc::SCAN_STATE_FINISHED;
    }));
    // Waiting, running and finished make three at least. Without this check, reading the second
    // one below could run past the end.
    ASSERT_GE(infos.size(), 3u);
    const fc::ScanInfo &running = infos.at(1);
    EXPECT_EQ(running.state(), fc::SCAN_STATE_RUNNING);
    EXPECT_EQ(running.progress().files_scanned(), 4u);
    ASSERT_EQ(running.threat_size(), 1);
    EXPECT_EQ(running.threat(0).report().virus(0).name(), "Worm.Given");
    EXPECT_EQ(running.error_size(), 1);
    EXPECT_EQ(infos.back().result().final_status(), vk::EC_OK);
}


// The central-management agent as the page sees it through the proxy.
TEST_F(KRSimulatorTest, TheCentralManagementAgentAnswersConnectAndDisconnect)
{
    start();
    // Builds a fresh proxy from the daemon's present info on each call, so no state is carried
    // from one check to the next. An error of 0 means there is none, and a missing endpoint
    // becomes an empty string.
    auto agentState = [&] {
        KRHqAgent proxy;
        const vk::AppInfo info = *simulator->configd()->info(vk::APP_HQAGENT);
        proxy.updateState(KRComponentStateFromAppInfo(info), info);
        struct State
        {
            quint64 state;
            bool pending;
            int error;
            QString endpoint;
        };
        const KRErrorOpt error = proxy.connectionError();
        return State{proxy.state(), proxy.isPendingOnServer(), error ? int(KR::vkHQErrorCode(*error)) : 0,
                     proxy.connectionEndpoint().value_or(QString())};
    };
    // The default installation is attached to a server.
    EXPECT_EQ(agentState().state, KRComponentStateStarted);
    EXPECT_FALSE(agentState().pending);
    EXPECT_EQ(agentState().error, 0);
    EXPECT_EQ(agentState().endpoint, QStringLiteral("hq.velka-lab.example:2193"));
    // The default station has been approved already. Approving is refused unless a station is
    // waiting for it.
    EXPECT_TRUE(last("hq approve").startsWith(QStringLiteral("error:"))) << "nothing waits";

    RawClient<Answer> client(simulator->paths().configd);
    ASSERT_TRUE(client.isConnected());
    vk::AgentRequest issue;
    issue.set_serial(1);
    issue.set_operation(vk::AgentRequest::GET_AUT_TOKEN);
    issue.set_pid(getpid());
    issue.set_rights(simulator->agent()->addAuthorization({QStringLiteral("com.velka.configRights")}).toStdString());
    const auto issued = simulator->agent()->handle(issue, KRAgentPeer{getpid(), getuid(), getgid()});
    ASSERT_FALSE(issued.empty());
    const std::string token = issued.back().token();
    // Sends with the token and waits for one more answer than before. The client has no
    // subscriptions, so that answer belongs to this request. The message is taken by value, which
    // keeps the token out of the caller's copy, and the events are drained so that agentState()
    // sees the effect.
    auto send = [&](Request message) {
        const qsizetype before = client.received.size();
        message.set_token(token);
        client.send(message);
        ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() > before; }));
        EXPECT_FALSE(client.received.back().has_error());
        KRTest::drainEvents();
    };
    Request connect = request(Request::CONNECT_TO_HQ_REQUEST);
    connect.mutable_hq_data()->set_server("10.0.0.1:2193");
    connect.mutable_hq_data()->set_public_key("; key file\nKEY\n");
    connect.mutable_hq_data()->set_newbie(true);

    // A new station: connecting, then waiting until the administrator approves.
    send(connect);
    // The request is answered at once, but the connection is still being made. The endpoint
    // already names the new server.
    EXPECT_EQ(agentState().state, KRComponentStateStarting);
    EXPECT_EQ(agentState().endpoint, QStringLiteral("10.0.0.1:2193"));
    // Moves the clock by the simulator's own constant, so the test stays right if that delay is
    // changed.
    clock.advance(KRSimulator::kHqConnectDelay);
    EXPECT_EQ(agentState().state, KRComponentStateStarted);
    // Started and pending at the same time: the station has reached the server but may not work
    // with it until it is approved.
    EXPECT_TRUE(agentState().pending);
    EXPECT_TRUE(last("hq approve").startsWith(QStringLiteral("ok")));
    EXPECT_FALSE(agentState().pending);
    EXPECT_EQ(agentState().error, 0);
    EXPECT_TRUE(last("hq error HQ_STATION_BLOCKED").startsWith(QStringLiteral("ok")));
    EXPECT_EQ(agentState().error, vk::HQ_STATION_BLOCKED);

    // Disconnected while connecting: the server's answer does not come.
    send(request(Request::DISCONNECT_FROM_HQ_REQUEST));
    EXPECT_EQ(agentState().state, KRComponentStateStopped);
    EXPECT_TRUE(last("hq error").startsWith(QStringLiteral("error:"))) << "not connected";
    // Connects and disconnects without moving the clock in between, so the server's answer is
    // still due when the disconnect arrives. If it were not dropped, the advance below would bring
    // the agent back to started.
    send(connect);
    send(request(Request::DISCONNECT_FROM_HQ_REQUEST));
    clock.advance(KRSimulator::kHqConnectDelay);
    EXPECT_EQ(agentState().state, KRComponentStateStopped);

    // A known station without the server's key is refused by the agent.
    connect.mutable_hq_data()->clear_public_key();
    connect.mutable_hq_data()->set_newbie(false);
    connect.mutable_hq_data()->set_login("st1");
    connect.mutable_hq_data()->set_password("pw-of-st1");
    send(connect);
    clock.advance(KRSimulator::kHqConnectDelay);
    EXPECT_EQ(agentState().error, vk::HQ_BAD_PUBLIC_KEY);
    EXPECT_TRUE(printed(QStringLiteral("# central management: refused")));
    // The password has been through the output as part of the request's line and must not be
    // readable there, even though the connection was refused.
    EXPECT_FALSE(printed(QStringLiteral("pw-of-st1")));
}

} // namespace
