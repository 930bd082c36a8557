// UXPopoverNotificationsPageController: what the main page needs of its
// notifications page: a page (shown beside the dashboard under the
// switcher) that tells how many notifications to badge.
//
//   class UXPopoverNotificationsPageControllerV2 : public UXPopoverNotificationsPageController
//   {
//   public:
//       UXPopoverNotificationsPageControllerV2(UXPopoverMainPage &mainPage, UXPopoverControllerPro &popover)
//           : UXPopoverNotificationsPageController(QStringLiteral("PopoverNotificationsViewV2"), QString(),
//                                                  mainPage, popover) {}
//       CountSignal::SlotPtr subscribe(std::function<void(quint64)> block) override { ... }
//   };
//
// The main page makes it through UXPopoverScreens::makeNotificationsPage;
// without a maker it shows an empty page and no badge. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/popover/UXPopoverPage.h"

class UXPopoverMainPage;

class UXPopoverNotificationsPageController : public UXPopoverPage
{
public:
    using CountSignal = KRSignal<quint64>;

    UXPopoverNotificationsPageController(QString nibName, QString nibBundleName, UXPopoverMainPage &mainPage,
                                         UXPopoverControllerPro &popoverController);

    UXPopoverMainPage &mainPage() const { return m_MainPage; }

    // The number of notifications to badge: now (on a later turn at the
    // latest) and at every change.
    [[nodiscard]] virtual CountSignal::SlotPtr subscribe(std::function<void(quint64 count)> block) = 0;

    // The notifications page is inside the main page: showing it is the
    // main page's showNotifications().
    void show() override;

    // The stand-in shown without a maker: an empty page whose count is 0.
    static std::shared_ptr<UXPopoverNotificationsPageController> makeEmpty(UXPopoverMainPage &mainPage,
                                                                           UXPopoverControllerPro &popoverController);

private:
    UXPopoverMainPage &m_MainPage;
};
