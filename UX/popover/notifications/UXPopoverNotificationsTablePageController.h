// Used as the popover's notifications page in a table; nothing in this program makes one yet.
//
// UXPopoverNotificationsTablePageController: the notifications page as a
// table of notice rows, the other implementation of the main page's
// notifications page (the card stack, UXPopoverNotificationsPageControllerV2,
// is the one the program makes).
//
//   screens.makeNotificationsPage = [](UXPopoverMainPage &main, UXPopoverControllerPro &popover) {
//       return UXPopoverNotificationsTablePageController::create(main, popover, services);
//   };
//
// Notices, newest first: the file monitor, web monitor and firewall off,
// bases out of date, a new version, threats found or neutralised, no server
// connection or connection blocked (each replaced by its identifier), and
// camera, microphone and server-message notices (each new). A state change
// removes the notice of its identifier and puts the new one, if any, on top;
// "Threat Detected" stays while threats are unsettled. A stopped
// component's notice says that its start waits, or why it did not go, as
// the card stack's does (UXComponentStarts). When each family
// wants a notice, and what the notice says, is UXPopoverNotices (shared with
// the card stack).
// Rows on screen when the page appears and after a scroll are seen; the
// badge is notices − seen. The table reloads on the next turn after a change
// and then fires the badge. Main thread only.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "base/KRSignal.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "UX/popover/notifications/UXPopoverNotificationTableViews.h"
#include "UX/popover/notifications/UXPopoverNotificationsPageControllerV2.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class UXPopoverNotificationsTablePageController : public UXPopoverNotificationsPageController,
                                                  public UXPopoverNotificationTableViewDataSource
{
public:
    using Services = UXPopoverNotificationsPageControllerV2::Services;
    using Builder = std::function<UXPopoverNotificationView *()>;

    static std::shared_ptr<UXPopoverNotificationsTablePageController> create(UXPopoverMainPage &mainPage,
                                                                             UXPopoverControllerPro &popoverController,
                                                                             Services services);
    UXPopoverNotificationsTablePageController(UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController,
                                              Services services);
    ~UXPopoverNotificationsTablePageController() override;

    CountSignal::SlotPtr subscribe(std::function<void(quint64 count)> block) override;
    void terminate() override;

    // notices − seen marks.
    quint64 notificationsCount() const;
    QList<UXPopoverNotificationView *> notifications() const;
    const KRIndexSet &flushedItems() const { return m_FlushedItems; }
    UXPopoverNotificationTableView *tableView() const;
    UXScrollView *scrollView() const;

    // The replacement: the notice(s) of the identifier(s) and their marks go,
    // the built one (if any) comes on top; the table reloads on the next turn.
    void _removeNotificationWithIdentifier(const QString &identifier, const Builder &addNewNotification);
    void _removeNotificationsWithIdentifiers(const QStringList &identifiers, const Builder &addNewNotification);
    void insertNotification(UXPopoverNotificationView *notice);
    void removeNotification(UXPopoverNotificationView *notice);

    // State handlers.
    void updateSentraGuard();
    void updateSentraGate();
    void updateFirewall();
    void updateVirusDatabases();
    void updateNewVersion();
    void updateThreats(const KRFileThreatRegistryEvent &event);
    void updateServer();
    void _processMediaMonitorQuestion(const vk::Question *question);
    void _processFirewallQuestion(const vk::Question *) {}
    void _processHQServerMessage(const vk::Message *message);

    // Seen marks of the rows visible now.
    void markVisibleRows();

    // UXPopoverNotificationTableViewDataSource
    int numberOfRows() const override;
    double heightOfRow(int row) const override;
    UXView *viewForRow(int row, bool &active) override;

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    UXPopoverNotificationView *makeRow(const UXPopoverNotice &notice);
    UXPopoverNotices::Sources sources() const;
    // Replaces the notices of the identifiers with the first of notices.
    void showNotices(const QStringList &identifiers, const QList<UXPopoverNotice> &notices);
    void componentStartChanged(const QString &identifier);
    void subscribeToCore();
    void registerQuestionsAndMessages();
    void scheduleReload();

    Services m_Services;
    std::weak_ptr<UXCore> m_Core;
    CountSignal m_Signal;
    KRSubscriptions m_Subscriptions;
    KRSubscriptions m_SightSubscriptions;
    std::shared_ptr<KRFileThreatRegistrySight> m_ThreatRegitrySight;
    std::shared_ptr<bool> m_Registration;
    std::shared_ptr<UXComponentStarts> m_Starts; // what the stopped components' notices say of their starts
    QList<QPointer<UXPopoverNotificationView>> m_Notifications;
    KRIndexSet m_FlushedItems;
    std::shared_ptr<bool> m_ReloadPending;
    QPointer<UXPopoverNotificationTableView> m_TableView;
    QPointer<UXScrollView> m_ScrollView;
};
