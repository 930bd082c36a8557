// UXPopoverDashboardPage: the base of the pages the dashboard opens (scan,
// protection components, privacy protection). A header row holds the Back
// button, titled with the page's title, which brings the dashboard back;
// the page's own content goes below it (bodyFrame()).
//
//   class UXPopoverScanPageController : public UXPopoverDashboardPage
//   {
//   public:
//       UXPopoverScanPageController(UXPopoverDashboardController &dashboard, std::shared_ptr<UXCorePro> core)
//           : UXPopoverDashboardPage(QStringLiteral("PopoverScanView"), QString(), dashboard, std::move(core)) {}
//       ~UXPopoverScanPageController() override { terminate(); }
//       QString pageTitle() const override { return UX::localizedString("Scan"); }
//       void reset() override { ... back to the first look ... }
//       void terminate() override { m_Subscriptions.clear(); }
//   protected:
//       UXView *loadView() override
//       {
//           UXView *view = UXPopoverDashboardPage::loadView();   // the header with Back
//           view->addSubview(new UXPopoverButton(...));          // inside bodyFrame()
//           return view;
//       }
//   };
//
//   // In the dashboard: made once, registered, reset and shown on demand.
//   m_ScanPage = std::make_shared<UXPopoverScanPageController>(*this, core());
//   parent()->registerPages({m_ScanPage.get()});
//   m_ScanPage->reset();
//   showPage(*m_ScanPage);
//
// The dashboard and the core are not retained: the dashboard owns its
// sub-pages and outlives them. The popover operations go through the
// dashboard. Main thread only.
#pragma once

#include "UX/toolkit/UXViewController.h"
#include "base/KRError.h"

#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class KRAdminRights;
class KRConfigD;
class UXCorePro;
class UXPopoverButton;
class UXPopoverDashboardController;

class UXPopoverDashboardPage : public UXViewController, public std::enable_shared_from_this<UXPopoverDashboardPage>
{
public:
    // The delay of the Back button's return to the dashboard.
    static constexpr double kBackwardDelay = 0.001;

    UXPopoverDashboardPage(QString nibName, QString nibBundleName, UXPopoverDashboardController &dashboard,
                           std::shared_ptr<UXCorePro> core);
    ~UXPopoverDashboardPage() override;

    UXPopoverDashboardController &dashboardPage() const { return m_Dashboard; }
    std::shared_ptr<UXCorePro> core() const { return m_Core.lock(); }

    // The header's Back button (made with the view).
    UXPopoverButton *backwardButton() const;
    bool isBackwardButtonEnabled() const { return m_BackwardButtonEnabled; }
    // On a change: the button is enabled or not, with the matching image.
    void setBackwardButtonEnabled(bool enabled);
    // The Back button's action: the dashboard shows, on the next turn
    // (also while a menu or a modal panel runs).
    virtual void backwardButtonPressed();

    // The Back button's title.
    virtual QString pageTitle() const = 0;
    // Back to the page's first look (before it is shown); empty here.
    virtual void reset() {}
    // Ends the page's subscriptions; empty here.
    virtual void terminate() {}

    // Through the dashboard.
    void showPopoverIfNeeded();
    void showPopover();
    void hidePopover();
    bool isPopoverTransient() const;
    void setPopoverTransient(bool transient);

    // Where the header and the page's own content go (page coordinates).
    static QRectF headerFrame();
    static QRectF bodyFrame();

    // A row's second line while a request of its switch waits for the
    // right, and why a switch went back: empty when the user cancelled.
    static QString waitingForRightsLine();
    // A row's second line while its request waits for the configuration
    // service's answer, or for the privileged agent's.
    static QString waitingForConfigurationServiceLine();
    static QString waitingForAgentLine();
    static QString rightsFailureLine(int status, const KRErrorOpt &tokenError);

protected:
    // The core's configuration-daemon client; null without a core.
    std::shared_ptr<KRConfigD> configD() const;
    // Obtains the right from the user without holding the loop, for one
    // operation: the right gives itself back 30 s after it arrives, however
    // this page is rebuilt meanwhile (UXRightsDiscardTimer). The popover
    // stays open while the desktop's authentication dialog is up and until
    // the answer comes; done gets the authority's status (on a later turn;
    // not when the page is gone by then).
    void obtainRightsKeepingPopoverOpen(const std::shared_ptr<KRAdminRights> &rights,
                                        std::function<void(int status)> done);
    // Why an action asked with runWithAdministratorRights() did not run: the
    // authority's status when the right was not obtained (else
    // KRAuthoritySuccess), and the error of the agent's token for it.
    using RightsFailure = std::function<void(int status, const KRErrorOpt &tokenError)>;
    // Runs action with the administrator right (the core's) held and the
    // agent's token for it at the configuration daemon's client
    // (KRConfigD::withAdministratorRights); the right is obtained first when
    // it is not held (obtainRightsKeepingPopoverOpen). Otherwise failed runs.
    // Neither runs when the page is gone by then. False, and nothing asked,
    // without a right or a client.
    bool runWithAdministratorRights(std::function<void()> action, RightsFailure failed);
    // A page content view of the page size with the header and its Back
    // button; subclasses add their content in bodyFrame().
    UXView *loadView() override;
    // Mirrors the tree in a right-to-left layout and sets the Back button
    // up: image, hover image, title, font, action.
    void viewDidLoad() override;

private:
    void updateBackwardButtonImage();

    UXPopoverDashboardController &m_Dashboard;
    std::weak_ptr<UXCorePro> m_Core;
    QPointer<UXPopoverButton> m_BackwardButton;
    bool m_BackwardButtonEnabled = true;
};
