// UXDeployToolPro: the start-up road. It shows the status item (or the
// popover's window) at once, asks the privileged agent for its version;
// when the agent cannot be reached, answers with an error or is older than
// the program, it installs the agent's service (UXAgentInstaller) and has
// the agent deploy the program; then it requests cores (UXCorePro::get) and
// hands each core to the popover controller and the caller.
//
//   auto tool = UXDeployToolPro::create(services, config, persistentData);
//   tool->getCoreForPopover(popover, [this](const UXCorePro::Ptr &core) { coreArrived(core); });
//
// | version check                  | then                                           |
// |--------------------------------|------------------------------------------------|
// | agent as new as the program    | cores requested                                |
// | or newer, or unparsable        |                                                |
// | agent older, or answering with | installation: the installer's own dialog asks; |
// | an error                       | without an installer: failed at once, said why |
// | agent cannot be reached        | installation: the installer's own dialog asks; |
// | (missing)                      | without an installer (unavailability()): no    |
// |                                | installation, the agent asked again every      |
// |                                | kAgentWatchDelay until it answers              |
// | connection ends before reply   | check again after kVersionRetryDelay           |
// | (a live connection broke, or   |                                                |
// | its answer could not be read)  |                                                |
// | no answer within kStatusDelay  | the agent does not answer: nothing installed,  |
// |                                | the answer still awaited; given up by the      |
// |                                | agent's client (its time limit), asked again   |
// |                                | after kVersionRetryDelay                       |
//
// What the road knows is its state() (UXDeployState), told to
// Services::showState at every change: "connecting" in the first
// kStatusDelay, then what holds up the core (the agent missing or not
// answering, the configuration daemon not running or not answering, as its
// client reports them), "installing" while installing, whatever the time;
// reason() is the error behind it. Step by step (checking, installing
// attempt n of m, ...) it is progress(), for the deployment window, which
// carries the state as well.
//
// Installation: what the installer needs is looked for first
// (unavailability(): a missing or refused helper ends it before anything is
// asked); the installer asks the administrator itself (its own dialog), for
// a missing agent and an older one alike. One installation per road (each is
// a new authorization: a failure is told, and opening the program again
// tries again); then up to kDeployAttempts deployments kDeployRetryDelay apart, each one
// asking the (new) agent for the right while it does not hold it (on the
// right's worker: an agent that accepts and does not answer holds an
// attempt until its time-out, never the loop); after
// the last failed deployment the agent is asked to remove what it
// installed. The right is discarded when the installation ends, whichever
// way. A failure ends the road (an older agent's version goes with its
// error: UXInstallAgentVersionKey): the error is logged and shown
// (Services::showFatalError); no core. After a failed installation of a
// missing agent the agent is still asked for every kAgentWatchDelay, and
// the road goes on once it answers.
//
// An agent that cannot be reached at all is missing (isAgentMissing()).
// getCoreForPopover() may be called again after a failure or while the
// agent is missing or does not answer: the road starts afresh.
//
// Every wait is a timer of the scheduler. Main thread only.
#pragma once

#include "KR/configd/KRVelkaVersion.h"
#include "base/KRError.h"
#include "base/KRSignal.h"
#include "UX/application/UXCore.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class KRAdminRights;
class KRConfigD;
class KRVelkaAgentConnection;
class UXAgentInstaller;
class UXConfigPro;
class UXPersistentData;
class UXPopoverController;

// What the start-up road knows, as the deploy page says it.
enum class UXDeployState {
    Connecting,          // the first kStatusDelay: the agent asked, the configuration daemon awaited
    Installing,          // the agent's service installed, the program deployed
    AgentMissing,        // no agent can be reached (nothing listens, or not the expected one), and
                         // none is installed: awaited
    AgentNotAnswering,   // an agent is reached; its answer does not come or cannot be read
    ConfigDNotRunning,   // the configuration daemon's socket does not open
    ConfigDNotAnswering, // the daemon takes the channel; its answer does not come or cannot be read
    InstallFailed,       // the installation failed or was cancelled (failure())
    Done,                // a core was handed over
};

// Whether the state says the suite is away: the agent or the
// configuration daemon missing or not answering.
bool UXIsSuiteAbsence(UXDeployState state);

// What the configuration daemon's client, not ready, says of the suite.
// While it asks the agent again, what was said before (before) still holds
// if it named an absence; a channel that ended for another reason than a
// refused connection says broken.
UXDeployState UXConfigDClientState(const KRConfigD &configD, UXDeployState before, UXDeployState broken);

// Where the start-up road stands, for screens that tell it.
enum class UXDeployToolState {
    Checking,       // the agent's version is asked for
    RequestingCore, // nothing (more) to install: waiting for the configuration daemon
    Installing,     // the agent's service is installed (attempt of attempts)
    Deploying,      // the agent deploys the program (attempt of attempts)
    Done,           // a core was delivered
    Failed,         // the installation failed (error)
};

struct UXDeployProgress
{
    UXDeployToolState state = UXDeployToolState::Checking;
    // What the road knows of the agent and the daemon (UXDeployToolPro::state()).
    UXDeployState says = UXDeployState::Connecting;
    // Why the agent is installed: it could not be reached, or it is older
    // (neither: it answered with an error).
    bool agentMissing = false;
    std::optional<QString> agentVersion; // as the agent reported it
    std::optional<KRVelkaVersion> bundleVersion;
    int attempt = 0; // Installing, Deploying: counting from 1
    int attempts = 0;
    KRErrorOpt error; // Failed
    // The agent missing and not installed: what the installer lacks.
    KRErrorOpt installerUnavailable;
};

class UXDeployTool
{
public:
    virtual ~UXDeployTool();
    virtual void deploy(KRCompletion completion) = 0;
    virtual void getCoreForPopover(std::shared_ptr<UXPopoverController> popover, UXCorePro::CoreBlock block) = 0;
};

class UXDeployToolPro final : public UXDeployTool, public std::enable_shared_from_this<UXDeployToolPro>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    static constexpr int kInstallAttempts = 1;
    static constexpr int kDeployAttempts = 3600;
    static constexpr double kDeployRetryDelay = 0.5;
    static constexpr double kVersionRetryDelay = 1.0;
    // How often a missing agent that is not installed is asked again.
    static constexpr double kAgentWatchDelay = 1.0;
    // How long the road only says it connects; then it says what holds it up.
    static constexpr double kStatusDelay = 1.0;
    static constexpr qint64 kRightsError = 100013;

    struct Services
    {
        std::shared_ptr<KRVelkaAgentConnection> agent;
        std::shared_ptr<KRAdminRights> rights; // service management
        std::shared_ptr<UXAgentInstaller> installer;
        UXCoreServices core;
        QString bundlePath;                           // what the agent deploys
        std::optional<KRVelkaVersion> bundleVersion;  // the program's
        std::function<void(const KRError &error)> showFatalError; // may be empty
        std::function<void(UXDeployState state)> showState;       // may be empty

        // The process's own agent client, right and installer, the shared
        // core services, this program's path and version.
        static Services shared();
    };

    static std::shared_ptr<UXDeployToolPro> create(Services services, std::shared_ptr<UXConfigPro> config,
                                                   std::shared_ptr<UXPersistentData> persistentData);
    // Made on first use from Services::shared(), a settings model over the
    // shared client and the standard defaults; kept for the process.
    static const std::shared_ptr<UXDeployToolPro> &sharedTool();

    UXDeployToolPro(Private, Services services, std::shared_ptr<UXConfigPro> config,
                    std::shared_ptr<UXPersistentData> persistentData);
    ~UXDeployToolPro() override;

    const std::shared_ptr<UXConfigPro> &config() const { return m_Config; }
    const std::shared_ptr<UXPersistentData> &persistentData() const { return m_PersistentData; }
    Services &services() { return m_Services; }

    void deploy(KRCompletion completion) override;
    void getCoreForPopover(std::shared_ptr<UXPopoverController> popover, UXCorePro::CoreBlock block) override;

    // The steps, for tests.
    void _deployIfNeeded(std::function<void(bool needed)> completion);
    void _invokeDeployProcess(KRCompletion completion);

    bool isFailed() const { return m_Failed; }
    // The last version check found no agent to ask: it is not installed,
    // not running, or not the expected one.
    bool isAgentMissing() const { return m_AgentMissing; }
    // The version check has not been decided, or the agent is missing and
    // awaited: no core requested, nothing installed.
    bool isWaitingForAgent() const { return m_Started && !m_Failed && !m_CoreRequested && !m_Installing; }
    UXDeployState state() const { return m_State; }
    // The error the road ended with.
    const KRErrorOpt &failure() const { return m_Failure; }
    // The error behind state(): the failure (InstallFailed), or why a
    // missing agent is not installed (AgentMissing); none otherwise.
    KRErrorOpt reason() const;
    // Deployment attempts left (after a failed one: before the next).
    int deployAttemptsLeft() const { return m_DeployCounter; }
    // Where the road stands; progressDidChange fires at each step and at
    // each change of state().
    const UXDeployProgress &progress() const { return m_Progress; }
    KRSignal<> progressDidChange;
    // Ends the core deliveries and any pending check or attempt.
    void terminate();

private:
    QString logUUID() const;
    // One version check of the road; announced: told as a step of the progress.
    void checkAgent(bool announced);
    void checkVersion(bool announced, std::function<void(bool needed)> completion);
    // The check of that generation decided to ask again: it does after
    // kVersionRetryDelay, unless another check began meanwhile.
    void checkVersionLater(quint64 generation, bool announced, std::function<void(bool needed)> completion);
    void agentChecked(bool needed);
    // The agent is asked again after kAgentWatchDelay.
    void watchForAgent();
    void requestCore();
    void install(KRCompletion completion);
    void _tryInvokeDeployProcess(KRCompletion completion);
    // One deployment with the right held.
    void deployBundle(quint64 generation, KRCompletion completion);
    void deploymentFailed(quint64 generation, const KRError &error, KRCompletion completion);
    void cleanUp();
    void fail(const KRError &failure);
    // Works the state out again; tells it when it changed, or always.
    void updateState(bool announce = false);
    UXDeployState currentState() const;
    UXDeployState configDState() const;
    void setProgress(UXDeployToolState state, int attempt = 0, int attempts = 0);

    Services m_Services;
    std::shared_ptr<UXConfigPro> m_Config;
    std::shared_ptr<UXPersistentData> m_PersistentData;
    UXDeployProgress m_Progress;
    // The road's: whom the cores go to.
    std::shared_ptr<UXPopoverController> m_Popover;
    UXCorePro::CoreBlock m_Block;
    KRErrorOpt m_AgentError; // the last version check's
    KRSubscriptions m_TerminationSlot;
    KRSubscriptions m_CoreSlot;
    KRSubscriptions m_ConfigDStateSlot;
    int m_DeployCounter = 0;
    quint64 m_Generation = 0; // pending steps of an earlier check or road do nothing
    quint64 m_Road = 0;       // the status delay of an earlier road does nothing
    UXDeployState m_State = UXDeployState::Connecting;
    KRErrorOpt m_Failure;
    bool m_Started = false;
    bool m_Failed = false;
    bool m_AgentMissing = false;
    bool m_Installing = false;
    bool m_Watching = false;      // the agent missing, not (being) installed: asked again
    bool m_StatusDue = false;     // kStatusDelay has passed on this road
    bool m_CoreRequested = false;
    bool m_StaleAgentError = false; // the client's agent error predates the agent's last answer
    bool m_Delivered = false;
};
