#include "KR/agent/KRAdminRights.h"

#include "KR/agent/KRAgentAuthority.h"
#include "base/KRLog.h"
#include "base/KRScheduler.h"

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
    m_Worker->owner = nullptr;
    {
        std::lock_guard lock(m_Worker->lock);
        m_Worker->abandoned = true;
    }
    // What runs now ends within the authority's own time-out; what it
    // obtained for nobody is destroyed.
    m_Worker->pool.waitForDone();
    for (KRAuthorizationRef ref : m_Worker->unclaimed)
        authority().free(ref, KRAuthorizationFlagDestroyRights);
    m_Worker->unclaimed.clear();
    discard(false, true);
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

bool KRAdminRights::obtain(unsigned interaction)
{
    m_LastStatus = KRAuthoritySuccess;
    if (isObtained()) {
        m_Signal.fireAsync(this);
        return true;
    }
    KRAuthority &service = authority();
    KRAuthorizationRef ref = 0;
    int status = service.create(&ref);
    if (status != KRAuthoritySuccess || ref == 0) {
        m_LastStatus = status != KRAuthoritySuccess ? status : KRAuthorityInternal;
        return false;
    }
    m_Authorization = ref;
    unsigned flags = KRAuthorizationFlagExtendRights | KRAuthorizationFlagPreAuthorize;
    if (interaction & 1)
        flags |= KRAuthorizationFlagInteractionAllowed;
    QByteArray form;
    status = service.copyRights(ref, m_Name, flags, nullptr);
    if (status == KRAuthoritySuccess) {
        status = service.makeExternalForm(ref, &form);
        if (status == KRAuthoritySuccess && form.size() != KRAuthorizationExternalFormLength)
            status = KRAuthorityInternal;
    }
    if (status != KRAuthoritySuccess) {
        m_LastStatus = status;
        discard(true, true);
        return false;
    }
    m_ExternalForm = form;
    m_Signal.fireAsync(this);
    return true;
}

bool KRAdminRights::obtainWithUserName(const QString &userName, const QString &password)
{
    if (isObtained())
        return true;
    KRAuthority &service = authority();
    const KRAuthorityCredentials credentials{userName, password};
    KRAuthorizationRef ref = 0;
    int status = service.create(&ref);
    if (status != KRAuthoritySuccess || ref == 0) {
        KR_LOG_ERROR(QStringLiteral("Authorization failed: %1")
                         .arg(KRAuthorityStatusText(status != KRAuthoritySuccess ? status : KRAuthorityInternal)));
        return false;
    }
    m_Authorization = ref;
    QByteArray form;
    status = service.copyRights(ref, m_Name, KRAuthorizationFlagExtendRights | KRAuthorizationFlagPreAuthorize,
                                &credentials);
    if (status == KRAuthoritySuccess) {
        status = service.makeExternalForm(ref, &form);
        if (status == KRAuthoritySuccess && form.size() != KRAuthorizationExternalFormLength)
            status = KRAuthorityInternal;
    }
    if (status != KRAuthoritySuccess) {
        KR_LOG_ERROR(QStringLiteral("Authorization failed: %1").arg(KRAuthorityStatusText(status)));
        discard(true, true);
        return false;
    }
    m_ExternalForm = form;
    return true;
}

void KRAdminRights::discard()
{
    discard(true, false);
}

void KRAdminRights::discard(bool notify, bool now)
{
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

void KRAdminRights::runOnWorker(std::function<void()> work)
{
    ++m_Queued;
    m_Worker->pool.start([worker = m_Worker, work = std::move(work)] {
        work();
        KRScheduler::postToMainThread([worker] {
            if (worker->owner)
                --worker->owner->m_Queued;
        });
    });
}

void KRAdminRights::obtain(unsigned interaction, Completion completion)
{
    unsigned flags = KRAuthorizationFlagExtendRights | KRAuthorizationFlagPreAuthorize;
    if (interaction & 1)
        flags |= KRAuthorizationFlagInteractionAllowed;
    startObtaining(flags, QString(), QString(), std::move(completion), {}, false);
}

void KRAdminRights::obtainWithUserName(const QString &userName, const QString &password, Completion completion,
                                       std::function<int()> check)
{
    startObtaining(KRAuthorizationFlagExtendRights | KRAuthorizationFlagPreAuthorize, userName, password,
                   std::move(completion), std::move(check), true);
}

void KRAdminRights::startObtaining(unsigned flags, const QString &userName, const QString &password,
                                   Completion completion, std::function<int()> check, bool withCredentials)
{
    Q_ASSERT_X(KRScheduler::isMainThread(), "KRAdminRights::obtain", "not on the main thread");
    if (isObtained() && !m_Obtaining) {
        m_LastStatus = KRAuthoritySuccess;
        if (!withCredentials)
            m_Signal.fireAsync(this);
        if (completion) {
            KRScheduler::current().post(0, [worker = m_Worker, completion = std::move(completion)] {
                if (worker->owner)
                    completion(KRAuthoritySuccess);
            });
        }
        return;
    }
    if (completion)
        m_Completions.push_back(std::move(completion));
    if (m_Obtaining)
        return; // joins the request under way
    m_Obtaining = true;
    ++m_Queued;
    KRAuthority *service = &authority();
    m_Worker->pool.start([worker = m_Worker, service, name = m_Name, flags, userName, password,
                          check = std::move(check), withCredentials] {
        Outcome outcome;
        outcome.status = check ? check() : KRAuthoritySuccess;
        if (outcome.status == KRAuthoritySuccess) {
            KRAuthorizationRef ref = 0;
            outcome.status = service->create(&ref);
            if (outcome.status == KRAuthoritySuccess && ref == 0)
                outcome.status = KRAuthorityInternal;
            if (outcome.status == KRAuthoritySuccess) {
                outcome.created = true;
                const KRAuthorityCredentials credentials{userName, password};
                outcome.status = service->copyRights(ref, name, flags, withCredentials ? &credentials : nullptr);
                if (outcome.status == KRAuthoritySuccess) {
                    outcome.status = service->makeExternalForm(ref, &outcome.form);
                    if (outcome.status == KRAuthoritySuccess && outcome.form.size() != KRAuthorizationExternalFormLength)
                        outcome.status = KRAuthorityInternal;
                }
                if (outcome.status == KRAuthoritySuccess)
                    outcome.ref = ref;
                else
                    service->free(ref, KRAuthorizationFlagDestroyRights);
            }
        }
        {
            std::lock_guard lock(worker->lock);
            if (worker->abandoned) {
                if (outcome.ref)
                    service->free(outcome.ref, KRAuthorizationFlagDestroyRights);
                return;
            }
            if (outcome.ref)
                worker->unclaimed.push_back(outcome.ref);
        }
        KRScheduler::postToMainThread([worker, outcome, withCredentials] {
            if (outcome.ref) {
                std::lock_guard lock(worker->lock);
                auto &unclaimed = worker->unclaimed;
                unclaimed.erase(std::remove(unclaimed.begin(), unclaimed.end(), outcome.ref), unclaimed.end());
            }
            if (worker->owner)
                worker->owner->obtained(outcome, withCredentials);
        });
    });
}

void KRAdminRights::obtained(const Outcome &outcome, bool withCredentials)
{
    --m_Queued;
    m_Obtaining = false;
    int status = outcome.status;
    if (status == KRAuthoritySuccess) {
        if (isObtained()) {
            // Obtained meanwhile by a waiting call: keep that one.
            KRAuthority *service = &authority();
            runOnWorker([service, ref = outcome.ref] { service->free(ref, KRAuthorizationFlagDestroyRights); });
        } else {
            m_Authorization = outcome.ref;
            m_ExternalForm = outcome.form;
        }
        if (!withCredentials)
            m_Signal.fireAsync(this);
    } else {
        if (withCredentials)
            KR_LOG_ERROR(QStringLiteral("Authorization failed: %1").arg(KRAuthorityStatusText(status)));
        if (isObtained())
            status = KRAuthoritySuccess; // obtained meanwhile by a waiting call
        else if (outcome.created && !withCredentials)
            m_Signal.fireAsync(this); // as the discard of the failed authorization
        // A refused unlock changes nothing: its sheet stays open.
    }
    m_LastStatus = status;
    const std::vector<Completion> completions = std::exchange(m_Completions, {});
    for (const Completion &completion : completions)
        completion(status);
}

void KRAdminRights::discardSharedRightsAtExit()
{
    // The loop is gone by now: nothing could deliver the signals. An agent
    // that does not answer holds the end for a short while only.
    KRAgentAuthority::boundCallsForTheEnd();
    SharedRights &rights = sharedRights();
    for (const auto &right : {rights.serviceManagement, rights.admin, rights.config}) {
        right->m_Worker->owner = nullptr;
        right->discard(false, true);
    }
}
