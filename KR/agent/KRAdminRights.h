// KRAdminRights: one named authorization right, obtained from the system's
// authorization service (KRAuthority), kept with its 32-byte external form
// (which the agent turns into tokens) and discarded again.
//
//   auto &rights = KRAdminRights::configRights();
//   m_Subscriptions += rights->subsribe([](auto &, KRAdminRights *r) { ... });
//   rights->obtain(1, KR::whileAlive(this, [](const auto &self, int status) {
//       if (status == KRAuthoritySuccess) ... send the external form to the agent ...
//   }));
//   rights->discard();
//
// The authority may take long to answer (the user at its dialog, an agent
// that does not answer until its time-out), so the interface asks it on the
// right's own worker thread: the asynchronous obtain forms return at once
// and their completion gets the outcome on the main loop, on a later turn.
// While one is under way (isObtaining()), another joins it instead of
// asking again. discard() gives the right up at once; the authority is told
// on the worker. The synchronous obtain forms wait on the calling thread:
// they are for start-up and tools only, never for a click.
//
// Every change made by obtain() and discard() fires the signal on a later
// turn; the synchronous obtainWithUserName() fires only through the discard
// of a failure, the asynchronous one never (a refused unlock changes
// nothing, and its sheet stays open).
// The three shared rights are discarded at process exit (no signal then),
// each call to the authority bounded (KRAgentAuthority::kEndingTimeoutMs).
//
// Main thread only. A password is only passed on to the authority, never
// kept or logged.
#pragma once

#include "base/KRSignal.h"
#include "platform/KRAuthority.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

extern const QString KRServiceManagementRightName; // "com.apple.ServiceManagement.blesshelper"
extern const QString KRAdminRightsName;            // "com.velka.adminRights"
extern const QString KRConfigRightsName;           // "com.velka.configRights"

class KRAdminRights
{
public:
    using Signal = KRSignal<KRAdminRights *>;
    // The outcome of an asynchronous obtain: KRAuthoritySuccess when the
    // right is held, else why not (KRAuthorityStatus; KRAuthorityUnavailable:
    // the authority was not reached or did not answer in time).
    using Completion = std::function<void(int status)>;

    // authority: the service to ask; null asks the process's current one
    // (KRCurrentAuthority) at every call.
    explicit KRAdminRights(QString name, KRAuthority *authority = nullptr);
    ~KRAdminRights();
    KRAdminRights(const KRAdminRights &) = delete;
    KRAdminRights &operator=(const KRAdminRights &) = delete;

    // The shared rights, made together on first use (service management,
    // administrator, configuration) and never destroyed.
    static const std::shared_ptr<KRAdminRights> &serviceManagementRights();
    static const std::shared_ptr<KRAdminRights> &defaultRights();
    static const std::shared_ptr<KRAdminRights> &configRights();

    // At least 32 bytes whose first 32 the authority accepts as an authorization.
    static bool isValidExternalForm(const QByteArray &externalForm, KRAuthority *authority = nullptr);

    const QString &name() const { return m_Name; }
    bool isObtained() const { return m_Authorization != 0; }
    KRAuthorizationRef authRef() const { return m_Authorization; }
    // The 32-byte external form while the right is held.
    const std::optional<QByteArray> &externalForm() const { return m_ExternalForm; }

    // Obtains the right, asking the user when interaction's lowest bit is
    // set; waits for the authority on the calling thread.
    bool obtain() { return obtain(1); }
    bool obtain(unsigned interaction);
    // The same on the worker: the completion is called once, on a later
    // turn. A right already held completes with success (and fires).
    void obtain(unsigned interaction, Completion completion);
    // The authority's answer to the last obtain() (KRAuthorityStatus): why
    // the right was not obtained (cancelled, refused, the authority not
    // reached), or success.
    int lastStatus() const { return m_LastStatus; }
    // Obtains the right silently from an account's name and password.
    bool obtainWithUserName(const QString &userName, const QString &password);
    // The same on the worker. check, when given, runs first on the worker
    // (the account's password checked by whoever knows accounts): a status
    // other than success ends the obtain with it.
    void obtainWithUserName(const QString &userName, const QString &password, Completion completion,
                            std::function<int()> check = {});
    // An asynchronous obtain is under way.
    bool isObtaining() const { return m_Obtaining; }
    // Nothing waits on the worker (an obtain, or the authority told of a
    // discard).
    bool isIdle() const { return m_Queued == 0; }
    // Gives the right up now (and fires on a later turn); the authority
    // destroys it on the worker.
    void discard();

    // Called with (slot, this) on every change; a new slot is also called
    // once on a later turn when the right is not held now.
    template <class F>
    Signal::SlotPtr subsribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        if (!isObtained())
            slot->fireAsync(this);
        return slot;
    }

private:
    struct SharedRights;
    struct Worker;
    struct Outcome;
    static SharedRights &sharedRights();
    KRAuthority &authority() const;
    // now: tell the authority on this thread (not on the worker).
    void discard(bool notify, bool now);
    static void discardSharedRightsAtExit();
    void startObtaining(unsigned flags, const QString &userName, const QString &password, Completion completion,
                        std::function<int()> check, bool withCredentials);
    void obtained(const Outcome &outcome, bool withCredentials);
    void runOnWorker(std::function<void()> work);

    QString m_Name;
    KRAuthority *m_Authority = nullptr;
    KRAuthorizationRef m_Authorization = 0;
    std::optional<QByteArray> m_ExternalForm;
    int m_LastStatus = KRAuthoritySuccess;
    Signal m_Signal;
    std::shared_ptr<Worker> m_Worker;
    bool m_Obtaining = false;
    int m_Queued = 0;
    std::vector<Completion> m_Completions;
};
