/*
 * Forwards a page's requests to the popover controller it was built with. Views go into the
 * controller's keyed container, page switches go to the controller itself, and opening or closing
 * the popover goes to the icon controller. A container or icon controller that does not exist
 * turns the request into nothing.
 */
#include "UX/popover/UXPopoverPage.h"

#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/toolkit/UXView.h"

UXPopoverPage::UXPopoverPage(QString nibName, QString nibBundleName, UXPopoverControllerPro *parent)
    : UXViewController(std::move(nibName), std::move(nibBundleName)), m_Parent(parent)
{
    Q_ASSERT_X(parent, "UXPopoverPage", "a page needs the popover controller");
}

UXPopoverPage::~UXPopoverPage() = default;

void UXPopoverPage::viewDidLoad()
{
    // The base runs first, then the finished tree is mirrored once; views that a subclass adds
    // after this call are not covered by it.
    UXViewController::viewDidLoad();
    if (UXView *root = view())
        root->invertLayoutIfDirectionIsRightToLeft();
}

void UXPopoverPage::addPage(UXViewController &page)
{
    // Without a container the page's view is not even asked for, so it is not made early.
    if (UXPopoverContentView *container = m_Parent->contentView())
        container->setView(page.view(), page.uid());
}

void UXPopoverPage::addPages(const QList<UXViewController *> &pages)
{
    for (UXViewController *page : pages) {
        if (page)
            addPage(*page);
    }
}

void UXPopoverPage::removePage(UXViewController &page)
{
    // Ownership comes back from the container here; without the release the returned pointer would
    // delete the view while the page still uses it.
    if (UXPopoverContentView *container = m_Parent->contentView())
        (void)container->removeViewForKey(page.uid()).release(); // the page keeps its view
}

void UXPopoverPage::removePages(const QList<UXViewController *> &pages)
{
    for (UXViewController *page : pages) {
        if (page)
            removePage(*page);
    }
}

void UXPopoverPage::showPage(UXViewController &page)
{
    m_Parent->setActiveContentView(page);
}

void UXPopoverPage::show()
{
    showPage(*this);
}

void UXPopoverPage::showSpinner()
{
    m_Parent->showSpinner();
}

void UXPopoverPage::showSpinnerWithTitle(const QString &title)
{
    m_Parent->showSpinnerWithTitle(title);
}

void UXPopoverPage::showDashboard()
{
    m_Parent->showDashboard();
}

void UXPopoverPage::showScan()
{
    m_Parent->showScan();
}

void UXPopoverPage::showNotifications()
{
    m_Parent->showNotifications();
}

void UXPopoverPage::showThreats()
{
    m_Parent->showThreats();
}

void UXPopoverPage::showQuarantine()
{
    m_Parent->showQuarantine();
}

void UXPopoverPage::showScanDetails()
{
    m_Parent->showScanDetails();
}

void UXPopoverPage::showPopoverIfNeeded()
{
    const auto &icon = m_Parent->iconController();
    // Toggling would close an open popover, hence the check first.
    if (icon && !icon->isPopoverShown())
        icon->togglePopoverShown();
}

void UXPopoverPage::showPopover()
{
    if (const auto &icon = m_Parent->iconController())
        icon->setPopoverShown(true);
}

void UXPopoverPage::hidePopover()
{
    if (const auto &icon = m_Parent->iconController())
        icon->setPopoverShown(false);
}

bool UXPopoverPage::isPopoverTransient() const
{
    const auto &icon = m_Parent->iconController();
    return icon && icon->isTransient();
}

void UXPopoverPage::setPopoverTransient(bool transient)
{
    if (const auto &icon = m_Parent->iconController())
        icon->setTransient(transient);
}

void UXPopoverPage::beginSheet(UXSheetView *sheet, std::function<void(long returnCode)> completionHandler)
{
    // The sheet is handed over first, so the controller already has it when the popover opens.
    m_Parent->beginSheet(sheet, std::move(completionHandler));
    showPopoverIfNeeded();
}
