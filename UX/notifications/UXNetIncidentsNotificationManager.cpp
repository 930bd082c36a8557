/*
 * Turns the daemon's reports of blocked HTTP exchanges into "Download blocked" notifications.
 * Readiness leads to _subscribeToIncidents(), whose handler posts each incident to
 * _handleIncident(); that picks one of the two _notifyURLBlock() overloads by the reason for the
 * block. A shared Registration object ties a handler to one channel: its ended flag silences the
 * handler, and an empty m_Registration is what allows the next registration. Category blocks must
 * first pass the host cache in _tooOld(), threat blocks skip it. Termination is final, since
 * nothing sets m_Terminated back to false.
 */
#include "UX/notifications/UXNetIncidentsNotificationManager.h"

#include "KR/configd/KRConfigD.h"
#include "KR/io/KRConnectionLoss.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/scan/KRFileThreat.h"
#include "UX/notifications/UXUserNotification.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/shared/KRFileThreat+UX.h"
#include "UX/toolkit/UXWorkspace.h"
#include "base/KRScheduler.h"
#include "platform/KRSoundPlayer.h"

#include "schema/application.pb.h"
#include "schema/incident.pb.h"
#include "schema/url_category.pb.h"

#include <QUrl>

#include <algorithm>

std::shared_ptr<UXNetIncidentsNotificationManager> UXNetIncidentsNotificationManager::create(
    std::shared_ptr<KRConfigD> configD)
{
    auto manager = std::make_shared<UXNetIncidentsNotificationManager>(Private(), std::move(configD));
    // Kept out of the constructor: shared_from_this() has no owner to hand out until make_shared
    // has returned, and start() ties its callbacks to the manager's lifetime.
    manager->start();
    return manager;
}

UXNetIncidentsNotificationManager::UXNetIncidentsNotificationManager(Private, std::shared_ptr<KRConfigD> configD)
    : m_ConfigD(std::move(configD)), m_NotificationSound(KRSoundPlayer::current().soundNamed(QStringLiteral("cured")))
{
}

UXNetIncidentsNotificationManager::~UXNetIncidentsNotificationManager() = default;

void UXNetIncidentsNotificationManager::start()
{
    if (!m_ConfigD)
        return;
    m_Subscriptions += m_ConfigD->waitForReady(KR::whileAlive(this, &UXNetIncidentsNotificationManager::ready));
    m_Subscriptions += m_ConfigD->waitForDisconnect(KR::whileAlive(this, &UXNetIncidentsNotificationManager::disconnected));
}

void UXNetIncidentsNotificationManager::terminate()
{
    // Incidents and re-registrations already posted may still have their turn after this; the flag
    // makes them return without effect.
    m_Terminated = true;
    m_Cache.clear();
    m_Subscriptions.clear();
    if (m_Registration) {
        m_Registration->ended = true; // answers "no more" at its next call
        m_Registration.reset();
    }
}

void UXNetIncidentsNotificationManager::ready()
{
    _subscribeToIncidents();
}

void UXNetIncidentsNotificationManager::disconnected()
{
    // The channel's registrations went with it.
    if (m_Registration) {
        m_Registration->ended = true;
        m_Registration.reset();
    }
}

void UXNetIncidentsNotificationManager::_subscribeToIncidents()
{
    // A registration that is still held blocks a second one, so calling this from both ready() and
    // the posted retry cannot register twice on a channel. When the channel is down, the retry
    // ends here and the next ready() takes over.
    if (m_Terminated || m_Registration || !m_ConfigD || !m_ConfigD->isConnected() || !m_ConfigD->isReady())
        return;
    auto registration = std::make_shared<Registration>();
    // Stored before the client is called, so a handler that runs during the call already finds its
    // registration in place.
    m_Registration = registration;
    m_ConfigD->subscribeToNetIncident(
        KR::whileAlive(this, [registration](const auto &self, const vk::NetIncident *incident,
                                            const KRErrorOpt &error) -> bool {
            if (registration->ended)
                return false;
            if (error || !incident) {
                // A lost connection is registered again once it is back.
                if (KRIsConnectionLoss(error))
                    KR_LOG_INFO(QStringLiteral("NetIncidents handler: connection lost (%1)").arg(error->description()));
                else
                    KR_LOG_ERROR(QStringLiteral("NetIncidents handler error: %1")
                                     .arg(error ? error->description() : QStringLiteral("no incident")));
                registration->ended = true;
                if (self->m_Registration == registration)
                    self->m_Registration.reset();
                // m_Registration has been emptied by now, otherwise the retry would stop at its
                // own guard. Posting it keeps the new registration out of the handler that is just
                // answering false for the old one.
                KRScheduler::current().post(0, KR::whileAlive(self, [](const auto &manager) {
                    manager->_subscribeToIncidents();
                }));
                return false;
            }
            // The message is copied into the closure, because the pointer is only used during this
            // call while the work happens on a later turn.
            KRScheduler::current().post(0, KR::whileAlive(self, [incident = *incident](const auto &manager) {
                manager->_handleIncident(incident);
            }));
            return true;
        }),
        vk::APP_GATED);
}

void UXNetIncidentsNotificationManager::_handleIncident(const vk::NetIncident &incident)
{
    // Checked on the later turn, so switching notifications off or terminating also drops
    // incidents that were already queued.
    if (!m_NotificationsEnabled || m_Terminated || !incident.has_http_block())
        return;
    const vk::HttpBlock &block = incident.http_block();
    const QString url = QString::fromStdString(block.url());
    switch (block.reason_case()) {
    case vk::HttpBlock::kCategory:
        _notifyURLBlock(url, int(block.category()));
        break;
    case vk::HttpBlock::kReport:
        _notifyURLBlock(url, block.report());
        break;
    default:
        break;
    }
}

namespace {

// The address as given, when it reads as a URL.
std::optional<QUrl> parsedURL(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // Strict mode rejects a malformed address instead of repairing it, and both overloads then
    // show nothing for it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString sourceLine(const QString &url)
{
    return UX::stringWithFormat(UX::localizedString(QStringLiteral("Source: %@")), UX::notificationTextValue(url));
}

} // namespace

void UXNetIncidentsNotificationManager::_notifyURLBlock(const QString &url, int category)
{
    const std::optional<QUrl> parsed = parsedURL(url);
    if (!parsed)
        return;
    // A URL without a host is suppressed by the whole address.
    const QString host = parsed->host().toLower();
    // True means "notify", whatever the name suggests. The call also records the block, so it must
    // be made exactly once per category block.
    if (!_tooOld(host.isEmpty() ? url : host))
        return;
    const QString text =
        sourceLine(url) + QLatin1Char('\n') +
        UX::stringWithFormat(UX::localizedString(QStringLiteral("Category: %@")), categoryText(category));
    auto notification =
        UXUserNotification::userNotificationWithTitle(UX::localizedString(QStringLiteral("Download blocked")), text);
    _playSound();
    notification->deliver([](UXUserNotification &, UXUserNotificationActivationType) {});
}

void UXNetIncidentsNotificationManager::_notifyURLBlock(const QString &url, const vk::ScanReport &report)
{
    if (!parsedURL(url))
        return;
    KRFileThreat threat;
    threat.updateFromScanReport(report);
    // The main threat's own name is preferred; a report that yields no main threat falls back to
    // the title made for the whole result.
    const QString name = threat.mainThreat() ? threat.mainThreat()->name() : UX::title(threat);
    const QString text =
        sourceLine(url) + QLatin1Char('\n') +
        UX::stringWithFormat(UX::localizedString(QStringLiteral("Threat: %@")), UX::notificationTextValue(name));
    auto notification =
        UXUserNotification::userNotificationWithTitle(UX::localizedString(QStringLiteral("Download blocked")), text);
    _playSound();
    notification->deliver([](UXUserNotification &, UXUserNotificationActivationType type) {
        if (type == UXUserNotificationActivationTypeContentsClicked)
            UXWorkspace::sharedWorkspace().openURL(QUrl(QStringLiteral("velka://threats")));
    });
}

void UXNetIncidentsNotificationManager::_playSound()
{
    // A sound still playing is not started again, so a burst of blocks does not restart it for
    // each notification.
    if (m_SoundEnabled && m_NotificationSound && !m_NotificationSound->isPlaying())
        m_NotificationSound->play();
}

bool UXNetIncidentsNotificationManager::_tooOld(const QString &host)
{
    const double now = KRScheduler::current().now();
    const auto previous = m_Cache.constFind(host);
    // Worked out before the cache changes, since erasing or inserting would invalidate the
    // iterator. Blocks of one host at 0, 3, 6 and 10 s notify at 0 and 10 only: the gaps are 3, 3
    // and 4 s, and a gap of exactly 3.5 s is still silent.
    const bool notify = previous == m_Cache.constEnd() || now - *previous > kSuppressionInterval;
    // Only a new host can make the cache grow, so a known one skips the clean-up. With 1000 hosts
    // of which 300 have expired, 700 stay and the new one makes 701; if none has expired, the
    // whole cache is emptied and the new host is alone in it.
    if (m_Cache.size() >= kCacheLimit && previous == m_Cache.constEnd()) {
        // Forgetting a host only lets its next block through earlier.
        for (auto it = m_Cache.begin(); it != m_Cache.end();) {
            if (now - *it > kSuppressionInterval)
                it = m_Cache.erase(it);
            else
                ++it;
        }
        if (m_Cache.size() >= kCacheLimit)
            m_Cache.clear();
    }
    m_Cache.insert(host, now);
    return notify;
}

QString UXNetIncidentsNotificationManager::categoryText(int category)
{
    switch (category) {
    case vk::UC_INFECTION_SOURCE:
        return UX::localizedString(QStringLiteral("Known infection source"));
    case vk::UC_NOT_RECOMMENDED:
        return UX::localizedString(QStringLiteral("Non-recommended site"));
    case vk::UC_ADULT_CONTENT:
        return UX::localizedString(QStringLiteral("Adult content"));
    case vk::UC_VIOLENCE:
        return UX::localizedString(QStringLiteral("Violence"));
    case vk::UC_WEAPONS:
        return UX::localizedString(QStringLiteral("Weapons"));
    case vk::UC_GAMBLING:
        return UX::localizedString(QStringLiteral("Gambling"));
    case vk::UC_DRUGS:
        return UX::localizedString(QStringLiteral("Drugs"));
    case vk::UC_OBSCENE_LANGUAGE:
        return UX::localizedString(QStringLiteral("Obscene language"));
    case vk::UC_CHATS:
        return UX::localizedString(QStringLiteral("Chats"));
    case vk::UC_TERRORISM:
        return UX::localizedString(QStringLiteral("Terrorism"));
    case vk::UC_FREE_EMAIL:
        return UX::localizedString(QStringLiteral("Email"));
    case vk::UC_SOCIAL_NETWORKS:
        return UX::localizedString(QStringLiteral("Social networks"));
    case vk::UC_OWNERS_NOTICE:
        return UX::localizedString(QStringLiteral("Due to a notice from the copyright owner"));
    case vk::UC_BLACK_LIST:
        return UX::localizedString(QStringLiteral("Black list"));
    default:
        return QString();
    }
}
