// UXConfigPro: the common mechanics: the send path with its undo, the reset
// to defaults and the configuration-changed relay.
#include "UX/settings/UXConfigPro.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/vk/KRVKSchema.h"
#include "base/KRScheduler.h"
#include "platform/KRUserDefaults.h"
#include "schema/application.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/mac_gui_config.pb.h"

#include <google/protobuf/descriptor.h>

#include <cerrno>

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// How long one step of a reset waits for the daemon's answer.
constexpr double kResetAnswerTimeout = 30.0;

const char *const kRedacted = "<redacted>";

// Every string field whose name holds "password", in the message and the
// messages inside it, replaced by a marker.
void redactPasswords(Message &message)
{
    // Reflection lets one function handle every message type. ListFields returns only the fields
    // that are set, so an absent password is not created just to be masked.
    const auto *reflection = message.GetReflection();
    std::vector<const FieldDescriptor *> fields;
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor *field : fields) {
        // Nested messages are searched whatever their own field is called, because the password
        // may sit several levels down. The name test applies to string fields alone, as a
        // substring match: proxy_password would be masked too.
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                    redactPasswords(*reflection->MutableRepeatedMessage(&message, field, i));
            } else {
                redactPasswords(*reflection->MutableMessage(&message, field));
            }
        } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING
                   && field->name().find("password") != std::string::npos) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                    reflection->SetRepeatedString(&message, field, i, kRedacted);
            } else {
                reflection->SetString(&message, field, kRedacted);
            }
        }
    }
}

// Masks a copy, because the original is the configuration about to be sent and must keep its real
// passwords. New() makes an empty message of the same concrete type and hands over ownership,
// hence the unique_ptr.
QString redactedDescription(const Message &message)
{
    std::unique_ptr<Message> copy(message.New());
    copy->CopyFrom(message);
    redactPasswords(*copy);
    // Unknown content is left out: it may hold anything.
    copy->DiscardUnknownFields();
    return QString::fromStdString(copy->ShortDebugString());
}

// Does nothing for other message types, where the cast gives null. change(), _setConfig() and the
// reset all call it before sending, so a firewall configuration goes out from them without these
// rule sets.
void clearFirewallRuleSets(Message &config)
{
    if (auto *firewall = dynamic_cast<vk::MacFirewallConfig *>(&config)) {
        firewall->clear_rule_set1();
        firewall->clear_rule_set3();
        firewall->clear_rule_set5();
        firewall->clear_rule_set7();
        firewall->clear_rule_set9();
    }
}

} // namespace

// One reset to defaults in progress.
struct UXConfigPro::Reset
{
    // The front entry is the next component to handle; an empty vector means every one was reset.
    std::vector<std::shared_ptr<KRComponent>> remaining; // in reset order
    KRCompletion completion;
    // Set once by finishReset. Answers that come in after a timeout or a disconnect check it and
    // stop.
    bool finished = false;
    // The running step's timer, or 0 when none is running.
    KRScheduler::TimerId timer = 0;
    KRSubscriptions subscriptions;
};

std::shared_ptr<UXConfigPro> UXConfigPro::create()
{
    return create(KRConfigD::sharedInstance(), KRUserDefaults::standardUserDefaults());
}

std::shared_ptr<UXConfigPro> UXConfigPro::create(std::shared_ptr<KRConfigD> configD, KRUserDefaults &defaults)
{
    Q_ASSERT_X(configD, "UXConfigPro::create", "needs a configuration-daemon client");
    // Subscribing needs a second step: it relies on weak_from_this(), which works only once a
    // shared_ptr owns the object, so it cannot be done in the constructor.
    std::shared_ptr<UXConfigPro> model(new UXConfigPro(std::move(configD), defaults));
    model->_subscribeForConfigD();
    return model;
}

UXConfigPro::UXConfigPro(std::shared_ptr<KRConfigD> configD, KRUserDefaults &defaults)
    : UXConfig(defaults), m_ConfigD(std::move(configD))
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

UXConfigPro::~UXConfigPro()
{
    // Subscriptions to the daemon go first, then the timers of unfinished resets, then the model's
    // own listeners. The completions of those resets are not called here.
    m_ConnectionSubscriptions.clear();
    m_Subscriptions.clear();
    for (const auto &reset : m_Resets) {
        if (reset->timer)
            KRScheduler::current().cancelTimer(reset->timer);
    }
    _configChangedSignal.unsubscribeAll();
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString UXConfigPro::logUUID() const
{
    return KRLogUUID("UXConfigPro", this);
}

// --- Configuration-changed relay ---

void UXConfigPro::_subscribeForConfigD()
{
    // Runs when the daemon client is ready. Subscriptions that belong to a connection live in
    // m_ConnectionSubscriptions, apart from m_Subscriptions, so a disconnect can drop them while
    // this ready subscription stays for the next connection.
    m_Subscriptions += m_ConfigD->waitForReady(KR::whileAlive(this, [](const auto &self) {
        // One live subscription per connection.
        self->m_ConnectionSubscriptions.clear();
        self->m_ConnectionSubscriptions += self->m_ConfigD->waitForDisconnect(KR::whileAlive(self, [](
                const auto &self) {
            self->m_ConnectionSubscriptions.clear();
        }));
        self->_subscribeForConfigUpdates();
    }));
}

void UXConfigPro::_subscribeForConfigUpdates()
{
    // The callback holds the model weakly, and the relay hops to the main thread before firing, so
    // listeners of _configChangedSignal are called there for daemon updates.
    std::weak_ptr<UXConfigPro> weak = weak_from_this();
    m_ConnectionSubscriptions += m_ConfigD->waitForConfigApdate([weak](const int &application) {
        performBlockOnMainThreadAsync(KR::whileAlive(weak, [application](const auto &self) {
            self->_configChangedSignal.fire(application);
        }));
    });
}

UXConfigPro::ConfigChangedSignal::SlotPtr UXConfigPro::waitFoConfigChanged(std::function<void(int application)> callback)
{
    auto slot = _configChangedSignal.subscribe([callback = std::move(callback)](const int &application) {
        if (callback)
            callback(application);
    });
    // The slot is also kept by the model, so the subscription does not depend on the caller
    // holding on to the returned pointer.
    m_Subscriptions += slot;
    // Gives the new listener one call without waiting for a real change, so its callback can also
    // do the first load. It carries APP_CONFIGD as the application.
    slot->fireAsync(vk::APP_CONFIGD);
    return slot;
}

// Goes straight to the daemon client, past _configChangedSignal. Its callback gets neither the
// main-thread hop nor the signal that didFailToSend fires after an undo.
UXConfig::ConfigChangedSlot UXConfigPro::subscribeForConfigChanged(ConfigChangedCallback callback)
{
    return m_ConfigD->waitForConfigApdate(std::move(callback));
}

// --- Send path ---

void UXConfigPro::change(KRComponent &proxy, const std::function<void(Message &config)> &edit, SendPath path,
                         KRCompletion done)
{
    Message *config = proxy.appConfig();
    Q_ASSERT_X(config, "UXConfigPro::change", "a proxy without a configuration");
    // The snapshot must be taken before the edit, which works on the proxy's own message. Getters
    // therefore show the new value at once, before the daemon has accepted it; didFailToSend takes
    // it back on failure.
    std::unique_ptr<Message> before(config->New());
    before->CopyFrom(*config);
    edit(*config);
    if (proxy.applicationId() == vk::APP_MAC_FIREWALL)
        clearFirewallRuleSets(*config);
    // Recorded after the rule sets are cleared, so the log's second state is exactly what is sent.
    // The id follows the send and later selects the change to confirm or undo.
    const quint64 id = m_UndoLog.record(proxy.applicationId(), proxy.configGeneration(), *before, *config);
    send(*config, proxy.applicationId(), id, path, std::move(done));
}

void UXConfigPro::_setConfig(Message &config, int application)
{
    if (application == vk::APP_MAC_FIREWALL)
        clearFirewallRuleSets(config);
    // No change id goes along, as there is no snapshot to return to: if this send fails, the error
    // is noted but nothing is undone.
    send(config, application, std::nullopt, SendPath::Common);
}

void UXConfigPro::send(Message &config, int application, std::optional<quint64> change, SendPath path,
                       KRCompletion done)
{
    if (path == SendPath::Common)
        KR_LOG_DEBUG(QStringLiteral("Config: %1").arg(redactedDescription(config)));
    // What goes out is the configuration as it is now: the proxy's message
    // may change or be replaced before the rights arrive.
    std::shared_ptr<Message> message(config.New());
    message->CopyFrom(config);
    m_LastSendFailure.reset();
    // Handles the daemon's answer for both routes below. The wait counters and the undo log are
    // settled before done runs, so a caller that reads the settings from done sees the final
    // state.
    auto answered = KR::whileAlive(this, [application, change, path, done](const auto &self, const KRErrorOpt &error) {
        self->sendWaitEnded(SendWait::Daemon, error);
        if (error) {
            if (path == SendPath::Common)
                KR_LOG_ERROR(QStringLiteral("%1: Failed to set config: %2").arg(self->logUUID(), error->description()));
            self->didFailToSend(application, change);
        } else if (change) {
            self->m_UndoLog.confirm(application, *change);
        }
        if (path == SendPath::Common)
            self->signal().fireAsync(nullptr);
        if (done)
            done(error);
    });
    // The application's own configuration needs no rights and goes to the daemon directly.
    if (application == vk::APP_MAC_GUI) {
        sendWaitBegan(SendWait::Daemon);
        m_ConfigD->setConfig(*message, application, std::move(answered));
        return;
    }
    // Every other configuration passes two waits: first for the rights (Agent), then for the
    // daemon's answer (Daemon). Each began needs its matching ended, or sendWait() would go on
    // reporting a wait that is over.
    sendWaitBegan(SendWait::Agent);
    m_ConfigD->withConfigRights(KR::whileAlive(this, [message, application, change, answered, done](
            const auto &self, const KRErrorOpt &error) {
        self->sendWaitEnded(SendWait::Agent, error);
        if (error) {
            KR_LOG_ERROR(QStringLiteral("%1: Failed to get auth token: %2").arg(self->logUUID(), error->description()));
            // Without rights nothing reached the daemon, yet the proxy already shows the edit, so
            // the same undo is needed as after a refusal. answered does not run on this branch, so
            // done is called here.
            self->didFailToSend(application, change);
            if (done)
                done(error);
            return;
        }
        self->sendWaitBegan(SendWait::Daemon);
        self->m_ConfigD->setConfig(*message, application, answered);
    }));
}

UXConfigPro::SendWait UXConfigPro::sendWait() const
{
    // Waiting for rights wins over waiting for the daemon: with one send awaiting rights and two
    // awaiting answers, the result is Agent.
    if (m_SendsAwaitingToken > 0)
        return SendWait::Agent;
    return m_SendsAwaitingAnswer > 0 ? SendWait::Daemon : SendWait::None;
}

void UXConfigPro::sendWaitBegan(SendWait wait)
{
    ++(wait == SendWait::Agent ? m_SendsAwaitingToken : m_SendsAwaitingAnswer);
    m_SendsSignal.fireAsync();
}

void UXConfigPro::sendWaitEnded(SendWait wait, const KRErrorOpt &failure)
{
    int &count = wait == SendWait::Agent ? m_SendsAwaitingToken : m_SendsAwaitingAnswer;
    count = std::max(0, count - 1);
    // The last word of the sends that ended: a later one that is kept clears it.
    if (failure) {
        m_LastSendFailure = failure;
        ++m_SendsNotKept;
    } else if (wait == SendWait::Daemon) {
        // Only a daemon answer clears the failure. Getting the rights is half the way, and that
        // send may still fail.
        m_LastSendFailure.reset();
    }
    m_SendsSignal.fireAsync();
}

void UXConfigPro::didFailToSend(int application, std::optional<quint64> change)
{
    auto proxy = m_ConfigD->objectAtIndexedSubscript(application);
    // Sends from _setConfig have no change id and end here.
    if (!change || !proxy)
        return;
    // The proxy's current generation is passed next to the change id; record() was given the one
    // from the time of the edit. If undo reports false, no listener is told, since nothing was
    // taken back.
    if (!m_UndoLog.undo(application, *change, proxy->configGeneration(), proxy->appConfig()))
        return;
    if (application == vk::APP_MAC_MEDIA_MONITOR)
        m_ConfigD->macMediaMonitor()->notifyConfigUpdate();
    // Listeners may already show the rejected value, so both signals go out to make them read
    // again.
    signal().fireAsync(nullptr);
    _configChangedSignal.fireAsync(application);
}

// --- Reset to defaults ---

std::vector<std::shared_ptr<KRComponent>> UXConfigPro::_components()
{
    // Fresh objects, separate from the daemon client's proxies, so loading the defaults into them
    // does not touch the settings on display. The order here is the order of the reset.
    return {std::make_shared<KRMacGUIScanner>(), std::make_shared<KRUpdate>(),     std::make_shared<KRRoot>(),
            std::make_shared<KRMacSentra>(),     std::make_shared<KRMacFirewall>(), std::make_shared<KRMacMediaMonitor>()};
}

void UXConfigPro::resetAllSettingsToDefault(KRCompletion completion)
{
    auto reset = std::make_shared<Reset>();
    reset->remaining = _components();
    reset->completion = std::move(completion);
    // m_Resets owns the running reset; finishReset removes it there.
    m_Resets.push_back(reset);
    if (!m_ConfigD->isConnected()) {
        // Even when there is no connection, completion is called later and not from inside this
        // call, so callers can rely on one order of events.
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [reset](const auto &self) {
            self->finishReset(reset, KRError::posix(KRErrorNotConnected));
        }));
        return;
    }
    // The daemon going away ends the reset: its answers will not come.
    reset->subscriptions += m_ConfigD->waitForDisconnect(KR::whileAlive(reset, KR::whileAlive(this, [](
            const auto &self, const auto &reset) {
        self->finishReset(reset, self->m_ConfigD->error().value_or(KRError::posix(KRErrorNotConnected)));
    })));
    _resetSettingsForComponents(reset);
}

// One round of the loop: take the front component, ask for its defaults, then let
// _setConfigForComponent send them. A successful answer calls this again until remaining is empty.
void UXConfigPro::_resetSettingsForComponents(const std::shared_ptr<Reset> &reset)
{
    if (reset->finished)
        return;
    if (reset->remaining.empty()) {
        finishReset(reset, std::nullopt);
        return;
    }
    std::shared_ptr<KRComponent> component = reset->remaining.front();
    reset->remaining.erase(reset->remaining.begin());
    // One timer covers both fetching the defaults and storing them for a single component, and
    // each round starts a new one. Six components that each answer just in time can thus take
    // nearly 180 seconds in total.
    reset->timer = KRScheduler::current().startTimer(kResetAnswerTimeout, false,
                                                     KR::whileAlive(reset, KR::whileAlive(this, [](const auto &self,
                                                                                                   const auto &reset) {
        // This timer has fired, so its id is cleared first and finishReset does not try to cancel
        // it.
        reset->timer = 0;
        self->finishReset(reset, KRError::posix(KRErrorPOSIXBase + ETIMEDOUT));
    })));
    m_ConfigD->getDefaultConfigFor(component->applicationId(), KR::whileAlive(reset, KR::whileAlive(this, [component](
            const auto &self, const auto &reset, const Message &config, quint32 revision) {
        // The defaults may arrive after a timeout or disconnect ended the reset; storing them then
        // would change settings after failure was reported.
        if (reset->finished)
            return false;
        dynamic_cast<KRComponentConfigReceiver &>(*component).updateFromAppConfig(config, revision);
        if (component->applicationId() == vk::APP_MAC_FIREWALL)
            clearFirewallRuleSets(*component->appConfig());
        self->_setConfigForComponent(reset, component);
        return false;
    })));
}

void UXConfigPro::_setConfigForComponent(const std::shared_ptr<Reset> &reset,
                                         const std::shared_ptr<KRComponent> &component)
{
    auto answered = KR::whileAlive(reset, KR::whileAlive(this, [](const auto &self, const auto &reset,
                                                                  const KRErrorOpt &error) {
        if (reset->finished)
            return;
        if (reset->timer) {
            KRScheduler::current().cancelTimer(reset->timer);
            reset->timer = 0;
        }
        // The first error ends the whole reset. Components handled before it keep their defaults,
        // as nothing is rolled back, and the remaining ones are left as they were.
        if (error)
            self->finishReset(reset, error);
        else
            self->_resetSettingsForComponents(reset);
    }));
    // This path bypasses send(): it leaves no undo record and does not touch the wait counters.
    std::shared_ptr<Message> message(component->appConfig()->New());
    message->CopyFrom(*component->appConfig());
    const int application = component->applicationId();
    if (application == vk::APP_MAC_GUI) {
        m_ConfigD->setConfig(*message, application, std::move(answered));
        return;
    }
    m_ConfigD->withConfigRights(KR::whileAlive(this, [message, application, answered](const auto &self,
                                                                                      const KRErrorOpt &error) {
        if (error) {
            // A refusal of rights takes the same way as a daemon error, so the timer is cancelled
            // and the reset ends at once instead of running into the timeout.
            answered(error);
            return;
        }
        self->m_ConfigD->setConfig(*message, application, answered);
    }));
}

void UXConfigPro::finishReset(const std::shared_ptr<Reset> &reset, const KRErrorOpt &error)
{
    // Timeout, disconnect, error and success can all lead here; the first to arrive decides, so
    // completion runs at most once.
    if (reset->finished)
        return;
    reset->finished = true;
    if (reset->timer) {
        KRScheduler::current().cancelTimer(reset->timer);
        reset->timer = 0;
    }
    reset->subscriptions.clear();
    std::erase(m_Resets, reset);
    // Called last, when the reset is already out of m_Resets, so completion may start another
    // reset.
    if (reset->completion)
        reset->completion(error);
}

// --- Log settings of the application's own configuration ---

unsigned UXConfigPro::logLevel() const
{
    const vk::MacGUIConfig &config = *m_ConfigD->macGUIScanner()->appConfig();
    // An unset level reads as Info, and below an unset type reads as Auto, instead of whatever
    // default the schema gives.
    return config.has_log_level() ? KR::convertLogLevel(config.log_level()) : KRLogLevelInfo;
}

unsigned UXConfigPro::logType() const
{
    const vk::MacGUIConfig &config = *m_ConfigD->macGUIScanner()->appConfig();
    return config.has_log() && config.log().has_type() ? KR::convertLogType(config.log().type()) : KRLogTypeAuto;
}

std::optional<QString> UXConfigPro::logPath() const
{
    const vk::MacGUIConfig &config = *m_ConfigD->macGUIScanner()->appConfig();
    if (config.has_log() && config.log().has_path())
        return QString::fromStdString(config.log().path());
    return std::nullopt;
}

bool UXConfigPro::canStartUpdate() const
{
    return m_ConfigD->canStartUpdate();
}

void UXConfigPro::removeAllObjects()
{
    // The central-management settings are read again from the emptied
    // record; the store's answers to earlier settings no longer count.
    _hqConnectionSettings.reset();
    _hqConnectionSecretsKept = {};
    // Raising the serial marks answers still on their way as belonging to the settings before the
    // removal.
    ++m_HqSecretsSerial;
    m_HqLoading = false;
    UXConfig::removeAllObjects();
    // Must follow the base call, so that the reload reads the emptied record. It runs only if
    // someone is waiting for a load.
    if (!m_HqLoadWaiters.empty())
        loadHqConnectionSettings(nullptr);
    m_HqSecretsKeptSignal.fire();
}
