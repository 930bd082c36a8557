// UXPopoverDashboardController: the dashboard, the main page's first page:
// four wide buttons that open the protection-components page, the scan
// page and the privacy-protection page, and start or stop a database
// update (UXPopoverUpdateButtonController). Each button's image says how
// things stand, read from the configuration-daemon client's proxies.
//
//   auto dashboard = std::make_shared<UXPopoverDashboardController>(
//       QStringLiteral("PopoverDashboardView"), QString(), mainPage, popover);
//   dashboard->view();                          // buttons, subscriptions
//
// | button                | image rule                                                       |
// |-----------------------|------------------------------------------------------------------|
// | Protection Components | all of file monitor, web monitor, firewall running → _on;        |
// |                       | none → _off; otherwise _warning                                  |
// | Scan Your Mac         | a scan can start → popover_scan_on (enabled), else _off (disabled)|
// | Privacy Protection    | camera and microphone protection on → _on, else _off             |
// | Update                | usable → popover_update (enabled), else _off (disabled)          |
//
// A component runs when its proxy is enabled and started (state 2), and
// only while the configuration daemon is there (ready): without it every
// button reads off, scan and update are disabled, and a band over the
// buttons says why the suite does not answer (UXPopoverServiceState), as
// the deploy page says it at a start without the suite; the Update button
// then shows none of the updater's last state. A file checker that cannot
// be reached is said in the same band, and the scan button is off while
// it lasts; the rest reads as the daemon tells it. The
// states are read in full once on a later turn after the view is made,
// whenever the dashboard comes on screen and when the clock or the time
// zone changes; in between the proxies' signals keep them. It owns the
// three sub-pages (made with it and registered in the popover's
// container). Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/popover/UXPopoverPage.h"
#include "UX/toolkit/UXLabel.h"

#include <QPointer>

#include <memory>

class KRConfigD;
class UXCore;
class UXCorePro;
class UXPopoverButton;
class UXPopoverDashboardPage;
class UXPopoverMainPage;
class UXPopoverProtectionComponentsController;
class UXPopoverScanPageController;
class UXPopoverServiceState;
class UXPopoverUpdateButtonController;

class UXPopoverDashboardController : public UXPopoverPage
{
public:
    UXPopoverDashboardController(QString nibName, QString nibBundleName, UXPopoverMainPage &mainPage,
                                 UXPopoverControllerPro &popoverController);
    ~UXPopoverDashboardController() override;

    UXPopoverMainPage &mainPage() const { return m_MainPage; }
    // The popover controller's core when the dashboard was made.
    std::shared_ptr<UXCorePro> core() const { return m_Core.lock(); }

    UXPopoverButton *protectionComponentsButton() const { return m_ProtectionComponentsButton; }
    UXPopoverButton *scanButton() const { return m_ScanButton; }
    UXPopoverButton *privacyProtectionButton() const { return m_PrivacyProtectionButton; }
    UXPopoverButton *updateButton() const { return m_UpdateButton; }
    // The band that says why the suite does not answer (hidden while it does).
    UXView *serviceBand() const { return m_ServiceBand; }
    UXLabel *serviceLabel() const { return m_ServiceLabel; }
    const std::shared_ptr<UXPopoverUpdateButtonController> &updateController() const { return m_UpdateController; }
    const std::shared_ptr<UXPopoverProtectionComponentsController> &protectionComponentsController() const
    {
        return m_ProtectionComponentsController;
    }
    const std::shared_ptr<UXPopoverScanPageController> &scanPageController() const { return m_ScanPageController; }
    const std::shared_ptr<UXPopoverDashboardPage> &privacyProtectionPageController() const
    {
        return m_PrivacyProtectionPageController;
    }

    bool isSentraGuardEnabled() const { return m_SentraGuardEnabled; }
    void setSentraGuardEnabled(bool enabled);
    bool isSentraGateEnabled() const { return m_SentraGateEnabled; }
    void setSentraGateEnabled(bool enabled);
    bool isFirewallEnabled() const { return m_FirewallEnabled; }
    void setFirewallEnabled(bool enabled);
    bool isPrivacyProtectionEnabled() const { return m_PrivacyProtectionEnabled; }
    void setPrivacyProtectionEnabled(bool enabled);
    bool canScan() const { return m_CanScan; }
    void setCanScan(bool canScan);
    bool isUpdateEnabled() const { return m_UpdateEnabled; }
    void setUpdateEnabled(bool enabled);

    // The buttons' actions.
    void showProtectionComponents();
    void showScan();
    void showPrivacyProtection();
    // The scan page, reset (files opened with the program).
    virtual void showServiceProviderScan();
    // The main page shows the dashboard.
    void show() override;
    // Every state read anew from the proxies.
    void refreshState();

    // The subscriptions end, and the sub-pages' and the update button's.
    void terminate() override;

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<KRConfigD> configD() const;
    void protectionComponentStateChanged();
    void showServiceState();
    // The buttons from the top, or below the band.
    void layoutButtons(bool belowBand);
    QSizeF bounds();

    UXPopoverMainPage &m_MainPage;
    std::weak_ptr<UXCorePro> m_Core;
    std::weak_ptr<UXCore> m_AnyCore; // the update button follows any core's updater
    std::shared_ptr<UXPopoverServiceState> m_Service;
    std::shared_ptr<UXPopoverProtectionComponentsController> m_ProtectionComponentsController;
    std::shared_ptr<UXPopoverDashboardPage> m_PrivacyProtectionPageController;
    std::shared_ptr<UXPopoverScanPageController> m_ScanPageController;
    std::shared_ptr<UXPopoverUpdateButtonController> m_UpdateController;
    QPointer<UXPopoverButton> m_ProtectionComponentsButton;
    QPointer<UXPopoverButton> m_ScanButton;
    QPointer<UXPopoverButton> m_PrivacyProtectionButton;
    QPointer<UXPopoverButton> m_UpdateButton;
    QPointer<UXView> m_ServiceBand;
    QPointer<UXLabel> m_ServiceLabel;
    bool m_SentraGuardEnabled = false;
    bool m_SentraGateEnabled = false;
    bool m_FirewallEnabled = false;
    bool m_PrivacyProtectionEnabled = false;
    bool m_CanScan = false;
    bool m_UpdateEnabled = false;
    KRSubscriptions m_Subscriptions;
};
