/*
 * Builds the threat panel's window, hands its three pages the core's registries, and keeps the
 * caption, Neutralize All and the padlock in step. Registries arrive through the file checker
 * subscription and wait in the pages until the first showing, when makePageViews() loads the views
 * and present() passes the registries on to the tile views. After that, a tile view's reload
 * travels through its page's signal to the controller, which works out the button's state again.
 * Page switches from the show methods and from the caption meet in showPage().
 */
#include "UX/threats/UXThreatPanelControllerPro.h"

#include "KR/agent/KRAdminRights.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/application/UXCore.h"
#include "UX/settings/UXRightsDiscardTimer.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/settings/UXConfig.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXModalSession.h"
#include "UX/toolkit/UXSegmentedControl.h"
#include "UX/toolkit/UXWindow.h"

#include <QApplication>

// --- A page -------------------------------------------------------------------------

UXFileThreatRegistryViewController::UXFileThreatRegistryViewController(QString nibName)
    : UXViewController(std::move(nibName))
{
}

UXFileThreatRegistryViewController::~UXFileThreatRegistryViewController()
{
    // The slot's callback captures this page, so it goes before the members it would use.
    m_TileViewSlot.clear();
    m_Signal.unsubscribeAll();
}

namespace {

constexpr double kNoteMargin = 40;
constexpr double kNoteFontSize = 13;

} // namespace

// The 640 by 480 frame is only a starting size, as the masks let everything stretch with the page.
// The note is added after the scroll view so that it lies over the tiles, and starts hidden until
// showUnavailable() decides. At this size it measures 560 by 400, 40 in from each side.
UXView *UXFileThreatRegistryViewController::loadView()
{
    const QRectF frame(0, 0, 640, 480);
    auto *page = new UXView(frame);
    page->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    auto *scroll = new UXScrollView(frame);
    scroll->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    m_TileView = new UXFTTileView;
    // The tile view belongs to the view tree and can be deleted with it while the page lives on.
    // The guard then turns null but m_TileView does not, so check the guard before using the raw
    // pointer.
    m_TileViewGuard = m_TileView;
    scroll->setDocumentView(m_TileView);
    page->addSubview(scroll);
    auto *note = new UXLabel(frame.adjusted(kNoteMargin, kNoteMargin, -kNoteMargin, -kNoteMargin));
    note->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    note->setFont(UX::systemFontOfSize(kNoteFontSize));
    note->setColor(UX::velkaPopoverInformationLabelColor());
    note->setAlignment(UXTextAlignmentCenter);
    note->setHidden(true);
    page->addSubview(note);
    m_UnavailableLabel = note;
    return page;
}

void UXFileThreatRegistryViewController::viewDidLoad()
{
    // A configuration set before the view existed was only stored, so it is handed over here.
    if (m_Config)
        m_TileView->setConfig(m_Config);
    // Passes each notice of the tile view on to the page's own subscribers, with the page as
    // argument.
    m_TileViewSlot += m_TileView->subscribe([this] { m_Signal.fire(this); });
    showUnavailable();
}

void UXFileThreatRegistryViewController::setUnavailableText(const QString &text)
{
    m_UnavailableText = text;
    showUnavailable();
}

void UXFileThreatRegistryViewController::showUnavailable()
{
    if (!m_UnavailableLabel)
        return;
    // Both conditions count: a page with a registry hides the note even if the registry is empty,
    // and a page without a text has nothing to show. The function runs after either value changes
    // and once the view is loaded; before that there is no label to update.
    const bool shown = !m_ThreatRegistry && !m_UnavailableText.isEmpty();
    m_UnavailableLabel->setTitle(shown ? m_UnavailableText : QString());
    m_UnavailableLabel->setHidden(!shown);
}

// Unlike tileView(), this never causes the view to load, so config() and setConfig() can run early
// without building any tiles.
UXFTTileView *UXFileThreatRegistryViewController::loadedTileView() const
{
    return isViewLoaded() && m_TileViewGuard ? m_TileView : nullptr;
}

UXFTTileView *UXFileThreatRegistryViewController::tileView()
{
    // Called for its side effect: it loads the view, and with it m_TileView, if that has not
    // happened yet.
    view();
    return m_TileViewGuard ? m_TileView : nullptr;
}

KRFileThreatRegistry::Ptr UXFileThreatRegistryViewController::threatRegistry()
{
    return m_ThreatRegistry;
}

void UXFileThreatRegistryViewController::setThreatRegistry(KRFileThreatRegistry::Ptr registry)
{
    m_ThreatRegistry = std::move(registry);
    // Before the first showing no tile view is given the registry, so no reload would tell the
    // subscribers. The page fires its signal itself, and Neutralize All can follow the new counts.
    if (!m_Presented) {
        showUnavailable();
        m_Signal.fire(this);
        return;
    }
    // The tile view first: a detail it shows closes before the note shows.
    if (UXFTTileView *tiles = tileView())
        tiles->setThreatRegistry(m_ThreatRegistry);
    showUnavailable();
}

void UXFileThreatRegistryViewController::present()
{
    if (m_Presented)
        return;
    // Set even when there is no registry yet, so that one arriving later goes straight to the tile
    // view through setThreatRegistry().
    m_Presented = true;
    if (!m_ThreatRegistry)
        return;
    if (UXFTTileView *tiles = tileView())
        tiles->setThreatRegistry(m_ThreatRegistry);
}

std::shared_ptr<UXConfig> UXFileThreatRegistryViewController::config()
{
    // Once loaded, the tile view's configuration is the one reported; m_Config answers only before
    // that.
    UXFTTileView *tiles = loadedTileView();
    return tiles ? tiles->config() : m_Config;
}

void UXFileThreatRegistryViewController::setConfig(std::shared_ptr<UXConfig> config)
{
    m_Config = std::move(config);
    if (UXFTTileView *tiles = loadedTileView())
        tiles->setConfig(m_Config);
}

bool UXFileThreatRegistryViewController::hasContent()
{
    // A missing registry counts as empty, so show() passes over such a page when it looks for
    // content.
    const KRFileThreatRegistry::Ptr registry = threatRegistry();
    return registry && registry->count() != 0;
}

bool UXFileThreatRegistryViewController::hasThreatsNotInFinalState()
{
    const KRFileThreatRegistry::Ptr registry = threatRegistry();
    return registry && registry->countNotInFinalState() != 0;
}

UXFileThreatRegistryViewController::Signal::SlotPtr
UXFileThreatRegistryViewController::subscribe(std::function<void(UXFileThreatRegistryViewController &)> callback)
{
    auto slot = m_Signal.subscribe([callback = std::move(callback)](UXFileThreatRegistryViewController *const &page) {
        if (page)
            callback(*page);
    });
    // Fires the new slot alone; earlier subscribers are not told again.
    slot->fire(this);
    return slot;
}

void UXFileThreatRegistryViewController::terminate()
{
    // Subscribers go first, so nothing the tile view does while ending reaches them. The guard is
    // tested directly because tileView() would load a view just to end it.
    m_Signal.unsubscribeAll();
    m_TileViewSlot.clear();
    if (UXFTTileView *tiles = m_TileViewGuard ? m_TileView : nullptr)
        tiles->terminate();
}

// --- The panel ----------------------------------------------------------------------

namespace {

// The content view gets what these two bars leave: of 560 points, 560 - 44 - 52 = 464.
constexpr double kCaptionHeight = 44;
constexpr double kToolbarHeight = 52;

std::unique_ptr<UXFileThreatRegistryViewController> makePage(const char *nib, const char *title, int tag,
                                                             bool canNeutralize, const QString &unavailable)
{
    auto page = std::make_unique<UXFileThreatRegistryViewController>(QString::fromLatin1(nib));
    page->setThreatRegistryTitle(UX::localizedString(QString::fromLatin1(title)));
    page->setThreatRegistryTag(tag);
    page->setCanNeutralizeThreats(canNeutralize);
    page->setUnavailableText(unavailable);
    return page;
}

} // namespace

UXThreatPanelControllerPro::UXThreatPanelControllerPro(std::shared_ptr<UXCore> core, UXThreatPanelServices services)
    : m_Core(std::move(core)), m_Services(std::move(services))
{
    // The order matters: a missing timer is made for the right chosen just above, which may be the
    // caller's own, so padlock and countdown act on the same one.
    if (!m_Services.adminRights)
        m_Services.adminRights = KRAdminRights::defaultRights();
    if (!m_Services.rightsTimer)
        m_Services.rightsTimer = UXRightsDiscardTimer::forRights(m_Services.adminRights);

    // Creates the controls that the rest of the constructor configures, so it must come before
    // them.
    buildWindow();

    m_NeutralizeAllButton->setTitle(UX::localizedString(QStringLiteral("Neutralize All")));
    m_NeutralizeAllButton->setStyle(UXButtonStyleGreen);
    m_NeutralizeAllButton->setAction([this](UXControl &) { neutralizeAllButtonPressed(); });

    // Without a registry the file checker is not connected: what each page lacks, and why.
    m_ScanDetailsViewController = makePage(
        "ScanDetailsView", UX_LOCALIZED_KEY("Scan Details"), 0, true,
        UX::localizedString("The scan's details cannot be shown: Velka's scanning service cannot be reached."));
    m_ThreatViewController = makePage(
        "ThreatView", UX_LOCALIZED_KEY("Threats"), 1, true,
        UX::localizedString("The threats cannot be shown: Velka's scanning service cannot be reached."));
    m_QuarantineViewController = makePage(
        "QuarantineView", UX_LOCALIZED_KEY("Quarantine"), 2, false,
        UX::localizedString("The quarantine cannot be shown: Velka's scanning service cannot be reached."));
    // These lists only point at pages that the unique_ptr members own. Their order is the order of
    // the caption's segments.
    m_ScanDetailsPages = {m_ScanDetailsViewController.get(), m_ThreatViewController.get(),
                          m_QuarantineViewController.get()};
    // Here positions and tags differ: Threats has tag 1 at position 0, Quarantine tag 2 at
    // position 1. That is why pages are selected by tag.
    m_ThreatsPanelPages = {m_ThreatViewController.get(), m_QuarantineViewController.get()};
    // The pages' views are made when the panel is first shown.
    for (Page *page : m_ScanDetailsPages)
        m_ContentDict.insert(page->uid(), page);
    for (Page *page : m_ScanDetailsPages)
        page->setConfig(m_Core ? m_Core->config() : nullptr);

    // The button follows the page it acts on: the shown one (a page that is
    // not shown, such as an empty scan's, must not disable it for the other).
    for (Page *page : {m_ThreatViewController.get(), m_ScanDetailsViewController.get()})
        m_PageSlots += page->subscribe([this](Page &told) {
            // Subscribing calls back at once, before any page is active; the page that called
            // stands in for the shown one then.
            Page *shown = activeContentViewController();
            updateNeutralizeAllButton(shown ? shown : &told);
        });

    // Must be installed before the first setActiveContentViewController() below, which runs this
    // block by hand while the pages have no views. An empty or unknown key leaves the button as it
    // is.
    m_ContentView->setAnimationBlock([this](const UXMultiView::Key &key) {
        if (Page *page = key ? m_ContentDict.value(*key) : nullptr) {
            m_NeutralizeAllButton->setHidden(!page->canNeutralizeThreats());
            updateNeutralizeAllButton(page);
        }
    });
    m_ContentView->setOpaque(true);
    m_ContentView->setAnimation(UXViewAnimationFadeIn);
    m_CaptionViewTitle->setAction([this](UXControl &) { pageChanged(); });
    m_ContentView->setBackgroundColor(QColor(250, 250, 250));
    setActiveContentViewController(m_ThreatViewController.get());

    // Without a core no registry ever comes from here, and the pages keep their notes.
    if (m_Core)
        m_Slot += m_Core->subscribeToFileCheck([this] {
            m_ScanDetailsViewController->setThreatRegistry(m_Core->currentScanRegistry());
            m_ThreatViewController->setThreatRegistry(m_Core->threatRegistry());
            m_QuarantineViewController->setThreatRegistry(m_Core->quarantine());
        });

    // m_CurrentPages is null until this call, and show() and pageAtSelectedSegment() dereference
    // it unchecked.
    setCurrentPages(m_ThreatsPanelPages);

    // Empty, not null (null restores the default captions): the lock alone.
    m_RightsButton->setTitle(QStringLiteral(""));
    m_RightsButton->setAlternateTitle(QStringLiteral(""));
    m_RightsButton->setAction([this](UXControl &) { rightsButtonPressed(); });
    m_RightsButton->setState(m_Services.adminRights->isObtained() ? 1 : 0);
    // Keeps the padlock right when the right is obtained or dropped elsewhere, for example by the
    // countdown. A null right shows as locked.
    m_RightsSlot += m_Services.adminRights->subsribe([this](auto &, KRAdminRights *const &rights) {
        m_RightsButton->setState(rights && rights->isObtained() ? 1 : 0);
    });
}

UXThreatPanelControllerPro::~UXThreatPanelControllerPro()
{
    // Subscriptions end before the window closes, so that closing does not call windowWillClose()
    // on a controller being destroyed.
    m_Slot.clear();
    m_PageSlots.clear();
    m_RightsSlot.clear();
    m_WindowSlots.clear();
    if (m_Window) {
        m_Window->close();
        // The pages' views go with the window; the pages end first.
        for (Page *page : m_ScanDetailsPages)
            page->terminate();
        m_Window.reset();
    }
}

void UXThreatPanelControllerPro::buildWindow()
{
    const QRectF content(0, 0, 720, 560);
    m_Window = std::make_unique<UXWindow>(content);
    m_Window->setMinimumSize(560, 420);
    m_Window->setZoomButtonEnabled(false);
    m_Window->setWindowTitle(UX::localizedString(QStringLiteral("Threats")));
    m_Window->setClosesOnEscape(true);

    auto *caption = new UXView(QRectF(0, 0, content.width(), kCaptionHeight));
    caption->setAutoresizingMask(UXViewWidthSizable);
    // Centred by hand: (720 - 360) / 2 = 180 points on either side, which the two flexible margins
    // keep equal as the window widens.
    m_CaptionViewTitle = new UXSegmentedControl(QRectF((content.width() - 360) / 2, 10, 360, 24));
    m_CaptionViewTitle->setAutoresizingMask(UXViewMinXMargin | UXViewMaxXMargin);
    caption->addSubview(m_CaptionViewTitle);
    m_Window->setCustomCaptionView(caption);

    m_ContentView = new UXMultiView(QRectF(0, 0, content.width(), content.height() - kCaptionHeight - kToolbarHeight));
    m_ContentView->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    m_Window->setCustomContentView(m_ContentView);

    auto *toolbar = new UXView(QRectF(0, 0, content.width(), kToolbarHeight));
    toolbar->setAutoresizingMask(UXViewWidthSizable);
    m_RightsButton = new UXRightsButon(QRectF(16, 14, 24, 24));
    m_RightsButton->setAutoresizingMask(UXViewMaxXMargin);
    toolbar->addSubview(m_RightsButton);
    // Starts at 720 - 16 - 140 = 564, leaving 16 points at the right edge.
    m_NeutralizeAllButton = new UXPushButton(QRectF(content.width() - 16 - 140, 14, 140, 24));
    m_NeutralizeAllButton->setAutoresizingMask(UXViewMinXMargin);
    toolbar->addSubview(m_NeutralizeAllButton);
    // Comes after both buttons are added, since it rearranges the subviews the toolbar already
    // has.
    toolbar->invertLayoutIfDirectionIsRightToLeft();
    m_Window->setCustomBottomToolbarView(toolbar);

    m_WindowSlots += m_Window->willClose.subscribe([this] { windowWillClose(); });
    // It opens in the middle of the screen, then where the user leaves it.
    m_Window->center();
}

void UXThreatPanelControllerPro::makePageViews()
{
    if (m_PageViewsMade)
        return;
    // Set before the loop and the switch below: from here on the active page is read from and
    // written to the content view. Otherwise the last call would only store the page again and
    // never activate its view.
    m_PageViewsMade = true;
    for (Page *page : m_ScanDetailsPages)
        m_ContentView->setView(page->view(), page->uid());
    setActiveContentViewController(std::exchange(m_PageBeforeViews, nullptr));
}

UXThreatPanelControllerPro::Page *UXThreatPanelControllerPro::activeContentViewController() const
{
    if (!m_PageViewsMade)
        return m_PageBeforeViews;
    const UXMultiView::Key key = m_ContentView->activeViewKey();
    return key ? m_ContentDict.value(*key) : nullptr;
}

void UXThreatPanelControllerPro::setActiveContentViewController(Page *page)
{
    if (!page)
        return;
    if (!m_PageViewsMade) {
        // What the content view's switch does, without the view.
        m_PageBeforeViews = page;
        // Runs the switch's block directly, so Neutralize All already suits the page before any
        // view exists.
        if (const UXMultiView::AnimationBlock block = m_ContentView->animationBlock())
            block(page->uid());
        return;
    }
    m_ContentView->setActiveViewKey(page->uid());
}

void UXThreatPanelControllerPro::setCurrentPages(const PageSet &pages)
{
    // Compares addresses, and the next line keeps the address, so pass only the controller's own
    // page sets, not a temporary. The selected page is not changed here; callers choose one
    // afterwards.
    if (m_CurrentPages == &pages)
        return;
    m_CurrentPages = &pages;
    m_CaptionViewTitle->setSegmentCount(int(pages.size()));
    for (int i = 0; i < pages.size(); ++i) {
        m_CaptionViewTitle->setLabel(pages[i]->threatRegistryTitle(), i);
        m_CaptionViewTitle->setTag(pages[i]->threatRegistryTag(), i);
    }
    m_CaptionViewTitle->setNeedsDisplay();
}

void UXThreatPanelControllerPro::show()
{
    // With the threats set, an empty Threats page and a filled Quarantine open Quarantine, tag 2.
    // If no page has content, the set's first page opens.
    for (Page *page : *m_CurrentPages) {
        if (page->hasContent()) {
            showPageWithTag(page->threatRegistryTag());
            return;
        }
    }
    showPageWithTag(m_CurrentPages->first()->threatRegistryTag());
}

void UXThreatPanelControllerPro::showThreats()
{
    // The set comes first, because the tag is then looked up among that set's segments.
    setCurrentPages(m_ThreatsPanelPages);
    showPageWithTag(1);
}

void UXThreatPanelControllerPro::showQuarantine()
{
    setCurrentPages(m_ThreatsPanelPages);
    showPageWithTag(2);
}

void UXThreatPanelControllerPro::showScanDetails()
{
    setCurrentPages(m_ScanDetailsPages);
    showPageWithTag(0);
}

// Stops new registries and ends the pages, but leaves the window and the padlock's subscription to
// the destructor.
void UXThreatPanelControllerPro::terminate()
{
    m_Slot.clear();
    for (Page *page : m_ScanDetailsPages)
        page->terminate();
}

void UXThreatPanelControllerPro::showPageWithTag(int tag)
{
    // Views and tiles are made for the pages once the panel is first shown.
    makePageViews();
    // Every page is presented, not only the one to be shown, so a later click on the caption finds
    // its tiles in place. Repeated calls return at once.
    for (Page *page : m_ScanDetailsPages)
        page->present();
    m_CaptionViewTitle->selectSegmentWithTag(tag);
    showPage(pageAtSelectedSegment());
    m_Window->setLevel(UXStatusWindowLevel);
    m_Window->constrainToVisibleScreen();
    m_Window->makeKeyAndOrderFront();
}

UXThreatPanelControllerPro::Page *UXThreatPanelControllerPro::pageAtSelectedSegment() const
{
    const int segment = m_CaptionViewTitle->selectedSegment();
    // The segment is a position in the current set, not a tag: segment 1 is Quarantine in the
    // threats set but Threats in the scan set. No selection gives null, which showPage() ignores.
    return segment >= 0 && segment < m_CurrentPages->size() ? m_CurrentPages->at(segment) : nullptr;
}

void UXThreatPanelControllerPro::showPage(Page *page)
{
    if (!page)
        return;
    setActiveContentViewController(page);
    // Gives the tile view the keyboard focus after each switch.
    if (UXFTTileView *tiles = page->tileView())
        m_Window->makeFirstResponder(tiles);
}

void UXThreatPanelControllerPro::pageChanged()
{
    showPage(pageAtSelectedSegment());
}

void UXThreatPanelControllerPro::updateNeutralizeAllButton(Page *page)
{
    m_NeutralizeAllButton->setEnabled(page && page->canNeutralizeThreats() && page->hasThreatsNotInFinalState());
}

void UXThreatPanelControllerPro::neutralizeAllButtonPressed()
{
    Page *page = activeContentViewController();
    // Checks the page itself rather than relying on the button being hidden, since this method is
    // public.
    if (page && page->canNeutralizeThreats())
        if (UXFTTileView *tiles = page->tileView())
            tiles->neutralizeAll();
}

void UXThreatPanelControllerPro::rightsButtonPressed()
{
    const std::shared_ptr<KRAdminRights> &rights = m_Services.adminRights;
    if (m_RightsButton->state() == 1) {
        // The countdown ends with the right (it must not drop a right
        // obtained again later).
        m_Services.rightsTimer->stop();
        // The padlock's state is not set here; that is left to the subscription made in the
        // constructor.
        rights->discard();
        return;
    }
    // A countdown still running from before could otherwise drop the right that the sheet is about
    // to obtain.
    m_Services.rightsTimer->stop();
    std::weak_ptr<int> alive = m_Alive;
    // The shared sheet is built when first asked for.
    if (!m_Services.rightsSheet)
        m_Services.rightsSheet = UXRightsSheetController::sharedInstance();
    m_Services.rightsSheet->beginSheetForWindow(m_Window.get(), rights, [this, alive](long code) {
        // The expiry test must come first: the sheet may finish after the controller is gone, and
        // then this may not be touched. Any answer but OK leaves the padlock locked and the
        // countdown stopped.
        if (alive.expired() || code != UXModalResponseOK)
            return;
        m_RightsButton->setState(1);
        m_Services.rightsTimer->start();
    });
}

void UXThreatPanelControllerPro::windowWillClose()
{
    // Only the caption changes here; the content view keeps its active page until the next opening
    // selects one.
    setCurrentPages(m_ThreatsPanelPages);
    m_Window->setLevel(UXNormalWindowLevel);
}

QSizeF UXThreatPanelControllerPro::windowWillResize(const QSizeF &proposed) const
{
    Page *page = pageAtSelectedSegment();
    return page ? page->windowWillResize(proposed) : proposed;
}
