#include "UX/application/UXDeployTool.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/application/UXPopoverController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "base/KRScheduler.h"
#include "platform/KRUserDefaults.h"

#include <QCoreApplication>

// ---- UXDeployTool

UXDeployTool::~UXDeployTool() = default;

// ---- UXDeployToolPro::Services

UXDeployToolPro::Services UXDeployToolPro::Services::shared()
{
    Services services;
    services.agent = KRVelkaAgentConnection::sharedConnection();
    services.rights = KRAdminRights::serviceManagementRights();
    services.installer = UXAgentInstaller::systemInstaller();
    services.core = UXCoreServices::shared();
    services.bundlePath = QCoreApplication::applicationFilePath();
    services.bundleVersion = KR::version();
    return services;
}

// ---- UXDeployToolPro

std::shared_ptr<UXDeployToolPro> UXDeployToolPro::create(Services services, std::shared_ptr<UXConfigPro> config,
                                                         std::shared_ptr<UXPersistentData> persistentData)
{
    return std::make_shared<UXDeployToolPro>(Private(), std::move(services), std::move(config),
                                             std::move(persistentData));
}

const std::shared_ptr<UXDeployToolPro> &UXDeployToolPro::sharedTool()
{
    // Never destroyed: it serves until the process ends.
    static const auto *shared = new std::shared_ptr<UXDeployToolPro>(
        create(Services::shared(), UXConfigPro::create(), std::make_shared<UXPersistentData>()));
    return *shared;
}

UXDeployToolPro::UXDeployToolPro(Private, Services services, std::shared_ptr<UXConfigPro> config,
                                 std::shared_ptr<UXPersistentData> persistentData)
    : m_Services(std::move(services)), m_Config(std::move(config)), m_PersistentData(std::move(persistentData))
{
    Q_ASSERT_X(m_Services.agent && m_Services.rights && m_Services.installer, "UXDeployToolPro",
               "the deploy tool needs the agent, the right and an installer");
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

UXDeployToolPro::~UXDeployToolPro()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString UXDeployToolPro::logUUID() const
{
    return KRLogUUID("UXDeployToolPro", this);
}

void UXDeployToolPro::terminate()
{
    // An installation cut short gives its right back.
    if (m_Installing) {
        m_Installing = false;
        m_Services.rights->discard();
    }
    ++m_Generation;
    ++m_Road;
    m_Watching = false;
    m_Popover.reset();
    m_Block = nullptr;
    m_TerminationSlot.clear();
    m_CoreSlot.clear();
    m_ConfigDStateSlot.clear();
}

void UXDeployToolPro::getCoreForPopover(std::shared_ptr<UXPopoverController> popover, UXCorePro::CoreBlock block)
{
    // A road taken again (after a failure) starts afresh.
    if (m_Installing) {
        m_Installing = false;
        m_Services.rights->discard();
    }
    m_Started = true;
    m_Failed = false;
    m_Failure.reset();
    m_AgentMissing = false;
    m_Watching = false;
    m_AgentError.reset();
    m_Progress.installerUnavailable.reset();
    m_StatusDue = false;
    m_CoreRequested = false;
    m_StaleAgentError = false;
    m_Delivered = false;
    m_CoreSlot.clear();
    m_ConfigDStateSlot.clear();
    m_Popover = std::move(popover);
    m_Block = std::move(block);
    // On screen at once, whatever the agent and the daemons do: the status
    // item (or the popover's window) with the deploy page.
    if (m_Popover)
        m_Popover->setVisible(true);
    updateState(true);
    const quint64 road = ++m_Road;
    KRScheduler::current().post(kStatusDelay, KR::whileAlive(this, [road](const auto &self) {
        if (road != self->m_Road)
            return;
        self->m_StatusDue = true;
        self->updateState();
    }));
    checkAgent(true);
}

void UXDeployToolPro::checkAgent(bool announced)
{
    checkVersion(announced, KR::whileAlive(this, [](const auto &self, bool needed) { self->agentChecked(needed); }));
}

void UXDeployToolPro::agentChecked(bool needed)
{
    if (m_Watching) {
        if (m_AgentMissing) {
            watchForAgent();
            return;
        }
        // It came: the road goes on from its answer.
        KR_LOG_INFO(QStringLiteral("%1: the privileged agent answers now").arg(logUUID()));
        m_Watching = false;
        m_Failed = false;
        m_Failure.reset();
        m_Progress.installerUnavailable.reset();
    }
    if (!needed) {
        requestCore();
        return;
    }
    if (m_AgentMissing) {
        const QString why = m_AgentError ? m_AgentError->localizedDescription() : QString();
        m_Progress.installerUnavailable = m_Services.installer->unavailability();
        if (m_Progress.installerUnavailable) {
            KR_LOG_ERROR(QStringLiteral("%1: the privileged agent cannot be reached (%2) and cannot be installed: %3; "
                                        "waiting for it to start")
                             .arg(logUUID(), why, m_Progress.installerUnavailable->localizedDescription()));
            watchForAgent();
            return;
        }
        KR_LOG_INFO(QStringLiteral("%1: the privileged agent cannot be reached (%2): installing it").arg(logUUID(), why));
    }
    deploy(KR::whileAlive(this, [](const auto &self, const KRErrorOpt &error) {
        if (!error) {
            self->requestCore();
            return;
        }
        self->fail(*error);
        // Whatever stopped its installation, a missing agent that starts
        // otherwise is taken up.
        if (self->m_AgentMissing)
            self->watchForAgent();
    }));
}

void UXDeployToolPro::watchForAgent()
{
    m_Watching = true;
    updateState();
    const quint64 road = m_Road;
    KRScheduler::current().post(kAgentWatchDelay, KR::whileAlive(this, [road](const auto &self) {
        if (road == self->m_Road && self->m_Watching)
            self->checkAgent(false);
    }));
}

KRErrorOpt UXDeployToolPro::reason() const
{
    switch (m_State) {
    case UXDeployState::InstallFailed:
        return m_Failure;
    case UXDeployState::AgentMissing:
        return m_Progress.installerUnavailable;
    default:
        return std::nullopt;
    }
}

void UXDeployToolPro::setProgress(UXDeployToolState state, int attempt, int attempts)
{
    m_Progress.state = state;
    m_Progress.attempt = attempt;
    m_Progress.attempts = attempts;
    if (state != UXDeployToolState::Failed)
        m_Progress.error.reset();
    progressDidChange.fire();
}

void UXDeployToolPro::requestCore()
{
    m_CoreRequested = true;
    m_CoreSlot.clear();
    m_ConfigDStateSlot.clear();
    setProgress(UXDeployToolState::RequestingCore);
    // What holds the core up is what the client of the daemon reports. The
    // agent has just answered this road: what the client heard of it before
    // is stale until the client asks again.
    if (const auto &configD = m_Services.core.configD) {
        m_StaleAgentError = configD->agentError().has_value();
        m_ConfigDStateSlot += configD->subscribeToConnectionState(KR::whileAlive(this, [](const auto &self) {
            self->m_StaleAgentError = false;
            self->updateState();
        }));
    }
    m_CoreSlot += UXCorePro::get(m_Config, m_PersistentData, m_Services.core,
                                 KR::whileAlive(this, [popover = m_Popover, block = m_Block](
                                         const auto &self, const UXCorePro::Ptr &core) {
                                     self->m_Delivered = true;
                                     self->m_ConfigDStateSlot.clear();
                                     if (self->m_Progress.state != UXDeployToolState::Done)
                                         self->setProgress(UXDeployToolState::Done);
                                     if (popover) {
                                         popover->setVisible(true);
                                         popover->setCore(core);
                                     }
                                     self->updateState();
                                     if (block)
                                         block(core);
                                 }));
    updateState();
}

void UXDeployToolPro::fail(const KRError &failure)
{
    // An older agent was to be updated: the screens say so.
    KRError error = failure;
    if (!m_AgentMissing && m_Progress.agentVersion) {
        QVariantMap info = error.userInfo();
        info.insert(UXInstallAgentVersionKey, *m_Progress.agentVersion);
        error = KRError(error.domain(), error.code(), info);
    }
    m_Failed = true;
    m_Failure = error;
    m_Progress.error = error;
    setProgress(UXDeployToolState::Failed);
    // The administrator's choice is no error of the program.
    if (UXInstallFailureOf(error) == UXInstallFailure::Canceled)
        KR_LOG_INFO(QStringLiteral("%1: the installation of the privileged agent was cancelled").arg(logUUID()));
    else
        KR_LOG_ERROR(QStringLiteral("%1: the privileged agent could not be installed: %2").arg(logUUID(), error.description()));
    updateState(true);
    if (m_Services.showFatalError)
        m_Services.showFatalError(error);
}

void UXDeployToolPro::updateState(bool announce)
{
    const UXDeployState state = currentState();
    if (state == m_State && !announce)
        return;
    m_State = state;
    if (m_Services.showState)
        m_Services.showState(state);
    if (m_Progress.says != state) {
        m_Progress.says = state;
        progressDidChange.fire();
    }
}

UXDeployState UXDeployToolPro::currentState() const
{
    if (m_Failed)
        return UXDeployState::InstallFailed;
    if (m_Installing)
        return UXDeployState::Installing;
    if (m_Delivered)
        return UXDeployState::Done;
    // Known at once: nothing to wait for.
    if (m_Watching)
        return UXDeployState::AgentMissing;
    if (!m_StatusDue)
        return UXDeployState::Connecting;
    // No version after the first second: an agent that does not answer (a
    // missing one has been found missing by then).
    if (!m_CoreRequested)
        return UXDeployState::AgentNotAnswering;
    return configDState();
}

bool UXIsSuiteAbsence(UXDeployState state)
{
    switch (state) {
    case UXDeployState::AgentMissing:
    case UXDeployState::AgentNotAnswering:
    case UXDeployState::ConfigDNotRunning:
    case UXDeployState::ConfigDNotAnswering:
        return true;
    default:
        return false;
    }
}

UXDeployState UXConfigDClientState(const KRConfigD &configD, UXDeployState before, UXDeployState broken)
{
    // Asked again after a failure: what that failure said still holds.
    if (configD.isAskingAgent())
        return UXIsSuiteAbsence(before) ? before : UXDeployState::Connecting;
    if (const KRErrorOpt &agentError = configD.agentError()) {
        if (KRIsAgentUnreachableError(agentError))
            return UXDeployState::AgentMissing;
        if (agentError->domain() == KRIOErrorDomain)
            return UXDeployState::AgentNotAnswering;
        // The agent knows of no daemon to name.
        return UXDeployState::ConfigDNotRunning;
    }
    if (configD.isConnected())
        return configD.hasAnswered() ? UXDeployState::Connecting : UXDeployState::ConfigDNotAnswering;
    const KRErrorOpt &error = configD.error();
    return error && error->is(KRPOSIXErrorDomain, KRErrorNotConnected) ? UXDeployState::ConfigDNotRunning : broken;
}

UXDeployState UXDeployToolPro::configDState() const
{
    const auto &configD = m_Services.core.configD;
    if (!configD || configD->isReady())
        return UXDeployState::Connecting;
    if (m_StaleAgentError && configD->agentError() && !configD->isAskingAgent())
        return UXDeployState::Connecting;
    return UXConfigDClientState(*configD, m_State, UXDeployState::ConfigDNotAnswering);
}

void UXDeployToolPro::_deployIfNeeded(std::function<void(bool needed)> completion)
{
    checkVersion(true, std::move(completion));
}

void UXDeployToolPro::checkVersion(bool announced, std::function<void(bool needed)> completion)
{
    const quint64 generation = ++m_Generation;
    if (announced)
        setProgress(UXDeployToolState::Checking);
    // Whichever comes first, the reply or the end of the connection, decides.
    auto decided = std::make_shared<bool>(false);

    m_TerminationSlot.clear();
    m_TerminationSlot += m_Services.agent->subscribeForTermination(KR::whileAlive(this, [generation, decided, announced,
                                                                                         completion](const auto &self) {
        if (*decided || generation != self->m_Generation)
            return;
        *decided = true;
        KR_LOG_DEBUG(QStringLiteral("%1: reconnecting to %2").arg(self->logUUID(), KRVelkaAgentServiceName));
        self->checkVersionLater(generation, announced, completion);
    }));

    m_Services.agent->getVersionWithReply(KR::whileAlive(this, [generation, decided, announced, completion](
            const auto &self, const KRErrorOpt &error, const std::optional<QString> &text) {
        if (*decided || generation != self->m_Generation)
            return;
        // Left unanswered (its client gave the question up): the agent is
        // there and is asked again; nothing is installed over it.
        if (KRAgentTokenReply::isNotAnsweringError(error)) {
            *decided = true;
            self->checkVersionLater(generation, announced, completion);
            return;
        }
        // A reply that failed because a live connection broke comes before
        // the connection's end, which then restarts the check instead; any
        // other reply (an agent that cannot be reached at all included)
        // decides now.
        const bool broken = error && error->domain() == KRIOErrorDomain;
        if (!broken) {
            *decided = true;
            self->m_TerminationSlot.clear();
        }
        // Decided on a later turn: the reply may come inside the request.
        KRScheduler::current().post(0, KR::whileAlive(self, [generation, decided, broken, error, text, completion](
                const auto &self) {
            if (generation != self->m_Generation)
                return;
            if (error) {
                if (broken) {
                    if (*decided)
                        return;
                    *decided = true;
                    self->m_TerminationSlot.clear();
                }
                KR_LOG_DEBUG(QStringLiteral("%1<%2>: %3").arg(self->logUUID(), QStringLiteral("getVersionWithReply"),
                                                                error->description()));
            }
            // Missing: nothing to ask. An agent that answers with an error is
            // there, and is installed again.
            self->m_AgentError = error;
            self->m_AgentMissing = KRIsAgentUnreachableError(error);
            self->m_Progress.agentMissing = self->m_AgentMissing;
            self->m_Progress.agentVersion = text;
            self->m_Progress.bundleVersion = self->m_Services.bundleVersion;
            if (!text) {
                completion(true);
                return;
            }
            const std::optional<KRVelkaVersion> agentVersion = KRVelkaVersion::create(*text);
            const std::optional<KRVelkaVersion> &bundleVersion = self->m_Services.bundleVersion;
            KR_LOG_DEBUG(QStringLiteral("%1: Bundle version => %2")
                             .arg(self->logUUID(), bundleVersion ? bundleVersion->description() : QStringLiteral("(null)")));
            KR_LOG_DEBUG(QStringLiteral("%1: Agent version => %2")
                             .arg(self->logUUID(), agentVersion ? agentVersion->description() : QStringLiteral("(null)")));
            completion(agentVersion && bundleVersion && agentVersion->isLessThan(&*bundleVersion));
        }));
    }));
}

void UXDeployToolPro::checkVersionLater(quint64 generation, bool announced,
                                        std::function<void(bool needed)> completion)
{
    m_TerminationSlot.clear();
    KRScheduler::current().post(kVersionRetryDelay, KR::whileAlive(this, [generation, announced,
                                                                     completion = std::move(completion)](
            const auto &self) {
        if (generation == self->m_Generation)
            self->checkVersion(announced, completion);
    }));
}

void UXDeployToolPro::deploy(KRCompletion completion)
{
    // What the installation needs is looked for before anyone is asked for
    // anything. The installer's own dialog (pkexec) asks the administrator:
    // no right is asked of the agent first, missing or older; the agent
    // grants one for the deployment.
    if (const KRErrorOpt lack = m_Services.installer->unavailability()) {
        KRScheduler::current().post(0, [completion, lack] { completion(lack); });
        return;
    }
    m_Installing = true;
    updateState();
    std::weak_ptr<UXDeployToolPro> weak = weak_from_this();
    install([weak, completion](const KRErrorOpt &error) {
        if (auto self = weak.lock())
            self->m_Installing = false;
        completion(error);
    });
}

void UXDeployToolPro::install(KRCompletion completion)
{
    const quint64 generation = m_Generation;
    setProgress(UXDeployToolState::Installing, 1, kInstallAttempts);
    // Once per road: each run of the installer is a new authorization.
    m_Services.installer->installAgent(
        KRVelkaAgentServiceName, *m_Services.rights,
        KR::whileAlive(this, [generation, completion](const auto &self, const KRErrorOpt &error) {
            if (generation != self->m_Generation)
                return;
            if (!error) {
                self->_invokeDeployProcess(completion);
                return;
            }
            // Not tried again: the right goes back, if one is held.
            self->m_Services.rights->discard();
            completion(error);
        }));
}

void UXDeployToolPro::_invokeDeployProcess(KRCompletion completion)
{
    m_DeployCounter = kDeployAttempts;
    _tryInvokeDeployProcess(std::move(completion));
}

void UXDeployToolPro::_tryInvokeDeployProcess(KRCompletion completion)
{
    setProgress(UXDeployToolState::Deploying, kDeployAttempts - m_DeployCounter + 1, kDeployAttempts);
    const quint64 generation = m_Generation;
    // Held since before the installation, or asked of the agent just
    // installed, which may not listen yet, or listen and not answer until
    // its time-out: asked on the right's worker, never on the loop.
    if (m_Services.rights->isObtained()) {
        deployBundle(generation, std::move(completion));
        return;
    }
    m_Services.rights->obtain(1, KR::whileAlive(this, [generation, completion](const auto &self, int status) {
        const std::shared_ptr<KRAdminRights> &rights = self->m_Services.rights;
        if (generation != self->m_Generation) {
            // Cut short meanwhile: a right that came for nobody goes back.
            if (status == KRAuthoritySuccess && !self->m_Installing)
                rights->discard();
            return;
        }
        if (status == KRAuthoritySuccess && rights->isObtained()) {
            self->deployBundle(generation, completion);
            return;
        }
        if (status != KRAuthoritySuccess && status != KRAuthorityUnavailable) {
            completion(UXInstallRefusal(status == KRAuthorityCanceled));
            return;
        }
        // The agent could not be asked (not listening yet, or not answering).
        self->deploymentFailed(generation,
                               KRError::posix(KRErrorNotConnected, {{KRLocalizedDescriptionKey,
                                                                     QStringLiteral("the privileged agent cannot be reached")}}),
                               completion);
    }));
}

void UXDeployToolPro::deployBundle(quint64 generation, KRCompletion completion)
{
    std::weak_ptr<UXDeployToolPro> weak = weak_from_this();
    const QByteArray rights = m_Services.rights->externalForm().value_or(QByteArray());
    m_Services.agent->deployBundleAtPath(
        m_Services.bundlePath, false, rights,
        [weak, generation, completion](const KRErrorOpt &error, const std::optional<QString> &) {
            // The reply may come inside the request: go on on a later turn.
            KRScheduler::current().post(0, KR::whileAlive(weak, [generation, error, completion](const auto &self) {
                if (generation != self->m_Generation)
                    return;
                if (!error) {
                    // Nothing more needs the administrator's right.
                    self->m_Services.rights->discard();
                    completion(std::nullopt);
                    return;
                }
                self->deploymentFailed(generation, *error, completion);
            }));
        });
}

void UXDeployToolPro::deploymentFailed(quint64 generation, const KRError &error, KRCompletion completion)
{
    if (--m_DeployCounter > 0) {
        KRScheduler::current().post(kDeployRetryDelay, KR::whileAlive(this, [generation, completion](const auto &self) {
            if (generation == self->m_Generation)
                self->_tryInvokeDeployProcess(completion);
        }));
        return;
    }
    cleanUp();
    completion(error);
}

void UXDeployToolPro::cleanUp()
{
    const std::shared_ptr<KRAdminRights> rights = m_Services.rights;
    const QString tag = logUUID();
    m_Services.agent->removeWithRights(rights->externalForm().value_or(QByteArray()), [rights, tag](const KRErrorOpt &error) {
        // Replies come on the main thread; the right is dropped there.
        KRScheduler::current().post(0, [rights, tag, error] {
            if (error)
                KR_LOG_DEBUG(QStringLiteral("%1: clean failed: %2").arg(tag, error->description()));
            else
                KR_LOG_DEBUG(QStringLiteral("%1: cleaned").arg(tag));
            rights->discard();
        });
    });
}
