#include "UX/popover/UXPopoverDashboardPage.h"

#include "KR/agent/KRAdminRights.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXCore.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverPageContentView.h"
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
    const auto core = this->core();
    return core ? core->services().configD : nullptr;
}

void UXPopoverDashboardPage::obtainRightsKeepingPopoverOpen(const std::shared_ptr<KRAdminRights> &rights,
                                                            std::function<void(int status)> done)
{
    setPopoverTransient(false);
    rights->obtain(1, KR::whileAlive(this, [done = std::move(done)](const auto &self, int status) {
        self->setPopoverTransient(true);
        if (done)
            done(status);
    }));
}

// --- Outlets --------------------------------------------------------------------

UXPopoverButton *UXPopoverDashboardPage::backwardButton() const
{
    return m_BackwardButton;
}
