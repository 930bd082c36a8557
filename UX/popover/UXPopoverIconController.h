// UXPopoverIconController: the program's one status item in the desktop's
// panel. Its image says whether real-time protection runs and turns into
// an animation while a scan runs; a click opens or closes the popover next
// to it; files dropped on it are scanned at once.
//
//   auto icon = UXPopoverIconControllerPro::create(statusBar);
//   icon->setPopover(popover);            // the popover it opens
//   icon->setVisible(true);               // the item appears (disabled image)
//   icon->setCore(core);                  // follows the scanner and the monitors
//
// Images: "black_on", "black_off" and the frames "black_frame-1", -2, ...
// on a light panel; the "white_" ones on a dark panel. The panel's theme is
// read at each choice and followed while the item shows. While the scanner
// is busy the frames change every 0.1 s (a timer of the scheduler that also
// runs in menus and modal panels); the frame counter is never reset. With
// no frame images the still "on" image shows. The full edition's rule
// (UXPopoverIconControllerPro): scanning → a frame; the file monitor or
// the firewall running → "on"; otherwise "off".
//
// The popover: application-defined behaviour; while it is shown and
// transient (the default), a mouse-down in another application closes it.
// A workspace change closes it. A modal run of a panel that cannot keep a
// level (an alert) closes it and opens it again when the run ends.
//
// No panel: while the status bar says items cannot show, the item's place
// is taken by the popover shown as an ordinary window (UXPopover::
// showAsWindow, titled with the product's name): it shows when the item
// would have appeared, and when a panel goes away (after kHandBackDelay
// seconds, so that a panel that restarts does not flash it); a panel that
// appears gets the item (the window stays until closed). The window is
// never closed by clicks elsewhere, workspace changes or alerts. reopen()
// (a start of the program while it runs) shows the popover, or brings it
// to the front.
//
// Drops: without a core there is no drop target; while a scan runs drops
// are refused with a log line; otherwise dropped files start a custom scan.
//
// Made with create(); the observers of workspace changes and modal sessions
// live until the controller ends. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "KR/core/KRTimer.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverStatusItemView.h"
#include "UX/popover/UXStatusBarDropView.h"

#include <QImage>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class UXCore;
class UXCorePro;
class UXScanner;
class UXStatusBar;
class UXStatusItem;
class KRConfigD;

class UXPopoverIconController : public UXPopoverDelegate,
                                public UXStatusBarDropViewDelegate,
                                public UXPopoverStatusItemViewDelegate,
                                public std::enable_shared_from_this<UXPopoverIconController>
{
public:
    static constexpr double kAnimationInterval = 0.1;
    static constexpr double kHandBackDelay = 2;

    static std::shared_ptr<UXPopoverIconController> create(std::shared_ptr<UXStatusBar> statusBar);
    ~UXPopoverIconController() override;
    UXPopoverIconController(const UXPopoverIconController &) = delete;
    UXPopoverIconController &operator=(const UXPopoverIconController &) = delete;

    const std::shared_ptr<UXStatusBar> &statusBar() const { return m_StatusBar; }

    const std::shared_ptr<UXCore> &core() const { return m_Core; }
    virtual void setCore(std::shared_ptr<UXCore> core);

    // Whether the item is shown: in the panel, or (no panel) as the window.
    bool isVisible() const { return m_Visible; }
    void setVisible(bool visible);
    const std::shared_ptr<UXStatusItem> &statusItem() const { return m_StatusItem; }

    const std::shared_ptr<UXPopover> &popover() const { return m_Popover; }
    void setPopover(std::shared_ptr<UXPopover> popover);
    // The item may show before its popover is made: the block makes it
    // (and sets it here) when it is first wanted, by a click, a start of the
    // program or the window in a missing panel's place. Called at most once.
    void setPopoverMaker(std::function<void()> maker) { m_PopoverMaker = std::move(maker); }
    bool isPopoverShown() const;
    void setPopoverShown(bool shown);
    void togglePopoverShown();
    // Shows the popover (as a window where there is no panel; next to the
    // item where the panel told its place, else in the top-right corner of
    // the screen), or brings it to the front when it shows.
    void reopen();
    // The popover shows as an ordinary window now.
    bool isShownAsWindow() const;
    // Shows the popover next to the item's button (at the pointer when the
    // panel does not tell where the button is).
    void showCustomPopover(const std::shared_ptr<UXPopover> &popover);
    // Where the popover opens now (screen points).
    QRectF popoverPositioningRect() const;

    bool isTransient() const { return m_Transient; }
    void setTransient(bool transient);
    bool isScanning() const { return m_Scanning; }
    void setScanning(bool scanning);
    bool isDropFilesDisabled() const { return m_DropFilesDisabled; }
    void setDropFilesDisabled(bool disabled);
    bool isDisabledByModalPanel() const { return m_DisabledByModalPanel; }
    void setDisabledByModalPanel(bool disabled) { m_DisabledByModalPanel = disabled; }
    bool showPopoverOnModalSessionDidStop() const { return m_ShowPopoverOnModalSessionDidStop; }
    void setShowPopoverOnModalSessionDidStop(bool show) { m_ShowPopoverOnModalSessionDidStop = show; }
    // The panel is dark now.
    bool isDarkUI() const;

    // Scanning off and every subscription ended.
    virtual void terminate();

    // The item's click.
    void statusBarButtonPressed();

    // The image shown now (what the rules choose).
    virtual QImage icon() const;
    QImage currentEnabledIcon() const;
    QImage currentDisabledIcon() const;
    QList<QImage> currentAnimationFrames() const;
    quint64 frameNumber() const { return m_FrameNumber; }
    bool isAnimating() const { return static_cast<bool>(m_AnimationTimer); }
    bool hasEventMonitor() const { return !m_EventMonitor.isEmpty(); }
    const std::shared_ptr<UXStatusBarDropView> &dropView() const { return m_DropView; }

    // UXPopoverDelegate
    void popoverWillShow(UXPopover &popover) override;
    void popoverDidClose(UXPopover &popover) override;
    // UXStatusBarDropViewDelegate
    void dropView(UXStatusBarDropView &view, const QString &dropType, const QVariant &items) override;
    // UXPopoverStatusItemViewDelegate: a custom scan of the paths.
    void popoverStatusItemView(UXPopoverStatusItemView &view, const QSet<QString> &paths) override;

    // The frames of an image set: "<prefix>-1", "<prefix>-2", ... up to the
    // first name without an image.
    static QList<QImage> loadAnimationWithPrefix(const QString &prefix);

protected:
    explicit UXPopoverIconController(std::shared_ptr<UXStatusBar> statusBar);
    // The observers that live as long as the controller (after create()).
    void awakeFromNib();
    // Re-sets the item's image.
    void updateIcon();
    // The base rule: the current frame (the still "on" image without frames).
    QImage animationFrame() const;

    template <class T>
    static std::shared_ptr<T> make(std::shared_ptr<UXStatusBar> statusBar)
    {
        std::shared_ptr<T> controller(new T(std::move(statusBar)));
        controller->awakeFromNib();
        return controller;
    }

private:
    void loadResources();
    void updateTimer();
    void addEventMonitor();
    void removeEventMonitor();
    void activeSpaceDidChange();
    void modalSessionWillRun(QObject *panel);
    void modalSessionDidStop();
    void configureDropView();
    void makeStatusItem();
    void removeStatusItem();
    void statusBarAvailabilityDidChange();
    void handBackToWindow();
    // The popover, made now by the maker when there is none yet.
    bool makePopoverIfNeeded();

    std::shared_ptr<UXStatusBar> m_StatusBar;
    std::shared_ptr<UXCore> m_Core;
    std::shared_ptr<UXScanner> m_Scanner;
    std::shared_ptr<UXPopover> m_Popover;
    std::function<void()> m_PopoverMaker;
    std::shared_ptr<UXStatusItem> m_StatusItem;
    std::shared_ptr<UXStatusBarDropView> m_DropView;
    bool m_Visible = false;
    bool m_Transient = true;
    bool m_Scanning = false;
    bool m_DropFilesDisabled = true; // no target before a core
    bool m_DisabledByModalPanel = false;
    bool m_ShowPopoverOnModalSessionDidStop = false;
    QImage m_EnabledDarkIcon;
    QImage m_DisabledDarkIcon;
    QImage m_EnabledIcon;
    QImage m_DisabledIcon;
    // Decoded when a scan first animates the item.
    mutable std::optional<QList<QImage>> m_DarkAnimationFrames;
    mutable std::optional<QList<QImage>> m_AnimationFrames;
    quint64 m_FrameNumber = 0;
    std::shared_ptr<KRTimer> m_AnimationTimer;
    std::shared_ptr<KRTimer> m_HandBackTimer;
    KRSubscriptions m_ScannerSlot;
    KRSubscriptions m_EventMonitor;
    KRSubscriptions m_ThemeObserver;
    KRSubscriptions m_AvailabilityObserver;
    KRSubscriptions m_Observers;
};

// The full edition: the image also says whether the file monitor or the
// application firewall runs (enabled and started), from the configuration-
// daemon client's proxies that the core's services give.
class UXPopoverIconControllerPro final : public UXPopoverIconController
{
public:
    static std::shared_ptr<UXPopoverIconControllerPro> create(std::shared_ptr<UXStatusBar> statusBar);

    std::shared_ptr<UXCorePro> corePro() const;
    void setCore(std::shared_ptr<UXCore> core) override;
    void terminate() override;

    bool isSentraGuardEnabled() const { return m_SentraGuardEnabled; }
    void setSentraGuardEnabled(bool enabled);
    bool isSentraGateEnabled() const { return m_SentraGateEnabled; }
    void setSentraGateEnabled(bool enabled);

    QImage icon() const override;

private:
    friend class UXPopoverIconController;
    explicit UXPopoverIconControllerPro(std::shared_ptr<UXStatusBar> statusBar);

    bool m_SentraGuardEnabled = false;
    bool m_SentraGateEnabled = false;
    KRSubscriptions m_SentraGuardSlot;
    KRSubscriptions m_SentraGateSlot;
};
