/*
 * Keeps a preferences page's controls and its padlock in step with an admin right, the state of
 * pending sends and the configuration daemon's answers. Events from those sources end in
 * applyLock(), which works the lock out afresh and passes it to the subclass through setLocked().
 * A click on the padlock either discards the right or opens the unlock sheet, whose result comes
 * back in sheetDidEnd(). A second strand follows the window the page sits in: watchWindow()
 * subscribes to its sheet signals, and m_HasSheets decides whether losing the right has sheets to
 * end.
 */
#include "UX/preferences/UXProtectedPreferencesPageController.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/preferences/UXPreferencesToolbarSegment.h"
#include "UX/settings/UXRightsDiscardTimer.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXView.h"

#include <algorithm>

UXProtectedPreferencesPageController::UXProtectedPreferencesPageController(QString identifier,
                                                                           UXPreferencesServices services)
    : UXPreferencesPageControllerPro(std::move(identifier), services.completed())
{
}

UXProtectedPreferencesPageController::~UXProtectedPreferencesPageController()
{
    // The blocks in both sets capture a bare this, so they are dropped while the members they
    // touch still exist.
    m_WindowSubscriptions.clear();
    m_Subscriptions.clear();
}

const std::shared_ptr<KRAdminRights> &UXProtectedPreferencesPageController::rights() const
{
    return services().configRights;
}

void UXProtectedPreferencesPageController::loadBottomBar(UXPreferencesToolbarSegment &bar)
{
    UXPreferencesPageControllerPro::loadBottomBar(bar);
    auto *padlock = new UXRightsButon(QRectF(kMargin, 0, 10, 22));
    // Wide enough for the longer of its two titles.
    padlock->setState(1);
    // The button is measured in both states and the larger width and height win, so a later change
    // of state needs no new layout. It is left in state 0, the closed look, until reset() or
    // rightsChanged() sets the real one.
    QSizeF size = padlock->intrinsicContentSize();
    padlock->setState(0);
    size = size.expandedTo(padlock->intrinsicContentSize());
    // The cap keeps three margins and 22 units of the strip free, however long a translated title
    // is.
    const double width = std::min(size.width(), bar.frame().width() - 3 * kMargin - 22);
    padlock->setFrame(QRectF(kMargin, (kBottomBarHeight - size.height()) / 2, width, size.height()));
    padlock->setAutoresizingMask(UXViewMaxXMargin);
    padlock->setTarget(this, &UXProtectedPreferencesPageController::_grantPermissions);
    bar.addSubview(padlock);
    m_RightsAccessButton = padlock;
}

void UXProtectedPreferencesPageController::pageDidLoad()
{
    UXPreferencesPageControllerPro::pageDidLoad();
    // The subscription ends with the page (its KRSubscriptions), so the
    // block never outlives it.
    m_Subscriptions += rights()->subsribe([this](KRAdminRights *right) {
        if (right)
            rightsChanged(*right);
    });
    // The daemon connection is optional. The three signals carry no state into the page: each just
    // makes applyLock() ask isAnswering() again, so their order does not matter.
    if (const auto &configD = services().configD) {
        auto answering = [this](auto &&...) { applyLock(); };
        m_Subscriptions += configD->waitForReady(answering);
        m_Subscriptions += configD->waitForDisconnect(answering);
        m_Subscriptions += configD->subscribeToConnectionState(answering);
    }
}

void UXProtectedPreferencesPageController::rightsChanged(KRAdminRights &right)
{
    const bool obtained = right.isObtained();
    if (m_RightsAccessButton)
        m_RightsAccessButton->setState(obtained ? 1 : 0);
    applyLock();
    // Sheets are ended only on a loss seen by a visible page; a hidden one has by now updated its
    // padlock and lock and stops here.
    if (!m_IsVisible || obtained || !m_HasSheets)
        return;
    // The right is gone: so are the sheets that needed it.
    if (UXBaseWindow *window = pageWindow()) {
        // attachedSheet() is asked anew each round because ending one sheet may leave another
        // attached. The limit of 64 rounds stops the loop from hanging the main thread if a sheet
        // stays attached.
        for (int guard = 0; window->attachedSheet() && guard < 64; ++guard)
            window->endSheet(window->attachedSheet(), -1001);
    }
    m_HasSheets = false;
}

void UXProtectedPreferencesPageController::reset()
{
    UXPreferencesPageControllerPro::reset();
    const bool obtained = rights()->isObtained();
    if (m_RightsAccessButton)
        m_RightsAccessButton->setState(obtained ? 1 : 0);
    applyLock();
}

void UXProtectedPreferencesPageController::applyLock()
{
    const auto &configD = services().configD;
    const bool answering = !configD || configD->isAnswering();
    // One missing condition is enough to lock. With the right held and nothing waiting but a
    // silent daemon, this is false || false || true, so the page locks while the padlock still
    // shows 1. Without a daemon object, answering counts as true.
    setLocked(!rights()->isObtained() || isWaitingForSends() || !answering);
}

// The argument is ignored because applyLock() reads isWaitingForSends() itself and weighs it with
// the other conditions.
void UXProtectedPreferencesPageController::waitingForSendsChanged(bool)
{
    applyLock();
}

void UXProtectedPreferencesPageController::extendPermissions()
{
    services().rightsTimer->extend();
}

void UXProtectedPreferencesPageController::_grantPermissions()
{
    if (!m_RightsAccessButton)
        return;
    if (m_RightsAccessButton->state() == 1) {
        // The countdown ends along with the right it was counting for. The padlock is not touched
        // here; rightsChanged() sets it when the right reports the loss.
        services().rightsTimer->stop();
        rights()->discard();
        return;
    }
    UXBaseWindow *window = pageWindow();
    if (!window)
        return;
    // The result arrives later, so the callback reaches the page through the self that
    // KR::whileAlive passes in, not through a captured this.
    services().rightsSheet->beginSheetForWindow(window, rights(), KR::whileAlive(this, [](const auto &self,
                                                                                          long returnCode) {
        self->sheetDidEnd(returnCode);
    }));
}

void UXProtectedPreferencesPageController::sheetDidEnd(long returnCode)
{
    if (returnCode != 1)
        return;
    if (m_RightsAccessButton)
        m_RightsAccessButton->setState(1);
    applyLock();
    // One countdown for the right, whichever page unlocked it.
    services().rightsTimer->start();
}

UXBaseWindow *UXProtectedPreferencesPageController::pageWindow() const
{
    // An unloaded page answers null without view() being called. The cast is there because view()
    // cannot be called on a const page.
    return isViewLoaded() ? UXBaseWindow::windowOf(const_cast<UXProtectedPreferencesPageController *>(this)->view())
                          : nullptr;
}

void UXProtectedPreferencesPageController::viewDidAppear()
{
    m_IsVisible = true;
    // Comes before the padlock is set, since a change of window also refreshes m_HasSheets, which
    // the next step reads.
    watchWindow();
    if (m_RightsAccessButton)
        m_RightsAccessButton->setDisabledByModalSession(m_HasSheets);
}

void UXProtectedPreferencesPageController::viewDidDisappear()
{
    m_IsVisible = false;
}

void UXProtectedPreferencesPageController::viewDidMoveToWindow()
{
    watchWindow();
}

void UXProtectedPreferencesPageController::watchWindow()
{
    UXBaseWindow *window = pageWindow();
    // Called on both appearing and moving, so an unchanged window must return here, or its signals
    // would be subscribed twice.
    if (window == m_WatchedWindow)
        return;
    m_WindowSubscriptions.clear();
    m_WatchedWindow = window;
    // Seeded from the window because a sheet may have opened before the subscriptions below exist.
    m_HasSheets = window && window->hasSheets();
    if (!window)
        return;
    m_WindowSubscriptions += window->willBeginSheet.subscribe([this] { windowWillBeginSheet(); });
    m_WindowSubscriptions += window->didEndSheet.subscribe([this] { windowDidEndSheet(); });
}

void UXProtectedPreferencesPageController::windowWillBeginSheet()
{
    if (m_IsVisible && m_RightsAccessButton)
        m_RightsAccessButton->setDisabledByModalSession(true);
    // Recorded for a hidden page too, so that viewDidAppear() can bring the padlock up to date.
    m_HasSheets = true;
}

void UXProtectedPreferencesPageController::windowDidEndSheet()
{
    if (m_IsVisible && m_RightsAccessButton)
        m_RightsAccessButton->setDisabledByModalSession(false);
    m_HasSheets = m_WatchedWindow && m_WatchedWindow->hasSheets();
}
