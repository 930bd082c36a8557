// UXPopoverNotificationsPageControllerV2: the notifications page beside the
// dashboard: a scroll view holding the notification stack, kept in step
// with the components, the updater, the version file, the threat registry
// and the central-management agent, plus cards for camera and microphone
// questions and administrator messages. Its badge is delivered − seen.
//
//   UXPopoverScreens screens;
//   screens.makeNotificationsPage = UXPopoverNotificationsPageControllerV2::maker(
//       UXPopoverNotificationsPageControllerV2::sharedServices);
//
// Families: each update method owns a list of identifiers and brings the
// stack in line with its rule (the diff): a notice still wanted keeps its
// card and seen mark, one no longer wanted loses its card, a new one is
// queued (it shows on a later turn, unseen).
//
// | method                         | family                                  | shown when                                     |
// |--------------------------------|-----------------------------------------|------------------------------------------------|
// | _updateSentraState             | kSentraGuardDisabledNotification        | the file monitor is stopped (state 0)          |
// | _updateGateDState              | kSentraGateDisabledNotification         | web monitor not started and on, neither starting|
// | _updateFirewallAndGateDStates  | web monitor, then firewall              | as the two rules, none while either starts     |
// | _updateFirewallState           | kFirewallDisabledNotification           | firewall not started and on, not starting      |
// | _updateVirusDatabasesState     | kVirusDatabasesAreOutOfDateNotification | the updater says out of date (2)               |
// | _updateNewVersionState         | kNewVersionNotification                 | the version file has a newer version           |
// | _updateThreatRegistryState     | kThreatDetectedNotification             | after add, modify or remove: a threat unsettled|
// | _updateHQConnectionState       | no connection, connection blocked       | the agent has a connection error               |
//
// A stopped component's "Enable" starts it (UXComponentStarts): while the
// configuration service's answer is awaited its card says so in place
// (neither new nor unseen) and its button takes no press; a start refused
// or left unanswered is said on the card, naming who did not answer, until
// the next press or until the card is no longer wanted.
//
// Threats: only "did add", "did modify" and "did remove" count (the "will"
// events are the middle of a change). When every threat is settled after
// the "Threat Detected" card was up, that card goes and one "Threat
// Neutralized" card replaces any earlier one. The rules and the notices'
// texts, images and actions are UXPopoverNotices (the table page shares
// them); the catalogue below makes requests of them. Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "UX/popover/notifications/UXPopoverNotices.h"
#include "UX/popover/notifications/UXPopoverNotification.h"
#include "UX/popover/UXPopoverNotificationsPageController.h"
#include "UX/popover/UXPopoverScreens.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class KRConfigD;
class KRFileThreatRegistrySight;
class KRVersionFile;
class UXComponentStarts;
class UXCore;
class UXPopoverNotificationsStackView;
class UXRemoteImageLoader;
class UXScrollView;

namespace vk {
class Message;
class Question;
} // namespace vk

class UXPopoverNotificationsPageControllerV2 : public UXPopoverNotificationsPageController
{
public:
    struct Services
    {
        std::shared_ptr<KRConfigD> configD;         // components, agent, questions, messages, starts
        std::shared_ptr<KRVersionFile> versionFile; // the new-version notice
        std::shared_ptr<UXRemoteImageLoader> imageLoader; // logotypes given by address
        bool mediaQuestions = true;                 // camera and microphone cards
    };
    // The process's own.
    static Services sharedServices();
    static UXPopoverScreens::PageMaker maker(std::function<Services()> services);

    // A page subscribed to the updater and the file checker of the
    // popover controller's core.
    static std::shared_ptr<UXPopoverNotificationsPageControllerV2> create(UXPopoverMainPage &mainPage,
                                                                          UXPopoverControllerPro &popoverController,
                                                                          Services services);
    UXPopoverNotificationsPageControllerV2(UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController,
                                           Services services);
    ~UXPopoverNotificationsPageControllerV2() override;

    CountSignal::SlotPtr subscribe(std::function<void(quint64 count)> block) override;
    void terminate() override;

    UXPopoverNotificationsStackView *notificationsStackView() const;
    UXScrollView *scrollView() const;
    // delivered − seen (0 before the view is made).
    quint64 notificationsCount() const;
    QString logUUID() const;

    // Families.
    void _updateSentraState();
    void _updateGateDState();
    void _updateFirewallAndGateDStates();
    void _updateFirewallState();
    void _updateVirusDatabasesState();
    void _updateNewVersionState();
    void _updateThreatRegistryState(const KRFileThreatRegistryEvent &event);
    void _updateThreatRegistryStateNow();
    void _updateHQConnectionState();
    void _updateNotificationWithIdentifiers(const QStringList &identifiers,
                                            const std::function<QList<UXPopoverNotificationRequest>()> &rule);

    // Questions and messages.
    void _processMediaMonitorQuestion(const vk::Question *question);
    void _processFirewallQuestion(const vk::Question *question);
    void _processHQServerMessage(const vk::Message *message);

    // The catalogue: a new request at every call.
    UXPopoverNotificationRequest sentraGuardNotificationRequest();
    UXPopoverNotificationRequest sentraGateNotificationRequest();
    UXPopoverNotificationRequest macFirewallNotificationRequest();
    UXPopoverNotificationRequest virusDatabasesAreOutOfDateNotificationRequest();
    UXPopoverNotificationRequest availableNewVersionNotificationRequest();
    UXPopoverNotificationRequest threatDetectedNotificationRequest();
    UXPopoverNotificationRequest threatNeutralizedNotificationRerquest();
    UXPopoverNotificationRequest noServerConnectionNotificationRequest();
    UXPopoverNotificationRequest serverConnectionBlockedNotificationRequest();
    UXPopoverNotificationRequest cameraAccessNotificationRequestForApplication(const QString &name);
    UXPopoverNotificationRequest microphoneAccessNotificationRequestForApplication(const QString &name);
    // A logotype given by a loadable address comes later (logotypeURLToLoad).
    UXPopoverNotificationRequest hqServerNotificationRequestForAdminMessage(const vk::Message &message,
                                                                            QUrl *logotypeURLToLoad = nullptr);
    std::optional<UXPopoverNotificationRequest> firewallNotificationRequestForQuestion(const vk::Question *) { return {}; }

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<KRConfigD> configD() const { return m_Services.configD; }
    UXPopoverNotices::Sources sources() const;
    void subscribeToCore();
    void registerQuestionsAndMessages();
    void logotypeLoaded(const QString &identifier, const QImage &image);
    // What a card says of its component's start changed.
    void componentStartChanged(const QString &identifier);
    void fireBadge();

    Services m_Services;
    std::weak_ptr<UXCore> m_Core;
    CountSignal m_Signal;
    KRSubscriptions m_Subscriptions;
    KRSubscriptions m_SightSubscriptions;
    std::shared_ptr<KRFileThreatRegistrySight> m_ThreatRegitrySight;
    bool m_ThreatStateUpdateScheduled = false; // the registry's events of one turn update once
    std::shared_ptr<bool> m_Registration; // the current channel's question and message blocks
    std::shared_ptr<UXComponentStarts> m_Starts;
    QPointer<UXPopoverNotificationsStackView> m_NotificationsStackView;
    QPointer<UXScrollView> m_ScrollView;
};

