#include "KR/agent/KRAdminRights.h"

#include "KR/agent/KRAgentAuthority.h"
#include "base/KRLog.h"
#include "base/KRScheduler.h"

#include <QDeadlineTimer>
#include <QThreadPool>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

const QString KRServiceManagementRightName = QStringLiteral("com.apple.ServiceManagement.blesshelper");
const QString KRAdminRightsName = QStringLiteral("com.velka.adminRights");
const QString KRConfigRightsName = QStringLiteral("com.velka.configRights");

struct KRAdminRights::SharedRights
{
    std::shared_ptr<KRAdminRights> serviceManagement;
    std::shared_ptr<KRAdminRights> admin;
    std::shared_ptr<KRAdminRights> config;
};

// The right's worker: one thread, so the authority hears the right's calls
// in the order they were made. It outlives the right while work runs.
struct KRAdminRights::Worker
{
    Worker()
    {
        pool.setMaxThreadCount(1);
    }

    QThreadPool pool;
    KRAdminRights *owner = nullptr; // main thread only; null once the right is gone
    // Cut at the end: what waits for the authority on the worker stops
    // waiting, and nothing more is asked.
    KRAuthorityCancellation ending;
    std::mutex lock;                // guards what follows
    bool abandoned = false;
    // Authorizations obtained on the worker and not yet handed to the right.
    std::vector<KRAuthorizationRef> unclaimed;
};

struct KRAdminRights::Outcome
{
    int status = KRAuthorityInternal;
    bool created = false; // an authorization was made (and freed again on failure)
    KRAuthorizationRef ref = 0;
    QByteArray form;
};

KRAdminRights::SharedRights &KRAdminRights::sharedRights()
{
    // Never destroyed: the exit handler needs them after static destruction began.
    static SharedRights *rights = [] {
        auto *made = new SharedRights{std::make_shared<KRAdminRights>(KRServiceManagementRightName),
                                      std::make_shared<KRAdminRights>(KRAdminRightsName),
                                      std::make_shared<KRAdminRights>(KRConfigRightsName)};
        std::atexit(&KRAdminRights::discardSharedRightsAtExit);
        return made;
    }();
    return *rights;
}

KRAdminRights::KRAdminRights(QString name, KRAuthority *authority)
    : m_Name(std::move(name)), m_Authority(authority), m_Worker(std::make_shared<Worker>())
{
    m_Worker->owner = this;
}

KRAdminRights::~KRAdminRights()
{
    const std::vector<KRAuthorizationRef> unclaimed = abandonWork();
    // An obtain under way ends at once, a right given back within the
    // authority's own time-out; what the worker obtained for nobody is
    // destroyed there.
    m_Worker->pool.waitForDone();
    for (KRAuthorizationRef ref : unclaimed)
        authority().free(ref, KRAuthorizationFlagDestroyRights);
    discard(false, true);
}

std::vector<KRAuthorizationRef> KRAdminRights::abandonWork()
{
    m_Worker->owner = nullptr;
    std::vector<KRAuthorizationRef> unclaimed;
    {
        std::lock_guard lock(m_Worker->lock);
        m_Worker->abandoned = true;
        unclaimed.swap(m_Worker->unclaimed);
    }
    for (Pending &pending : m_Pending) {
        pending.callers.clear();
        pending.cancellation->cancel();
    }
    m_Ready.clear();
    return unclaimed;
}

const std::shared_ptr<KRAdminRights> &KRAdminRights::serviceManagementRights()
{
    return sharedRights().serviceManagement;
}

const std::shared_ptr<KRAdminRights> &KRAdminRights::defaultRights()
{
    return sharedRights().admin;
}

const std::shared_ptr<KRAdminRights> &KRAdminRights::configRights()
{
    return sharedRights().config;
}

KRAuthority &KRAdminRights::authority() const
{
    return m_Authority ? *m_Authority : KRCurrentAuthority();
}

bool KRAdminRights::isValidExternalForm(const QByteArray &externalForm, KRAuthority *authority)
{
    if (externalForm.size() < KRAuthorizationExternalFormLength)
        return false;
    KRAuthority &service = authority ? *authority : KRCurrentAuthority();
    KRAuthorizationRef ref = 0;
    if (service.createFromExternalForm(externalForm.left(KRAuthorizationExternalFormLength), &ref) != KRAuthoritySuccess)
        return false;
    service.free(ref, KRAuthorizationFlagDefaults);
    return true;
}

KRAdminRights::Outcome KRAdminRights::runObtaining(KRAuthority &service, const QString &name, unsigned flags,
                                                   const KRAuthorityCredentials *credentials,
                                                   const KRAuthorityCancellation *cancellation,
                                                   KRAuthorityCancellation *givingBack)
{
    const auto cancelled = [cancellation] { return cancellation && cancellation->isCancelled(); };
    Outcome outcome;
    outcome.status = KRAuthorityCanceled;
    if (cancelled())
        return outcome;
    KRAuthorizationRef ref = 0;
    outcome.status = service.create(&ref);
    if (outcome.status == KRAuthoritySuccess && ref == 0)
        outcome.status = KRAuthorityInternal;
    if (outcome.status != KRAuthoritySuccess)
        return outcome;
    outcome.created = true;
    // Given up before the right was asked for: nothing was granted, and the
    // authority hears nothing more of it.
    unsigned freeFlags = KRAuthorizationFlagDefaults;
    if (cancelled()) {
        outcome.status = KRAuthorityCanceled;
    } else {
        freeFlags = KRAuthorizationFlagDestroyRights;
        outcome.status = service.copyRights(ref, name, flags, credentials);
    }
    if (outcome.status == KRAuthoritySuccess) {
        outcome.status = service.makeExternalForm(ref, &outcome.form);
        if (outcome.status == KRAuthoritySuccess && outcome.form.size() != KRAuthorizationExternalFormLength)
            outcome.status = KRAuthorityInternal;
    }
    if (outcome.status == KRAuthoritySuccess) {
        outcome.ref = ref;
    } else {
        // Whatever a call given up may have been granted goes back.
        KRAuthorityCancellation::Scope uncancelled(givingBack);
        service.free(ref, freeFlags);
    }
    return outcome;
}

bool KRAdminRights::obtain(unsigned interaction)
{
    m_LastStatus = KRAuthoritySuccess;
    if (isObtained()) {
        m_Signal.fireAsync(this);
        return true;
    }
    unsigned flags = KRAuthorizationFlagExtendRights | KRAuthorizationFlagPreAuthorize;
    if (interaction & 1)
        flags |= KRAuthorizationFlagInteractionAllowed;
    const Outcome outcome = runObtaining(authority(), m_Name, flags, nullptr);
    if (outcome.status != KRAuthoritySuccess) {
        m_LastStatus = outcome.status;
        if (outcome.created)
            m_Signal.fireAsync(this); // as the discard of the failed authorization
        return false;
    }
    m_Authorization = outcome.ref;
    m_ExternalForm = outcome.form;
    m_Signal.fireAsync(this);
    return true;
}

bool KRAdminRights::obtainWithUserName(const QString &userName, const QString &password)
{
    KRAuthority &service = authority();
    const KRAuthorityCredentials credentials{userName, password};
    const Outcome outcome = runObtaining(service, m_Name, KRAuthorizationFlagExtendRights | KRAuthorizationFlagPreAuthorize,
                                         &credentials);
    if (outcome.status != KRAuthoritySuccess) {
        KR_LOG_ERROR(QStringLiteral("Authorization failed: %1").arg(KRAuthorityStatusText(outcome.status)));
        if (outcome.created && !isObtained())
            m_Signal.fireAsync(this); // as the discard of the failed authorization
        return false;
    }
    if (isObtained()) {
        // Checked; the right held stays.
        service.free(outcome.ref, KRAuthorizationFlagDestroyRights);
        return true;
    }
    m_Authorization = outcome.ref;
    m_ExternalForm = outcome.form;
    return true;
}

void KRAdminRights::discard()
{
    discard(true, false);
}

void KRAdminRights::discard(bool notify, bool now)
{
    cancelDiscard();
    if (!isObtained())
        return;
    const KRAuthorizationRef ref = m_Authorization;
    m_Authorization = 0;
    m_ExternalForm.reset();
    if (now) {
        authority().free(ref, KRAuthorizationFlagDestroyRights);
    } else {
        KRAuthority *service = &authority();
        runOnWorker([service, ref] { service->free(ref, KRAuthorizationFlagDestroyRights); });
    }
    if (notify)
        m_Signal.fireAsync(this);
}

void KRAdminRights::discardAfter(double seconds)
{
    Q_ASSERT_X(KRScheduler::isMainThread(), "KRAdminRights::discardAfter", "not on the main thread");
    if (!isObtained()) {
        cancelDiscard();
        return;
    }
    KRScheduler &scheduler = KRScheduler::current();
    const double time = scheduler.now() + seconds;
    const bool running = m_DiscardTimer && m_DiscardScheduler == &scheduler;
    if (running && m_DiscardTime >= time)
        return; // one countdown: the one that ends later
    const double interval = running ? std::max(m_DiscardInterval, seconds) : seconds;
    cancelDiscard();
    m_DiscardInterval = interval;
    m_DiscardScheduler = &scheduler;
    m_DiscardTime = time;
    const quint64 generation = ++m_DiscardGeneration;
    m_DiscardTimer = m_DiscardScheduler->startTimer(seconds, false, [worker = m_Worker, generation] {
        KRAdminRights *self = worker->owner;
        if (!self || !self->m_DiscardTimer || self->m_DiscardGeneration != generation)
            return;
        self->m_DiscardTimer = 0;
        self->m_DiscardScheduler = nullptr;
        KR_LOG_DEBUG(QStringLiteral("KRAdminRights: %1 given back after %2 s").arg(self->m_Name).arg(self->m_DiscardInterval));
        self->discard();
    });
}

void KRAdminRights::postponeDiscard()
{
    if (m_DiscardTimer)
        discardAfter(m_DiscardInterval);
}

void KRAdminRights::cancelDiscard()
{
    if (!m_DiscardTimer)
        return;
    ++m_DiscardGeneration; // a timer that cannot be cancelled any more does nothing
    // A scheduler replaced meanwhile (a test's clock gone) has dropped it.
    if (m_DiscardScheduler == &KRScheduler::current())
        m_DiscardScheduler->cancelTimer(m_DiscardTimer);
    m_DiscardTimer = 0;
    m_DiscardScheduler = nullptr;
}

std::optional<double> KRAdminRights::discardTime() const
{
    if (!m_DiscardTimer)
        return std::nullopt;
    return m_DiscardTime;
}

void KRAdminRights::runOnWorker(std::function<void()> work)
{
    ++m_Queued;
    m_Worker->pool.start([worker = m_Worker, work = std::move(work)] {
        {
            KRAuthorityCancellation::Scope scope(&worker->ending);
            work();
        }
        KRScheduler::postToMainThread([worker] {
            if (worker->owner)
                --worker->owner->m_Queued;
        });
    });
}

KRAdminRights::Ticket KRAdminRights::obtain(unsigned interaction, Completion completion)
{
    unsigned flags = KRAuthorizationFlagExtendRights | KRAuthorizationFlagPreAuthorize;
    if (interaction & 1)
        flags |= KRAuthorizationFlagInteractionAllowed;
    return startObtaining(flags, QString(), QString(), std::move(completion), {}, false);
}

KRAdminRights::Ticket KRAdminRights::obtainWithUserName(const QString &userName, const QString &password,
                                                        Completion completion, std::function<int()> check)
{
    return startObtaining(KRAuthorizationFlagExtendRights | KRAuthorizationFlagPreAuthorize, userName, password,
                          std::move(completion), std::move(check), true);
}

void KRAdminRights::cancelObtaining(Ticket ticket)
{
    const auto isTicket = [ticket](const auto &caller) { return caller.first == ticket; };
    m_Ready.erase(std::remove_if(m_Ready.begin(), m_Ready.end(), isTicket), m_Ready.end());
    for (Pending &pending : m_Pending) {
        auto &callers = pending.callers;
        const auto found = std::remove_if(callers.begin(), callers.end(), isTicket);
        if (found == callers.end())
            continue;
        callers.erase(found, callers.end());
        // Nobody waits for it: it goes no further at the authority.
        if (callers.empty())
            pending.cancellation->cancel();
    }
}

bool KRAdminRights::isObtaining() const
{
    return std::any_of(m_Pending.begin(), m_Pending.end(),
                       [](const Pending &pending) { return !pending.callers.empty(); });
}

void KRAdminRights::completeReady(Ticket ticket)
{
    const auto found = std::find_if(m_Ready.begin(), m_Ready.end(),
                                    [ticket](const auto &ready) { return ready.first == ticket; });
    if (found == m_Ready.end())
        return; // cancelled
    const Completion completion = std::move(found->second);
    m_Ready.erase(found);
    completion(KRAuthoritySuccess);
}

KRAdminRights::Ticket KRAdminRights::startObtaining(unsigned flags, const QString &userName, const QString &password,
                                                    Completion completion, std::function<int()> check,
                                                    bool withCredentials)
{
    Q_ASSERT_X(KRScheduler::isMainThread(), "KRAdminRights::obtain", "not on the main thread");
    const Ticket ticket = m_NextTicket++;
    if (m_Ended)
        return ticket; // the program has ended
    if (!withCredentials && isObtained()) {
        m_LastStatus = KRAuthoritySuccess;
        m_Signal.fireAsync(this);
        if (completion) {
            m_Ready.emplace_back(ticket, std::move(completion));
            KRScheduler::current().post(0, [worker = m_Worker, ticket] {
                if (KRAdminRights *self = worker->owner)
                    self->completeReady(ticket);
            });
        }
        return ticket;
    }
    if (!withCredentials) {
        for (Pending &pending : m_Pending) {
            // Not one given up: it is ending without an answer.
            if (!pending.withCredentials && pending.flags == flags && !pending.callers.empty()) {
                pending.callers.emplace_back(ticket, std::move(completion));
                return ticket; // joins the request under way
            }
        }
    }
    // Credentials are checked by their own request, never by another's.
    Pending pending;
    pending.id = ticket;
    pending.withCredentials = withCredentials;
    pending.flags = flags;
    pending.callers.emplace_back(ticket, std::move(completion));
    pending.cancellation = std::make_shared<KRAuthorityCancellation>();
    const std::shared_ptr<KRAuthorityCancellation> cancellation = pending.cancellation;
    m_Pending.push_back(std::move(pending));
    ++m_Queued;
    KRAuthority *service = &authority();
    m_Worker->pool.start([worker = m_Worker, service, name = m_Name, flags, userName, password,
                          check = std::move(check), withCredentials, ticket, cancellation] {
        Outcome outcome;
        outcome.status = KRAuthorityCanceled;
        if (!cancellation->isCancelled()) {
            // Given up meanwhile, a call waiting for the authority ends, and
            // none is made after it.
            KRAuthorityCancellation::Scope scope(cancellation.get());
            outcome.status = check ? check() : KRAuthoritySuccess;
            if (outcome.status == KRAuthoritySuccess) {
                const KRAuthorityCredentials credentials{userName, password};
                outcome = runObtaining(*service, name, flags, withCredentials ? &credentials : nullptr,
                                       cancellation.get(), &worker->ending);
            }
        }
        bool abandoned = false;
        {
            std::lock_guard lock(worker->lock);
            abandoned = worker->abandoned;
            if (!abandoned && outcome.ref)
                worker->unclaimed.push_back(outcome.ref);
        }
        if (abandoned) {
            // The right or the process is ending: nobody will claim it.
            if (outcome.ref) {
                KRAuthorityCancellation::Scope scope(&worker->ending);
                service->free(outcome.ref, KRAuthorizationFlagDestroyRights);
            }
            return;
        }
        KRScheduler::postToMainThread([worker, outcome, ticket] {
            if (outcome.ref) {
                std::lock_guard lock(worker->lock);
                auto &unclaimed = worker->unclaimed;
                unclaimed.erase(std::remove(unclaimed.begin(), unclaimed.end(), outcome.ref), unclaimed.end());
            }
            if (worker->owner)
                worker->owner->obtained(ticket, outcome);
        });
    });
    return ticket;
}

void KRAdminRights::obtained(Ticket id, const Outcome &outcome)
{
    --m_Queued;
    const auto found = std::find_if(m_Pending.begin(), m_Pending.end(),
                                    [id](const Pending &pending) { return pending.id == id; });
    if (found == m_Pending.end())
        return;
    const Pending pending = std::move(*found);
    m_Pending.erase(found);
    KRAuthority *service = &authority();
    if (pending.callers.empty()) {
        // Given up: nobody hears of it, and what it was granted goes back.
        if (outcome.ref)
            runOnWorker([service, ref = outcome.ref] { service->free(ref, KRAuthorizationFlagDestroyRights); });
        return;
    }
    int status = outcome.status;
    if (status == KRAuthoritySuccess) {
        if (isObtained()) {
            // Obtained meanwhile: keep what is held.
            runOnWorker([service, ref = outcome.ref] { service->free(ref, KRAuthorizationFlagDestroyRights); });
        } else {
            m_Authorization = outcome.ref;
            m_ExternalForm = outcome.form;
        }
        if (!pending.withCredentials)
            m_Signal.fireAsync(this);
    } else if (pending.withCredentials) {
        // Its own credentials' outcome, whoever holds the right now.
        KR_LOG_ERROR(QStringLiteral("Authorization failed: %1").arg(KRAuthorityStatusText(status)));
    } else if (isObtained()) {
        status = KRAuthoritySuccess; // obtained meanwhile: what this caller asked for is held
    } else if (outcome.created) {
        m_Signal.fireAsync(this); // as the discard of the failed authorization
    }
    // A refused unlock changes nothing: its sheet stays open.
    m_LastStatus = status;
    for (const auto &caller : pending.callers) {
        if (caller.second)
            caller.second(status);
    }
}

void KRAdminRights::giveBackAtEnd(const std::vector<std::shared_ptr<KRAdminRights>> &rights)
{
    std::vector<KRAdminRights *> all;
    for (const auto &right : rights)
        all.push_back(right.get());
    end(all, false);
}

void KRAdminRights::discardSharedRightsAtExit()
{
    // The loop is gone by now: nothing could deliver the signals.
    SharedRights &rights = sharedRights();
    end({rights.serviceManagement.get(), rights.admin.get(), rights.config.get()}, true);
}

void KRAdminRights::end(const std::vector<KRAdminRights *> &rights, bool atExit)
{
    // Calls cut short return at once; they have the end's last moment.
    constexpr int kCutMs = 250;
    const QDeadlineTimer deadline(kEndingTimeoutMs - kCutMs);
    // One deadline for every call, here and on the workers.
    const KRAgentAuthority::Deadline bound(deadline);
    std::vector<KRAdminRights *> ending;
    for (KRAdminRights *right : rights) {
        if (!right || right->m_Ended)
            continue;
        right->m_Ended = true;
        ending.push_back(right);
        // From now on the worker gives back what it is granted: the main
        // thread will never claim it.
        for (KRAuthorizationRef ref : right->abandonWork())
            right->authority().free(ref, KRAuthorizationFlagDestroyRights);
        if (atExit) {
            // The scheduler may be gone: the countdown is only forgotten.
            right->m_DiscardTimer = 0;
            right->m_DiscardScheduler = nullptr;
        }
        right->discard(false, true);
    }
    // Their obtains were given up; what they were granted goes back now.
    for (KRAdminRights *right : ending)
        right->m_Worker->pool.waitForDone(int(std::max<qint64>(0, deadline.remainingTime())));
    // Whatever still waits for the authority waits no longer.
    for (KRAdminRights *right : ending)
        right->m_Worker->ending.cancel();
    const QDeadlineTimer cut(kCutMs);
    for (KRAdminRights *right : ending)
        right->m_Worker->pool.waitForDone(int(std::max<qint64>(0, cut.remainingTime())));
}
