/*
 * Builds the preferences window and moves it between the home page and the settings pages. Every
 * page controller is created up front and registered by uid, while the settings pages' views are
 * added to the container later, on demand or one by one from the run loop. Each switch goes
 * through setActiveContentViewController(), which resets the page, shows it and fits the window to
 * it. The callers of that method keep the back and forward steps and the arrows in line, since it
 * touches neither. The shown page is not stored separately: it is looked up from the container's
 * active key.
 */
#include "UX/preferences/UXPreferencesWindowControllerPro.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/preferences/UXPreferencesPageControllerPro.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXMultiView.h"
#include "UX/toolkit/UXWindow.h"

UXPreferencesWindowControllerPro::UXPreferencesWindowControllerPro(UXPreferencesServices services)
    : UXPreferencesWindowControllerPro(std::move(services), UXPreferencesPageFactory::shared())
{
}

UXPreferencesWindowControllerPro::UXPreferencesWindowControllerPro(UXPreferencesServices services,
                                                                   const UXPreferencesPageFactory &factory)
    : m_Services(services.completed())
{
    // Runs after m_Services is set, because build() hands the completed services to each page it
    // makes.
    build(factory);
}

UXPreferencesWindowControllerPro::~UXPreferencesWindowControllerPro()
{
    // The window's callbacks capture this, so they are cut off before anything they use is taken
    // down.
    m_Subscriptions.clear();
    // Pages are terminated while their views and the window still exist.
    for (const auto &page : m_Pages) {
        if (page)
            page->terminate();
    }
    if (m_ToolbarController)
        m_ToolbarController->terminate();
    // The window (and the container that owns the pages' views) first, then
    // the pages.
    delete m_Window;
    m_Window = nullptr;
    m_Pages.clear();
    m_ToolbarController.reset();
}

void UXPreferencesWindowControllerPro::build(const UXPreferencesPageFactory &factory)
{
    const QRectF content(0, 0, UXPreferencesPageWidth, UXPreferencesToolbarViewController::kHeight);
    m_Window = new UXWindow(content, UXWindowStyleMaskTitled | UXWindowStyleMaskClosable |
                                         UXWindowStyleMaskMiniaturizable);
    m_Window->setBackgroundColor(UX::velkaWindowBackgroundColor());
    m_Window->setWindowTitle(UX::localizedString("velka-product-name"));
    m_Window->setZoomButtonEnabled(false);
    m_Subscriptions += m_Window->willClose.subscribe([this] { windowWillClose(); });
    // A sheet taller than the page makes room for itself while it is shown.
    m_Subscriptions += m_Window->willBeginSheet.subscribe([this](UXBaseWindow *) { _updateWindow(); });
    m_Subscriptions += m_Window->didEndSheet.subscribe([this](UXBaseWindow *) { _updateWindow(); });
    m_Subscriptions += m_Window->attachedSheetDidResize.subscribe([this](UXBaseWindow *) { _updateWindow(); });
    buildCaption();

    auto *container = new UXMultiView(content);
    container->setBackgroundColor(UX::velkaWindowBackgroundColor());
    container->setAnimation(UXViewAnimationNone);
    m_Window->setCustomContentView(container);
    m_ContentView = container;

    m_ToolbarController = std::make_unique<UXPreferencesToolbarViewController>();
    m_ToolbarController->setDelegate(this);
    m_ToolbarController->setToolbarDelegate(this);
    // The vector is indexed by tag but filled in creation order, so it gets its full size first.
    // Tags must therefore run from 0 to one less than the number of pages.
    m_Pages.resize(UXPreferencesPages().size());
    for (int tag : UXPreferencesPageCreationOrder()) {
        const UXPreferencesPageDescription *description = UXPreferencesPageWithTag(tag);
        std::unique_ptr<UXPreferencesPageController> page =
            factory.makePageOrPlaceholder(description->identifier, m_Services);
        page->setDelegate(this);
        m_Pages[tag] = std::move(page);
    }

    m_ContentDict.insert(m_ToolbarController->uid(), m_ToolbarController.get());
    // Only the home page's view is made here. The settings pages are just entered in the
    // dictionary below, which is enough for activeContentViewController() to find them once their
    // views are shown.
    container->setView(m_ToolbarController->view(), m_ToolbarController->uid());
    for (int tag : UXPreferencesPageCreationOrder()) {
        UXPreferencesPageController *page = m_Pages[tag].get();
        m_ContentDict.insert(page->uid(), page);
    }
    setActiveContentViewController(m_ToolbarController.get());
    // Starts the chain that makes the remaining views, after this turn of the loop has ended.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, &UXPreferencesWindowControllerPro::makeNextPageView));
}

void UXPreferencesWindowControllerPro::ensurePageView(UXPreferencesPageController &page)
{
    // Safe to call repeatedly: a page whose view is already in the container is left alone, so the
    // view is requested and inserted once per uid.
    if (m_ContentView && !m_ContentView->viewForKey(page.uid()))
        m_ContentView->setView(page.view(), page.uid());
}

void UXPreferencesWindowControllerPro::makeNextPageView()
{
    const QList<int> order = UXPreferencesPageCreationOrder();
    while (m_PageViewsMade < order.size()) {
        // The counter moves on before the checks, so a skipped page is not looked at again.
        // Skipping costs no turn: if the page at index 1 was opened by the user after index 0 was
        // made, the next call passes over it, makes index 2 and leaves the counter at 3.
        UXPreferencesPageController *page = pageWithTag(order[m_PageViewsMade++]);
        if (!page || (m_ContentView && m_ContentView->viewForKey(page->uid())))
            continue; // shown already
        ensurePageView(*page);
        // Asks for another turn only while entries remain, so the chain ends by itself.
        if (m_PageViewsMade < order.size())
            performAfterDelay(0, KRRunLoopCommonModes(),
                              KR::whileAlive(this, &UXPreferencesWindowControllerPro::makeNextPageView));
        return;
    }
}

void UXPreferencesWindowControllerPro::buildCaption()
{
    auto *caption = new UXView(QRectF(0, 0, UXPreferencesPageWidth, kCaptionHeight));
    auto *title = new UXLabel(caption->bounds());
    title->setAutoresizingMask(UXViewWidthSizable);
    title->setHcenterAlignment(true);
    title->setAlignment(UXTextAlignmentCenter);
    title->setFont(UX::systemFontOfSize(14));
    title->setColor(UX::velkaPreferencesControlTitleColor());
    caption->addSubview(title);
    m_WindowTitle = title;

    // After the window's own buttons (left to right; mirrored below).
    const QSizeF arrow(30, 22);
    // Centres the arrows vertically: (38 - 22) / 2 = 8. The forward arrow below starts at 84 + 30
    // + 2 = 116, two points after the back arrow.
    const double y = (kCaptionHeight - arrow.height()) / 2;
    auto *back = new UXPushButton(QRectF(QPointF(84, y), arrow));
    back->setImage(UX::uiImageNamed(QStringLiteral("preferences_backward")));
    back->setAccessibleName(UX::localizedString("Back"));
    back->setTarget(this, &UXPreferencesWindowControllerPro::backward);
    caption->addSubview(back);
    m_BackwardButton = back;
    auto *forward = new UXPushButton(QRectF(QPointF(84 + arrow.width() + 2, y), arrow));
    forward->setImage(UX::uiImageNamed(QStringLiteral("preferences_forward")));
    forward->setAccessibleName(UX::localizedString("Forward"));
    forward->setTarget(this, &UXPreferencesWindowControllerPro::forward);
    caption->addSubview(forward);
    m_ForwardButton = forward;
    // There is no history yet, so both arrows start disabled.
    updateArrows(false, false);

    // Has to follow the placing of the title and arrows, whose frames are written for left to
    // right.
    caption->invertLayoutIfDirectionIsRightToLeft();
    m_Window->setCustomCaptionView(caption);
}

void UXPreferencesWindowControllerPro::setCore(const std::shared_ptr<UXCorePro> &core)
{
    // Stored as well as passed on, so that services() reports the new core too.
    m_Services.core = core;
    for (const auto &page : m_Pages) {
        // Pages of other types take no core and are skipped by the cast.
        if (auto *settingsPage = dynamic_cast<UXPreferencesPageControllerPro *>(page.get()))
            settingsPage->setCore(core);
    }
}

void UXPreferencesWindowControllerPro::show()
{
    // The reset is done here and not in showWindow(), because showPage() may already have reset
    // the page by switching to it.
    if (UXPreferencesPageController *page = activeContentViewController())
        page->reset();
    showWindow();
}

void UXPreferencesWindowControllerPro::showWindow()
{
    // Sized before it is centred, so the centre is that of the final height. Later openings skip
    // this and leave the window where it was.
    if (!m_HasBeenShown) {
        m_HasBeenShown = true;
        _updateWindow();
        m_Window->center();
    }
    // Set on each showing, since windowWillClose() lowers it again.
    m_Window->setLevel(UXStatusWindowLevel);
    m_Window->constrainToVisibleScreen();
    m_Window->makeKeyAndOrderFront();
}

bool UXPreferencesWindowControllerPro::showPage(const QString &identifier)
{
    const UXPreferencesPageDescription *description = UXPreferencesPageWithIdentifier(identifier);
    if (!description)
        return false;
    // Switching to another page records a back step. Asking for the page already shown must not,
    // or the back arrow would lead to that same page, so that case only resets it and raises the
    // window.
    if (activeContentViewController() != pageWithTag(description->tag)) {
        shouldOpenPreferencesForTag(description->tag); // resets it
        showWindow();
    } else {
        show();
    }
    return true;
}

void UXPreferencesWindowControllerPro::windowWillClose()
{
    m_Window->setLevel(UXNormalWindowLevel);
}

// --- Navigation -------------------------------------------------------------------

UXPreferencesPageController *UXPreferencesWindowControllerPro::activeContentViewController() const
{
    if (!m_ContentView)
        return nullptr;
    const UXMultiView::Key key = m_ContentView->activeViewKey();
    // No active key, or a key missing from the dictionary, gives null, and callers have to allow
    // for that.
    return key ? m_ContentDict.value(*key) : nullptr;
}

void UXPreferencesWindowControllerPro::setActiveContentViewController(UXPreferencesPageController *controller)
{
    if (!controller)
        return;
    // The order matters: the view must be in the container before its key is made active, the
    // reset comes before the page is seen, and _updateWindow() comes last because it measures
    // whichever page is active by then.
    ensurePageView(*controller);
    controller->reset();
    m_ContentView->setActiveViewKey(controller->uid());
    m_WindowTitle->setTitle(controller->title());
    _updateWindow();
}

void UXPreferencesWindowControllerPro::shouldOpenPreferencesForTag(int tag)
{
    UXPreferencesPageController *page = pageWithTag(tag);
    if (!page)
        return;
    // Read before the switch, while the old page is still the active one. Only one step is kept:
    // going from home to page 2 and then to page 5 through showPage() leaves page 2 as the back
    // step, and home is no longer reachable by the arrow.
    m_BackwardController = activeContentViewController();
    m_ForwardController = nullptr;
    setActiveContentViewController(page);
    updateArrows(true, false);
}

void UXPreferencesWindowControllerPro::backward()
{
    if (!m_BackwardController)
        return;
    // Kept in a local because the member is cleared before the switch. If page 2 was opened from
    // home, this shows home, makes page 2 the forward step and leaves no back step.
    UXPreferencesPageController *previous = m_BackwardController;
    m_ForwardController = activeContentViewController();
    m_BackwardController = nullptr;
    setActiveContentViewController(previous);
    updateArrows(false, true);
}

void UXPreferencesWindowControllerPro::forward()
{
    if (!m_ForwardController)
        return;
    UXPreferencesPageController *next = m_ForwardController;
    // The mirror of backward(): the page being left becomes the back step, so the two arrows can
    // swap the same pair of pages repeatedly.
    m_BackwardController = activeContentViewController();
    m_ForwardController = nullptr;
    setActiveContentViewController(next);
    updateArrows(true, false);
}

void UXPreferencesWindowControllerPro::updateArrows(bool backward, bool forward)
{
    // The states come from the caller and are not derived from the stored steps, so any new code
    // that changes a step has to call this as well.
    if (m_BackwardButton)
        m_BackwardButton->setEnabled(backward);
    if (m_ForwardButton)
        m_ForwardButton->setEnabled(forward);
}

UXPreferencesPageController *UXPreferencesWindowControllerPro::pageWithTag(int tag) const
{
    // Tags outside the vector give null, which callers treat as nothing to open.
    return tag >= 0 && tag < int(m_Pages.size()) ? m_Pages[tag].get() : nullptr;
}

UXPreferencesPageController *UXPreferencesWindowControllerPro::pageWithIdentifier(const QString &identifier) const
{
    const UXPreferencesPageDescription *description = UXPreferencesPageWithIdentifier(identifier);
    return description ? pageWithTag(description->tag) : nullptr;
}

// --- Window height ----------------------------------------------------------------

void UXPreferencesWindowControllerPro::preferencesPageControllerContentHeightChanged(UXPreferencesPageController &page)
{
    // A hidden page's change can be ignored, because its current height is read when it is next
    // shown.
    if (&page == activeContentViewController())
        _updateWindow();
}

double UXPreferencesWindowControllerPro::contentHeightFor(const UXPreferencesPageController &page,
                                                          const UXBaseWindow *sheet)
{
    // The sheet hangs from the top of the content.
    const double sheetHeight = sheet ? sheet->height() + kSheetMargin : 0;
    // The larger of the two wins. A page of 304 under a sheet of 340 gives 340 + 20 = 360; under a
    // sheet of 200 it stays at 304.
    return std::max(page.contentHeight(), sheetHeight);
}

QRectF UXPreferencesWindowControllerPro::contentRectForHeight(const QRectF &r, double h, bool visible)
{
    QRectF rect = r;
    // For r at y 300 with height 304 and h = 500, y becomes 300 + 304 - 500 = 104, and the upper
    // edge stays at 104 + 500 = 604. A hidden window keeps y at 300 and grows upwards instead.
    if (visible)
        rect.moveTop(r.y() + r.height() - h); // y up: the top edge stays
    rect.setHeight(h);
    return rect;
}

void UXPreferencesWindowControllerPro::_updateWindow()
{
    UXPreferencesPageController *page = activeContentViewController();
    if (!page || !m_Window)
        return;
    // Page heights describe the content only, so the frame is converted to a content rectangle,
    // resized, and converted back with the window's own borders added.
    const QRectF content = m_Window->contentRectForFrameRect(m_Window->frame());
    const QRectF wanted = contentRectForHeight(content, contentHeightFor(*page, m_Window->attachedSheet()),
                                               m_Window->isVisible());
    m_Window->setFrame(m_Window->frameRectForContentRect(wanted));
    // A taller page grows the window downwards, but never off the screen.
    if (m_Window->isVisible())
        m_Window->constrainToVisibleScreen();
}
