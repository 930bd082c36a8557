/*
 * Answers authorization calls from a script held in memory and records them for a test to inspect.
 * Each operation starts in enter(), which records the call, waits while it is held and, on
 * success, returns with m_Lock taken, so the answer and the change of state happen under one lock.
 * Live authorizations sit in m_Live with their external form and granted rights. m_Released wakes
 * held calls, and m_Called wakes a test waiting for calls to arrive.
 */
#include "platform/KRFakeAuthority.h"

#include <chrono>

KRFakeAuthority::KRFakeAuthority(bool install)
    : m_Installed(install)
{
    if (m_Installed)
        m_Previous = KRAuthority::install(this);
}

KRFakeAuthority::~KRFakeAuthority()
{
    release();
    // Restores the previous authority only while this one is still installed; one installed later
    // stays in place.
    if (m_Installed && KRAuthority::installed() == this)
        KRAuthority::install(m_Previous);
}

void KRFakeAuthority::setAnswer(const QString &right, int status)
{
    std::lock_guard lock(m_Lock);
    m_Answers.insert(right, status);
}

void KRFakeAuthority::addAccount(const QString &user, const QString &password)
{
    std::lock_guard lock(m_Lock);
    m_Accounts.insert(user, password);
}

void KRFakeAuthority::setCreateStatus(int status)
{
    std::lock_guard lock(m_Lock);
    m_CreateStatus = status;
}

void KRFakeAuthority::setExternalFormStatus(int status)
{
    std::lock_guard lock(m_Lock);
    m_ExternalFormStatus = status;
}

void KRFakeAuthority::setAuthenticateStatus(int status)
{
    std::lock_guard lock(m_Lock);
    m_AuthenticateStatus = status;
}

void KRFakeAuthority::hold(const QString &operation)
{
    std::lock_guard lock(m_Lock);
    // There is one filter at a time: a second hold() replaces the first. Calls already waiting
    // stay held, since each decides on entry whether it waits.
    m_Holding = true;
    m_HeldOperation = operation;
}

void KRFakeAuthority::release()
{
    {
        std::lock_guard lock(m_Lock);
        m_Holding = false;
    }
    m_Released.notify_all();
}

int KRFakeAuthority::heldCount() const
{
    std::lock_guard lock(m_Lock);
    return m_Held;
}

int KRFakeAuthority::count(const QString &operation) const
{
    std::lock_guard lock(m_Lock);
    return countLocked(operation);
}

// The caller must hold m_Lock, as count() and the predicate in waitForCalls() do; taking it again
// here would lock a std::mutex twice on one thread.
int KRFakeAuthority::countLocked(const QString &operation) const
{
    int n = 0;
    for (const Call &call : m_Calls)
        n += call.operation == operation ? 1 : 0;
    return n;
}

bool KRFakeAuthority::waitForCalls(const QString &operation, int count, int timeoutMs) const
{
    std::unique_lock lock(m_Lock);
    // Counts from the beginning, not from this call: with one call already recorded, a count of 2
    // waits for just one more.
    return m_Called.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return countLocked(operation) >= count; });
}

int KRFakeAuthority::liveCount() const
{
    std::lock_guard lock(m_Lock);
    return static_cast<int>(m_Live.size());
}

QStringList KRFakeAuthority::grantedRights(KRAuthorizationRef authorization) const
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Live.find(authorization);
    if (it == m_Live.end())
        return {};
    // A QSet has no fixed order; sorting gives tests a stable list to compare.
    QStringList rights(it->second.rights.begin(), it->second.rights.end());
    rights.sort();
    return rights;
}

int KRFakeAuthority::enter(Call call, std::unique_lock<std::mutex> &lock)
{
    KRAuthorityCancellation *cancellation = KRAuthorityCancellation::current();
    int status = KRAuthoritySuccess;
    bool givenUp = false; // under m_Lock
    {
        // Never waits for m_Lock while this thread holds it: the lock is
        // let go before the waker ends.
        KRAuthorityCancellation::Waker waker(cancellation, [this, &givenUp] {
            std::lock_guard guard(m_Lock);
            givenUp = true;
            m_Released.notify_all();
        });
        if (cancellation && cancellation->isCancelled())
            return KRAuthorityCanceled; // never made
        // Declared after the waker, so it is released first: the waker's block takes m_Lock too.
        std::unique_lock held(m_Lock);
        // Decided before the move below, which empties call.
        const bool holding = m_Holding && (m_HeldOperation.isEmpty() || m_HeldOperation == call.operation);
        // Recorded before the wait, so waitForCalls() also sees a call that is being held.
        m_Calls.push_back(std::move(call));
        m_Called.notify_all();
        if (holding) {
            ++m_Held;
            // False means the call was still held when the limit ran out. A call both released and
            // given up ends as cancelled.
            const bool woken = m_Released.wait_for(held, std::chrono::seconds(kHoldLimitSeconds),
                                                   [&] { return !m_Holding || givenUp; });
            --m_Held;
            if (!woken)
                status = KRAuthorityUnavailable;
            else if (givenUp)
                status = KRAuthorityCanceled;
        }
    }
    // The lock was let go in between, so other calls may have changed the state; operations look
    // up references and answers only after enter() returns.
    lock = std::unique_lock(m_Lock);
    return status;
}

int KRFakeAuthority::create(KRAuthorizationRef *authorization)
{
    std::unique_lock<std::mutex> lock;
    const int entered = enter({QStringLiteral("create"), 0, {}, 0, {}}, lock);
    if (entered != KRAuthoritySuccess)
        return entered;
    if (m_CreateStatus != KRAuthoritySuccess)
        return m_CreateStatus;
    // Numbers are not reused, so a freed reference stays invalid.
    const KRAuthorizationRef ref = m_NextRef++;
    // A recognisable, unique form: the reference number repeated.
    QByteArray form(KRAuthorizationExternalFormLength, '\0');
    // Writes the number low byte first and starts over every eight bytes: 258 gives 2, 1, then six
    // zeros, and again.
    for (int i = 0; i < form.size(); ++i)
        form[i] = static_cast<char>((ref >> (8 * (i % 8))) & 0xff);
    m_Live.emplace(ref, Authorization{form, {}});
    *authorization = ref;
    return KRAuthoritySuccess;
}

int KRFakeAuthority::createFromExternalForm(const QByteArray &externalForm, KRAuthorizationRef *authorization)
{
    std::unique_lock<std::mutex> lock;
    const int entered = enter({QStringLiteral("createFromExternalForm"), 0, {}, 0, {}}, lock);
    if (entered != KRAuthoritySuccess)
        return entered;
    for (const auto &[ref, live] : m_Live) {
        // Only live authorizations are searched, so a form stops working once the last one
        // carrying it is freed. Bytes beyond the form's length are ignored.
        if (live.externalForm == externalForm.left(KRAuthorizationExternalFormLength)) {
            const KRAuthorizationRef copy = m_NextRef++;
            // The copy starts with the rights granted so far, then goes its own way: freeing
            // either one leaves the other live.
            m_Live.emplace(copy, live);
            *authorization = copy;
            return KRAuthoritySuccess;
        }
    }
    return KRAuthorityInvalidReference;
}

int KRFakeAuthority::copyRights(KRAuthorizationRef authorization, const QString &right, unsigned flags,
                                const KRAuthorityCredentials *credentials)
{
    std::unique_lock<std::mutex> lock;
    const int entered = enter(
        {QStringLiteral("copyRights"), authorization, right, flags, credentials ? credentials->user : QString()},
        lock);
    if (entered != KRAuthoritySuccess)
        return entered;
    const auto it = m_Live.find(authorization);
    if (it == m_Live.end())
        return KRAuthorityInvalidReference;
    // A scripted refusal comes before the credentials are looked at, so it holds even for a
    // correct password.
    const int answer = m_Answers.value(right, KRAuthoritySuccess);
    if (answer != KRAuthoritySuccess)
        return answer;
    if (credentials) {
        const auto account = m_Accounts.constFind(credentials->user);
        if (account == m_Accounts.constEnd() || *account != credentials->password)
            return KRAuthorityDenied;
    }
    it->second.rights.insert(right);
    return KRAuthoritySuccess;
}

int KRFakeAuthority::makeExternalForm(KRAuthorizationRef authorization, QByteArray *externalForm)
{
    std::unique_lock<std::mutex> lock;
    const int entered = enter({QStringLiteral("makeExternalForm"), authorization, {}, 0, {}}, lock);
    if (entered != KRAuthoritySuccess)
        return entered;
    const auto it = m_Live.find(authorization);
    if (it == m_Live.end())
        return KRAuthorityInvalidReference;
    // The scripted status applies only to a live reference; an unknown one has already been
    // refused above.
    if (m_ExternalFormStatus != KRAuthoritySuccess)
        return m_ExternalFormStatus;
    *externalForm = it->second.externalForm;
    return KRAuthoritySuccess;
}

int KRFakeAuthority::free(KRAuthorizationRef authorization, unsigned flags)
{
    std::unique_lock<std::mutex> lock;
    const int entered = enter({QStringLiteral("free"), authorization, {}, flags, {}}, lock);
    if (entered != KRAuthoritySuccess)
        return entered;
    // erase() returns how many entries went, so freeing the same reference twice reports it as
    // invalid the second time.
    return m_Live.erase(authorization) ? KRAuthoritySuccess : KRAuthorityInvalidReference;
}

bool KRFakeAuthority::authenticateUser(const QString &user, const QString &password)
{
    return authenticateUserStatus(user, password) == KRAuthoritySuccess;
}

int KRFakeAuthority::authenticateUserStatus(const QString &user, const QString &password)
{
    std::unique_lock<std::mutex> lock;
    // authenticateUser() comes through here as well, so both are counted under the one name
    // "authenticateUser".
    const int entered = enter({QStringLiteral("authenticateUser"), 0, {}, 0, user}, lock);
    if (entered != KRAuthoritySuccess)
        return entered;
    const auto account = m_Accounts.constFind(user);
    if (account == m_Accounts.constEnd() || *account != password)
        return KRAuthorityDenied;
    return m_AuthenticateStatus;
}
