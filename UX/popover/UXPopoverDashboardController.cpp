/*
 * Builds the popover page with four stacked buttons and keeps their pictures and enabled states in
 * step with what the configuration daemon's proxies report. Events from the daemon, the service
 * state, the system clock and the view coming on screen lead to refreshState(), which reads
 * everything again and passes plain booleans to setters that act only on a change. The pages
 * behind the buttons are made in the constructor, while subscriptions begin in viewDidLoad(), once
 * there are buttons to update. The core is held weakly, so each use locks it and copes with null.
 * terminate() drops the subscriptions before it ends the parts.
 */
#include "UX/popover/UXPopoverDashboardController.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/core/NSNotificationCenter+KR.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXCore.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardPage.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverServiceState.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverUpdateButtonController.h"
#include "UX/popover/UXPopoverPrivacyProtectionPageController.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "platform/KRSystemClock.h"

#include <functional>

namespace {

constexpr double kButtonHeight = 64;
// Free room above the first button while the band is hidden; with the band showing the buttons
// start lower and this is not used.
constexpr double kTopMargin = 10;
constexpr double kServiceFontSize = 11; // four lines fit the band
constexpr double kServiceMargin = 10;

// Both the switch and the state must agree: a component that is enabled but still starting gives
// false, and so does a null proxy.
bool isRunning(const KRComponent *proxy)
{
    return proxy && proxy->isEnabled() && proxy->state() == KRComponentStateStarted;
}

// The dashboard's root view: tells when it comes on screen.
class DashboardView final : public UXPopoverPageContentView
{
public:
    using UXPopoverPageContentView::UXPopoverPageContentView;
    // Empty until viewDidLoad() sets it, so viewDidAppear() tests it before the call.
    std::function<void()> didAppear;

protected:
    void viewDidAppear() override
    {
        if (didAppear)
            didAppear();
    }
};

// The band that says why the suite does not answer, in the deploy page's
// text colour.
class ServiceBand final : public UXView
{
public:
    using UXView::UXView;

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        UXFillRect(painter, UXPopoverServiceState::groundColor(), bounds());
    }
};

} // namespace

// The popover controller must already hold the new core when this runs, because the core is read
// here once and not asked for again. Two handles are kept: corePro() serves the daemon's proxies,
// while core() serves the update button and the scan page, which can work with another kind of
// core. The child pages keep to the core given here, so a new core needs a new dashboard.
UXPopoverDashboardController::UXPopoverDashboardController(QString nibName, QString nibBundleName,
                                                           UXPopoverMainPage &mainPage,
                                                           UXPopoverControllerPro &popoverController)
    : UXPopoverPage(std::move(nibName), nibBundleName, &popoverController), m_MainPage(mainPage),
      m_Core(popoverController.corePro()), m_AnyCore(popoverController.core()),
      m_Service(popoverController.serviceState())
{
    const auto core = m_Core.lock();
    m_ProtectionComponentsController = std::make_shared<UXPopoverProtectionComponentsController>(
        QStringLiteral("PopoverProtectionComponentsView"), nibBundleName, *this, core);
    m_PrivacyProtectionPageController = std::make_shared<UXPopoverPrivacyProtectionPageController>(
        QStringLiteral("PopoverPrivacyProtection"), nibBundleName, *this, core);
    // The scan page follows any core's scanner.
    m_ScanPageController = std::make_shared<UXPopoverScanPageController>(QStringLiteral("PopoverScanView"),
                                                                         nibBundleName, *this, popoverController.core());
    // The scan page follows the scanner from the start (a scan's result waits
    // there); the other two read their state when first shown.
    popoverController.registerPages({m_ScanPageController.get()});
    // Goes in as weak pointers, so the members of this object are what keeps both pages alive
    // until they are first shown.
    popoverController.registerPagesMadeWhenShown({m_ProtectionComponentsController, m_PrivacyProtectionPageController});
}

// May follow an explicit terminate(). The pointers are not reset there, so the parts can be told
// to end twice and have to accept that.
UXPopoverDashboardController::~UXPopoverDashboardController()
{
    terminate();
}

// Null when the core is gone or was not a UXCorePro, so callers test the result. The shared
// pointer they get keeps the client alive while they use it.
std::shared_ptr<KRConfigD> UXPopoverDashboardController::configD() const
{
    const auto core = m_Core.lock();
    return core ? core->services().configD : nullptr;
}

UXView *UXPopoverDashboardController::loadView()
{
    const QSizeF size = UXPopoverMainPage::pagesSize();
    auto *view = new DashboardView(QRectF(QPointF(), size));
    // The frames given here carry only the size; layoutButtons() at the end sets the positions.
    // The order of this list is that of layoutButtons(), from top to bottom.
    for (QPointer<UXPopoverButton> *button :
         {&m_ProtectionComponentsButton, &m_ScanButton, &m_PrivacyProtectionButton, &m_UpdateButton}) {
        *button = new UXPopoverButton(QRectF(0, 0, size.width(), kButtonHeight));
        (*button)->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin);
        view->addSubview(*button);
    }
    // Over the buttons' top margin and the room below them, which the
    // buttons give up while it shows.
    const double bandHeight = size.height() - 4 * kButtonHeight;
    auto *band = new ServiceBand(QRectF(0, size.height() - bandHeight, size.width(), bandHeight));
    band->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin);
    band->setHidden(true);
    auto *label = new UXLabel(QRectF(kServiceMargin, 2, size.width() - 2 * kServiceMargin, bandHeight - 4));
    label->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    label->setFont(UX::systemFontOfSize(kServiceFontSize));
    label->setColor(UXPopoverDeployControllerPro::textColor());
    label->setAlignment(UXTextAlignmentCenter);
    band->addSubview(label);
    // Added after the buttons so that it lies over them: in the normal layout the first button
    // reaches into the band's area.
    view->addSubview(band);
    m_ServiceBand = band;
    m_ServiceLabel = label;
    layoutButtons(false);
    return view;
}

// y grows upwards, so the stack is filled from the top by subtracting. With the band the start is
// 256 and the buttons sit at 192, 128, 64 and 0; without it a page of height h puts them at h -
// 74, h - 138, h - 202 and h - 266. A missing button still uses up its slot, so the others keep
// their places.
void UXPopoverDashboardController::layoutButtons(bool belowBand)
{
    const QSizeF size = bounds();
    double top = belowBand ? 4 * kButtonHeight : size.height() - kTopMargin;
    for (UXPopoverButton *button : {m_ProtectionComponentsButton.data(), m_ScanButton.data(),
                                    m_PrivacyProtectionButton.data(), m_UpdateButton.data()}) {
        top -= kButtonHeight;
        if (button)
            button->setFrame(QRectF(0, top, size.width(), kButtonHeight));
    }
}

// Before the view is loaded this falls back on pagesSize(), the size loadView() builds with, so
// layoutButtons() can be called from there.
QSizeF UXPopoverDashboardController::bounds()
{
    return isViewLoaded() ? view()->bounds().size() : UXPopoverMainPage::pagesSize();
}

// A null text means the suite answers and the band is hidden; an empty text that is not null would
// still show it. Does nothing until loadView() has made the band.
void UXPopoverDashboardController::showServiceState()
{
    if (!m_ServiceBand || !m_ServiceLabel)
        return;
    const QString says = m_Service ? m_Service->currentText() : QString();
    // Set before the early return below, so that a change from one reason to another reaches a
    // band that is already showing.
    if (!says.isNull())
        m_ServiceLabel->setTitle(says);
    // Both sides equal means visibility and text disagree about nothing only when they differ:
    // hidden with a null text, or shown with a text, needs no new layout.
    if (m_ServiceBand->isHidden() == says.isNull())
        return;
    m_ServiceBand->setHidden(says.isNull());
    layoutButtons(!says.isNull());
}

void UXPopoverDashboardController::viewDidLoad()
{
    UXPopoverPage::viewDidLoad();
    // The callbacks below hold this weak pointer and not the page itself; a shared one would let
    // the page's own buttons and subscriptions keep it alive.
    const std::weak_ptr<UXPopoverDashboardController> weak = weakPage<UXPopoverDashboardController>();
    auto action = [weak](void (UXPopoverDashboardController::*member)()) {
        return KR::whileAlive(weak, [member](const auto &self, UXControl &) {
            (self.get()->*member)();
        });
    };
    // The off pictures and the disabled scan button are the look that belongs to flags that are
    // all false. The setters touch a button only on a change, so this starting look and the flags
    // have to agree.
    m_ProtectionComponentsButton->setTitle(UX::localizedString("Protection Components"));
    m_ProtectionComponentsButton->setImage(UX::uiImageNamed(QStringLiteral("popover_protection_components_off")));
    m_ProtectionComponentsButton->setAction(action(&UXPopoverDashboardController::showProtectionComponents));
    m_ScanButton->setTitle(UX::localizedString("Scan Your Mac"));
    m_ScanButton->setImage(UX::uiImageNamed(QStringLiteral("popover_scan_off")));
    m_ScanButton->setAction(action(&UXPopoverDashboardController::showScan));
    m_ScanButton->setEnabled(false);
    m_PrivacyProtectionButton->setTitle(UX::localizedString("Privacy Protection"));
    m_PrivacyProtectionButton->setImage(UX::uiImageNamed(QStringLiteral("popover_privacy_protection_off")));
    m_PrivacyProtectionButton->setAction(action(&UXPopoverDashboardController::showPrivacyProtection));

    m_UpdateController = UXPopoverUpdateButtonController::create(m_UpdateButton, m_AnyCore.lock(), m_Service);
    // Flag and controller are set directly, since setUpdateEnabled() would return without reaching
    // the new controller if the flag were already false.
    m_UpdateEnabled = false;
    m_UpdateController->setUpdateEnabled(false);

    if (m_Service) {
        // The suite's absence is said at once; the states follow (refreshState).
        showServiceState();
        m_Subscriptions += m_Service->subscribe(KR::whileAlive(weak, [](const auto &self) {
            self->showServiceState();
            self->refreshState();
        }));
    }

    if (auto *root = dynamic_cast<DashboardView *>(view())) {
        root->didAppear = KR::whileAlive(weak, [](const auto &self) {
            self->refreshState();
        });
    }

    if (const auto client = configD()) {
        auto refresh = KR::whileAlive(weak, [](const auto &self) {
            self->refreshState();
        });
        // Arrival and loss of the daemon share one callback, because refreshState() works out from
        // isReady() which of the two it was.
        m_Subscriptions += client->waitForReady(refresh);
        m_Subscriptions += client->waitForDisconnect(refresh);
        // Each change is read in full: a state counts only while the daemon answers.
        auto changed = KR::whileAlive(weak, [](const auto &self, KRComponent *) {
            self->refreshState();
        });
        for (KRComponent *proxy : std::initializer_list<KRComponent *>{
                 client->fileCheck().get(), client->macSentra().get(), client->gated().get()}) {
            if (proxy)
                m_Subscriptions += proxy->subscribeToStateUpdate(changed);
        }
        if (const auto proxy = client->macFirewall()) {
            // The web monitor reads its switch from the firewall's configuration.
            m_Subscriptions += proxy->subscribeToStateUpdate(changed);
            m_Subscriptions += proxy->subscribeToConfigUpdate(changed);
        }
        // Only the configuration is watched, as the privacy button depends on isEnabled() and not
        // on the running state.
        if (const auto proxy = client->macMediaMonitor())
            m_Subscriptions += proxy->subscribeToConfigUpdate(changed);
    }
    if (const auto core = this->core()) {
        if (const auto &center = core->services().notificationCenter) {
            for (const QString &name : {KRSystemClockDidChangeNotification, KRSystemTimeZoneDidChangeNotification}) {
                m_Subscriptions += KR::observeForName(center, name, nullptr, KR::whileAlive(weak, [](
                        const auto &self, const KRNotification &) {
                    self->refreshState();
                }));
            }
        }
    }
    // What the proxies hold is shown at once (a dashboard made for a new
    // core replaces one that showed it), and read again on a later turn.
    refreshState();
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(weak, [](const auto &self) {
        self->refreshState();
    }));
}

// Without a client the flags stay as they were. With one, a false known turns every button off in
// a single pass, since each value below is combined with it. A null m_Service counts as answering,
// leaving the decision to the client alone.
void UXPopoverDashboardController::refreshState()
{
    const auto client = configD();
    if (!client)
        return;
    // The proxies keep the last state the daemon told: while it is away
    // nothing is shown on and nothing can start.
    const bool known = client->isReady() && (!m_Service || m_Service->isAnswering());
    setSentraGuardEnabled(known && isRunning(client->macSentra().get()));
    setSentraGateEnabled(known && isRunning(client->gated().get()));
    setFirewallEnabled(known && isRunning(client->macFirewall().get()));
    // A file checker that cannot be reached scans nothing, whatever the daemon says of it.
    setCanScan(known && client->canStartScan() && client->fileCheck() &&
               client->fileCheck()->state() == KRComponentStateStarted &&
               (!m_Service || m_Service->isFileCheckerReachable()));
    // The protection's switch alone: a starting monitor already counts.
    setPrivacyProtectionEnabled(known && client->macMediaMonitor() && client->macMediaMonitor()->isEnabled());
    setUpdateEnabled(known && client->update() && client->update()->isEnabled());
}

void UXPopoverDashboardController::setSentraGuardEnabled(bool enabled)
{
    if (enabled == m_SentraGuardEnabled)
        return;
    m_SentraGuardEnabled = enabled;
    protectionComponentStateChanged();
}

void UXPopoverDashboardController::setSentraGateEnabled(bool enabled)
{
    if (enabled == m_SentraGateEnabled)
        return;
    m_SentraGateEnabled = enabled;
    protectionComponentStateChanged();
}

void UXPopoverDashboardController::setFirewallEnabled(bool enabled)
{
    if (enabled == m_FirewallEnabled)
        return;
    m_FirewallEnabled = enabled;
    protectionComponentStateChanged();
}

// Runs once for each flag that changes, so one refresh may call it up to three times: when all
// three come on the count goes 1, 2, 3 and the pictures are warning, warning, on. The last call
// leaves the right one.
void UXPopoverDashboardController::protectionComponentStateChanged()
{
    if (!m_ProtectionComponentsButton)
        return;
    const int running = int(m_SentraGuardEnabled) + int(m_SentraGateEnabled) + int(m_FirewallEnabled);
    const QString image = running == 3   ? QStringLiteral("popover_protection_components_on")
                          : running == 0 ? QStringLiteral("popover_protection_components_off")
                                         : QStringLiteral("popover_protection_components_warning");
    m_ProtectionComponentsButton->setImage(UX::uiImageNamed(image));
}

// The flag is stored even when there is no button. Picture and enabled state change together, so a
// button that looks off cannot be pressed.
void UXPopoverDashboardController::setCanScan(bool canScan)
{
    if (canScan == m_CanScan)
        return;
    m_CanScan = canScan;
    if (!m_ScanButton)
        return;
    m_ScanButton->setImage(UX::uiImageNamed(canScan ? QStringLiteral("popover_scan_on") : QStringLiteral("popover_scan_off")));
    m_ScanButton->setEnabled(canScan);
}

void UXPopoverDashboardController::setPrivacyProtectionEnabled(bool enabled)
{
    if (enabled == m_PrivacyProtectionEnabled)
        return;
    m_PrivacyProtectionEnabled = enabled;
    if (m_PrivacyProtectionButton) {
        m_PrivacyProtectionButton->setImage(UX::uiImageNamed(enabled ? QStringLiteral("popover_privacy_protection_on")
                                                                     : QStringLiteral("popover_privacy_protection_off")));
    }
}

void UXPopoverDashboardController::setUpdateEnabled(bool enabled)
{
    if (enabled == m_UpdateEnabled)
        return;
    m_UpdateEnabled = enabled;
    // The Update button's one writer: off, or the updater's state.
    if (m_UpdateController)
        m_UpdateController->setUpdateEnabled(enabled);
}

void UXPopoverDashboardController::showProtectionComponents()
{
    showPage(*m_ProtectionComponentsController);
}

// The page is reset before it is shown, and isStarted() is read last, so the popover's transient
// setting follows the page's state after both steps.
void UXPopoverDashboardController::showScan()
{
    m_ScanPageController->reset();
    showPage(*m_ScanPageController);
    setPopoverTransient(m_ScanPageController->isStarted());
}

// On the first visit reset() comes before the page's view has been made, as that happens only when
// it is shown; reset() must therefore work without a view.
void UXPopoverDashboardController::showPrivacyProtection()
{
    m_PrivacyProtectionPageController->reset();
    showPage(*m_PrivacyProtectionPageController);
}

// Same path as showScan(), except that the popover's transient setting is left as it is.
void UXPopoverDashboardController::showServiceProviderScan()
{
    m_ScanPageController->reset();
    showPage(*m_ScanPageController);
}

// Goes through the main page, which makes the switch, instead of showing itself with showPage().
void UXPopoverDashboardController::show()
{
    m_MainPage.showDashboard();
}

// Subscriptions go first, so no event can call refreshState() while the parts are ending. The
// update controller is null if the view was never loaded, hence the test.
void UXPopoverDashboardController::terminate()
{
    m_Subscriptions.clear();
    if (m_UpdateController)
        m_UpdateController->terminate();
    if (m_ProtectionComponentsController)
        m_ProtectionComponentsController->terminate();
    if (m_PrivacyProtectionPageController)
        m_PrivacyProtectionPageController->terminate();
    if (m_ScanPageController)
        m_ScanPageController->terminate();
}
