/*
 * Connects the generated messages to plain application values through the reflection of protobuf.
 * An application number selects a row of extension names and the kind selects the column; the
 * descriptor found is cached for later calls, with a once-flag guarding each cache slot. The
 * message accessors take such a descriptor and check that it fits the container before they use
 * it. The conversions for log settings and error codes give a fixed default for numbers they do
 * not list.
 */
#include "KR/vk/KRVKSchema.h"

#include "schema/application.pb.h"

#include <google/protobuf/unknown_field_set.h>

#include <array>
#include <iterator>
#include <mutex>

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

// The values index Row::names and both cache arrays, so their order must stay that of the columns.
enum Container { Config, Info, Stat };

struct Row {
    int application;
    // Names stand without their package: lookup() puts "vk." in front, so "se_config" is searched
    // as "vk.se_config".
    const char *names[3]; // configuration, information, statistics; null: none
};

// The extensions reachable by application. Narrower than the schema: 44, 99
// and 200 to 203 have extensions that no lookup answers.
constexpr Row kRows[] = {
    {1, {"configd_config", "root_info", "root_stat"}},
    {2, {"se_config", "se_info", "se_stat"}},
    {3, {"filecheck_config", "fcheck_info", "fcheck_stat"}},
    {4, {"update_config", nullptr, "update_stat"}},
    {5, {"hqagent_config", "hqagent_info", nullptr}},
    {6, {"ncheck_config", nullptr, "ncheck_appstat"}},
    {7, {"httpd_config", "httpd_info", nullptr}},
    {8, {"snmpd_config", nullptr, nullptr}},
    {20, {"clamd_config", "clamd_info", "clamd_stat"}},
    {21, {"icapd_config", "icapd_info", "icapd_stat"}},
    {40, {"smb_sentra_config", "smb_sentra_info", "smb_sentra_appstat"}},
    {41, {"gated_config", "gated_info", "gated_stat"}},
    {42, {"maild_config", "maild_info", "maild_stat"}},
    {43, {"lookupd_config", nullptr, "lookupd_stat"}},
    {50, {"cloudd_config", nullptr, "cloudd_stat"}},
    {51, {"vpnd_config", "vpnd_info", nullptr}},
    {52, {"meshd_config", nullptr, nullptr}},
    {60, {"lotus_config", "lotus_info", nullptr}},
    {100, {"mac_gui_config", nullptr, nullptr}},
    {102, {"mac_sentra_config", "mac_sentra_info", nullptr}},
    {103, {"mac_firewall_config", "mac_firewall_info", nullptr}},
    {104, {"media_monitor_config", nullptr, nullptr}},
};

// Each extension is looked up when first asked for: finding one builds the
// descriptors of its file and of what that file imports, and a program asks
// for few of the applications above.
constexpr std::size_t kRowCount = std::size(kRows);
// One flag for each row and kind, so that a first request for one extension does not build or wait
// for the others.
std::array<std::array<std::once_flag, 3>, kRowCount> g_schemaLookupOnce;
// A slot stays null when the row has no name or the pool does not find it. That result is kept as
// well, and the search is not repeated.
std::array<std::array<const FieldDescriptor *, 3>, kRowCount> g_schemaLookupFound{};

const FieldDescriptor *lookup(int application, Container kind)
{
    // The cache is indexed by the row's position, not by the application number: application 20 is
    // found at index 8.
    for (std::size_t index = 0; index < kRowCount; ++index) {
        const Row &row = kRows[index];
        if (row.application != application)
            continue;
        // Passing call_once also makes the slot's write visible to this thread, so the read after
        // it needs no lock.
        std::call_once(g_schemaLookupOnce[index][kind], [&] {
            if (row.names[kind])
                g_schemaLookupFound[index][kind] =
                    DescriptorPool::generated_pool()->FindExtensionByName(std::string("vk.") + row.names[kind]);
        });
        return g_schemaLookupFound[index][kind];
    }
    return nullptr;
}

bool extends(const google::protobuf::Message &container, const FieldDescriptor *extension)
{
    // Reflection treats a field of the wrong message type as a fatal error, so misfits are sorted
    // out here first. For an extension, containing_type() is the message it extends. The last two
    // tests ensure a single message, which is what GetMessage() and MutableMessage() require.
    return extension && extension->is_extension()
        && extension->containing_type() == container.GetDescriptor()
        && extension->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !extension->is_repeated();
}

} // namespace

namespace KR {

const FieldDescriptor *appConfigExtensionForApplication(int application)
{
    return lookup(application, Config);
}

const FieldDescriptor *appInfoExtensionForApplication(int application)
{
    return lookup(application, Info);
}

const FieldDescriptor *appStatExtensionForApplication(int application)
{
    return lookup(application, Stat);
}

const google::protobuf::Message *extensionMessage(const google::protobuf::Message &container,
                                                  const FieldDescriptor *extension)
{
    if (!extends(container, extension))
        return nullptr;
    const auto *reflection = container.GetReflection();
    // For an unset extension GetMessage() would return the default instance, which the caller
    // could not tell from a message that was set.
    if (!reflection->HasField(container, extension))
        return nullptr;
    return &reflection->GetMessage(container, extension);
}

google::protobuf::Message *mutableExtensionMessage(google::protobuf::Message *container,
                                                   const FieldDescriptor *extension)
{
    if (!container || !extends(*container, extension))
        return nullptr;
    // This marks the extension as present even if the caller writes nothing into it, so a later
    // extensionMessage() no longer gives null.
    return container->GetReflection()->MutableMessage(container, extension);
}

KRLogLevel convertLogLevel(vk::LogLevel level)
{
    // Switching on the plain number lets a value outside the enum reach the default.
    switch (static_cast<int>(level)) {
    case vk::LOG_LEVEL_DEBUG: return KRLogLevelDebug;
    case vk::LOG_LEVEL_INFO: return KRLogLevelInfo;
    case vk::LOG_LEVEL_NOTICE: return KRLogLevelNotice;
    case vk::LOG_LEVEL_WARNING: return KRLogLevelWarning;
    case vk::LOG_LEVEL_ERROR: return KRLogLevelError;
    default: return KRLogLevelInfo;
    }
}

vk::LogLevel convertLogLevel(KRLogLevel level)
{
    switch (static_cast<unsigned>(level)) {
    case KRLogLevelDebug: return vk::LOG_LEVEL_DEBUG;
    case KRLogLevelWarning: return vk::LOG_LEVEL_WARNING;
    case KRLogLevelError: return vk::LOG_LEVEL_ERROR;
    case KRLogLevelInfo: return vk::LOG_LEVEL_INFO;
    case KRLogLevelNotice: return vk::LOG_LEVEL_NOTICE;
    default: return vk::LOG_LEVEL_INFO;
    }
}

KRLogType convertLogType(vk::Log::LogType type)
{
    // AUTO has no case of its own; it takes the default together with unlisted numbers.
    switch (static_cast<int>(type)) {
    case vk::Log::SYSLOG: return KRLogTypeSyslog;
    case vk::Log::FILE: return KRLogTypeFile;
    case vk::Log::STDERR: return KRLogTypeStderr;
    default: return KRLogTypeAuto;
    }
}

vk::Log::LogType convertLogType(KRLogType type)
{
    switch (static_cast<unsigned>(type)) {
    case KRLogTypeSyslog: return vk::Log::SYSLOG;
    case KRLogTypeFile: return vk::Log::FILE;
    case KRLogTypeStderr: return vk::Log::STDERR;
    default: return vk::Log::AUTO;
    }
}

std::optional<int> receivedEnumValue(const google::protobuf::Message &message, int fieldNumber)
{
    const auto *field = message.GetDescriptor()->FindFieldByNumber(fieldNumber);
    // A number that names no field, or a field of another kind, gives nothing instead of a fatal
    // error in the reflection calls below.
    if (!field || field->is_repeated() || field->cpp_type() != FieldDescriptor::CPPTYPE_ENUM)
        return std::nullopt;
    const auto *reflection = message.GetReflection();
    // A set field wins over the unknown ones, even if an unlisted number arrived after the listed
    // one.
    if (reflection->HasField(message, field))
        return reflection->GetEnumValue(message, field);
    std::optional<int> received;
    const auto &unknown = reflection->GetUnknownFields(message);
    for (int i = 0; i < unknown.field_count(); ++i) {
        const auto &item = unknown.field(i);
        // Enums travel as varints, so entries of other wire types under this number are passed
        // over. A negative number is sign-extended to 64 bits on the wire, and cutting it to 32
        // bits restores it: 0xFFFFFFFFFFFFFFFF gives -1. Later matches overwrite earlier ones, so
        // 70 followed by 90 gives 90.
        if (item.number() == fieldNumber && item.type() == google::protobuf::UnknownField::TYPE_VARINT)
            received = static_cast<int>(static_cast<int32_t>(item.varint()));
    }
    return received;
}

vk::ErrorCode toVKErrorCode(int value)
{
    return toSchemaEnum(value, vk::EC_UNEXPECTED_ERROR);
}

} // namespace KR
