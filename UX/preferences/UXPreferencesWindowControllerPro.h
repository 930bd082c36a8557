// UXPreferencesWindowControllerPro: the preferences window. It owns the
// window, the home page (UXPreferencesToolbarViewController) and the ten
// settings pages, shows one of them at a time, keeps a one-step back and
// forward history, sizes the window to the shown page and keeps the window
// above other windows while it is open.
//
//   auto preferences = std::make_unique<UXPreferencesWindowControllerPro>(UXPreferencesServices::withCore(core));
//   preferences->show();                                           // the page last shown
//   preferences->showPage(UXUpdatePreferencesPageIdentifier);      // a page, then the window
//
// The program makes one, when the popover's caption first opens the
// preferences (app/VelkaDesktop). The pages come from the page factory by
// identifier (UXPreferencesPageFactory.h), made once, in the order home
// page, tags 0, 1, 2, 3, 4, 5, 6, 8, 9, 7; each page's view is kept in the
// window's container under the page's uid(), and switching only changes
// the shown key (no animation). The views of the pages are made in that
// order too, one a turn of the loop after the window is built (a page
// shown before its turn is made then), so that building the window is
// never one long turn.
//
// Navigation: opening a page from the home page (or showPage()) makes the
// shown page the back step and clears the forward step; back and forward
// each swap the shown page with their step and leave only the other arrow
// enabled. Before a page is shown it is reset (also when the window opens
// again on it).
//
// Height: the window's content is as high as the shown page's
// contentHeight(); a change (a switch, or a page's setContentHeight())
// resizes the window at once, keeping its top edge while it is visible.
// While a sheet is shown the content is at least as high as the sheet
// and a margin below it, so that a sheet taller than the page (the unlock
// sheet on a short page, or a sheet that grows while shown) stays inside
// the window; its end gives the page its own height back.
//
// Level: show() raises the window to level 25 (UXStatusWindowLevel);
// closing it sets the level back to 0. Closing only hides: the pages keep
// their state and the window reopens on the page last shown.
//
// Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/preferences/UXPreferencesPageController.h"
#include "UX/preferences/UXPreferencesToolbarViewController.h"
#include "UX/buttons/UXButton.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXMultiView.h"
#include "UX/toolkit/UXWindow.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class UXPreferencesPageFactory;
class UXView;

class UXPreferencesWindowControllerPro : public QObject,
                                         public UXPreferencesPageControllerDelegate,
                                         public UXPreferencesToolbarViewControllerDelegate
{
public:
    // Builds the window and every page now. services is completed
    // (UXPreferencesServices::completed()) and given to every page.
    explicit UXPreferencesWindowControllerPro(UXPreferencesServices services);
    UXPreferencesWindowControllerPro(UXPreferencesServices services, const UXPreferencesPageFactory &factory);
    ~UXPreferencesWindowControllerPro() override;
    UXPreferencesWindowControllerPro(const UXPreferencesWindowControllerPro &) = delete;
    UXPreferencesWindowControllerPro &operator=(const UXPreferencesWindowControllerPro &) = delete;

    const UXPreferencesServices &services() const { return m_Services; }
    // Passes a new core of the application on to every page.
    void setCore(const std::shared_ptr<UXCorePro> &core);

    UXWindow *window() const { return m_Window; }
    UXLabel *windowTitle() const { return m_WindowTitle; }
    UXMultiView *contentView() const { return m_ContentView; }
    UXButton *backwardButton() const { return m_BackwardButton; }
    UXButton *forwardButton() const { return m_ForwardButton; }

    // Resets the shown page, raises the window to level 25 and makes it key.
    void show();
    // Opens the page as the home page's button would (which resets it),
    // then shows the window as show() does (the page shown already is reset
    // there); false for an identifier that names no page.
    bool showPage(const QString &identifier);
    // Does nothing (the pages are terminated when the controller ends).
    void terminate() {}

    // The window's delegate: closing sets the level back to 0.
    void windowWillClose();

    // Navigation.
    void shouldOpenPreferencesForTag(int tag) override;
    void backward();
    void forward();
    UXPreferencesPageController *activeContentViewController() const;
    void setActiveContentViewController(UXPreferencesPageController *controller);
    UXPreferencesPageController *backwardController() const { return m_BackwardController; }
    UXPreferencesPageController *forwardController() const { return m_ForwardController; }

    UXPreferencesToolbarViewController *toolbarController() const { return m_ToolbarController.get(); }
    // The page of a tag (0 to 9) or an identifier, or null.
    UXPreferencesPageController *pageWithTag(int tag) const;
    UXPreferencesPageController *pageWithIdentifier(const QString &identifier) const;

    void preferencesPageControllerContentHeightChanged(UXPreferencesPageController &page) override;
    void _updateWindow();

    // The content height for the page with the sheet, if any, shown over it.
    static double contentHeightFor(const UXPreferencesPageController &page, const UXBaseWindow *sheet);
    // The content rectangle the window gets for a page of height h, from its
    // content rectangle r now: the top edge kept when visible, else the
    // bottom edge.
    static QRectF contentRectForHeight(const QRectF &r, double h, bool visible);
    static constexpr double kCaptionHeight = 38;
    // Below a sheet, at the least.
    static constexpr double kSheetMargin = 20;

private:
    void build(const UXPreferencesPageFactory &factory);
    void buildCaption();
    // Shows the window (first time: sized and centred) and raises it.
    void showWindow();
    // Puts the page's view (made now if need be) in the container.
    void ensurePageView(UXPreferencesPageController &page);
    // Makes the next page view not made yet, then again on a later turn.
    void makeNextPageView();
    void updateArrows(bool backward, bool forward);

    UXPreferencesServices m_Services;
    UXWindow *m_Window = nullptr; // owned
    QPointer<UXLabel> m_WindowTitle;
    QPointer<UXMultiView> m_ContentView;
    QPointer<UXButton> m_BackwardButton;
    QPointer<UXButton> m_ForwardButton;
    std::unique_ptr<UXPreferencesToolbarViewController> m_ToolbarController;
    std::vector<std::unique_ptr<UXPreferencesPageController>> m_Pages; // by tag
    QHash<QString, UXPreferencesPageController *> m_ContentDict;        // by uid, home page included
    QPointer<UXPreferencesPageController> m_BackwardController;
    QPointer<UXPreferencesPageController> m_ForwardController;
    bool m_HasBeenShown = false;
    qsizetype m_PageViewsMade = 0; // of UXPreferencesPageCreationOrder()
    KRSubscriptions m_Subscriptions;
};
