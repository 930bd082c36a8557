/*
 * Tests the helpers that link application numbers, enum values and messages of the schema to the
 * application's own types. Application numbers lead to extension descriptors, and those
 * descriptors are then used to read or create the matching sub-message in a container. The log
 * conversions map each side's numbers separately, with a default for values outside the list. The
 * enum helpers work in two directions: receivedEnumValue() recovers a number the parser set aside,
 * and toSchemaEnum() and toVKErrorCode() replace a number that the schema cannot hold.
 */
#include "KR/vk/KRVKSchema.h"
#include "schema/application.pb.h"
#include "schema/error.pb.h"
#include "schema/fcheck_client_ipc.pb.h"
#include "schema/gated_config.pb.h"
#include "schema/log.pb.h"
#include "schema/mac_gui_config.pb.h"
#include "schema/se_appinfo.pb.h"
#include "tests/support/ProtoWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using google::protobuf::FieldDescriptor;

// Turns a null descriptor into "-", the mark the table uses for no extension, so both outcomes go
// through one string comparison.
std::string nameOf(const FieldDescriptor *extension)
{
    return extension ? extension->full_name() : std::string("-");
}

// Holds full protobuf names, because they cannot be built from the application's name: the stat
// extension of 6 ends in "_appstat", that of 2 in "_stat".
struct LookupRow {
    // An int and not the enum, so that rows can hold numbers the enum does not have, such as -1 or
    // 101.
    int application;
    const char *config;
    const char *info;
    const char *stat;
};

TEST(KRVKSchema, ExtensionLookupAnswersExactlyTheTableForEveryApplicationValue)
{
    const LookupRow rows[] = {
        {1, "vk.configd_config", "vk.root_info", "vk.root_stat"},
        {2, "vk.se_config", "vk.se_info", "vk.se_stat"},
        {3, "vk.filecheck_config", "vk.fcheck_info", "vk.fcheck_stat"},
        {4, "vk.update_config", "-", "vk.update_stat"},
        {5, "vk.hqagent_config", "vk.hqagent_info", "-"},
        {6, "vk.ncheck_config", "-", "vk.ncheck_appstat"},
        {7, "vk.httpd_config", "vk.httpd_info", "-"},
        {8, "vk.snmpd_config", "-", "-"},
        {20, "vk.clamd_config", "vk.clamd_info", "vk.clamd_stat"},
        {21, "vk.icapd_config", "vk.icapd_info", "vk.icapd_stat"},
        {40, "vk.smb_sentra_config", "vk.smb_sentra_info", "vk.smb_sentra_appstat"},
        {41, "vk.gated_config", "vk.gated_info", "vk.gated_stat"},
        {42, "vk.maild_config", "vk.maild_info", "vk.maild_stat"},
        {43, "vk.lookupd_config", "-", "vk.lookupd_stat"},
        {44, "-", "-", "-"}, // the schema has antispam_config, antispam_info, antispam_stat
        {50, "vk.cloudd_config", "-", "vk.cloudd_stat"},
        {51, "vk.vpnd_config", "vk.vpnd_info", "-"},
        {52, "vk.meshd_config", "-", "-"},
        {60, "vk.lotus_config", "vk.lotus_info", "-"},
        {99, "-", "-", "-"}, // generic_info exists
        {100, "vk.mac_gui_config", "-", "-"},
        {102, "vk.mac_sentra_config", "vk.mac_sentra_info", "-"},
        {103, "vk.mac_firewall_config", "vk.mac_firewall_info", "-"},
        {104, "vk.media_monitor_config", "-", "-"},
        {200, "-", "-", "-"},
        {201, "-", "-", "-"},
        {202, "-", "-", "-"},
        {203, "-", "-", "-"},
        {300, "-", "-", "-"},
        {400, "-", "-", "-"},
        // not values of the enum
        {0, "-", "-", "-"},
        {-1, "-", "-", "-"},
        {9, "-", "-", "-"},
        {101, "-", "-", "-"},
        {999, "-", "-", "-"},
    };
    // Every value of the enum is in the table above.
    const auto *applications = vk::Application_descriptor();
    // Walks the enum through its descriptor, so a value newly added to the schema fails here until
    // the table has a row for it.
    for (int i = 0; i < applications->value_count(); ++i) {
        const int value = applications->value(i)->number();
        EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const LookupRow &row) { return row.application == value; }))
            << value;
    }
    for (const LookupRow &row : rows) {
        SCOPED_TRACE(row.application);
        // Config, info, stat: the same order as the containers below, since the loop uses one
        // index for both arrays.
        const FieldDescriptor *found[] = {KR::appConfigExtensionForApplication(row.application),
                                          KR::appInfoExtensionForApplication(row.application),
                                          KR::appStatExtensionForApplication(row.application)};
        EXPECT_EQ(nameOf(found[0]), row.config);
        EXPECT_EQ(nameOf(found[1]), row.info);
        EXPECT_EQ(nameOf(found[2]), row.stat);
        const google::protobuf::Descriptor *containers[] = {vk::AppConfig::descriptor(), vk::AppInfo::descriptor(),
                                                            vk::AppStat::descriptor()};
        for (int kind = 0; kind < 3; ++kind) {
            // Null is a valid answer here and was already compared with "-" above.
            if (!found[kind])
                continue;
            EXPECT_EQ(found[kind]->containing_type(), containers[kind]);
            // The extension's field number equals the application number. A lookup that returned a
            // neighbour's extension would fail here even if the table had the same mistake.
            EXPECT_EQ(found[kind]->number(), row.application);
            EXPECT_EQ(found[kind]->label(), FieldDescriptor::LABEL_OPTIONAL);
            EXPECT_EQ(found[kind]->type(), FieldDescriptor::TYPE_MESSAGE);
        }
    }
    // The answers are the same objects every time.
    EXPECT_EQ(KR::appConfigExtensionForApplication(100), KR::appConfigExtensionForApplication(100));
}

TEST(KRVKSchema, ExtensionMessageReadsOnlyTheExtensionTheContainerHolds)
{
    vk::AppConfig container;
    // Naming the application does not create its extension, so the read below still gives null.
    container.set_app(vk::APP_MAC_GUI);
    const auto *gui = KR::appConfigExtensionForApplication(vk::APP_MAC_GUI);
    const auto *gated = KR::appConfigExtensionForApplication(vk::APP_GATED);

    EXPECT_EQ(KR::extensionMessage(container, gui), nullptr); // not set yet
    // The mutable form creates the sub-message inside the container. The cast also shows that the
    // object has the generated class and can be filled through its normal setters.
    auto *config = dynamic_cast<vk::MacGUIConfig *>(KR::mutableExtensionMessage(&container, gui));
    ASSERT_NE(config, nullptr);
    config->set_scan_timeout(30000);

    const auto *read = KR::extensionMessage<vk::MacGUIConfig>(container, gui);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->scan_timeout(), 30000u);
    // Read once more through the generated accessor, which proves that the value went into the
    // container and not into a detached message.
    EXPECT_EQ(container.GetExtension(vk::mac_gui_config).scan_timeout(), 30000u);
    // Another application's extension, a null one, and one of another container.
    EXPECT_EQ(KR::extensionMessage(container, gated), nullptr);
    EXPECT_EQ(KR::extensionMessage(container, nullptr), nullptr);
    EXPECT_EQ(KR::mutableExtensionMessage(&container, nullptr), nullptr);
    vk::AppInfo info;
    // The extension belongs to AppConfig, the container is an AppInfo. Protobuf reflection treats
    // such a mismatch as a fatal usage error, so the helper has to notice it first and return
    // null.
    EXPECT_EQ(KR::mutableExtensionMessage(&info, gui), nullptr);
    EXPECT_EQ(KR::extensionMessage<vk::GateDConfig>(container, gui), nullptr); // wrong type asked for
}

TEST(KRVKSchema, LogLevelConversionsBothWays)
{
    // 1 to 5 are the listed levels; the numbers on either side of that range, 0, 6 and -1, become
    // info.
    const std::pair<int, KRLogLevel> fromSchema[] = {
        {1, KRLogLevelDebug}, {2, KRLogLevelInfo},  {3, KRLogLevelNotice}, {4, KRLogLevelWarning},
        {5, KRLogLevelError}, {0, KRLogLevelInfo},  {6, KRLogLevelInfo},   {-1, KRLogLevelInfo},
    };
    for (const auto &[value, expected] : fromSchema)
        EXPECT_EQ(KR::convertLogLevel(static_cast<vk::LogLevel>(value)), expected) << value;

    // The two enums are ordered differently, so a number cannot simply be passed on: application
    // value 1 gives the schema's warning, while schema value 1 gives debug. The 5 at the end is
    // past the listed levels and becomes info.
    const std::pair<unsigned, vk::LogLevel> fromApplication[] = {
        {0, vk::LOG_LEVEL_DEBUG}, {1, vk::LOG_LEVEL_WARNING}, {2, vk::LOG_LEVEL_ERROR},
        {3, vk::LOG_LEVEL_INFO},  {4, vk::LOG_LEVEL_NOTICE},  {5, vk::LOG_LEVEL_INFO},
    };
    for (const auto &[value, expected] : fromApplication)
        EXPECT_EQ(KR::convertLogLevel(static_cast<KRLogLevel>(value)), expected) << value;
}

TEST(KRVKSchema, LogTypeConversionsBothWays)
{
    // Here the listed values start at 1 and anything else becomes auto. On the application's side
    // they start at 0, so file is 2 in this table and 1 in the next.
    const std::pair<int, KRLogType> fromSchema[] = {
        {1, KRLogTypeSyslog}, {2, KRLogTypeFile}, {3, KRLogTypeStderr},
        {4, KRLogTypeAuto},   {0, KRLogTypeAuto}, {5, KRLogTypeAuto},
    };
    for (const auto &[value, expected] : fromSchema)
        EXPECT_EQ(KR::convertLogType(static_cast<vk::Log::LogType>(value)), expected) << value;

    const std::pair<unsigned, vk::Log::LogType> fromApplication[] = {
        {0, vk::Log::SYSLOG}, {1, vk::Log::FILE}, {2, vk::Log::STDERR}, {3, vk::Log::AUTO}, {4, vk::Log::AUTO},
    };
    for (const auto &[value, expected] : fromApplication)
        EXPECT_EQ(KR::convertLogType(static_cast<KRLogType>(value)), expected) << value;
}

TEST(KRVKSchema, ReceivedEnumValueRecoversCodesTheEnumDoesNotList)
{
    vk::Error listed;
    ASSERT_TRUE(listed.ParsePartialFromString(KRTest::field(1, 61)));
    EXPECT_EQ(KR::receivedEnumValue(listed, 1), 61);

    vk::Error unlisted;
    // The partial parse is needed: an unlisted number leaves the required code unset, and a full
    // parse would fail for that reason.
    ASSERT_TRUE(unlisted.ParsePartialFromString(KRTest::field(1, 126)));
    EXPECT_FALSE(unlisted.has_code()); // the parser keeps it among the unknown fields
    // The accessor returns the default, which is the success code. Reading code() alone would thus
    // turn an unknown error into success, which is why receivedEnumValue() exists.
    EXPECT_EQ(unlisted.code(), vk::EC_OK);
    EXPECT_EQ(KR::receivedEnumValue(unlisted, 1), 126);
    std::string again;
    ASSERT_TRUE(unlisted.SerializePartialToString(&again));
    EXPECT_EQ(again, KRTest::field(1, 126)); // and writes it back

    // An absent field gives no value at all, so callers can tell it from a received 0.
    EXPECT_EQ(KR::receivedEnumValue(vk::Error(), 1), std::nullopt);
    EXPECT_EQ(KR::receivedEnumValue(listed, 2), std::nullopt); // not an enum field
    EXPECT_EQ(KR::receivedEnumValue(listed, 9), std::nullopt); // no such field
}

TEST(KRVKSchema, UnlistedNumbersBecomeTheEnumsFallbackInsteadOfAborting)
{
    EXPECT_EQ(KR::toVKErrorCode(61), vk::EC_INVALID_OPERATION);
    EXPECT_EQ(KR::toVKErrorCode(0), vk::EC_OK);
    // Gaps between listed codes, a number past the end and a negative one all take the same
    // fallback.
    for (int unlisted : {39, 46, 103, 111, 126, -1})
        EXPECT_EQ(KR::toVKErrorCode(unlisted), vk::EC_UNEXPECTED_ERROR) << unlisted;
    // The fallback is used for 7, which is not listed, but not for 3, which keeps its own meaning.
    EXPECT_EQ(KR::toSchemaEnum(7, vk::FILE_ACTION_REPORT), vk::FILE_ACTION_REPORT);
    EXPECT_EQ(KR::toSchemaEnum(3, vk::FILE_ACTION_REPORT), vk::FILE_ACTION_DELETE);

    fc::ScanResult result;
    // Generated proto2 setters assert that an enum value is listed, so a raw 200 has to be
    // converted before it is set.
    result.set_final_status(KR::toVKErrorCode(200));
    EXPECT_EQ(result.final_status(), vk::EC_UNEXPECTED_ERROR);
}

} // namespace
