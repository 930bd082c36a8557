#include "UX/popover/UXPopoverDashboardController.h"

#include "UX/core/UXCore.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPageContentView.h"

UXPopoverDashboardController::UXPopoverDashboardController(QString nibName, QString nibBundleName,
                                                           UXPopoverMainPage &mainPage,
                                                           UXPopoverControllerPro &popoverController)
    : UXPopoverPage(std::move(nibName), std::move(nibBundleName), &popoverController), m_MainPage(mainPage),
      m_Core(popoverController.corePro())
{
}

UXPopoverDashboardController::~UXPopoverDashboardController()
{
    terminate();
}

void UXPopoverDashboardController::show()
{
    m_MainPage.showDashboard();
}

void UXPopoverDashboardController::showServiceProviderScan() {}

UXView *UXPopoverDashboardController::loadView()
{
    return new UXPopoverPageContentView(QRectF(QPointF(), UXPopoverMainPage::pagesSize()));
}
