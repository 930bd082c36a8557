/*
 * Lets one thread give up authority calls another is blocked in, and holds the process-wide
 * authority pointer. A Scope publishes a cancellation through a thread-local pointer, where the
 * called implementation can find it; a Waker registers a callback for the length of a wait.
 * cancel() sets the flag and runs the callbacks under the lock that also guards their registration
 * and removal.
 */
#include "platform/KRAuthority.h"

#include <atomic>

namespace {
std::atomic<KRAuthority *> g_installedAuthority{nullptr};
thread_local KRAuthorityCancellation *t_currentCancellation = nullptr;
} // namespace

void KRAuthorityCancellation::cancel()
{
    std::lock_guard lock(m_Lock);
    if (m_Cancelled)
        return;
    m_Cancelled = true;
    // The lock is held and not recursive: a wake that calls isCancelled() or destroys a Waker of
    // this cancellation would deadlock.
    for (const auto &waker : m_Wakers)
        waker.second();
}

bool KRAuthorityCancellation::isCancelled() const
{
    std::lock_guard lock(m_Lock);
    return m_Cancelled;
}

KRAuthorityCancellation *KRAuthorityCancellation::current()
{
    return t_currentCancellation;
}

KRAuthorityCancellation::Scope::Scope(KRAuthorityCancellation *cancellation)
    : m_Previous(t_currentCancellation)
{
    t_currentCancellation = cancellation;
}

KRAuthorityCancellation::Scope::~Scope()
{
    // Restoring the outer value lets scopes nest, provided they end in reverse order on the thread
    // that opened them.
    t_currentCancellation = m_Previous;
}

KRAuthorityCancellation::Waker::Waker(KRAuthorityCancellation *cancellation, std::function<void()> wake)
    : m_Cancellation(cancellation)
{
    if (!m_Cancellation)
        return;
    std::lock_guard lock(m_Cancellation->m_Lock);
    m_Id = m_Cancellation->m_NextWaker++;
    // Once cancel() has walked the map, a waker added here is never called.
    m_Cancellation->m_Wakers.emplace(m_Id, std::move(wake));
}

KRAuthorityCancellation::Waker::~Waker()
{
    if (!m_Cancellation)
        return;
    // Waits for a wake under way: none runs once this returns.
    std::lock_guard lock(m_Cancellation->m_Lock);
    m_Cancellation->m_Wakers.erase(m_Id);
}

KRAuthority::~KRAuthority() = default;

int KRAuthority::authenticateUserStatus(const QString &user, const QString &password)
{
    return authenticateUser(user, password) ? KRAuthoritySuccess : KRAuthorityDenied;
}

KRAuthority *KRAuthority::installed()
{
    return g_installedAuthority.load();
}

KRAuthority *KRAuthority::install(KRAuthority *authority)
{
    // Only the pointer is swapped, ownership does not move: the caller keeps the object alive
    // while it is installed.
    return g_installedAuthority.exchange(authority);
}

QString KRAuthorityStatusText(int status)
{
    switch (status) {
    case KRAuthoritySuccess: return QStringLiteral("No error.");
    case KRAuthorityDenied: return QStringLiteral("The authorization was denied.");
    case KRAuthorityCanceled: return QStringLiteral("The authorization was canceled by the user.");
    case KRAuthorityInteractionNotAllowed: return QStringLiteral("The authorization needs user interaction, which is not allowed.");
    case KRAuthorityInvalidReference: return QStringLiteral("The authorization reference is invalid.");
    case KRAuthorityUnavailable: return QStringLiteral("The authorization service is not available.");
    case KRAuthorityInternal: return QStringLiteral("An internal authorization error occurred.");
    default: return QStringLiteral("Unknown authorization error %1.").arg(status);
    }
}
