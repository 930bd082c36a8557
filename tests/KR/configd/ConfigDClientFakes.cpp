/*
 * Stands in for the daemon's channel, the factory that opens it and the agent, with no process or
 * socket behind them. Requests made on the channel are only recorded, and the blocks registered
 * for their answers are kept until a test delivers something through the notify, answer or fail
 * methods. Subscription blocks stay as long as they return true, while request blocks are removed
 * before they are called. Registrations that can be ended get a number from one shared counter,
 * and that number leads to the function that undoes them.
 */
#include "ConfigDClientFakes.h"

#include "schema/hqconnection.pb.h"
#include "schema/incident.pb.h"
#include "schema/question.pb.h"
#include "schema/token_passport.pb.h"
#include "schema/update.pb.h"

#include <algorithm>

using Tag = vk::Public2ConfigdMessage;

// A further close returns at once when the channel is already closed, without firing the signal.
// fail() comes through here too.
void FakeConfigDChannel::close()
{
    if (!m_Open)
        return;
    m_CloseSignal.fire(nullptr);
    m_Open = false;
}

// Someone who subscribes after the close would never hear the signal, so that slot alone is fired,
// and later rather than inside this call.
std::shared_ptr<KRSignalSlotBase> FakeConfigDChannel::waitForClosed(std::function<void()> block)
{
    auto slot = m_CloseSignal.subscribe(std::move(block));
    if (!m_Open)
        slot->fireAsync(nullptr);
    return slot;
}

// The number alone identifies a registration, so the tag is not needed. An unknown number, or one
// already ended, is ignored. An answered request keeps its entry in m_Ends, and ending it then
// finds nothing left to remove.
void FakeConfigDChannel::unregister(int, quint64 registration)
{
    const auto it = m_Ends.find(registration);
    if (it == m_Ends.end())
        return;
    // Taken out and erased before it is called, so the iterator is no longer needed if the call
    // changes m_Ends.
    const std::function<void()> end = std::move(it->second);
    m_Ends.erase(it);
    end();
}

int FakeConfigDChannel::pendingRequestCount() const
{
    // Tags 20 and 21 answer requests; 22 notifies.
    const auto requests = std::count_if(m_Configs.begin(), m_Configs.end(),
                                        [](const auto &entry) { return entry.tag != 22; });
    // Only blocks waiting for an answer are counted; subscriptions to app info, statistics,
    // updates, questions, incidents and messages are not. Two pending set-config requests and a
    // waiting certificate block give 3.
    return static_cast<int>(requests + m_SetConfigs.size() + m_Errors.size() + m_SocketPaths.size() +
                            m_FileCheckSockets.size() + (m_Certificate ? 1 : 0) + (m_CheckToken ? 1 : 0));
}

// With retrieveLatest the block first gets the last configuration notified for this tag and
// application. If it returns false it has what it wanted: it is not kept, and 0 is returned since
// there is nothing to unregister.
quint64 FakeConfigDChannel::registerConfig(int tag, int application, KRConfigBlock block, bool retrieveLatest)
{
    if (retrieveLatest) {
        auto it = m_LatestConfig.find({tag, application});
        if (it != m_LatestConfig.end() && !block(*it->second.config, it->second.revision))
            return 0;
    }
    const quint64 registration = ++m_LastRegistration;
    m_Ends[registration] = [this, registration] {
        // Matches the number and not the tag and application, because several blocks may be
        // registered for the same pair.
        std::erase_if(m_Configs, [&](const ConfigRegistration &entry) { return entry.registration == registration; });
    };
    m_Configs.push_back({tag, application, std::move(block), registration});
    return registration;
}

// Replays the latest info like registerConfig(), but hands out no number: the block goes when it
// returns false or when the channel fails.
void FakeConfigDChannel::registerAppInfo(int application, KRAppInfoBlock block, bool retrieveLatest)
{
    if (retrieveLatest) {
        auto it = m_LatestInfo.find(application);
        if (it != m_LatestInfo.end() && !block(it->second))
            return;
    }
    m_AppInfos.emplace_back(application, std::move(block));
}

void FakeConfigDChannel::registerAppStat(int application, KRAppStatBlock block, bool retrieveLatest)
{
    if (retrieveLatest) {
        auto it = m_LatestStat.find(application);
        if (it != m_LatestStat.end() && !block(it->second))
            return;
    }
    m_AppStats.emplace_back(application, std::move(block));
}

// Update info is kept once and not per application, so the latest one goes to any block that asks
// for it.
void FakeConfigDChannel::registerUpdateInfo(KRUpdateInfoBlock block, bool retrieveLatest)
{
    if (retrieveLatest && m_LatestUpdate && !block(*m_LatestUpdate))
        return;
    m_Updates.push_back(std::move(block));
}

// Several blocks may wait for the same application. They do not replace each other, and
// answerSetConfig() answers them together.
quint64 FakeConfigDChannel::registerSetConfig(int application, KRCompletion block)
{
    const quint64 registration = ++m_LastRegistration;
    m_Ends[registration] = [this, registration] {
        std::erase_if(m_SetConfigs, [&](const SetConfigRegistration &entry) { return entry.registration == registration; });
    };
    m_SetConfigs.push_back({application, std::move(block), registration});
    return registration;
}

// A single pending block per key: a later registration replaces the one kept.
template <class Map, class Block>
static quint64 keepSingle(Map &blocks, typename Map::key_type key, Block block, int tag, quint64 &last,
                          std::map<quint64, std::function<void()>> &ends,
                          std::map<std::pair<int, quint32>, quint64> &current)
{
    // The end function below keeps references to the maps passed in, so these must live as long as
    // the ends map itself; the callers pass members of the channel.
    const quint64 registration = ++last;
    blocks[key] = std::move(block);
    // The key is part of the slot because requests with one tag can differ in it: file-check
    // sockets for uids 501 and 502 share the tag and still have separate slots.
    const std::pair<int, quint32> slot{tag, quint32(key)};
    current[slot] = registration;
    ends[registration] = [&blocks, &current, key, slot, registration] {
        // Ending a replaced registration must not remove its successor. If block A was registered
        // as 5 and B then took its place as 6, ending 5 finds 6 current and leaves B alone, while
        // ending 6 removes it.
        if (current[slot] == registration)
            blocks.erase(key);
    };
    return registration;
}

quint64 FakeConfigDChannel::registerError(int tag, KRCompletion block)
{
    return keepSingle(m_Errors, tag, std::move(block), tag, m_LastRegistration, m_Ends, m_Current);
}

quint64 FakeConfigDChannel::registerSocketPath(int tag, KRSocketPathBlock block)
{
    return keepSingle(m_SocketPaths, tag, std::move(block), tag, m_LastRegistration, m_Ends, m_Current);
}

// Keyed by uid, so requests for different users wait side by side and only one for the same user
// replaces the earlier.
quint64 FakeConfigDChannel::registerFileCheckSocket(quint32 uid, KRSocketPathBlock block)
{
    return keepSingle(m_FileCheckSockets, uid, std::move(block), Tag::GET_FCHECK_REQUEST, m_LastRegistration, m_Ends,
                      m_Current);
}

// The same rule as in keepSingle(), for a block without a key: a later registration replaces the
// block, and only the newest number can clear it. The slot uses 0 in place of the key.
quint64 FakeConfigDChannel::registerCertificate(KRCertificateBlock block)
{
    m_Certificate = std::move(block);
    const quint64 registration = ++m_LastRegistration;
    m_Current[{Tag::GET_CERTIFICATE_REQUEST, 0}] = registration;
    m_Ends[registration] = [this, registration] {
        if (m_Current[{Tag::GET_CERTIFICATE_REQUEST, 0}] == registration)
            m_Certificate = nullptr;
    };
    return registration;
}

// Works like registerCertificate(), with its own tag, so that ending one kind never touches the
// other.
quint64 FakeConfigDChannel::registerCheckToken(KRCheckTokenBlock block)
{
    m_CheckToken = std::move(block);
    const quint64 registration = ++m_LastRegistration;
    m_Current[{Tag::CHECK_TOKEN_REQUEST, 0}] = registration;
    m_Ends[registration] = [this, registration] {
        if (m_Current[{Tag::CHECK_TOKEN_REQUEST, 0}] == registration)
            m_CheckToken = nullptr;
    };
    return registration;
}

// Blocks kept here are handed a null question and the error when the channel fails.
void FakeConfigDChannel::registerQuestion(int application, KRQuestionBlock block)
{
    m_Questions.emplace_back(application, std::move(block));
}

void FakeConfigDChannel::registerNetIncident(int application, KRNetIncidentBlock block)
{
    m_Incidents.emplace_back(application, std::move(block));
}

// The list is emptied before any block is called, so a block may register again during the call
// without disturbing the loop. Blocks that return true are put back.
void FakeConfigDChannel::notifyIncident(const vk::NetIncident &incident)
{
    auto blocks = std::exchange(m_Incidents, {});
    for (auto &entry : blocks) {
        // The application is compared first, so a block for another origin is kept without being
        // called.
        if (entry.first != int(incident.origin()) || entry.second(&incident, std::nullopt))
            m_Incidents.push_back(std::move(entry));
    }
}

// Goes to the subscribers of all applications, and those that return true stay subscribed. In
// fail() they are dropped whatever they return.
void FakeConfigDChannel::failIncidents(const KRError &error)
{
    auto blocks = std::exchange(m_Incidents, {});
    for (auto &entry : blocks) {
        if (entry.second(nullptr, error))
            m_Incidents.push_back(std::move(entry));
    }
}

int FakeConfigDChannel::incidentSubscriberCount(int application) const
{
    return int(std::count_if(m_Incidents.begin(), m_Incidents.end(),
                             [application](const auto &entry) { return entry.first == application; }));
}

void FakeConfigDChannel::registerHQMessage(KRHQMessageBlock block)
{
    m_Messages.push_back(std::move(block));
}

// Each request passes through here. Callers with more to say fill in m_Sent.back() right
// afterwards, so nothing else may be recorded in between. Without a token the field stays unset,
// which a test can tell from an empty one.
void FakeConfigDChannel::record(vk::Public2ConfigdMessage::MessageTag tag, const Token &token)
{
    vk::Public2ConfigdMessage message;
    message.set_tag(tag);
    if (token)
        message.set_token(token->toStdString());
    m_Sent.push_back(message);
}

void FakeConfigDChannel::getScanEngineSocket() { record(Tag::GET_SE_REQUEST); }

void FakeConfigDChannel::getFileCheckSocketForUid(quint32 uid)
{
    record(Tag::GET_FCHECK_REQUEST);
    m_Sent.back().set_uid(uid);
}

// Records what a renewed subscription sends: one message per application in subscriptions, then
// one for each of the six other kinds. With two applications that makes eight messages.
void FakeConfigDChannel::subscribeAgain()
{
    ++subscribedAgain;
    for (int application : subscriptions) {
        record(Tag::SUBSCRIBE_TO_CONFIG);
        m_Sent.back().set_app(static_cast<vk::Application>(application));
    }
    for (Tag::MessageTag tag : {Tag::SUBSCRIBE_TO_APPINFO, Tag::SUBSCRIBE_TO_INCIDENTS, Tag::SUBSCRIBE_TO_STAT,
                    Tag::SUBSCRIBE_TO_UPDATE, Tag::SUBSCRIBE_TO_MESSAGE, Tag::SUBSCRIBE_TO_QUESTION})
        record(tag);
}

void FakeConfigDChannel::getDefaultConfigFor(int application)
{
    record(Tag::GET_DEFAULT_CONFIG_REQUEST);
    m_Sent.back().set_app(static_cast<vk::Application>(application));
}

// Only records the request with a copy of the configuration. The block from registerSetConfig() is
// called when the test calls answerSetConfig().
void FakeConfigDChannel::setConfig(const vk::AppConfig &config, const Token &token)
{
    record(Tag::SET_CONFIG_REQUEST, token);
    m_Sent.back().mutable_config()->CopyFrom(config);
}

void FakeConfigDChannel::startSentraGuard() { record(Tag::START_SENTRA_REQUEST); }
void FakeConfigDChannel::stopSentraGuardUsingToken(const Token &token) { record(Tag::STOP_SENTRA_REQUEST, token); }
void FakeConfigDChannel::startSentraGate() { record(Tag::START_GATE_REQUEST); }
void FakeConfigDChannel::stopSentraGateUsingToken(const Token &token) { record(Tag::STOP_GATE_REQUEST, token); }
void FakeConfigDChannel::getCertificate() { record(Tag::GET_CERTIFICATE_REQUEST); }
void FakeConfigDChannel::startFirewall() { record(Tag::START_FIREWALL_REQUEST); }
void FakeConfigDChannel::stopFirewallUsingToken(const Token &token) { record(Tag::STOP_FIREWALL_REQUEST, token); }

void FakeConfigDChannel::connectToHqUsingData(const vk::HQConnection &data, const Token &token)
{
    record(Tag::CONNECT_TO_HQ_REQUEST, token);
    m_Sent.back().mutable_hq_data()->CopyFrom(data);
}

void FakeConfigDChannel::disconnectFromHqUsingToken(const Token &token)
{
    record(Tag::DISCONNECT_FROM_HQ_REQUEST, token);
}

void FakeConfigDChannel::startUpdate()
{
    record(Tag::START_UPDATE_REQUEST);
    // The update is always requested in the name of the GUI application, so the caller passes
    // none.
    m_Sent.back().set_app(vk::APP_MAC_GUI);
}

void FakeConfigDChannel::stopUpdate() { record(Tag::STOP_UPDATE_REQUEST); }
// Here the token is the thing being asked about, carried in the same field that authorizes other
// requests.
void FakeConfigDChannel::checkToken(const QByteArray &token) { record(Tag::CHECK_TOKEN_REQUEST, token); }
void FakeConfigDChannel::revokeToken(const Token &token) { record(Tag::REVOKE_TOKEN_REQUEST, token); }

void FakeConfigDChannel::answer(const vk::Answer &answer)
{
    record(Tag::ANSWER_TO_QUESTION_REQUEST);
    m_Sent.back().mutable_answer()->CopyFrom(answer);
}

// Returns copies in the order of sending, so requests recorded later do not change a result
// already taken.
std::vector<vk::Public2ConfigdMessage> FakeConfigDChannel::sentWithTag(int tag) const
{
    std::vector<vk::Public2ConfigdMessage> result;
    std::copy_if(m_Sent.begin(), m_Sent.end(), std::back_inserter(result),
                 [tag](const auto &message) { return message.tag() == tag; });
    return result;
}

int FakeConfigDChannel::configSubscriberCount(int tag, int application) const
{
    return static_cast<int>(std::count_if(m_Configs.begin(), m_Configs.end(), [&](const auto &registration) {
        return registration.tag == tag && registration.application == application;
    }));
}

int FakeConfigDChannel::appInfoSubscriberCount(int application) const
{
    return static_cast<int>(std::count_if(m_AppInfos.begin(), m_AppInfos.end(),
                                          [&](const auto &entry) { return entry.first == application; }));
}

int FakeConfigDChannel::appStatSubscriberCount(int application) const
{
    return static_cast<int>(std::count_if(m_AppStats.begin(), m_AppStats.end(),
                                          [&](const auto &entry) { return entry.first == application; }));
}

int FakeConfigDChannel::pendingSetConfigCount(int application) const
{
    return static_cast<int>(std::count_if(m_SetConfigs.begin(), m_SetConfigs.end(),
                                          [&](const auto &entry) { return entry.application == application; }));
}

namespace {

// Calls the blocks of a key in order and drops those that return false.
template <class List, class Call>
void deliver(List &list, Call call)
{
    // The blocks are moved out first because a call may register new ones in the same list, which
    // would invalidate a loop over it.
    auto blocks = std::move(list);
    // A moved-from container has no guaranteed content, so it is cleared before new registrations
    // go into it.
    list.clear();
    decltype(blocks) kept;
    for (auto &entry : blocks) {
        if (call(entry))
            kept.push_back(std::move(entry));
    }
    // Registrations made during the delivery come after the kept ones.
    for (auto &entry : list)
        kept.push_back(std::move(entry));
    // With A and B in the list, where A registers C and returns false, the result is B followed by
    // C. C is not called in this round.
    list = std::move(kept);
}

} // namespace

void FakeConfigDChannel::notifyConfig(int application, const google::protobuf::Message &config, quint32 revision,
                                      int tag)
{
    // New() makes an empty message of the same concrete type, so any kind of configuration can be
    // copied without being known here. The shared pointer keeps the copy alive through the
    // delivery even if a block causes a newer one to be stored.
    std::shared_ptr<google::protobuf::Message> copy(config.New());
    copy->CopyFrom(config);
    // Stored before the delivery, so that a block registering during it with retrieveLatest
    // already gets this revision.
    m_LatestConfig[{tag, application}] = {copy, revision};
    // Fires for each notification, also when no block is registered for this tag and application,
    // and before the blocks run.
    m_ConfigReceived.fire({tag, application});
    deliver(m_Configs, [&](ConfigRegistration &registration) {
        // True means "keep": blocks for other configurations must survive a delivery that was not
        // meant for them.
        if (registration.tag != tag || registration.application != application)
            return true;
        return registration.block(*copy, revision);
    });
}

void FakeConfigDChannel::notifyAppInfo(const vk::AppInfo &info)
{
    // Info that names no application is filed under 1, so a subscriber for 1 receives it too.
    const int application = info.has_app() ? info.app() : 1;
    m_LatestInfo[application] = info;
    deliver(m_AppInfos, [&](auto &entry) { return entry.first != application || entry.second(info); });
}

void FakeConfigDChannel::notifyAppStat(const vk::AppStat &stat)
{
    // Unlike app info, statistics without an application are dropped and not stored.
    if (!stat.has_app())
        return;
    m_LatestStat[stat.app()] = stat;
    deliver(m_AppStats, [&](auto &entry) { return entry.first != stat.app() || entry.second(stat); });
}

void FakeConfigDChannel::notifyUpdate(const vk::UpdateInfo &info)
{
    m_LatestUpdate = info;
    deliver(m_Updates, [&](auto &block) { return block(info); });
}

// Does nothing when no block waits for the tag. The block is erased before it is called, so it can
// register for the same tag again and that new registration stays.
void FakeConfigDChannel::answerError(int tag, const KRErrorOpt &error)
{
    auto it = m_Errors.find(tag);
    if (it == m_Errors.end())
        return;
    KRCompletion block = std::move(it->second);
    m_Errors.erase(it);
    block(error);
}

void FakeConfigDChannel::answerSetConfig(int application, const KRErrorOpt &error)
{
    // Collected first and called afterwards. A block may then make another request for the same
    // application, which neither upsets the loop nor is answered with this reply.
    std::vector<KRCompletion> blocks;
    for (auto it = m_SetConfigs.begin(); it != m_SetConfigs.end();) {
        if (it->application == application) {
            blocks.push_back(std::move(it->block));
            it = m_SetConfigs.erase(it);
        } else {
            ++it;
        }
    }
    for (auto &block : blocks)
        block(error);
}

// The block is taken out before the call, as in answerError(). Path and error are passed on as
// given, so a test can also send both or neither.
void FakeConfigDChannel::answerSocketPath(int tag, const KRErrorOpt &error, const std::optional<QString> &path)
{
    auto it = m_SocketPaths.find(tag);
    if (it == m_SocketPaths.end())
        return;
    KRSocketPathBlock block = std::move(it->second);
    m_SocketPaths.erase(it);
    block(error, path);
}

void FakeConfigDChannel::answerFileCheckSocket(quint32 uid, const KRErrorOpt &error,
                                               const std::optional<QString> &path)
{
    // Only the request of this uid is answered; those of other users go on waiting.
    auto it = m_FileCheckSockets.find(uid);
    if (it == m_FileCheckSockets.end())
        return;
    KRSocketPathBlock block = std::move(it->second);
    m_FileCheckSockets.erase(it);
    block(error, path);
}

// The error is stored and the close signal fired before any pending block hears of it. Each
// container is emptied before its blocks run, so a new request made from a block is not caught by
// the loop then running.
void FakeConfigDChannel::fail(const KRError &error)
{
    m_Error = error;
    close();
    auto errors = std::move(m_Errors);
    m_Errors.clear();
    for (auto &entry : errors)
        entry.second(error);
    auto setConfigs = std::move(m_SetConfigs);
    m_SetConfigs.clear();
    for (auto &entry : setConfigs)
        entry.block(error);
    auto sockets = std::move(m_SocketPaths);
    m_SocketPaths.clear();
    for (auto &entry : sockets)
        entry.second(error, std::nullopt);
    auto fileCheckSockets = std::move(m_FileCheckSockets);
    m_FileCheckSockets.clear();
    for (auto &entry : fileCheckSockets)
        entry.second(error, std::nullopt);
    // exchange() leaves the member null before the call, and an empty block is skipped by the
    // condition.
    if (auto block = std::exchange(m_Certificate, nullptr))
        block(error, std::nullopt);
    if (auto block = std::exchange(m_CheckToken, nullptr))
        block(error, QByteArray(), vk::TokenPassport());
    // These are subscriptions, but the channel is finished, so what the blocks return is ignored
    // and none is put back.
    for (auto &entry : std::exchange(m_Questions, {}))
        entry.second(nullptr, error);
    for (auto &entry : std::exchange(m_Incidents, {}))
        entry.second(nullptr, error);
    for (auto &block : std::exchange(m_Messages, {}))
        block(nullptr, error);
    // These blocks take no error, so they are dropped without a call; their owners learn of the
    // failure from the close signal or from another block.
    m_Configs.clear();
    m_AppInfos.clear();
    m_AppStats.clear();
    m_Updates.clear();
}

// The returned function uses this object's members through the captured pointer, so the factory
// must outlive it.
KRConfigDChannelFactory FakeChannelFactory::factory()
{
    return [this](const QString &path) -> std::shared_ptr<KRConfigDChannel> {
        // Recorded before the refusal is checked, so attempts that fail are counted as well.
        paths << path;
        if (refuse)
            return nullptr;
        auto channel = std::make_shared<FakeConfigDChannel>(path);
        channel->subscriptions = subscriptions;
        if (!silent) {
            // The daemon's own state, waiting for the client's subscription.
            vk::AppInfo root;
            root.set_app(vk::APP_CONFIGD);
            root.set_pid(1001);
            // Nobody has subscribed yet, so this is only stored as the latest info and reaches the
            // client once it registers with retrieveLatest. A silent channel leaves it out, and
            // the client goes on waiting.
            channel->notifyAppInfo(root);
        }
        channels.push_back(channel);
        return channel;
    };
}

// Replies within the call, with the error if one is set and the path otherwise. While holdPaths is
// set the reply is kept instead, but the request is counted either way.
void FakeConfigDAgent::getPublicChannelSocketPathWithReply(PathReply reply)
{
    ++pathRequests;
    if (holdPaths) {
        m_HeldPaths.push_back(std::move(reply));
        return;
    }
    if (pathError)
        reply(pathError, std::nullopt);
    else
        reply(std::nullopt, path);
}

void FakeConfigDAgent::answerHeldPaths()
{
    // Switched off before the replies run, so a request made from inside one is answered at once
    // and not held again.
    holdPaths = false;
    for (PathReply &reply : std::exchange(m_HeldPaths, {})) {
        // Empty entries are those answerHeldPath() has already answered; no reply may be called
        // twice.
        if (!reply)
            continue;
        // Read at this point, so an error set while the replies were held applies to them.
        if (pathError)
            reply(pathError, std::nullopt);
        else
            reply(std::nullopt, path);
    }
}

// Answers one held request and goes by the error passed in, not by pathError. Holding stays
// switched on.
void FakeConfigDAgent::answerHeldPath(int index, const KRErrorOpt &error)
{
    // The entry is emptied and not removed, so the others keep their index: after answering 0 of
    // three, the remaining ones are still 1 and 2.
    PathReply reply = std::exchange(m_HeldPaths.at(size_t(index)), nullptr);
    if (!reply)
        return;
    if (error)
        reply(error, std::nullopt);
    else
        reply(std::nullopt, path);
}

void FakeConfigDAgent::getAutTokenForPid(qint64 pid, const QByteArray &rights, TokenReply reply)
{
    // With autoToken set the reply comes inside the call and nothing is added to tokenRequests.
    // Otherwise the request waits there for replyToken().
    if (autoToken) {
        reply(std::nullopt, autoToken);
        return;
    }
    tokenRequests.push_back({pid, rights, std::move(reply)});
}

void FakeConfigDAgent::replyToken(size_t index, const KRErrorOpt &error, const std::optional<QByteArray> &token)
{
    // The reply is moved out, so an index can be answered only once. Its entry stays, with the pid
    // and the rights still readable and later indexes unchanged.
    TokenReply reply = std::move(tokenRequests.at(index).reply);
    reply(error, token);
}

std::shared_ptr<KRSignalSlotBase> FakeConfigDAgent::subscribeForTermination(std::function<void()> block)
{
    return m_Termination.subscribe(std::move(block));
}

void FakeConfigDAgent::terminate()
{
    // Fired asynchronously, so subscribers run from the event loop after this returns and a test
    // has to let it run before checking.
    m_Termination.fireAsync(nullptr);
}
