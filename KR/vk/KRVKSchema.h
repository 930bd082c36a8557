// Glue between the message schema and the application's own values.
//
//   const auto *ext = KR::appConfigExtensionForApplication(vk::APP_MAC_GUI);
//   if (const auto *config = KR::extensionMessage<vk::MacGUIConfig>(appConfig, ext))
//       level = KR::convertLogLevel(config->log_level());
//
// Extension lookup per application (the component messages carried in
// AppConfig, AppInfo and AppStat), the log level and log type conversions, and
// helpers for enum values a peer may send or a caller may hold that the schema
// does not list. Every linked extension is known to the runtime; there are no
// per-file registries. Pure functions; safe from any thread.
#pragma once

#include "base/KRLog.h"
#include "schema/error.pb.h"
#include "schema/log.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>
#include <google/protobuf/message.h>

#include <optional>

namespace KR {

// The extension of AppConfig / AppInfo / AppStat whose number is the
// application, or null when the application has none in the lookup table
// (also for values the schema has an extension for but the table leaves out,
// such as 44, 99 and 200 to 203).
const google::protobuf::FieldDescriptor *appConfigExtensionForApplication(int application);
const google::protobuf::FieldDescriptor *appInfoExtensionForApplication(int application);
const google::protobuf::FieldDescriptor *appStatExtensionForApplication(int application);

// The extension's message in the container, or null when the extension is
// null, belongs to another container type, or is not set.
const google::protobuf::Message *extensionMessage(const google::protobuf::Message &container,
                                                  const google::protobuf::FieldDescriptor *extension);
template <typename T>
const T *extensionMessage(const google::protobuf::Message &container, const google::protobuf::FieldDescriptor *extension)
{
    return dynamic_cast<const T *>(extensionMessage(container, extension));
}
// The extension's message, created when missing; null when the extension is
// null or belongs to another container type.
google::protobuf::Message *mutableExtensionMessage(google::protobuf::Message *container,
                                                   const google::protobuf::FieldDescriptor *extension);

// Log level and type of a configuration and of the application, both ways.
// Values outside the tables give Info (level) and Auto (type).
KRLogLevel convertLogLevel(vk::LogLevel level);
vk::LogLevel convertLogLevel(KRLogLevel level);
KRLogType convertLogType(vk::Log::LogType type);
vk::Log::LogType convertLogType(KRLogType type);

// The value of a singular enum field as it was received: the value when the
// field is set, else a number the schema's enum does not list that the parser
// kept among the unknown fields (the last one, as for any singular field),
// else nothing.
std::optional<int> receivedEnumValue(const google::protobuf::Message &message, int fieldNumber);

// A number as a schema enum: listed values as they are, any other number as
// `fallback`. The generated setters abort on an unlisted number.
template <typename E>
E toSchemaEnum(int value, E fallback)
{
    const auto *descriptor = google::protobuf::GetEnumDescriptor<E>();
    return descriptor->FindValueByNumber(value) ? static_cast<E>(value) : fallback;
}
// A result code as ErrorCode; unlisted numbers become EC_UNEXPECTED_ERROR.
vk::ErrorCode toVKErrorCode(int value);

} // namespace KR
