// UXRSSPanelControllerPro: the news panel, the window the popover caption's
// "My Velka" button opens. A segmented control at its top switches five
// pages: the about box, the help viewer and three feeds of the news server
// (news, promotions, virus news), which share one news page. Choosing a
// feed segment always downloads that feed again; showing the panel does
// not.
//
//   screens.makeNewsPanel = [](const std::shared_ptr<UXCorePro> &core) {
//       return UXRSSPanelControllerPro::create(core, UXNewsServices::standard());
//   };
//
// Feed addresses: the localised template "%@/rss/get/?c=%d;lng=en" with the
// news server (a setting, UXNewsServices) in place of "%@" and the feed
// number (news 5, promotions 11, virus news 9) in place of "%d",
// percent-escaped. Main thread.
#pragma once

#include "UX/news/UXRSSViewControllerPro.h"
#include "UX/application/UXPopoverWindowController.h"
#include "UX/toolkit/UXMultiView.h"
#include "UX/toolkit/UXSegmentedControl.h"
#include "UX/toolkit/UXWindow.h"

#include <QPointer>
#include <QUrl>

#include <memory>

class UXAboutViewController;
class UXCore;
class UXHelpViewController;

enum UXRSSPanelPage : int {
    UXRSSPanelPageAbout = 0,
    UXRSSPanelPageHelp = 1,
    UXRSSPanelPageNews = 2,
    UXRSSPanelPagePromotions = 3,
    UXRSSPanelPageVirusNews = 4,
};

class UXRSSPanelControllerPro final : public UXPopoverWindowController,
                                      public std::enable_shared_from_this<UXRSSPanelControllerPro>
{
    struct Private
    {
    };

public:
    static std::shared_ptr<UXRSSPanelControllerPro> create(std::shared_ptr<UXCore> core, UXNewsServices services,
                                                           int selectedPage = UXRSSPanelPageNews);
    UXRSSPanelControllerPro(Private, std::shared_ptr<UXCore> core, UXNewsServices services);
    ~UXRSSPanelControllerPro() override;

    // The feed's number for a segment tag (news for any tag not a feed's).
    static int feedNumberForTag(int tag);
    // The feed's address on the server (see above); empty without a server.
    static QUrl feedURL(const QString &server, int feedNumber);

    // Raises the window to level 25 and brings it to the front.
    void show() override;
    void terminate() override;
    // Keeps the window and its pages; the About page follows the new core.
    bool setCore(const std::shared_ptr<UXCorePro> &core) override;

    UXWindow *window() const { return m_Window; }
    UXSegmentedControl *captionViewTitle() const { return m_CaptionViewTitle; }
    UXMultiView *contentView() const { return m_ContentView; }
    const std::shared_ptr<UXAboutViewController> &aboutController() const { return m_About; }
    const std::shared_ptr<UXRSSViewControllerPro> &newsController() const { return m_News; }
    const std::shared_ptr<UXHelpViewController> &helpController() const { return m_Help; }

    // Selects the segment as a click on it does.
    void selectPage(int tag);

private:
    void initialize(int selectedPage);
    void _pageChanged();
    void _activateRSSPage(int tag);
    void _setActiveContentViewKey(const QString &key);
    // The page's view in the content view, added when it is not yet.
    UXView *_ensurePageView(const QString &key);
    void _makeNextPageView();

    std::shared_ptr<UXCore> m_Core;
    UXNewsServices m_Services;
    QPointer<UXWindow> m_Window;
    QPointer<UXSegmentedControl> m_CaptionViewTitle;
    QPointer<UXMultiView> m_ContentView;
    std::shared_ptr<UXAboutViewController> m_About;
    std::shared_ptr<UXRSSViewControllerPro> m_News;
    std::shared_ptr<UXHelpViewController> m_Help;
    KRSubscriptions m_Subscriptions;
};
