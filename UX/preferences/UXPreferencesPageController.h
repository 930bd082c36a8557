// UXPreferencesPageController: what the preferences window
// (UXPreferencesWindowControllerPro) asks of each of its eleven pages, the
// home page and the ten settings pages, and what the pages are given.
//
// A page is a view controller keyed by its uid() ("<bundle>.<identifier>")
// in the window's container. The window sets itself as the delegate and
// follows contentHeight(): a page that changes its height calls
// setContentHeight(), and the window resizes at once. Before it shows a page
// (a switch, or the window opened again) the window calls reset(), which
// loads the page's controls from the settings; when it is torn down it calls
// terminate(), which ends the page's subscriptions.
//
// Pages are QObjects so that their controls can target them
// (control->setTarget(this, &Page::changed), guarded). Main thread only.
#pragma once

#include "UX/toolkit/UXViewController.h"

#include <QObject>
#include <QString>

#include <memory>

class KRAdminRights;
class KRConfigD;
class UXConfigPro;
class UXCorePro;
class UXPersistentData;
class UXPreferencesPageController;
class UXRightsDiscardTimer;
class UXRightsSheetController;

// The width of every page: the window's content width.
inline constexpr double UXPreferencesPageWidth = 668;

// What the pages work with. The window gives every page the same set.
struct UXPreferencesServices
{
    std::shared_ptr<UXConfigPro> config;
    std::shared_ptr<UXPersistentData> persistentData;
    std::shared_ptr<KRConfigD> configD;
    // The configuration right: the padlock of the protected pages.
    std::shared_ptr<KRAdminRights> configRights;
    // The core the window was built for (null in tests of pages that need
    // nothing more); replaced when the application makes a new one.
    std::shared_ptr<UXCorePro> core;
    // The shared unlock sheet and the right's one discard timer; the window
    // fills them in when they are null.
    std::shared_ptr<UXRightsSheetController> rightsSheet;
    std::shared_ptr<UXRightsDiscardTimer> rightsTimer;

    // The settings model, persistent data, client and configuration right of
    // a core (the shared right when the core's services have none).
    static UXPreferencesServices withCore(const std::shared_ptr<UXCorePro> &core);
    // Fills in the configuration right (the shared one), the sheet (the
    // shared one) and the right's discard timer where they are null.
    UXPreferencesServices completed() const;
};

class UXPreferencesPageControllerDelegate
{
public:
    virtual ~UXPreferencesPageControllerDelegate();
    virtual void preferencesPageControllerContentHeightChanged(UXPreferencesPageController &page) = 0;
};

class UXPreferencesPageController : public QObject, public UXViewController
{
public:
    explicit UXPreferencesPageController(QString identifier);
    ~UXPreferencesPageController() override;

    // The identifier of the page (its nib name): what the window and the
    // page factory know it by.
    QString identifier() const { return nibName(); }
    // The page's title, shown in the window's caption.
    QString title() const { return m_Title; }
    void setTitle(const QString &title);

    // Loads the controls from the settings; called before the page is shown.
    virtual void reset() = 0;
    // Ends the page's subscriptions; called before the page is dropped.
    virtual void terminate() = 0;
    virtual double contentHeight() const = 0;
    virtual void setContentHeight(double height) = 0;
    UXPreferencesPageControllerDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXPreferencesPageControllerDelegate *delegate) { m_Delegate = delegate; }
    // The settings model (null for the home page).
    virtual std::shared_ptr<UXConfigPro> config() const = 0;

    // The page's view came on screen / left it (the container shows one
    // page at a time), or moved to another window.
    virtual void viewDidAppear() {}
    virtual void viewDidDisappear() {}
    virtual void viewDidMoveToWindow() {}

private:
    QString m_Title;
    UXPreferencesPageControllerDelegate *m_Delegate = nullptr;
};
