/*
 * Plays a notification service in memory: a call is recorded at once and answered on a later
 * scheduler turn, while the test-side calls fire their signals before they return. m_Shown decides
 * whether a closed signal goes out, so an id is reported closed at most once.
 */
#include "platform/KRFakeDesktopNotifications.h"

#include "base/KRWhileAlive.h"
#include "base/KRScheduler.h"

namespace {

// Tied to the owner's m_Alive token, since closeNotification() captures this in a block that runs
// after it has returned.
void later(const std::shared_ptr<bool> &alive, std::function<void()> block)
{
    KRScheduler::current().post(0, KR::whileAlive(alive, [block = std::move(block)](const auto &) { block(); }));
}

} // namespace

KRFakeDesktopNotifications::KRFakeDesktopNotifications() = default;

KRFakeDesktopNotifications::~KRFakeDesktopNotifications() = default;

void KRFakeDesktopNotifications::getCapabilities(CapabilitiesBlock block)
{
    ++m_CapabilityRequests;
    if (silentCapabilities)
        return;
    later(m_Alive, [block = std::move(block), answer = capabilities] { block(answer); });
}

void KRFakeDesktopNotifications::notify(const KRDesktopNotification &notification, NotifyBlock block)
{
    // A refusal uses up no id and leaves screen and history alone. It is tested before
    // silentNotify, so a refused call is answered even then.
    if (!capabilities || refuseNotify) {
        later(m_Alive, [block = std::move(block)] { block(std::nullopt, QStringLiteral("refused")); });
        return;
    }
    const Id id = m_NextId++;
    m_Shown[id] = notification;
    m_History.append({id, notification});
    if (silentNotify)
        return;
    later(m_Alive, [block = std::move(block), id] { block(id, QString()); });
}

void KRFakeDesktopNotifications::closeNotification(Id id)
{
    m_CloseRequests.append(id);
    // An unknown or already closed id stays in the request list but sends no signal.
    if (m_Shown.erase(id) == 0)
        return;
    // As from a service: the signal comes later.
    later(m_Alive, [this, id] { m_NotificationClosed.fire({id, 3}); });
}

QList<KRFakeDesktopNotifications::Shown> KRFakeDesktopNotifications::shown() const
{
    QList<Shown> list;
    // Ids only grow and the map sorts by them, which gives the order shown.
    for (const auto &[id, notification] : m_Shown)
        list.append({id, notification});
    return list;
}

std::optional<KRDesktopNotification> KRFakeDesktopNotifications::notificationWithId(Id id) const
{
    const auto it = m_Shown.find(id);
    if (it == m_Shown.end())
        return std::nullopt;
    return it->second;
}

void KRFakeDesktopNotifications::invokeAction(Id id, const QString &actionKey, bool thenClose)
{
    m_ActionInvoked.fire({id, actionKey});
    if (thenClose)
        close(id, 2);
}

void KRFakeDesktopNotifications::dismiss(Id id, quint32 reason)
{
    close(id, reason);
}

void KRFakeDesktopNotifications::close(Id id, quint32 reason)
{
    if (m_Shown.erase(id) == 0)
        return;
    m_NotificationClosed.fire({id, reason});
}
