// The configuration daemon's channels to the daemons: the shape of every
// envelope pair, where members differ, and a request and its answer per
// member through an independent decoder.
#include "IndependentDecoder.h"

#include "schema/configd_antispam_ipc.pb.h"
#include "schema/configd_clamd_ipc.pb.h"
#include "schema/configd_cloudd_ipc.pb.h"
#include "schema/configd_fcheck_ipc.pb.h"
#include "schema/configd_gated_ipc.pb.h"
#include "schema/configd_hqagent_ipc.pb.h"
#include "schema/configd_httpd_ipc.pb.h"
#include "schema/configd_icapd_ipc.pb.h"
#include "schema/configd_linux_firewall_ipc.pb.h"
#include "schema/configd_linux_sentra_ipc.pb.h"
#include "schema/configd_lookupd_ipc.pb.h"
#include "schema/configd_mac_firewall_ipc.pb.h"
#include "schema/configd_mac_sentra_ipc.pb.h"
#include "schema/configd_maild_ipc.pb.h"
#include "schema/configd_meshd_ipc.pb.h"
#include "schema/configd_ncheck_ipc.pb.h"
#include "schema/configd_nss_ipc.pb.h"
#include "schema/configd_se_ipc.pb.h"
#include "schema/configd_smb_sentra_ipc.pb.h"
#include "schema/configd_snmpd_ipc.pb.h"
#include "schema/configd_update_ipc.pb.h"
#include "schema/configd_vpnd_ipc.pb.h"
#include "schema/linux_sentra_appinfo.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// One row per member. Field numbers of the daemon's envelope (D) and of the
// configuration daemon's envelope (C); 0 where the envelope has no such field
// or the tag enum no such value.
struct Member {
    // The name under which the file is registered in the generated pool, without a directory; the
    // lookup needs an exact match.
    const char *file;
    // Also the number of the extension under which the daemon's own messages sit in AppConfig,
    // AppInfo and AppStat; componentMessage() relies on that.
    int application;
    const char *daemonEnvelope;
    const char *configdEnvelope;
    // How many values each MessageTag enum lists, not its highest number. The two directions have
    // separate enums, so the counts differ, as with 8 and 6 for the file checker.
    int daemonTags, configdTags;
    // 2 in both directions except for two rows: the updater has no revision at all, and clamd's
    // own envelope has it at 3 because uid takes 2.
    int revisionD, revisionC;
    int config;       // C
    // These two numbers follow no common order: the NSS row has info at 4 and stat at 3, the mail
    // daemon's has info at 5 and stat at 3.
    int info, stat;   // D
    // A value of the daemon's tag enum, not a field number. It is 3 for hqagent, 5 for clamd, and
    // 0 for the updater, which has no such tag.
    int myInfoTag;    // D
    // The two directions may differ: meshd reports an error in field 5 but receives one in field
    // 100.
    int errorD, errorC;
};

// clang-format off
const Member kMembers[] = {
    // file                          app  daemon's envelope                configuration daemon's envelope  tags    rev   cfg info stat myInfo error
    {"configd_fcheck_ipc.proto",       3, "vk.FCheck2ConfigdMessage",      "vk.Configd2FCheckMessage",      8,  6, 2, 2, 3, 3, 4, 2, 100, 100},
    {"configd_se_ipc.proto",           2, "vk.SE2ConfigdMessage",          "vk.Configd2SEMessage",          3,  1, 2, 2, 4, 4, 5, 2,   0,   0},
    {"configd_update_ipc.proto",       4, "vk.Update2ConfigdMessage",      "vk.Configd2UpdateMessage",      3,  2, 0, 0, 2, 0, 6, 0,   0,   4},
    {"configd_hqagent_ipc.proto",      5, "vk.HQAgent2ConfigdMessage",     "vk.Configd2HQAgentMessage",    13, 11, 2, 2, 3, 3, 0, 3,  40,  40},
    {"configd_ncheck_ipc.proto",       6, "vk.NCheck2ConfigdMessage",      "vk.Configd2NCheckMessage",      4,  2, 2, 2, 4, 4, 5, 2,   0, 100},
    {"configd_httpd_ipc.proto",        7, "vk.HTTPD2ConfigdMessage",       "vk.Configd2HTTPDMessage",      18, 17, 2, 2, 3, 3, 0, 2,   0, 100},
    {"configd_snmpd_ipc.proto",        8, "vk.SNMPD2ConfigdMessage",       "vk.Configd2SNMPDMessage",       2,  5, 2, 2, 4, 0, 0, 2,   0,   0},
    {"configd_clamd_ipc.proto",       20, "vk.Clamd2ConfigdMessage",       "vk.Configd2ClamdMessage",       6,  4, 3, 2, 4, 5, 6, 5,   0, 100},
    {"configd_icapd_ipc.proto",       21, "vk.ICAPD2ConfigdMessage",       "vk.Configd2ICAPDMessage",       7,  5, 2, 2, 3, 3, 4, 2,   0, 100},
    {"configd_smb_sentra_ipc.proto",  40, "vk.SMBSentra2ConfigdMessage",   "vk.Configd2SMBSentraMessage",   5,  4, 2, 2, 4, 6, 5, 2,   0, 100},
    {"configd_gated_ipc.proto",       41, "vk.GateD2ConfigdMessage",       "vk.Configd2GateDMessage",      11,  7, 2, 2, 3, 3, 4, 2, 100, 100},
    {"configd_maild_ipc.proto",       42, "vk.MailD2ConfigdMessage",       "vk.Configd2MailDMessage",       7,  4, 2, 2, 3, 5, 3, 2,   0, 100},
    {"configd_lookupd_ipc.proto",     43, "vk.LookupD2ConfigdMessage",     "vk.Configd2LookupDMessage",     3,  1, 2, 2, 3, 0, 3, 2,   0,   0},
    {"configd_antispam_ipc.proto",    44, "vk.Antispam2ConfigdMessage",    "vk.Configd2AntispamMessage",    3,  1, 2, 2, 4, 4, 5, 2,   0,   0},
    {"configd_cloudd_ipc.proto",      50, "vk.CloudD2ConfigdMessage",      "vk.Configd2CloudDMessage",      3,  2, 2, 2, 4, 0, 4, 2,   0,   0},
    {"configd_vpnd_ipc.proto",        51, "vk.VPND2ConfigdMessage",        "vk.Configd2VPNDMessage",        2,  1, 2, 2, 3, 3, 0, 2,   0,   0},
    {"configd_meshd_ipc.proto",       52, "vk.MeshD2ConfigdMessage",       "vk.Configd2MeshDMessage",       4,  3, 2, 2, 3, 0, 0, 2,   5, 100},
    {"configd_mac_sentra_ipc.proto", 102, "vk.MacSentra2ConfigdMessage",   "vk.Configd2MacSentraMessage",   3,  2, 2, 2, 4, 4, 0, 2,   0, 100},
    {"configd_mac_firewall_ipc.proto",103,"vk.MacFirewall2ConfigdMessage", "vk.Configd2MacFirewallMessage", 7,  4, 2, 2, 3, 4, 0, 2,   0,   6},
    {"configd_linux_sentra_ipc.proto",201,"vk.LinuxSentra2ConfigdMessage", "vk.Configd2LinuxSentraMessage", 3,  2, 2, 2, 4, 4, 0, 2,   0, 100},
    {"configd_nss_ipc.proto",        202, "vk.NSS2ConfigdMessage",         "vk.Configd2NSSMessage",         6,  3, 2, 2, 4, 3, 4, 2,   0, 100},
    {"configd_linux_firewall_ipc.proto",203,"vk.Firewall2ConfigdMessage",  "vk.Configd2FirewallMessage",    4,  2, 2, 2, 4, 4, 0, 2,   0, 100},
};
// clang-format on

int numberOf(const Descriptor *message, const char *field)
{
    // 0 can stand for a missing field because protobuf field numbers start at 1, so it cannot be
    // mistaken for a real one.
    const FieldDescriptor *found = message->FindFieldByName(field);
    return found ? found->number() : 0;
}

// The message type of the container's extension with the application's number.
const Descriptor *componentMessage(const char *container, int application)
{
    const DescriptorPool *pool = DescriptorPool::generated_pool();
    // An extension is identified by the message it extends together with its number, so the same
    // application number finds a different type in each of the three containers.
    const FieldDescriptor *extension =
        pool->FindExtensionByNumber(pool->FindMessageTypeByName(container), application);
    // Null for an application without such an extension. It cannot equal the type of a message
    // field, so the comparison in the test then fails instead of dereferencing it.
    return extension ? extension->message_type() : nullptr;
}

// Works on descriptors alone and builds no message. For each row it first checks the file, then
// the rules both envelopes keep, and last the numbers in which the members differ.
TEST(DaemonChannels, EveryMemberHasTwoEnvelopesWithARequiredTagAndTheListedDifferences)
{
    const DescriptorPool *pool = DescriptorPool::generated_pool();
    for (const Member &member : kMembers) {
        SCOPED_TRACE(member.file);
        const auto *file = pool->FindFileByName(member.file);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->package(), "vk");
        // Fatal, because the two messages are fetched by index right below.
        ASSERT_EQ(file->message_type_count(), 2);
        EXPECT_EQ(file->enum_type_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);
        // The order within the schema file counts: the daemon's envelope is declared first, the
        // configuration daemon's second.
        const Descriptor *daemon = file->message_type(0);
        const Descriptor *configd = file->message_type(1);
        EXPECT_EQ(daemon->full_name(), member.daemonEnvelope);
        EXPECT_EQ(configd->full_name(), member.configdEnvelope);

        for (const Descriptor *envelope : {daemon, configd}) {
            SCOPED_TRACE(envelope->full_name());
            EXPECT_EQ(envelope->nested_type_count(), 0);
            EXPECT_EQ(envelope->oneof_decl_count(), 0);
            EXPECT_EQ(envelope->extension_range_count(), 0);
            // Exactly one nested enum, so enum_type(0) is the tag enum wherever it is used below.
            ASSERT_EQ(envelope->enum_type_count(), 1);
            const auto *tags = envelope->enum_type(0);
            EXPECT_EQ(tags->name(), "MessageTag");
            const FieldDescriptor *tag = envelope->FindFieldByNumber(1);
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(tag->name(), "tag");
            // Compares descriptor pointers, which are unique within a pool. A field that is not an
            // enum has a null enum_type(), so this checks the kind of the field as well.
            EXPECT_EQ(tag->enum_type(), tags);
            EXPECT_TRUE(tag->is_required());
            for (int i = 0; i < envelope->field_count(); ++i) {
                const FieldDescriptor *field = envelope->field(i);
                // No field but the tag is required, so an envelope that holds just its tag is
                // complete.
                EXPECT_TRUE(field == tag || !field->is_required()) << field->name();
                // Without explicit defaults an absent number reads 0, an absent string is empty
                // and an absent enum reads its first listed value.
                EXPECT_FALSE(field->has_default_value()) << field->name();
                // Elements of a repeated number or enum each carry their own key on the wire, as
                // removed_emitter does in the hqagent exchange.
                EXPECT_FALSE(field->is_packed()) << field->name();
            }
            // Starts at 1 because each value is compared with the one before it. Strictly rising
            // numbers rule out aliases and make the first value, which a missing tag reads as,
            // also the lowest.
            for (int i = 1; i < tags->value_count(); ++i)
                EXPECT_LT(tags->value(i - 1)->number(), tags->value(i)->number());
        }

        EXPECT_EQ(daemon->enum_type(0)->value_count(), member.daemonTags);
        EXPECT_EQ(configd->enum_type(0)->value_count(), member.configdTags);
        // numberOf() gives 0 for an absent field, so a 0 in the table demands that the field is
        // not there, as for the updater.
        EXPECT_EQ(numberOf(daemon, "config_revision"), member.revisionD);
        EXPECT_EQ(numberOf(configd, "config_revision"), member.revisionC);
        EXPECT_EQ(numberOf(configd, "config"), member.config);
        EXPECT_EQ(numberOf(daemon, "info"), member.info);
        EXPECT_EQ(numberOf(daemon, "stat"), member.stat);
        EXPECT_EQ(numberOf(daemon, "error"), member.errorD);
        EXPECT_EQ(numberOf(configd, "error"), member.errorC);
        const auto *myInfo = daemon->enum_type(0)->FindValueByName("MY_INFO_NOTIFICATION");
        // The tag's number is checked by its name, as it is not the same for all members; a
        // missing tag is mapped to 0 like a missing field.
        EXPECT_EQ(myInfo ? myInfo->number() : 0, member.myInfoTag);
        for (const char *name : {"error", "config_revision"}) {
            for (const Descriptor *envelope : {daemon, configd}) {
                // An envelope without the field is skipped here; whether it may be absent has been
                // checked against the table above.
                if (const FieldDescriptor *field = envelope->FindFieldByName(name)) {
                    // The name is wrapped in std::string because comparing two char pointers with
                    // == would compare addresses, not text.
                    EXPECT_EQ(field->type(), std::string(name) == "error" ? FieldDescriptor::TYPE_MESSAGE
                                                                          : FieldDescriptor::TYPE_UINT32);
                    // Null for config_revision, which is a number, so the type name is checked for
                    // error only.
                    if (field->message_type()) {
                        EXPECT_EQ(field->message_type()->full_name(), "vk.Error");
                    }
                }
            }
        }

        // config, info and stat are the daemon's own messages: those of its
        // extensions of the containers, not the containers.
        if (member.config) {
            // Both descriptors come from the generated pool, so equal pointers mean the very same
            // message type and not merely one of the same shape.
            EXPECT_EQ(configd->FindFieldByNumber(member.config)->message_type(),
                      componentMessage("vk.AppConfig", member.application));
        }
        if (member.info) {
            EXPECT_EQ(daemon->FindFieldByNumber(member.info)->message_type(),
                      componentMessage("vk.AppInfo", member.application));
        }
        if (member.stat) {
            EXPECT_EQ(daemon->FindFieldByNumber(member.stat)->message_type(),
                      componentMessage("vk.AppStat", member.application));
        }
    }
}

// A message built through the generated accessors and what the independent
// decoder must read from its bytes.
struct Case {
    // Shown by the trace of a failed check, to tell which exchange went wrong.
    std::string name;
    // Held through the base class so that one list can carry all envelope types, and shared so
    // that a Case can be copied without copying the message.
    std::shared_ptr<Message> message;
    // The dump has one line per field with number, name and value, in ascending order of numbers.
    // Submessages are indented by two spaces, enums appear by name, strings in double quotes and
    // bytes as b'...'.
    QString expected;
};

// M has to be named at each call, since it cannot be deduced from a lambda passed as a
// std::function. Naming it also settles the type behind auto &m in the lambdas.
template <typename M>
Case make(const std::string &name, const std::function<void(M &)> &fill, const char *expected)
{
    auto message = std::make_shared<M>();
    fill(*message);
    QString text = QString::fromUtf8(expected);
    // The raw strings begin with a line break so that their text can start in the first column.
    // Just that one is removed; the break at the end stays, because the dump ends each line with
    // one.
    if (text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    return {name, message, text};
}

// Builds the cases in a fixed order, on which the round trip relies when it pairs results by
// index. The expected texts are written by hand, so a field number changed in the schema shows up
// as a difference.
std::vector<Case> exchanges()
{
    std::vector<Case> cases;
    // File checker: one exchange started by each side.
    cases.push_back(make<vk::FCheck2ConfigdMessage>("fcheck GetSeRequest", [](auto &m) {
        m.set_tag(vk::FCheck2ConfigdMessage::GET_SE_REQUEST);
        m.set_config_revision(12);
    }, R"(
1 tag: GET_SE_REQUEST
2 config_revision: 12
)"));
    cases.push_back(make<vk::Configd2FCheckMessage>("fcheck GetSeResponse", [](auto &m) {
        // The constant comes from the class of this envelope. The other direction has its own
        // enum, where the same number may carry another meaning.
        m.set_tag(vk::Configd2FCheckMessage::GET_SE_RESPONSE);
        m.set_socket_path("/run/vk/se.sock");
        // The mutable getter creates the submessage on first use. EC_OK is written because it was
        // set, so success is stated in the answer and not left to be inferred from a missing
        // error.
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: GET_SE_RESPONSE
5 socket_path: "/run/vk/se.sock"
100 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::Configd2FCheckMessage>("fcheck CreateSocketRequest", [](auto &m) {
        m.set_tag(vk::Configd2FCheckMessage::CREATE_SOCKET_REQUEST);
        m.set_uid(501);
        m.mutable_token_passport()->set_app(vk::APP_MAC_GUI);
        // The second call returns the same submessage as the first, so pid joins app in one
        // passport.
        m.mutable_token_passport()->set_pid(42);
        m.set_meshd_channel(vk::CHANNEL_FILE);
    }, R"(
1 tag: CREATE_SOCKET_REQUEST
4 uid: 501
8 token_passport {
  1 app: APP_MAC_GUI
  2 pid: 42
}
9 meshd_channel: CHANNEL_FILE
)"));
    cases.push_back(make<vk::FCheck2ConfigdMessage>("fcheck CreateSocketResponse", [](auto &m) {
        m.set_tag(vk::FCheck2ConfigdMessage::CREATE_SOCKET_RESPONSE);
        m.set_client_socket("/tmp/fc.sock");
        m.set_uid(501);
        // Carries an error with a text besides its code; the dump must show both, nested under
        // field 100.
        m.mutable_error()->set_code(vk::EC_NOT_READY);
        m.mutable_error()->set_what("later");
    }, R"(
1 tag: CREATE_SOCKET_RESPONSE
6 client_socket: "/tmp/fc.sock"
7 uid: 501
100 error {
  1 code: EC_NOT_READY
  2 what: "later"
}
)"));
    cases.push_back(make<vk::SE2ConfigdMessage>("se GetConfigRequest", [](auto &m) {
        m.set_tag(vk::SE2ConfigdMessage::GET_CONFIG_REQUEST);
        m.set_config_revision(4);
    }, R"(
1 tag: GET_CONFIG_REQUEST
2 config_revision: 4
)"));
    cases.push_back(make<vk::Configd2SEMessage>("se GetConfigResponse", [](auto &m) {
        m.set_tag(vk::Configd2SEMessage::GET_CONFIG_RESPONSE);
        m.set_config_revision(5);
        m.mutable_config()->set_log_level(vk::LOG_LEVEL_DEBUG);
    }, R"(
1 tag: GET_CONFIG_RESPONSE
2 config_revision: 5
4 config {
  1 log_level: LOG_LEVEL_DEBUG
}
)"));
    cases.push_back(make<vk::Update2ConfigdMessage>("update InstallUpdatesRequest", [](auto &m) {
        m.set_tag(vk::Update2ConfigdMessage::INSTALL_UPDATES_REQUEST);
        // A repeated string with one element is dumped like a single field; it is the add_ call
        // that appends it.
        m.mutable_install()->add_to_remove("/opt/old");
    }, R"(
1 tag: INSTALL_UPDATES_REQUEST
4 install {
  2 to_remove: "/opt/old"
}
)"));
    cases.push_back(make<vk::Configd2UpdateMessage>("update InstallUpdatesResponse", [](auto &m) {
        m.set_tag(vk::Configd2UpdateMessage::INSTALL_UPDATES_RESPONSE);
        m.mutable_config()->set_exe_path("/opt/update");
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: INSTALL_UPDATES_RESPONSE
2 config {
  3 exe_path: "/opt/update"
}
4 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::Configd2HQAgentMessage>("hqagent ConnectToHqRequest", [](auto &m) {
        m.set_tag(vk::Configd2HQAgentMessage::CONNECT_TO_HQ_REQUEST);
        m.mutable_hq_data()->set_server("hq.example");
        // A repeated enum, written unpacked, so its one element has a key of its own and appears
        // by name.
        m.add_removed_emitter(vk::APP_HTTPD);
    }, R"(
1 tag: CONNECT_TO_HQ_REQUEST
10 hq_data {
  1 server: "hq.example"
}
22 removed_emitter: APP_HTTPD
)"));
    cases.push_back(make<vk::HQAgent2ConfigdMessage>("hqagent ConnectToHqResponse", [](auto &m) {
        m.set_tag(vk::HQAgent2ConfigdMessage::CONNECT_TO_HQ_RESPONSE);
        // An explicit 0 is sent and must be dumped, as presence does not depend on the value. The
        // line "4 uid: 0" would be missing if zeros were dropped.
        m.set_uid(0);
        m.mutable_error()->set_code(vk::EC_CANCELED);
    }, R"(
1 tag: CONNECT_TO_HQ_RESPONSE
4 uid: 0
40 error {
  1 code: EC_CANCELED
}
)"));
    cases.push_back(make<vk::NCheck2ConfigdMessage>("ncheck GetSeRequest", [](auto &m) {
        m.set_tag(vk::NCheck2ConfigdMessage::GET_SE_REQUEST);
        m.set_config_revision(9);
    }, R"(
1 tag: GET_SE_REQUEST
2 config_revision: 9
)"));
    cases.push_back(make<vk::Configd2NCheckMessage>("ncheck GetSeResponse", [](auto &m) {
        m.set_tag(vk::Configd2NCheckMessage::GET_SE_RESPONSE);
        m.set_socket_path("/run/vk/se.sock");
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: GET_SE_RESPONSE
6 socket_path: "/run/vk/se.sock"
100 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::HTTPD2ConfigdMessage>("httpd AuthRequest", [](auto &m) {
        m.set_tag(vk::HTTPD2ConfigdMessage::AUTH_REQUEST);
        // Points into the envelope, which keeps ownership; the four setters below fill field 10 in
        // place.
        auto *auth = m.mutable_auth();
        auth->set_origin(vk::APP_HTTPD);
        auth->set_pid(77);
        auth->set_user("admin");
        auth->set_password("pw");
    }, R"(
1 tag: AUTH_REQUEST
10 auth {
  1 origin: APP_HTTPD
  2 pid: 77
  3 user: "admin"
  4 password: "pw"
}
)"));
    cases.push_back(make<vk::Configd2HTTPDMessage>("httpd AuthResponse", [](auto &m) {
        m.set_tag(vk::Configd2HTTPDMessage::AUTH_RESPONSE);
        // The length 3 is needed: taken as a C string, the literal would end at its leading zero
        // byte and leave an empty token. The expected text shows the bytes 00 and ff as escapes
        // and the last as a plain t.
        m.set_token(std::string("\x00\xff" "t", 3));
        m.mutable_token_passport()->set_app(vk::APP_HTTPD);
        m.mutable_token_passport()->set_pid(77);
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: AUTH_RESPONSE
10 token: b'\x00\xfft'
11 token_passport {
  1 app: APP_HTTPD
  2 pid: 77
}
100 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::SNMPD2ConfigdMessage>("snmpd GetConfigRequest", [](auto &m) {
        m.set_tag(vk::SNMPD2ConfigdMessage::GET_CONFIG_REQUEST);
        m.set_config_revision(1);
    }, R"(
1 tag: GET_CONFIG_REQUEST
2 config_revision: 1
)"));
    cases.push_back(make<vk::Configd2SNMPDMessage>("snmpd GetConfigResponse", [](auto &m) {
        m.set_tag(vk::Configd2SNMPDMessage::GET_CONFIG_RESPONSE);
        m.set_config_revision(2);
        m.mutable_config()->set_snmp_version(vk::SNMP_V3);
        m.mutable_config()->set_v2c_community("public");
    }, R"(
1 tag: GET_CONFIG_RESPONSE
2 config_revision: 2
4 config {
  10 snmp_version: SNMP_V3
  30 v2c_community: "public"
}
)"));
    cases.push_back(make<vk::Clamd2ConfigdMessage>("clamd GetMyTokenRequest", [](auto &m) {
        m.set_tag(vk::Clamd2ConfigdMessage::GET_MY_TOKEN_REQUEST);
        // This envelope has uid at 2, which pushes config_revision to 3, unlike in the other
        // daemons' envelopes.
        m.set_uid(0);
        m.set_config_revision(3);
    }, R"(
1 tag: GET_MY_TOKEN_REQUEST
2 uid: 0
3 config_revision: 3
)"));
    cases.push_back(make<vk::Configd2ClamdMessage>("clamd GetMyTokenResponse", [](auto &m) {
        m.set_tag(vk::Configd2ClamdMessage::GET_MY_TOKEN_RESPONSE);
        m.set_uid(0);
        // The length is given here too, so the token is exactly the two bytes 01 and 02.
        m.set_token(std::string("\x01\x02", 2));
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: GET_MY_TOKEN_RESPONSE
6 uid: 0
8 token: b'\x01\x02'
100 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::ICAPD2ConfigdMessage>("icapd GetLookupdRequest", [](auto &m) {
        m.set_tag(vk::ICAPD2ConfigdMessage::GET_LOOKUPD_REQUEST);
        m.set_config_revision(2);
    }, R"(
1 tag: GET_LOOKUPD_REQUEST
2 config_revision: 2
)"));
    cases.push_back(make<vk::Configd2ICAPDMessage>("icapd GetLookupdResponse", [](auto &m) {
        m.set_tag(vk::Configd2ICAPDMessage::GET_LOOKUPD_RESPONSE);
        m.set_socket_path("/run/vk/lookupd.sock");
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: GET_LOOKUPD_RESPONSE
4 socket_path: "/run/vk/lookupd.sock"
100 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::SMBSentra2ConfigdMessage>("smb GetFcheckRequest", [](auto &m) {
        m.set_tag(vk::SMBSentra2ConfigdMessage::GET_FCHECK_REQUEST);
        m.set_uid(1000);
    }, R"(
1 tag: GET_FCHECK_REQUEST
4 uid: 1000
)"));
    cases.push_back(make<vk::Configd2SMBSentraMessage>("smb GetFcheckResponse", [](auto &m) {
        m.set_tag(vk::Configd2SMBSentraMessage::GET_FCHECK_RESPONSE);
        m.set_socket_path("/run/vk/fcheck.sock");
        // Carries the same uid as the request, but under another number: 4 on the way in and 7 in
        // the answer.
        m.set_uid(1000);
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: GET_FCHECK_RESPONSE
6 socket_path: "/run/vk/fcheck.sock"
7 uid: 1000
100 error {
  1 code: EC_OK
}
)"));
    // Web-traffic monitor: a question from the daemon and a certificate
    // request from the configuration daemon.
    cases.push_back(make<vk::GateD2ConfigdMessage>("gated QuestionRequest", [](auto &m) {
        m.set_tag(vk::GateD2ConfigdMessage::QUESTION_REQUEST);
        m.mutable_question()->set_serial(3);
        m.mutable_question()->set_origin(vk::APP_GATED);
        // The serial is sent twice, inside the question as field 1 and on the envelope as field 8,
        // and the two are set independently.
        m.set_serial(3);
    }, R"(
1 tag: QUESTION_REQUEST
7 question {
  1 serial: 3
  2 origin: APP_GATED
}
8 serial: 3
)"));
    cases.push_back(make<vk::Configd2GateDMessage>("gated QuestionResponse", [](auto &m) {
        m.set_tag(vk::Configd2GateDMessage::QUESTION_RESPONSE);
        // This answer has its serial only inside the submessage; nothing sets one on the envelope.
        m.mutable_answer()->set_serial(3);
        m.mutable_answer()->set_origin(vk::APP_MAC_GUI);
    }, R"(
1 tag: QUESTION_RESPONSE
20 answer {
  1 serial: 3
  2 origin: APP_MAC_GUI
}
)"));
    // Here the roles are swapped: the request tag belongs to the configuration daemon's envelope
    // and the response tag to the daemon's.
    cases.push_back(make<vk::Configd2GateDMessage>("gated GetCertificateRequest", [](auto &m) {
        m.set_tag(vk::Configd2GateDMessage::GET_CERTIFICATE_REQUEST);
        m.set_config_revision(6);
    }, R"(
1 tag: GET_CERTIFICATE_REQUEST
2 config_revision: 6
)"));
    cases.push_back(make<vk::GateD2ConfigdMessage>("gated GetCertificateResponse", [](auto &m) {
        m.set_tag(vk::GateD2ConfigdMessage::GET_CERTIFICATE_RESPONSE);
        // The value is two bytes, 0x30 and 0x82, which is not valid UTF-8. The field is of type
        // bytes, so it passes unchanged and is dumped as b'0\x82'.
        m.set_certificate("0\x82");
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: GET_CERTIFICATE_RESPONSE
6 certificate: b'0\x82'
100 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::MailD2ConfigdMessage>("maild GetAntispamRequest", [](auto &m) {
        m.set_tag(vk::MailD2ConfigdMessage::GET_ANTISPAM_REQUEST);
        m.set_config_revision(8);
    }, R"(
1 tag: GET_ANTISPAM_REQUEST
2 config_revision: 8
)"));
    cases.push_back(make<vk::Configd2MailDMessage>("maild GetAntispamResponse", [](auto &m) {
        m.set_tag(vk::Configd2MailDMessage::GET_ANTISPAM_RESPONSE);
        m.set_socket_path("/run/vk/antispam.sock");
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: GET_ANTISPAM_RESPONSE
4 socket_path: "/run/vk/antispam.sock"
100 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::LookupD2ConfigdMessage>("lookupd GetConfigRequest", [](auto &m) {
        m.set_tag(vk::LookupD2ConfigdMessage::GET_CONFIG_REQUEST);
        // Revision 0 that was set is present on the wire, unlike a request that leaves the field
        // out, although both read 0.
        m.set_config_revision(0);
    }, R"(
1 tag: GET_CONFIG_REQUEST
2 config_revision: 0
)"));
    cases.push_back(make<vk::Configd2LookupDMessage>("lookupd GetConfigResponse", [](auto &m) {
        m.set_tag(vk::Configd2LookupDMessage::GET_CONFIG_RESPONSE);
        m.set_config_revision(1);
        // The path sits inside the daemon's own config message under number 1001, not on the
        // envelope as in the answers that hand out a socket.
        m.mutable_config()->set_socket_path("/run/vk/lookupd.sock");
    }, R"(
1 tag: GET_CONFIG_RESPONSE
2 config_revision: 1
3 config {
  1001 socket_path: "/run/vk/lookupd.sock"
}
)"));
    cases.push_back(make<vk::Antispam2ConfigdMessage>("antispam GetConfigRequest", [](auto &m) {
        m.set_tag(vk::Antispam2ConfigdMessage::GET_CONFIG_REQUEST);
        m.set_config_revision(2);
    }, R"(
1 tag: GET_CONFIG_REQUEST
2 config_revision: 2
)"));
    cases.push_back(make<vk::Configd2AntispamMessage>("antispam GetConfigResponse", [](auto &m) {
        m.set_tag(vk::Configd2AntispamMessage::GET_CONFIG_RESPONSE);
        m.set_config_revision(3);
        m.mutable_config()->set_fixed_socket_path("/run/vk/as.sock");
    }, R"(
1 tag: GET_CONFIG_RESPONSE
2 config_revision: 3
4 config {
  10 fixed_socket_path: "/run/vk/as.sock"
}
)"));
    cases.push_back(make<vk::CloudD2ConfigdMessage>("cloudd GetConfigRequest", [](auto &m) {
        m.set_tag(vk::CloudD2ConfigdMessage::GET_CONFIG_REQUEST);
        m.set_config_revision(1);
    }, R"(
1 tag: GET_CONFIG_REQUEST
2 config_revision: 1
)"));
    cases.push_back(make<vk::Configd2CloudDMessage>("cloudd GetConfigResponse", [](auto &m) {
        m.set_tag(vk::Configd2CloudDMessage::GET_CONFIG_RESPONSE);
        m.set_config_revision(1);
        m.mutable_config()->set_persistent_cache(true);
    }, R"(
1 tag: GET_CONFIG_RESPONSE
2 config_revision: 1
4 config {
  10 persistent_cache: true
}
)"));
    // A notification of the configuration daemon: components in the
    // containers, with their extensions.
    cases.push_back(make<vk::Configd2CloudDMessage>("cloudd AppinfoNotification", [](auto &m) {
        m.set_tag(vk::Configd2CloudDMessage::APPINFO_NOTIFICATION);
        // Appends one container to the repeated field and returns a pointer to it, which the
        // envelope owns.
        auto *info = m.add_appinfo();
        info->set_app(vk::APP_LINUX_SENTRA);
        info->set_pid(314);
        // Set last but dumped first, because 201 is lower than 1000 and 1001. The decoder prints
        // an extension by its full name in brackets, which shows that it knows the extension and
        // did not treat it as an unknown field.
        info->MutableExtension(vk::linux_sentra_info)->set_state(vk::LSS_FANOTIFY);
    }, R"(
1 tag: APPINFO_NOTIFICATION
6 appinfo {
  201 [vk.linux_sentra_info] {
    1 state: LSS_FANOTIFY
  }
  1000 app: APP_LINUX_SENTRA
  1001 pid: 314
}
)"));
    cases.push_back(make<vk::VPND2ConfigdMessage>("vpnd GetConfigRequest", [](auto &m) {
        m.set_tag(vk::VPND2ConfigdMessage::GET_CONFIG_REQUEST);
        m.set_config_revision(7);
    }, R"(
1 tag: GET_CONFIG_REQUEST
2 config_revision: 7
)"));
    cases.push_back(make<vk::Configd2VPNDMessage>("vpnd GetConfigResponse", [](auto &m) {
        m.set_tag(vk::Configd2VPNDMessage::GET_CONFIG_RESPONSE);
        m.set_config_revision(7);
        // An explicit false has to arrive as a set field, so the dump must contain "5 start:
        // false" inside config.
        m.mutable_config()->set_start(false);
    }, R"(
1 tag: GET_CONFIG_RESPONSE
2 config_revision: 7
3 config {
  5 start: false
}
)"));
    cases.push_back(make<vk::Configd2MeshDMessage>("meshd CreateChannelRequest", [](auto &m) {
        m.set_tag(vk::Configd2MeshDMessage::CREATE_CHANNEL_REQUEST);
        m.set_channel(vk::CHANNEL_FILE);
    }, R"(
1 tag: CREATE_CHANNEL_REQUEST
4 channel: CHANNEL_FILE
)"));
    cases.push_back(make<vk::MeshD2ConfigdMessage>("meshd CreateChannelResponse", [](auto &m) {
        m.set_tag(vk::MeshD2ConfigdMessage::CREATE_CHANNEL_RESPONSE);
        // The channel is field 3 in this direction and field 4 in the request above, so the two
        // envelopes cannot be decoded with each other's type.
        m.set_channel(vk::CHANNEL_FILE);
        m.set_channel_socket("/run/vk/mesh.sock");
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: CREATE_CHANNEL_RESPONSE
3 channel: CHANNEL_FILE
4 channel_socket: "/run/vk/mesh.sock"
5 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::MacSentra2ConfigdMessage>("mac sentra GetFcheckRequest", [](auto &m) {
        m.set_tag(vk::MacSentra2ConfigdMessage::GET_FCHECK_REQUEST);
        m.set_uid(501);
    }, R"(
1 tag: GET_FCHECK_REQUEST
5 uid: 501
)"));
    cases.push_back(make<vk::Configd2MacSentraMessage>("mac sentra GetFcheckResponse", [](auto &m) {
        m.set_tag(vk::Configd2MacSentraMessage::GET_FCHECK_RESPONSE);
        // The same uid as in the request, which carries it in field 5, while this answer has it in
        // field 6.
        m.set_uid(501);
        m.set_socket_path("/run/vk/fcheck.sock");
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: GET_FCHECK_RESPONSE
6 uid: 501
7 socket_path: "/run/vk/fcheck.sock"
100 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::MacFirewall2ConfigdMessage>("mac firewall QuestionRequest", [](auto &m) {
        m.set_tag(vk::MacFirewall2ConfigdMessage::QUESTION_REQUEST);
        m.mutable_question()->set_serial(8);
        m.mutable_question()->set_origin(vk::APP_MAC_FIREWALL);
        m.set_serial(8);
    }, R"(
1 tag: QUESTION_REQUEST
5 question {
  1 serial: 8
  2 origin: APP_MAC_FIREWALL
}
6 serial: 8
)"));
    cases.push_back(make<vk::Configd2MacFirewallMessage>("mac firewall QuestionResponse", [](auto &m) {
        m.set_tag(vk::Configd2MacFirewallMessage::QUESTION_RESPONSE);
        // The serial 8 is the one in the question above; here it appears only within the answer,
        // with the answering side as origin.
        m.mutable_answer()->set_serial(8);
        m.mutable_answer()->set_origin(vk::APP_MAC_GUI);
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: QUESTION_RESPONSE
5 answer {
  1 serial: 8
  2 origin: APP_MAC_GUI
}
6 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::LinuxSentra2ConfigdMessage>("linux sentra GetFcheckRequest", [](auto &m) {
        m.set_tag(vk::LinuxSentra2ConfigdMessage::GET_FCHECK_REQUEST);
        // An explicit uid of 0 must be dumped; a decoder that skipped zero values would lose the
        // whole line.
        m.set_uid(0);
    }, R"(
1 tag: GET_FCHECK_REQUEST
5 uid: 0
)"));
    cases.push_back(make<vk::Configd2LinuxSentraMessage>("linux sentra GetFcheckResponse", [](auto &m) {
        m.set_tag(vk::Configd2LinuxSentraMessage::GET_FCHECK_RESPONSE);
        m.set_socket_path("/run/vk/fcheck.sock");
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: GET_FCHECK_RESPONSE
7 socket_path: "/run/vk/fcheck.sock"
100 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::NSS2ConfigdMessage>("nss CheckTokenRequest", [](auto &m) {
        m.set_tag(vk::NSS2ConfigdMessage::CHECK_TOKEN_REQUEST);
        // The token is plain text here but is still dumped as b'tok', since the field's type, not
        // its content, decides the notation.
        m.set_token("tok");
    }, R"(
1 tag: CHECK_TOKEN_REQUEST
6 token: b'tok'
)"));
    cases.push_back(make<vk::Configd2NSSMessage>("nss CheckTokenResponse", [](auto &m) {
        m.set_tag(vk::Configd2NSSMessage::CHECK_TOKEN_RESPONSE);
        // The answer repeats the token of the request, in field 7 where the request has it in
        // field 6.
        m.set_token("tok");
        m.mutable_token_passport()->set_app(vk::APP_LINUX_GUI);
        m.mutable_token_passport()->set_pid(9);
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: CHECK_TOKEN_RESPONSE
7 token: b'tok'
8 token_passport {
  1 app: APP_LINUX_GUI
  2 pid: 9
}
100 error {
  1 code: EC_OK
}
)"));
    cases.push_back(make<vk::Firewall2ConfigdMessage>("linux firewall GetGatedRequest", [](auto &m) {
        m.set_tag(vk::Firewall2ConfigdMessage::GET_GATED_REQUEST);
        m.set_config_revision(1);
    }, R"(
1 tag: GET_GATED_REQUEST
2 config_revision: 1
)"));
    cases.push_back(make<vk::Configd2FirewallMessage>("linux firewall GetGatedResponse", [](auto &m) {
        m.set_tag(vk::Configd2FirewallMessage::GET_GATED_RESPONSE);
        // socket_path has no common number: 10 here, 7 for the Linux monitor, 6 for ncheck and 4
        // for icapd and maild. The hand-written dumps keep these apart.
        m.set_socket_path("/run/vk/gated.sock");
        m.mutable_error()->set_code(vk::EC_OK);
    }, R"(
1 tag: GET_GATED_RESPONSE
10 socket_path: "/run/vk/gated.sock"
100 error {
  1 code: EC_OK
}
)"));
    return cases;
}

// Each message goes out through the generated code, is read by the independent decoder, and comes
// back from the bytes that decoder wrote. The dump covers the first direction and the final
// comparison the second.
TEST(DaemonChannels, ARequestAndItsAnswerOfEveryMemberRoundTripThroughTheIndependentDecoder)
{
    const std::vector<Case> cases = exchanges();
    // Plain pointers into cases, which owns the messages and has to stay alive and unchanged until
    // they are decoded.
    std::vector<const Message *> messages;
    for (const Case &c : cases)
        messages.push_back(c.message.get());
    QString error;
    const auto decoded = SchemaTest::decodeIndependently(messages, &error);
    // Fatal, because the results are matched with the cases by index below. The decoder's own
    // error text explains a short result.
    ASSERT_EQ(decoded.size(), cases.size()) << error.toStdString();

    // Every member's two envelopes take part.
    std::set<std::string> envelopes;
    // Collects the types actually built, taken from the messages themselves and not from the case
    // names, which are free text.
    for (const Case &c : cases)
        envelopes.insert(c.message->GetDescriptor()->full_name());
    // Ties the two lists together: a row added to kMembers fails here until an exchange for both
    // of its envelopes is added above.
    for (const Member &member : kMembers) {
        EXPECT_TRUE(envelopes.count(member.daemonEnvelope)) << member.daemonEnvelope;
        EXPECT_TRUE(envelopes.count(member.configdEnvelope)) << member.configdEnvelope;
    }

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Converted to std::string so that a failure prints both texts in readable form.
        EXPECT_EQ(decoded[i].dump.toStdString(), cases[i].expected.toStdString());
        std::unique_ptr<Message> back(cases[i].message->New());
        // Parses the bytes the decoder wrote, not those of the original message, so this also
        // checks that its encoding can be read by the generated code.
        ASSERT_TRUE(back->ParsePartialFromArray(decoded[i].reencoded.constData(), decoded[i].reencoded.size()));
        // Compares field by field, presence included, and not byte by byte, so the decoder may
        // write the fields in another order.
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*cases[i].message, *back))
            << back->ShortDebugString();
    }
}

TEST(DaemonChannels, AMissingOrUnlistedTagIsNotRefusedAndTagsAreReadPerEnvelope)
{
    // 0x10 is the key of field 2 as a varint, 2 << 3, and 7 is its value. The required field 1 is
    // left out.
    const QByteArray noTag("\x10\x07", 2);                    // config_revision 7
    // 0x08 is the key of field 1, the tag, with the value 9, which the file checker's enum does
    // not list.
    const QByteArray unlistedTag("\x08\x09\x10\x07", 4);      // tag 9, config_revision 7
    const QByteArray tagTwo("\x08\x02", 2);

    vk::FCheck2ConfigdMessage missing;
    ASSERT_TRUE(missing.ParsePartialFromArray(noTag.constData(), noTag.size()));
    EXPECT_FALSE(missing.has_tag());
    // A missing tag reads as the first listed value, which is a real request. Code that acts on
    // tag() has to ask has_tag() first, or it takes such a message for a GET_CONFIG_REQUEST.
    EXPECT_EQ(missing.tag(), vk::FCheck2ConfigdMessage::GET_CONFIG_REQUEST);
    EXPECT_EQ(missing.config_revision(), 7u);
    EXPECT_FALSE(missing.IsInitialized());

    vk::FCheck2ConfigdMessage unlisted;
    ASSERT_TRUE(unlisted.ParsePartialFromArray(unlistedTag.constData(), unlistedTag.size()));
    // The same reading as for a missing tag; only the unknown field checked next tells the two
    // cases apart.
    EXPECT_FALSE(unlisted.has_tag());
    EXPECT_EQ(unlisted.tag(), vk::FCheck2ConfigdMessage::GET_CONFIG_REQUEST);
    const auto &unknown = unlisted.GetReflection()->GetUnknownFields(unlisted);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1);
    EXPECT_EQ(unknown.field(0).varint(), 9u);
    vk::FCheck2ConfigdMessage again;
    ASSERT_TRUE(again.ParsePartialFromString(unlisted.SerializePartialAsString()));
    // Equality covers unknown fields too, so this also shows that the 9 was written out and read
    // back.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(unlisted, again));

    vk::FCheck2ConfigdMessage fromDaemon;
    vk::Configd2FCheckMessage toDaemon;
    // The same two bytes are parsed as both envelopes. Nothing in them tells the direction, so the
    // reader has to know from the channel which type to use.
    ASSERT_TRUE(fromDaemon.ParsePartialFromArray(tagTwo.constData(), tagTwo.size()));
    ASSERT_TRUE(toDaemon.ParsePartialFromArray(tagTwo.constData(), tagTwo.size()));
    EXPECT_EQ(fromDaemon.tag(), vk::FCheck2ConfigdMessage::MY_INFO_NOTIFICATION);
    EXPECT_EQ(toDaemon.tag(), vk::Configd2FCheckMessage::CREATE_SOCKET_REQUEST);
    EXPECT_EQ(toDaemon.config_revision(), 0u);
    EXPECT_EQ(toDaemon.socket_path(), "");

    QString error;
    // Raw bytes are passed with a type name here, since the point is input that the generated
    // setters would not produce.
    const auto decoded = SchemaTest::decodeIndependently(
        {{"vk.FCheck2ConfigdMessage", noTag},
         {"vk.FCheck2ConfigdMessage", unlistedTag},
         {"vk.FCheck2ConfigdMessage", tagTwo},
         {"vk.Configd2FCheckMessage", tagTwo}},
        &error);
    ASSERT_EQ(decoded.size(), 4u) << error.toStdString();
    EXPECT_EQ(decoded[0].dump.toStdString(), "2 config_revision: 7\n");
    // The decoder agrees with the generated code: the unlisted tag is not shown as field 1 but
    // listed after the known fields as an unknown one, by number alone.
    EXPECT_EQ(decoded[1].dump.toStdString(), "2 config_revision: 7\n? 1\n");
    EXPECT_EQ(decoded[2].dump.toStdString(), "1 tag: MY_INFO_NOTIFICATION\n");
    // The independent decoder too gives number 2 a different meaning in each envelope:
    // MY_INFO_NOTIFICATION from the daemon, CREATE_SOCKET_REQUEST to it.
    EXPECT_EQ(decoded[3].dump.toStdString(), "1 tag: CREATE_SOCKET_REQUEST\n");
}

} // namespace
