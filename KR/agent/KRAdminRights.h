// KRAdminRights: one named authorization right, obtained from the system's
// authorization service (KRAuthority), kept with its 32-byte external form
// (which the agent turns into tokens) and discarded again.
//
//   auto &rights = KRAdminRights::configRights();
//   m_Subscriptions += rights->subsribe([](auto &, KRAdminRights *r) { ... });
//   rights->obtain(1, KR::whileAlive(this, [](const auto &self, int status) {
//       if (status == KRAuthoritySuccess) ... send the external form to the agent ...
//   }));
//   rights->discardAfter(30);   // given back in 30 s, whoever asked for it
//   rights->discard();
//
// The authority may take long to answer (the user at its dialog, an agent
// that does not answer until its time-out), so the interface asks it on the
// right's own worker thread: the asynchronous obtain forms return at once
// and their completion gets the outcome on the main loop, on a later turn.
// While one without credentials is under way (isObtaining()), another
// without credentials joins it instead of asking again. A request with a
// name and password never joins nor is joined, and is checked against its
// own credentials even while the right is held: its completion gets that
// check's outcome, whatever else happens meanwhile. cancelObtaining()
// drops a caller's completion; a request that nobody waits for any more is
// given up: the authority never hears of it if it has not yet, a call of
// it that waits for the authority stops waiting (KRAuthorityCancellation),
// so that the requests after it are asked at once, and what it was granted
// is given back. discard() gives the right up at once; the authority is
// told on the worker. The synchronous obtain forms wait on the calling
// thread: they are for start-up and tools only, never for a click.
//
// The countdown after which the right is given back (discardAfter())
// belongs to the right, so it runs however the page, window or manager
// that started it is rebuilt meanwhile, and ends when the right is
// discarded by anyone. There is one: of two asked for, the one that ends
// later is kept (a padlock's 300 s is not cut to an operation's 30 s). It
// runs on the scheduler seam, in every mode.
//
// Every change made by obtain() and discard() fires the signal on a later
// turn; the synchronous obtainWithUserName() fires only through the discard
// of a failure, the asynchronous one never (a refused unlock changes
// nothing, and its sheet stays open).
// The program's end gives its rights back (giveBackAtEnd(); no signal
// then), and the three shared rights not given back by then are at process
// exit: their obtains under way are given up, what they hold or were
// granted is given back, in order, and the whole end waits at most
// kEndingTimeoutMs, however many rights it holds and whatever their workers
// still wait for: what waits for the authority then is cut short.
//
// Main thread only. A password is only passed on to the authority, never
// kept or logged.
#pragma once

#include "base/KRScheduler.h"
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
    // Names one asynchronous obtain of a caller (cancelObtaining()); never 0.
    using Ticket = quint64;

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

    // The longest the end waits for the authority, for all its rights together.
    static constexpr int kEndingTimeoutMs = 4 * 1000;
    // The program's end: each right's obtains are given up and what it holds
    // is given back, the rights in their order, within kEndingTimeoutMs.
    // Afterwards a right takes no more requests (its completions never
    // come), and the exit handler leaves it alone. On the thread that runs
    // the loop, once the loop has returned.
    static void giveBackAtEnd(const std::vector<std::shared_ptr<KRAdminRights>> &rights);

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
    Ticket obtain(unsigned interaction, Completion completion);
    // The authority's answer to the last obtain() (KRAuthorityStatus): why
    // the right was not obtained (cancelled, refused, the authority not
    // reached), or success.
    int lastStatus() const { return m_LastStatus; }
    // Obtains the right silently from an account's name and password, which
    // the authority checks also when the right is held already (then the
    // right held stays, and a refusal changes nothing).
    bool obtainWithUserName(const QString &userName, const QString &password);
    // The same on the worker, on its own: it joins no other request. check,
    // when given, runs first on the worker (the account's password checked
    // by whoever knows accounts): a status other than success ends the
    // obtain with it.
    Ticket obtainWithUserName(const QString &userName, const QString &password, Completion completion,
                              std::function<int()> check = {});
    // The caller gives up its asynchronous obtain: its completion is never
    // called (also that of an obtain answered at once, the right being
    // held). A request left with no caller is given up: not asked of the
    // authority if it was not yet, its call under way ended, and a right
    // granted to it given back. Unknown or finished tickets are ignored.
    void cancelObtaining(Ticket ticket);
    // An asynchronous obtain that someone waits for is under way.
    bool isObtaining() const;
    // Nothing waits on the worker (an obtain, or the authority told of a
    // discard).
    bool isIdle() const { return m_Queued == 0; }
    // Gives the right up now (and fires on a later turn); the authority
    // destroys it on the worker.
    void discard();

    // Discards the right seconds from now, unless the countdown that runs
    // discards later (then it stays as it is); nothing when the right is
    // not held.
    void discardAfter(double seconds);
    // A running countdown starts again from now, with its interval.
    void postponeDiscard();
    void cancelDiscard();
    // When the countdown discards, on the scheduler's clock; none when none runs.
    std::optional<double> discardTime() const;
    // The interval of the countdown that runs (or ran last): the longest
    // asked of it while it ran, which postponeDiscard() starts again.
    double discardInterval() const { return m_DiscardInterval; }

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
    // One asynchronous obtain on the worker and the callers waiting for it;
    // none left, it is given up (cancellation).
    struct Pending
    {
        Ticket id = 0; // the first caller's ticket
        bool withCredentials = false;
        unsigned flags = 0;
        std::vector<std::pair<Ticket, Completion>> callers;
        std::shared_ptr<KRAuthorityCancellation> cancellation;
    };
    static SharedRights &sharedRights();
    KRAuthority &authority() const;
    // create, copy the right, make the external form; what failed is freed
    // (cut short only by givingBack). Cancelled (when given), no further
    // step is taken.
    static Outcome runObtaining(KRAuthority &service, const QString &name, unsigned flags,
                                const KRAuthorityCredentials *credentials,
                                const KRAuthorityCancellation *cancellation = nullptr,
                                KRAuthorityCancellation *givingBack = nullptr);
    // now: tell the authority on this thread (not on the worker).
    void discard(bool notify, bool now);
    static void discardSharedRightsAtExit();
    // The end of these rights (null ones and those ended already skipped);
    // atExit: the scheduler may be gone.
    static void end(const std::vector<KRAdminRights *> &rights, bool atExit);
    Ticket startObtaining(unsigned flags, const QString &userName, const QString &password, Completion completion,
                          std::function<int()> check, bool withCredentials);
    void obtained(Ticket id, const Outcome &outcome);
    // The completion of an obtain answered at once, unless cancelled.
    void completeReady(Ticket ticket);
    void runOnWorker(std::function<void()> work);
    // The right's end: nobody hears from the worker any more, its obtains
    // are given up and it destroys what it obtains from now on. Returns
    // what it obtained before and nobody claimed, for the caller to free.
    std::vector<KRAuthorizationRef> abandonWork();

    QString m_Name;
    KRAuthority *m_Authority = nullptr;
    bool m_Ended = false;
    KRAuthorizationRef m_Authorization = 0;
    std::optional<QByteArray> m_ExternalForm;
    int m_LastStatus = KRAuthoritySuccess;
    Signal m_Signal;
    std::shared_ptr<Worker> m_Worker;
    int m_Queued = 0;
    Ticket m_NextTicket = 1;
    std::vector<Pending> m_Pending;
    std::vector<std::pair<Ticket, Completion>> m_Ready;
    // The countdown.
    KRScheduler *m_DiscardScheduler = nullptr;
    KRScheduler::TimerId m_DiscardTimer = 0;
    double m_DiscardTime = 0;
    double m_DiscardInterval = 0;
    quint64 m_DiscardGeneration = 0;
};
