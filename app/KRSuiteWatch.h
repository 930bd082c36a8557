// KRSuiteWatch: follows the suite's clients for the console entry point
// until every part has answered and the state has stayed unchanged for a
// moment (settled), and says which part did not answer.
//
//   KRSuiteWatch watch(*suite->configD, *suite->fileCheck, suite->agent);
//   ... later, on a timer:
//   if (watch.isSettled() || late) { print KRSuiteReport::lines(...); exit(watch.failure() ? 1 : 0); }
//
// A part has answered when it has sent its state: the configuration daemon
// a component's or the update state on its current channel, the file
// checker its threat list and its quarantine list on its current
// connection. The file checker's subscriptions end with each connection
// and are made anew for the next one, so reconnections add nothing.
//
// The configuration daemon is reached through the privileged agent: when
// the agent's connection broke since the daemon last answered, the agent is
// named, not the daemon. When no agent was ever reached and its socket does
// not exist or refuses the connection (nobody listens on it: the suite has
// stopped), the watch settles at once: nothing runs to wait for.
//
// Main thread only. Reads the clients; changes nothing in them.
#pragma once

#include "base/KRSignal.h"

#include <QString>
#include <memory>
#include <optional>

class KRConfigD;
class KRFileCheck;
class KRFileThreatRegistry;
class KRVelkaAgentConnection;

class KRSuiteWatch
{
public:
    // How long the state must stay unchanged once every part has answered.
    static constexpr double kQuietSeconds = 0.5;

    // Without the agent's connection its breaks are not told apart from the daemon's.
    KRSuiteWatch(KRConfigD &configD, KRFileCheck &fileCheck, std::shared_ptr<KRVelkaAgentConnection> agent = nullptr);
    ~KRSuiteWatch();
    KRSuiteWatch(const KRSuiteWatch &) = delete;
    KRSuiteWatch &operator=(const KRSuiteWatch &) = delete;

    // Every part has answered and nothing changed for kQuietSeconds, or
    // the failure is final.
    bool isSettled() const;
    // Waiting longer would not change the failure: a list of the file
    // checker could not be read, or no agent runs (its socket does not
    // exist, or nobody listens on it).
    bool isFinal() const;
    // The first part that did not answer, named for the user ("the file
    // checker did not answer"); none when every part has answered.
    std::optional<QString> failure() const;
    // A list of the file checker could not be read (see
    // KRSuiteReport::unreadableReason); the watch settles at once on it.
    bool unreadable() const;
    // The registries of the last connection that became ready, kept after it
    // goes so that the report can say why a list could not be read.
    const std::shared_ptr<KRFileThreatRegistry> &threats() const { return m_Threats; }
    const std::shared_ptr<KRFileThreatRegistry> &quarantine() const { return m_Quarantine; }
    // Subscriptions held now (they do not grow with reconnections).
    std::size_t subscriptionCount() const;

private:
    void changed();
    void watchFileCheck();
    void watchAgent();
    // No agent was reached, and why none runs: no socket at its path, or
    // nobody listens on it; none while that is not known.
    std::optional<QString> agentNotRunning() const;

    KRConfigD &m_ConfigD;
    KRFileCheck &m_FileCheck;
    std::shared_ptr<KRVelkaAgentConnection> m_Agent;
    int m_AgentBreaks = 0;       // of an answering agent, since the daemon was last ready
    bool m_AgentReached = false; // it answered once (a break of its connection, or the daemon ready)
    double m_LastChange;
    std::shared_ptr<KRFileThreatRegistry> m_Threats;
    std::shared_ptr<KRFileThreatRegistry> m_Quarantine;
    KRSubscriptions m_Subscriptions;
    KRSubscriptions m_ConnectionSubscriptions; // of the current file-checker connection
    std::shared_ptr<KRSignalSlotBase> m_AgentSlot; // the agent's next break
};
