/*
 * Keeps the number on the footer button current and passes clicks on to the threat panel. Control
 * runs in a chain: setThreatPanelController() subscribes to the file checker, each of its notices
 * runs followThreatRegistry(), registry events start the delayed update, and its timer ends in
 * setThreatCount(). The core has to be set before the panel, because setCore() drops the panel and
 * a panel without a core starts no subscription. The Pro class does both steps in its own
 * setCore().
 */
#include "UX/popover/UXPopoverFooterController.h"

#include "base/KRWhileAlive.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXCore.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXPopoverPlaceholderPage.h"
#include "UX/application/UXThreatPanelController.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

namespace {

const QString kThreatImage = QStringLiteral("threat");
const QString kNoThreatImage = QStringLiteral("no_threat");

// The threat panel's stand-in: a popover page saying the list cannot be
// shown, opened in place of the panel.
class ThreatPanelPlaceholder final : public UXThreatPanelController
{
public:
    // The parent is kept as a plain pointer and has to outlive this object. The page is built here
    // but registered with the parent only when it is first opened.
    explicit ThreatPanelPlaceholder(UXPopoverControllerPro *parent)
        : m_Parent(parent),
          m_Page(std::make_shared<UXPopoverPlaceholderPage>(
              QStringLiteral("PopoverThreatsPlaceholder"), UX::localizedString("Threats"),
              UX::localizedString("The threat list is not available in this version."), parent))
    {
    }

    void show() override { open(); }
    void showThreats() override { open(); }
    void showQuarantine() override { open(); }
    void showScanDetails() override { open(); }

private:
    void open()
    {
        // The page is registered and made active before the popover opens, so the popover comes up
        // on it. The open() is needed because the footer closes the popover before it asks for the
        // panel.
        m_Parent->registerPages({m_Page.get()});
        m_Parent->setActiveContentView(*m_Page);
        m_Parent->open();
    }

    UXPopoverControllerPro *m_Parent;
    std::shared_ptr<UXPopoverPlaceholderPage> m_Page;
};

} // namespace

// --- UXPopoverFooterController ----------------------------------------------------

std::shared_ptr<UXPopoverFooterController> UXPopoverFooterController::create(UXPopoverButton *button)
{
    // The object needs a shared owner before initialize(), since enable_shared_from_this has
    // nothing to give during construction and the button's callback is bound to this object's
    // lifetime.
    std::shared_ptr<UXPopoverFooterController> controller(new UXPopoverFooterController(button));
    controller->initialize();
    return controller;
}

UXPopoverFooterController::UXPopoverFooterController(UXPopoverButton *button) : m_Button(button) {}

UXPopoverFooterController::~UXPopoverFooterController()
{
    // terminate() leaves the file checker's subscription alone, so that one is cleared separately.
    terminate();
    m_FileCheckSlot.clear();
}

void UXPopoverFooterController::initialize()
{
    // The button is held by a QPointer and may be null from the start or become null later. The
    // controller then still keeps the count.
    if (m_Button) {
        m_Button->setTitle(UX::localizedString("Threats"));
        m_Button->setImage(UX::uiImageNamed(kNoThreatImage));
        // In line with the rows above while no count, and no shield, is shown.
        m_Button->setReservesImageColumn(true);
        // The call is virtual, so for the Pro class a click also closes the popover.
        m_Button->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) {
            self->_showThreats();
        }));
        m_Button->setEnabled(false);
    }
    // The member starts at 0, not at "unknown", so this call counts as a change and takes away the
    // image set above.
    setThreatCount(std::nullopt);
}

void UXPopoverFooterController::setCore(std::shared_ptr<UXCore> core)
{
    // The old subscriptions and the pending timer end before m_Core changes, so a timer started
    // for the old core cannot read the registry of the new one.
    terminate();
    m_FileCheckSlot.clear();
    // The panel may have other owners, so it is told to terminate before this share is dropped.
    if (m_ThreatPanelController)
        m_ThreatPanelController->terminate();
    m_ThreatPanelController.reset();
    m_Core = std::move(core);
    if (m_Button)
        m_Button->setEnabled(static_cast<bool>(m_Core));
    // A number from the old core must not stay on the button while the new one has no list yet.
    setThreatCount(std::nullopt);
}

void UXPopoverFooterController::setThreatPanelController(std::shared_ptr<UXThreatPanelController> controller)
{
    m_ThreatPanelController = std::move(controller);
    m_FileCheckSlot.clear();
    if (!m_ThreatPanelController || !m_Core)
        return;
    // The registry is not subscribed here: it changes with the connection, so
    // followThreatRegistry() fetches it anew at each notice.
    m_FileCheckSlot += m_Core->subscribeToFileCheck(KR::whileAlive(this, &UXPopoverFooterController::followThreatRegistry));
}

void UXPopoverFooterController::followThreatRegistry()
{
    // Cleared even if no new registry follows, so events of the registry that went away no longer
    // count.
    m_ThreatRegistrySlot.clear();
    const auto registry = m_Core ? m_Core->threatRegistry() : nullptr;
    if (!registry) {
        // The number goes at once, without the delay. A timer still pending looks the registry up
        // again when it fires, so it cannot bring the old number back.
        setThreatCount(std::nullopt);
        return;
    }
    m_ThreatRegistrySlot += registry->subscribe(KR::whileAlive(this, [](const auto &self, auto &,
                                                                        const KRFileThreatRegistryEventPtr &) {
        self->_updateThreatCountDelayed();
    }));
    // An empty list changes no registry: its coming is told apart.
    m_ThreatRegistrySlot += m_Core->waitForThreatList(KR::whileAlive(this, &UXPopoverFooterController::_updateThreatCountDelayed));
}

void UXPopoverFooterController::_updateThreatCountDelayed()
{
    // A pending timer is not restarted. Events at 0, 0.1 and 0.4 s give one update at 0.5 s, and a
    // steady stream of events cannot put the update off for ever.
    if (m_UpdateTimer)
        return;
    m_UpdateTimer = KRTimer::timerWithTimeInterval(kUpdateDelay, false, KR::whileAlive(this, [](const auto &self,
                                                                                                KRTimer &timer) {
        const auto registry = self->m_Core ? self->m_Core->threatRegistry() : nullptr;
        // A registry whose list has not come could count 0 and look like "no threats", so the
        // count is taken only once the list is there.
        const bool known = registry && self->m_Core->hasThreatList();
        self->setThreatCount(known ? std::optional<quint64>(quint64(registry->countNotInFinalState())) : std::nullopt);
        timer.invalidate();
        // Without this the test at the top would swallow every later event.
        self->m_UpdateTimer.reset();
    }));
    KR::addTimerForCommonModes(m_UpdateTimer);
}

void UXPopoverFooterController::setThreatCount(std::optional<quint64> count)
{
    // "Unknown" and 0 are different values here: going from one to the other passes this test and
    // changes the button.
    if (count == m_ThreatCount)
        return;
    // Stored before the button is tested, so threatCount() is right even without a button.
    m_ThreatCount = count;
    if (!m_Button)
        return;
    if (!count) {
        m_Button->setAdditionalTitle(QString());
        m_Button->setImage(QImage());
        return;
    }
    // Formatted when the popover first shows it.
    m_Button->setAdditionalTitleMaker([count = *count] { return UX::localizedStringValue(count); });
    m_Button->setImage(UX::uiImageNamed(*count > 0 ? kThreatImage : kNoThreatImage));
}

void UXPopoverFooterController::showThreats()
{
    if (m_Core && m_ThreatPanelController)
        m_ThreatPanelController->showThreats();
}

void UXPopoverFooterController::showQuarantine()
{
    if (m_Core && m_ThreatPanelController)
        m_ThreatPanelController->showQuarantine();
}

void UXPopoverFooterController::showScanDetails()
{
    if (m_Core && m_ThreatPanelController)
        m_ThreatPanelController->showScanDetails();
}

void UXPopoverFooterController::_showThreats()
{
    // No test of the core is needed for the button: setCore() without a core drops the panel and
    // disables the button.
    if (m_ThreatPanelController)
        m_ThreatPanelController->show();
}

void UXPopoverFooterController::terminate()
{
    // The file checker's subscription stays, and its next notice would follow the registry again.
    // To stop for good, m_FileCheckSlot has to be cleared too, as setCore() and the destructor do.
    m_ThreatRegistrySlot.clear();
    if (m_UpdateTimer) {
        m_UpdateTimer->invalidate();
        m_UpdateTimer.reset();
    }
}

// --- UXPopoverFooterControllerPro -------------------------------------------------------

std::shared_ptr<UXPopoverFooterControllerPro> UXPopoverFooterControllerPro::create(UXPopoverControllerPro *parent)
{
    std::shared_ptr<UXPopoverFooterControllerPro> controller(new UXPopoverFooterControllerPro(parent));
    controller->initialize();
    return controller;
}

// The parent is used at once for its button, so it must not be null, and it has to outlive this
// object.
UXPopoverFooterControllerPro::UXPopoverFooterControllerPro(UXPopoverControllerPro *parent)
    : UXPopoverFooterController(parent->footerButton()), m_ParentController(parent)
{
}

void UXPopoverFooterControllerPro::setCore(std::shared_ptr<UXCore> core)
{
    UXPopoverFooterController::setCore(std::move(core));
    // The parameter was moved from in the line above, so from here on the core is read through the
    // getter.
    if (!this->core())
        return;
    // Null when the core is of another class; the panel maker is then called with a null core.
    const auto pro = std::dynamic_pointer_cast<UXCorePro>(this->core());
    const UXPopoverScreens &screens = m_ParentController->screens();
    std::shared_ptr<UXThreatPanelController> panel;
    if (screens.makeThreatPanel)
        panel = screens.makeThreatPanel(pro, *m_ParentController);
    // Covers both a missing maker and a maker that returned nothing, so with a core there is a
    // panel and the count is followed.
    if (!panel)
        panel = std::make_shared<ThreatPanelPlaceholder>(m_ParentController);
    setThreatPanelController(std::move(panel));
}

void UXPopoverFooterControllerPro::closePopover()
{
    if (const auto &icon = m_ParentController->iconController())
        icon->setPopoverShown(false);
}

void UXPopoverFooterControllerPro::showThreats()
{
    if (core())
        closePopover();
    UXPopoverFooterController::showThreats();
}

void UXPopoverFooterControllerPro::showQuarantine()
{
    if (core())
        closePopover();
    UXPopoverFooterController::showQuarantine();
}

void UXPopoverFooterControllerPro::_showThreats()
{
    closePopover();
    UXPopoverFooterController::_showThreats();
}
