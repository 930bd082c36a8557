// UXPopoverMainPage: the popover's first page once a core exists: the
// dashboard and the notifications page side by side in a container of its
// own, under the two-item switcher whose badge counts the notifications.
//
//   auto main = UXPopoverMainPage::create(QStringLiteral("PopoverMainPageView"), QString(), popover);
//   main->showNotifications();    // switcher on tag 1, that page, the main page in the popover
//
// Made by the popover controller for each core; making it makes the
// dashboard and then the notifications page (UXPopoverScreens makers, or
// the stand-ins). It starts on the dashboard; the badge follows the
// notifications page for the life of the main page. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/popover/UXPopoverPage.h"

#include <QPointer>

class UXDashboardNotificationsSwitcher;
class UXPopoverContentView;
class UXPopoverDashboardController;
class UXPopoverNotificationsPageController;

class UXPopoverMainPage final : public UXPopoverPage
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    static std::shared_ptr<UXPopoverMainPage> create(QString nibName, QString nibBundleName,
                                                     UXPopoverControllerPro *parent);
    UXPopoverMainPage(Private, QString nibName, QString nibBundleName, UXPopoverControllerPro *parent);
    ~UXPopoverMainPage() override;

    // The size of the pages under the switcher.
    static QSizeF pagesSize();

    const std::shared_ptr<UXPopoverDashboardController> &dashboardPageController() const { return m_Dashboard; }
    const std::shared_ptr<UXPopoverNotificationsPageController> &notificationsPageController() const
    {
        return m_Notifications;
    }
    UXDashboardNotificationsSwitcher *contentSwitcher() const;
    UXPopoverContentView *contentView() const;

    // The switcher on the page, the page shown here, and the main page shown
    // in the popover.
    void showDashboard();
    void showNotifications();
    // The dashboard's scan page, reset (files opened with the program).
    void showScan();

    // The pages' subscriptions end, and the badge's.
    void terminate() override;

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    void mainPageSwitched();

    std::shared_ptr<UXPopoverDashboardController> m_Dashboard;
    std::shared_ptr<UXPopoverNotificationsPageController> m_Notifications;
    QPointer<UXDashboardNotificationsSwitcher> m_ContentSwitcher;
    QPointer<UXPopoverContentView> m_ContentView;
    KRSubscriptions m_Subscriptions;
};
