// KRConfigD: requests and subscriptions on the current public channel.
#include "KR/configd/KRConfigD.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRScheduler.h"
#include "KR/io/KRAnswerWatch.h"
#include "KR/vk/KRVKSchema.h"
#include "schema/application.pb.h"
#include "schema/hqconnection.pb.h"
#include "schema/question.pb.h"
#include "schema/rules.pb.h"
#include "schema/token_passport.pb.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

// Each number keys both the channel's registration and the wait in the watch, so a request
// registers and awaits under the same tag. Default configuration requests and configuration
// subscriptions both go through registerConfig; their separate tags, 21 and 22, keep them apart.
enum Tag : int {
    TagGetSe = 1,
    TagGetFcheck = 2,
    TagGetDefaultConfig = 21,
    TagConfigNotification = 22,
    TagSetConfig = 23,
    TagStartSentra = 30,
    TagStopSentra = 31,
    TagStartGate = 32,
    TagStopGate = 33,
    TagGetCertificate = 34,
    TagStartFirewall = 35,
    TagStopFirewall = 36,
    TagConnectToHq = 80,
    TagDisconnectFromHq = 81,
    TagStartUpdate = 111,
    TagStopUpdate = 112,
    TagCheckToken = 121,
    TagRevokeToken = 122,
};

KRError invalidArgumentError()
{
    return KRError::posix(KRErrorPOSIXBase + EINVAL);
}

// Handed straight to the caller's block when the limit passes. It does not go through the
// registered wrapper, so isDaemonAnswer never judges it.
KRError timedOutError()
{
    return KRIOError(KRIOErrorTimedOut);
}

// Whether a call of a request's block (its error first) brings the
// daemon's answer: the channel's end and a request replaced by a later one
// come with a local error (transport or POSIX), the daemon's refusal with
// its own.
template <class... Rest>
bool isDaemonAnswer(const KRErrorOpt &error, const Rest &...)
{
    // No error counts as an answer, and so does an error of any domain but these two. The
    // channel's own failures must therefore keep to these domains, or the watch would take a lost
    // channel for a daemon that replied.
    return !(error && (error->domain() == KRIOErrorDomain || error->domain() == KRPOSIXErrorDomain));
}

} // namespace

// Chooses the time limit and the kind of wait together. A tag not listed falls to the short
// question limit, so a new command that makes the daemon do work has to be added to the cases.
KRConfigD::RequestWait KRConfigD::requestWait(int tag)
{
    switch (tag) {
    case TagSetConfig:
        return {kSetConfigTimeLimit, KRAnswerWatch::Kind::Work};
    case TagStartSentra:
    case TagStopSentra:
    case TagStartGate:
    case TagStopGate:
    case TagStartFirewall:
    case TagStopFirewall:
    case TagConnectToHq:
    case TagDisconnectFromHq:
    case TagStartUpdate:
    case TagStopUpdate:
        return {kCommandTimeLimit, KRAnswerWatch::Kind::Work};
    default:
        // Answered from what the daemon holds: sockets, configurations, the
        // certificate, tokens.
        return {kQuestionTimeLimit, KRAnswerWatch::Kind::Prompt};
    }
}

double KRConfigD::requestTimeLimit(int tag)
{
    return requestWait(tag).limit;
}

// Starts the wait, then registers the block, and leaves the sending to the caller, who must do it
// afterwards so that a quick reply finds its registration. The reply and the limit compete for the
// one block in Pending: whichever comes first takes it, so the caller hears once. registerBlock
// runs before this returns, which is why callers' lambdas may capture their locals by reference.
template <class... Args, class Register, class TimedOut>
KRAnswerWatch::Answer KRConfigD::awaitAnswer(const std::shared_ptr<KRConfigDChannel> &channel, int tag,
                            std::function<void(Args...)> block, Register registerBlock, TimedOut timedOut)
{
    // The block until the answer or the limit takes it, and its registration.
    struct Pending
    {
        std::function<void(Args...)> block;
        quint64 registration = 0;
    };
    // Shared by the limit's closure and the registered wrapper. The registration number is also
    // filled in only after the first closure has been built, so a copy captured by value would
    // keep 0.
    auto pending = std::make_shared<Pending>();
    pending->block = std::move(block);
    if (!pending->block)
        pending->block = [](Args...) {};
    // The number tells apart two requests of one tag. If a second update start replaces the first,
    // they are, say, {111, 7} and {111, 8}, and withdrawing the first does not name the second.
    const KRAnswerWatch::Answer answer{tag, ++m_LastRequest};
    const RequestWait wait = requestWait(tag);
    // Weak, so a pending wait does not keep a dropped channel alive. When the channel is gone,
    // only the unregistering is skipped; the block still gets its timeout.
    std::weak_ptr<KRConfigDChannel> weakChannel = channel;
    // The wait begins before the registration, so that even a call made while registering has a
    // wait to end.
    m_Watch->await(
        answer, wait.limit, QStringLiteral("the request answered with tag %1").arg(tag),
        [pending, weakChannel, tag, timedOut] {
            // Taking the block also clears it, so a reply that arrives after this finds nothing to
            // call.
            const auto taken = std::exchange(pending->block, nullptr);
            if (!taken)
                return;
            // Unregistered before the caller is told, since the caller may repeat the request from
            // its block. The registration number limits the removal to this request's own entry
            // under the tag.
            if (auto channel = weakChannel.lock())
                channel->unregister(tag, pending->registration);
            timedOut(taken);
        },
        wait.kind);
    // Any call ends the wait: a reply, the channel's end, or the
    // cancellation of a block a later request of the tag replaced; only a
    // reply is the daemon's answer.
    std::weak_ptr<KRConfigD> weak = weak_from_this();
    // The wrapper holds the configuration object weakly: if that is gone, the watch is left alone
    // but the caller's block is still called.
    pending->registration = registerBlock(std::function<void(Args...)>([weak, pending, answer](Args... args) {
        if (auto self = weak.lock()) {
            // The watch is told before the caller's block runs, so a new request made from that
            // block starts with the old wait already closed.
            if (isDaemonAnswer(args...))
                self->m_Watch->answered(answer);
            else
                self->m_Watch->withdrawn(answer);
        }
        // Empty when the limit has already taken the block; the late call is then ignored.
        if (const auto taken = std::exchange(pending->block, nullptr))
            taken(args...);
    }));
    return answer;
}

KRError KRConfigD::notConnectedError()
{
    return KRError::posix(KRErrorNotConnected);
}

// Reports a local failure from the run loop instead of from inside the request call. Callers
// therefore never see their block run before the request method has returned, even when there is
// no channel.
void KRConfigD::completeLater(KRCompletion block, const KRError &error)
{
    if (!block)
        return;
    performAfterDelay(0, KRRunLoopCommonModes(), [block = std::move(block), error] { block(error); });
}

void KRConfigD::getScanEngineSocket(KRSocketPathBlock block)
{
    auto channel = connectedChannel();
    if (!channel) {
        // The adapter is never empty itself, so completeLater cannot notice a missing block; the
        // check has to sit inside it.
        completeLater([block](const KRErrorOpt &error) { if (block) block(error, std::nullopt); },
                      notConnectedError());
        return;
    }
    const auto answer = awaitAnswer(
        channel, TagGetSe, std::move(block),
        [&](KRSocketPathBlock limited) { return channel->registerSocketPath(TagGetSe, std::move(limited)); },
        [](const KRSocketPathBlock &taken) { taken(timedOutError(), std::nullopt); });
    // What sendPrompt receives captures nothing by reference here, and the same holds for its
    // other callers, which copy the uid, application or token. Keep it so: nothing in this code
    // shows the callable being run before the method returns.
    sendPrompt(channel, answer, [](KRConfigDChannel &channel) { channel.getScanEngineSocket(); });
}

void KRConfigD::getFileCheckSocketUsingRights(const KRAdminRights *rights, KRSocketPathBlock block)
{
    auto channel = connectedChannel();
    if (!channel) {
        completeLater([block](const KRErrorOpt &error) { if (block) block(error, std::nullopt); },
                      notConnectedError());
        return;
    }
    // Passing rights asks for the socket of uid 0, passing null for that of the process's real
    // user, for example 501. The same value goes into the registration and the request, so the two
    // agree on whose socket is meant.
    const quint32 uid = rights ? 0 : static_cast<quint32>(::getuid());
    const auto answer = awaitAnswer(
        channel, TagGetFcheck, std::move(block),
        [&](KRSocketPathBlock limited) { return channel->registerFileCheckSocket(uid, std::move(limited)); },
        [](const KRSocketPathBlock &taken) { taken(timedOutError(), std::nullopt); });
    sendPrompt(channel, answer, [uid](KRConfigDChannel &channel) { channel.getFileCheckSocketForUid(uid); });
}

void KRConfigD::getDefaultConfigFor(int application, KRConfigBlock block)
{
    // The block has no error to report: without a channel nothing comes.
    auto channel = connectedChannel();
    // An empty block or an application with no configuration extension also ends here silently, so
    // callers must not hold up other work until the block is called.
    if (!channel || !block || !KR::appConfigExtensionForApplication(application))
        return;
    const auto answer = registerConfigRequest(channel, TagGetDefaultConfig, application, std::move(block));
    sendPrompt(channel, answer, [application](KRConfigDChannel &channel) { channel.getDefaultConfigFor(application); });
}

// Does by hand what awaitAnswer does, because a configuration block returns a value and takes no
// error. As there, the caller sends only after this returns.
KRAnswerWatch::Answer KRConfigD::registerConfigRequest(const std::shared_ptr<KRConfigDChannel> &channel, int tag,
                                                       int application, KRConfigBlock block)
{
    // Registered until the first answer's block declines; unanswered for the
    // limit, dropped without a call (there is no error to give).
    const KRAnswerWatch::Answer answer{tag, ++m_LastRequest};
    // The limit's closure exists before registerConfig returns the number, so both share this
    // slot; it holds 0 until then.
    auto registration = std::make_shared<quint64>(0);
    std::weak_ptr<KRConfigDChannel> weakChannel = channel;
    m_Watch->await(answer, requestTimeLimit(tag), QStringLiteral("the request answered with tag %1").arg(tag),
                   [weakChannel, tag, registration] {
                       if (auto channel = weakChannel.lock())
                           channel->unregister(tag, *registration);
                   });
    std::weak_ptr<KRConfigD> weak = weak_from_this();
    *registration = channel->registerConfig(
        tag, application,
        [weak, answer, block = std::move(block)](const google::protobuf::Message &config, quint32 revision) {
            // Any configuration that arrives is an answer, since this kind of block never carries
            // a local error to tell apart.
            if (auto self = weak.lock())
                self->m_Watch->answered(answer);
            // The caller's result is passed back to the channel, because it decides whether the
            // registration stays for further configurations.
            return block(config, revision);
        },
        false);
    return answer;
}

void KRConfigD::setConfig(const google::protobuf::Message &config, int application, KRCompletion block)
{
    // Uses the configuration token cached at this moment. None is requested here, so a caller who
    // needs one obtains it through withConfigRights first.
    setConfig(config, application, m_ConfigRights.token, std::move(block));
}

void KRConfigD::setConfig(const google::protobuf::Message &config, int application,
                          const std::optional<QByteArray> &token, KRCompletion block)
{
    const auto *extension = KR::appConfigExtensionForApplication(application);
    // Descriptors are unique per message type, so comparing pointers is enough. The check must
    // precede CopyFrom, which aborts on a message of another type: an update configuration sent
    // under the root application's number ends here with EINVAL. It also comes before the channel
    // check, so a wrong argument is reported even when disconnected.
    if (!extension || extension->message_type() != config.GetDescriptor()) {
        completeLater(std::move(block), invalidArgumentError());
        return;
    }
    auto channel = connectedChannel();
    if (!channel) {
        completeLater(std::move(block), notConnectedError());
        return;
    }
    // Registered before the message goes out, so the reply cannot arrive ahead of its block.
    awaitAnswer(
        channel, TagSetConfig, std::move(block),
        [&](KRCompletion limited) { return channel->registerSetConfig(application, std::move(limited)); },
        [](const KRCompletion &taken) { taken(timedOutError()); });
    vk::AppConfig container;
    container.set_app(static_cast<vk::Application>(application));
    // The container names the application and carries its configuration in the matching extension;
    // the two must agree, and both derive from the same number.
    KR::mutableExtensionMessage(&container, extension)->CopyFrom(config);
    channel->setConfig(container, token);
}

// Applies a change to the camera and microphone monitor's cached
// configuration and sends it with the administrator token. Each change
// returns how to undo itself; a refusal undoes it and every later change
// (newest first) unless the daemon has replaced the configuration meanwhile.
void KRConfigD::sendMediaMonitorChange(
    const std::function<std::function<void()>(vk::MacMediaMonitorConfig &)> &change, KRCompletion block)
{
    const int application = m_MacMediaMonitor->applicationId();
    const auto *extension = KR::appConfigExtensionForApplication(application);
    auto channel = connectedChannel();
    if (!extension || !channel) {
        completeLater(std::move(block), extension ? notConnectedError() : invalidArgumentError());
        return;
    }
    // Undo steps recorded under an older generation would put back values from a configuration the
    // daemon has since replaced. If they were made at generation 4 and the proxy is now at 5, they
    // are dropped and 5 becomes the generation of the list.
    if (m_MediaMonitorChangeGeneration != m_MacMediaMonitor->configGeneration()) {
        m_MediaMonitorChanges.clear();
        m_MediaMonitorChangeGeneration = m_MacMediaMonitor->configGeneration();
    }
    // This is the proxy's own cached message, not a copy, so the change shows to readers before
    // the daemon has agreed to it.
    vk::MacMediaMonitorConfig *config = m_MacMediaMonitor->appConfig();
    // Changes are found again by number, because entries before or after them may be removed while
    // the answer is awaited.
    const quint64 id = ++m_NextMediaMonitorChange;
    // Calling change applies it at once; what is stored is the way back.
    m_MediaMonitorChanges.push_back({id, change(*config)});
    std::weak_ptr<KRConfigD> weak = weak_from_this();
    // Unanswered in time, the change is not known to hold: undone as a refused one.
    awaitAnswer(
        channel, TagSetConfig,
        KRCompletion([weak, id, block](const KRErrorOpt &error) {
            // The cache is put right before the caller's block runs, so a caller that rereads the
            // setting after a refusal sees the restored value.
            if (auto self = weak.lock())
                self->finishMediaMonitorChange(id, error);
            if (block)
                block(error);
        }),
        [&](KRCompletion limited) { return channel->registerSetConfig(application, std::move(limited)); },
        [](const KRCompletion &taken) { taken(timedOutError()); });
    vk::AppConfig container;
    container.set_app(static_cast<vk::Application>(application));
    // The whole cached configuration is sent, with earlier changes still unanswered. Turning on
    // the camera and then the microphone sends a second message holding both, which is why later
    // changes fall with a refused earlier one.
    KR::mutableExtensionMessage(&container, extension)->CopyFrom(*config);
    channel->setConfig(container, m_DefaultRights.token);
}

void KRConfigD::finishMediaMonitorChange(quint64 change, const KRErrorOpt &error)
{
    auto it = std::find_if(m_MediaMonitorChanges.begin(), m_MediaMonitorChanges.end(),
                           [change](const MediaMonitorChange &entry) { return entry.id == change; });
    if (it == m_MediaMonitorChanges.end())
        return; // undone with an earlier one
    // Checked again here, because the daemon's configuration may have arrived between the sending
    // and the answer; undoing now would overwrite it with older values.
    if (m_MediaMonitorChangeGeneration != m_MacMediaMonitor->configGeneration()) {
        m_MediaMonitorChanges.clear(); // the daemon's configuration has replaced them
        return;
    }
    // An accepted change only loses its way back; its value stays, and the other pending changes
    // keep theirs.
    if (!error) {
        m_MediaMonitorChanges.erase(it);
        return;
    }
    // Goes from the newest down to the refused change itself. With 3, 4 and 5 pending and 4
    // refused, 5 and then 4 are undone and 3 stays. The order matters because each step restores
    // what it found: if 4 turned a flag from off to on and 5 turned it off again, undoing 5 gives
    // on and undoing 4 gives off, while the reverse would end at on.
    for (auto undo = m_MediaMonitorChanges.end(); undo != it;) {
        --undo;
        undo->undo();
    }
    m_MediaMonitorChanges.erase(it, m_MediaMonitorChanges.end());
    m_MacMediaMonitor->notifyConfigUpdate();
}

namespace {

// Sets a flag and returns how to put it back as it was.
template <class Has, class Get, class Set, class Clear>
std::function<void()> setFlag(vk::MacMediaMonitorConfig &config, bool value, Has has, Get get, Set set, Clear clear)
{
    // Presence is kept apart from the value. A field that was never set reads as its default, and
    // writing that default back would leave it explicitly set, so the undo clears it instead.
    const bool had = (config.*has)();
    const bool old = (config.*get)();
    (config.*set)(value);
    // The undo writes through this pointer later, so it is valid only while the proxy keeps this
    // same message object.
    vk::MacMediaMonitorConfig *target = &config;
    return [target, had, old, set, clear] {
        if (had)
            (target->*set)(old);
        else
            (target->*clear)();
    };
}

// Appends a path to a list and returns how to put the list back.
template <class Has, class Mutable, class Clear>
std::function<void()> appendPath(vk::MacMediaMonitorConfig &config, const QString &path, Has has, Mutable list,
                                 Clear clear)
{
    // Must be read before the mutable accessor is called below, since that accessor creates the
    // field and the answer would then be true in every case.
    const bool had = (config.*has)();
    // A copy of the entire list as it was. Restoring it also handles duplicates: if the path was
    // already listed, removing it by value could take out the earlier entry too.
    auto before = std::make_shared<vk::PathList>(*(config.*list)());
    (config.*list)()->add_path(path.toStdString());
    vk::MacMediaMonitorConfig *target = &config;
    return [target, had, before, list, clear] {
        if (had)
            (target->*list)()->CopyFrom(*before);
        else
            (target->*clear)();
    };
}

} // namespace

// The four accessors passed to setFlag must belong to one field, or the undo would restore a
// different setting from the one changed.
void KRConfigD::setCameraAccessProtection(bool enabled, KRCompletion block)
{
    using C = vk::MacMediaMonitorConfig;
    sendMediaMonitorChange(
        [enabled](C &config) {
            return setFlag(config, enabled, &C::has_camera_access_protection, &C::camera_access_protection,
                           &C::set_camera_access_protection, &C::clear_camera_access_protection);
        },
        std::move(block));
}

void KRConfigD::setMicrophoneAccessProtection(bool enabled, KRCompletion block)
{
    using C = vk::MacMediaMonitorConfig;
    sendMediaMonitorChange(
        [enabled](C &config) {
            return setFlag(config, enabled, &C::has_microphone_access_protection, &C::microphone_access_protection,
                           &C::set_microphone_access_protection, &C::clear_microphone_access_protection);
        },
        std::move(block));
}

// The path is appended as given, with no check for an existing entry, so adding it twice lists it
// twice. The lambda copies the path and works on the cached list through the accessors of this one
// field.
void KRConfigD::addToCameraWhitelistAppPath(const QString &path, KRCompletion block)
{
    using C = vk::MacMediaMonitorConfig;
    sendMediaMonitorChange(
        [path](C &config) {
            return appendPath(config, path, &C::has_camera_access_application_whitelist,
                              &C::mutable_camera_access_application_whitelist,
                              &C::clear_camera_access_application_whitelist);
        },
        std::move(block));
}

void KRConfigD::addToMicrophoneWhitelistAppPath(const QString &path, KRCompletion block)
{
    using C = vk::MacMediaMonitorConfig;
    sendMediaMonitorChange(
        [path](C &config) {
            return appendPath(config, path, &C::has_microphone_access_application_whitelist,
                              &C::mutable_microphone_access_application_whitelist,
                              &C::clear_microphone_access_application_whitelist);
        },
        std::move(block));
}

// The single-response requests answered by an error alone: register on the
// answer's tag, then send.
void KRConfigD::sendErrorRequest(int tag, KRCompletion block, const std::function<void(KRConfigDChannel &)> &send)
{
    auto channel = connectedChannel();
    if (!channel) {
        completeLater(std::move(block), notConnectedError());
        return;
    }
    awaitAnswer(
        channel, tag, std::move(block),
        [&](KRCompletion limited) { return channel->registerError(tag, std::move(limited)); },
        [](const KRCompletion &taken) { taken(timedOutError()); });
    // Runs before this method returns, so the callers' lambdas can refer to their own parameters,
    // such as a token or the connection data.
    send(*channel);
}

void KRConfigD::startMacSentra(KRCompletion block)
{
    sendErrorRequest(TagStartSentra, std::move(block), [&](KRConfigDChannel &channel) { channel.startSentraGuard(); });
}

// Stopping takes the administrator token as cached at the call, whereas starting takes none. If no
// token is cached, an empty optional is passed on; withAdministratorRights is the call that fills
// the cache. The gate and the firewall follow the same pattern.
void KRConfigD::stopMacSentra(KRCompletion block)
{
    stopMacSentraUsingToken(m_DefaultRights.token, std::move(block));
}

void KRConfigD::stopMacSentraUsingToken(const std::optional<QByteArray> &token, KRCompletion block)
{
    sendErrorRequest(TagStopSentra, std::move(block), [&](KRConfigDChannel &channel) { channel.stopSentraGuardUsingToken(token); });
}

void KRConfigD::startGateD(KRCompletion block)
{
    sendErrorRequest(TagStartGate, std::move(block), [&](KRConfigDChannel &channel) { channel.startSentraGate(); });
}

void KRConfigD::stopGateD(KRCompletion block)
{
    stopGateDUsingToken(m_DefaultRights.token, std::move(block));
}

void KRConfigD::stopGateDUsingToken(const std::optional<QByteArray> &token, KRCompletion block)
{
    sendErrorRequest(TagStopGate, std::move(block), [&](KRConfigDChannel &channel) { channel.stopSentraGateUsingToken(token); });
}

void KRConfigD::getCertificate(KRCertificateBlock block)
{
    auto channel = connectedChannel();
    if (!channel) {
        completeLater([block](const KRErrorOpt &error) { if (block) block(error, std::nullopt); },
                      notConnectedError());
        return;
    }
    const auto answer = awaitAnswer(
        channel, TagGetCertificate, std::move(block),
        [&](KRCertificateBlock limited) { return channel->registerCertificate(std::move(limited)); },
        [](const KRCertificateBlock &taken) { taken(timedOutError(), std::nullopt); });
    sendPrompt(channel, answer, [](KRConfigDChannel &channel) { channel.getCertificate(); });
}

void KRConfigD::startMacFirewall(KRCompletion block)
{
    sendErrorRequest(TagStartFirewall, std::move(block), [&](KRConfigDChannel &channel) { channel.startFirewall(); });
}

void KRConfigD::stopMacFirewall(KRCompletion block)
{
    stopMacFirewallUsingToken(m_DefaultRights.token, std::move(block));
}

void KRConfigD::stopMacFirewallUsingToken(const std::optional<QByteArray> &token, KRCompletion block)
{
    sendErrorRequest(TagStopFirewall, std::move(block), [&](KRConfigDChannel &channel) { channel.stopFirewallUsingToken(token); });
}

// Connecting to and disconnecting from the server use the configuration token, unlike the stop
// commands above, which use the administrator one.
void KRConfigD::connectToHqServerWithData(const vk::HQConnection &data, KRCompletion block)
{
    connectToHqServerWithData(data, m_ConfigRights.token, std::move(block));
}

void KRConfigD::connectToHqServerWithData(const vk::HQConnection &data, const std::optional<QByteArray> &token,
                                          KRCompletion block)
{
    sendErrorRequest(TagConnectToHq, std::move(block), [&](KRConfigDChannel &channel) { channel.connectToHqUsingData(data, token); });
}

void KRConfigD::disconnectFromHqServer(KRCompletion block)
{
    disconnectFromHqServerUsingToken(m_ConfigRights.token, std::move(block));
}

void KRConfigD::disconnectFromHqServerUsingToken(const std::optional<QByteArray> &token, KRCompletion block)
{
    sendErrorRequest(TagDisconnectFromHq, std::move(block), [&](KRConfigDChannel &channel) { channel.disconnectFromHqUsingToken(token); });
}

void KRConfigD::startUpdate(KRCompletion block)
{
    sendErrorRequest(TagStartUpdate, std::move(block), [&](KRConfigDChannel &channel) { channel.startUpdate(); });
}

void KRConfigD::stopUpdate(KRCompletion block)
{
    sendErrorRequest(TagStopUpdate, std::move(block), [&](KRConfigDChannel &channel) { channel.stopUpdate(); });
}

// The token handling calls this for tokens it has dropped or received too late. Without a channel
// nothing is sent and the block gets the not-connected error. The tag has no case of its own in
// requestWait, so the question limit applies.
void KRConfigD::revokeToken(const std::optional<QByteArray> &token, KRCompletion block)
{
    sendErrorRequest(TagRevokeToken, std::move(block), [&](KRConfigDChannel &channel) { channel.revokeToken(token); });
}


void KRConfigD::checkToken(const QByteArray &token, KRCheckTokenBlock block)
{
    auto channel = connectedChannel();
    if (!channel) {
        completeLater(
            [block](const KRErrorOpt &error) {
                // On a local failure the other two arguments are only empty placeholders, so the
                // block has to look at the error before reading the passport.
                if (block)
                    block(error, QByteArray(), vk::TokenPassport());
            },
            notConnectedError());
        return;
    }
    const auto answer = awaitAnswer(
        channel, TagCheckToken, std::move(block),
        [&](KRCheckTokenBlock limited) { return channel->registerCheckToken(std::move(limited)); },
        [](const KRCheckTokenBlock &taken) { taken(timedOutError(), QByteArray(), vk::TokenPassport()); });
    sendPrompt(channel, answer, [token](KRConfigDChannel &channel) { channel.checkToken(token); });
}

// Sent one way: nothing is registered or awaited, and without a channel the answer is dropped
// without notice.
void KRConfigD::answer(const vk::RuleAction &action, const vk::Question &question)
{
    auto channel = connectedChannel();
    if (!channel)
        return;
    vk::Answer answer;
    // The question's serial is copied so that the answer can be matched to it; the origin is the
    // application's own component number.
    answer.set_serial(question.serial());
    answer.set_origin(static_cast<vk::Application>(m_MacGUIScanner->applicationId()));
    answer.mutable_action()->CopyFrom(action);
    channel->answer(answer);
}

// Like the subscriptions below, this attaches to the channel current at the call and has no time
// limit. Without a channel it is dropped silently, and nothing here repeats it on a later channel,
// so the caller must subscribe again then.
void KRConfigD::subscribeToConfigFor(int application, KRConfigBlock block, bool retrieveLatest)
{
    if (auto channel = connectedChannel(); channel && block)
        channel->registerConfig(TagConfigNotification, application, std::move(block), retrieveLatest);
}

void KRConfigD::subscribeToAppInfo(KRAppInfoBlock block, int application, bool retrieveLatest)
{
    if (auto channel = connectedChannel(); channel && block)
        channel->registerAppInfo(application, std::move(block), retrieveLatest);
}

void KRConfigD::subscribeToAppStat(KRAppStatBlock block, int application, bool retrieveLatest)
{
    if (auto channel = connectedChannel(); channel && block)
        channel->registerAppStat(application, std::move(block), retrieveLatest);
}

void KRConfigD::subscribeToUpdate(KRUpdateInfoBlock block, bool retrieveLatest)
{
    if (auto channel = connectedChannel(); channel && block)
        channel->registerUpdateInfo(std::move(block), retrieveLatest);
}

// Questions, incidents and server messages have no option to fetch the latest one, unlike the
// state subscriptions above.
void KRConfigD::subscribeToQuestion(KRQuestionBlock block, int application)
{
    if (auto channel = connectedChannel(); channel && block)
        channel->registerQuestion(application, std::move(block));
}

void KRConfigD::subscribeToNetIncident(KRNetIncidentBlock block, int application)
{
    if (auto channel = connectedChannel(); channel && block)
        channel->registerNetIncident(application, std::move(block));
}

void KRConfigD::subscribeToHQMessage(KRHQMessageBlock block)
{
    if (auto channel = connectedChannel(); channel && block)
        channel->registerHQMessage(std::move(block));
}
