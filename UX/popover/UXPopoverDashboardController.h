// UXPopoverDashboardController: the dashboard, the main page's first page.
// It owns the dashboard's sub-pages (UXPopoverDashboardPage), stores their
// views in the popover's container (registerPages) and shows them there.
//
// The framework needs of it only what is declared here: made by the main
// page (or UXPopoverScreens::makeDashboard) with the main page and the
// popover controller, show() brings the main page back on the dashboard,
// showServiceProviderScan() opens the scan page reset (files opened with the
// program). This class is the place for the dashboard's buttons and
// sub-pages; until they are built its page is empty.
//
//   auto dashboard = std::make_shared<UXPopoverDashboardController>(
//       QStringLiteral("PopoverDashboardView"), QString(), mainPage, popover);
//
// Main thread only.
#pragma once

#include "UX/popover/UXPopoverPage.h"

class UXCorePro;
class UXPopoverMainPage;

class UXPopoverDashboardController : public UXPopoverPage
{
public:
    UXPopoverDashboardController(QString nibName, QString nibBundleName, UXPopoverMainPage &mainPage,
                                 UXPopoverControllerPro &popoverController);
    ~UXPopoverDashboardController() override;

    UXPopoverMainPage &mainPage() const { return m_MainPage; }
    // The popover controller's core when the dashboard was made.
    std::shared_ptr<UXCorePro> core() const { return m_Core.lock(); }

    // The main page shows the dashboard.
    void show() override;
    // The scan page, reset, for files opened with the program.
    virtual void showServiceProviderScan();

protected:
    UXView *loadView() override;

private:
    UXPopoverMainPage &m_MainPage;
    std::weak_ptr<UXCorePro> m_Core;
};
