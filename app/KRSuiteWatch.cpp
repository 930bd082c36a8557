/*
 * Every client callback here ends in changed(), which stamps m_LastChange, and the const queries
 * work out the verdict on demand from that time and the clients' present state. Three groups of
 * subscriptions feed it: the daemon's for the watch's life, the file checker's rebuilt for each
 * connection, and the agent's renewed after each break. failure() follows the chain from agent to
 * daemon to file checker and names the first gap. isSettled() adds the quiet time, unless
 * isFinal() cuts the waiting short.
 */
#include "app/KRSuiteWatch.h"

#include "KR/agent/KRVelkaAgentConnection.h"
#include "UX/text/UXErrorText.h"

#include "app/KRSuiteReport.h"
#include "KR/configd/KRComponent.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRUpdateProcess.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "base/KRScheduler.h"

#include <cerrno>

KRSuiteWatch::KRSuiteWatch(KRConfigD &configD, KRFileCheck &fileCheck, std::shared_ptr<KRVelkaAgentConnection> agent)
    : m_ConfigD(configD), m_FileCheck(fileCheck), m_Agent(std::move(agent)), m_LastChange(KRScheduler::current().now())
{
    for (const auto &component : configD.components()) {
        m_Subscriptions += component->subscribeToStateUpdate([this](auto &&...) { changed(); });
        m_Subscriptions += component->subscribeToConfigUpdate([this](auto &&...) { changed(); });
    }
    m_Subscriptions += configD.updateProcess()->subscribe([this](auto &&...) { changed(); });
    // The daemon's readiness restarts the count, so failure() speaks only of breaks since then:
    // two breaks, a readiness and one more break leave m_AgentBreaks at 1, the wording without a
    // number.
    m_Subscriptions += configD.waitForReady([this](auto &&...) {
        m_AgentReached = true;
        m_AgentBreaks = 0;
    });
    watchFileCheck();
    watchAgent();
}

// The callbacks capture a bare this, so every slot is ended here, before the members they write to
// are destroyed.
KRSuiteWatch::~KRSuiteWatch()
{
    if (m_AgentSlot)
        m_AgentSlot->unsubscribe();
    m_ConnectionSubscriptions.clear();
    m_Subscriptions.clear();
}

void KRSuiteWatch::changed()
{
    m_LastChange = KRScheduler::current().now();
}

// One readiness at a time: a connection's registries and its disconnection,
// all ended when it goes, then the next readiness.
void KRSuiteWatch::watchFileCheck()
{
    m_ConnectionSubscriptions.clear();
    m_ConnectionSubscriptions += m_FileCheck.waitForReady([this] {
        changed();
        m_ConnectionSubscriptions.clear();
        // This still tests the previous connection's registries, as the new ones are fetched
        // below; on the first readiness both are null and it is false. Returning here also leaves
        // no subscription, so later connections are not followed.
        if (unreadable())
            return; // keeps the registries that say why
        m_Threats = m_FileCheck.threatRegistry();
        m_Quarantine = m_FileCheck.quarantine();
        for (const auto &registry : {m_Threats, m_Quarantine}) {
            if (registry)
                m_ConnectionSubscriptions += registry->subscribe([this](auto &&...) { changed(); });
        }
        m_ConnectionSubscriptions += m_FileCheck.waitForDisconnect([this] {
            changed();
            watchFileCheck(); // ends this slot too, with the connection's others
        });
    });
}

// The termination signal ends each slot it fires; the next break needs a
// new one, which replaces it (the one firing is released after its call).
void KRSuiteWatch::watchAgent()
{
    // Without an agent m_AgentBreaks stays 0, and failure() falls through to the daemon's message.
    if (!m_Agent)
        return;
    m_AgentSlot = m_Agent->subscribeForTermination([this](auto &&...) {
        changed();
        // A connection that never opened fires it too, while the daemon's
        // client still waits for its answer (which then carries the error).
        if (!m_ConfigD.isAskingAgent()) {
            // Nothing sets this back to false: after one real break agentNotRunning() gives none
            // for good, and a missing socket is no longer final.
            m_AgentReached = true;
            ++m_AgentBreaks;
        }
        watchAgent();
    });
}

std::optional<QString> KRSuiteWatch::agentNotRunning() const
{
    // Just two system errors prove that nobody runs, ENOENT and ECONNREFUSED, both stored with
    // KRErrorPOSIXBase added. With another error the result is none and the watch goes on waiting.
    const KRErrorOpt &error = m_ConfigD.agentError();
    if (m_AgentReached || m_ConfigD.hasAnswered() || !error)
        return std::nullopt;
    const QString path = m_Agent ? m_Agent->settings().socketPath : QString();
    if (error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + ENOENT))
        return path.isEmpty() ? QStringLiteral("its socket does not exist") : QStringLiteral("no socket at %1").arg(path);
    if (error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + ECONNREFUSED))
        return path.isEmpty() ? QStringLiteral("nobody listens on its socket")
                              : QStringLiteral("nobody listens at %1").arg(path);
    return std::nullopt;
}

std::size_t KRSuiteWatch::subscriptionCount() const
{
    return m_Subscriptions.count() + m_ConnectionSubscriptions.count() + (m_AgentSlot ? 1 : 0);
}

std::optional<QString> KRSuiteWatch::failure() const
{
    if (!m_ConfigD.hasAnswered()) {
        if (const auto why = agentNotRunning())
            return QStringLiteral("the privileged agent is not running (%1)").arg(*why);
        if (const auto &error = m_ConfigD.agentError()) {
            // A silence is said in words: the client's own code for it (6)
            // would read as the system's error 6.
            if (error->is(KRIOErrorDomain, KRIOErrorTimedOut) ||
                error->is(KRPOSIXErrorDomain, KRErrorPOSIXBase + ETIMEDOUT))
                return QStringLiteral("the privileged agent, asked for the configuration daemon's socket, did not "
                                      "answer");
            // Errors of these three domains are taken as a failure to reach the agent, those of
            // another domain as the agent's own reply.
            const bool transport = error->domain() == KRPOSIXErrorDomain || error->domain() == KRIOErrorDomain
                                   || error->domain() == KRCocoaErrorDomain;
            return (transport ? QStringLiteral("the privileged agent did not answer: %1")
                              : QStringLiteral("the privileged agent answered with an error: %1"))
                .arg(UX::localizedErrorText(*error));
        }
        if (m_ConfigD.isAskingAgent())
            return QStringLiteral("the privileged agent did not answer");
        // The daemon's channel goes with the agent's connection.
        if (m_AgentBreaks == 1)
            return QStringLiteral("the connection to the privileged agent broke");
        if (m_AgentBreaks > 1)
            return QStringLiteral("the connection to the privileged agent broke %1 times").arg(m_AgentBreaks);
        return QStringLiteral("the configuration daemon did not answer");
    }
    // Asked before the connection, because the kept registries outlive it: the cause is named
    // rather than a checker that could not be reached.
    if (unreadable())
        return QStringLiteral("a list of the file checker could not be read");
    const auto &connection = m_FileCheck.connection();
    if (!connection)
        return QStringLiteral("the file checker could not be reached");
    if (!connection->hasThreatList() || !connection->hasQuarantineList())
        return QStringLiteral("the file checker did not answer");
    return std::nullopt;
}

bool KRSuiteWatch::unreadable() const
{
    return (m_Threats && KRSuiteReport::unreadableReason(*m_Threats)) ||
           (m_Quarantine && KRSuiteReport::unreadableReason(*m_Quarantine));
}

bool KRSuiteWatch::isFinal() const
{
    // An unreadable list is final only once the daemon has answered; until then failure() names
    // the agent or the daemon, which can still change.
    return agentNotRunning() || (m_ConfigD.hasAnswered() && unreadable());
}

bool KRSuiteWatch::isSettled() const
{
    if (isFinal())
        return true;
    // With the last change at 12.0 this is false at 12.4 and true from 12.5 on. No timer runs
    // here, so the caller has to ask again.
    return !failure() && KRScheduler::current().now() - m_LastChange >= kQuietSeconds;
}
