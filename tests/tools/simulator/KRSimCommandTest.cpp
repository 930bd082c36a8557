// The command language: words, quotes and blocks; each command with its
// arguments; errors.
#include "tools/simulator/KRSimCommand.h"

#include "schema/fcheck_client_ipc.pb.h"
#include "schema/mac_sentra_appinfo.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "schema/se_appstat.pb.h"

#include <QSet>
#include <gtest/gtest.h>

#include <tuple>

namespace {

// Parses a line that is expected to be good. A refusal is recorded with the line and its message,
// and a default command is returned in place of the missing one, so the caller's further checks
// can run without reading an empty optional.
KRSimCommand parsed(const char *line)
{
    QString error;
    const auto command = KRSimCommand::parse(QString::fromUtf8(line), &error);
    EXPECT_TRUE(command) << line << ": " << error.toStdString();
    return command.value_or(KRSimCommand());
}

TEST(KRSimCommandTest, SplitsWordsQuotesAndBlocks)
{
    QString error;
    const auto words = KRSimCommand::split(
        QStringLiteral(R"(  config  "a b\"c\\" { x: "}{" y { z: 1 } }tail)"), &error);
    ASSERT_TRUE(words) << error.toStdString();
    // Has to stop the test on failure, because the checks below index up to word 3.
    ASSERT_EQ(words->size(), 4);
    EXPECT_EQ(words->at(0).text, QStringLiteral("config"));
    // The block flag is what tells { ... } from a quoted word with the same text; a config line
    // refuses the quoted form for that reason.
    EXPECT_FALSE(words->at(0).block);
    EXPECT_EQ(words->at(1).text, QStringLiteral("a b\"c\\"));
    EXPECT_FALSE(words->at(1).block);
    EXPECT_EQ(words->at(2).text, QStringLiteral(R"(x: "}{" y { z: 1 })"));
    EXPECT_TRUE(words->at(2).block);
    EXPECT_EQ(words->at(3).text, QStringLiteral("tail"));

    for (const auto &[line, message] : {std::pair{"message \"open", "unterminated quote"},
                                        std::pair{"config sentra { start: true", "unterminated {"},
                                        std::pair{"config sentra } ", "unexpected }"}}) {
        // Splitting fails as a whole: the words before the fault, such as message or config, are
        // not returned on their own.
        EXPECT_FALSE(KRSimCommand::split(QString::fromUtf8(line), &error)) << line;
        EXPECT_EQ(error, QString::fromUtf8(message)) << line;
    }
}

TEST(KRSimCommandTest, EmptyLinesAndCommentsAreNoCommand)
{
    // Such lines parse successfully into a command that does nothing, so a script may contain them
    // without an error. The helper would record a failure if parse refused them.
    for (const char *line : {"", "   ", "# kill configd", "  # comment"})
        EXPECT_TRUE(parsed(line).nothing()) << line;
}

TEST(KRSimCommandTest, ComponentsAndDaemonsByName)
{
    // A component is found by a short name, by its enum name with or without APP_, or by its
    // number, and case does not matter: GATE gives APP_GATED and 104 gives APP_MAC_MEDIA_MONITOR.
    for (const auto &[name, app] : {std::pair{"sentra", vk::APP_MAC_SENTRA}, std::pair{"GATE", vk::APP_GATED},
                                    std::pair{"APP_MAC_FIREWALL", vk::APP_MAC_FIREWALL}, std::pair{"app_update", vk::APP_UPDATE},
                                    std::pair{"104", vk::APP_MAC_MEDIA_MONITOR}}) {
        EXPECT_EQ(KRSimCommand::applicationNamed(QString::fromLatin1(name)), std::optional<int>(app)) << name;
    }
    // A number has to belong to a known component, so 999 is refused, and the bare prefix APP_
    // must not match as an empty name.
    for (const char *name : {"nothing", "999", "", "APP_"})
        EXPECT_FALSE(KRSimCommand::applicationNamed(QString::fromLatin1(name))) << name;
    // The way back prefers the short name and falls back to the full enum name for a component
    // such as APP_LOTUS that has none.
    EXPECT_EQ(KRSimCommand::applicationName(vk::APP_MAC_SENTRA), QStringLiteral("sentra"));
    EXPECT_EQ(KRSimCommand::applicationName(vk::APP_LOTUS), QStringLiteral("APP_LOTUS"));

    // Error codes follow the same pattern as components: the EC_ prefix may be left out, case is
    // ignored, and a number works if it is a code the parser knows. So 5 gives EC_CANCELED while
    // 14 gives nothing.
    EXPECT_EQ(KRSimCommand::errorCodeNamed(QStringLiteral("EC_CAN_NOT_BE_CURED")), vk::EC_CAN_NOT_BE_CURED);
    EXPECT_EQ(KRSimCommand::errorCodeNamed(QStringLiteral("record_busy")), vk::EC_RECORD_BUSY);
    EXPECT_EQ(KRSimCommand::errorCodeNamed(QStringLiteral("5")), vk::EC_CANCELED);
    EXPECT_FALSE(KRSimCommand::errorCodeNamed(QStringLiteral("14")));
    EXPECT_FALSE(KRSimCommand::errorCodeNamed(QStringLiteral("EC_NOPE")));
}

TEST(KRSimCommandTest, CommandsAndTheirArguments)
{
    EXPECT_EQ(parsed("help").kind, KRSimCommand::Help);
    // Command words are matched without regard to case, as BURST, DELAY and HQ are in the tests
    // below.
    EXPECT_EQ(parsed("STATUS").kind, KRSimCommand::Status);
    EXPECT_EQ(parsed("sync").kind, KRSimCommand::Sync);
    EXPECT_EQ(parsed("quit").kind, KRSimCommand::Quit);

    KRSimCommand command = parsed("stop firewall");
    EXPECT_EQ(command.kind, KRSimCommand::Stop);
    EXPECT_EQ(command.application, vk::APP_MAC_FIREWALL);

    command = parsed("exit sentra");
    EXPECT_EQ(command.kind, KRSimCommand::Exit);
    // With no code given, exit stands for a crash; the next line shows that a code given
    // explicitly replaces this default.
    EXPECT_EQ(command.code, vk::EC_APP_CRASHED);
    EXPECT_EQ(parsed("exit sentra EC_IO_ERROR").code, vk::EC_IO_ERROR);

    // The block is the component's own message.
    command = parsed("config sentra { start: false excluded_path { path: \"/tmp\" } }");
    EXPECT_EQ(command.kind, KRSimCommand::Config);
    // The component's number is filled in from the word before the block. The block itself holds
    // just the fields of that component's extension, so the line does not repeat them in an outer
    // message.
    EXPECT_EQ(command.config.app(), vk::APP_MAC_SENTRA);
    ASSERT_TRUE(command.config.HasExtension(vk::mac_sentra_config));
    EXPECT_FALSE(command.config.GetExtension(vk::mac_sentra_config).start());
    // A start that was left out could also read as false. Presence is what proves that the written
    // "start: false" was carried over into the message.
    EXPECT_TRUE(command.config.GetExtension(vk::mac_sentra_config).has_start());
    EXPECT_EQ(command.config.GetExtension(vk::mac_sentra_config).excluded_path().path(0), "/tmp");
    command = parsed("stat engine { nclients { base: 0 in: 4 out: 1 } }");
    // The same scheme for statistics: the component word chooses the extension that the block is
    // parsed as, here that of engine.
    EXPECT_EQ(command.stat.GetExtension(vk::se_stat).nclients().in(), 4u);
    command = parsed("info sentra { state: MSS_LOADING }");
    EXPECT_EQ(command.kind, KRSimCommand::Info);
    EXPECT_EQ(command.info.GetExtension(vk::mac_sentra_info).state(), vk::MSS_LOADING);

    command = parsed("question firewall /usr/bin/curl 198.51.100.7 443");
    EXPECT_EQ(command.kind, KRSimCommand::Question);
    // The short form builds the whole question from plain words: firewall sets the origin, and
    // program, address and port go into the connection.
    EXPECT_EQ(command.question.origin(), vk::APP_MAC_FIREWALL);
    EXPECT_EQ(command.question.connection().exe_path(), "/usr/bin/curl");
    EXPECT_EQ(command.question.connection().dst_address().port(), 443u);
    EXPECT_EQ(command.question.serial(), 0u); // numbered by the simulator
    command = parsed("question microphone \"Voice Memo\"");
    // The word microphone decides two things at once, the origin and the AUDIO media type; the
    // quoted words become the device's name.
    EXPECT_EQ(command.question.origin(), vk::APP_MAC_MEDIA_MONITOR);
    EXPECT_EQ(command.question.mediadevice().mediatype(), vk::MediaDeviceInfo::AUDIO);
    EXPECT_EQ(command.question.mediadevice().name(), "Voice Memo");
    command = parsed("question { serial: 40 origin: APP_MAC_MEDIA_MONITOR mediaDevice { uid: 1 gid: 1 pid: 2 "
                     "mediaType: VIDEO name: \"cam\" } }");
    // A question written out as a block keeps the serial it was given, unlike the short form
    // above, which leaves it at 0.
    EXPECT_EQ(command.question.serial(), 40u);

    command = parsed("download http://example.com/x.dmg Trojan.Downloader.7");
    EXPECT_EQ(command.kind, KRSimCommand::Download);
    // A download is shorthand for an incident of the gate: the address and the threat's name end
    // up in its http_block, the name as the first virus of the report.
    EXPECT_EQ(command.incident.origin(), vk::APP_GATED);
    EXPECT_EQ(command.incident.http_block().url(), "http://example.com/x.dmg");
    EXPECT_EQ(command.incident.http_block().report().virus(0).name(), "Trojan.Downloader.7");
    command = parsed("incident { origin: APP_GATED origin_pid: 0 http_block { url: \"http://a\" direction: REQUEST "
                     "bytes_passed_over: 0 category: UC_GAMBLING } }");
    EXPECT_EQ(command.incident.http_block().category(), vk::UC_GAMBLING);

    command = parsed("message Please  \"call IT\" today");
    EXPECT_EQ(command.kind, KRSimCommand::Message);
    // The text is put together again from the split words with single spaces, so the double space
    // after Please and the quotes are gone.
    EXPECT_EQ(command.text, QStringLiteral("Please call IT today"));

    EXPECT_EQ(parsed("event outdated-bases").name, QStringLiteral("outdated-bases"));
    EXPECT_EQ(parsed("scan clean").kind, KRSimCommand::Scan);
    command = parsed("update");
    EXPECT_EQ(command.kind, KRSimCommand::Update);
    // The flag separates a plain update from one that was given a code; the code field alone would
    // not show whether anything was written.
    EXPECT_FALSE(command.hasCode);
    command = parsed("update EC_NETWORK_ERROR");
    EXPECT_TRUE(command.hasCode);
    EXPECT_EQ(command.code, vk::EC_NETWORK_ERROR);

    command = parsed("threat \"/home/a b/x\"");
    EXPECT_EQ(command.kind, KRSimCommand::Threat);
    EXPECT_EQ(command.text, QStringLiteral("/home/a b/x"));
    // The name may be left out and then becomes Trojan.Generic. The quotes keep the space in the
    // path from splitting it into path and name.
    EXPECT_EQ(command.name, QStringLiteral("Trojan.Generic"));
    EXPECT_EQ(parsed("quarantine /q Worm.Z").name, QStringLiteral("Worm.Z"));

    command = parsed("kill fcheck");
    EXPECT_EQ(command.kind, KRSimCommand::Kill);
    EXPECT_EQ(command.daemon, KRSimDaemon::FileCheck);
    EXPECT_EQ(parsed("restart Agent").daemon, KRSimDaemon::Agent);
    EXPECT_EQ(parsed("mute configd").kind, KRSimCommand::Mute);
    EXPECT_EQ(parsed("mute configd").daemon, KRSimDaemon::ConfigD);
    EXPECT_EQ(parsed("unmute fcheck").daemon, KRSimDaemon::FileCheck);
    EXPECT_EQ(parsed("mute agent").daemon, KRSimDaemon::Agent);

    // A scan script given whole, queued as the scenario's are.
    command = parsed("scan { step { pending: true } step { files_to_scan: 3 threat { path: \"/a\" } } }");
    EXPECT_EQ(command.kind, KRSimCommand::Scan);
    // Set when the script came with the command. A named scan such as "scan clean" is also of kind
    // Scan but leaves it false, so check the flag before using the script.
    EXPECT_TRUE(command.hasScan);
    ASSERT_EQ(command.scan.step_size(), 2);
    EXPECT_TRUE(command.scan.step(0).pending());
    EXPECT_EQ(command.scan.step(1).threat(0).path(), "/a");
    EXPECT_FALSE(parsed("scan clean").hasScan);

    // Many threats in one scan: every one found once, in steps of a tenth
    // of a second, the progress reaching its end with the last step.
    for (const auto &[line, threats, steps] : {std::tuple{"scan-threats 1000 2", 1000, 20},
                                               std::tuple{"scan-threats 7 10", 7, 7},
                                               std::tuple{"scan-threats 5 0", 5, 1},
                                               std::tuple{"scan-threats 25", 25, 25}}) {
        command = parsed(line);
        EXPECT_EQ(command.kind, KRSimCommand::Scan) << line;
        EXPECT_TRUE(command.hasScan) << line;
        // The steps are ten for a second, but no more than there are threats and at least one. So
        // 1000 threats in 2 seconds take 20 steps, 7 in 10 seconds take 7 instead of 100, and 5 in
        // 0 seconds take 1. Stopping here also protects the index of the last step below.
        ASSERT_EQ(command.scan.step_size(), steps) << line;
        // Counts distinct paths: a path repeated in place of another would leave the set smaller
        // than the number of threats.
        QSet<QString> paths;
        for (const auto &step : command.scan.step()) {
            // This is why the number of threats caps the steps: 100 steps for 7 threats would
            // leave some of them empty.
            EXPECT_FALSE(step.threat().empty()) << line;
            for (const auto &threat : step.threat())
                paths.insert(QString::fromStdString(threat.path()));
        }
        EXPECT_EQ(paths.size(), threats) << line;
        const auto &last = command.scan.step(steps - 1);
        EXPECT_EQ(last.files_scanned(), last.files_to_scan()) << line;
    }

    command = parsed("module firewall deny");
    EXPECT_EQ(command.kind, KRSimCommand::Module);
    EXPECT_EQ(command.application, vk::APP_MAC_FIREWALL);
    // The line names a component, but the command carries the identifier of its kernel extension,
    // looked up from that component. The action goes into text.
    EXPECT_EQ(command.name, QStringLiteral("com.velka.kext.VelkaNetMonitor"));
    EXPECT_EQ(command.text, QStringLiteral("deny"));
    EXPECT_EQ(parsed("module guard LOAD").name, QStringLiteral("com.velka.kext.VelkaMonitor"));

    command = parsed("version 3.1.0.202701011 https://d.example.test/v.dmg");
    EXPECT_EQ(command.kind, KRSimCommand::Version);
    EXPECT_EQ(command.text, QStringLiteral("3.1.0.202701011"));
    EXPECT_EQ(command.name, QStringLiteral("https://d.example.test/v.dmg"));
    // The third argument, the news address, is optional; with two given the link stays empty and
    // is not filled from the dmg address.
    EXPECT_TRUE(command.link.isEmpty());
}

// A line that must be refused, with the complete message expected for it.
struct BadLine
{
    const char *line;
    const char *error;
};

TEST(KRSimCommandTest, RequestsToRefuseByTagName)
{
    // Requests are found by tag name in either case, with or without the _REQUEST ending, or by
    // tag number; the forms of START_UPDATE_REQUEST here all lead to 111.
    for (const auto &[name, tag] : {std::pair{"START_UPDATE_REQUEST", 111}, std::pair{"start_update", 111},
                                    std::pair{"set_config_request", 23}, std::pair{"111", 111}}) {
        EXPECT_EQ(KRSimCommand::requestNamed(QString::fromLatin1(name)), std::optional<int>(tag)) << name;
    }
    // Being a tag of the protocol is not enough: SUBSCRIBE_TO_UPDATE is turned down because it is
    // no request. The short word update does not match START_UPDATE_REQUEST either, since names
    // are not matched in part.
    for (const char *name : {"SUBSCRIBE_TO_UPDATE", "110", "update", "", "999"})
        EXPECT_FALSE(KRSimCommand::requestNamed(QString::fromLatin1(name))) << name << ": not a request";

    const KRSimCommand refuse = parsed("refuse start_update EC_NETWORK_ERROR");
    EXPECT_EQ(refuse.kind, KRSimCommand::Refuse);
    EXPECT_EQ(refuse.request, vk::Public2ConfigdMessage::START_UPDATE_REQUEST);
    EXPECT_EQ(refuse.code, vk::EC_NETWORK_ERROR);
    // Without a code the refusal is EC_INVALID_OPERATION. A code given must be an error, so EC_OK
    // is turned down among the bad lines.
    EXPECT_EQ(parsed("refuse START_SENTRA_REQUEST").code, vk::EC_INVALID_OPERATION) << "the default refusal";
    const KRSimCommand accept = parsed("accept start_update");
    EXPECT_EQ(accept.kind, KRSimCommand::Accept);
    EXPECT_EQ(accept.request, vk::Public2ConfigdMessage::START_UPDATE_REQUEST);
    // Turning a number back into a name gives the full tag name, whichever short form was typed.
    EXPECT_EQ(KRSimCommand::requestName(111), QStringLiteral("START_UPDATE_REQUEST"));
}

// A delay names the daemon (the configuration daemon unless fcheck), one of
// its requests or all of them (request 0), and the seconds.
TEST(KRSimCommandTest, DelaysOfOneRequestOrOfAll)
{
    struct Case
    {
        const char *line;
        KRSimDaemon daemon;
        int request;
        double seconds;
    };
    // The daemon is told by whether the word fcheck follows delay: get_fcheck is a request of the
    // configuration daemon and does not switch to the file checker. For the file checker a
    // subscription can be delayed too, and 50 shows that its tag numbers are taken.
    for (const Case &row : {
             Case{"delay get_fcheck 4.5", KRSimDaemon::ConfigD, vk::Public2ConfigdMessage::GET_FCHECK_REQUEST, 4.5},
             Case{"delay all 4", KRSimDaemon::ConfigD, 0, 4},
             Case{"DELAY ALL 0", KRSimDaemon::ConfigD, 0, 0},
             Case{"delay fcheck cure_threat 150", KRSimDaemon::FileCheck, fc::ClientMessage::CURE_THREAT_REQUEST, 150},
             Case{"delay fcheck SUBSCRIBE_TO_THREATS 2", KRSimDaemon::FileCheck, fc::ClientMessage::SUBSCRIBE_TO_THREATS, 2},
             Case{"delay fcheck 50 1", KRSimDaemon::FileCheck, fc::ClientMessage::ENUMERATE_DISKS_REQUEST, 1},
             Case{"delay fcheck all 4", KRSimDaemon::FileCheck, 0, 4},
         }) {
        const KRSimCommand delay = parsed(row.line);
        EXPECT_EQ(delay.kind, KRSimCommand::Delay) << row.line;
        EXPECT_EQ(delay.daemon, row.daemon) << row.line;
        EXPECT_EQ(delay.request, row.request) << row.line;
        // Exact comparison works because the values used, such as 4.5, have an exact binary form;
        // a row with 0.1 seconds would depend on how the text is converted.
        EXPECT_EQ(delay.interval, row.seconds) << row.line;
    }
    // Delays of a component's settings are a separate kind of command, which carries an
    // application where the others carry a daemon and a request.
    struct ConfigCase
    {
        const char *line;
        int application;
        double seconds;
    };
    for (const ConfigCase &row : {ConfigCase{"delay config firewall 5", vk::APP_MAC_FIREWALL, 5},
                                  ConfigCase{"DELAY CONFIG APP_MAC_SENTRA 0.5", vk::APP_MAC_SENTRA, 0.5},
                                  ConfigCase{"delay config gui 0", vk::APP_MAC_GUI, 0}}) {
        // Here config is a keyword and not a request, and the component follows the naming rules
        // of applicationNamed. Zero seconds is a valid delay.
        const KRSimCommand delay = parsed(row.line);
        EXPECT_EQ(delay.kind, KRSimCommand::DelayConfig) << row.line;
        EXPECT_EQ(delay.application, row.application) << row.line;
        EXPECT_EQ(delay.interval, row.seconds) << row.line;
    }
    EXPECT_EQ(KRSimCommand::fileCheckRequestNamed(QStringLiteral("start_scan")), fc::ClientMessage::START_SCAN_REQUEST);
    // Each daemon has its own set of request names, so one known to the configuration daemon is
    // not found for the file checker.
    EXPECT_FALSE(KRSimCommand::fileCheckRequestNamed(QStringLiteral("get_fcheck")));
    // Number 0 must not be found as a request, because a command uses it to mean all requests;
    // that has to be written as the word all.
    EXPECT_FALSE(KRSimCommand::fileCheckRequestNamed(QStringLiteral("0")));
    EXPECT_EQ(KRSimCommand::fileCheckRequestName(14), QStringLiteral("CURE_THREAT_REQUEST"));
    // The help is compared by literal pieces, including the run of spaces between description and
    // example, so realigning its columns means changing these strings too.
    const QString help = KRSimCommand::help();
    for (const char *text : {"delay all <seconds>", "delay fcheck <request> <seconds>", "delay fcheck all <seconds>",
                             "delay config <component> <seconds>", "one component's settings told late",
                             "a configuration service slow to answer  delay all 4",
                             "a file checker slow on a cure           delay fcheck cure_threat 150",
                             "questions waiting across a restart"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(text))) << text;
}

TEST(KRSimCommandTest, BurstsKeepTheCommandTheyRepeat)
{
    QString error;
    const auto burst = KRSimCommand::parse(QStringLiteral("BURST 3 0.5 download \"http://x/%n\" Worm.Y"), &error);
    ASSERT_TRUE(burst) << error.toStdString();
    EXPECT_EQ(burst->kind, KRSimCommand::Burst);
    EXPECT_EQ(burst->count, 3);
    EXPECT_DOUBLE_EQ(burst->interval, 0.5);
    // The repeated command is kept as it was typed, with its quotes and %n still in place.
    // Unquoting it here would break a later split, and %n can be replaced once the number of the
    // repetition is known.
    EXPECT_EQ(burst->text, QStringLiteral("download \"http://x/%n\" Worm.Y"));
    // An interval of 0 is allowed, and a repeated command may contain a block.
    EXPECT_TRUE(KRSimCommand::parse(QStringLiteral("burst 2 0 incident { origin: APP_GATED }"), &error));
    // Intervals below a millisecond are accepted, as is %n inside an unquoted argument, here the
    // last part of the address.
    EXPECT_TRUE(KRSimCommand::parse(QStringLiteral("burst 100 0.0005 question firewall /usr/bin/curl 10.0.0.%n 443"), &error))
        << error.toStdString();
    const auto questionError = KRSimCommand::parse(QStringLiteral("question-error EC_APP_CRASHED"), &error);
    ASSERT_TRUE(questionError) << error.toStdString();
    EXPECT_EQ(questionError->kind, KRSimCommand::QuestionError);
    EXPECT_EQ(questionError->code, vk::EC_APP_CRASHED);
    const auto plainError = KRSimCommand::parse(QStringLiteral("question-error"), &error);
    ASSERT_TRUE(plainError);
    // The code is optional and defaults to EC_INVALID_OPERATION, as it does for refuse.
    EXPECT_EQ(plainError->code, vk::EC_INVALID_OPERATION);
    EXPECT_TRUE(KRSimCommand::help().contains(QStringLiteral("burst <count> <interval> <command>")));
}

TEST(KRSimCommandTest, CentralManagementAnswers)
{
    EXPECT_EQ(parsed("hq approve").kind, KRSimCommand::Hq);
    EXPECT_EQ(parsed("hq approve").name, QStringLiteral("approve"));
    // An error with no argument falls back to number 3.
    EXPECT_EQ(parsed("hq error").hqError, 3);                  // HQ_BAD_CREDENTIALS
    EXPECT_EQ(parsed("HQ ERROR station_blocked").hqError, 6);  // by name, with or without HQ_
    EXPECT_EQ(parsed("hq error HQ_REJECTED_NEWBIE").hqError, 4);
    // Numbers are checked against the known errors: 7 passes, while "hq error 5" is among the bad
    // lines.
    EXPECT_EQ(parsed("hq error 7").hqError, 7);
}

// Messages are compared word for word, so rewording one in the parser, or changing a usage text,
// needs the same change here.
TEST(KRSimCommandTest, BadLinesSayWhy)
{
    // Limits are tested from outside: 3601 for a delay of at most 3600 seconds, -1 for one of at
    // least 0, and 0 for counts that start at 1. Add a row here when a command gains a new way to
    // fail.
    for (const BadLine &bad : {
             // Columns in block errors count from the block's own text, without its brace: in
             // "colour: 1" the parser stops at the colon, column 7, and in "step { speed: 2 }" at
             // column 13. "delay config firewall" has too few words for a settings delay, so
             // config is read as a request and reported as unknown. A burst tries its command with
             // the first number put in, which is why relative/%n is reported as relative/1.
             BadLine{"frobnicate", "unknown command \"frobnicate\" (help lists them)"},
             BadLine{"{ x: 1 }", "a line starts with a command"},
             BadLine{"status now", "usage: status"},
             BadLine{"start", "usage: start <component>"},
             BadLine{"start toaster", "unknown component \"toaster\""},
             BadLine{"exit sentra EC_NOPE", "unknown error code \"EC_NOPE\""},
             BadLine{"config sentra start: false", "usage: config <component> { <fields> }"},
             BadLine{"config sentra \"start: false\"", "expected { <fields> } after the component"},
             BadLine{"config sentra { colour: 1 }",
                     "vk.MacSentraConfig of sentra: line 1, column 7: Message type \"vk.MacSentraConfig\" has no "
                     "field named \"colour\"."},
             BadLine{"question firewall /bin/x host", "usage: question firewall <program> <address> <port>"},
             BadLine{"question firewall /bin/x host 70000", "not a port: \"70000\""},
             BadLine{"question { origin: APP_MAC_FIREWALL }",
                     "a question needs its origin and a connection or mediaDevice"},
             BadLine{"incident { origin_pid: 1 }", "an incident needs its origin"},
             BadLine{"incident gate", "usage: incident { <fields> }"},
             BadLine{"message", "usage: message <text>"},
             BadLine{"event", "usage: event <name>"},
             BadLine{"update soon", "unknown error code \"soon\""},
             BadLine{"refuse", "usage: refuse <request> [<code>]"},
             BadLine{"refuse subscribe_to_update", "unknown request \"subscribe_to_update\""},
             BadLine{"refuse start_update EC_OK", "not an error code to refuse with: \"EC_OK\""},
             BadLine{"accept start_update EC_OK", "usage: accept <request>"},
             BadLine{"delay get_fcheck", "usage: delay [fcheck] <request>|all <seconds> | delay config <component> <seconds>"},
             BadLine{"delay get_fcheck -1", "a delay is 0 to 3600 seconds: \"-1\""},
             BadLine{"delay get_fcheck soon", "a delay is 0 to 3600 seconds: \"soon\""},
             BadLine{"delay all 3601", "a delay is 0 to 3600 seconds: \"3601\""},
             BadLine{"delay cure_threat 150", "unknown request \"cure_threat\""},
             BadLine{"delay fcheck get_fcheck 1", "unknown request of the file checker \"get_fcheck\""},
             BadLine{"delay configd all 4", "usage: delay [fcheck] <request>|all <seconds> | delay config <component> <seconds>"},
             BadLine{"delay config nothing 5", "unknown component \"nothing\""},
             BadLine{"delay config firewall -2", "a delay is 0 to 3600 seconds: \"-2\""},
             BadLine{"delay config firewall", "unknown request \"config\""},
             BadLine{"delay fcheck all", "usage: delay [fcheck] <request>|all <seconds> | delay config <component> <seconds>"},
             BadLine{"delay fcheck all 4 5", "usage: delay [fcheck] <request>|all <seconds> | delay config <component> <seconds>"},
             BadLine{"threat relative/path", "not an absolute path: \"relative/path\""},
             BadLine{"kill engine", "unknown daemon \"engine\" (agent, configd or fcheck)"},
             BadLine{"mute engine", "usage: mute fcheck|configd|agent"},
             BadLine{"burst", "usage: burst <count> <interval> <command>"},
             BadLine{"burst 10 0", "usage: burst <count> <interval> <command>"},
             BadLine{"burst many 0 threat /a", "usage: burst <count> <interval> <command>"},
             BadLine{"burst 0 1 threat /a", "a burst has 1 to 100000 repetitions"},
             BadLine{"burst 5 -1 threat /a", "a burst's interval is 0 to 3600 seconds"},
             BadLine{"burst 5 1 status", "a burst repeats incident, download, threat or question"},
             BadLine{"question-error EC_OK", "not an error code: \"EC_OK\""},
             BadLine{"question-error a b", "usage: question-error [<code>]"},
             BadLine{"burst 5 1 threat relative/%n", "not an absolute path: \"relative/1\""},
             BadLine{"hq", "usage: hq approve | hq error [<error>]"},
             BadLine{"hq approve now", "usage: hq approve | hq error [<error>]"},
             BadLine{"hq error HQ_NOPE", "unknown central-management error \"HQ_NOPE\""},
             BadLine{"hq error 5", "unknown central-management error \"5\""},

             BadLine{"scan-threats", "usage: scan-threats <count> [<seconds>]"},
             BadLine{"scan-threats many", "usage: scan-threats <count> [<seconds>]"},
             BadLine{"scan-threats 0", "a scan finds 1 to 1000000 threats"},
             BadLine{"scan-threats 10 -1", "a scan runs 0 to 3600 seconds"},
             BadLine{"scan { finish_delay: 1 }", "a scan needs a step or a start_error"},
             BadLine{"scan { step { threat { name: \"x\" } } }", "a threat needs a path or a record"},
             BadLine{"scan { step { speed: 2 } }",
                     "vksim.Scan: line 1, column 13: Message type \"vksim.ScanStep\" has no field named \"speed\"."},
             BadLine{"module sentra", "usage: module <component> allow|deny|load|unload"},
             BadLine{"module sentra maybe", "usage: module <component> allow|deny|load|unload"},
             BadLine{"module engine allow", "engine has no kernel extension (sentra, gate or firewall have)"},
             BadLine{"version", "usage: version <version> [<dmg url> [<news url>]]"},
             BadLine{"version 2.0", "not a version (major.minor.patch.YYYYMMDDn): \"2.0\""},
         }) {
        // Declared anew for every row, so that a parse that fails without setting a message cannot
        // pass on the text of the row before.
        QString error;
        EXPECT_FALSE(KRSimCommand::parse(QString::fromUtf8(bad.line), &error)) << bad.line;
        // Converted to std::string so that a mismatch prints as readable text beside the line that
        // caused it.
        EXPECT_EQ(error.toStdString(), bad.error) << bad.line;
    }
}

} // namespace
