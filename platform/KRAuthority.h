// KRAuthority: the system's authorization service as the rights need it.
//
// A right is obtained in three steps on an authorization reference: create
// an empty one, copy the named right into it (interactively, silently, or
// from a user name and password), and make its 32-byte external form, which
// another privileged process (the agent) turns back into the authorization.
// free() with KRAuthorizationFlagDestroyRights destroys what was granted.
//
//   KRAuthorizationRef ref = 0;
//   if (authority.create(&ref) == KRAuthoritySuccess &&
//       authority.copyRights(ref, name, flags, nullptr) == KRAuthoritySuccess) ...
//
// On this platform the real authority is the privileged agent, which decides
// with the system's authorization service; it is reached by KRAgentAuthority
// (KR/agent). Tests install KRFakeAuthority.
//
// Calls block the calling thread (an interactive copy waits for the user)
// and may be made from any thread: the interface makes them on a worker
// (KRAdminRights) so that an authority that does not answer never holds the
// main thread. Credentials are only borrowed for the call: an
// implementation never keeps, logs or shows a password.
//
// A caller that may give up its request while a call waits (a sheet's
// Cancel) makes its calls inside a KRAuthorityCancellation::Scope; see there.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <mutex>

// An authorization held by this process; 0 means none.
using KRAuthorizationRef = quint64;

enum : int { KRAuthorizationExternalFormLength = 32 };

enum KRAuthorizationFlags : unsigned {
    KRAuthorizationFlagDefaults = 0,
    KRAuthorizationFlagInteractionAllowed = 1,
    KRAuthorizationFlagExtendRights = 2,
    KRAuthorizationFlagDestroyRights = 8,
    KRAuthorizationFlagPreAuthorize = 16,
};

enum KRAuthorityStatus : int {
    KRAuthoritySuccess = 0,
    KRAuthorityDenied = 1,                 // refused: not allowed, wrong password
    KRAuthorityCanceled = 2,               // the user cancelled the dialog
    KRAuthorityInteractionNotAllowed = 3,  // would need a dialog, none allowed
    KRAuthorityInvalidReference = 4,       // unknown or freed authorization
    KRAuthorityUnavailable = 5,            // not reached: absent, or no answer in time
    KRAuthorityInternal = 6,               // any other failure
};

// The message text of a status, for log lines.
QString KRAuthorityStatusText(int status);

// Gives up the calls a thread makes to an authority for one request.
//
//   auto cancellation = std::make_shared<KRAuthorityCancellation>();
//   // on the worker:
//   KRAuthorityCancellation::Scope scope(cancellation.get());
//   authority.create(&ref);    // ends early once cancelled
//   // on any other thread:
//   cancellation->cancel();
//
// While a scope is open on a thread, an implementation's call made there
// that has not sent its request yet sends nothing, and one that waits for
// its answer stops waiting; either returns KRAuthorityCanceled. Whether the
// authority acted on a request it had received is not known then: a caller
// gives back what such a call may have granted. An implementation that
// waits keeps a Waker for the length of its wait. Thread-safe.
class KRAuthorityCancellation
{
public:
    KRAuthorityCancellation() = default;
    KRAuthorityCancellation(const KRAuthorityCancellation &) = delete;
    KRAuthorityCancellation &operator=(const KRAuthorityCancellation &) = delete;

    // Once only; wakes the calls waiting now, on the calling thread.
    void cancel();
    bool isCancelled() const;

    // The cancellation of the calls made on this thread now, or null.
    static KRAuthorityCancellation *current();

    // Makes cancellation (null: none) the current one of this thread while
    // it lives; a scope of null lets a call go whatever was cancelled (the
    // giving back of a grant).
    class Scope
    {
    public:
        explicit Scope(KRAuthorityCancellation *cancellation);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        KRAuthorityCancellation *m_Previous;
    };

    // Calls wake when the cancellation is cancelled while it lives (under
    // the cancellation's lock: wake must not wait for its owner's thread).
    // Ended, no wake runs any more. Check isCancelled() after making it.
    class Waker
    {
    public:
        Waker(KRAuthorityCancellation *cancellation, std::function<void()> wake);
        ~Waker();
        Waker(const Waker &) = delete;
        Waker &operator=(const Waker &) = delete;

    private:
        KRAuthorityCancellation *m_Cancellation;
        quint64 m_Id = 0;
    };

private:
    mutable std::mutex m_Lock;
    bool m_Cancelled = false;
    quint64 m_NextWaker = 1;
    std::map<quint64, std::function<void()>> m_Wakers;
};

// A user name and password lent to one call.
struct KRAuthorityCredentials
{
    const QString &user;
    const QString &password;
};

class KRAuthority
{
public:
    virtual ~KRAuthority();

    // An empty authorization (no rights).
    virtual int create(KRAuthorizationRef *authorization) = 0;
    // The authorization that an external form stands for.
    virtual int createFromExternalForm(const QByteArray &externalForm, KRAuthorizationRef *authorization) = 0;
    // Asks for the named right; without credentials the user may be asked
    // when flags allow interaction.
    virtual int copyRights(KRAuthorizationRef authorization, const QString &right, unsigned flags,
                           const KRAuthorityCredentials *credentials) = 0;
    // The 32-byte external form.
    virtual int makeExternalForm(KRAuthorizationRef authorization, QByteArray *externalForm) = 0;
    // Releases the reference; KRAuthorizationFlagDestroyRights also revokes
    // what it was granted.
    virtual int free(KRAuthorizationRef authorization, unsigned flags) = 0;
    // Whether the password is the user's.
    virtual bool authenticateUser(const QString &user, const QString &password) = 0;
    // The same as a status: success, KRAuthorityDenied for a wrong password,
    // or why the authority could not tell (KRAuthorityUnavailable when it
    // was not reached). The base tells only success or refusal.
    virtual int authenticateUserStatus(const QString &user, const QString &password);

    // The authority installed for the process (tests), or null.
    static KRAuthority *installed();
    // Returns the one installed before, to be put back.
    static KRAuthority *install(KRAuthority *authority);
};
