/*
 * Carries out the authority's operations by exchanging one request and one reply with the agent
 * for each, while callers hold only small local numbers. Creating or checking an authorization
 * stores its external form under a new number; later calls look the form up by that number and
 * send it along. Asking for a right, freeing with destruction and checking a password go through
 * the same exchange, which applies the time limits and turns the result into a status. One lock
 * guards the table and the serial counter, and a process-wide deadline can shorten the exchanges
 * of every thread.
 */
#include "KR/agent/KRAgentAuthority.h"

#include "schema/agent_ipc.pb.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace {
// The deadline of every call, in the steady clock's milliseconds; 0: none.
std::atomic<qint64> g_callsEndBy{0};
}

// An end time of 0 would read as no deadline, so the stored value is at least 1. The value
// replaced is kept for the destructor, so nested deadlines must end in reverse order.
KRAgentAuthority::Deadline::Deadline(const QDeadlineTimer &deadline)
    : m_Previous(g_callsEndBy.exchange(std::max<qint64>(1, deadline.deadline())))
{
}

KRAgentAuthority::Deadline::~Deadline()
{
    g_callsEndBy = m_Previous;
}

KRAgentAuthority::KRAgentAuthority(KRVelkaAgentSettings settings, int timeoutMs)
    : m_Settings(std::move(settings)), m_TimeoutMs(timeoutMs)
{
}

KRAgentAuthority &KRAgentAuthority::shared()
{
    // Allocated and never deleted, so rights given back by an exit handler can still reach it.
    static KRAgentAuthority *instance = new KRAgentAuthority();
    return *instance;
}

KRAuthority &KRCurrentAuthority()
{
    if (KRAuthority *installed = KRAuthority::installed())
        return *installed;
    return KRAgentAuthority::shared();
}

int KRAgentAuthority::ask(vk::AgentRequest &request, vk::AgentMessage *reply, int timeoutMs)
{
    {
        // Held only for the serial: the exchange below may wait long, and other threads must be
        // able to use the table meanwhile.
        QMutexLocker locker(&m_Lock);
        request.set_serial(++m_Serial);
    }
    // The shared deadline only shortens a call: with 3750 ms left, a timeout of 10000 becomes 3750
    // and one of 2000 stays. A negative timeout takes all that is left, and a deadline already
    // past gives 0.
    if (const qint64 endBy = g_callsEndBy.load()) {
        QDeadlineTimer deadline;
        deadline.setDeadline(endBy);
        const qint64 remaining = std::min<qint64>(std::max<qint64>(0, deadline.remainingTime()), INT_MAX);
        timeoutMs = timeoutMs < 0 ? int(remaining) : int(std::min<qint64>(timeoutMs, remaining));
    }
    const KRErrorOpt error =
        KRAgentSocket::exchange(m_Settings, request, reply, timeoutMs, KRAuthorityCancellation::current());
    // Done before the error checks, so the request's password is wiped on failure too.
    if (request.has_password())
        KRAgentSocket::wipe(*request.mutable_password());
    // Kept apart from other errors, so a caller that gave up isn't told that the agent was
    // unreachable.
    if (error && error->domain() == KRIOErrorDomain && error->code() == KRIOErrorCancelled)
        return KRAuthorityCanceled;
    if (error)
        return KRAuthorityUnavailable;
    // An explicit status wins over an error in the same reply; with neither, the call succeeded.
    if (reply->has_status())
        return reply->status();
    return reply->has_error() ? KRAuthorityInternal : KRAuthoritySuccess;
}

// The same form remembered twice gets two numbers, each freed on its own.
KRAuthorizationRef KRAgentAuthority::remember(const QByteArray &form)
{
    QMutexLocker locker(&m_Lock);
    const KRAuthorizationRef ref = m_NextRef++;
    m_Forms.emplace(ref, form);
    return ref;
}

QByteArray KRAgentAuthority::formOf(KRAuthorizationRef authorization) const
{
    QMutexLocker locker(&m_Lock);
    const auto it = m_Forms.find(authorization);
    return it == m_Forms.end() ? QByteArray() : it->second;
}

int KRAgentAuthority::create(KRAuthorizationRef *authorization)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::CREATE_AUTHORIZATION);
    vk::AgentMessage reply;
    const int status = ask(request, &reply, m_TimeoutMs);
    if (status != KRAuthoritySuccess)
        return status;
    const QByteArray form = QByteArray::fromStdString(reply.authorization());
    // Checked before a number is handed out, so a failed create leaves nothing to free.
    if (form.size() != KRAuthorizationExternalFormLength)
        return KRAuthorityInternal;
    *authorization = remember(form);
    return KRAuthoritySuccess;
}

int KRAgentAuthority::createFromExternalForm(const QByteArray &externalForm, KRAuthorizationRef *authorization)
{
    if (externalForm.size() < KRAuthorizationExternalFormLength)
        return KRAuthorityInvalidReference;
    const QByteArray form = externalForm.left(KRAuthorizationExternalFormLength);
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::CHECK_AUTHORIZATION);
    request.set_authorization(form.constData(), static_cast<size_t>(form.size()));
    vk::AgentMessage reply;
    const int status = ask(request, &reply, m_TimeoutMs);
    if (status != KRAuthoritySuccess)
        return status;
    *authorization = remember(form);
    return KRAuthoritySuccess;
}

int KRAgentAuthority::copyRights(KRAuthorizationRef authorization, const QString &right, unsigned flags,
                                 const KRAuthorityCredentials *credentials)
{
    const QByteArray form = formOf(authorization);
    if (form.isEmpty())
        return KRAuthorityInvalidReference;
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::COPY_RIGHTS);
    request.set_authorization(form.constData(), static_cast<size_t>(form.size()));
    request.set_right_name(right.toStdString());
    // Credentials rule out a dialog even when the flags allow one, which also keeps the ordinary
    // timeout.
    const bool interactive = (flags & KRAuthorizationFlagInteractionAllowed) && !credentials;
    request.set_interaction_allowed(interactive);
    if (credentials) {
        request.set_user(credentials->user.toStdString());
        QByteArray password = credentials->password.toUtf8();
        request.set_password(password.constData(), static_cast<size_t>(password.size()));
        // Wipes the local UTF-8 copy; the one inside the request is wiped by ask() after the
        // exchange.
        KRAgentSocket::wipe(password);
    }
    vk::AgentMessage reply;
    return ask(request, &reply, interactive ? kInteractiveTimeoutMs : m_TimeoutMs);
}

int KRAgentAuthority::makeExternalForm(KRAuthorizationRef authorization, QByteArray *externalForm)
{
    // Answered from the table without asking the agent.
    const QByteArray form = formOf(authorization);
    if (form.isEmpty())
        return KRAuthorityInvalidReference;
    *externalForm = form;
    return KRAuthoritySuccess;
}

int KRAgentAuthority::free(KRAuthorizationRef authorization, unsigned flags)
{
    QByteArray form;
    {
        QMutexLocker locker(&m_Lock);
        const auto it = m_Forms.find(authorization);
        if (it == m_Forms.end())
            return KRAuthorityInvalidReference;
        // Forgotten before the agent is asked, so a second free of the same number gets an invalid
        // reference, even if the first exchange failed.
        form = it->second;
        m_Forms.erase(it);
    }
    if (!(flags & KRAuthorizationFlagDestroyRights))
        return KRAuthoritySuccess; // the agent keeps it for other holders of the form
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::FREE_AUTHORIZATION);
    request.set_authorization(form.constData(), static_cast<size_t>(form.size()));
    request.set_destroy_rights(true);
    vk::AgentMessage reply;
    return ask(request, &reply, m_TimeoutMs);
}

bool KRAgentAuthority::authenticateUser(const QString &user, const QString &password)
{
    return authenticateUserStatus(user, password) == KRAuthoritySuccess;
}

int KRAgentAuthority::authenticateUserStatus(const QString &user, const QString &password)
{
    vk::AgentRequest request;
    request.set_operation(vk::AgentRequest::AUTHENTICATE_USER);
    request.set_user(user.toStdString());
    QByteArray utf8 = password.toUtf8();
    request.set_password(utf8.constData(), static_cast<size_t>(utf8.size()));
    KRAgentSocket::wipe(utf8);
    vk::AgentMessage reply;
    return ask(request, &reply, m_TimeoutMs);
}
