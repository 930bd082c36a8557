// UXNetIncidentsNotificationManager: "Download blocked" when the web monitor
// (application 41) has blocked an HTTP exchange, naming the source address
// and the web category or the threat found, with the "cured" sound.
//
//   m_Incidents = UXNetIncidentsNotificationManager::create(suite->configD);
//   m_Incidents->setNotificationsEnabled(config->notificationsEnabled());   // both start off
//   m_Incidents->setSoundEnabled(config->soundEnabled());
//   ...
//   m_Incidents->terminate();
//
// It follows the configuration-daemon client: at every readiness it
// registers one incident block for application 41 on the new channel, and
// a channel's loss ends that registration. A registration the client ends
// with an error is made again (on a later turn) when the channel is still
// up, so there is exactly one registration per live channel whatever
// errors and reconnections happen; an incident is never notified twice.
//
// Category blocks of one host are notified once while the host keeps being
// blocked within 3.5 s of its previous block (each block restarts the
// window); threat blocks always are, and a click on one opens
// "velka://threats". Incidents while notifications are off are dropped;
// with the sound off the notification still shows. Addresses and threat
// names are made fit for a notification line (UX::notificationTextValue).
// Main thread only; time through KRScheduler.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include <QHash>
#include <QString>
#include <memory>

class KRConfigD;
class KRSound;
namespace vk {
class NetIncident;
class ScanReport;
}

class UXNetIncidentsNotificationManager : public std::enable_shared_from_this<UXNetIncidentsNotificationManager>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    static constexpr double kSuppressionInterval = 3.5;
    // Hosts remembered at most; the oldest are forgotten first.
    static constexpr int kCacheLimit = 1000;

    // Loads the sound and starts following the client.
    static std::shared_ptr<UXNetIncidentsNotificationManager> create(std::shared_ptr<KRConfigD> configD);
    UXNetIncidentsNotificationManager(Private, std::shared_ptr<KRConfigD> configD);
    ~UXNetIncidentsNotificationManager();
    UXNetIncidentsNotificationManager(const UXNetIncidentsNotificationManager &) = delete;
    UXNetIncidentsNotificationManager &operator=(const UXNetIncidentsNotificationManager &) = delete;

    // Empties the host cache and stops following the client; the current
    // registration answers "no more" at its next call.
    void terminate();

    bool isNotificationsEnabled() const { return m_NotificationsEnabled; }
    void setNotificationsEnabled(bool enabled) { m_NotificationsEnabled = enabled; }
    bool isSoundEnabled() const { return m_SoundEnabled; }
    void setSoundEnabled(bool enabled) { m_SoundEnabled = enabled; }

    // Whether a registration is live now.
    bool isRegistered() const { return static_cast<bool>(m_Registration); }

    // The text of a web category (keys of the string table); empty for an
    // unknown one.
    static QString categoryText(int category);

    void _handleIncident(const vk::NetIncident &incident);
    // Whether a category block of the host is notified; records it.
    bool _tooOld(const QString &host);

private:
    // One registration on one channel; the block checks it is still current.
    struct Registration
    {
        bool ended = false;
    };

    void start();
    void ready();
    void disconnected();
    void _subscribeToIncidents();
    void _notifyURLBlock(const QString &url, int category);
    void _notifyURLBlock(const QString &url, const vk::ScanReport &report);
    void _playSound();

    std::shared_ptr<KRConfigD> m_ConfigD;
    std::shared_ptr<KRSound> m_NotificationSound;
    QHash<QString, double> m_Cache; // host → scheduler time of its last category block
    std::shared_ptr<Registration> m_Registration;
    KRSubscriptions m_Subscriptions; // readiness and loss of the channel
    bool m_NotificationsEnabled = false;
    bool m_SoundEnabled = false;
    bool m_Terminated = false;
};
