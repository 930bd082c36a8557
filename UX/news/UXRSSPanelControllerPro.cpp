/*
 * Runs a window whose caption has five segments over three pages: about, help and one feed page
 * shared by the three kinds of news. A click or selectPage changes the segment; _pageChanged then
 * reads it, gives the feed page its address where needed, and passes the page's key to
 * _setActiveContentViewKey, which makes the view if necessary, fits the window and switches. The
 * segmented control's selection is thus the one record of the chosen page. Objects come from
 * create, because initialize sets up callbacks that need a shared owner.
 */
#include "UX/news/UXRSSPanelControllerPro.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/application/UXCore.h"
#include "UX/news/UXAboutViewController.h"
#include "UX/shared/UXHelpViewController.h"
#include "UX/news/RSSFeed.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/UXMultiView.h"
#include "UX/toolkit/UXWindow.h"

#include <QApplication>

namespace {

const double kCaptionHeight = 48;
const double kSegmentedHeight = 24;
// Clear of the window buttons at the leading end.
const double kSegmentedLeading = 76;
const double kSegmentedTrailing = 16;

} // namespace

// --- Panel ------------------------------------------------------------------

std::shared_ptr<UXRSSPanelControllerPro> UXRSSPanelControllerPro::create(std::shared_ptr<UXCore> core,
                                                                         UXNewsServices services, int selectedPage)
{
    auto panel = std::make_shared<UXRSSPanelControllerPro>(Private(), std::move(core), std::move(services));
    // Kept out of the constructor: callbacks tied to this object's lifetime need the shared
    // pointer, which does not exist until make_shared returns.
    panel->initialize(selectedPage);
    return panel;
}

UXRSSPanelControllerPro::UXRSSPanelControllerPro(Private, std::shared_ptr<UXCore> core, UXNewsServices services)
    : m_Core(std::move(core)), m_Services(std::move(services))
{
}

UXRSSPanelControllerPro::~UXRSSPanelControllerPro()
{
    terminate();
    // Dropped before the window is deleted, so that the willClose handler cannot run on a
    // controller that is being destroyed.
    m_Subscriptions.clear();
    delete m_Window.data();
}

int UXRSSPanelControllerPro::feedNumberForTag(int tag)
{
    switch (tag) {
    case UXRSSPanelPagePromotions:
        return 11;
    case UXRSSPanelPageVirusNews:
        return 9;
    // Plain news, and any tag without a feed of its own.
    default:
        return 5;
    }
}

QUrl UXRSSPanelControllerPro::feedURL(const QString &server, int feedNumber)
{
    QString base = server.trimmed();
    // Trailing slashes go because the format brings its own: "host//" becomes "host". A server of
    // nothing but blanks and slashes ends up empty and gives an empty URL.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return QUrl();
    QString text = UX::stringWithFormat(UX::localizedString("%@/rss/get/?c=%d;lng=en"), base);
    // The number is put in by hand, as the formatting above receives just the server. Server
    // "host/" with feed 9 gives "host/rss/get/?c=9;lng=en" when the format is not translated.
    text.replace(QStringLiteral("%d"), QString::number(feedNumber));
    return UX::rssURLFromString(text);
}

void UXRSSPanelControllerPro::initialize(int selectedPage)
{
    const QSizeF pageSize(480, 480);
    // The caption is part of the height: 480 + 48 = 528.
    m_Window = new UXWindow(QRectF(0, 0, pageSize.width(), pageSize.height() + kCaptionHeight),
                            UXWindowStyleMaskTitled | UXWindowStyleMaskClosable | UXWindowStyleMaskMiniaturizable);
    m_Window->setWindowTitle(UX::localizedString("My Velka"));
    m_Window->setClosesOnEscape(true);
    m_Window->setZoomButtonEnabled(false);

    auto *caption = new UXView(QRectF(0, 0, pageSize.width(), kCaptionHeight));
    auto *segments = new UXSegmentedControl(
        QRectF(kSegmentedLeading, (kCaptionHeight - kSegmentedHeight) / 2,
               pageSize.width() - kSegmentedLeading - kSegmentedTrailing, kSegmentedHeight));
    segments->setAutoresizingMask(UXViewWidthSizable);
    // The index of a label is compared with the page constants in _pageChanged, so the order here
    // must match their values.
    const QStringList labels{UX::localizedString("About"), UX::localizedString("Help"), UX::localizedString("News"),
                             UX::localizedString("Promotions"), UX::localizedString("Virus News")};
    segments->setSegmentCount(int(labels.size()));
    for (int segment = 0; segment < labels.size(); ++segment)
        segments->setLabel(labels[segment], segment);
    segments->setSelectedSegment(selectedPage);
    // A click on the page shown loads it again.
    segments->setSendsActionOnReselect(true);
    segments->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) {
        self->_pageChanged();
    }));
    caption->addSubview(segments);
    m_CaptionViewTitle = segments;
    m_Window->setCustomCaptionView(caption);

    auto *content = new UXMultiView(QRectF(QPointF(0, 0), pageSize));
    content->setOpaque(true);
    content->setBackgroundColor(QColor(250, 250, 250));
    content->setAnimation(UXViewAnimationFadeIn);
    m_ContentView = content;
    m_Window->setCustomContentView(content);

    // These are the controllers alone; their views are made later by _ensurePageView.
    m_About = std::make_shared<UXAboutViewController>(m_Core);
    m_News = std::make_shared<UXRSSViewControllerPro>(m_Services);
    m_Help = std::make_shared<UXHelpViewController>();
    m_Subscriptions += m_Window->willClose.subscribe(KR::whileAlive(this, [](const auto &self) {
        // Undoes the raised level that show gives the window.
        self->m_Window->setLevel(UXNormalWindowLevel);
    }));
    m_Window->center();
    // The page shown first is made now, the others one a turn after.
    _pageChanged();
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, &UXRSSPanelControllerPro::_makeNextPageView));
}

// Returns the page's view, making and registering it on first use. A key that belongs to none of
// the three controllers gives null.
UXView *UXRSSPanelControllerPro::_ensurePageView(const QString &key)
{
    if (UXView *view = m_ContentView->viewForKey(key))
        return view;
    for (UXViewController *page : std::initializer_list<UXViewController *>{m_About.get(), m_News.get(), m_Help.get()}) {
        if (page->uid() != key)
            continue;
        // Set before the view is handed over, so the page follows the size of the content area
        // from the start.
        page->view()->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
        m_ContentView->setView(page->view(), key);
        return page->view();
    }
    return nullptr;
}

void UXRSSPanelControllerPro::_makeNextPageView()
{
    // The window, and the content view with it, may have gone since this turn was posted.
    if (!m_ContentView)
        return;
    UXViewController *pages[] = {m_About.get(), m_News.get(), m_Help.get()};
    for (UXViewController *page : pages) {
        // Finds the first page without a view, makes it and posts another turn, so that input is
        // handled in between. With About shown first, the turns make News, then Help, and a third
        // finds nothing left and ends the chain.
        if (m_ContentView->viewForKey(page->uid()))
            continue;
        _ensurePageView(page->uid());
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, &UXRSSPanelControllerPro::_makeNextPageView));
        return;
    }
}

bool UXRSSPanelControllerPro::setCore(const std::shared_ptr<UXCorePro> &core)
{
    m_Core = core;
    // The about page is the one page that was given the core; before initialize it does not exist,
    // and the stored core is used when it is made.
    if (m_About)
        m_About->setCore(m_Core);
    return true;
}

void UXRSSPanelControllerPro::show()
{
    if (!m_Window)
        return;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setActiveWindow(m_Window);
    m_Window->setLevel(UXStatusWindowLevel);
    // Moved onto the screen before it is ordered front, so it does not appear elsewhere and then
    // jump.
    m_Window->constrainToVisibleScreen();
    m_Window->makeKeyAndOrderFront();
}

void UXRSSPanelControllerPro::terminate()
{
    // The destructor calls this again after an explicit call, so the feed page's terminate has to
    // bear being called twice.
    if (m_News)
        m_News->terminate();
}

void UXRSSPanelControllerPro::selectPage(int tag)
{
    if (!m_CaptionViewTitle)
        return;
    m_CaptionViewTitle->setSelectedSegment(tag);
    // Setting the segment from code is followed by an explicit switch, rather than relying on the
    // control's action.
    _pageChanged();
}

void UXRSSPanelControllerPro::_pageChanged()
{
    // Without the control the news page is chosen. Choosing the page already shown runs its branch
    // again: the view is not switched, but Help and About are told again and a feed address is set
    // again.
    switch (m_CaptionViewTitle ? m_CaptionViewTitle->selectedSegment() : UXRSSPanelPageNews) {
    case UXRSSPanelPageHelp:
        m_Help->viewWillAppear();
        _setActiveContentViewKey(m_Help->uid());
        break;
    case UXRSSPanelPageAbout:
        _setActiveContentViewKey(m_About->uid());
        // After the switch, by which time the page's view exists; this refreshes the engine
        // version and the last update.
        m_About->viewDidAppear();
        break;
    default:
        _activateRSSPage(m_CaptionViewTitle ? m_CaptionViewTitle->selectedSegment() : UXRSSPanelPageNews);
        break;
    }
}

void UXRSSPanelControllerPro::_activateRSSPage(int tag)
{
    // The address is set before the page is shown. News, Promotions and Virus News differ in this
    // address alone, so moving among them keeps the same view active.
    m_News->setRssURL(feedURL(m_Services.server, feedNumberForTag(tag)));
    _setActiveContentViewKey(m_News->uid());
}

void UXRSSPanelControllerPro::_setActiveContentViewKey(const QString &key)
{
    // A page made here is shown at once when none is: it is switched to below all the same.
    const bool active = m_ContentView->activeViewKey() == key;
    UXView *page = _ensurePageView(key);
    // For an unknown key the current page stays. For the active one there is nothing to resize or
    // switch.
    if (!page || active)
        return;
    // No page is active while the window changes size. The outgoing page is flexible both ways and
    // could otherwise be stretched to the new page's size, and its frame decides the window's size
    // when it is shown next.
    m_ContentView->setActiveViewKey(std::nullopt);
    // The window takes the page's size, its top edge kept.
    const QSizeF size(page->frame().width(), page->frame().height() + kCaptionHeight);
    // Content sizes are compared, without the window's frame, so a window that already fits is not
    // resized. A page of 480 by 480 asks for 480 by 528.
    if (m_Window->contentRectForFrameRect(m_Window->frame()).size() != size)
        m_Window->setContentSize(size);
    m_ContentView->setActiveViewKey(key);
}
