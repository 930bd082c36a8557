/*
 * Builds the home page and turns clicks on its buttons into requests to open a page. Loading the
 * view creates the toolbar, and viewDidLoad() then fills it with one button per page description.
 * A click carries only the button's tag to the delegate, which does the actual switching.
 */
#include "UX/preferences/UXPreferencesToolbarViewController.h"

#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesPageView.h"
#include "UX/preferences/UXPreferencesToolbarButton.h"
#include "UX/preferences/UXPreferencesToolbarView.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

UXPreferencesToolbarViewControllerDelegate::~UXPreferencesToolbarViewControllerDelegate() = default;

UXPreferencesToolbarViewController::UXPreferencesToolbarViewController()
    : UXPreferencesPageController(UXPreferencesToolbarIdentifier)
{
}

UXPreferencesToolbarViewController::~UXPreferencesToolbarViewController() = default;

UXView *UXPreferencesToolbarViewController::loadView()
{
    auto *page = new UXPreferencesPageView(QRectF(0, 0, UXPreferencesPageWidth, kHeight), this);
    auto *toolbar = new UXPreferencesToolbarView(page->bounds());
    // The toolbar follows the page's size, so its bands and centred buttons adapt when the page is
    // resized.
    toolbar->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    page->addSubview(toolbar);
    m_ToolbarView = toolbar;
    return page;
}

void UXPreferencesToolbarViewController::viewDidLoad()
{
    for (const UXPreferencesPageDescription &page : UXPreferencesPages()) {
        // Images by name, unmirrored: the button mirrors what it is given.
        UXPreferencesToolbarButton *button = m_ToolbarView->makeButtonForRow(
            page.tag / 5, UX::localizedString(QString::fromUtf8(page.title)) /* UX_LOCALIZED_KEY texts of UXPreferencesPages() */, UX::imageNamed(page.imageName));
        button->setTag(page.tag);
        button->setTarget(this, &UXPreferencesToolbarViewController::_openPreferences);
    }
    setTitle(UX::localizedString("Preferences"));
    m_ContentHeight = view()->frame().height();
}

void UXPreferencesToolbarViewController::_openPreferences(UXControl &button)
{
    // Without a delegate a click does nothing.
    if (m_ToolbarDelegate)
        m_ToolbarDelegate->shouldOpenPreferencesForTag(button.tag());
}

void UXPreferencesToolbarViewController::setContentHeight(double)
{
    Q_ASSERT_X(false, "UXPreferencesToolbarViewController::setContentHeight", "the home page's height is fixed");
}
