/*
 * Holds off the idle state through lock descriptors from logind. acquire() enters a hold and sends
 * its call without waiting; answered() later fills in the descriptor, or drops the hold and
 * reports the failure; release() closes the descriptor, which ends the lock. Release and answer
 * may cross, so m_Holds decides: an answer whose id is gone is closed at once.
 */
#include "platform/KRSleepInhibitor.h"

#include "platform/KRLogindSleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <fcntl.h>
#include <unistd.h>

KRSleepInhibitor::~KRSleepInhibitor() = default;

std::shared_ptr<KRSleepInhibitor> KRSleepInhibitor::createSystemInhibitor()
{
    return std::make_shared<KRLogindSleepInhibitor>();
}

// ---- KRLogindSleepInhibitor

KRLogindSleepInhibitor::KRLogindSleepInhibitor(QDBusConnection bus, int timeoutMs)
    : m_Bus(std::move(bus)), m_TimeoutMs(timeoutMs), m_Context(std::make_unique<QObject>())
{
}

KRLogindSleepInhibitor::~KRLogindSleepInhibitor()
{
    // Must come first: it deletes the watchers and cuts their connections, whose lambdas hold a
    // bare this.
    m_Context.reset(); // no answer reaches us from here on
    for (auto &[id, hold] : m_Holds) {
        if (hold.fd >= 0)
            ::close(hold.fd);
    }
}

// An Id of 0 means no connection and no hold, and failed is not called. Otherwise failed runs at
// most once, and not after release().
KRSleepInhibitor::Id KRLogindSleepInhibitor::acquire(const QString &who, const QString &why, FailureBlock failed)
{
    if (!m_Bus.isConnected())
        return 0;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << who << why << QStringLiteral("block");
    const Id id = m_NextId++;
    m_Holds.emplace(id, Hold{-1, std::move(failed)});
    auto *watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call, m_TimeoutMs), m_Context.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_Context.get(),
                     [this, id](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                         if (reply.isError()) {
                             answered(id, -1, reply.error().name() + QStringLiteral(": ") + reply.error().message());
                             return;
                         }
                         const QDBusUnixFileDescriptor descriptor = reply.value();
                         // The reply's object closes its own descriptor when it goes, so the hold
                         // needs a duplicate. Close-on-exec keeps programs started later from
                         // inheriting the lock and prolonging it.
                         const int fd = descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0)
                                                             : -1;
                         answered(id, fd, fd < 0 ? QStringLiteral("no lock descriptor in the answer") : QString());
                     });
    return id;
}

void KRLogindSleepInhibitor::answered(Id id, int fd, const QString &error)
{
    const auto it = m_Holds.find(id);
    if (it == m_Holds.end()) {
        // Released while the call was on its way: let go at once.
        if (fd >= 0)
            ::close(fd);
        return;
    }
    if (fd < 0) {
        // Moved out, and the entry erased, before the call, so the callback may acquire or release
        // without meeting the dead hold.
        FailureBlock failed = std::move(it->second.failed);
        m_Holds.erase(it);
        if (failed)
            failed(error);
        return;
    }
    it->second.fd = fd;
}

void KRLogindSleepInhibitor::release(Id id)
{
    const auto it = m_Holds.find(id);
    if (it == m_Holds.end())
        return;
    if (it->second.fd >= 0)
        ::close(it->second.fd);
    m_Holds.erase(it);
}

// Counts granted locks only: with two holds and one still unanswered (fd -1), the result is 1.
int KRLogindSleepInhibitor::heldCount() const
{
    int count = 0;
    for (const auto &[id, hold] : m_Holds)
        count += hold.fd >= 0 ? 1 : 0;
    return count;
}
