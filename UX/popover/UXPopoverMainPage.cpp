/*
 * Builds a two-page container: the constructor makes both child pages, loadView() lays out the
 * switcher above their container, and viewDidLoad() puts the pages in under their uids. From then
 * on a switch means setting the container's active key. It comes either from a click, through
 * mainPageSwitched(), or from showDashboard() and showNotifications(), which also set the
 * switcher's tag and show this page in the popover.
 */
#include "UX/popover/UXPopoverMainPage.h"

#include "base/KRWhileAlive.h"
#include "UX/popover/UXDashboardNotificationsSwitcher.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverNotificationsPageController.h"
#include "UX/popover/UXPopoverPageContentView.h"

std::shared_ptr<UXPopoverMainPage> UXPopoverMainPage::create(QString nibName, QString nibBundleName,
                                                             UXPopoverControllerPro *parent)
{
    return std::make_shared<UXPopoverMainPage>(Private(), std::move(nibName), std::move(nibBundleName), parent);
}

// nibBundleName is copied to the base, not moved, because the default dashboard still needs it.
// The makers get *this during construction, when m_Notifications is still null for the dashboard's
// maker, so they may keep the reference but not use the pages through it.
UXPopoverMainPage::UXPopoverMainPage(Private, QString nibName, QString nibBundleName, UXPopoverControllerPro *parent)
    : UXPopoverPage(std::move(nibName), nibBundleName, parent)
{
    const UXPopoverScreens &screens = parent->screens();
    m_Dashboard = screens.makeDashboard
                      ? screens.makeDashboard(*this, *parent)
                      : std::make_shared<UXPopoverDashboardController>(QStringLiteral("PopoverDashboardView"),
                                                                       nibBundleName, *this, *parent);
    m_Notifications = screens.makeNotificationsPage ? screens.makeNotificationsPage(*this, *parent)
                                                    : UXPopoverNotificationsPageController::makeEmpty(*this, *parent);
    Q_ASSERT_X(m_Dashboard && m_Notifications, "UXPopoverMainPage", "the makers must make the pages");
}

UXPopoverMainPage::~UXPopoverMainPage()
{
    m_Subscriptions.clear();
}

// The page height less the switcher: 367 − 44 = 323, so 340 × 323.
QSizeF UXPopoverMainPage::pagesSize()
{
    const QSizeF page = UXPopoverLayout::pageSize();
    return QSizeF(page.width(), page.height() - UXPopoverLayout::kSwitcherHeight);
}

UXView *UXPopoverMainPage::loadView()
{
    const QSizeF size = UXPopoverLayout::pageSize();
    auto *view = new UXPopoverPageContentView(QRectF(QPointF(), size));
    auto *switcher = new UXDashboardNotificationsSwitcher(
        QRectF(0, size.height() - UXPopoverLayout::kSwitcherHeight, size.width(), UXPopoverLayout::kSwitcherHeight));
    // With y up, the switcher spans 323 to 367; the flexible lower margin keeps it at the top when
    // the height changes.
    switcher->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin);
    auto *content = new UXPopoverContentView(QRectF(QPointF(), pagesSize()));
    content->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    view->addSubview(content);
    view->addSubview(switcher);
    m_ContentSwitcher = switcher;
    m_ContentView = content;
    return view;
}

void UXPopoverMainPage::viewDidLoad()
{
    UXPopoverPage::viewDidLoad();
    m_ContentView->setView(m_Dashboard->view(), m_Dashboard->uid());
    m_ContentView->setView(m_Notifications->view(), m_Notifications->uid());
    m_ContentSwitcher->selectItemWithTag(UXDashboardNotificationsSwitcher::kDashboardTag);
    // Weak, because the notifications page, which this page owns, gets a callback below; a strong
    // pointer there could keep both alive.
    const std::weak_ptr<UXPopoverMainPage> weak = weakPage<UXPopoverMainPage>();
    // Set after the first selection, so that selection cannot reach mainPageSwitched().
    m_ContentSwitcher->setAction(KR::whileAlive(weak, [](const auto &self, UXControl &) {
        self->mainPageSwitched();
    }));
    m_ContentView->setActiveViewKey(m_Dashboard->uid());
    m_Subscriptions += m_Notifications->subscribe(KR::whileAlive(weak, [](const auto &self, quint64 count) {
        if (self->m_ContentSwitcher)
            self->m_ContentSwitcher->setNotificationsCount(count);
    }));
}

void UXPopoverMainPage::showDashboard()
{
    // Must come first: loadView() fills the two outlets used below, which are null until then.
    view(); // the container and the switcher
    m_ContentSwitcher->selectItemWithTag(UXDashboardNotificationsSwitcher::kDashboardTag);
    m_ContentView->setActiveViewKey(m_Dashboard->uid());
    UXPopoverPage::show();
}

void UXPopoverMainPage::showNotifications()
{
    view();
    m_ContentSwitcher->selectItemWithTag(UXDashboardNotificationsSwitcher::kNotificationsTag);
    m_ContentView->setActiveViewKey(m_Notifications->uid());
    UXPopoverPage::show();
}

// Leaves the tag, the active key and show() alone here; the dashboard does the rest.
void UXPopoverMainPage::showScan()
{
    m_Dashboard->showServiceProviderScan();
}

void UXPopoverMainPage::mainPageSwitched()
{
    switch (m_ContentSwitcher->selectedTag()) {
    case UXDashboardNotificationsSwitcher::kDashboardTag:
        m_ContentView->setActiveViewKey(m_Dashboard->uid());
        break;
    case UXDashboardNotificationsSwitcher::kNotificationsTag:
        m_ContentView->setActiveViewKey(m_Notifications->uid());
        break;
    // Another tag keeps the current page.
    default:
        break;
    }
}

void UXPopoverMainPage::terminate()
{
    // The badge's subscription ends before the pages stop, so a count sent while they do no longer
    // reaches the switcher.
    m_Subscriptions.clear();
    if (m_Dashboard)
        m_Dashboard->terminate();
    if (m_Notifications)
        m_Notifications->terminate();
}

// --- Outlets --------------------------------------------------------------------

UXDashboardNotificationsSwitcher *UXPopoverMainPage::contentSwitcher() const
{
    return m_ContentSwitcher;
}

UXPopoverContentView *UXPopoverMainPage::contentView() const
{
    return m_ContentView;
}
