/*
 * Feeds hand-made wire bytes and freshly built objects to the generated protobuf classes and
 * checks what those classes keep, drop or default. The tests share no state: the field and fixed32
 * writers produce the input, the partial parse and serialize calls carry it through a message, and
 * the result is compared as bytes, as sorted raw text or through accessors. Partial calls are used
 * because several inputs leave required fields out. The remaining tests pin down defaults, enum
 * numbers and oneof behaviour, so a schema edit that changes one of these shows up here.
 */
#include "SchemaSupport.h"

#include "schema/application.pb.h"
#include "schema/configd_admin_ipc.pb.h"
#include "schema/configd_public_ipc.pb.h"
#include "schema/fcheck_client_ipc.pb.h"
#include "schema/list.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/mac_gui_config.pb.h"
#include "schema/mac_sentra_appinfo.pb.h"
#include "schema/question.pb.h"
#include "schema/scan_report.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using namespace SchemaTest;

// A configuration notification with content the schema does not know at every
// depth: an unknown field of the envelope, an extension number nobody
// declares, a field past the container's range, unknown fields inside the
// component's message and inside its nested messages, and an action value the
// enum does not list.
std::string notificationWithUnknownContent()
{
    // Type 2 and the path are known to the log message; 99 is the stray field at this depth.
    const std::string log = field(1, 2) + field(10, std::string("/tmp/velka.log")) + field(99, std::string("log extra"));
    // The unknown 7 sits between two path entries, so the parser has to set it aside and still
    // collect both paths.
    const std::string paths = field(1, std::string("/a")) + field(7, 42) + field(1, std::string("/b"));
    // Field 10 carries 9, which is outside the enum, while field 11 carries the valid 2, so a bad
    // value and a good one are tested side by side. Field 500 uses a fixed 32-bit encoding to
    // cover a wire type other than varint and length-delimited.
    const std::string gui = field(2, 3) + field(3, log) + field(10, 9) + field(11, 2) + field(20, paths)
        + fixed32(500, 0xdeadbeef) + field(501, field(1, std::string("deeper")) + field(2, 5));
    // Field 100 is the extension that holds gui, 777 is the extension number without a declaration
    // and 1500 is the one past the range.
    const std::string config = field(1000, 100) + field(100, gui) + field(777, field(1, std::string("unknown extension")))
        + field(1500, 1);
    // Tag 22 is CONFIG_NOTIFICATION; the later field 22 with value 7 is the config revision, a
    // different thing that happens to share the number.
    return field(1, 22) + field(21, config) + field(22, 7) + field(999, std::string("envelope extra"));
}

TEST(SchemaContent, UnknownFieldsAndExtensionsAtEveryDepthSurviveParseAndSerialize)
{
    const std::string input = notificationWithUnknownContent();
    vk::Configd2PublicMessage message;
    ASSERT_TRUE(message.ParsePartialFromString(input));

    // The known content reads as sent.
    ASSERT_TRUE(message.config().HasExtension(vk::mac_gui_config));
    const auto &gui = message.config().GetExtension(vk::mac_gui_config);
    EXPECT_EQ(gui.log().path(), "/tmp/velka.log");
    EXPECT_EQ(gui.excluded_path().path_size(), 2);
    // A proto2 enum field rejects a number that is not listed and the parser files it under
    // unknown fields, so the field reads as unset although "10: 9" is still written back.
    EXPECT_FALSE(gui.has_on_known_virus()); // 9 is no FileAction
    EXPECT_EQ(gui.on_incurable(), vk::FILE_ACTION_QUARANTINE);

    // A change to a known field keeps all the rest.
    message.mutable_config()->MutableExtension(vk::mac_gui_config)->set_scan_timeout(60000);
    std::string output;
    ASSERT_TRUE(message.SerializePartialToString(&output));
    // Clearing has to make the field absent again. Setting it to 0 would still write "32: 0", and
    // the comparison with the input would fail.
    message.mutable_config()->MutableExtension(vk::mac_gui_config)->clear_scan_timeout();
    std::string unchanged;
    ASSERT_TRUE(message.SerializePartialToString(&unchanged));

    // Raw bytes cannot be compared here: known fields are written in number order with unknown
    // ones after them, so app (1000), first in the input, comes out behind extension 100. Sorting
    // both sides removes that difference.
    EXPECT_EQ(canonicalRaw(unchanged), canonicalRaw(input));
    const std::string raw = canonicalRaw(output);
    // The last entry, 32, is the edited timeout; the others are the unknown pieces, one or more
    // from each depth. Fixed 32-bit values are printed by protoc in hexadecimal, hence 0xdeadbeef.
    for (const char *kept : {"99: \"log extra\"", "7: 42", "10: 9", "500: 0xdeadbeef", "1: \"deeper\"",
                             "1: \"unknown extension\"", "1500: 1", "999: \"envelope extra\"", "32: 60000"})
        EXPECT_NE(raw.find(kept), std::string::npos) << kept;
}

TEST(SchemaContent, ContainerParsedWithoutItsComponentsExtensionWritesTheSameBytes)
{
    // A pool that knows the container but none of the component files.
    google::protobuf::DescriptorPool pool;
    // BuildFile returns null for a file whose imports the pool does not hold yet, so the list has
    // to run from imported file to importing file. A new import in the container's schema needs an
    // entry ahead of it.
    for (const auto *file : {vk::ErrorCode_descriptor()->file(), vk::AppConfig::descriptor()->file()}) {
        google::protobuf::FileDescriptorProto proto;
        file->CopyTo(&proto);
        ASSERT_NE(pool.BuildFile(proto), nullptr);
    }
    // Pool, factory and container are declared in the order they depend on each other. Destruction
    // runs backwards, so the message goes before the factory that made its type and the factory
    // before the pool.
    google::protobuf::DynamicMessageFactory factory(&pool);
    const auto *type = pool.FindMessageTypeByName("vk.AppConfig");
    ASSERT_NE(type, nullptr);
    std::unique_ptr<google::protobuf::Message> container(factory.GetPrototype(type)->New());

    // The runtime writes unknown fields last; with app (1000) first the bytes
    // come back as they were.
    const std::string bytes = field(1000, 100) + field(100, field(30, 1) + field(32, 30000));
    // The generated class knows the extension and reads 30000 out of the same bytes, which shows
    // that field 100 is well-formed component content and not just an opaque blob.
    vk::AppConfig reparsed;
    ASSERT_TRUE(reparsed.ParsePartialFromString(bytes));
    EXPECT_EQ(reparsed.GetExtension(vk::mac_gui_config).scan_timeout(), 30000u);

    ASSERT_TRUE(container->ParsePartialFromString(bytes));
    // Proves that the pool really lacks the extension. Without this check the byte comparison
    // below could pass because field 100 had been understood.
    EXPECT_FALSE(container->GetReflection()->GetUnknownFields(*container).empty());
    std::string again;
    ASSERT_TRUE(container->SerializePartialToString(&again));
    EXPECT_EQ(again, bytes);
}

TEST(SchemaContent, RequiredFieldsAreNotEnforced)
{
    vk::AppInfo info;
    // ParseFromString would return false for this input because pid is required; the partial
    // variant accepts it and leaves the check to IsInitialized.
    ASSERT_TRUE(info.ParsePartialFromString(field(1000, 41))); // pid missing
    EXPECT_FALSE(info.IsInitialized());
    EXPECT_EQ(info.pid(), 0);
    std::string bytes;
    EXPECT_TRUE(info.SerializePartialToString(&bytes));
    // The missing pid reads as 0 but must not be written, so the output holds field 1000 alone.
    EXPECT_EQ(bytes, field(1000, 41));
}

TEST(SchemaContent, UnsetFieldsReadTheirDefaults)
{
    const fc::ScanRequest scan;
    EXPECT_FALSE(scan.scan_processes());
    EXPECT_FALSE(scan.follow_symlinks());
    EXPECT_EQ(scan.scan_timeout_ms(), 0u);
    EXPECT_TRUE(scan.heuristic_analysis());
    EXPECT_FALSE(scan.shell_trace());
    EXPECT_EQ(scan.packer_max_level(), 8u);
    EXPECT_EQ(scan.archive_max_level(), 8u);
    EXPECT_EQ(scan.mail_max_level(), 8u);
    EXPECT_EQ(scan.container_max_level(), 8u);
    EXPECT_EQ(scan.max_compression_ratio(), 500u);
    EXPECT_EQ(scan.origin(), vk::APP_CONFIGD);

    // These two option sets differ from ScanRequest: their timeout is 30000 instead of 0 and their
    // archive level is 0 instead of 8. The other levels stay at 8, so the archive level is checked
    // apart from the loop.
    const fc::FlowOptions flow;
    const fc::ProxyOptions proxy;
    EXPECT_EQ(flow.scan_timeout_ms(), 30000u);
    EXPECT_EQ(proxy.scan_timeout_ms(), 30000u);
    EXPECT_EQ(flow.archive_max_level(), 0u);
    EXPECT_EQ(proxy.archive_max_level(), 0u);
    for (uint32_t level : {flow.packer_max_level(), flow.mail_max_level(), flow.container_max_level(),
                           proxy.packer_max_level(), proxy.mail_max_level(), proxy.container_max_level()})
        EXPECT_EQ(level, 8u);
    EXPECT_EQ(flow.max_compression_ratio(), 500u);
    EXPECT_EQ(proxy.max_compression_ratio(), 500u);
    EXPECT_TRUE(flow.heuristic_analysis());
    EXPECT_TRUE(proxy.heuristic_analysis());

    const fc::ActionSet actions;
    for (vk::FileAction action : {actions.on_known_virus(), actions.on_incurable(), actions.on_suspicious(),
                                  actions.on_adware(), actions.on_dialers(), actions.on_jokes(), actions.on_riskware(),
                                  actions.on_hacktools()})
        EXPECT_EQ(action, vk::FILE_ACTION_REPORT);
    EXPECT_FALSE(actions.cure_boot());

    // Reading an unset submessage returns its default instance and does not create it, so nested
    // defaults can be read without setting anything first.
    const fc::ScanInfo info;
    EXPECT_FALSE(info.progress().traverse_done());
    EXPECT_EQ(info.progress().files_to_scan(), 0u);
    EXPECT_TRUE(info.progress().scanning_now().empty());
    EXPECT_EQ(info.result().final_status(), vk::EC_OK);

    // Both fields are set to something else first, so the checks after Clear show that it restores
    // the declared defaults and not whatever was stored last.
    vk::Configd2PublicMessage reply;
    reply.set_tag(vk::Configd2PublicMessage::STAT_NOTIFICATION);
    reply.set_app(vk::APP_GATED);
    reply.Clear();
    EXPECT_EQ(reply.tag(), vk::Configd2PublicMessage::GET_SE_RESPONSE);
    EXPECT_EQ(reply.app(), vk::APP_CONFIGD);
    EXPECT_EQ(reply.meshd_channel(), vk::CHANNEL_AUTH);
    EXPECT_EQ(vk::Public2ConfigdMessage().tag(), vk::Public2ConfigdMessage::GET_SE_REQUEST);
    EXPECT_EQ(vk::Admin2ConfigdMessage().tag(), vk::Admin2ConfigdMessage::SET_CONFIG_REQUEST);
    EXPECT_EQ(vk::Configd2AdminMessage().tag(), vk::Configd2AdminMessage::SET_CONFIG_RESPONSE);

    EXPECT_EQ(vk::MacSentraAppInfo().state(), vk::MSS_LOADING);
    EXPECT_EQ(vk::ScanReport().cured(), false);
    EXPECT_EQ(vk::ScanReport().error(), vk::SE_PATH_NOT_ABSOLUTE); // first listed value
    EXPECT_FALSE(vk::MacFirewallConfig().has_whitelist());
    EXPECT_EQ(vk::MacFirewallConfig().whitelist().item_size(), 0);
}

// Collects the listed numbers from -1 to upTo. Numbers outside that window go unnoticed, so upTo
// has to lie above the highest value expected; -1 is included to catch a negative entry.
std::set<int> validValues(const google::protobuf::EnumDescriptor *descriptor, int upTo)
{
    std::set<int> values;
    for (int number = -1; number <= upTo; ++number) {
        if (descriptor->FindValueByNumber(number))
            values.insert(number);
    }
    return values;
}

TEST(SchemaContent, EnumsAcceptExactlyTheirListedValues)
{
    EXPECT_EQ(validValues(fc::ClientMessage::ClientMessageTag_descriptor(), 60),
              (std::set<int>{1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 20, 21, 23, 24, 26, 30, 31, 32, 33, 40, 41,
                             42, 43, 49, 50}));
    EXPECT_EQ(validValues(fc::ServerMessage::ServerMessageTag_descriptor(), 60),
              (std::set<int>{1, 2, 3, 4, 10, 11, 20, 21, 23, 30, 32, 33, 40, 41, 42, 48, 49, 50}));
    EXPECT_EQ(validValues(vk::Configd2AdminMessage::MessageTag_descriptor(), 200),
              (std::set<int>{23, 40, 42, 43, 50, 51, 70, 80, 81, 90, 130}));

    // The public channel answers lexmap requests with other numbers.
    const auto *requests = vk::Public2ConfigdMessage::MessageTag_descriptor();
    const auto *answers = vk::Configd2PublicMessage::MessageTag_descriptor();
    // Numbers 41 and 43 exist among the answers but 42 does not, while the requests have 42 and
    // lack 41. A reply tag therefore cannot be derived from the request tag for these messages.
    EXPECT_EQ(answers->FindValueByNumber(41)->name(), "SET_LEXMAP_RESPONSE");
    EXPECT_EQ(answers->FindValueByNumber(43)->name(), "LEXMAP_NOTIFICATION");
    EXPECT_EQ(requests->FindValueByNumber(41), nullptr);
    EXPECT_EQ(answers->FindValueByNumber(42), nullptr);
    for (int onlyRequest : {42, 71, 92})
        EXPECT_EQ(answers->FindValueByNumber(onlyRequest), nullptr) << onlyRequest;
    // value_count counts declared names, so a second name for an existing number would change it
    // too, unlike the sets of distinct numbers above.
    EXPECT_EQ(requests->value_count(), 43);
    EXPECT_EQ(answers->value_count(), 41);

    const auto errorCodes = validValues(vk::ErrorCode_descriptor(), 300);
    // From 0 to 125 there are 126 numbers, so 87 listed ones leave 39 gaps. The loop below samples
    // 17 of them and adds -1, 126 and 300 from outside the range.
    EXPECT_EQ(errorCodes.size(), 87u);
    for (int unlisted : {-1, 14, 19, 39, 46, 50, 59, 72, 79, 83, 88, 95, 96, 99, 100, 101, 103, 111, 126, 300})
        EXPECT_EQ(errorCodes.count(unlisted), 0u) << unlisted;
    EXPECT_EQ(*errorCodes.rbegin(), 125);
    EXPECT_EQ(validValues(vk::Application_descriptor(), 500),
              (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 40, 41, 42, 43, 44, 50, 51, 52, 60, 99, 100, 102, 103,
                             104, 200, 201, 202, 203, 300, 400}));
}

TEST(SchemaContent, OneofCaseIsTheNumberOfTheMemberSet)
{
    vk::Question question;
    // Case 0 means that no member is set; otherwise the case equals the field number of the
    // member.
    EXPECT_EQ(question.info_case(), 0);
    question.mutable_connection()->set_exe_path("/usr/bin/curl");
    EXPECT_EQ(question.info_case(), 3);
    // Touching another member of the oneof drops the connection together with its path, so the
    // case moves from 3 to 4.
    question.mutable_mediadevice()->set_name("FaceTime HD Camera");
    EXPECT_EQ(question.info_case(), 4);
    EXPECT_FALSE(question.has_connection());
    question.clear_info();
    EXPECT_EQ(question.info_case(), 0);

    vk::NetIncident incident;
    // Two oneofs are nested here: the incident holds the block as member 11, and the block has its
    // own reason, where 10 is the category and 11 the report. The two 11s are unrelated.
    incident.mutable_http_block()->set_url("http://example.com/");
    EXPECT_EQ(incident.incident_case(), 11);
    EXPECT_EQ(incident.http_block().reason_case(), 0); // neither category nor report
    incident.mutable_http_block()->set_category(vk::UC_DRUGS);
    EXPECT_EQ(incident.http_block().reason_case(), 10);
    incident.mutable_http_block()->mutable_report()->set_object("x");
    EXPECT_EQ(incident.http_block().reason_case(), 11);
    EXPECT_FALSE(incident.http_block().has_category());
}

TEST(SchemaContent, BytesFieldsCarryArbitraryOctetsAndEmptyListsNoBytes)
{
    static const char raw[] = "/Volumes/\xff\xfe\x80/file\0name";
    // The explicit length keeps the embedded zero byte and drops the terminator, giving 22 bytes.
    // Building the string from the pointer alone would stop after 17.
    const std::string object(raw, sizeof raw - 1);
    vk::ScanReport report;
    ASSERT_TRUE(report.ParsePartialFromString(field(1, object)));
    EXPECT_EQ(report.object(), object);
    std::string bytes;
    ASSERT_TRUE(report.SerializePartialToString(&bytes));
    EXPECT_EQ(bytes, field(1, object));

    vk::PathList empty;
    // Serializing replaces the previous content of the string, so the report's bytes do not linger
    // in it.
    ASSERT_TRUE(empty.SerializePartialToString(&bytes));
    EXPECT_TRUE(bytes.empty());
    vk::PathList parsed;
    ASSERT_TRUE(parsed.ParsePartialFromString(bytes));
    EXPECT_EQ(parsed.path_size(), 0);
}

} // namespace
