/*
 * Keeps a client connected to the daemon: it asks the agent for a socket path, opens a channel
 * through the factory, subscribes the component objects to it and starts over when the channel
 * closes or cannot be opened. An open channel is not enough to be ready; component or update
 * information must have come in first. Messages flow from the channel into the components, and on
 * the way they tell the answer watch that the daemon is alive. Two counters, m_AgentQuestion and
 * m_ChannelsOpened, let late replies and timers be recognised and passed over. Callbacks hold weak
 * references, so a pending one does not keep the client alive.
 */
#include "KR/configd/KRConfigD.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "KR/io/KRAnswerWatch.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "KR/core/KRTimer.h"
#include "base/KRWhileAlive.h"
#include "KR/vk/NSError+KRComponent.h"
#include "schema/application.pb.h"
#include "schema/configd_public_ipc.pb.h"
#include "schema/error.pb.h"

#include <algorithm>

namespace {

constexpr double kRetryDelay = 1.0;

// Answers the channel awaits besides the requests' (whose kind is their tag).
enum AwaitedAnswer : int {
    ProbeAnswer = -1,      // its own default configuration
    CaughtUpAnswer = -3,   // the interface's default configuration, asked to know it caught up
    ConfigSubscribed = -2, // a configuration notification of the application
};

// Quiet this long, the daemon is probed.
constexpr double kQuietInterval = 2.0;

} // namespace

// Construction and start are separate because weak_from_this() stays empty until a shared_ptr owns
// the object. start() leads to askAgent(), which needs that weak pointer for the agent's reply.
std::shared_ptr<KRConfigD> KRConfigD::create(Environment environment)
{
    std::shared_ptr<KRConfigD> client(new KRConfigD(std::move(environment)));
    client->start();
    return client;
}

KRConfigD::KRConfigD(Environment environment) : m_Environment(std::move(environment))
{
    // Precondition for the connection code: askAgent() calls the agent and didReceiveSocketPath()
    // calls the factory without testing either of them.
    Q_ASSERT_X(m_Environment.agent && m_Environment.channelFactory, "KRConfigD", "needs an agent and channels");
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
    m_UpdateProcess = std::make_shared<KRUpdateProcessPro>();
    m_Root = std::make_shared<KRRoot>();
    m_MacSentra = std::make_shared<KRMacSentra>();
    m_MacFirewall = std::make_shared<KRMacFirewall>();
    m_Gated = std::make_shared<KRGateD>();
    m_ScanEngine = std::make_shared<KRScanEngine>();
    m_FileCheck = std::make_shared<KRFCheck>();
    m_Update = std::make_shared<KRUpdate>();
    m_HqAgent = std::make_shared<KRHqAgent>();
    m_MacGUIScanner = std::make_shared<KRMacGUIScanner>();
    m_MacMediaMonitor = std::make_shared<KRMacMediaMonitor>();
    m_Gated->setFirewall(m_MacFirewall);
    m_Root->setGated(m_Gated);
    m_ConfigRights.rights = m_Environment.configRights;
    m_DefaultRights.rights = m_Environment.defaultRights;
}

void KRConfigD::start()
{
    // The process is owned by this object and stores the block, so it is captured weakly; a
    // shared_ptr inside its own block would be a cycle that keeps it alive.
    const std::weak_ptr<KRUpdateProcessPro> weakProcess = m_UpdateProcess;
    m_UpdateProcess->setInterruptBlock(KR::whileAlive(this, [weakProcess](const auto &self, KRUpdateProcess &process) {
        if (process.isInterrupted() || process.isFinished())
            return;
        // The process is given an error whether or not stopping failed: a stop that reports none
        // ends it with EC_CANCELED, so an interrupted update can be told from one that ran
        // through.
        self->stopUpdate(KR::whileAlive(weakProcess, [](const auto &updateProcess, const KRErrorOpt &error) {
            updateProcess->setError(error ? *error : KR::errorWithVKErrorCode(vk::EC_CANCELED));
        }));
    }));
    KRAnswerWatch::Events events;
    events.silenced = KR::whileAlive(this, &KRConfigD::didFallSilent);
    events.spoke = KR::whileAlive(this, &KRConfigD::didSpeakAgain);
    events.ask = KR::whileAlive(this, &KRConfigD::probe);
    events.quietInterval = kQuietInterval;
    // An answerWait of zero or less switches off more than the recovery mode here: askAgent() sets
    // no timer and startWatchingChannel() subscribes to nothing, so probe() asks nothing and
    // whenCaughtUp() reports false.
    m_Watch = std::make_unique<KRAnswerWatch>(logUUID(),
                                              m_Environment.answerWait > 0 ? KRAnswerWatch::Recovery::Watched
                                                                           : KRAnswerWatch::Recovery::LimitsOnly,
                                              std::move(events));
    // A right that changes takes its token with it.
    for (Right right : {Right::Config, Right::Default}) {
        // Either set of rights may be absent, and then there is no token change to follow.
        if (const auto &rights = cache(right).rights) {
            m_Subscriptions += rights->subsribe(KR::whileAlive(this, [right](const auto &self, auto &, KRAdminRights *) {
                self->rightsDidChange(right);
            }));
        }
    }
    _connectToPublicChannelIfNeeded();
}

// The slots are unsubscribed before the channel is closed, so that closing it does not run
// channelDidClose() and schedule another attempt from a client that is going away.
KRConfigD::~KRConfigD()
{
    m_Subscriptions.clear();
    for (const auto &timer : {m_RetryTimer, m_AgentTimer}) {
        if (timer)
            timer->invalidate();
    }
    stopWatchingChannel();
    unsubscribeChannelSlots();
    if (m_PublicChannel)
        m_PublicChannel->close();
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString KRConfigD::logUUID() const
{
    return KRLogUUID("KRConfigD", this);
}

bool KRConfigD::isConnected() const
{
    return m_PublicChannel && m_PublicChannel->isOpen();
}

// Silence is a property of an open channel: without a connection this is false, not true.
bool KRConfigD::isSilent() const
{
    return isConnected() && m_Watch && m_Watch->isSilent();
}

std::shared_ptr<KRConfigDChannel> KRConfigD::connectedChannel() const
{
    return isConnected() ? m_PublicChannel : nullptr;
}

void KRConfigD::unsubscribeChannelSlots()
{
    if (m_PublicChanelClosedSlot)
        m_PublicChanelClosedSlot->unsubscribe();
    m_PublicChanelClosedSlot.reset();
    if (m_VelkaAgentDisconnectedSlot)
        m_VelkaAgentDisconnectedSlot->unsubscribe();
    m_VelkaAgentDisconnectedSlot.reset();
}

// May be reached more than once for the same connection, from didAnswer() and from a connection
// attempt that finds the channel open. m_IsReady lets the signal fire on the first of these;
// channelDidClose() clears it, so a later connection signals again.
void KRConfigD::becomeReady()
{
    m_State = State::Ready;
    if (m_IsReady)
        return;
    m_IsReady = true;
    stateDidChange();
    m_ReadySignal.fire(nullptr);
}

// Handles the first answer on a channel. The subscription handlers call this before they pass the
// message to its component, so readiness is put off with a zero delay; listeners of the ready
// signal then find the component already updated.
void KRConfigD::didAnswer()
{
    if (m_HasAnswered)
        return;
    m_HasAnswered = true;
    stateDidChange();
    std::weak_ptr<KRConfigDChannel> channel = m_PublicChannel;
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [channel](const auto &self) {
        // In the meantime the channel may have closed or been replaced, and an answer on the old
        // one says nothing about the new one.
        if (!self->m_HasAnswered || !self->isConnected() || self->m_PublicChannel != channel.lock())
            return;
        self->becomeReady();
    }));
}

void KRConfigD::scheduleAttempt()
{
    // One attempt at a time: a pending retry or a question to the agent.
    if (m_State == State::Asking || m_AgentAsked || (m_RetryTimer && m_RetryTimer->isValid()))
        return;
    m_RetryTimer = KRTimer::scheduledTimerWithTimeInterval(kRetryDelay, false, KR::whileAlive(this, [](const auto &self, KRTimer &) {
        // Dropped before the attempt starts, so this timer cannot hold back the next
        // scheduleAttempt().
        self->m_RetryTimer.reset();
        self->_connectToPublicChannelIfNeeded();
    }));
}

void KRConfigD::_connectToPublicChannelIfNeeded()
{
    // An open channel is kept. If the daemon has not answered on it yet, nothing is done here and
    // didAnswer() brings readiness later.
    if (isConnected()) {
        if (m_HasAnswered)
            becomeReady();
        return;
    }
    // Both are tested because they part ways: after a timeout agentDidNotAnswer() sets the state
    // to Waiting while a question to the agent is still out.
    if (m_State == State::Asking || m_AgentAsked)
        return;
    m_State = State::Asking;
    stateDidChange();
    askAgent();
}

void KRConfigD::askAgent()
{
    // Stays true across repeated questions until an answer is accepted, which keeps the retry
    // timer from starting a second line of questions.
    m_AgentAsked = true;
    const quint64 question = ++m_AgentQuestion;
    if (m_AgentTimer)
        m_AgentTimer->invalidate();
    m_AgentTimer.reset();
    if (m_Environment.answerWait > 0) {
        // The timer carries the number of its question, so one that fires after a newer question
        // was asked is ignored.
        m_AgentTimer = KRTimer::scheduledTimerWithTimeInterval(
            m_Environment.answerWait, false, KR::whileAlive(this, [question](const auto &self, KRTimer &) {
                self->agentDidNotAnswer(question);
            }));
    }
    std::weak_ptr<KRConfigD> weak = weak_from_this();
    // Remembers how many channels had opened when the question was asked; didReceiveSocketPath()
    // compares it to tell whether the answer has been overtaken.
    const quint64 channels = m_ChannelsOpened;
    // The reply is moved to the main thread before it touches the client, with the error and path
    // copied into the block because the references end with the callback.
    m_Environment.agent->getPublicChannelSocketPathWithReply(
        [weak, question, channels](const KRErrorOpt &error, const std::optional<QString> &path) {
            performBlockOnMainThreadAsync(KR::whileAlive(weak, [question, channels, error, path](const auto &self) {
                self->didReceiveSocketPath(question, channels, error, path);
            }));
        });
}

// Asks again without going through scheduleAttempt(), which would refuse while m_AgentAsked is
// set. The first timeout changes the state and reports the error; further ones in a row find the
// same error and the Waiting state, so they only write a debug line and listeners are not called
// at each repeat.
void KRConfigD::agentDidNotAnswer(quint64 question)
{
    if (!m_AgentAsked || question != m_AgentQuestion)
        return;
    // The questions asked so far stay out: the first answer that still fits
    // is taken. A new one goes to an agent that may have dropped them.
    if (!KRAgentTokenReply::isNotAnsweringError(m_AgentError) || m_State == State::Asking) {
        m_State = State::Waiting;
        m_AgentError = KRAgentTokenReply::notAnsweringError();
        m_Error = m_AgentError;
        KR_LOG_INFO(QStringLiteral("%1: the agent has not answered for %2 s; asking again")
                        .arg(logUUID())
                        .arg(m_Environment.answerWait));
        stateDidChange();
    } else {
        KR_LOG_DEBUG(QStringLiteral("%1: the agent has not answered; asking again").arg(logUUID()));
    }
    askAgent();
}

// Suppose question 1 times out and question 2 follows, both asked with 0 channels opened. A path
// for question 1 is still used, while an error for it is passed over because 2 is the latest. Once
// that path opens a channel the count is 1, and the answer to question 2 no longer fits. Had the
// channel failed to open, the count would still be 0 and a path for question 2 would be taken.
void KRConfigD::didReceiveSocketPath(quint64 question, quint64 channels, const KRErrorOpt &error,
                                     const std::optional<QString> &path)
{
    // An answer fits while no channel has opened since its question: then
    // the agent's word on where the daemon is has not been acted on.
    if (channels != m_ChannelsOpened || isConnected()) {
        KR_LOG_DEBUG(QStringLiteral("%1: a late answer of the agent, not used").arg(logUUID()));
        return;
    }
    // Of failures, the latest question's tells; the others are passed.
    if (error && !(m_AgentAsked && question == m_AgentQuestion))
        return;
    m_AgentAsked = false;
    if (m_AgentTimer)
        m_AgentTimer->invalidate();
    m_AgentTimer.reset();
    // The slots and awaited answers belong to the previous channel, so they go before it is
    // replaced.
    stopWatchingChannel();
    unsubscribeChannelSlots();
    m_State = State::Waiting;
    m_HasAnswered = false;
    m_AgentError = error;
    stateDidChange();
    if (error) {
        m_Error = error;
        KR_LOG_DEBUG(QStringLiteral("%1: no socket from the agent (%2)").arg(logUUID(), error->description()));
        scheduleAttempt();
        return;
    }
    std::shared_ptr<KRConfigDChannel> previous = std::move(m_PublicChannel);
    // An answer with neither error nor path gives no channel and is handled below like a socket
    // that could not be opened.
    m_PublicChannel = path ? m_Environment.channelFactory(*path) : nullptr;
    if (previous && previous != m_PublicChannel && previous->isOpen())
        previous->close(); // its slots are gone: closing it reaches nobody here
    if (!m_PublicChannel || !m_PublicChannel->isOpen()) {
        m_Error = KRError::posix(KRErrorNotConnected);
        scheduleAttempt();
        return;
    }
    // Counted only for a channel that is open; from here on, answers to earlier questions to the
    // agent are late.
    ++m_ChannelsOpened;
    // Questions sent on the previous channel cannot be answered on this one, so their callers are
    // told false.
    failCatchUps();
    // Has to come before startWatchingChannel(), which reads the channel's subscriptions to know
    // which configuration notifications to await.
    _subscribe();
    m_VelkaAgentDisconnectedSlot = m_Environment.agent->subscribeForTermination(KR::whileAlive(this, &KRConfigD::agentDidTerminate));
    m_PublicChanelClosedSlot = m_PublicChannel->waitForClosed(KR::whileAlive(this, &KRConfigD::channelDidClose));
    startWatchingChannel();
    // Ready once the daemon answers (didAnswer).
}

void KRConfigD::startWatchingChannel()
{
    stopWatchingChannel();
    if (m_Environment.answerWait <= 0 || !m_PublicChannel)
        return;
    m_ReceivedSlot = m_PublicChannel->subscribeToReceived(KR::whileAlive(this, [](const auto &self) {
        self->didHear();
    }));
    // Each configuration subscription the channel sent is answered by a
    // notification of its application; the small question and whenCaughtUp()'s
    // by their configurations, whether or not they can be read.
    m_ConfigsReceivedSlot = m_PublicChannel->subscribeToConfigsReceived(
        KR::whileAlive(this, [](const auto &self, int tag, int application) {
            self->configReceived(tag, application);
        }));
    awaitConfigSubscriptions();
    m_Watch->startProbing();
}

// Keeps one awaited answer per application. When run again after a silence, an application that
// had already answered is awaited anew, while one still outstanding keeps its existing entry.
void KRConfigD::awaitConfigSubscriptions()
{
    if (!m_ConfigsReceivedSlot || !m_PublicChannel)
        return;
    for (int application : m_PublicChannel->configSubscriptions()) {
        const KRAnswerWatch::Answer answer{ConfigSubscribed, quint64(application)};
        if (!m_Watch->isAwaiting(answer)) {
            m_Watch->await(answer, kSubscriptionTimeLimit,
                           QStringLiteral("the subscription to the configuration of application %1").arg(application));
        }
    }
}

// Awaited answers and the prompt requests that depend on them are dropped together. Catch-up
// questions are left in place, since their blocks are still owed a call, which failCatchUps()
// makes. The watch may be null if start() never created it.
void KRConfigD::stopWatchingChannel()
{
    for (auto *slot : {&m_ReceivedSlot, &m_ConfigsReceivedSlot}) {
        if (auto taken = std::exchange(*slot, nullptr))
            taken->unsubscribe();
    }
    if (m_Watch)
        m_Watch->reset();
    m_PromptRequests.clear();
}

// Without the configuration slot the answer could not reach configReceived(), so nothing is sent
// and no answer is announced to the watch.
std::optional<KRAnswerWatch::Answer> KRConfigD::probe()
{
    const auto channel = connectedChannel();
    if (!channel || !m_ConfigsReceivedSlot)
        return std::nullopt;
    // Answered from what the daemon holds; told by the answer's application.
    channel->getDefaultConfigFor(vk::APP_CONFIGD);
    return KRAnswerWatch::Answer{ProbeAnswer};
}

// The probe and the catch-up question get the same kind of response, so the application tells them
// apart: APP_CONFIGD for the probe, APP_MAC_GUI for catching up. Catch-up answers carry no number
// and are matched by order: with questions 7 and 8 out, the first response settles 7 and the
// second 8.
void KRConfigD::configReceived(int tag, int application)
{
    switch (tag) {
    case vk::Configd2PublicMessage::CONFIG_NOTIFICATION:
        m_Watch->answered({ConfigSubscribed, quint64(application)});
        break;
    case vk::Configd2PublicMessage::GET_DEFAULT_CONFIG_RESPONSE:
        if (application == vk::APP_CONFIGD) {
            m_Watch->answered({ProbeAnswer});
        } else if (application == vk::APP_MAC_GUI && !m_CatchUps.empty()) {
            // The daemon reads its socket in order: the oldest question out.
            CatchUp answered = std::move(m_CatchUps.front());
            m_CatchUps.pop_front();
            m_Watch->answered({CaughtUpAnswer, answered.number});
            if (answered.block) {
                // A silence since the question means that messages sent before it may have been
                // lost, so even an answered question then reports false. The block runs later,
                // outside the channel's delivery.
                const bool caughtUp = !answered.silenceBetween;
                performAfterDelay(0, KRRunLoopCommonModes(),
                                  [block = std::move(answered.block), caughtUp] { block(caughtUp); });
            }
        }
        break;
    default:
        break;
    }
}

// Marks the questions that are out at this moment. One asked later in the same silence stays
// unmarked, and didSpeakAgain() leaves it waiting.
void KRConfigD::didFallSilent()
{
    for (CatchUp &catchUp : m_CatchUps)
        catchUp.silenceBetween = true;
    stateDidChange();
}

// Settles the old questions first, then repeats subscriptions, then unanswered requests. With
// questions 4 and 5 out when the silence began and 6 asked during it, 4 and 5 report false and
// leave the queue while 6 stays.
void KRConfigD::didSpeakAgain()
{
    const auto channel = connectedChannel();
    if (!channel)
        return;
    KR_LOG_INFO(QStringLiteral("%1: the daemon answers again; subscribing and asking again").arg(logUUID()));
    stateDidChange();
    // A question out across the silence may have been dropped, and what was
    // sent before it with it: its caller hears so now, and sends again. Its
    // answer, should it come, still takes its place in order.
    for (CatchUp &catchUp : m_CatchUps) {
        if (catchUp.silenceBetween && catchUp.block) {
            m_Watch->withdrawn({CaughtUpAnswer, catchUp.number});
            performAfterDelay(0, KRRunLoopCommonModes(), [block = std::move(catchUp.block)] { block(false); });
            catchUp.block = nullptr;
        }
    }
    // The daemon may have dropped every question of the silence: an answer
    // that comes now is not known to be one of them.
    std::erase_if(m_CatchUps, [](const CatchUp &catchUp) { return !catchUp.block; });
    // Every copy of a repeated subscription is answered.
    channel->subscribeAgain();
    awaitConfigSubscriptions();
    // Requests answered in the meantime are removed, and the rest are sent again under the answer
    // they already await. A send function may therefore run several times and has to bear
    // repetition.
    std::erase_if(m_PromptRequests, [this](const PromptRequest &request) { return !m_Watch->isAwaiting(request.answer); });
    for (const PromptRequest &request : m_PromptRequests)
        request.send(*channel);
}

// The request is kept for repeating only if its answer is being awaited once send has returned;
// otherwise it is sent this one time and forgotten.
void KRConfigD::sendPrompt(const std::shared_ptr<KRConfigDChannel> &channel, KRAnswerWatch::Answer answer,
                           std::function<void(KRConfigDChannel &)> send)
{
    send(*channel);
    if (m_Watch->isAwaiting(answer))
        m_PromptRequests.push_back({answer, std::move(send)});
}

// The block is called later, not from within this call, even when there is no connection and the
// result is known to be false.
void KRConfigD::whenCaughtUp(std::function<void(bool caughtUp)> block)
{
    if (!block)
        return;
    const auto channel = connectedChannel();
    if (!channel || !m_ConfigsReceivedSlot) {
        performAfterDelay(0, KRRunLoopCommonModes(), [block = std::move(block)] { block(false); });
        return;
    }
    // The interface's default configuration, answered in order behind what
    // was sent before; late is fine, the daemon answers it.
    const quint64 number = ++m_LastRequest;
    // Queued and awaited before the question is sent, so that the answer finds its entry. The
    // position in the queue has to match the order of sending, because configReceived() takes
    // answers from the front.
    m_CatchUps.push_back({number, std::move(block)});
    m_Watch->await({CaughtUpAnswer, number}, kQuestionTimeLimit, QStringLiteral("the question whether it caught up"));
    channel->getDefaultConfigFor(vk::APP_MAC_GUI);
}

// The queue is emptied before the blocks are scheduled, so each is handed over once. An entry
// without a block has no caller left to tell.
void KRConfigD::failCatchUps()
{
    for (CatchUp &catchUp : std::exchange(m_CatchUps, {})) {
        if (catchUp.block)
            performAfterDelay(0, KRRunLoopCommonModes(), [block = std::move(catchUp.block)] { block(false); });
    }
}

void KRConfigD::didHear()
{
    if (m_Watch)
        m_Watch->heard();
}

// Runs for every newly opened channel, while the components live on across channels. Which
// subscriptions a component gets depends on the receiver interfaces it implements, found by
// dynamic_cast. The handlers hold both client and component weakly, so the channel keeps neither
// alive.
void KRConfigD::_subscribe()
{
    std::weak_ptr<KRConfigD> weak = weak_from_this();
    for (const auto &component : components()) {
        // Each channel numbers configurations afresh.
        component->resetRevisionGuard();
        const int application = component->applicationId();
        std::weak_ptr<KRComponent> proxy = component;
        if (dynamic_cast<KRComponentInfoReceiver *>(component.get())) {
            subscribeToAppInfo(
                [proxy, weak](const vk::AppInfo &info) {
                    if (auto self = weak.lock()) {
                        self->didHear();
                        // Component and update information count as the answer that leads to
                        // readiness. Configurations and statistics only tell the watch that the
                        // daemon was heard.
                        self->didAnswer();
                    }
                    if (auto strong = proxy.lock())
                        dynamic_cast<KRComponentInfoReceiver &>(*strong).updateState(KRComponentStateFromAppInfo(info),
                                                                                    info);
                    return true;
                },
                application, true);
        }
        if (dynamic_cast<KRComponentConfigReceiver *>(component.get())) {
            subscribeToConfigFor(
                application,
                [proxy, weak, application](const google::protobuf::Message &config, quint32 revision) {
                    if (auto self = weak.lock())
                        self->didHear();
                    if (auto strong = proxy.lock())
                        dynamic_cast<KRComponentConfigReceiver &>(*strong).updateFromAppConfig(config, revision);
                    // Sent after the component has taken the new configuration, so a listener that
                    // looks it up by application reads the new values.
                    if (auto self = weak.lock())
                        self->m_ConfigChangedSignal.fireAsync(application);
                    return true;
                },
                true);
        }
        if (dynamic_cast<KRComponentStatReceiver *>(component.get())) {
            subscribeToAppStat(
                [proxy, weak](const vk::AppStat &stat) {
                    if (auto self = weak.lock())
                        self->didHear();
                    if (auto strong = proxy.lock())
                        dynamic_cast<KRComponentStatReceiver &>(*strong).updateFromAppStat(stat);
                    return true;
                },
                application, true);
        }
    }
    // The root component outlives the channel, so this subscription is made once; repeating it at
    // each reconnection would add another copy of the handler.
    if (!m_RootWired) {
        m_RootWired = true;
        m_Subscriptions += m_Root->subscribeToStateUpdate(KR::whileAlive(this, [](const auto &self, auto &, KRComponent *) {
            // A configuration that does not carry use_cloud leaves the gate's own value as it is.
            if (self->m_Root->appConfig()->has_use_cloud())
                self->m_Gated->appConfig()->set_use_cloud(self->m_Root->appConfig()->use_cloud());
        }));
    }
    std::weak_ptr<KRUpdateProcessPro> process = m_UpdateProcess;
    // Update progress goes to the update process, which is not one of components() and so needs
    // its own subscription.
    subscribeToUpdate(
        [process, weak](const vk::UpdateInfo &info) {
            if (auto self = weak.lock()) {
                self->didHear();
                self->didAnswer();
            }
            if (auto strong = process.lock())
                strong->update(info);
            return true;
        },
        true);
}

// The state is settled before anyone is told of the closing: the signal and the next attempt wait
// for a later turn of the main thread. Listeners then see a client that is no longer ready, and
// the channel is not replaced inside its own closing callback.
void KRConfigD::channelDidClose()
{
    failCatchUps();
    stopWatchingChannel();
    // Read from the channel while it is still held, since the next accepted path replaces it.
    m_Error = m_PublicChannel ? m_PublicChannel->error() : std::nullopt;
    m_IsReady = false;
    m_HasAnswered = false;
    m_State = State::Waiting;
    stateDidChange();
    unsubscribeChannelSlots();
    // An update said to run is not known to run once the daemon is gone.
    m_UpdateProcess->lost();
    performBlockOnMainThreadAsync(KR::whileAlive(this, [](const auto &self) {
        self->m_ChannelClosedSignal.fire(nullptr);
        self->scheduleAttempt();
    }));
}

// The channel is closed along with the agent that supplied its path, and the path is asked for
// again. If closing has already led to a retry, scheduleAttempt() finds it pending and adds no
// second one.
void KRConfigD::agentDidTerminate()
{
    KR_LOG_DEBUG(QStringLiteral("%1: agent connection lost").arg(logUUID()));
    if (m_PublicChannel)
        m_PublicChannel->close();
    unsubscribeChannelSlots();
    scheduleAttempt();
}

// Ready listeners go before the channel is closed, the others after it. Because channelDidClose()
// fires its signal later, listeners of the closed signal are already gone by then and do not hear
// of this closing.
void KRConfigD::disconnect()
{
    m_ReadySignal.unsubscribeAll();
    if (m_PublicChannel)
        m_PublicChannel->close();
    m_ChannelClosedSignal.unsubscribeAll();
    m_ConfigChangedSignal.unsubscribeAll();
    m_StateSignal.unsubscribeAll();
}

// The list that _subscribe() walks. A component left out of it gets no messages, even if
// objectAtIndexedSubscript() can find it.
std::vector<std::shared_ptr<KRComponent>> KRConfigD::components() const
{
    return {m_Root, m_MacSentra, m_MacFirewall, m_Gated, m_ScanEngine,
            m_FileCheck, m_HqAgent, m_Update, m_MacGUIScanner, m_MacMediaMonitor};
}

// Gives null for an application without a component, so callers have to test the result.
// APP_CONFIGD leads to the root component and APP_MAC_GUI to the scanner.
std::shared_ptr<KRComponent> KRConfigD::objectAtIndexedSubscript(int application) const
{
    switch (application) {
    case vk::APP_CONFIGD:
        return m_Root;
    case vk::APP_SCAN_ENGINE:
        return m_ScanEngine;
    case vk::APP_FILE_CHECK:
        return m_FileCheck;
    case vk::APP_UPDATE:
        return m_Update;
    case vk::APP_HQAGENT:
        return m_HqAgent;
    case vk::APP_GATED:
        return m_Gated;
    case vk::APP_MAC_GUI:
        return m_MacGUIScanner;
    case vk::APP_MAC_SENTRA:
        return m_MacSentra;
    case vk::APP_MAC_FIREWALL:
        return m_MacFirewall;
    case vk::APP_MAC_MEDIA_MONITOR:
        return m_MacMediaMonitor;
    default:
        return nullptr;
    }
}

// While the component is starting, neither starting nor stopping is offered; otherwise exactly one
// of the two is.
bool KRConfigD::canStartSentraGuard() const
{
    return m_MacSentra->state() != KRComponentStateStarting && !m_MacSentra->isStarted();
}

bool KRConfigD::canStopSentraGuard() const
{
    return m_MacSentra->state() != KRComponentStateStarting && m_MacSentra->isStarted();
}

// Also depends on the firewall, so it is not the opposite of canStopSentraGate(). With the gate
// started and enabled but the firewall stopped, both are true; once the firewall has started, only
// stopping is possible.
bool KRConfigD::canStartSentraGate() const
{
    return m_Gated->state() != KRComponentStateStarting && (!m_Gated->isEnabled() || !m_MacFirewall->isStarted());
}

bool KRConfigD::canStopSentraGate() const
{
    return m_Gated->state() != KRComponentStateStarting && m_Gated->isStarted() && m_Gated->isEnabled();
}

// A firewall that is started but disabled counts as one that can be started, and canStopFirewall()
// refuses it. Outside the starting state exactly one of the two holds.
bool KRConfigD::canStartFirewall() const
{
    return m_MacFirewall->state() != KRComponentStateStarting
        && (!m_MacFirewall->isStarted() || !m_MacFirewall->isEnabled());
}

bool KRConfigD::canStopFirewall() const
{
    return m_MacFirewall->state() != KRComponentStateStarting && m_MacFirewall->isStarted()
        && m_MacFirewall->isEnabled();
}

bool KRConfigD::canStartUpdate() const
{
    return !m_UpdateProcess->isRunning();
}

// Asks whether the file check is enabled, not whether it is started; a disabled one offers no
// scan.
bool KRConfigD::canStartScan() const
{
    return m_FileCheck->state() != KRComponentStateStarting && m_FileCheck->isEnabled();
}

KRConfigDChannel::~KRConfigDChannel() = default;
KRConfigDAgent::~KRConfigDAgent() = default;
