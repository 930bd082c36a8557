// UXPopoverControllerPro: the owner of everything inside the status item's
// popover, and the popover's face to the rest of the program.
//
//   UXPopoverControllerPro::Services services;
//   services.statusBar = UXSystemStatusBar::create();
//   services.configD = KRConfigD::sharedInstance();
//   services.urlHandler = UXURLHandler::sharedHandler();
//   auto popover = UXPopoverControllerPro::create(services, screens);   // see UXPopoverScreens
//   popover->setVisible(true);           // the status item, showing the deploy page
//   ...
//   popover->setCore(core);              // caption, footer, main page for that core
//
// A new core (after each return of the configuration daemon) brings a new
// main page; the page the user was on (dashboard, notifications, or a page
// of the dashboard) is shown again for it, in place, without a transition
// and without the deploy page or an empty page in between. Only the first
// core slides in over the deploy page; a nil core falls back to it.
//
// It owns the status item (UXPopoverIconControllerPro), the popover window
// (UXPopover) with its root view: the caption row (UXPopoverCaptionView and
// two UXPopoverLittleButton, filled by UXPopoverCaptionControllerPro), the
// page container (UXPopoverContentView) and the footer (UXPopoverFooterView
// with a UXPopoverButton, driven by UXPopoverFooterControllerPro); and the
// pages: the deploy page until a core arrives, the spinner page, and the
// main page (dashboard and notifications) for each core. While the suite
// does not answer (serviceState()) the caption turns grey and the main page
// says why and shows none of its last state as current; while the core's
// file checker cannot be reached the caption is grey too, and the
// dashboard says so.
//
// Pages. Any view controller is a page, keyed by its uid(); registerPages()
// stores pages' views, setActiveContentView() shows one (a horizontal
// slide). registerPagesMadeWhenShown() takes pages whose views are made
// and stored only when first shown (pages that read their state when they
// load, so that a popover never opened builds none of them). A page switch
// during a sheet keeps the newly shown page disabled.
//
// Sheets (UXSheetParent). One at a time over the page area: a new sheet
// ends the one shown with -1001 first; the shown page is disabled while a
// sheet shows. The sheet's state is cleared before its handler runs, so a
// handler may begin another sheet. The sheet view stays its maker's: after
// the end it is out of the popover and no longer has a sheet parent.
//
// Opened files (openFiles) start a custom scan while the file checker runs
// and a scan may start, through the open-file queue (UXPopoverOpenFileCmd).
// Files that come before the configuration daemon has told the file
// checker's state, or while it starts, wait for it, for a core and for the
// core's connection to the file checker, up to kOpenedFilesWait; then they
// are not scanned, with a log line saying why.
// Internal links ("velka://threats", "velka://quarantine",
// "velka://scan-result") open the threat panel; they wait in
// UXPopoverURLHandler until a core arrives. Only links of the program's
// own scheme are followed. Files or links that are not acted on leave a
// log line.
//
// The user's quit is refused (applicationShouldTerminate()); the end of the
// session and termination signals are not (see UXPopoverController).
//
// Made with create(). Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/application/UXPopoverController.h"
#include "UX/popover/UXPopoverScreens.h"
#include "UX/popover/UXPopoverURLHandler.h"
#include "UX/toolkit/UXSheetView.h"
#include "UX/toolkit/UXViewController.h"

#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

class KRConfigD;
class UXCorePro;
class UXPopover;
class UXPopoverButton;
class UXPopoverCaptionControllerPro;
class UXPopoverCaptionView;
class UXPopoverContentView;
class UXPopoverDeployControllerPro;
class UXPopoverFooterControllerPro;
class UXPopoverFooterView;
class UXPopoverIconControllerPro;
class UXPopoverLittleButton;
class UXPopoverMainPage;
class UXPopoverOpenFileCmd;
class UXPopoverServiceState;
class UXPopoverSpinnerPage;
class UXStatusBar;
class UXURLHandler;

class UXPopoverControllerPro final : public UXViewController,
                                     public UXPopoverController,
                                     public UXSheetParent,
                                     public UXPopoverURLHandlerDelegate,
                                     public std::enable_shared_from_this<UXPopoverControllerPro>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    // How long opened files wait for the file checker's state and a core.
    static constexpr double kOpenedFilesWait = 30.0;

    struct Services
    {
        std::shared_ptr<UXStatusBar> statusBar; // the desktop's panel
        std::shared_ptr<KRConfigD> configD;     // whether opened files may be scanned
        std::shared_ptr<UXURLHandler> urlHandler; // the program's links; may be null
        // The status item made before the popover (on statusBar); null: made here.
        std::shared_ptr<UXPopoverIconControllerPro> iconController;
    };

    // The nib name names the popover ("Popover"); the bundle the program's.
    static std::shared_ptr<UXPopoverControllerPro> create(Services services, UXPopoverScreens screens = {},
                                                          QString nibName = QStringLiteral("Popover"),
                                                          QString nibBundleName = QString());
    UXPopoverControllerPro(Private, Services services, UXPopoverScreens screens, QString nibName,
                           QString nibBundleName);
    ~UXPopoverControllerPro() override;

    const Services &services() const { return m_Services; }
    const UXPopoverScreens &screens() const { return m_Screens; }

    // UXPopoverController
    void open() override;
    void showPreferences() override;
    void openFiles(const QSet<QString> &paths) override;
    void showCustomPopover(const std::shared_ptr<UXPopover> &popover) override;
    std::shared_ptr<UXCore> core() const override;
    void setCore(std::shared_ptr<UXCore> core) override;
    bool isVisible() const override;
    void setVisible(bool visible) override;
    UXTerminateReply applicationShouldTerminate() const override { return UXTerminateCancel; }
    void setApplicationShouldTerminate(UXTerminateReply) override {}
    using UXPopoverController::applicationShouldTerminate;

    std::shared_ptr<UXCorePro> corePro() const;
    // A start of the program while it runs: the popover shows (as a window
    // where the desktop has no panel) and comes to the front.
    void reopen();

    // Pages.
    void setActiveContentView(UXViewController &page);
    void registerPages(const QList<UXViewController *> &pages);
    void registerPagesMadeWhenShown(const QList<std::weak_ptr<UXViewController>> &pages);
    // The page shown now, by key (none before the first).
    std::optional<QString> activePageKey() const;
    void showSpinner();
    void showSpinnerWithTitle(const QString &title);
    void showDashboard();
    void showNotifications();
    void showScan();
    void showThreats();
    void showQuarantine();
    void showScanDetails();

    // UXSheetParent
    void beginSheet(UXSheetView *sheet, std::function<void(long returnCode)> completionHandler) override;
    void endSheetWithReturnCode(long returnCode) override;
    UXSheetView *sheetView() const;

    // UXPopoverURLHandlerDelegate: the host of a link of the program's scheme.
    void popoverURLHandler(UXPopoverURLHandler &handler, const QUrl &url) override;

    // Parts, for pages and tests.
    const std::shared_ptr<UXPopoverIconControllerPro> &iconController() const { return m_IconController; }
    const std::shared_ptr<UXPopover> &popover() const { return m_Popover; }
    UXPopoverCaptionView *captionView() const;
    UXPopoverLittleButton *leftCaptionButton() const;
    UXPopoverLittleButton *rightCaptionButton() const;
    UXPopoverContentView *contentView() const;
    UXPopoverFooterView *footerView() const;
    UXPopoverButton *footerButton() const;
    const std::shared_ptr<UXPopoverCaptionControllerPro> &captionController() const { return m_CaptionController; }
    const std::shared_ptr<UXPopoverFooterControllerPro> &footerController() const { return m_FooterController; }
    const std::shared_ptr<UXPopoverDeployControllerPro> &deployController() const { return m_DeployController; }
    const std::shared_ptr<UXPopoverSpinnerPage> &spinnerController() const { return m_SpinnerController; }
    const std::shared_ptr<UXPopoverMainPage> &mainPageController() const { return m_MainPageController; }
    const std::shared_ptr<UXPopoverURLHandler> &popoverURLHandler() const { return m_PopoverURLHandler; }
    // Whether the suite answers (the configuration daemon's client), for
    // the pages that show its state.
    const std::shared_ptr<UXPopoverServiceState> &serviceState() const { return m_ServiceState; }
    const std::shared_ptr<UXPopoverOpenFileCmd> &popoverOpenFileCmd() const { return m_PopoverOpenFileCmd; }
    // Opened files waiting for the file checker's state or a core.
    const QSet<QString> &waitingFiles() const { return m_WaitingFiles; }

    // Ends the sheet, the pages' subscriptions and the URL queue, and
    // removes the status item (the program ends).
    void terminate();

protected:
    UXView *loadView() override;

private:
    void awake();
    // The caption grey while the suite does not answer (after the first core).
    void showServiceState();
    // The page of the main page's tree shown now, to be shown again for a new core.
    enum class MainTreePage { None, Dashboard, Notifications, Scan, ProtectionComponents, PrivacyProtection };
    MainTreePage shownMainTreePage() const;
    void showMainTreePage(MainTreePage page);
    // The keys of the current main page's tree in the container.
    QStringList mainTreeKeys() const;
    UXView *shownPageView() const;
    // Opened files: scanned, waiting, or dropped with a log line.
    enum class FileCheckerState { Started, Unknown, NotRunning };
    FileCheckerState fileCheckerState() const;
    // A core whose main page shows and whose file checker is connected.
    bool canScanOpenedFiles() const;
    void scanOpenedFiles(const QSet<QString> &paths);
    void waitWithOpenedFiles(const QSet<QString> &paths);
    void checkWaitingFiles();
    void watchCoreForWaitingFiles();
    void stopWaitingForFiles();

    Services m_Services;
    std::shared_ptr<UXPopoverServiceState> m_ServiceState;
    KRSubscriptions m_ServiceSlot;
    UXPopoverScreens m_Screens;
    std::shared_ptr<UXPopoverIconControllerPro> m_IconController;
    std::shared_ptr<UXPopover> m_Popover;
    QPointer<UXPopoverCaptionView> m_CaptionView;
    QPointer<UXPopoverLittleButton> m_LeftCaptionButton;
    QPointer<UXPopoverLittleButton> m_RightCaptionButton;
    QPointer<UXPopoverContentView> m_ContentView;
    QPointer<UXPopoverFooterView> m_FooterView;
    QPointer<UXPopoverButton> m_FooterButton;
    std::shared_ptr<UXPopoverCaptionControllerPro> m_CaptionController;
    std::shared_ptr<UXPopoverFooterControllerPro> m_FooterController;
    std::shared_ptr<UXPopoverDeployControllerPro> m_DeployController;
    std::shared_ptr<UXPopoverSpinnerPage> m_SpinnerController;
    std::shared_ptr<UXPopoverMainPage> m_MainPageController;
    std::shared_ptr<UXPopoverURLHandler> m_PopoverURLHandler;
    std::shared_ptr<UXPopoverOpenFileCmd> m_PopoverOpenFileCmd;
    QSet<QString> m_WaitingFiles;
    KRSubscriptions m_WaitingFilesSlots;
    KRSubscriptions m_WaitingCoreSlot; // the file checker of the current core
    bool m_WaitingForFiles = false;
    quint64 m_WaitingFilesRound = 0; // the time-out of an earlier wait does nothing
    QList<std::weak_ptr<UXViewController>> m_PagesMadeWhenShown; // not stored yet
    QPointer<UXSheetView> m_SheetView;
    QRectF m_SheetViewFrame;
    std::function<void(long)> m_SheetCompletionHandler;
};
