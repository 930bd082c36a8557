// The scenario format: the default scenario, syntax and semantic errors with
// their places, numbering of threats and entries, and the records built from
// a scenario.
#include "tools/simulator/KRSimScenario.h"
#include "tests/support/FifoTrap.h"

#include "schema/configd_public_ipc.pb.h"
#include "schema/mac_sentra_appinfo.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "schema/se_appinfo.pb.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives the tests below a scenario object from text they expect to be valid. A failed parse is
// recorded with EXPECT, which doesn't stop the test, so the default scenario is returned instead
// of dereferencing an empty result. The checks that follow may then fail too; the parse error
// comes first and is the one to read.
KRSimScenario parsedScenario(const char *text)
{
    QString error;
    auto scenario = KRSimScenario::parse(QString::fromUtf8(text), &error);
    EXPECT_TRUE(scenario) << error.toStdString();
    return scenario ? *scenario : KRSimScenario::defaultScenario();
}

TEST(KRSimScenarioTest, DefaultScenarioLooksLikeAnInstallation)
{
    const KRSimScenario scenario = KRSimScenario::defaultScenario();
    const auto &source = scenario.source();

    // Every component of the suite, running.
    QSet<int> apps;
    for (const auto &component : source.component()) {
        // The ids go into a set because the order of components in the scenario doesn't matter
        // here, only which ones are there.
        apps.insert(component.app());
        EXPECT_EQ(component.state(), vksim::Component::RUNNING) << component.app();
    }
    const QSet<int> expected{vk::APP_CONFIGD, vk::APP_SCAN_ENGINE,     vk::APP_FILE_CHECK, vk::APP_UPDATE,
                             vk::APP_HQAGENT, vk::APP_GATED,           vk::APP_CLOUDD,     vk::APP_MAC_GUI,
                             vk::APP_MAC_SENTRA, vk::APP_MAC_FIREWALL, vk::APP_MAC_MEDIA_MONITOR};
    EXPECT_EQ(apps, expected);
    const auto *sentra = scenario.component(vk::APP_MAC_SENTRA);
    // ASSERT rather than EXPECT: the pointer is dereferenced on the next line, so the test must
    // stop if the component is not found.
    ASSERT_TRUE(sentra);
    EXPECT_TRUE(sentra->config().GetExtension(vk::mac_sentra_config).start());
    EXPECT_GT(scenario.component(vk::APP_SCAN_ENGINE)->info().GetExtension(vk::se_info).virus_base_size(), 0);

    // The full scan finds again what the last one left: three threats, the
    // same records (ids) as those kept.
    const auto *scan = scenario.defaultScan();
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->name(), "full");
    // Collected as a set over the steps, so a threat reported in more than one step counts once
    // and the order of steps is irrelevant.
    QSet<quint32> found;
    for (const auto &step : scan->step())
        for (const auto &threat : step.threat())
            found.insert(threat.id());
    QSet<quint32> kept;
    for (const auto &threat : source.threat())
        kept.insert(threat.id());
    // Checks the size of one set only; together with the equality that follows it also fixes the
    // number of kept threats at three.
    EXPECT_EQ(found.size(), 3);
    EXPECT_EQ(found, kept);
    EXPECT_EQ(source.quarantine_size(), 1);
    EXPECT_EQ(source.quarantine(0).id(), "quarantine-1");

    // Bases updated recently; out of date on demand.
    EXPECT_LT(source.update().last_success_ago(), 7u * 86400);
    const auto *outdated = scenario.event(QStringLiteral("outdated-bases"));
    ASSERT_TRUE(outdated);
    EXPECT_GE(outdated->update().last_success_ago(), 7u * 86400);
    for (const char *name : {"blocked-download", "firewall-question", "camera-question", "admin-message"})
        EXPECT_TRUE(scenario.event(QString::fromLatin1(name))) << name;
}

TEST(KRSimScenarioTest, LoadReadsAFileAndNamesItInErrors)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(KRSimScenario::load(dir.filePath(QStringLiteral("missing.scenario")), &error));
    // A file that can't be opened has no line or column to report, so only its name is looked for
    // in the message.
    EXPECT_TRUE(error.contains(QStringLiteral("missing.scenario"))) << error.toStdString();

    QFile file(dir.filePath(QStringLiteral("bad.scenario")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("title: \"x\"\ncomponent { app: APP_NOPE }\n");
    // Closing flushes QFile's buffer; without it the load could see an empty or partial file.
    file.close();
    EXPECT_FALSE(KRSimScenario::load(file.fileName(), &error));
    EXPECT_TRUE(error.startsWith(file.fileName() + QStringLiteral(": line 2, column"))) << error.toStdString();

    // What is no scenario file is refused at once: a FIFO never holds the
    // simulator, nor does an endless or oversized file fill it.
    FifoTrap trap;
    const QString fifo = dir.filePath(QStringLiteral("fifo.scenario"));
    // The FIFO must really exist before the loads run, otherwise its case would be refused merely
    // as a missing file.
    ASSERT_TRUE(trap.make(fifo));
    const QString big = dir.filePath(QStringLiteral("big.scenario"));
    QFile bigFile(big);
    ASSERT_TRUE(bigFile.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size that has to be refused. resize() sets the
    // length without the test having to produce that much content.
    ASSERT_TRUE(bigFile.resize(KRSimScenario::kMaxFileSize + 1));
    bigFile.close();
    const struct {
        QString path;
        QString says;
    } refused[] = {
        {fifo, QStringLiteral("not a regular file")},
        {QStringLiteral("/dev/zero"), QStringLiteral("not a regular file")},
        {big, QStringLiteral("larger than")},
    };
    // The same error string is reused from case to case, so the check of the path prefix also
    // shows that every load replaces the message left by the one before.
    for (const auto &c : refused) {
        EXPECT_FALSE(KRSimScenario::load(c.path, &error)) << c.path.toStdString();
        EXPECT_TRUE(error.startsWith(c.path + QStringLiteral(": "))) << error.toStdString();
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
    }
    // Asked only after the loop, when the load of the FIFO has already returned.
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";
}

// One refused scenario. The members point to string literals, which live as long as the program,
// so copying a case into the parameter list is harmless.
struct ErrorCase
{
    // Becomes the suffix of the generated test's name, so it must be unique within the list and
    // made of characters googletest accepts there: letters and digits, no spaces or dashes.
    const char *name;
    const char *text;
    const char *error; // the whole message, place included
};

// Carries no state of its own; it only ties the parameter type to the tests.
class KRSimScenarioErrorTest : public ::testing::TestWithParam<ErrorCase>
{
};

// Compares the complete message, so a change of wording or of the reported place in the parser
// needs the matching case below changed with it.
TEST_P(KRSimScenarioErrorTest, IsRefusedWithItsPlace)
{
    QString error;
    EXPECT_FALSE(KRSimScenario::parse(QString::fromUtf8(GetParam().text), &error));
    EXPECT_EQ(error.toStdString(), GetParam().error);
}

// Lines and columns count from 1. Parser errors point at the token where reading stopped: in
// UnknownField the word "colour" fills columns 33 to 38 and the error names 39, the colon after
// it. Semantic errors point at the start of the offending block, as in
// EntryOutcomeOfThreatRequest, where "outcome" begins in column 25. For duplicates the second
// occurrence is blamed. Missing required fields have no place, only a field path. In
// VersionLinkOfTwoLines the doubled backslash leaves an escape for the text parser, which turns it
// into a real line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, KRSimScenarioErrorTest,
    ::testing::Values(
        ErrorCase{"Syntax", "component {\n  app: APP_MAC_SENTRA\n  stat: 3\n}\n",
                  "line 3, column 9: Expected \"{\", found \"3\"."},
        ErrorCase{"UnknownField", "component { app: APP_MAC_SENTRA colour: 1 }",
                  "line 1, column 39: Message type \"vksim.Component\" has no field named \"colour\"."},
        ErrorCase{"MissingApp", "component { state: STOPPED }", "missing field: component.app"},
        ErrorCase{"TwiceListed", "component { app: APP_MAC_SENTRA }\ncomponent { app: APP_MAC_SENTRA }",
                  "line 2, column 1: component APP_MAC_SENTRA is listed twice"},
        ErrorCase{"ConfigOfAnother", "component {\n  app: APP_MAC_SENTRA\n  config { app: APP_GATED }\n}",
                  "line 3, column 3: the configuration of component APP_MAC_SENTRA names APP_GATED"},
        ErrorCase{"ForeignExtension",
                  "component {\n  app: APP_GATED\n  info { [vk.mac_sentra_info] { state: MSS_RUNNING } }\n}",
                  "line 3, column 3: the information of component APP_GATED carries the extension of "
                  "APP_MAC_SENTRA"},
        ErrorCase{"ThreatWithoutFile", "threat { name: \"x\" }", "line 1, column 1: a threat needs a path or a record"},
        ErrorCase{"ThreatRecordAndPath", "threat { path: \"/a\" record { threat_id: 4 } }",
                  "line 1, column 1: a threat has either a record or a path and name"},
        ErrorCase{"ThreatIdsTwice", "threat { id: 3 path: \"/a\" }\nthreat { id: 3 path: \"/b\" }",
                  "line 2, column 1: two threats have the id 3"},
        ErrorCase{"ScanThreatWithoutFile", "scan {\n  name: \"s\"\n  step {\n    threat { type: SE_ADWARE }\n  }\n}",
                  "line 4, column 5: a threat needs a path or a record"},
        ErrorCase{"ThreatOutcomeOfEntryRequest",
                  "threat {\n  path: \"/a\"\n  outcome { request: DELETE_QENTRY_REQUEST result: EC_OK }\n}",
                  "line 3, column 3: DELETE_QENTRY_REQUEST is not a request of a threat"},
        ErrorCase{"EntryOutcomeOfThreatRequest",
                  "quarantine { path: \"/a\" outcome { request: CURE_THREAT_REQUEST result: EC_OK } }",
                  "line 1, column 25: CURE_THREAT_REQUEST is not a request of a quarantine entry"},
        ErrorCase{"OutcomeOfOtherRequest", "outcome { request: START_SCAN_REQUEST result: EC_OK }",
                  "line 1, column 1: START_SCAN_REQUEST is not a request of a threat or quarantine entry"},
        ErrorCase{"OutcomeWithoutResult", "outcome { request: CURE_THREAT_REQUEST }", "missing field: outcome.result"},
        ErrorCase{"EntryIdsTwice", "quarantine { id: \"q\" path: \"/a\" }\nquarantine { id: \"q\" path: \"/b\" }",
                  "line 2, column 1: two quarantine entries have the id \"q\""},
        ErrorCase{"ScanNamesTwice", "scan { name: \"s\" }\nscan { name: \"s\" }",
                  "line 2, column 1: two scans are named \"s\""},
        ErrorCase{"TwoDefaultScans", "scan { name: \"a\" default: true }\nscan { name: \"b\" default: true }",
                  "line 2, column 1: two scans are marked default"},
        ErrorCase{"EventSendsNothing", "event { name: \"e\" description: \"nothing\" }",
                  "line 1, column 1: event \"e\" sends nothing"},
        ErrorCase{"QuestionWithoutSubject", "event {\n  name: \"q\"\n  question { origin: APP_MAC_FIREWALL }\n}",
                  "line 3, column 3: a question of event \"q\" needs its origin and a connection or mediaDevice"},
        ErrorCase{"IncidentWithoutOrigin", "event { name: \"i\" incident { origin_pid: 3 } }",
                  "line 1, column 19: an incident of event \"i\" needs its origin"},
        ErrorCase{"MessageWithoutText", "event { name: \"m\" message { link_url: \"https://x\" } }",
                  "line 1, column 19: a message of event \"m\" needs its text (message)"},
        ErrorCase{"ConfigWithoutComponent",
                  "event { name: \"c\" config { [vk.mac_sentra_config] { start: false } } }",
                  "line 1, column 19: the configuration of event \"c\" does not name its component (app)"},
        ErrorCase{"EventConfigForeignExtension",
                  "event { name: \"c\" config { app: APP_GATED [vk.mac_sentra_config] { start: false } } }",
                  "line 1, column 19: the configuration of event \"c\" for APP_GATED carries the extension of "
                  "APP_MAC_SENTRA"},
        ErrorCase{"VersionNotAVersion", "version_file { current_version: \"2.0\" }",
                  "line 1, column 1: not a version (major.minor.patch.YYYYMMDDn): \"2.0\""},
        ErrorCase{"VersionLinkOfTwoLines",
                  "version_file { current_version: \"2.0.0.202701011\" dmg_url: \"https://x\\n[Other]\" }",
                  "line 1, column 1: the version file's values are one line each"},
        ErrorCase{"ModuleNameWithASlash", "allowed_kernel_extension: \"a\"\nloaded_kernel_extension: \"../x\"",
                  "line 2, column 1: not a kernel extension's name: \"../x\""}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

TEST(KRSimScenarioTest, ThreatsAndEntriesWithoutIdsAreNumbered)
{
    // The explicit ids are placed after or between entries without one, so that numbering strictly
    // in reading order would collide with them.
    const KRSimScenario scenario = parsedScenario(R"(
        threat { path: "/a" }
        threat { id: 1 path: "/b" }
        threat { path: "/c" }
        scan {
          name: "s"
          step { threat { path: "/a" } threat { path: "/d" } threat { id: 7 path: "/e" } }
        }
        quarantine { path: "/x" }
        quarantine { id: "quarantine-2" path: "/y" }
        quarantine { path: "/z" }
    )");
    const auto &source = scenario.source();
    // Explicit ids are kept; the others take the smallest free numbers in
    // order; the same file found again keeps its id.
    EXPECT_EQ(source.threat(0).id(), 2u);
    // The explicit 1 comes after the first threat, which nevertheless got 2: ids written in the
    // scenario are reserved before any number is handed out.
    EXPECT_EQ(source.threat(1).id(), 1u);
    EXPECT_EQ(source.threat(2).id(), 3u);
    const auto &found = source.scan(0).step(0);
    // Kept threats and threats of scans share one range of numbers. "/a" is recognised by its path
    // and takes 2 again, while "/d" is new and gets 4, the next number after 1, 2 and 3.
    EXPECT_EQ(found.threat(0).id(), 2u);
    EXPECT_EQ(found.threat(1).id(), 4u);
    EXPECT_EQ(found.threat(2).id(), 7u);

    EXPECT_EQ(source.quarantine(0).id(), "quarantine-1");
    // The written id blocks number 2 for generated ones, so the entry after it becomes
    // quarantine-3.
    EXPECT_EQ(source.quarantine(1).id(), "quarantine-2");
    EXPECT_EQ(source.quarantine(2).id(), "quarantine-3");
}

TEST(KRSimScenarioTest, ComponentInformationFollowsItsState)
{
    // A fixed time is passed in, so the results don't depend on the clock.
    constexpr quint64 now = 1'700'000'000;
    struct Case
    {
        // The state given to the component; the flags beside it say which optional fields the
        // resulting information must have. RUNNING has none of them.
        vksim::Component::State state;
        bool switchOn, switchOff, exited;
    };
    for (const Case &c : {Case{vksim::Component::RUNNING, false, false, false},
                          Case{vksim::Component::STARTING, true, false, false},
                          Case{vksim::Component::STOPPED, false, true, false},
                          Case{vksim::Component::EXITED, false, false, true}}) {
        vksim::Component component;
        component.set_app(vk::APP_MAC_SENTRA);
        component.set_state(c.state);
        // State fields of the scenario's own information are replaced.
        component.mutable_info()->set_switch_off_time(5);
        // Deliberately a different code from the one expected for EXITED below; were it copied
        // through, the comparison with EC_APP_CRASHED would fail.
        component.mutable_info()->set_exit_code(vk::EC_IO_ERROR);
        const vk::AppInfo info = KRSimScenario::componentInfo(component, now);
        // Adds the state to failure messages, which otherwise would not tell which pass of the
        // loop they came from.
        SCOPED_TRACE(c.state);
        EXPECT_EQ(info.app(), vk::APP_MAC_SENTRA);
        // The component sets no pid, so the default for its app is expected, even for the stopped
        // and exited states.
        EXPECT_EQ(info.pid(), KRSimScenario::defaultPid(vk::APP_MAC_SENTRA));
        EXPECT_EQ(info.has_switch_on_time(), c.switchOn);
        EXPECT_EQ(info.has_switch_off_time(), c.switchOff);
        EXPECT_EQ(info.has_exit_code(), c.exited);
        EXPECT_EQ(info.has_exit_time(), c.exited);
        // The code is compared only where one is expected; reading an unset protobuf field would
        // just yield its default value.
        if (c.exited) {
            EXPECT_EQ(info.exit_code(), vk::EC_APP_CRASHED);
        }
        // The component's own extension is there even when the scenario gives none.
        EXPECT_TRUE(info.HasExtension(vk::mac_sentra_info));
    }
}

TEST(KRSimScenarioTest, RecordsResolveRelativeTimes)
{
    constexpr quint64 now = 1'700'000'000;
    // The id 5 appears twice, which is allowed here: one is a kept threat, the other the same file
    // found by a scan. Only two kept threats with one id are refused.
    const KRSimScenario scenario = parsedScenario(R"(
        threat { id: 5 path: "/home/a/x.app" name: "Adware.X" type: SE_ADWARE detected_ago: 3600 }
        scan { name: "s" step { threat { id: 5 path: "/home/a/x.app" } } }
        quarantine { path: "/home/a/q.pkg" created_ago: 86400 }
        update { last_success_ago: 7200 next_update_in: 600 }
    )");
    const auto &source = scenario.source();

    const vk::FileThreat kept = KRSimScenario::threatRecord(source.threat(0), now);
    EXPECT_EQ(kept.threat_id(), 5u);
    // An age is subtracted from the given time: 1700000000 - 3600 = 1699996400.
    EXPECT_EQ(kept.detection_time(), now - 3600);
    EXPECT_EQ(kept.report().object(), "/home/a/x.app");
    // Stops the test if the count is wrong, because virus(0) is read next and needs an element to
    // be there.
    ASSERT_EQ(kept.report().virus_size(), 1);
    EXPECT_EQ(kept.report().virus(0).type(), vk::SE_ADWARE);
    EXPECT_EQ(kept.report().virus(0).name(), "Adware.X");
    // A threat a scan finds is dated when it is found.
    const vk::FileThreat found = KRSimScenario::threatRecord(source.scan(0).step(0).threat(0), now);
    EXPECT_FALSE(found.has_detection_time());
    // The name falls back to a default. It is not taken from the kept threat "Adware.X", although
    // both have the same id and path.
    EXPECT_EQ(found.report().virus(0).name(), "Trojan.Generic");

    const vk::QEntry entry = KRSimScenario::entryRecord(source.quarantine(0), now);
    EXPECT_EQ(entry.entry_id(), "quarantine-1");
    EXPECT_EQ(entry.restore_path(), "/home/a/q.pkg");
    EXPECT_EQ(entry.creation_time(), now - 86400);

    const vk::UpdateInfo update = KRSimScenario::updateInfo(source.update(), now);
    EXPECT_EQ(update.last_success_time(), now - 7200);
    // The scenario describes no attempt; having a last success is enough for the last attempt to
    // be reported as successful.
    EXPECT_EQ(update.last_attempt().exit_code(), vk::EC_OK);
    // next_update_in counts forward from now, unlike the "ago" fields: 1700000000 + 600.
    EXPECT_EQ(update.next_update_time(), now + 600);
    // Never updated: no time at all.
    EXPECT_FALSE(KRSimScenario::updateInfo(vksim::Update(), now).has_last_success_time());
}

TEST(KRSimScenarioTest, WholeRecordsAreTakenAsWritten)
{
    const KRSimScenario scenario = parsedScenario(R"(
        threat {
          id: 9
          record {
            detection_time: 123
            report { object: "/r" virus { type: SE_JOKE name: "Joke.Y" } }
            stat { dev: 2 ino: 3 }
            origin: APP_MAC_SENTRA
            origin_pid: 77
          }
        }
    )");
    // The time passed in must leave no trace, since the record has its own detection_time.
    const vk::FileThreat record = KRSimScenario::threatRecord(scenario.source().threat(0), 1'700'000'000);
    // The record in the scenario has no threat_id; the number comes from the id written beside it.
    EXPECT_EQ(record.threat_id(), 9u);
    // An absolute time, kept as it stands and not treated as an age.
    EXPECT_EQ(record.detection_time(), 123u);
    EXPECT_EQ(record.origin(), vk::APP_MAC_SENTRA);
    EXPECT_EQ(record.origin_pid(), 77);
    EXPECT_EQ(record.report().virus(0).name(), "Joke.Y");
}

} // namespace
