/*
 * Keeps internet passwords in a list and generic items in a hash. Generic operations and internet
 * stores share one order: note the call, log it, let a queued failure end it, and only then touch
 * the data. Jobs are either posted for a later turn or, while held, kept for answerHeld(); both
 * ways meet in run(), whose m_InJob flag lets noteCall() tell a job's own calls from direct ones.
 */
#include "platform/KRFakeSecretService.h"

#include "base/KRScheduler.h"

#include <memory>
#include <utility>

KRFakeSecretService::KRFakeSecretService()
    : m_Previous(KRSecretService::install(this))
{
}

KRFakeSecretService::~KRFakeSecretService()
{
    KRSecretService::install(m_Previous);
}

std::optional<QString> KRFakeSecretService::findInternetPassword(const QString &server, const QString &account,
                                                                 quint16 port, quint32 protocol)
{
    noteCall();
    // Only counted: this lookup is not logged and takes no failure queued for Find.
    ++m_Lookups;
    // The first match wins: with bob added before ann for one server, an empty account gives bob's
    // password. A protocol of 0 matches any as well.
    for (const Item &item : m_Items) {
        if ((server.isEmpty() || item.server == server) && (account.isEmpty() || item.account == account)
            && (port == 0 || item.port == port) && (protocol == 0 || item.protocol == protocol))
            return item.password;
    }
    return std::nullopt;
}

void KRFakeSecretService::perform(Job job, std::function<void()> done)
{
    // hold(false) does not run what is already kept, so a job performed after it may run before
    // those.
    if (m_Held) {
        m_HeldJobs.append({std::move(job), std::move(done)});
        return;
    }
    KRScheduler::current().post(0, [this, alive = std::weak_ptr<int>(m_Alive), job = std::move(job),
                                     done = std::move(done)] {
        if (alive.lock())
            run(job, done);
    });
}

void KRFakeSecretService::run(const Job &job, const std::function<void()> &done)
{
    // Saved and restored, not just cleared: a job may call answerHeld(), and the outer job must
    // still count as one afterwards.
    const bool wasInJob = std::exchange(m_InJob, true);
    if (job)
        job(*this);
    m_InJob = wasInJob;
    if (done)
        done();
}

void KRFakeSecretService::answerHeld()
{
    // Taken out first, so a job that performs another while still held adds to a fresh list, which
    // waits for the next answerHeld().
    const auto held = std::exchange(m_HeldJobs, {});
    for (const auto &[job, done] : held)
        run(job, done);
}

void KRFakeSecretService::noteCall()
{
    if (m_Held && !m_InJob)
        ++m_CallsWhileHeld;
}

void KRFakeSecretService::addInternetPassword(const QString &server, const QString &account, quint16 port,
                                              quint32 protocol, const QString &password)
{
    // Does not look for an equal item; of two, a lookup finds the earlier.
    m_Items.append({server, account, port, protocol, password});
}

KRSecStatus KRFakeSecretService::storeInternetPassword(const QString &server, const QString &account, quint16 port,
                                                      quint32 protocol, const QString &password)
{
    noteCall();
    // Logged before a failure is taken, so failed stores show in operations() too.
    m_Operations.append(QStringLiteral("store-internet %1@%2:%3").arg(account, server).arg(port));
    if (const auto failure = takeFailure(Store))
        return *failure;
    for (Item &item : m_Items) {
        if (item.server == server && item.account == account && item.port == port && item.protocol == protocol) {
            item.password = password;
            return KRSecSuccess;
        }
    }
    m_Items.append({server, account, port, protocol, password});
    return KRSecSuccess;
}

// Here an empty string or 0 is no wildcard, and the call is not counted as a lookup.
std::optional<QString> KRFakeSecretService::internetPassword(const QString &server, const QString &account,
                                                             quint16 port, quint32 protocol) const
{
    for (const Item &item : m_Items) {
        if (item.server == server && item.account == account && item.port == port && item.protocol == protocol)
            return item.password;
    }
    return std::nullopt;
}

std::optional<KRSecStatus> KRFakeSecretService::takeFailure(Operation operation)
{
    // Takes the oldest failure of this kind and leaves the rest: with Store, Find, Store queued, a
    // find uses up the middle one.
    for (qsizetype i = 0; i < m_Failures.size(); ++i) {
        if (m_Failures.at(i).first == operation)
            return m_Failures.takeAt(i).second;
    }
    return std::nullopt;
}

void KRFakeSecretService::failNext(Operation operation, KRSecStatus status)
{
    m_Failures.append({operation, status});
}

std::optional<QByteArray> KRFakeSecretService::genericItem(const QString &service, const QString &account) const
{
    const auto found = m_GenericItems.constFind({service, account});
    if (found == m_GenericItems.constEnd())
        return std::nullopt;
    return *found;
}

KRSecStatus KRFakeSecretService::findGenericPassword(const QString &service, const QString &account, QByteArray *data)
{
    noteCall();
    m_Operations.append(QStringLiteral("find %1/%2").arg(service, account));
    if (const auto failure = takeFailure(Find))
        return *failure;
    const auto found = m_GenericItems.constFind({service, account});
    if (found == m_GenericItems.constEnd())
        return KRSecItemNotFound;
    // The caller may pass null to learn only whether the item exists. On failure the data is left
    // untouched.
    if (data)
        *data = *found;
    return KRSecSuccess;
}

KRSecStatus KRFakeSecretService::storeGenericPassword(const QString &service, const QString &account,
                                                      const QByteArray &data)
{
    noteCall();
    m_Operations.append(QStringLiteral("store %1/%2").arg(service, account));
    if (const auto failure = takeFailure(Store))
        return *failure;
    // Replaces the data of an existing item.
    m_GenericItems.insert({service, account}, data);
    return KRSecSuccess;
}

KRSecStatus KRFakeSecretService::removeGenericPassword(const QString &service, const QString &account)
{
    noteCall();
    m_Operations.append(QStringLiteral("remove %1/%2").arg(service, account));
    if (const auto failure = takeFailure(Remove))
        return *failure;
    return m_GenericItems.remove({service, account}) ? KRSecSuccess : KRSecItemNotFound;
}
