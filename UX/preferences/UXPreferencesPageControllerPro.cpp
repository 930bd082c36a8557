/*
 * Fills the set of services that a settings page works with and builds the frame around the page's
 * own controls: the view, the bottom strip and its line about changes under way. viewDidLoad()
 * makes these once and subscribes to the model, after which sendsChanged() decides what the line
 * says. That method compares the model's state with the copies kept here and calls
 * waitingForSendsChanged() or reset() where they differ. A delayed post turns a wait into a shown
 * one, and a serial number voids a post whose wait has ended.
 */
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
#include "UX/text/UXErrorText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXGeometry.h"
#include "UX/toolkit/UXLabel.h"
#include "base/KRScheduler.h"
#include "base/KRWhileAlive.h"

#include <algorithm>

// ---- UXPreferencesServices

UXPreferencesServices UXPreferencesServices::withCore(const std::shared_ptr<UXCorePro> &core)
{
    UXPreferencesServices services;
    if (!core)
        return services;
    // rightsSheet and rightsTimer are left as they are here; completed() fills them.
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
    // Slots the caller has set are kept. The rights come before the timer, because forRights() is
    // given them: a page with its own rights object gets the timer for that object.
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
    // Replaces the core alone: config() goes on returning the model given at construction, the one
    // viewDidLoad() subscribes to.
    m_Services.core = core;
}

void UXPreferencesPageControllerPro::setContentHeight(double height)
{
    if (height == m_ContentHeight)
        return;
    // Stored before the delegate hears of it, so that contentHeight() already gives the new value
    // inside the callback.
    m_ContentHeight = height;
    if (UXPreferencesPageControllerDelegate *pageDelegate = delegate())
        pageDelegate->preferencesPageControllerContentHeightChanged(*this);
}

void UXPreferencesPageControllerPro::sendsChanged()
{
    const auto model = config();
    if (!model || !m_SendsLabel)
        return;
    const UXConfigPro::SendWait wait = model->sendWait();
    if (wait == UXConfigPro::SendWait::None) {
        // Example: a wait scheduled with serial 4 ends after 0.2 s, which makes the serial 5. A
        // second wait at 0.3 s posts with 5. At 0.5 s the first post finds 4 against 5 and
        // returns, so the second wait still gets its full half second.
        ++m_SendsWaitSerial; // a showing scheduled is void
        m_SendsWaitScheduled = false;
    } else if (!m_WaitingForSends && !m_SendsWaitScheduled) {
        // Further notices during the same wait find this set and do not restart the clock, even
        // when the wait passes from agent to daemon.
        m_SendsWaitScheduled = true;
        KRScheduler::current().post(kSendsWaitShown, KR::whileAlive(this, [serial = m_SendsWaitSerial](const auto &self) {
            if (serial != self->m_SendsWaitSerial)
                return;
            self->m_SendsWaitScheduled = false;
            // Set before the hook, so that an override sees isWaitingForSends() true. The call of
            // sendsChanged() after it then writes the line, which the tests on this flag held back
            // until now.
            self->m_WaitingForSends = true;
            self->waitingForSendsChanged(true);
            self->sendsChanged();
        }));
    }
    // A wait not yet shown matches no branch, so the line stays empty and the text of an earlier
    // failure goes as soon as a new change starts.
    QString line;
    if (m_WaitingForSends && wait == UXConfigPro::SendWait::Agent)
        line = UX::localizedString("Waiting for the privileged agent…");
    else if (m_WaitingForSends && wait == UXConfigPro::SendWait::Daemon)
        line = UX::localizedString("Waiting for the configuration service…");
    else if (wait == UXConfigPro::SendWait::None && model->lastSendFailure())
        line = changeNotKeptLine(*model->lastSendFailure());
    if (line != m_SendsLabel->title()) {
        m_SendsLabel->setTitle(line);
        m_SendsLabel->setHidden(line.isEmpty());
    }
    // The page is released before the reset() below, so that the controls are set again on a page
    // that takes changes.
    if (wait == UXConfigPro::SendWait::None && m_WaitingForSends) {
        m_WaitingForSends = false;
        waitingForSendsChanged(false);
    }
    // A change undone in the model: the controls show what is kept.
    if (model->sendsNotKept() != m_SendsNotKept) {
        // Stored first: a notice arriving from within reset() then finds equal numbers and does
        // not start another reset.
        m_SendsNotKept = model->sendsNotKept();
        reset();
    }
}

QString UXPreferencesPageControllerPro::changeNotKeptLine(const KRError &failure)
{
    return UX::localizedString("The change was not kept. %@",
                               UX::asSentence(UX::localizedConfigurationErrorWords(failure)));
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
    // In a strip 600 wide the button sits at x = 600 - 20 - 22 = 558 and y = (48 - 22 - 2) / 2 =
    // 12, which leaves 12 points below and above its height of 24.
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
    // Must come before the line is measured, since the frames of the controls added here bound it.
    loadBottomBar(*bar);
    // The line about changes under way takes the strip between its controls.
    double left = kMargin;
    // A control ending at x = 60 gives left = 72. The help button is skipped because it bounds the
    // other end: at x = 558 it gives right = 546, so the line is 474 wide.
    for (UXView *control : bar->subviews())
        if (control != m_HelpButton.data())
            left = std::max(left, UX::maxX(control->frame()) + 12);
    const double right = m_HelpButton ? m_HelpButton->frame().x() - 12 : bar->frame().width() - kMargin;
    auto *sends = new UXLabel(QRectF(left, 4, std::max(0.0, right - left), kBottomBarHeight - 8));
    sends->setHcenterAlignment(false);
    sends->setAlignment(UXTextAlignmentNatural);
    sends->setFont(UX::systemFontOfSize(11));
    sends->setLineBreakMode(UXLineBreakByWordWrapping);
    sends->setAutoresizingMask(UXViewWidthSizable);
    sends->setHidden(true);
    bar->addSubview(sends);
    m_SendsLabel = sends;
    if (const auto model = config()) {
        // Starts from the model's present number, so that changes undone before this page was
        // loaded do not make the first sendsChanged() reset it.
        m_SendsNotKept = model->sendsNotKept();
        m_SendsSubscriptions += model->subscribeToSends(KR::whileAlive(this, &UXPreferencesPageControllerPro::sendsChanged));
    }
    loadContent(root);
    root.invertLayoutIfDirectionIsRightToLeft();
    // Written directly, so the delegate is not told of the first height. It is read after
    // loadContent(), which may have resized the view.
    m_ContentHeight = root.frame().height();
    pageDidLoad();
    // Last, because a change may already be waiting or have failed, and the hooks this can call
    // need the finished page.
    sendsChanged();
}
