/*
 * Runs the status item and the popover that belongs to it. setVisible() follows the status bar's
 * availability: an item is made while the desktop shows items, otherwise the popover appears as a
 * window. setCore() ties in the scanner, whose busy state drives the animation timer and blocks
 * dropped files. Clicks, space changes and modal sessions open or close the popover through
 * setPopoverShown(), while reopen() shows it directly to choose its own position. The Pro class
 * replaces icon(), so that the image also tells whether certain components run.
 */
#include "UX/popover/UXPopoverIconController.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "UX/popover/UXStatusBar.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXModalSession.h"

namespace {

// The image's colour is the opposite of the panel's: the white set is for a dark panel, the black
// set for a light one.
const QString kDarkOn = QStringLiteral("white_on");
const QString kDarkOff = QStringLiteral("white_off");
const QString kDarkFramePrefix = QStringLiteral("white_frame");
const QString kLightOn = QStringLiteral("black_on");
const QString kLightOff = QStringLiteral("black_off");
const QString kLightFramePrefix = QStringLiteral("black_frame");

QString describeImage(const QImage &image)
{
    if (image.isNull())
        return QStringLiteral("(none)");
    // The size is in device-independent units: an image of 44x44 pixels with a pixel ratio of 2 is
    // logged as 22x22.
    const QSizeF size = image.deviceIndependentSize();
    return QStringLiteral("<QImage %1x%2>").arg(size.width()).arg(size.height());
}

QSet<QString> pathSet(const QStringList &paths)
{
    // A path that was dropped twice is handed to the scanner once.
    return QSet<QString>(paths.begin(), paths.end());
}

} // namespace

// --- Creation -------------------------------------------------------------------

std::shared_ptr<UXPopoverIconController> UXPopoverIconController::create(std::shared_ptr<UXStatusBar> statusBar)
{
    return make<UXPopoverIconController>(std::move(statusBar));
}

UXPopoverIconController::UXPopoverIconController(std::shared_ptr<UXStatusBar> statusBar)
    : m_StatusBar(std::move(statusBar))
{
    // The status bar is used without further tests from here on, so it must not be null.
    Q_ASSERT_X(m_StatusBar, "UXPopoverIconController", "a status bar is required");
}

UXPopoverIconController::~UXPopoverIconController()
{
    // Subscriptions and timers end first, so that nothing calls back while the popover and the
    // item are taken down.
    m_Observers.clear();
    m_EventMonitor.clear();
    m_ScannerSlot.clear();
    if (m_AnimationTimer)
        m_AnimationTimer->invalidate();
    if (m_HandBackTimer)
        m_HandBackTimer->invalidate();
    m_AvailabilityObserver.clear();
    // Others may share the popover and keep it longer, so it is closed and handed back without a
    // delegate and with transient behaviour.
    if (m_Popover) {
        m_Popover->close();
        m_Popover->setDelegate({});
        m_Popover->setBehavior(UXPopoverBehaviorTransient);
    }
    m_ThemeObserver.clear();
    // The item is stripped of its action and drop view before it is removed, in case another owner
    // still holds it.
    if (m_StatusItem) {
        m_StatusItem->setAction(nullptr);
        m_StatusItem->setDropView(nullptr);
        m_StatusBar->removeStatusItem(m_StatusItem);
    }
}

void UXPopoverIconController::awakeFromNib()
{
    // These subscriptions last until the destructor, whether the item is visible or not. They are
    // made here and not in the constructor, because the callbacks need an object that already has
    // a shared owner.
    m_Observers += m_StatusBar->activeSpaceDidChange.subscribe(
        KR::whileAlive(this, &UXPopoverIconController::activeSpaceDidChange));
    UXObserveModalSessions(m_Observers, KR::whileAlive(this, &UXPopoverIconController::modalSessionWillRun),
                           KR::whileAlive(this, &UXPopoverIconController::modalSessionDidStop));
}

// --- The item -------------------------------------------------------------------

void UXPopoverIconController::setVisible(bool visible)
{
    if (visible == m_Visible)
        return;
    m_Visible = visible;
    if (!visible) {
        // Cleared first, so that a change of availability cannot make a new item after hiding.
        m_AvailabilityObserver.clear();
        if (m_HandBackTimer)
            m_HandBackTimer->invalidate();
        m_HandBackTimer.reset();
        removeStatusItem();
        return;
    }
    m_AvailabilityObserver += m_StatusBar->availabilityDidChange.subscribe(
        KR::whileAlive(this, &UXPopoverIconController::statusBarAvailabilityDidChange));
    // The subscription tells of later changes, so the present availability is handled by a direct
    // call.
    statusBarAvailabilityDidChange();
}

void UXPopoverIconController::statusBarAvailabilityDidChange()
{
    if (!m_Visible)
        return;
    switch (m_StatusBar->availability()) {
    // Nothing is decided yet: item and popover stay as they are until the next notice.
    case UXStatusBarAvailability::Unknown:
        return;
    case UXStatusBarAvailability::Available:
        // A panel that comes back within the delay cancels the pending change to a window.
        if (m_HandBackTimer)
            m_HandBackTimer->invalidate();
        m_HandBackTimer.reset();
        // The panel may show items another way now: a new one.
        removeStatusItem();
        makeStatusItem();
        return;
    case UXStatusBarAvailability::Unavailable:
        break;
    }
    // With no item there is no panel to wait for, as on a desktop that shows none from the start,
    // so the window comes without a delay.
    if (!m_StatusItem) {
        KR_LOG_INFO(QStringLiteral("Status bar: the desktop shows no status items; the popover shows as a window"));
        handBackToWindow();
        return;
    }
    // An item shows that a panel was there and may soon return. The item goes now, but the change
    // to a window waits for kHandBackDelay.
    removeStatusItem();
    if (m_HandBackTimer)
        return;
    m_HandBackTimer = KRTimer::timerWithTimeInterval(kHandBackDelay, false, KR::whileAlive(this, [](const auto &self, KRTimer &) {
        self->m_HandBackTimer.reset();
        // The state is tested again, since the item may have been hidden or the panel may have
        // returned during the delay.
        if (self->m_Visible && self->m_StatusBar->availability() == UXStatusBarAvailability::Unavailable) {
            KR_LOG_INFO(QStringLiteral("Status bar: the panel went away; the popover shows as a window"));
            self->handBackToWindow();
        }
    }));
    KR::addTimerForCommonModes(m_HandBackTimer);
}

void UXPopoverIconController::handBackToWindow()
{
    if (!makePopoverIfNeeded() || isShownAsWindow())
        return;
    // The form is chosen at the moment of showing, and showing a popover that is already open does
    // nothing, so it is closed first. The second call opens it even if it was hidden before, since
    // without an item there is nothing to click.
    setPopoverShown(false);
    setPopoverShown(true);
}

void UXPopoverIconController::makeStatusItem()
{
    if (m_StatusItem)
        return;
    KR_LOG_DEBUG(QStringLiteral("Make StatusBar icon visible"));
    // The length equals the bar's thickness, which makes the item square.
    m_StatusItem = m_StatusBar->statusItemWithLength(m_StatusBar->thickness());
    m_StatusItem->setAction(KR::whileAlive(this, &UXPopoverIconController::statusBarButtonPressed));
    const QString name = UX::localizedString("velka-product-name");
    m_StatusItem->setTitle(name);
    m_StatusItem->setAccessibilityLabel(name);
    KR_LOG_DEBUG(QStringLiteral("Created StatusBar item %1 with %2 button")
                     .arg(KRLogUUID("UXStatusItem", m_StatusItem.get()), name));
    // The images have to be loaded before updateIcon() picks one. The drop view comes last,
    // because it needs the finished item.
    loadResources();
    updateIcon();
    // Both colour sets are in memory by now, so a change of appearance only needs a new choice,
    // not a reload.
    m_ThemeObserver += m_StatusBar->appearanceDidChange.subscribe(
        KR::whileAlive(this, &UXPopoverIconController::updateIcon));
    configureDropView();
}

void UXPopoverIconController::removeStatusItem()
{
    if (!m_StatusItem)
        return;
    KR_LOG_DEBUG(QStringLiteral("Make StatusBar icon hidden"));
    m_StatusItem->setAction(nullptr);
    m_StatusItem->setDropView(nullptr);
    m_DropView.reset();
    m_ThemeObserver.clear();
    // The member is emptied before the status bar is called, so code that runs during the removal
    // already finds no item.
    const auto item = std::move(m_StatusItem);
    m_StatusItem.reset();
    m_StatusBar->removeStatusItem(item);
}

void UXPopoverIconController::statusBarButtonPressed()
{
    togglePopoverShown();
}

// --- Images ---------------------------------------------------------------------

QList<QImage> UXPopoverIconController::loadAnimationWithPrefix(const QString &prefix)
{
    QList<QImage> frames;
    // The number of frames is not known beforehand: they are counted from 1 until a name has no
    // image. With frames 1, 2 and 4 present, the list holds two.
    for (int number = 1;; ++number) {
        const QImage frame = UX::imageNamed(QStringLiteral("%1-%2").arg(prefix).arg(number));
        if (frame.isNull())
            break;
        frames.append(frame);
    }
    return frames;
}

void UXPopoverIconController::loadResources()
{
    m_EnabledDarkIcon = UX::imageNamed(kDarkOn);
    m_DisabledDarkIcon = UX::imageNamed(kDarkOff);
    KR_LOG_DEBUG(QStringLiteral("Loaded dark icon %1 %2")
                     .arg(describeImage(m_EnabledDarkIcon), describeImage(m_DisabledDarkIcon)));
    m_EnabledIcon = UX::imageNamed(kLightOn);
    m_DisabledIcon = UX::imageNamed(kLightOff);
    KR_LOG_DEBUG(QStringLiteral("Loaded light icon %1 %2")
                     .arg(describeImage(m_EnabledIcon), describeImage(m_DisabledIcon)));
}

bool UXPopoverIconController::isDarkUI() const
{
    return m_StatusBar->isDarkAppearance();
}

QImage UXPopoverIconController::currentEnabledIcon() const
{
    return isDarkUI() ? m_EnabledDarkIcon : m_EnabledIcon;
}

QImage UXPopoverIconController::currentDisabledIcon() const
{
    return isDarkUI() ? m_DisabledDarkIcon : m_DisabledIcon;
}

QList<QImage> UXPopoverIconController::currentAnimationFrames() const
{
    const bool dark = isDarkUI();
    // The optional tells "not loaded yet" from "loaded, but no frames found", so missing images
    // are not searched for again at each tick. Each colour set is loaded when it is first needed.
    std::optional<QList<QImage>> &frames = dark ? m_DarkAnimationFrames : m_AnimationFrames;
    if (!frames) {
        const QString prefix = dark ? kDarkFramePrefix : kLightFramePrefix;
        frames = loadAnimationWithPrefix(prefix);
        KR_LOG_DEBUG(QStringLiteral("Loaded %1 animation %2 %3")
                         .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), prefix)
                         .arg(frames->size()));
    }
    return *frames;
}

QImage UXPopoverIconController::animationFrame() const
{
    const QList<QImage> frames = currentAnimationFrames();
    if (frames.isEmpty())
        return currentEnabledIcon();
    // The counter only grows, and the remainder picks the frame: with 3 frames, 7 gives index 1.
    // The remainder also keeps the index in range when the appearance changes to a set of another
    // length.
    return frames.at(qsizetype(m_FrameNumber % quint64(frames.size())));
}

QImage UXPopoverIconController::icon() const
{
    return animationFrame();
}

void UXPopoverIconController::updateIcon()
{
    // Without an item there is nothing to paint; makeStatusItem() calls this again once there is
    // one.
    if (!m_StatusItem)
        return;
    const QImage image = icon();
    m_StatusItem->setImage(image);
    KR_LOG_DEBUG(QStringLiteral("Updated StatusBar item icon %1 %2")
                     .arg(KRLogUUID("UXStatusItem", m_StatusItem.get()), describeImage(image)));
}

// --- Core and scanning ------------------------------------------------------------

void UXPopoverIconController::setCore(std::shared_ptr<UXCore> core)
{
    // This has to come before m_DropFilesDisabled is set, since ending a scan allows drops again.
    // The call is virtual, so the Pro class drops its component subscriptions here too.
    terminate();
    m_Core = std::move(core);
    m_Scanner = m_Core ? m_Core->scanner() : nullptr;
    m_DropFilesDisabled = !m_Core;
    // Builds the drop view for a new core, or only removes the old one when there is no core.
    configureDropView();
    if (!m_Core)
        return;
    if (m_Scanner) {
        // Two guards are nested: the outer one supplies the scanner, the inner one this
        // controller. The callback does nothing once either is gone, and the subscription keeps
        // neither alive.
        m_ScannerSlot += m_Scanner->subscribe(KR::whileAlive(m_Scanner,
            KR::whileAlive(this, [](const auto &self, const auto &scanner) { self->setScanning(scanner->isBusy()); })));
    }
    if (m_Popover) {
        m_Popover->setDelegate(weak_from_this());
        m_Popover->setBehavior(UXPopoverBehaviorApplicationDefined);
    }
}

void UXPopoverIconController::terminate()
{
    // Stops the animation and allows drops again, even if the scanner never reports an end.
    setScanning(false);
    m_ScannerSlot.clear();
}

void UXPopoverIconController::setScanning(bool scanning)
{
    if (scanning == m_Scanning)
        return;
    // Set before the calls below, because updateIcon() and updateTimer() work from this value.
    m_Scanning = scanning;
    setDropFilesDisabled(scanning);
    updateIcon();
    updateTimer();
}

void UXPopoverIconController::updateTimer()
{
    // The timer exists exactly while a scan runs. If both agree there is nothing to do, so a
    // second animation timer cannot start beside the first.
    if (static_cast<bool>(m_AnimationTimer) == m_Scanning)
        return;
    if (m_Scanning) {
        m_AnimationTimer = KRTimer::timerWithTimeInterval(kAnimationInterval, true, KR::whileAlive(this, [](const auto &self, KRTimer &) {
            // The counter is not set back when a scan ends, so the next animation goes on from the
            // frame where the last one stopped.
            ++self->m_FrameNumber;
            self->updateIcon();
        }));
        KR::addTimerForCommonModes(m_AnimationTimer);
        return;
    }
    m_AnimationTimer->invalidate();
    m_AnimationTimer.reset();
    updateIcon();
}

// --- Popover --------------------------------------------------------------------

void UXPopoverIconController::setPopover(std::shared_ptr<UXPopover> popover)
{
    if (popover == m_Popover)
        return;
    // Hides the old popover while it is still the member, since setPopoverShown() acts on that
    // one.
    setPopoverShown(false);
    if (m_Popover) {
        m_Popover->setDelegate({});
        m_Popover->setBehavior(UXPopoverBehaviorTransient);
    }
    m_Popover = std::move(popover);
    if (m_Popover) {
        // The delegate is passed as a weak pointer, so the popover does not keep this controller
        // alive.
        m_Popover->setDelegate(weak_from_this());
        m_Popover->setBehavior(UXPopoverBehaviorApplicationDefined);
    }
}

bool UXPopoverIconController::isPopoverShown() const
{
    return m_Popover && m_Popover->isShown();
}

bool UXPopoverIconController::makePopoverIfNeeded()
{
    if (!m_Popover && m_PopoverMaker) {
        // The maker is taken out of the member before it runs, so it runs at most once, even if it
        // leads back here. It returns nothing: it has to set the popover itself, and the result
        // below tells whether it did.
        const auto maker = std::exchange(m_PopoverMaker, nullptr);
        maker();
    }
    return static_cast<bool>(m_Popover);
}

void UXPopoverIconController::setPopoverShown(bool shown)
{
    // Only showing builds the popover; a request to hide one that was never made stays cheap.
    if (shown)
        makePopoverIfNeeded();
    if (!m_Popover || shown == m_Popover->isShown())
        return;
    if (shown) {
        showCustomPopover(m_Popover);
        return;
    }
    // The monitor goes before the close, so a click elsewhere cannot ask for a second one.
    // popoverDidClose() clears it again, which has no effect on an empty subscription.
    removeEventMonitor();
    m_Popover->close();
}

void UXPopoverIconController::togglePopoverShown()
{
    setPopoverShown(!isPopoverShown());
}

QRectF UXPopoverIconController::popoverPositioningRect() const
{
    if (m_StatusItem) {
        if (const auto frame = m_StatusItem->buttonFrame())
            return *frame;
    }
    // When the item cannot tell its frame, a 1x1 rectangle at the pointer stands in, which fits a
    // popover opened by a click on the item.
    return QRectF(UX::mouseLocation(), QSizeF(1, 1));
}

void UXPopoverIconController::showCustomPopover(const std::shared_ptr<UXPopover> &popover)
{
    if (!popover)
        return;
    // Each showing chooses the form anew, so a popover follows the panel's coming and going only
    // when it is closed and shown again.
    if (!m_StatusBar->isAvailable())
        popover->showAsWindow(UX::localizedString("velka-product-name"));
    else
        popover->showRelativeToRect(popoverPositioningRect(), UXRectEdgeMaxY);
}

bool UXPopoverIconController::isShownAsWindow() const
{
    return m_Popover && m_Popover->isShownAsWindow();
}

void UXPopoverIconController::reopen()
{
    if (!makePopoverIfNeeded())
        return;
    // An open popover keeps its place and form and only comes to the front.
    if (m_Popover->isShown()) {
        m_Popover->orderFront();
        return;
    }
    if (!m_StatusBar->isAvailable()) {
        showCustomPopover(m_Popover);
        return;
    }
    // The pointer is where the program was started from, not at the item.
    std::optional<QRectF> frame = m_StatusItem ? m_StatusItem->buttonFrame() : std::nullopt;
    // The fallback is the one-unit corner at the largest x and y of the visible area: for an area
    // from (0, 0) with size 1920x1050 it is (1919, 1049, 1, 1).
    if (!frame) {
        const QRectF area = m_Popover->mainVisibleFrame();
        frame = QRectF(UX::maxX(area) - 1, UX::maxY(area) - 1, 1, 1);
    }
    m_Popover->showRelativeToRect(*frame, UXRectEdgeMaxY);
}

// Called by the popover itself, so the monitor also starts when reopen() shows it without
// setPopoverShown().
void UXPopoverIconController::popoverWillShow(UXPopover &popover)
{
    // An ordinary window stays when the user clicks elsewhere.
    if (m_Transient && !popover.showsAsWindow())
        addEventMonitor();
}

void UXPopoverIconController::popoverDidClose(UXPopover &)
{
    // Also covers a popover that was closed by something other than this controller.
    removeEventMonitor();
}

void UXPopoverIconController::setTransient(bool transient)
{
    if (transient == m_Transient)
        return;
    m_Transient = transient;
    // A hidden popover needs nothing now, because popoverWillShow() reads the new value at the
    // next showing. A window has no monitor in either mode.
    if (!isPopoverShown() || isShownAsWindow())
        return;
    if (transient)
        addEventMonitor();
    else
        removeEventMonitor();
}

void UXPopoverIconController::addEventMonitor()
{
    // One subscription is enough; a second would run the callback twice for one click.
    if (!m_EventMonitor.isEmpty())
        return;
    m_EventMonitor += m_StatusBar->otherApplicationMouseDown.subscribe(KR::whileAlive(this, [](const auto &self) {
        // Removed here explicitly, because setPopoverShown(false) returns early when the popover
        // is no longer shown and would leave the monitor in place.
        self->removeEventMonitor();
        self->setPopoverShown(false);
    }));
}

void UXPopoverIconController::removeEventMonitor()
{
    m_EventMonitor.clear();
}

void UXPopoverIconController::activeSpaceDidChange()
{
    // A popover at the item belongs to the space that was left, while a window stays where the
    // user put it.
    if (!isShownAsWindow())
        setPopoverShown(false);
}

void UXPopoverIconController::modalSessionWillRun(QObject *panel)
{
    m_DisabledByModalPanel = true;
    // Read before the popover is closed below; afterwards it would always be false.
    m_ShowPopoverOnModalSessionDidStop = isPopoverShown();
    // An ordinary window does not cover the alert: it stays.
    if (!UXIsOpenPanelSupportLevelChanging(panel) && !isShownAsWindow())
        setPopoverShown(false);
}

void UXPopoverIconController::modalSessionDidStop()
{
    m_DisabledByModalPanel = false;
    if (!m_ShowPopoverOnModalSessionDidStop)
        return;
    // The flag is cleared first, so one session reopens the popover once. If the popover had
    // stayed open during the session, the call below changes nothing.
    m_ShowPopoverOnModalSessionDidStop = false;
    setPopoverShown(true);
}

// --- Drops ----------------------------------------------------------------------

void UXPopoverIconController::configureDropView()
{
    // Starts by removing the present view, so it can be called again whenever the core or the item
    // changes.
    if (m_StatusItem)
        m_StatusItem->setDropView(nullptr);
    m_DropView.reset();
    if (m_DropFilesDisabled || !m_StatusItem)
        return;
    // An item that does not know its frame yet is taken to lie at the origin, with its own length
    // and the bar's thickness.
    const QRectF button = m_StatusItem->buttonFrame().value_or(
        QRectF(0, 0, m_StatusItem->length(), m_StatusBar->thickness()));
    // The view gets the button's size at its own origin, while the collision area below keeps the
    // button's position.
    m_DropView = std::make_shared<UXStatusBarDropView>(QRectF(QPointF(0, 0), button.size()));
    m_DropView->setDelegate(weak_from_this());
    m_DropView->setProximityDragCollisionArea(button);
    m_DropView->setProximityDragDetectionEnabled(true);
    m_DropView->setDropTypes({UXFilenamesPboardType});
    m_StatusItem->setDropView(m_DropView);
}

void UXPopoverIconController::setDropFilesDisabled(bool disabled)
{
    if (disabled == m_DropFilesDisabled)
        return;
    m_DropFilesDisabled = disabled;
    // During a scan the view stays in place and only its detection is switched off, so nothing has
    // to be rebuilt when the scan ends.
    if (m_DropView)
        m_DropView->setProximityDragDetectionEnabled(!disabled);
}

void UXPopoverIconController::dropView(UXStatusBarDropView &, const QString &dropType, const QVariant &items)
{
    if (dropType != UXFilenamesPboardType)
        return;
    const QStringList paths = items.toStringList();
    // A drop can still arrive while drops are disabled. It is then discarded, not queued, and the
    // log tells whether a scan or a missing scanner was the cause.
    if (m_DropFilesDisabled || !m_Scanner) {
        KR_LOG_INFO(QStringLiteral("Status bar: %1 dropped file(s) not scanned: %2")
                        .arg(paths.size())
                        .arg(m_Scanner ? QStringLiteral("a scan is running") : QStringLiteral("not ready yet")));
        return;
    }
    m_Scanner->startCustomScan(pathSet(paths));
}

void UXPopoverIconController::popoverStatusItemView(UXPopoverStatusItemView &, const QSet<QString> &paths)
{
    if (m_Scanner)
        m_Scanner->startCustomScan(paths);
}

// --- UXPopoverIconControllerPro -------------------------------------------------------

std::shared_ptr<UXPopoverIconControllerPro> UXPopoverIconControllerPro::create(std::shared_ptr<UXStatusBar> statusBar)
{
    return make<UXPopoverIconControllerPro>(std::move(statusBar));
}

UXPopoverIconControllerPro::UXPopoverIconControllerPro(std::shared_ptr<UXStatusBar> statusBar)
    : UXPopoverIconController(std::move(statusBar))
{
}

std::shared_ptr<UXCorePro> UXPopoverIconControllerPro::corePro() const
{
    // Null without a core as well as for a core of another class, so callers have to test the
    // result.
    return std::dynamic_pointer_cast<UXCorePro>(core());
}

void UXPopoverIconControllerPro::setCore(std::shared_ptr<UXCore> core)
{
    UXPopoverIconController::setCore(std::move(core));
    m_SentraGuardSlot.clear();
    m_SentraGateSlot.clear();
    // Both flags go down before the new core is looked at, so the old core's state does not stay
    // when the new one has no configuration service or lacks a component.
    setSentraGateEnabled(false);
    setSentraGuardEnabled(false);
    const auto pro = corePro();
    const auto configD = pro ? pro->services().configD : nullptr;
    if (!configD)
        return;
    // A component counts as running only if it is there, enabled and started: one that is enabled
    // but still stopped gives false.
    auto running = [](KRComponent *proxy) {
        return proxy && proxy->isEnabled() && proxy->state() == KRComponentStateStarted;
    };
    // Each component is optional: if it is absent its flag stays false, and the other one is still
    // followed.
    if (const std::shared_ptr<KRComponent> sentra = configD->macSentra()) {
        m_SentraGuardSlot += sentra->subscribeToStateUpdate(KR::whileAlive(this, [running](const auto &self, KRComponent *proxy) {
            self->setSentraGuardEnabled(running(proxy));
        }));
    }
    if (const std::shared_ptr<KRComponent> firewall = configD->macFirewall()) {
        m_SentraGateSlot += firewall->subscribeToStateUpdate(KR::whileAlive(this, [running](const auto &self, KRComponent *proxy) {
            self->setSentraGateEnabled(running(proxy));
        }));
    }
}

void UXPopoverIconControllerPro::terminate()
{
    // The base part ends the scan first; the component flags keep their values here, and setCore()
    // resets them.
    UXPopoverIconController::terminate();
    m_SentraGuardSlot.clear();
    m_SentraGateSlot.clear();
}

void UXPopoverIconControllerPro::setSentraGuardEnabled(bool enabled)
{
    if (enabled == m_SentraGuardEnabled)
        return;
    // Stored before updateIcon(), which reads it through icon().
    m_SentraGuardEnabled = enabled;
    updateIcon();
}

void UXPopoverIconControllerPro::setSentraGateEnabled(bool enabled)
{
    if (enabled == m_SentraGateEnabled)
        return;
    m_SentraGateEnabled = enabled;
    updateIcon();
}

QImage UXPopoverIconControllerPro::icon() const
{
    // A running scan comes before the component states. Otherwise one running component is enough
    // for the enabled icon: guard off and gate on still shows it.
    if (isScanning())
        return animationFrame();
    if (m_SentraGuardEnabled || m_SentraGateEnabled)
        return currentEnabledIcon();
    return currentDisabledIcon();
}
