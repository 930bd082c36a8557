/*
 * Keeps one daemon's information, configuration and statistics as private protobuf copies whose
 * concrete types are found at run time from the application id's extensions. Received data enters
 * through the apply steps, which pick out the extension, store it, call the subclass hooks and
 * then fire the matching signal; local edits enter through updateConfig() and skip the hooks.
 * Storing a new value replaces the object, so a pointer taken from a getter must not be kept
 * across an update.
 */
#include "KR/configd/KRComponent.h"

#include "base/KRLog.h"
#include "KR/vk/NSError+KRComponent.h"
#include "KR/vk/KRVKSchema.h"
#include "schema/application.pb.h"
#include "schema/log.pb.h"

#include <google/protobuf/descriptor.h>

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

// The factory keeps the prototype; New() makes an empty instance of the same class that the caller
// owns. A null extension yields null, which the constructor takes as a component without that
// message.
std::unique_ptr<Message> newMessage(const FieldDescriptor *extension)
{
    if (!extension)
        return nullptr;
    const Message *prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(extension->message_type());
    return prototype ? std::unique_ptr<Message>(prototype->New()) : nullptr;
}

// Replaces the stored message by a copy of the given one of the same type.
void storeCopy(std::unique_ptr<Message> &stored, const Message &value)
{
    if (!stored || stored->GetDescriptor() != value.GetDescriptor()) {
        Q_ASSERT_X(false, "KRComponent", "message of another type");
        return;
    }
    // An object edited in place through its getter and handed back is already stored, so it stays
    // and pointers to it remain valid.
    if (&value == stored.get())
        return;
    std::unique_ptr<Message> copy(value.New());
    copy->CopyFrom(value);
    stored = std::move(copy);
}

// Field of a component configuration by name, when it has the expected kind.
const FieldDescriptor *configField(const Message &config, const char *name, FieldDescriptor::CppType type)
{
    const FieldDescriptor *field = config.GetDescriptor()->FindFieldByName(name);
    // Protobuf's HasField() may not be called on a repeated field, so one is treated like a
    // missing field.
    return field && !field->is_repeated() && field->cpp_type() == type ? field : nullptr;
}

// The "log" message of a configuration, when set and of the schema's type.
const vk::Log *logOf(const Message &config)
{
    const FieldDescriptor *field = configField(config, "log", FieldDescriptor::CPPTYPE_MESSAGE);
    // Comparing descriptors is what makes the cast below valid: another message type under the
    // same name gives null instead.
    if (!field || field->message_type() != vk::Log::descriptor())
        return nullptr;
    const auto *reflection = config.GetReflection();
    if (!reflection->HasField(config, field))
        return nullptr;
    return static_cast<const vk::Log *>(&reflection->GetMessage(config, field));
}

} // namespace

KRComponent::KRComponent(int applicationId, Detached)
    : m_ApplicationId(applicationId),
      m_InfoExtension(KR::appInfoExtensionForApplication(applicationId)),
      m_ConfigExtension(KR::appConfigExtensionForApplication(applicationId)),
      m_StatExtension(KR::appStatExtensionForApplication(applicationId))
{
}

KRComponent::KRComponent(int applicationId) : KRComponent(applicationId, Detached{})
{
    m_AppInfo = newMessage(m_InfoExtension);
    if (m_AppInfo)
        m_StateUpdateSignal = std::make_unique<Signal>();
    m_AppConfig = newMessage(m_ConfigExtension);
    // reset() and applyAppConfig() use this message without a null check, so it must exist from
    // here on.
    Q_ASSERT_X(m_AppConfig, "KRComponent", "every component has a configuration");
    m_ConfigUpdateSignal = std::make_unique<Signal>();
    m_AppStat = newMessage(m_StatExtension);
    if (m_AppStat)
        m_StatUpdateSignal = std::make_unique<Signal>();
}

KRComponent::~KRComponent() = default;

void KRComponent::setAppInfo(const Message &info)
{
    storeCopy(m_AppInfo, info);
}

void KRComponent::setAppConfig(const Message &config)
{
    storeCopy(m_AppConfig, config);
    ++m_ConfigGeneration;
}

void KRComponent::setAppStat(const Message &stat)
{
    storeCopy(m_AppStat, stat);
}

unsigned KRComponent::logLevel() const
{
    if (m_AppConfig) {
        if (const FieldDescriptor *field = configField(*m_AppConfig, "log_level", FieldDescriptor::CPPTYPE_ENUM)) {
            const auto *reflection = m_AppConfig->GetReflection();
            if (reflection->HasField(*m_AppConfig, field))
                return KR::convertLogLevel(static_cast<vk::LogLevel>(reflection->GetEnumValue(*m_AppConfig, field)));
        }
    }
    return KRLogLevelInfo;
}

unsigned KRComponent::logType() const
{
    const vk::Log *log = m_AppConfig ? logOf(*m_AppConfig) : nullptr;
    if (log && log->has_type())
        return KR::convertLogType(log->type());
    return KRLogTypeAuto;
}

std::optional<QString> KRComponent::logPath() const
{
    const vk::Log *log = m_AppConfig ? logOf(*m_AppConfig) : nullptr;
    // The type must be set to FILE explicitly; a path stored beside another type or an unset one
    // is not reported.
    if (log && log->has_type() && log->type() == vk::Log::FILE && log->has_path())
        return QString::fromStdString(log->path());
    return std::nullopt;
}

void KRComponent::updateConfig(const Message &config)
{
    if (!m_AppConfig || config.GetDescriptor() != m_AppConfig->GetDescriptor())
        return;
    setAppConfig(config);
    // With the revision at 5, a local change makes it 6; an armed guard then drops a daemon's
    // configuration still numbered 5 and accepts one numbered 6.
    ++m_AppConfigRevision;
    fireConfigUpdate(When::Later);
}

void KRComponent::reset()
{
    m_State = KRComponentStateStopped;
    m_StateKnown = false;
    m_Error.reset();
    if (m_AppInfo) {
        m_AppInfo.reset(m_AppInfo->New());
        // Subscribers run inside this call, between the steps: those of the state signal still see
        // the old configuration and statistics.
        fireStateUpdate(When::Now);
    }
    m_AppConfig.reset(m_AppConfig->New());
    ++m_ConfigGeneration;
    // At 0 no unsigned revision is smaller, so the next configuration passes the guard even when
    // it is armed.
    m_AppConfigRevision = 0;
    fireConfigUpdate(When::Now);
    if (m_AppStat) {
        m_AppStat.reset(m_AppStat->New());
        fireStatUpdate(When::Now);
    }
}

std::shared_ptr<KRComponent> KRComponent::copy() const
{
    std::shared_ptr<KRComponent> result = makeDetached();
    result->m_State = m_State;
    auto clone = [](const std::unique_ptr<Message> &message) -> std::unique_ptr<Message> {
        if (!message)
            return nullptr;
        std::unique_ptr<Message> copy(message->New());
        copy->CopyFrom(*message);
        return copy;
    };
    result->m_AppInfo = clone(m_AppInfo);
    result->m_AppConfig = clone(m_AppConfig);
    result->m_AppStat = clone(m_AppStat);
    result->m_Error = m_Error;
    result->m_AppConfigRevision = m_AppConfigRevision;
    return result;
}

void KRComponent::fireConfigUpdate(When when)
{
    // Null in a detached copy, which therefore changes silently.
    if (!m_ConfigUpdateSignal)
        return;
    if (when == When::Now)
        m_ConfigUpdateSignal->fire(this);
    else
        m_ConfigUpdateSignal->fireAsync(this);
}

void KRComponent::fireStateUpdate(When when)
{
    if (!m_StateUpdateSignal)
        return;
    if (when == When::Now)
        m_StateUpdateSignal->fire(this);
    else
        m_StateUpdateSignal->fireAsync(this);
}

void KRComponent::fireStatUpdate(When when)
{
    if (!m_StatUpdateSignal)
        return;
    if (when == When::Now)
        m_StatUpdateSignal->fire(this);
    else
        m_StatUpdateSignal->fireAsync(this);
}

bool KRComponent::isStaleRevision(quint64 revision)
{
    // Equal revisions pass. With 7 stored and the guard armed, 6 is stale; after
    // resetRevisionGuard() even 2 is accepted and, once applied, becomes the revision that later
    // ones are measured against.
    if (m_RevisionGuardArmed && revision < m_AppConfigRevision)
        return true;
    m_RevisionGuardArmed = true;
    return false;
}

void KRComponent::applyAppInfo(quint64 state, const vk::AppInfo &info)
{
    m_State = KRComponentStateStopped;
    m_Error.reset();
    // Without the extension the earlier information stays and the state is taken unadjusted.
    if (const Message *extension = KR::extensionMessage(info, m_InfoExtension)) {
        state = adjustedState(state, *extension);
        setAppInfo(*extension);
    }
    m_State = state;
    m_StateKnown = true;
    if (const auto code = KR::receivedEnumValue(info, vk::AppInfo::kExitCodeFieldNumber))
        m_Error = KR::errorWithVKErrorCode(*code);
    // Runs last before the signal because the hook may need the new information, state and error
    // together: KRHqAgent derives its connection error from all three and may then change the
    // state.
    didApplyExitCode();
    fireStateUpdate(When::Later);
}

quint64 KRComponent::adjustedState(quint64 state, const Message &) const
{
    return state;
}

void KRComponent::applyAppConfig(const Message &config, quint64 revision, Guard guard, When when)
{
    if (guard == Guard::Revision && isStaleRevision(revision))
        return;
    const Message *typed = &config;
    const bool container = config.GetDescriptor() == vk::AppConfig::descriptor();
    if (container) {
        typed = KR::extensionMessage(config, m_ConfigExtension);
        if (!typed)
            return;
    } else if (config.GetDescriptor() != m_AppConfig->GetDescriptor()) {
        return;
    }
    setAppConfig(*typed);
    // Runs after storing, so the hook reads the new values, and before the signal, so subscribers
    // find its effects in place.
    if (container)
        didStoreConfigFromContainer();
    m_AppConfigRevision = revision;
    fireConfigUpdate(when);
}

void KRComponent::applyAppStat(const vk::AppStat &stat, int requiredApplication)
{
    // With 0 the sender is not checked; otherwise statistics that name no application are dropped
    // like those of another.
    if (requiredApplication != 0 && (!stat.has_app() || stat.app() != requiredApplication))
        return;
    const Message *extension = KR::extensionMessage(stat, m_StatExtension);
    if (!extension || !m_AppStat)
        return;
    setAppStat(*extension);
    fireStatUpdate(When::Later);
}

KRComponentInfoReceiver::~KRComponentInfoReceiver() = default;
KRComponentConfigReceiver::~KRComponentConfigReceiver() = default;
KRComponentStatReceiver::~KRComponentStatReceiver() = default;

quint64 KRComponentStateFromAppInfo(const vk::AppInfo &info)
{
    const bool exited = KR::receivedEnumValue(info, vk::AppInfo::kExitCodeFieldNumber).has_value();
    // An exit code counts whatever its value, and it and the switch-off time outrank a switch-on
    // time: with both times set the result is stopped.
    if (exited || info.has_switch_off_time())
        return KRComponentStateStopped;
    if (info.has_switch_on_time())
        return KRComponentStateStarting;
    return KRComponentStateStarted;
}
