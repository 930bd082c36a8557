// Reading the component messages of the daemons as they arrive: unlisted enum
// numbers, missing required fields, explicit defaults, empty component
// messages, and components the reader has no extension for.
#include "KR/vk/KRVKSchema.h"
#include "tests/support/ProtoWire.h"

#include "schema/antispam_appinfo.pb.h"
#include "schema/antispam_client_ipc.pb.h"
#include "schema/application.pb.h"
#include "schema/clamd_appinfo.pb.h"
#include "schema/cloudd_appstat.pb.h"
#include "schema/icapd_appstat.pb.h"
#include "schema/linux_sentra_appinfo.pb.h"
#include "schema/lookupd_appstat.pb.h"
#include "schema/lookupd_config.pb.h"
#include "schema/maild_appinfo.pb.h"
#include "schema/ncheck_appinfo.pb.h"
#include "schema/ncheck_client_ipc.pb.h"
#include "schema/ncheck_ncheck_ipc.pb.h"
#include "schema/smb_sentra_config.pb.h"
#include "schema/snmpd_config.pb.h"
#include "schema/vpnd_appinfo.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using google::protobuf::Message;

using KRTest::field;

// Feeds hand-encoded wire bytes to component messages and checks what the getters, presence flags
// and unknown fields report afterwards, with the partial parse and serialize calls because many
// inputs lack required fields. Where one loop covers many types, messages are made here from their
// full type name and read through reflection; elsewhere the generated classes are used. The
// containers AppConfig, AppInfo and AppStat carry a component as an extension whose number is that
// of its application, and the later tests follow that link, also through the KR lookups. The tests
// share no state.
std::unique_ptr<Message> newMessage(const std::string &type)
{
    // The name must include the package, as in vk.VPNDAppInfo. The generated pool knows only types
    // whose generated code is linked into this binary.
    const auto *descriptor = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(type);
    // A fatal assertion cannot be used in a function that returns a value, so a failed lookup is
    // recorded here and the caller stops on the null pointer.
    EXPECT_NE(descriptor, nullptr) << type;
    if (!descriptor)
        return {};
    // The prototype belongs to the factory and must not be deleted; New() makes a separate heap
    // message, which the caller owns.
    return std::unique_ptr<Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
}

TEST(DaemonComponentMessages, AnUnlistedEnumNumberStaysUnknownAndTheFieldReadsUnset)
{
    // One case: a type, the number of an enum field in it, a number that this enum does not list,
    // and what the getter must return instead.
    struct Row {
        const char *type;
        int field;
        uint64_t wire;
        int reads; // the enum's first value
    };
    // The fallback is not 0 everywhere: field 10 of vk.SNMPDConfig reads 2. A wire value of 0 is
    // itself unlisted where the enum starts at 1, as in field 200 of vk.SMBShareConfig.
    const Row rows[] = {
        {"vk.VPNDAppInfo", 10, 2, 0},   {"vk.VPNDAppInfo", 10, 99, 0},   {"vk.VPNDAppInfo", 20, 4, 0},
        {"vk.VPNDAppInfo", 20, 99, 0},  {"vk.SMBShareConfig", 200, 0, 1}, {"vk.SMBShareConfig", 207, 6, 1},
        {"vk.SMBSentraConfig", 201, 0, 1}, {"vk.SNMPDConfig", 10, 1, 2},  {"vk.SNMPDConfig", 10, 4, 2},
        {"vk.SNMPV3Auth", 1, 0, 1},     {"vk.SNMPV3Privacy", 1, 4, 1},   {"vk.LinuxSentraConfig", 12, 3, 0},
        {"vk.LinuxSentraAppInfo", 1, 3, 0}, {"vk.LookupDConfig", 11, 4, 0}, {"ase.SpamScore", 1, 4, 0},
        {"nc.ClientMessage", 1, 7, 1},  {"nc.NCheckServer2ClientMessage", 1, 6, 1},
        {"vn.TraverseNATRequest", 1, 5, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.type) + " field " + std::to_string(row.field) + " = " + std::to_string(row.wire));
        auto message = newMessage(row.type);
        ASSERT_TRUE(message);
        // The message consists of this one field. For field 10 with 99 that is the key 10 << 3 =
        // 0x50 followed by the value 0x63.
        const std::string bytes = field(row.field, row.wire);
        ASSERT_TRUE(message->ParsePartialFromString(bytes));
        const auto *descriptor = message->GetDescriptor()->FindFieldByNumber(row.field);
        ASSERT_NE(descriptor, nullptr);
        const auto *reflection = message->GetReflection();
        // These proto2 enums are closed: the parser does not store an unlisted number in the field
        // but moves it to the unknown fields, so the field counts as absent.
        EXPECT_FALSE(reflection->HasField(*message, descriptor));
        EXPECT_EQ(reflection->GetEnumValue(*message, descriptor), row.reads);
        // Ties the expected number to the enum itself: with no explicit default, an unset enum
        // field reads the value listed first, whatever its number.
        EXPECT_EQ(descriptor->enum_type()->value(0)->number(), row.reads);
        const auto &unknown = reflection->GetUnknownFields(*message);
        ASSERT_EQ(unknown.field_count(), 1);
        EXPECT_EQ(unknown.field(0).number(), row.field);
        EXPECT_EQ(unknown.field(0).varint(), row.wire);
        // The number survives a reader that does not know it, because unknown fields are written
        // out again byte for byte.
        EXPECT_EQ(message->SerializePartialAsString(), bytes);
        // This helper gives back the number that came over the wire, so a caller can tell 99 from
        // an absent field, which the getter alone cannot do.
        EXPECT_EQ(KR::receivedEnumValue(*message, row.field), std::optional<int>(int(row.wire)));
    }
}

TEST(DaemonComponentMessages, MissingRequiredFieldsAreAcceptedAndReadAsDefaults)
{
    vk::MailDAppInfo maild;
    // ParseFromString would return false here, as it also checks required fields; the partial
    // variant checks only that the bytes are well formed.
    ASSERT_TRUE(maild.ParsePartialFromString(field(2, 9)));
    EXPECT_FALSE(maild.IsInitialized());
    EXPECT_EQ(maild.scan_state(), vk::EC_OK);
    // The states do not all read alike here: this one gives EC_NOT_READY, the other two EC_OK.
    EXPECT_EQ(maild.vks_state(), vk::EC_NOT_READY);
    EXPECT_EQ(maild.dnsxl_state(), vk::EC_OK);

    ase::SpamReport report;
    ASSERT_TRUE(report.ParsePartialFromString(field(2, std::string("no score"))));
    EXPECT_FALSE(report.has_score());
    // The getter of an absent submessage returns a default instance, so the chained call is valid,
    // but only has_score() tells a missing score from a real 0.
    EXPECT_EQ(report.score().state(), ase::VR_LEGIT);
    EXPECT_EQ(report.score().score(), 0);
    EXPECT_EQ(report.details(), "no score");

    vk::LDAPLookupConfigs ldap;
    // The inner field is the url and the outer one wraps it as an element of item. The element is
    // kept although its tag is missing.
    ASSERT_TRUE(ldap.ParsePartialFromString(field(1, field(1, std::string("ldap://dir")))));
    ASSERT_EQ(ldap.item_size(), 1);
    EXPECT_FALSE(ldap.item(0).has_tag());
    EXPECT_EQ(ldap.item(0).tag(), "");
    EXPECT_EQ(ldap.item(0).url(), "ldap://dir");

    vk::SMBShareConfigs shares;
    ASSERT_TRUE(shares.ParsePartialFromString(field(1, field(102, 1))));
    ASSERT_EQ(shares.item_size(), 1);
    EXPECT_EQ(shares.item(0).tag(), "");
    EXPECT_TRUE(shares.item(0).alert_files());
    EXPECT_EQ(shares.item(0).on_known_virus(), vk::SMB_PASS);

    vk::NCheckAppInfo ncheck;
    ASSERT_TRUE(ncheck.ParsePartialFromString(field(2, 4)));
    EXPECT_EQ(ncheck.local_se_forks(), 0u);
    EXPECT_EQ(ncheck.remote_se_forks(), 4u);

    nc::NCheckServer2ClientMessage status;
    // Concatenated fields form one message: tag 1, then a server_status that holds only max_forks
    // 8. The absent job_count inside it reads 0.
    ASSERT_TRUE(status.ParsePartialFromString(field(1, 1) + field(3, field(1, 8))));
    EXPECT_FALSE(status.has_job_id());
    EXPECT_EQ(status.job_id(), 0u);
    EXPECT_EQ(status.server_status().max_forks(), 8u);
    EXPECT_EQ(status.server_status().job_count(), 0u);

    vk::LookupDAppStat lookupd;
    // Zero bytes are a valid message with no field set, so the parse succeeds and even the nested
    // counter can be read.
    ASSERT_TRUE(lookupd.ParsePartialFromString(""));
    EXPECT_EQ(lookupd.clients().base(), 0u);
    vk::ICAPDAppStat icapd;
    ASSERT_TRUE(icapd.ParsePartialFromString(field(1, field(2, 5))));
    EXPECT_EQ(icapd.connections().in(), 5u);
    EXPECT_EQ(icapd.connections().out(), 0u);
    EXPECT_FALSE(icapd.has_requests());
    EXPECT_EQ(icapd.requests().bad(), 0u);
    vk::CloudDAppStat cloudd;
    ASSERT_TRUE(cloudd.ParsePartialFromString(field(1, field(1, 3))));
    EXPECT_EQ(cloudd.connections().base(), 3u);
    EXPECT_EQ(cloudd.connections().in(), 0u);

    // SNMPv3: an absent type reads None (1); an empty phrase that was set
    // is present.
    vk::SNMPV3Auth auth;
    ASSERT_TRUE(auth.ParsePartialFromString(""));
    EXPECT_EQ(auth.type(), vk::SNMPV3Auth::NONE);
    EXPECT_EQ(int(auth.type()), 1);
    EXPECT_EQ(auth.phrase(), "");
    // Presence is tracked apart from the value, so setting an empty string still writes the field,
    // with length 0, and the receiver sees it as set.
    auth.set_phrase("");
    vk::SNMPV3Auth sent;
    ASSERT_TRUE(sent.ParsePartialFromString(auth.SerializePartialAsString()));
    EXPECT_TRUE(sent.has_phrase());
    EXPECT_FALSE(sent.has_type());

    // The VPN daemon's mode: absent and off read alike; only presence differs.
    vk::VPNDAppInfo absent;
    vk::VPNDAppInfo off;
    ASSERT_TRUE(absent.ParsePartialFromString(""));
    ASSERT_TRUE(off.ParsePartialFromString(field(1, 0)));
    EXPECT_EQ(absent.mode(), vk::VN_MODE_OFF);
    EXPECT_EQ(off.mode(), vk::VN_MODE_OFF);
    EXPECT_FALSE(absent.has_mode());
    EXPECT_TRUE(off.has_mode());
    EXPECT_EQ(absent.server_state(), vk::VPNDAppInfo::SRV_CONNECTING);
    EXPECT_EQ(absent.client_state(), vk::VPNDAppInfo::CLNT_CONNECTING);
}

TEST(DaemonComponentMessages, ScanOptionsReadTheirExplicitDefaultsAndAnExplicitZeroIsPresent)
{
    const nc::ScanOptions unset;
    EXPECT_EQ(unset.scan_timeout_ms(), 3600000u);
    EXPECT_FALSE(unset.cure());
    EXPECT_TRUE(unset.heuristic_analysis());
    EXPECT_EQ(unset.packer_max_level(), 8u);
    EXPECT_EQ(unset.archive_max_level(), 8u);
    EXPECT_EQ(unset.mail_max_level(), 8u);
    EXPECT_EQ(unset.container_max_level(), 8u);
    EXPECT_EQ(unset.max_compression_ratio(), 500u);
    // Defaults belong to the reader's schema and are not sent: the message reads as one hour and
    // 500, yet takes no bytes.
    EXPECT_EQ(unset.ByteSizeLong(), 0u);

    nc::ClientMessage request;
    request.set_tag(nc::ClientMessage::SCAN_REQUEST);
    auto *options = request.mutable_scan_options();
    // Zero differs from the default of 3600000, so if the explicit value were dropped on the way,
    // the receiver would read one hour.
    options->set_scan_timeout_ms(0);
    options->set_heuristic_analysis(false);
    options->set_max_compression_ratio(0);
    nc::ClientMessage received;
    ASSERT_TRUE(received.ParsePartialFromString(request.SerializePartialAsString()));
    const auto &got = received.scan_options();
    EXPECT_TRUE(got.has_scan_timeout_ms());
    EXPECT_EQ(got.scan_timeout_ms(), 0u);
    EXPECT_TRUE(got.has_heuristic_analysis());
    EXPECT_FALSE(got.heuristic_analysis());
    EXPECT_EQ(got.max_compression_ratio(), 0u);
    // A neighbour that was not set keeps its own default, even though the options message itself
    // was sent.
    EXPECT_FALSE(got.has_packer_max_level());
    EXPECT_EQ(got.packer_max_level(), 8u);
}

TEST(DaemonComponentMessages, AnEmptyComponentMessageStaysVisibleInItsContainer)
{
    vk::AppInfo info;
    info.set_app(vk::APP_CLAMD);
    info.set_pid(12);
    // Called for its side effect: asking for the mutable extension marks it present, though none
    // of its fields is set.
    info.MutableExtension(vk::clamd_info);
    const std::string clamd = info.SerializePartialAsString();
    // Fields are written in ascending number order, so extension 20 comes before app (1000) and
    // pid (1001) although it was set last. The empty component is a key with length 0.
    EXPECT_EQ(clamd, field(20, std::string()) + field(1000, 20) + field(1001, 12));

    vk::AppInfo antispam;
    antispam.set_app(vk::APP_ANTISPAM);
    antispam.MutableExtension(vk::antispam_info);
    EXPECT_EQ(antispam.SerializePartialAsString(), field(44, std::string()) + field(1000, 44));

    for (const std::string &bytes : {clamd, antispam.SerializePartialAsString()}) {
        vk::AppInfo received;
        ASSERT_TRUE(received.ParsePartialFromString(bytes));
        EXPECT_EQ(received.HasExtension(vk::clamd_info), received.app() == vk::APP_CLAMD);
        EXPECT_EQ(received.HasExtension(vk::antispam_info), received.app() == vk::APP_ANTISPAM);
    }
}

TEST(DaemonComponentMessages, ContainerOfALinuxMonitorWithoutItsExtensionWritesTheSameBytes)
{
    // A reader that knows the container but not the Linux monitor's file.
    google::protobuf::DescriptorPool pool;
    // BuildFile refuses a file whose imports are not yet in the pool, so the order of this list
    // matters.
    for (const auto *file : {vk::ErrorCode_descriptor()->file(), vk::AppInfo::descriptor()->file()}) {
        google::protobuf::FileDescriptorProto proto;
        file->CopyTo(&proto);
        ASSERT_NE(pool.BuildFile(proto), nullptr);
    }
    // Declared after the pool and before the container: locals are destroyed in reverse order, and
    // the factory has to outlive its messages as the pool has to outlive the factory.
    google::protobuf::DynamicMessageFactory factory(&pool);
    std::unique_ptr<Message> container(factory.GetPrototype(pool.FindMessageTypeByName("vk.AppInfo"))->New());

    // Unknown fields are written last, so the extension comes last here.
    const std::string bytes = field(1000, 201) + field(1001, 77) + field(201, field(1, 2));
    ASSERT_TRUE(container->ParsePartialFromString(bytes));
    EXPECT_EQ(container->GetReflection()->GetUnknownFields(*container).field_count(), 1);
    EXPECT_EQ(container->SerializePartialAsString(), bytes);

    // The full schema reads it as the monitor's information.
    vk::AppInfo known;
    ASSERT_TRUE(known.ParsePartialFromString(bytes));
    EXPECT_EQ(known.GetExtension(vk::linux_sentra_info).state(), vk::LSS_LKM);
    EXPECT_TRUE(known.GetReflection()->GetUnknownFields(known).empty());
    // The application's lookup has no entry for the Linux components.
    EXPECT_EQ(KR::appInfoExtensionForApplication(vk::APP_LINUX_SENTRA), nullptr);
}

TEST(DaemonComponentMessages, LookupOfEachDaemonReachesTheExtensionItsOwnFileDeclares)
{
    struct Row {
        int application;
        const char *config, *info, *stat; // declaring files; null: the lookup gives nothing
    };
    // A null entry describes the lookup, not the schema: 44 and 201 do have the extensions
    // antispam_info and linux_sentra_info, used above, but the lookup returns nothing for them.
    const Row rows[] = {
        {6, "ncheck_config.proto", nullptr, "ncheck_appstat.proto"},
        {7, "httpd_config.proto", "httpd_appinfo.proto", nullptr},
        {8, "snmpd_config.proto", nullptr, nullptr},
        {20, "clamd_config.proto", "clamd_appinfo.proto", "clamd_appstat.proto"},
        {21, "icapd_config.proto", "icapd_appinfo.proto", "icapd_appstat.proto"},
        {40, "smb_sentra_config.proto", "smb_sentra_appinfo.proto", "smb_sentra_appstat.proto"},
        {42, "maild_config.proto", "maild_appinfo.proto", "maild_appstat.proto"},
        {43, "lookupd_config.proto", nullptr, "lookupd_appstat.proto"},
        {44, nullptr, nullptr, nullptr},
        {50, "cloudd_config.proto", nullptr, "cloudd_appstat.proto"},
        {51, "vpnd_config.proto", "vpnd_appinfo.proto", nullptr},
        {52, "meshd_config.proto", nullptr, nullptr},
        {60, "lotus_config.proto", "lotus_appinfo.proto", nullptr},
        {201, nullptr, nullptr, nullptr},
        {202, nullptr, nullptr, nullptr},
        {203, nullptr, nullptr, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.application);
        vk::AppConfig config;
        vk::AppInfo info;
        vk::AppStat stat;
        // The order config, info, stat is shared with the files array below, since one index walks
        // both.
        const std::pair<Message *, const google::protobuf::FieldDescriptor *> found[] = {
            {&config, KR::appConfigExtensionForApplication(row.application)},
            {&info, KR::appInfoExtensionForApplication(row.application)},
            {&stat, KR::appStatExtensionForApplication(row.application)},
        };
        const char *files[] = {row.config, row.info, row.stat};
        for (int kind = 0; kind < 3; ++kind) {
            const auto [container, extension] = found[kind];
            if (!files[kind]) {
                EXPECT_EQ(extension, nullptr);
                continue;
            }
            ASSERT_NE(extension, nullptr);
            EXPECT_EQ(extension->file()->name(), files[kind]);
            // Together with the file name this catches a lookup that returns another daemon's
            // extension.
            EXPECT_EQ(extension->number(), row.application);
            EXPECT_EQ(extension->containing_type(), container->GetDescriptor());
            // Written through the lookup, read back after the wire.
            ASSERT_NE(KR::mutableExtensionMessage(container, extension), nullptr);
            // A second, empty message of the container's type, so that what is found in it can
            // only have come from the bytes.
            std::unique_ptr<Message> received(container->New());
            ASSERT_TRUE(received->ParsePartialFromString(container->SerializePartialAsString()));
            EXPECT_NE(KR::extensionMessage(*received, extension), nullptr);
        }
    }
}

} // namespace
