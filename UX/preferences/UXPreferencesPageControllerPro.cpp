#include "UX/preferences/UXPreferencesPageControllerPro.h"

#include "KR/agent/KRAdminRights.h"
#include "UX/buttons/UXHelpButton.h"
#include "UX/application/UXCore.h"
#include "UX/preferences/UXPreferencesHelp.h"
#include "UX/preferences/UXPreferencesPageView.h"
#include "UX/preferences/UXPreferencesToolbarSegment.h"
#include "UX/settings/UXRightsDiscardTimer.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/toolkit/NSColor+UX.h"

// ---- UXPreferencesServices

UXPreferencesServices UXPreferencesServices::withCore(const std::shared_ptr<UXCorePro> &core)
{
    UXPreferencesServices services;
    if (!core)
        return services;
    services.core = core;
    services.config = core->configPro();
    services.persistentData = core->persistentData();
    services.configD = core->services().configD;
    services.configRights = core->services().configRights;
    return services;
}

UXPreferencesServices UXPreferencesServices::completed() const
{
    UXPreferencesServices services = *this;
    if (!services.configRights)
        services.configRights = KRAdminRights::configRights();
    if (!services.rightsSheet)
        services.rightsSheet = UXRightsSheetController::sharedInstance();
    if (!services.rightsTimer)
        services.rightsTimer = UXRightsDiscardTimer::forRights(services.configRights);
    return services;
}

// ---- UXPreferencesPageController

UXPreferencesPageControllerDelegate::~UXPreferencesPageControllerDelegate() = default;

UXPreferencesPageController::UXPreferencesPageController(QString identifier) : UXViewController(std::move(identifier))
{
}

UXPreferencesPageController::~UXPreferencesPageController() = default;

void UXPreferencesPageController::setTitle(const QString &title)
{
    m_Title = title;
}

// ---- UXPreferencesPageControllerPro

UXPreferencesPageControllerPro::UXPreferencesPageControllerPro(QString identifier, UXPreferencesServices services)
    : UXPreferencesPageController(std::move(identifier)), m_Services(std::move(services))
{
}

UXPreferencesPageControllerPro::~UXPreferencesPageControllerPro() = default;

std::shared_ptr<UXConfigPro> UXPreferencesPageControllerPro::config() const
{
    return m_Services.config;
}

void UXPreferencesPageControllerPro::setCore(const std::shared_ptr<UXCorePro> &core)
{
    m_Services.core = core;
}

void UXPreferencesPageControllerPro::setContentHeight(double height)
{
    if (height == m_ContentHeight)
        return;
    m_ContentHeight = height;
    if (UXPreferencesPageControllerDelegate *pageDelegate = delegate())
        pageDelegate->preferencesPageControllerContentHeightChanged(*this);
}

void UXPreferencesPageControllerPro::showHelp()
{
    UX::openHelpPage(helpPage());
}

UXView *UXPreferencesPageControllerPro::loadView()
{
    return new UXPreferencesPageView(QRectF(0, 0, UXPreferencesPageWidth, initialContentHeight()), this);
}

void UXPreferencesPageControllerPro::loadBottomBar(UXPreferencesToolbarSegment &bar)
{
    const double size = 22;
    auto *help = new UXHelpButton(
        QRectF(bar.frame().width() - kMargin - size, (kBottomBarHeight - size - 2) / 2, size, size + 2));
    help->setAutoresizingMask(UXViewMinXMargin);
    help->setTarget(this, &UXPreferencesPageControllerPro::showHelp);
    help->setHidden(helpPage().isEmpty());
    bar.addSubview(help);
    m_HelpButton = help;
}

void UXPreferencesPageControllerPro::viewDidLoad()
{
    UXView &root = *view();
    auto *bar = new UXPreferencesToolbarSegment(QRectF(0, 0, root.frame().width(), kBottomBarHeight));
    bar->setFillColor(UX::velkaPreferencesToolbarAlternatingRowBackgroundColors().value(1));
    bar->setBorderColor(UX::velkaPreferencesGroupBoxBorderColor());
    bar->setAutoresizingMask(UXViewWidthSizable | UXViewMaxYMargin);
    root.addSubview(bar);
    m_BottomBar = bar;
    loadBottomBar(*bar);
    loadContent(root);
    root.invertLayoutIfDirectionIsRightToLeft();
    m_ContentHeight = root.frame().height();
    pageDidLoad();
}
