// The clients of the configuration daemon, the agent and the file checker
// against the simulated suite running as a separate process (velka-sim with
// its default scenario): connecting and subscribing, configuration changes,
// components, questions and events, scans, actions on threats, updates, the
// console entry point, and the daemons being killed and restarted.
#include "tests/tools/e2e/E2ESupport.h"

#include "app/KRSuiteReport.h"
#include "app/KRSuiteWatch.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRUpdateProcess.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreat.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/KRScanRequest.h"
#include "KR/vk/NSError+KRComponent.h"
#include "platform/KRFakeScheduler.h"
#include "schema/incident.pb.h"
#include "schema/mac_gui_config.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "schema/message.pb.h"
#include "schema/question.pb.h"
#include "schema/rules.pb.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <unistd.h>

namespace {

// Turns an optional error into a plain number, so a test can compare it without checking the
// optional first. No error gives 0, and so would an error whose own code is 0. Tests that care
// about the absence of an error check the optional itself.
int vkCode(const KRErrorOpt &error)
{
    return error ? KR::vkErrorCode(*error) : 0;
}

// Walks the registry and ends the walk at the first match by setting stop. The result stays null
// when no record has the id, so callers have to check it before use.
KRFileThreatPtr recordWithThreatId(const KRFileThreatRegistry::Ptr &registry, quint32 id)
{
    KRFileThreatPtr found;
    registry->enumerateFileThreats([&](const KRFileThreatPtr &threat, bool &stop) {
        if (threat->threatID() == id) {
            found = threat;
            stop = true;
        }
    });
    return found;
}

// What a completion was called with, and how often.
struct Completion
{
    // Tells "answered without an error" from "not answered yet": error is empty in both cases, and
    // this count is 0 in the second.
    int calls = 0;
    KRErrorOpt error;
    // The returned block keeps a pointer to this object. The Completion must therefore stay alive,
    // and at the same address, until the last call that can come. A later call overwrites error,
    // while calls keeps the total.
    KRCompletion block()
    {
        return [this](const KRErrorOpt &e) {
            ++calls;
            error = e;
        };
    }
};

// Takes its whole behaviour from SuiteTest; the derived class gives these tests a suite name of
// their own.
class SuiteEndToEndTest : public SuiteTest
{
};

// Changes nothing and compares what the clients hold after loading with the default scenario:
// three threats, one quarantine entry and bases about two hours old. Other tests build on the same
// starting values.
TEST_F(SuiteEndToEndTest, ClientsSeeATypicalInstallation)
{
    connectClients();
    ASSERT_TRUE(suiteLoaded());
    const auto &configD = *m_Suite->configD;

    // Every component present and running, the protection switched on.
    ASSERT_TRUE(settle([&] {
        // A component that is not started yet makes the poll try again. The checks after this wait
        // read their flags once, without waiting, so it has to come first.
        for (const auto &component : configD.components()) {
            if (component->state() != KRComponentStateStarted)
                return false;
        }
        return true;
    }));
    EXPECT_TRUE(configD.macSentra()->isEnabled());
    EXPECT_TRUE(configD.macFirewall()->isEnabled());
    EXPECT_TRUE(configD.gated()->isEnabled());
    EXPECT_TRUE(configD.macMediaMonitor()->isEnabled());
    EXPECT_TRUE(configD.canStopSentraGuard());
    EXPECT_TRUE(configD.canStopFirewall());
    EXPECT_TRUE(configD.canStartScan());
    EXPECT_GT(configD.scanEngine()->virusRecordsCount(), 1'000'000u);
    EXPECT_TRUE(configD.macGUIScanner()->appConfig()->check_archives());

    // Bases updated a while ago.
    ASSERT_TRUE(settle([&] { return configD.updateProcess()->lastSuccessTime().has_value(); }));
    // Both times are in UTC, and secsTo() is positive for an update that lies in the past.
    const qint64 age = configD.updateProcess()->lastSuccessTime()->secsTo(QDateTime::currentDateTimeUtc());
    // The bounds are one and three hours. An update two hours old gives about 7200 s, which leaves
    // an hour on either side for a slow run.
    EXPECT_GT(age, 3600);
    EXPECT_LT(age, 3 * 3600);

    // What the last full scan left.
    QSet<QString> names;
    // Collected into a set because the order of the registry does not matter here. Two records
    // with the same name would count as one.
    for (const auto &threat : m_Suite->fileCheck->threatRegistry()->allThreats())
        names.insert(threat->mainThreat()->name());
    EXPECT_EQ(names, (QSet<QString>{QStringLiteral("Trojan.Linux.Downloader.41"), QStringLiteral("Adware.Linux.Pirrit.77"),
                                    QStringLiteral("Tool.KeyGen.1203")}));
    const auto entries = m_Suite->fileCheck->quarantine()->allThreats();
    // Has to be an ASSERT: the next line dereferences begin(), which is undefined for an empty
    // container.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ((*entries.begin())->path(), QStringLiteral("/home/alex/Downloads/FlashUpdate.run"));

    // The simulator saw the agent asked for the socket, the first
    // subscription twice, and the file checker's subscriptions.
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("agent GET_PUBLIC_CHANNEL_SOCKET_PATH"), 1));
    EXPECT_EQ(m_Simulator->count(QStringLiteral("configd[1] SUBSCRIBE_TO_CONFIG app: APP_CONFIGD")), 2);
    EXPECT_EQ(m_Simulator->count(QStringLiteral("configd[1] SUBSCRIBE_TO_APPINFO")), 1);
    // Its lines come through a pipe and may trail what the clients already hold.
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("fcheck[1] SUBSCRIBE_TO_THREATS"), 1));
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("fcheck[1] SUBSCRIBE_TO_QUARANTINE"), 1));
}

// Makes three changes, each with its own Completion: one without a token that is taken, one
// refused, and the refused one again with rights. They are checked both by the answer and by the
// value the component's proxy holds afterwards.
TEST_F(SuiteEndToEndTest, ConfigurationChangesNeedTheRightToken)
{
    connectClients();
    ASSERT_TRUE(suiteLoaded());
    auto &configD = *m_Suite->configD;

    // The interface's own configuration needs no token.
    vk::MacGUIConfig gui = *configD.macGUIScanner()->appConfig();
    // gui is a copy, so setting 42 here leaves the proxy's configuration as it was. The wait below
    // ends once the change made through setConfig() shows in the proxy.
    gui.set_scan_timeout(42);
    Completion guiChange;
    configD.setConfig(gui, vk::APP_MAC_GUI, guiChange.block());
    ASSERT_TRUE(settle([&] { return configD.macGUIScanner()->appConfig()->scan_timeout() == 42u; }));
    // The wait was for the new value and not for the answer, so this also requires the answer to
    // have come by the time the value shows.
    EXPECT_EQ(guiChange.calls, 1);
    EXPECT_FALSE(guiChange.error);

    // Another component's does: refused without one...
    vk::MacSentraConfig sentra = *configD.macSentra()->appConfig();
    sentra.set_scan_timeout(12345);
    Completion refused;
    configD.setConfig(sentra, vk::APP_MAC_SENTRA, std::nullopt, refused.block());
    // A refused change leaves no new value to wait for, so this waits for the answer instead.
    ASSERT_TRUE(settle([&] { return refused.calls > 0; }));
    EXPECT_EQ(vkCode(refused.error), vk::EC_INVALID_TOKEN);
    EXPECT_NE(configD.macSentra()->appConfig()->scan_timeout(), 12345u);

    // ...taken with the token the agent issues for the configuration right
    // (obtained as the preferences window does when it is unlocked).
    ASSERT_TRUE(m_Suite->configRights->obtain());
    Completion accepted;
    // No token is passed to setConfig() inside this block; the rights in force supply it, as the "
    // +token" check below confirms. A failing ASSERT in the lambda leaves just the lambda, and the
    // test then stops at the wait for 12345.
    configD.withConfigRights([&](const KRErrorOpt &error) {
        ASSERT_FALSE(error) << error->description().toStdString();
        configD.setConfig(sentra, vk::APP_MAC_SENTRA, accepted.block());
    });
    ASSERT_TRUE(settle([&] { return configD.macSentra()->appConfig()->scan_timeout() == 12345u; }));
    EXPECT_EQ(accepted.calls, 1);
    EXPECT_FALSE(accepted.error);
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("agent GET_AUT_TOKEN"), 1));
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("agent (a request of the authorization service)"), 1));
    // Both requests reached the daemon; only the second carried a token.
    QStringList sentraChanges;
    for (const QString &line : m_Simulator->lines()) {
        if (line.contains(QStringLiteral("SET_CONFIG_REQUEST config { app: APP_MAC_SENTRA")))
            sentraChanges << line;
    }
    // The lines stand in the order in which the simulator reported them, the refused request
    // first. The size must be right before at(0) and at(1) are used, since at() requires a valid
    // index.
    ASSERT_EQ(sentraChanges.size(), 2);
    EXPECT_FALSE(sentraChanges.at(0).endsWith(QStringLiteral(" +token")));
    EXPECT_TRUE(sentraChanges.at(1).endsWith(QStringLiteral(" +token")));

    // Nothing answered twice.
    ASSERT_TRUE(barrier());
    // The counts were 1 when the earlier waits ended. A second call of a completion would come
    // later, so they are read again once barrier() has passed.
    EXPECT_EQ(guiChange.calls, 1);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_EQ(accepted.calls, 1);
}

// Goes from a refused stop to a granted stop, a start, and finally changes that begin in the
// simulator. The start relies on the stop before it, so the order of the steps matters.
TEST_F(SuiteEndToEndTest, ComponentsStartAndStop)
{
    connectClients();
    ASSERT_TRUE(suiteLoaded());
    auto &configD = *m_Suite->configD;
    const auto sentra = configD.macSentra();

    // Stopping takes the administrator right's token.
    Completion refused;
    // The refusal is tried on gated and the granted stop on macSentra, so the component used in
    // the following steps has not been touched yet.
    configD.stopGateDUsingToken(std::nullopt, refused.block());
    ASSERT_TRUE(settle([&] { return refused.calls > 0; }));
    EXPECT_EQ(vkCode(refused.error), vk::EC_INVALID_TOKEN);
    EXPECT_TRUE(configD.gated()->isEnabled());

    ASSERT_TRUE(m_Suite->adminRights->obtain());
    Completion stopped;
    configD.withAdministratorRights([&](const KRErrorOpt &error) {
        ASSERT_FALSE(error) << error->description().toStdString();
        configD.stopMacSentra(stopped.block());
    });
    // Waits for both values: the state tells whether the component runs, isEnabled() whether its
    // protection is on, and one of them alone does not show a completed stop.
    ASSERT_TRUE(settle([&] { return sentra->state() == KRComponentStateStopped && !sentra->isEnabled(); }));
    EXPECT_EQ(stopped.calls, 1);
    EXPECT_FALSE(stopped.error);
    EXPECT_TRUE(configD.canStartSentraGuard());

    // Starting reports "starting", then "started".
    Completion started;
    // Once true it stays true. "Starting" is a passing state that a poll could miss, so the
    // subscription's callback records it. The subscription has to be in place before
    // startMacSentra() is called. The flag is declared before subscriptions, so it outlives them
    // when the test returns.
    bool sawStarting = false;
    KRSubscriptions subscriptions;
    subscriptions.add(sentra->subscribeToStateUpdate([&](auto &&...) {
        sawStarting = sawStarting || sentra->state() == KRComponentStateStarting;
    }));
    configD.startMacSentra(started.block());
    ASSERT_TRUE(settle([&] { return sentra->state() == KRComponentStateStarted && sentra->isEnabled(); }));
    EXPECT_TRUE(sawStarting);
    EXPECT_EQ(started.calls, 1);

    // The simulator's own commands reach the proxies too.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("stop firewall")), QStringLiteral("ok firewall stopped"));
    ASSERT_TRUE(settle([&] { return configD.macFirewall()->state() == KRComponentStateStopped; }));
    EXPECT_FALSE(configD.macFirewall()->isEnabled());
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("exit engine")), QStringLiteral("ok engine exited with EC_APP_CRASHED"));
    // Waits for the error itself. Unlike the firewall stopped by command, an engine that exits
    // this way leaves an error on its component, and its code is compared next.
    ASSERT_TRUE(settle([&] { return configD.scanEngine()->error().has_value(); }));
    EXPECT_EQ(vkCode(configD.scanEngine()->error()), vk::EC_APP_CRASHED);
}

// Subscribes first and then has the simulator send, so that nothing is sent before a handler
// exists. Questions, incidents and messages go into separate lists, which are read after a wait
// for their expected size.
TEST_F(SuiteEndToEndTest, QuestionsIncidentsAndMessagesArriveAndAreAnswered)
{
    connectClients();
    // Waits for the configuration daemon alone and not for suiteLoaded(), since no step here uses
    // the file checker.
    ASSERT_TRUE(settle([&] { return m_Suite->configD->isReady(); }));
    auto &configD = *m_Suite->configD;
    // Ready means wired; the daemon takes the subscriptions one by one.
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("configd[1] SUBSCRIBE_TO_QUESTION"), 1));

    QList<vk::Question> questions;
    QList<vk::NetIncident> incidents;
    QList<vk::Message> messages;
    // Both origins feed the same list, so it holds the questions in order of arrival: the
    // firewall's first, then the camera's.
    for (int origin : {vk::APP_MAC_FIREWALL, vk::APP_MAC_MEDIA_MONITOR}) {
        configD.subscribeToQuestion(
            [&](const vk::Question *question, const KRErrorOpt &) {
                // The pointer can be null, as when the call brings an error, and such a call adds
                // nothing to the list.
                if (question)
                    questions << *question;
                return true;
            },
            origin);
    }
    configD.subscribeToNetIncident(
        [&](const vk::NetIncident *incident, const KRErrorOpt &) {
            if (incident)
                incidents << *incident;
            return true;
        },
        vk::APP_GATED);
    configD.subscribeToHQMessage([&](const vk::Message *message, const KRErrorOpt &) {
        if (message)
            messages << *message;
        return true;
    });

    EXPECT_EQ(m_Simulator->reply(QStringLiteral("event firewall-question")), QStringLiteral("ok event firewall-question"));
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("question camera zoom")), QStringLiteral("ok question 2 sent"));
    ASSERT_TRUE(settle([&] { return questions.size() == 2; }));
    EXPECT_EQ(questions.at(0).serial(), 1u);
    EXPECT_EQ(questions.at(0).origin(), vk::APP_MAC_FIREWALL);
    EXPECT_EQ(questions.at(0).connection().dst_address().port(), 443u);
    EXPECT_EQ(questions.at(1).mediadevice().name(), "zoom");

    vk::RuleAction allow;
    // Calling a mutable accessor marks the field as present in a protobuf message even when
    // nothing is set inside it. That is what makes the action arrive as "pass { }" and not as an
    // empty action.
    allow.mutable_pass();
    // The answer refers to the question by its serial, here 1. The origin in the expected line is
    // APP_MAC_GUI, the side that answers, and not the firewall that asked.
    configD.answer(allow, questions.at(0));
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST answer { serial: 1 origin: "
                                                         "APP_MAC_GUI action { pass { } } }"),
                                          1));

    EXPECT_EQ(m_Simulator->reply(QStringLiteral("download http://bad.example/codec.dmg Trojan.Fake.9")),
              QStringLiteral("ok blocked download sent"));
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("event blocked-site")), QStringLiteral("ok event blocked-site"));
    ASSERT_TRUE(settle([&] { return incidents.size() == 2; }));
    // Index 0 is the download, whose URL and threat name are the words given in the command. Index
    // 1 is the blocked site, recognised by its category.
    EXPECT_EQ(incidents.at(0).http_block().url(), "http://bad.example/codec.dmg");
    EXPECT_EQ(incidents.at(0).http_block().report().virus(0).name(), "Trojan.Fake.9");
    EXPECT_EQ(incidents.at(1).http_block().category(), vk::UC_INFECTION_SOURCE);

    EXPECT_EQ(m_Simulator->reply(QStringLiteral("message Please call the helpdesk")), QStringLiteral("ok message sent"));
    ASSERT_TRUE(settle([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages.at(0).message(), "Please call the helpdesk");
    // The time depends on when the test runs, so it is just checked to be filled in.
    EXPECT_GT(messages.at(0).acquisition_time(), 0u);
}

// Runs two scans from the same request, the second with a scenario that finds nothing, and reads
// the results from the process object that scan() returns for each of them.
TEST_F(SuiteEndToEndTest, AFullScanFindsTheThreats)
{
    connectClients();
    ASSERT_TRUE(suiteLoaded());

    KRScanRequest request;
    request.setPaths({QStringLiteral("/home")});
    KRScanSettings settings = KRScanSettings::defaultScanSettings();
    request.setSettings(settings);
    const auto process = m_Suite->fileCheck->scan(request);
    ASSERT_TRUE(process);
    int finishedCalls = 0;
    KRSubscriptions subscriptions;
    // Subscribed right after the scan is started, before events are processed in the wait below,
    // so that the end of the scan is not missed.
    subscriptions.add(process->waitForFinished([&](auto &&...) { ++finishedCalls; }));
    ASSERT_TRUE(settle([&] { return process->isFinished(); }));
    // A finished scan carries an error object even when it went well: code 0 in KRVKErrorDomain
    // means success. Having an error is therefore no sign of failure, but it must be present
    // before it is dereferenced.
    ASSERT_TRUE(process->error());
    EXPECT_EQ(process->error()->domain(), KRVKErrorDomain);
    EXPECT_EQ(process->error()->code(), 0);
    EXPECT_EQ(process->countTotal(), 212874u);
    EXPECT_EQ(process->countProcessed(), 212874u);
    EXPECT_EQ(process->threatsCount(), 3);
    // A file that could not be read is listed here and does not fail the scan, whose own code
    // above is still 0.
    EXPECT_EQ(process->errors().size(), 1); // the password-protected archive
    EXPECT_EQ(m_Simulator->count(QStringLiteral("START_SCAN_REQUEST serial: 0 scan_request { included_path: \"/home\"")),
              1);
    // The wait above ended on isFinished(), not on the callback. Draining the queue lets a
    // callback still pending run, and a surplus second one too, before the count is compared with
    // 1.
    KRTest::drainEvents();
    EXPECT_EQ(finishedCalls, 1);

    // The next scan, queued by command, finds nothing.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("scan clean")), QStringLiteral("ok the next scan runs \"clean\""));
    const auto clean = m_Suite->fileCheck->scan(request);
    ASSERT_TRUE(clean);
    ASSERT_TRUE(settle([&] { return clean->isFinished(); }));
    EXPECT_EQ(clean->error()->code(), 0);
    EXPECT_TRUE(clean->threatsCount() == 0);
    // The figures belong to the process and not to the registry: the clean scan counts its own
    // 1200 files and no threats, whatever the first scan found.
    EXPECT_EQ(clean->countProcessed(), 1200u);
}

// Tries two actions that the scenario makes fail, then one that succeeds, then a deletion in the
// quarantine. The quarantine's size goes from 1 to 2 with the adware and back to 1 when the old
// entry is deleted.
TEST_F(SuiteEndToEndTest, ActionsOnThreatsAndQuarantineEntries)
{
    connectClients();
    ASSERT_TRUE(suiteLoaded());
    const auto threats = m_Suite->fileCheck->threatRegistry();
    const auto quarantine = m_Suite->fileCheck->quarantine();
    const auto trojan = recordWithThreatId(threats, 1);
    const auto adware = recordWithThreatId(threats, 2);
    const auto keygen = recordWithThreatId(threats, 3);
    ASSERT_TRUE(trojan && adware && keygen);
    const KRActionSet actions = KRActionSet::defaultActionSet();

    // No action in progress is not enough, since that also fits a record on which no action was
    // started. An error or a last action must be there as well to show that one has ended.
    auto settled = [](const KRFileThreatPtr &threat) {
        return threat->currentAction() == 0 && (threat->error() || threat->lastAction() != 0);
    };
    // The scenario's outcomes: the trojan cannot be cured, the key generator is busy.
    threats->performAction(KRActionCure, actions, std::nullopt, {trojan});
    threats->performAction(KRActionDelete, actions, std::nullopt, {keygen});
    ASSERT_TRUE(settle([&] { return settled(trojan) && settled(keygen); }));
    EXPECT_EQ(vkCode(trojan->error()), vk::EC_CAN_NOT_BE_CURED);
    EXPECT_EQ(vkCode(keygen->error()), vk::EC_RECORD_BUSY);

    // The adware goes to quarantine.
    threats->performAction(KRActionQuarantine, actions, std::nullopt, {adware});
    ASSERT_TRUE(settle([&] { return quarantine->count() == 2; }));
    EXPECT_FALSE(adware->error());

    // The old quarantine entry is deleted.
    KRFileThreatPtr old;
    // Quarantine entries are looked up by their entry id, which is a string, so
    // recordWithThreatId() with its numeric threat id does not serve here.
    quarantine->enumerateFileThreats([&](const KRFileThreatPtr &entry, bool &stop) {
        if (entry->qentryID() == QStringLiteral("quarantine-1")) {
            old = entry;
            stop = true;
        }
    });
    ASSERT_TRUE(old);
    quarantine->performAction(KRActionDelete, actions, std::nullopt, {old});
    ASSERT_TRUE(settle([&] { return quarantine->count() == 1; }));

    // One request of each kind also means that the two failed actions were not sent again. The
    // same KRActionDelete goes out as DELETE_THREAT_REQUEST from the threat registry and as
    // DELETE_QENTRY_REQUEST from the quarantine.
    for (const char *request : {"CURE_THREAT_REQUEST", "DELETE_THREAT_REQUEST", "QUARANTINE_THREAT_REQUEST",
                                "DELETE_QENTRY_REQUEST"})
        EXPECT_EQ(m_Simulator->count(QString::fromLatin1(request)), 1) << request;
}

// Takes one update process object through a successful update, bases that turn old and a failed
// update. The object keeps its last result, so each wait has to ask for something the previous
// step did not leave behind.
TEST_F(SuiteEndToEndTest, UpdatesAndOutOfDateBases)
{
    connectClients();
    ASSERT_TRUE(settle([&] { return m_Suite->configD->isReady(); }));
    auto &configD = *m_Suite->configD;
    const auto process = configD.updateProcess();
    ASSERT_TRUE(settle([&] { return process->lastSuccessTime().has_value(); }));
    const QDateTime before = *process->lastSuccessTime();

    Completion started;
    // Set by the subscription when the update is seen running. isFinished() alone could be true
    // before the update has begun, so the wait below asks for both.
    bool sawRunning = false;
    KRSubscriptions subscriptions;
    subscriptions.add(process->subscribe([&](auto &&...) { sawRunning = sawRunning || process->isRunning(); }));
    configD.startUpdate(started.block());
    ASSERT_TRUE(settle([&] { return sawRunning && process->isFinished(); }));
    EXPECT_EQ(started.calls, 1);
    EXPECT_FALSE(started.error);
    ASSERT_TRUE(process->lastSuccessTime());
    // The earlier time lies about two hours back, so the strict comparison does not depend on the
    // resolution of the clock.
    EXPECT_GT(*process->lastSuccessTime(), before);

    // Out of date on demand.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("event outdated-bases")), QStringLiteral("ok event outdated-bases"));
    // Here the last success moves back in time, from a moment ago to at least seven days ago.
    // daysTo() counts the midnights between two times and not spans of 24 hours.
    ASSERT_TRUE(settle([&] {
        return process->lastSuccessTime() &&
               process->lastSuccessTime()->daysTo(QDateTime::currentDateTimeUtc()) >= 7;
    }));

    // A failed run.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("update EC_NETWORK_ERROR")), QStringLiteral("ok update 3 started"));
    // Waits for the simulator's side to finish first, then for the client. isFinished() may still
    // be true from the earlier update, so the client's wait also needs the error code.
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("# update 3 finished: EC_NETWORK_ERROR"), 1));
    ASSERT_TRUE(settle([&] { return process->isFinished() && vkCode(process->lastError()) == vk::EC_NETWORK_ERROR; }));
}

// Does not call connectClients(): the console is a process of its own and finds the suite through
// the directory passed with --suite.
TEST_F(SuiteEndToEndTest, ConsoleShowsTheSuite)
{
    QProcess console;
    // Keeps the report on standard output apart from the messages on standard error, because the
    // two are checked separately.
    console.setProcessChannelMode(QProcess::SeparateChannels);
    console.start(QStringLiteral(VK_CONSOLE_PATH),
                  {QStringLiteral("--report"), QStringLiteral("--suite"), m_Dir.path(), QStringLiteral("--timeout"), QStringLiteral("60")});
    ASSERT_TRUE(console.waitForStarted(10000));
    // Waits 90 s, longer than the console's own limit of 60 s. A console that gives up thus ends
    // by itself, and its exit code and messages tell why.
    ASSERT_TRUE(KRTest::waitFor([&] { return console.state() == QProcess::NotRunning; }, 90000));
    const QString output = QString::fromUtf8(console.readAllStandardOutput());
    const QString errors = QString::fromUtf8(console.readAllStandardError());
    // Checked besides the exit code, which QProcess gives a meaning only after a normal exit and
    // not after a crash.
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 0) << errors.toStdString();
    for (const char *line : {"  File monitor            running, on", "  Firewall                running, on",
                             "  Web monitor             running, on", "Threats (3):", "Quarantine (1):",
                             "Trojan.Linux.Downloader.41 (infection)  /home/alex/Downloads/invoice-0420.pdf.desktop",
                             "Updates: virus bases up to date (last update 2 hours ago)"}) {
        EXPECT_TRUE(output.contains(QString::fromUtf8(line))) << line << "\n" << output.toStdString();
    }

    // Without a suite (no agent socket at all) it says so at once and fails:
    // nothing runs to wait for, and nothing was asked of the file checker.
    // Its time limit is far beyond the wait for its end.
    QTemporaryDir empty;
    QProcess lonely;
    lonely.start(QStringLiteral(VK_CONSOLE_PATH),
                 {QStringLiteral("--report"), QStringLiteral("--suite"), empty.path(), QStringLiteral("--timeout"), QStringLiteral("3600")});
    ASSERT_TRUE(lonely.waitForStarted(30000));
    ASSERT_TRUE(KRTest::waitFor([&] { return lonely.state() == QProcess::NotRunning; }, 60000))
        << "waited for an agent that is not there";
    EXPECT_EQ(lonely.exitCode(), 1);
    const QString lonelyErrors = QString::fromUtf8(lonely.readAllStandardError());
    const QString lonelyOutput = QString::fromUtf8(lonely.readAllStandardOutput());
    EXPECT_TRUE(lonelyErrors.contains(QStringLiteral("the privileged agent is not running (no socket at ") +
                                      QDir(empty.path()).filePath(QStringLiteral("agent.sock"))))
        << lonelyErrors.toStdString();
    EXPECT_FALSE(lonelyErrors.contains(QStringLiteral(" within "))) << lonelyErrors.toStdString();
    for (const char *line : {"Threats: not asked (the file checker was not reached)",
                             "Quarantine: not asked (the file checker was not reached)"})
        EXPECT_TRUE(lonelyOutput.contains(QString::fromUtf8(line))) << line << "\n" << lonelyOutput.toStdString();
    EXPECT_FALSE(lonelyOutput.contains(QStringLiteral("did not send it"))) << lonelyOutput.toStdString();
}

// The configuration daemon is reached through the agent: when the agent's
// connection breaks, the report names the agent, not the daemon; a daemon
// that goes while the agent stays is named itself.
TEST_F(SuiteEndToEndTest, TheReportNamesThePartThatWentAway)
{
    useFakeClock(); // the clients' 1 s retries wait for the test
    connectClients();
    ASSERT_TRUE(suiteLoaded());
    KRSuiteWatch watch(*m_Suite->configD, *m_Suite->fileCheck, m_Suite->agent);
    ASSERT_TRUE(settle([&] { return watch.isSettled(); }));
    EXPECT_FALSE(watch.failure());
    // Taken before the first break, as the number to which the watch must return after each
    // restart.
    const std::size_t subscriptions = watch.subscriptionCount();

    // The second round shows that the watch notices a break again after it has recovered from one,
    // and that its subscriptions do not add up.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("kill agent")).left(2), QStringLiteral("ok"));
        // The clock stands: the daemon's client waits to ask the agent again.
        ASSERT_TRUE(KRTest::waitFor([&] { return !m_Suite->configD->hasAnswered(); }, 30000));
        // Lets events that are still queued run, so that the watch has caught up with the client's
        // state before its failure is read.
        KRTest::drainEvents();
        // With value_or() a missing failure compares as an empty string and fails the check with a
        // readable message, where dereferencing an empty optional would be undefined.
        EXPECT_EQ(watch.failure().value_or(QString()), QStringLiteral("the connection to the privileged agent broke"));
        EXPECT_FALSE(watch.isSettled());
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart agent")).left(2), QStringLiteral("ok"));
        ASSERT_TRUE(settle([&] { return watch.isSettled(); }));
        EXPECT_FALSE(watch.failure());
        EXPECT_EQ(watch.subscriptionCount(), subscriptions) << "breaks add no subscription";
    }

    ASSERT_EQ(m_Simulator->reply(QStringLiteral("kill configd")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(KRTest::waitFor([&] { return !m_Suite->configD->hasAnswered(); }, 30000));
    KRTest::drainEvents();
    EXPECT_EQ(watch.failure().value_or(QString()), QStringLiteral("the configuration daemon did not answer"));
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart configd")).left(2), QStringLiteral("ok"));
}

// A file checker that accepts and never answers: the console does not show
// the empty start as the suite's threats, names the part and fails.
TEST_F(SuiteEndToEndTest, ConsoleNamesTheFileCheckerThatDoesNotAnswer)
{
    // Muted before the console starts, so that the console's very first request to the file
    // checker already stays without an answer.
    EXPECT_EQ(m_Simulator->reply(QStringLiteral("mute fcheck")), QStringLiteral("ok fcheck muted"));
    QProcess console;
    console.setProcessChannelMode(QProcess::SeparateChannels);
    console.start(QStringLiteral(VK_CONSOLE_PATH),
                  {QStringLiteral("--report"), QStringLiteral("--suite"), m_Dir.path(), QStringLiteral("--timeout"), QStringLiteral("4")});
    ASSERT_TRUE(console.waitForStarted(10000));
    // The console's limit is 4 s, and the 60 s here leave room for a slow start and exit.
    ASSERT_TRUE(KRTest::waitFor([&] { return console.state() == QProcess::NotRunning; }, 60000));
    const QString output = QString::fromUtf8(console.readAllStandardOutput());
    const QString errors = QString::fromUtf8(console.readAllStandardError());
    EXPECT_EQ(console.exitCode(), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("the file checker did not answer"))) << errors.toStdString();
    // "Not answered" is a different case from the "not asked" of a run without an agent: here the
    // file checker was reached. A count of 0 would claim that the list had come and was empty.
    EXPECT_TRUE(output.contains(QStringLiteral("Threats: not answered"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Quarantine: not answered"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Threats (0)"))) << output.toStdString();
    // What did answer is still shown.
    EXPECT_TRUE(output.contains(QStringLiteral("  File monitor            running, on"))) << output.toStdString();
}

// A threat list too long for one packet: the simulated file checker does
// not send it and says why, the client's registry closes with the reason,
// and the console's report says that the list could not be read (and shows
// what it could read).
TEST(SuiteEndToEndLists, TheReportSaysWhenTheThreatListCannotBeRead)
{
    // Starts its own simulator and clients, since it needs a scenario other than the default one.
    // GoogleTest wants one fixture class per suite name, so a plain TEST cannot share the name
    // SuiteEndToEndTest.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess print;
    // Takes the default scenario from the simulator itself and appends one record, so that the
    // quarantine and the components stay as in the other tests.
    print.start(QStringLiteral(VK_SIMULATOR_PATH), {QStringLiteral("--print-default-scenario")});
    ASSERT_TRUE(print.waitForFinished(30000));
    QByteArray scenario = print.readAllStandardOutput();
    ASSERT_FALSE(scenario.isEmpty());
    // The path alone has 17 * 1024 * 1024 = 17825792 bytes, more than the packet limit of
    // 16777216, so the list is too long whatever the other records add.
    scenario += "\nthreat { path: \"/home/alex/" + QByteArray(17 * 1024 * 1024, 'x') + "\" name: \"Huge.Record\" }\n";
    QFile file(dir.filePath(QStringLiteral("huge.scenario")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(scenario), scenario.size());
    // Closing writes out what QFile still buffers; the simulator opens the file by name right
    // after this.
    file.close();
    SimulatorProcess simulator(dir.path(), {QStringLiteral("--scenario"), file.fileName()});
    ASSERT_TRUE(simulator.start(60000)) << "velka-sim did not start";

    KRVelkaAgentSettings settings;
    settings.socketPath = QDir(dir.path()).filePath(QStringLiteral("agent.sock"));
    // The simulator is started by this process and runs under the same user, so that user's id is
    // the one expected at the other end of the socket.
    settings.peerUid = getuid();
    auto suite = KRSuiteClients::create(settings);
    ASSERT_TRUE(KRTest::waitFor([&] { return suite->configD->isReady() && suite->fileCheck->isConnected(); }, 60000));
    const auto threats = suite->fileCheck->threatRegistry();
    const auto quarantine = suite->fileCheck->quarantine();
    ASSERT_TRUE(threats && quarantine);
    // The two lists fare differently on the same connection: the threat registry closes while the
    // quarantine still receives its one entry. Waiting for both makes the report below definite.
    ASSERT_TRUE(KRTest::waitFor([&] { return !threats->isOpen() && quarantine->count() == 1; }, 60000));
    EXPECT_TRUE(KRSuiteReport::unreadableReason(*threats));
    EXPECT_FALSE(KRSuiteReport::unreadableReason(*quarantine));

    const QString report = KRSuiteReport::lines(*suite->configD, *suite->fileCheck, QDateTime::currentDateTimeUtc(),
                                                threats, quarantine)
                               .join(QLatin1Char('\n'));
    // The text is checked in pieces because the size of the notification stands between them and
    // is not fixed by the test.
    for (const char *line : {"Threats: could not be read (THREATS_NOTIFICATION of ", "over the packet limit",
                             "16777216 bytes", "Quarantine (1):", "  File checker            running, connected"}) {
        EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n" << report.left(4000).toStdString();
    }
    // The clients go first and the simulator last, with a drain between them for events still
    // queued. A result of 0 from quit() then shows that the simulator ended normally.
    suite->terminate();
    suite.reset();
    KRTest::drainEvents();
    EXPECT_EQ(simulator.quit(), 0);
}

// 100 times: the configuration daemon killed and restarted, then the file
// checker. Every cycle reconnects both, one request per cycle is answered
// exactly once, the daemons see one connection each, and this process has
// as many descriptors open after the last cycle as after the first.
TEST_F(SuiteEndToEndTest, HundredKillRestartCycles)
{
    useFakeClock(); // the clients' 1 s retries, without waiting
    connectClients();
    ASSERT_TRUE(suiteLoaded());
    auto &configD = *m_Suite->configD;
    auto &fileCheck = *m_Suite->fileCheck;

    constexpr int kCycles = 100;
    // Sized once and not grown afterwards: each block() holds a pointer to its element, and a
    // reallocation would leave those pointers dangling.
    std::vector<Completion> answers(kCycles);
    int descriptors = -1;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle + 1);
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("kill configd")), QStringLiteral("ok configd killed"));
        // The loss of the connection has to be seen first. Otherwise the wait after the restart
        // could be satisfied by the old connection.
        ASSERT_TRUE(settle([&] { return !configD.isConnected(); }));
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart configd")), QStringLiteral("ok configd restarted"));
        ASSERT_TRUE(settle([&] { return configD.isConnected() && configD.isReady(); }));

        vk::MacGUIConfig gui = *configD.macGUIScanner()->appConfig();
        // A different value in each cycle, 1 to 100, so the value left at the end shows that the
        // last cycle's change was taken.
        gui.set_scan_timeout(quint32(cycle + 1));
        configD.setConfig(gui, vk::APP_MAC_GUI, answers[cycle].block());
        ASSERT_TRUE(settle([&] { return answers[cycle].calls > 0; }));
        ASSERT_FALSE(answers[cycle].error) << answers[cycle].error->description().toStdString();

        ASSERT_EQ(m_Simulator->reply(QStringLiteral("kill fcheck")), QStringLiteral("ok fcheck killed"));
        ASSERT_TRUE(settle([&] { return !fileCheck.isConnected(); }));
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart fcheck")), QStringLiteral("ok fcheck restarted"));
        ASSERT_TRUE(suiteLoaded());

        // One connection each on the daemons' side: nothing left behind.
        ASSERT_TRUE(settle([&] {
            // Asked anew at each poll, as the daemon may notice a closed connection a little later
            // than the client. The space after "connections=1" in the patterns keeps 10 or 12 from
            // matching.
            const QString status = m_Simulator->command(QStringLiteral("status")).join(u'\n');
            return status.contains(QStringLiteral("  configd running connections=1 ")) &&
                   status.contains(QStringLiteral("  fcheck running connections=1 "));
        }));

        // The baseline is taken after one full cycle, so that descriptors opened for the first
        // reconnection are already part of it.
        if (cycle == 0) {
            KRTest::drainEvents();
            descriptors = openDescriptorCount();
        }
    }
    // No more descriptors than after the first cycle (sockets being closed
    // may take a turn or two; what earlier tests of the process left may
    // close meanwhile).
    int now = openDescriptorCount();
    // The lambda stores each measurement in now, so a failure prints the last number seen and not
    // the one from before the wait.
    EXPECT_TRUE(settle([&] { return (now = openDescriptorCount()) <= descriptors; }))
        << "descriptors after the first cycle " << descriptors << ", after the last " << now;

    // Every request sent once and answered once.
    ASSERT_TRUE(barrier());
    // Moving the clock between two barriers gives a request or answer that hangs on a timer the
    // chance to come out, so that it is included in the counts below.
    m_Clock->advance(1);
    ASSERT_TRUE(barrier());
    for (int cycle = 0; cycle < kCycles; ++cycle)
        EXPECT_EQ(answers[cycle].calls, 1) << "cycle " << cycle + 1;
    // Exactly 100 requests for 100 cycles: none was lost in a restart, and none was sent again
    // after a reconnection.
    EXPECT_EQ(m_Simulator->count(QStringLiteral("SET_CONFIG_REQUEST config { app: APP_MAC_GUI")), kCycles);
    EXPECT_EQ(configD.macGUIScanner()->appConfig()->scan_timeout(), quint32(kCycles));
}

} // namespace
