/*
 * Gives the dashboard's sub-pages their common header and a way to run actions that need the
 * administrator right. loadView() places the Back button and viewDidLoad() dresses it with the
 * subclass's title. A privileged action passes two gates: the right itself, already held or asked
 * of the user, then the daemon client's token for it. A refusal at either gate reaches the failure
 * callback as a status and an optional error, the pair rightsFailureLine() turns into text. The
 * core is held weakly, so it is looked up anew at each use.
 */
#include "UX/popover/UXPopoverDashboardPage.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXCore.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/settings/UXRightsDiscardTimer.h"
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

namespace {

const QString kBackOn = QStringLiteral("popover_back_on");
const QString kBackOff = QStringLiteral("popover_back_off");
const QString kBackHover = QStringLiteral("popover_back_hover");

} // namespace

UXPopoverDashboardPage::UXPopoverDashboardPage(QString nibName, QString nibBundleName,
                                               UXPopoverDashboardController &dashboard,
                                               std::shared_ptr<UXCorePro> core)
    : UXViewController(std::move(nibName), std::move(nibBundleName)), m_Dashboard(dashboard), m_Core(core)
{
}

UXPopoverDashboardPage::~UXPopoverDashboardPage() = default;

QRectF UXPopoverDashboardPage::headerFrame()
{
    return UXPopoverLayout::pageHeaderFrame();
}

QRectF UXPopoverDashboardPage::bodyFrame()
{
    return UXPopoverLayout::pageBodyFrame();
}

UXView *UXPopoverDashboardPage::loadView()
{
    auto *view = new UXPopoverPageContentView(QRectF(QPointF(), UXPopoverLayout::pageSize()));
    auto *back = new UXPopoverButton(headerFrame());
    // With y running up, the flexible lower margin keeps the row at the page's top edge when the
    // height changes.
    back->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin);
    view->addSubview(back);
    m_BackwardButton = back;
    return view;
}

void UXPopoverDashboardPage::viewDidLoad()
{
    UXViewController::viewDidLoad();
    if (UXView *root = view())
        root->invertLayoutIfDirectionIsRightToLeft();
    UXPopoverButton *back = m_BackwardButton;
    if (!back)
        return;
    back->setHasShadow(false);
    back->setAlternateImage(UX::uiImageNamed(kBackHover));
    back->setTitle(pageTitle());
    back->setFont(UX::velkaPopoverBacwardButtonTitleFont());
    // setBackwardButtonEnabled() may have been called before the view existed; it then only stored
    // the flag, which takes effect here.
    back->setEnabled(m_BackwardButtonEnabled);
    updateBackwardButtonImage();
    back->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) {
        self->backwardButtonPressed();
    }));
}

void UXPopoverDashboardPage::updateBackwardButtonImage()
{
    if (m_BackwardButton)
        m_BackwardButton->setImage(UX::uiImageNamed(m_BackwardButtonEnabled ? kBackOn : kBackOff));
}

void UXPopoverDashboardPage::setBackwardButtonEnabled(bool enabled)
{
    if (enabled == m_BackwardButtonEnabled)
        return;
    m_BackwardButtonEnabled = enabled;
    if (m_BackwardButton)
        m_BackwardButton->setEnabled(enabled);
    updateBackwardButtonImage();
}

void UXPopoverDashboardPage::backwardButtonPressed()
{
    performAfterDelay(kBackwardDelay, KRRunLoopCommonModes(), KR::whileAlive(this, [](const auto &self) {
        self->m_Dashboard.show();
    }));
}

void UXPopoverDashboardPage::showPopoverIfNeeded()
{
    m_Dashboard.showPopoverIfNeeded();
}

void UXPopoverDashboardPage::showPopover()
{
    m_Dashboard.showPopover();
}

void UXPopoverDashboardPage::hidePopover()
{
    m_Dashboard.hidePopover();
}

bool UXPopoverDashboardPage::isPopoverTransient() const
{
    return m_Dashboard.isPopoverTransient();
}

void UXPopoverDashboardPage::setPopoverTransient(bool transient)
{
    m_Dashboard.setPopoverTransient(transient);
}

std::shared_ptr<KRConfigD> UXPopoverDashboardPage::configD() const
{
    // The result can turn null between two calls, so callers test it each time rather than rely on
    // an earlier check.
    const auto core = this->core();
    return core ? core->services().configD : nullptr;
}

void UXPopoverDashboardPage::obtainRightsKeepingPopoverOpen(const std::shared_ptr<KRAdminRights> &rights,
                                                            std::function<void(int status)> done)
{
    // The popover is let go by whoever holds it when the answer comes: this
    // page may be rebuilt meanwhile (a new core).
    std::weak_ptr<UXPopoverIconControllerPro> icon;
    if (UXPopoverControllerPro *popover = m_Dashboard.parent())
        icon = popover->iconController();
    // This comes before the request, because a transient popover could close as soon as the
    // authentication dialog takes the focus.
    setPopoverTransient(false);
    // Two lifetimes are kept apart here: the outer callback holds only the weak icon controller
    // and so does its part without the page, while the inner done is dropped once the page is
    // gone.
    UXRightsDiscardTimer::obtainForOneOperation(
        rights, [icon, done = KR::whileAlive(this, [done = std::move(done)](const auto &, int status) {
                     if (done)
                         done(status);
                 })](int status, const std::shared_ptr<UXRightsDiscardTimer> &) {
            // Runs whatever the status, so a cancelled dialog also makes the popover transient
            // again, and before done, which may then change it anew.
            if (const auto held = icon.lock())
                held->setTransient(true);
            done(status);
        });
}

bool UXPopoverDashboardPage::runWithAdministratorRights(std::function<void()> action, RightsFailure failed)
{
    const auto core = this->core();
    const auto rights = core ? core->services().adminRights : nullptr;
    // False means that neither callback will run. True means only that the request was taken on;
    // its outcome comes through action or failed.
    if (!rights || !configD())
        return false;
    // The token is asked for when the right is held; the action travels with it.
    auto execute = KR::whileAlive(this, [action = std::move(action), failed](const auto &self) {
        // The client is fetched again because the core may have gone while the dialog was up.
        const auto client = self->configD();
        if (!client) {
            if (failed)
                failed(KRAuthoritySuccess, KRError::posix(KRErrorNotConnected));
            return;
        }
        // failed may be empty, but action must be callable, as it is run untested.
        client->withAdministratorRights(KR::whileAlive(self, [action, failed](const auto &, const KRErrorOpt &error) {
            if (!error)
                action();
            else if (failed)
                failed(KRAuthoritySuccess, error);
        }));
    });
    // A right already held needs no dialog, so the popover's transience is left alone on this
    // path.
    if (rights->isObtained()) {
        execute();
        return true;
    }
    obtainRightsKeepingPopoverOpen(rights, [execute, failed](int status) {
        if (status == KRAuthoritySuccess)
            execute();
        else if (failed)
            failed(status, std::nullopt);
    });
    return true;
}

QString UXPopoverDashboardPage::waitingForRightsLine()
{
    return UX::localizedString("Waiting for permission…");
}

QString UXPopoverDashboardPage::waitingForConfigurationServiceLine()
{
    return UX::localizedString("Waiting for the configuration service…");
}

QString UXPopoverDashboardPage::waitingForAgentLine()
{
    return UX::localizedString("Waiting for the privileged agent…");
}

QString UXPopoverDashboardPage::rightsFailureLine(int status, const KRErrorOpt &tokenError)
{
    // The error is tested before the status because a token failure arrives with
    // KRAuthoritySuccess: that status with KRErrorNotConnected gives the error's words, whereas
    // the switch alone would give an empty line. KRAuthorityCanceled without an error does give
    // the empty line.
    if (tokenError)
        return UX::localizedConfigurationErrorWords(*tokenError);
    switch (status) {
    case KRAuthoritySuccess:
    case KRAuthorityCanceled:
        return QString(); // the user said no, or nothing failed
    case KRAuthorityUnavailable:
        return UX::agentSilenceWords(UXSilence::AgentNotAnswering);
    case KRAuthorityDenied:
    case KRAuthorityInteractionNotAllowed:
        return UX::localizedString("The required permission was not given");
    default:
        return UX::localizedString("The permission could not be checked.");
    }
}

// --- Outlets --------------------------------------------------------------------

UXPopoverButton *UXPopoverDashboardPage::backwardButton() const
{
    // Null before loadView() has run and again after the button is deleted, since the outlet is a
    // QPointer.
    return m_BackwardButton;
}
