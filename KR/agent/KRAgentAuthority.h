// KRAgentAuthority: the authorization service of this platform, reached
// through the privileged agent. The agent decides with the system's own
// service (polkit for the dialog, PAM for a user name and password) and keeps
// the authorizations; this process holds references to them, whose external
// form is the agent's 32-byte handle.
//
// Every call waits for the agent's answer on a socket of its own (an
// interactive copy waits for the user, as the dialog it stands for), so it
// works before the event loop runs and at process exit. Thread-safe: the
// interface calls it on a worker (KRAdminRights), never on the main thread.
// A call made inside a cancelled KRAuthorityCancellation::Scope shuts its
// connection and returns KRAuthorityCanceled at once.
#pragma once

#include "KR/agent/KRAgentSocket.h"
#include "platform/KRAuthority.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <map>

namespace vk {
class AgentRequest;
class AgentMessage;
} // namespace vk

class KRAgentAuthority : public KRAuthority
{
public:
    // timeoutMs: how long a call that is not interactive waits (kTimeoutMs).
    explicit KRAgentAuthority(KRVelkaAgentSettings settings = KRVelkaAgentSettings::shared(),
                              int timeoutMs = kTimeoutMs);

    // The process's instance; never destroyed, so that rights can be
    // discarded at exit.
    static KRAgentAuthority &shared();

    int create(KRAuthorizationRef *authorization) override;
    int createFromExternalForm(const QByteArray &externalForm, KRAuthorizationRef *authorization) override;
    int copyRights(KRAuthorizationRef authorization, const QString &right, unsigned flags,
                   const KRAuthorityCredentials *credentials) override;
    int makeExternalForm(KRAuthorizationRef authorization, QByteArray *externalForm) override;
    int free(KRAuthorizationRef authorization, unsigned flags) override;
    bool authenticateUser(const QString &user, const QString &password) override;
    int authenticateUserStatus(const QString &user, const QString &password) override;

    // How long a call waits for the agent; an interactive copy waits longer.
    // An agent that does not answer in time was not reached
    // (KRAuthorityUnavailable).
    static constexpr int kTimeoutMs = 30 * 1000;
    static constexpr int kInteractiveTimeoutMs = 10 * 60 * 1000;
    // While it lives, no call of any instance waits past the deadline (the
    // rights given back at the program's end); once it has passed, a call
    // still sends its request and returns without waiting for the answer.
    class Deadline
    {
    public:
        explicit Deadline(const QDeadlineTimer &deadline);
        ~Deadline();
        Deadline(const Deadline &) = delete;
        Deadline &operator=(const Deadline &) = delete;

    private:
        qint64 m_Previous;
    };

private:
    int ask(vk::AgentRequest &request, vk::AgentMessage *reply, int timeoutMs);
    KRAuthorizationRef remember(const QByteArray &form);
    QByteArray formOf(KRAuthorizationRef authorization) const;

    const KRVelkaAgentSettings m_Settings;
    const int m_TimeoutMs;
    mutable QMutex m_Lock;
    quint32 m_Serial = 0;
    KRAuthorizationRef m_NextRef = 1;
    std::map<KRAuthorizationRef, QByteArray> m_Forms;
};

// The authority of the process: the installed one (tests), else the agent's.
KRAuthority &KRCurrentAuthority();
