// KRConfigD: the client of the configuration daemon, and the application's
// only way to it. It asks the privileged agent for the public channel's
// socket, connects, wires the daemon's notifications into ten component
// proxies and the update process, and keeps the channel up by trying again
// 1 s after every failure or loss.
//
//   auto configD = KRConfigD::sharedInstance();
//   m_Subscriptions += configD->waitForReady([](auto &, std::nullptr_t) { ... every time it is ready ... });
//   configD->withConfigRights([weak](const KRErrorOpt &error) {
//       if (!error) configD->setConfig(config, vk::APP_MAC_SENTRA, completion);
//   });
//
// Connection states: Asking (the agent for the socket), Ready (channel open
// and wired, and the daemon has answered on it with a component's state or
// the update state; the ready signal fires once per entry), Waiting (after a
// failure or loss, 1 s before the next attempt; or with the agent's
// questions out past the answer wait). A daemon
// that accepts the channel and says nothing leaves the client connected but
// not ready. The proxies and the update process survive reconnections and
// keep their last values.
//
// Every answer the client awaits on its channel has a limit (see
// KRAnswerWatch); the channel is made anew only when it ends (the daemon
// closed it, a bad packet, a write error), never for an answer's lateness.
// Work answers (a configuration set, kSetConfigTimeLimit; a command,
// kCommandTimeLimit) end their request at the limit (KRIOErrorTimedOut).
// Prompt answers (each configuration subscription's first notification,
// kSubscriptionTimeLimit; a socket, a default configuration, the
// certificate, a token, kQuestionTimeLimit) are late past the limit and
// still awaited; one with a caller is given up for it after
// KRAnswerWatch::kGiveUpLimit (KRIOErrorTimedOut). After a quiet
// kQuietInterval the daemon is asked the default configuration of its own
// application, a prompt answer. The daemon is silent (isSilent()) while a
// prompt answer is late and it has sent nothing at all since that question;
// its next message ends the silence, and then every subscription is sent
// again on the same channel and every prompt request still awaited is
// asked again (it may have dropped them). A suite stopped and continued
// (SIGSTOP, SIGCONT) thus keeps its channel.
//
// The question for the socket has the answer wait too: unanswered,
// agentError() says the agent does not answer
// (KRAgentTokenReply::notAnsweringError()) and the question is asked again,
// each time the wait passes, until an answer comes (an agent may drop what
// it took while it hung). The first answer that still fits is taken,
// whichever question it answers: one that comes after a channel has opened
// since its question is not. The agent's client gives each question up
// after its own limit, so the questions out stay few however long the
// agent is silent. A token is awaited kTokenTimeout, whatever the
// environment's wait (see requestTokenForRights()).
//
// Requests register their completion with the handler of the answer's tag
// on the current channel, then send; answers are matched by tag alone. A
// request made while not connected completes on a later turn with 100057;
// one for an application without a configuration gets 100022; a command
// or set left unanswered for its requestTimeLimit(), or a prompt request
// given up, gets KRIOErrorTimedOut (a plain one: the daemon's silence, not
// the agent's) and its registration goes, so that a mute daemon piles
// nothing up. Completions run on the main loop. Subscriptions
// belong to the current channel and end with it: register again after the
// next ready.
//
// The agent, the channel factory and the two rights are injected
// (Environment); sharedInstance() builds the process's client on the real
// ones. Main thread only.
#pragma once

#include "KR/agent/KRAgentTokenReply.h"
#include "KR/configd/KRConfigDAgent.h"
#include "KR/configd/KRConfigDChannel.h"
#include "KR/configd/KRUpdateProcess.h"
#include "KR/io/KRAnswerWatch.h"
#include "base/KRSignal.h"

#include <QByteArray>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class KRAdminRights;
class KRComponent;
class KRFCheck;
class KRGateD;
class KRHqAgent;
class KRMacFirewall;
class KRMacGUIScanner;
class KRMacMediaMonitor;
class KRMacSentra;
class KRRoot;
class KRScanEngine;
class KRTimer;
class KRUpdate;

// The proxies' classes and their messages are in KRComponents.h, which
// includes most of the schema: include it where the proxies are used.
namespace vk {
class MacMediaMonitorConfig;
class RuleAction;
}

class KRConfigD : public std::enable_shared_from_this<KRConfigD>
{
public:
    using ReadySignal = KRSignal<std::nullptr_t>;
    using ConfigChangedSignal = KRSignal<int>;
    using TokenBlock = std::function<void(const KRErrorOpt &error, const std::optional<QByteArray> &token)>;

    struct Environment
    {
        std::shared_ptr<KRConfigDAgent> agent;
        KRConfigDChannelFactory channelFactory;
        std::shared_ptr<KRAdminRights> configRights;  // "com.velka.configRights"
        std::shared_ptr<KRAdminRights> defaultRights; // "com.velka.adminRights"
        // How long the agent may leave its question unanswered before it
        // counts as not answering; above 0 the channel is also watched for
        // the daemon's silence. 0: not watched (the requests' limits still
        // apply, but the daemon is never silent).
        double answerWait = 0;
    };

    // The program's answer wait for the agent (and whether the channel is
    // watched at all).
    static constexpr double kAnswerWait = 3.0;
    // How long the agent is given to issue a token.
    static constexpr double kTokenTimeout = KRAgentTokenReply::kTokenTimeout;
    // How long the daemon may take to answer. Prompt: each configuration
    // subscription of a new channel, a question answered from what it
    // holds (a socket, a configuration, a certificate, a token); later, it
    // is late (see above). Work: a
    // configuration set, a command (a component started or stopped, the
    // update, the central server); later, the request's completion gets
    // KRIOErrorTimedOut (its registration dropped).
    static constexpr double kSubscriptionTimeLimit = 8.0;
    static constexpr double kQuestionTimeLimit = 8.0;
    static constexpr double kSetConfigTimeLimit = 60.0;
    static constexpr double kCommandTimeLimit = 120.0;
    // The limit of the request answered with the tag.
    static double requestTimeLimit(int tag);

    // The process's client, made on first use (main thread) and kept.
    static const std::shared_ptr<KRConfigD> &sharedInstance();
    // A client of its own; it starts connecting at once.
    static std::shared_ptr<KRConfigD> create(Environment environment);
    ~KRConfigD();
    KRConfigD(const KRConfigD &) = delete;
    KRConfigD &operator=(const KRConfigD &) = delete;

    // The channel is open.
    bool isConnected() const;
    // Open, wired and answered (on a later turn than the first answer, so
    // that the whole first message has reached the proxies), until it closes.
    bool isReady() const { return m_IsReady; }
    // The last connection failure (kept after a success).
    const KRErrorOpt &error() const { return m_Error; }
    // The privileged agent's error when the last request for the socket
    // failed; none once it has answered with a socket.
    const KRErrorOpt &agentError() const { return m_AgentError; }
    // The privileged agent is asked for the socket and has not answered
    // yet, within the answer wait (past it: agentError() says so).
    bool isAskingAgent() const { return m_State == State::Asking; }
    // A question for the socket awaits the agent's answer (asking, or
    // past the answer wait and asked again).
    bool isAwaitingAgent() const { return m_AgentAsked; }
    // Whether the daemon has sent a component's state or the update state
    // on the current channel (false again when the channel ends).
    bool hasAnswered() const { return m_HasAnswered; }
    // The channel is open, a prompt answer is late and the daemon has sent
    // nothing since its question. False again at its next message, or when
    // the channel ends.
    bool isSilent() const;
    // Ready and not silent: the daemon answers.
    bool isAnswering() const { return isReady() && !isSilent(); }
    // block(true) once the daemon has answered a question asked now on the
    // current channel (the interface's default configuration), with no
    // silence between: it has read all that was sent before (an answer to
    // a question, a subscription). block(false), on a later turn, when the
    // channel closes first or none is open; and when the daemon fell silent
    // before the answer, told when the silence ends (what was sent before
    // may have been dropped: send it again, and ask again).
    void whenCaughtUp(std::function<void(bool caughtUp)> block);

    // Called at every ready; now (on a later turn) as well when ready.
    template <class F>
    ReadySignal::SlotPtr waitForReady(F &&callback)
    {
        auto slot = m_ReadySignal.subscribe(std::forward<F>(callback));
        if (isConnected() && isReady())
            slot->fireAsync(nullptr);
        return slot;
    }
    // Called at every loss of the channel; on a later turn as well when not connected.
    template <class F>
    ReadySignal::SlotPtr waitForDisconnect(F &&callback)
    {
        auto slot = m_ChannelClosedSignal.subscribe(std::forward<F>(callback));
        if (!isConnected())
            slot->fireAsync(nullptr);
        return slot;
    }
    // Called on a later turn after each change of what the connection
    // state says (isAskingAgent(), agentError(), isConnected(), hasAnswered(),
    // isReady(), isSilent(), error()): the agent asked, its answer or its
    // silence, the channel opened, answered, ready, silent, heard again,
    // closed.
    template <class F>
    ReadySignal::SlotPtr subscribeToConnectionState(F &&callback)
    {
        return m_StateSignal.subscribe(std::forward<F>(callback));
    }
    // Called with the application whose configuration changed; once on a
    // later turn with 1 whatever the state.
    template <class F>
    ConfigChangedSignal::SlotPtr waitForConfigApdate(F &&callback)
    {
        auto slot = m_ConfigChangedSignal.subscribe(std::forward<F>(callback));
        slot->fireAsync(1);
        return slot;
    }

    // Drops the ready subscribers, closes the channel, then drops the closed,
    // configuration and state subscribers. The client connects again 1 s later.
    void disconnect();

    // root, macSentra, macFirewall, gated, scanEngine, fileCheck, hqAgent,
    // update, macGUIScanner, macMediaMonitor.
    std::vector<std::shared_ptr<KRComponent>> components() const;
    // The proxy of an application, or null.
    std::shared_ptr<KRComponent> objectAtIndexedSubscript(int application) const;
    std::shared_ptr<KRComponent> operator[](int application) const { return objectAtIndexedSubscript(application); }

    const std::shared_ptr<KRRoot> &root() const { return m_Root; }
    const std::shared_ptr<KRMacSentra> &macSentra() const { return m_MacSentra; }
    const std::shared_ptr<KRMacFirewall> &macFirewall() const { return m_MacFirewall; }
    const std::shared_ptr<KRGateD> &gated() const { return m_Gated; }
    const std::shared_ptr<KRScanEngine> &scanEngine() const { return m_ScanEngine; }
    const std::shared_ptr<KRFCheck> &fileCheck() const { return m_FileCheck; }
    const std::shared_ptr<KRHqAgent> &hqAgent() const { return m_HqAgent; }
    const std::shared_ptr<KRUpdate> &update() const { return m_Update; }
    const std::shared_ptr<KRMacGUIScanner> &macGUIScanner() const { return m_MacGUIScanner; }
    const std::shared_ptr<KRMacMediaMonitor> &macMediaMonitor() const { return m_MacMediaMonitor; }
    const std::shared_ptr<KRUpdateProcessPro> &updateProcess() const { return m_UpdateProcess; }

    // Whether the interface may offer the action now.
    bool canStartSentraGuard() const;
    bool canStopSentraGuard() const;
    bool canStartSentraGate() const;
    bool canStopSentraGate() const;
    bool canStartFirewall() const;
    bool canStopFirewall() const;
    bool canStartUpdate() const;
    bool canStartScan() const;

    // Requests. Privileged ones without a token argument carry the cached
    // token of their right (configuration or administrator), if any.
    void getScanEngineSocket(KRSocketPathBlock block);
    // As root (uid 0) when rights are given, else as this process's user.
    void getFileCheckSocketUsingRights(const KRAdminRights *rights, KRSocketPathBlock block);
    // The block stays registered while it returns true.
    void getDefaultConfigFor(int application, KRConfigBlock block);
    void setConfig(const google::protobuf::Message &config, int application, KRCompletion block);
    void setConfig(const google::protobuf::Message &config, int application, const std::optional<QByteArray> &token,
                   KRCompletion block);
    // Change the camera and microphone monitor's cached configuration and
    // send it; a refused change is undone in the proxy.
    void setCameraAccessProtection(bool enabled, KRCompletion block);
    void setMicrophoneAccessProtection(bool enabled, KRCompletion block);
    void addToCameraWhitelistAppPath(const QString &path, KRCompletion block);
    void addToMicrophoneWhitelistAppPath(const QString &path, KRCompletion block);
    void startMacSentra(KRCompletion block);
    void stopMacSentra(KRCompletion block);
    void stopMacSentraUsingToken(const std::optional<QByteArray> &token, KRCompletion block);
    void startGateD(KRCompletion block);
    void stopGateD(KRCompletion block);
    void stopGateDUsingToken(const std::optional<QByteArray> &token, KRCompletion block);
    void getCertificate(KRCertificateBlock block);
    void startMacFirewall(KRCompletion block);
    void stopMacFirewall(KRCompletion block);
    void stopMacFirewallUsingToken(const std::optional<QByteArray> &token, KRCompletion block);
    void connectToHqServerWithData(const vk::HQConnection &data, KRCompletion block);
    void connectToHqServerWithData(const vk::HQConnection &data, const std::optional<QByteArray> &token,
                                   KRCompletion block);
    void disconnectFromHqServer(KRCompletion block);
    void disconnectFromHqServerUsingToken(const std::optional<QByteArray> &token, KRCompletion block);
    void startUpdate(KRCompletion block);
    void stopUpdate(KRCompletion block);
    void checkToken(const QByteArray &token, KRCheckTokenBlock block);
    void revokeToken(const std::optional<QByteArray> &token, KRCompletion block);
    // Nothing answers it.
    void answer(const vk::RuleAction &action, const vk::Question &question);

    // Subscriptions on the current channel (nothing is sent).
    void subscribeToConfigFor(int application, KRConfigBlock block, bool retrieveLatest = false);
    void subscribeToAppInfo(KRAppInfoBlock block, int application, bool retrieveLatest = false);
    void subscribeToAppStat(KRAppStatBlock block, int application, bool retrieveLatest = false);
    void subscribeToUpdate(KRUpdateInfoBlock block, bool retrieveLatest = false);
    void subscribeToQuestion(KRQuestionBlock block, int application);
    void subscribeToNetIncident(KRNetIncidentBlock block, int application);
    void subscribeToHQMessage(KRHQMessageBlock block);

    // Rights tokens. A token of a right that is not obtained fails at once
    // with 100001; otherwise the agent issues one for this process, or the
    // request fails with KRIOErrorTimedOut after kTokenTimeout (a token that
    // comes later is revoked). An answer without a token is
    // KRIOErrorBadMessage.
    void requestTokenForRights(const KRAdminRights *rights, TokenBlock block);
    // Makes sure a token of the right is cached, then calls the block (at
    // once when one is, without asking the agent). A change of the right
    // drops and revokes the token; a failed request caches nothing.
    void withConfigRights(KRCompletion block);
    void withAdministratorRights(KRCompletion block);
    // The cached tokens (for the requests above).
    const std::optional<QByteArray> &configRightsToken() const { return m_ConfigRights.token; }
    const std::optional<QByteArray> &defaultRightsToken() const { return m_DefaultRights.token; }

private:
    enum class State { Asking, Ready, Waiting };
    enum class Right { Config, Default };

    // One right's token: the cache, the request in flight and its waiters.
    struct TokenCache
    {
        std::shared_ptr<KRAdminRights> rights;
        std::optional<QByteArray> token;
        bool requesting = false;
        std::optional<QByteArray> requestForm; // the right's external form asked with
        bool requestInvalidated = false;
        std::vector<KRCompletion> waiters;
    };

    explicit KRConfigD(Environment environment);
    void start();

    QString logUUID() const;
    void _connectToPublicChannelIfNeeded();
    void askAgent();
    // channels: how many channels had opened when the question was asked.
    void didReceiveSocketPath(quint64 question, quint64 channels, const KRErrorOpt &error,
                              const std::optional<QString> &path);
    void scheduleAttempt();
    void _subscribe();
    void channelDidClose();
    void agentDidTerminate();
    void becomeReady();
    // The daemon's first answer on the current channel makes it ready on a later turn.
    void didAnswer();
    void unsubscribeChannelSlots();
    // The answers awaited on the channel, and the probe.
    void startWatchingChannel();
    void stopWatchingChannel();
    // Asks the daemon for its own default configuration; the answer to await.
    std::optional<KRAnswerWatch::Answer> probe();
    // A configuration the daemon sent (tag, application): what it answers.
    void configReceived(int tag, int application);
    void didHear();
    // The daemon fell silent; it spoke again: what it may have dropped is
    // sent again on the same channel.
    void didFallSilent();
    void didSpeakAgain();
    // Awaits the configuration notification of each subscription not awaited.
    void awaitConfigSubscriptions();
    // Sends a prompt request, remembered to be asked again after a silence.
    void sendPrompt(const std::shared_ptr<KRConfigDChannel> &channel, KRAnswerWatch::Answer answer,
                    std::function<void(KRConfigDChannel &)> send);
    // Ends whenCaughtUp()'s questions: block(false) on a later turn.
    void failCatchUps();
    // Registers block on the channel with registerBlock (which returns the
    // registration) and awaits its answer for the tag's limit: unanswered
    // then, the registration is dropped and timedOut(block) completes the
    // caller.
    // How the request answered with the tag is awaited: its limit, and
    // whether the daemon answers it promptly or after work of its own.
    struct RequestWait
    {
        double limit;
        KRAnswerWatch::Kind kind;
    };
    static RequestWait requestWait(int tag);
    template <class... Args, class Register, class TimedOut>
    KRAnswerWatch::Answer awaitAnswer(const std::shared_ptr<KRConfigDChannel> &channel, int tag, std::function<void(Args...)> block,
                     Register registerBlock, TimedOut timedOut);
    void agentDidNotAnswer(quint64 question);
    void stateDidChange() { m_StateSignal.fireAsync(nullptr); }

    // The open channel, or null.
    std::shared_ptr<KRConfigDChannel> connectedChannel() const;
    static void completeLater(KRCompletion block, const KRError &error);
    // A request answered by an error alone: registers the block on the
    // answer's tag, then sends; not connected: the block gets 100057 later.
    void sendErrorRequest(int tag, KRCompletion block, const std::function<void(KRConfigDChannel &)> &send);
    static KRError notConnectedError();
    KRAnswerWatch::Answer registerConfigRequest(const std::shared_ptr<KRConfigDChannel> &channel, int tag,
                                                int application, KRConfigBlock block);
    void sendMediaMonitorChange(const std::function<std::function<void()>(vk::MacMediaMonitorConfig &)> &change,
                                KRCompletion block);
    void finishMediaMonitorChange(quint64 change, const KRErrorOpt &error);

    TokenCache &cache(Right right) { return right == Right::Config ? m_ConfigRights : m_DefaultRights; }
    void withRights(Right right, KRCompletion block);
    void rightsDidChange(Right right);

    Environment m_Environment;
    std::shared_ptr<KRConfigDChannel> m_PublicChannel;
    TokenCache m_ConfigRights;
    TokenCache m_DefaultRights;
    ReadySignal m_ChannelClosedSignal;
    ReadySignal m_ReadySignal;
    ReadySignal m_StateSignal;
    bool m_IsReady = false;
    State m_State = State::Waiting;
    std::shared_ptr<KRSignalSlotBase> m_PublicChanelClosedSlot;
    std::shared_ptr<KRSignalSlotBase> m_VelkaAgentDisconnectedSlot;
    ConfigChangedSignal m_ConfigChangedSignal;
    KRErrorOpt m_Error;
    KRErrorOpt m_AgentError;
    bool m_HasAnswered = false;
    std::shared_ptr<KRUpdateProcessPro> m_UpdateProcess;
    std::shared_ptr<KRRoot> m_Root;
    std::shared_ptr<KRMacSentra> m_MacSentra;
    std::shared_ptr<KRMacFirewall> m_MacFirewall;
    std::shared_ptr<KRGateD> m_Gated;
    std::shared_ptr<KRScanEngine> m_ScanEngine;
    std::shared_ptr<KRFCheck> m_FileCheck;
    std::shared_ptr<KRHqAgent> m_HqAgent;
    std::shared_ptr<KRUpdate> m_Update;
    std::shared_ptr<KRMacGUIScanner> m_MacGUIScanner;
    std::shared_ptr<KRMacMediaMonitor> m_MacMediaMonitor;
    std::shared_ptr<KRTimer> m_RetryTimer;
    bool m_AgentAsked = false; // a question for the socket awaits its answer
    quint64 m_AgentQuestion = 0; // the latest
    quint64 m_ChannelsOpened = 0;
    std::shared_ptr<KRTimer> m_AgentTimer;
    std::shared_ptr<KRSignalSlotBase> m_ReceivedSlot;
    std::shared_ptr<KRSignalSlotBase> m_ConfigsReceivedSlot;
    // The answers awaited on the current channel.
    std::unique_ptr<KRAnswerWatch> m_Watch;
    quint64 m_LastRequest = 0; // numbers the requests' answers
    // whenCaughtUp()'s questions out on the channel, oldest first; a block
    // taken (the daemon fell silent meanwhile) leaves its question out.
    struct CatchUp
    {
        quint64 number;
        std::function<void(bool)> block;
        bool silenceBetween = false;
    };
    std::deque<CatchUp> m_CatchUps;
    // The prompt requests out on the channel, and how to ask each again.
    struct PromptRequest
    {
        KRAnswerWatch::Answer answer;
        std::function<void(KRConfigDChannel &)> send;
    };
    std::vector<PromptRequest> m_PromptRequests;
    // Local changes of the camera and microphone monitor's configuration
    // awaiting the daemon's answer, oldest first, with how to undo each.
    struct MediaMonitorChange
    {
        quint64 id;
        std::function<void()> undo;
    };
    std::vector<MediaMonitorChange> m_MediaMonitorChanges;
    quint64 m_MediaMonitorChangeGeneration = 0; // of the configuration they apply to
    quint64 m_NextMediaMonitorChange = 0;
    bool m_RootWired = false;
    KRSubscriptions m_Subscriptions; // for the whole life of the client
};
