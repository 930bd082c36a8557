// UXPreferencesPageControllerPro: the base of every settings page of the
// preferences window. It gives the page the settings model and the other
// services, a content height that the window follows, the bottom strip with
// the help button (and, for protected pages, the padlock), and the reset and
// terminate hooks.
//
//   class UXNetworkPreferencesPageController : public UXProtectedPreferencesPageController
//   {
//   public:
//       explicit UXNetworkPreferencesPageController(UXPreferencesServices services)
//           : UXProtectedPreferencesPageController(UXNetworkPreferencesPageIdentifier, std::move(services)) {}
//       QString helpPage() const override { return QStringLiteral("network.html"); }
//   protected:
//       double initialContentHeight() const override { return 220; }
//       void loadContent(UXView &view) override;       // the controls, left to right
//       void reset() override;                          // base first, then the controls from config()
//   };
//
// Building the view: loadView() makes the page's view, UXPreferencesPageWidth
// wide and initialContentHeight() high (unflipped: y up from the bottom).
// viewDidLoad() then adds the bottom strip (kBottomBarHeight high) with the
// help button, calls loadContent() for the page's own controls (laid out
// left to right above the strip; pin them to the top with
// UXViewMinYMargin), mirrors the whole tree once in a right-to-left
// interface, sets contentHeight() to the view's height, and calls
// pageDidLoad(). Change the height later with setContentHeight(): the
// window resizes at once.
//
// Lifecycle: the window builds every page once; it resets a page before it
// shows it (a switch, or the window opened again), so a page never resets
// itself but to show a change of the settings model undone; it calls terminate() before it drops the page (end subscriptions
// there; the base ends its own when it is destroyed).
//
// Help: the help button opens helpPage() through UX::openHelpPage
// (UXPreferencesHelp.h), which does nothing until a help viewer is set.
//
// Changes under way: while a change of the settings model waits (for the
// privileged agent's token or the configuration service's answer) longer
// than kSendsWaitShown, the bottom strip says so and the page takes no
// other change (waitingForSendsChanged(): protected pages lock, others
// disable their controls); a wait that short shows nothing, so that an
// answering suite makes nothing flicker, and the changes a page makes on
// the turns after the user's (a list written after its model changed) still
// go. A change that was not kept says why there, naming who did not
// answer, until the next change, and the page shows the settings as they
// are again (reset()).
//
// Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "UX/preferences/UXPreferencesPageController.h"
#include "UX/buttons/UXHelpButton.h"
#include "UX/preferences/UXPreferencesToolbarSegment.h"

#include <QPointer>

class UXLabel;
class UXView;

class UXPreferencesPageControllerPro : public UXPreferencesPageController
{
public:
    UXPreferencesPageControllerPro(QString identifier, UXPreferencesServices services);
    ~UXPreferencesPageControllerPro() override;

    const UXPreferencesServices &services() const { return m_Services; }
    std::shared_ptr<UXConfigPro> config() const override;
    // Keeps a new core of the application (the window passes it on).
    virtual void setCore(const std::shared_ptr<UXCorePro> &core);

    double contentHeight() const override { return m_ContentHeight; }
    // Stores a height that differs and tells the delegate.
    void setContentHeight(double height) override;

    // The file name of the page's help page (none: the button is hidden).
    virtual QString helpPage() const { return QString(); }
    UXHelpButton *helpButton() const { return m_HelpButton; }
    UXPreferencesToolbarSegment *bottomBar() const { return m_BottomBar; }
    // The bottom strip's line about the changes under way (hidden when empty).
    UXLabel *sendsLabel() const { return m_SendsLabel; }
    // The strip's line for a change not kept: that, and why.
    static QString changeNotKeptLine(const KRError &failure);
    // How long a change waits before the page says so and takes no other.
    static constexpr double kSendsWaitShown = 0.5;
    // A change of the settings model has waited that long for its token or
    // answer, and still waits.
    bool isWaitingForSends() const { return m_WaitingForSends; }
    // The help button's action.
    void showHelp();

    void reset() override {}
    void terminate() override {}

    // The strip along the bottom edge that holds the padlock and help button.
    static constexpr double kBottomBarHeight = 48;
    // The pages' margin from the window's edges.
    static constexpr double kMargin = 20;

protected:
    // The view's height when it is made (300 unless a page says otherwise).
    virtual double initialContentHeight() const { return 300; }
    // The page's own controls, added to view left to right.
    virtual void loadContent(UXView &view) { Q_UNUSED(view); }
    // Adds the bottom strip's controls (the help button; protected pages add
    // the padlock and call this).
    virtual void loadBottomBar(UXPreferencesToolbarSegment &bar);
    // The view is complete (mirrored, height known).
    virtual void pageDidLoad() {}
    // The page takes no change while waiting (isWaitingForSends()); the base
    // does nothing.
    virtual void waitingForSendsChanged(bool waiting) { Q_UNUSED(waiting); }

    UXView *loadView() override;
    void viewDidLoad() override;

private:
    void sendsChanged();

    UXPreferencesServices m_Services;
    double m_ContentHeight = 0;
    QPointer<UXHelpButton> m_HelpButton;
    QPointer<UXPreferencesToolbarSegment> m_BottomBar;
    QPointer<UXLabel> m_SendsLabel;
    bool m_WaitingForSends = false;
    quint64 m_SendsWaitSerial = 0; // of the wait whose showing is scheduled
    bool m_SendsWaitScheduled = false;
    quint64 m_SendsNotKept = 0; // as last shown
    KRSubscriptions m_SendsSubscriptions;
};
