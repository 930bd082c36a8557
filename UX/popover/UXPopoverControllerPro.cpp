/*
 * Builds the popover's views and helper controllers and carries the popover from core to core.
 * create() constructs the object and awake() wires it; each core then comes through setCore(),
 * which hands it to the helpers and replaces the tree of main pages while keeping the place shown.
 * Pages lie in one content view under their uid(), and setActiveContentView() switches them
 * together with the sheet's disabled state and the spinner. Opened files that cannot be scanned
 * yet collect in m_WaitingFiles until the daemon, the file checker and the core are ready, or a
 * timeout gives them up.
 */
#include "UX/popover/UXPopoverControllerPro.h"

#include "UX/popover/UXPopoverServiceState.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "base/KRScheduler.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/buttons/UXPopoverLittleButton.h"
#include "UX/application/UXCore.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverCaptionControllerPro.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverFooterView.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverDashboardPage.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverNotificationsPageController.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverOpenFileCmd.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/popover/UXPopoverRootView.h"
#include "UX/popover/UXPopoverSpinnerPage.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXPopoverCaptionView.h"
#include "UX/toolkit/UXSpinningIndicator.h"

namespace {

const QString kProgramScheme = QStringLiteral("velka");
// The page shown while a new core's pages replace it.
const QString kLeavingPageKey = QStringLiteral("popover.leaving");

QString describePaths(const QSet<QString> &paths)
{
    // Gives the number of files alone, so the log lines built from it carry no paths.
    return QStringLiteral("%1 file(s)").arg(paths.size());
}

} // namespace

// --- Creation -------------------------------------------------------------------

std::shared_ptr<UXPopoverControllerPro> UXPopoverControllerPro::create(Services services, UXPopoverScreens screens,
                                                                       QString nibName, QString nibBundleName)
{
    auto controller = std::make_shared<UXPopoverControllerPro>(Private(), std::move(services), std::move(screens),
                                                               std::move(nibName), std::move(nibBundleName));
    // Kept out of the constructor because awake() uses weak_from_this(), which is empty until the
    // shared pointer exists.
    controller->awake();
    return controller;
}

UXPopoverControllerPro::UXPopoverControllerPro(Private, Services services, UXPopoverScreens screens, QString nibName,
                                               QString nibBundleName)
    : UXViewController(std::move(nibName), std::move(nibBundleName)), m_Services(std::move(services)),
      m_Screens(std::move(screens))
{
    Q_ASSERT_X(m_Services.statusBar, "UXPopoverControllerPro", "a status bar is required");
}

void UXPopoverControllerPro::awake()
{
    m_ServiceState = UXPopoverServiceState::create(m_Services.configD);
    // An icon controller supplied with the services is taken over, leaving the field there null;
    // otherwise one is made from the status bar.
    m_IconController = m_Services.iconController ? std::exchange(m_Services.iconController, nullptr)
                                                 : UXPopoverIconControllerPro::create(m_Services.statusBar);
    m_Popover = std::make_shared<UXPopover>();
    // Asking for the view runs loadView(), which fills the view members. It has to happen before
    // the content view and footer button are used below, and before the caption controller looks
    // up its buttons.
    m_Popover->setContentView(view());
    m_IconController->setPopover(m_Popover);

    m_ContentView->setAnimation(UXViewAnimationSlideRight);
    m_FooterButton->setHasShadow(false);

    m_CaptionController = UXPopoverCaptionControllerPro::create(this);
    m_FooterController = UXPopoverFooterControllerPro::create(this);
    m_DeployController = std::make_shared<UXPopoverDeployControllerPro>(QStringLiteral("PopoverDeployView"),
                                                                        nibBundleName());
    m_SpinnerController = std::make_shared<UXPopoverSpinnerPage>(QStringLiteral("PopoverSpinnerView"),
                                                                 nibBundleName());
    m_PopoverURLHandler = UXPopoverURLHandler::create(m_Services.urlHandler);
    m_PopoverURLHandler->setDelegate(weak_from_this());
    m_PopoverOpenFileCmd = std::make_shared<UXPopoverOpenFileCmd>();

    // There is no core yet, so the deploy page is the first one shown; setCore() moves on from it.
    m_ContentView->setView(m_DeployController->view(), m_DeployController->uid());
    setActiveContentView(*m_DeployController);
    m_ServiceSlot += m_ServiceState->subscribe(KR::whileAlive(weak_from_this(), [](const auto &self) {
        self->showServiceState();
    }));
}

void UXPopoverControllerPro::showServiceState()
{
    // Before the first core the deploy page says it under the usual caption.
    const bool away = m_MainPageController && !m_ServiceState->isWhole();
    // An empty optional takes the service colour off again. Since a main page exists only with a
    // core, losing the core also clears the colour.
    if (m_CaptionView)
        m_CaptionView->setFillColor(away ? std::optional(UXPopoverServiceState::captionColor()) : std::nullopt);
}

UXPopoverControllerPro::~UXPopoverControllerPro()
{
    // No handler runs from here: the sheet is dropped, not ended.
    if (UXSheetView *sheet = m_SheetView) {
        sheet->setSheetParent(nullptr);
        sheet->removeFromSuperview();
    }
    m_SheetCompletionHandler = nullptr;
    if (m_PopoverURLHandler)
        m_PopoverURLHandler->terminate();
    if (m_MainPageController)
        m_MainPageController->terminate();
    m_MainPageController.reset();
    // The caption controller's destructor still reaches the buttons through this object, so it
    // goes before the popover, which owns the views.
    m_CaptionController.reset();
    m_FooterController.reset();
    if (m_IconController) {
        m_IconController->setVisible(false);
        m_IconController->terminate();
        m_IconController->setPopover(nullptr);
    }
    m_IconController.reset();
    m_Popover.reset(); // the window, with the views
}

UXView *UXPopoverControllerPro::loadView()
{
    // The frames are the starting layout; the masks below say how each part follows when the root
    // changes size.
    auto *root = new UXPopoverRootView(QRectF(QPointF(), UXPopoverLayout::popoverSize()));

    auto *caption = new UXPopoverCaptionView(UXPopoverLayout::captionFrame());
    caption->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin);
    auto *left = new UXPopoverLittleButton(UXPopoverLayout::leftCaptionButtonFrame());
    left->setAutoresizingMask(UXViewMaxXMargin);
    auto *right = new UXPopoverLittleButton(UXPopoverLayout::rightCaptionButtonFrame());
    right->setAutoresizingMask(UXViewMinXMargin);
    caption->addSubview(left);
    caption->addSubview(right);

    auto *content = new UXPopoverContentView(UXPopoverLayout::contentFrame());
    // Of the three rows this is the one with a sizable height, so a change in the root's height
    // goes to the pages while caption and footer keep theirs.
    content->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);

    auto *footer = new UXPopoverFooterView(UXPopoverLayout::footerFrame());
    footer->setAutoresizingMask(UXViewWidthSizable | UXViewMaxYMargin);
    auto *footerButton = new UXPopoverButton(QRectF(QPointF(), UXPopoverLayout::footerFrame().size()));
    footerButton->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    footer->addSubview(footerButton);

    root->addSubview(content);
    root->addSubview(footer);
    root->addSubview(caption);
    // The frames above are left-to-right ones. Mirroring comes after the last addSubview so that
    // it has the whole tree to work on.
    root->invertLayoutIfDirectionIsRightToLeft();

    m_CaptionView = caption;
    m_LeftCaptionButton = left;
    m_RightCaptionButton = right;
    m_ContentView = content;
    m_FooterView = footer;
    m_FooterButton = footerButton;
    return root;
}

// --- UXPopoverController ----------------------------------------------------------

std::shared_ptr<UXCore> UXPopoverControllerPro::core() const
{
    // The icon controller holds the core for the whole popover; there is no second copy here that
    // could differ from it.
    return m_IconController ? m_IconController->core() : nullptr;
}

std::shared_ptr<UXCorePro> UXPopoverControllerPro::corePro() const
{
    return std::dynamic_pointer_cast<UXCorePro>(core());
}

bool UXPopoverControllerPro::isVisible() const
{
    return m_IconController && m_IconController->isVisible();
}

void UXPopoverControllerPro::setVisible(bool visible)
{
    m_IconController->setVisible(visible);
}

void UXPopoverControllerPro::setCore(std::shared_ptr<UXCore> core)
{
    // A new core comes with each return of the configuration daemon: the
    // page shown now is shown again for the new core, in place, with no
    // page in between.
    const MainTreePage shown = shownMainTreePage();
    // Both answers are taken before anything changes, because they are worked out from the old
    // main page and its keys, which are gone further down.
    const std::optional<QString> shownKey = activePageKey();
    // These pages belong to the old core's tree; the new tree registers its own.
    m_PagesMadeWhenShown.clear();

    // The file checker is the core's; the pages made below read it.
    const auto pro = std::dynamic_pointer_cast<UXCorePro>(core);
    m_ServiceState->setFileCheck(pro ? pro->services().fileCheck : nullptr);
    // From here on core() gives the new core, so this comes before the new main page is made and
    // before the waiting files are looked at again.
    m_IconController->setCore(core);
    m_CaptionController->setCore(core);
    m_FooterController->setCore(core);
    m_PopoverOpenFileCmd->setCore(core);
    m_PopoverURLHandler->setEnabled(static_cast<bool>(core));

    // Remembered so that the swap below can run without a slide; it is put back at the end.
    const UXViewAnimation animation = m_ContentView->animation();
    if (shown != MainTreePage::None) {
        m_ContentView->setAnimation(UXViewAnimationNone);
        // The view shown stays on screen, under a key of its own, until its
        // like for the new core takes its place.
        m_ContentView->setView(shownPageView(), kLeavingPageKey);
        // With this key active, the old page's own key can be removed below without taking its
        // view off the screen.
        m_ContentView->setActiveViewKey(kLeavingPageKey);
    }
    // mainTreeKeys() reads the old main page, so the removal has to come before that page is
    // reset.
    for (const QString &key : mainTreeKeys())
        m_ContentView->removeViewForKey(key);
    // The spinner and deploy pages do not depend on a core; they are put back if their keys are
    // not in the content view.
    if (!m_ContentView->viewForKey(m_SpinnerController->uid()))
        m_ContentView->setView(m_SpinnerController->view(), m_SpinnerController->uid());
    if (!m_ContentView->viewForKey(m_DeployController->uid()))
        m_ContentView->setView(m_DeployController->view(), m_DeployController->uid());

    // The old tree is ended before its successor is made, so the two do not run side by side.
    if (m_MainPageController)
        m_MainPageController->terminate();
    m_MainPageController.reset();
    if (core) {
        m_MainPageController = UXPopoverMainPage::create(QStringLiteral("PopoverMainPageView"), nibBundleName(), this);
        m_ContentView->setView(m_MainPageController->view(), m_MainPageController->uid());
    }

    // Without a core the deploy page shows. Otherwise the place shown before is shown again, and a
    // popover still on the deploy page, or on none, moves to the main page. For example, a core
    // arriving on the scan page gives shown = Scan: the old view waits under the leaving key, the
    // tree is rebuilt, and showMainTreePage(Scan) puts the new scan page in its place.
    if (!core)
        setActiveContentView(*m_DeployController);
    else if (shown != MainTreePage::None)
        showMainTreePage(shown);
    else if (!shownKey || *shownKey == m_DeployController->uid())
        setActiveContentView(*m_MainPageController);
    // else a page of the popover's own (the footer's, the spinner) stays.
    m_ContentView->removeViewForKey(kLeavingPageKey);
    m_ContentView->setAnimation(animation);

    // Depends on whether a main page exists, so it follows the rebuild, and it runs without a core
    // too.
    showServiceState();
    if (!core)
        return;
    // The subscription was to the previous core and has to move to this one. The check after it
    // covers a core that is already connected and will report no change.
    watchCoreForWaitingFiles();
    checkWaitingFiles();
}

QStringList UXPopoverControllerPro::mainTreeKeys() const
{
    if (!m_MainPageController)
        return {};
    // Lists the keys the tree uses in the popover's own content view. The notifications page is
    // not among them, as it lies in the main page's inner content view.
    QStringList keys{m_MainPageController->uid()};
    if (const auto &dashboard = m_MainPageController->dashboardPageController()) {
        if (dashboard->scanPageController())
            keys << dashboard->scanPageController()->uid();
        if (dashboard->protectionComponentsController())
            keys << dashboard->protectionComponentsController()->uid();
        if (dashboard->privacyProtectionPageController())
            keys << dashboard->privacyProtectionPageController()->uid();
    }
    return keys;
}

UXPopoverControllerPro::MainTreePage UXPopoverControllerPro::shownMainTreePage() const
{
    // The place is found on two levels: first the key in the popover's content view, then, when
    // that is the main page, the key in the main page's inner view. Pages outside the tree, such
    // as the spinner, give None.
    const std::optional<QString> key = activePageKey();
    if (!m_MainPageController || !key)
        return MainTreePage::None;
    UXPopoverMainPage &main = *m_MainPageController;
    if (*key == main.uid()) {
        const auto &notifications = main.notificationsPageController();
        const bool onNotifications = main.contentView() && notifications &&
                                     main.contentView()->activeViewKey() == notifications->uid();
        // Anything in the inner view other than the notifications page counts as the dashboard,
        // also when the inner view has no active page.
        return onNotifications ? MainTreePage::Notifications : MainTreePage::Dashboard;
    }
    const auto &dashboard = main.dashboardPageController();
    if (!dashboard)
        return MainTreePage::None;
    if (dashboard->scanPageController() && *key == dashboard->scanPageController()->uid())
        return MainTreePage::Scan;
    if (dashboard->protectionComponentsController() && *key == dashboard->protectionComponentsController()->uid())
        return MainTreePage::ProtectionComponents;
    if (dashboard->privacyProtectionPageController() && *key == dashboard->privacyProtectionPageController()->uid())
        return MainTreePage::PrivacyProtection;
    return MainTreePage::None;
}

void UXPopoverControllerPro::showMainTreePage(MainTreePage page)
{
    // Needs a main page, and for the last three places also the dashboard's controller for that
    // page; setCore() calls it right after making the new tree.
    UXPopoverMainPage &main = *m_MainPageController;
    // Loads the main page's view first, so that its inner content view can be asked for below.
    main.view();
    UXPopoverContentView *inner = main.contentView();
    const UXViewAnimation animation = inner ? inner->animation() : UXViewAnimationNone;
    // The inner view has an animation of its own, which would otherwise slide although the outer
    // one is switched off.
    if (inner)
        inner->setAnimation(UXViewAnimationNone);
    const auto &dashboard = main.dashboardPageController();
    switch (page) {
    case MainTreePage::Notifications:
        main.showNotifications();
        break;
    case MainTreePage::Scan:
        // Scan, protection components and privacy protection are pages of the popover's content
        // view, so they are switched here; notifications and dashboard are left to the main page.
        setActiveContentView(*dashboard->scanPageController());
        break;
    case MainTreePage::ProtectionComponents:
        setActiveContentView(*dashboard->protectionComponentsController());
        break;
    case MainTreePage::PrivacyProtection:
        setActiveContentView(*dashboard->privacyProtectionPageController());
        break;
    case MainTreePage::Dashboard:
    case MainTreePage::None:
        main.showDashboard();
        break;
    }
    if (inner)
        inner->setAnimation(animation);
}

void UXPopoverControllerPro::open()
{
    m_IconController->setPopoverShown(true);
}

void UXPopoverControllerPro::reopen()
{
    m_IconController->reopen();
}

void UXPopoverControllerPro::showCustomPopover(const std::shared_ptr<UXPopover> &popover)
{
    m_IconController->showCustomPopover(popover);
}

void UXPopoverControllerPro::showPreferences()
{
    m_CaptionController->showPreferences();
}

void UXPopoverControllerPro::openFiles(const QSet<QString> &paths)
{
    // Decides between scanning now, dropping the files with a log line, and waiting. Waiting
    // covers both an unknown state and a started checker that the core has not reached yet.
    switch (fileCheckerState()) {
    case FileCheckerState::Started:
        // Files opened before a core exists, or before it reaches the file
        // checker, wait for it (and are shown on its scan page).
        if (canScanOpenedFiles() || paths.isEmpty()) {
            // Files already waiting go along with the new ones: two waiting and one new make one
            // scan of three. The set is built first because stopWaitingForFiles() clears
            // m_WaitingFiles.
            const QSet<QString> files = m_WaitingFiles + paths;
            stopWaitingForFiles();
            scanOpenedFiles(files);
            return;
        }
        break;
    case FileCheckerState::NotRunning:
        KR_LOG_INFO(QStringLiteral("Opened files: %1 not scanned: the file checker cannot scan now")
                        .arg(describePaths(paths)));
        return;
    case FileCheckerState::Unknown:
        break;
    }
    waitWithOpenedFiles(paths);
}

UXPopoverControllerPro::FileCheckerState UXPopoverControllerPro::fileCheckerState() const
{
    // Started and Unknown are returned only when both the daemon client and its file checker
    // exist; the waiting code relies on this and uses them without a test.
    const auto &configD = m_Services.configD;
    if (!configD || !configD->fileCheck())
        return FileCheckerState::NotRunning;
    // Before the daemon has answered, the proxy's state is no answer.
    if (!configD->isReady())
        return FileCheckerState::Unknown;
    const quint64 state = configD->fileCheck()->state();
    // Starting counts as unknown, so files opened at that moment wait instead of being dropped.
    if (state == KRComponentStateStarting)
        return FileCheckerState::Unknown;
    // A started checker for which canStartScan() says no counts as not running, so its files are
    // dropped rather than kept.
    return state == KRComponentStateStarted && configD->canStartScan() ? FileCheckerState::Started
                                                                        : FileCheckerState::NotRunning;
}

bool UXPopoverControllerPro::canScanOpenedFiles() const
{
    const auto current = core();
    // A running checker is not enough: the scan page comes with the main page, and the scan needs
    // the core's own connection.
    return m_MainPageController && current && current->isFileCheckConnected();
}

void UXPopoverControllerPro::scanOpenedFiles(const QSet<QString> &paths)
{
    // There may be no main page when openFiles() is called with an empty set before the first
    // core, since an empty set skips the wait.
    if (m_MainPageController)
        m_MainPageController->showScan();
    m_PopoverOpenFileCmd->openFiles(paths);
    if (m_MainPageController)
        m_MainPageController->showPopoverIfNeeded();
}

void UXPopoverControllerPro::waitWithOpenedFiles(const QSet<QString> &paths)
{
    if (paths.isEmpty())
        return;
    // Files that arrive during a wait join it. Its subscriptions and timeout stay as they are, so
    // the time runs from the first file, not the latest.
    m_WaitingFiles.unite(paths);
    if (m_WaitingForFiles)
        return;
    m_WaitingForFiles = true;
    // The posted timeout is not cancelled but recognised as stale by this number. If it stands at
    // 4, this wait takes 5, its end makes it 6 and the next wait takes 7; the first timeout still
    // holds 5 and does nothing.
    const quint64 round = ++m_WaitingFilesRound;
    KR_LOG_INFO(QStringLiteral("Opened files: %1 wait for the file checker").arg(describePaths(m_WaitingFiles)));
    // Not null here: openFiles() comes this far only in a state that fileCheckerState() gives with
    // a client and a file checker.
    const auto &configD = m_Services.configD;
    m_WaitingFilesSlots += configD->subscribeToConnectionState(
        KR::whileAlive(weak_from_this(), [](const auto &self) { self->checkWaitingFiles(); }));
    m_WaitingFilesSlots += configD->fileCheck()->subscribeToStateUpdate(
        KR::whileAlive(weak_from_this(), [](const auto &self, KRComponent *) { self->checkWaitingFiles(); }));
    // The third thing to watch besides the daemon's connection and the checker's state. Before the
    // first core it subscribes to nothing, and setCore() calls it again.
    watchCoreForWaitingFiles();
    KRScheduler::current().post(kOpenedFilesWait, KR::whileAlive(weak_from_this(), [round](const auto &self) {
        if (round != self->m_WaitingFilesRound)
            return;
        // A change missed (the client drops its subscribers when it disconnects).
        self->checkWaitingFiles();
        // The check just made may have scanned or dropped the files, and a new wait may even have
        // begun meanwhile; in both cases this timeout has nothing left to report.
        if (!self->m_WaitingForFiles || round != self->m_WaitingFilesRound)
            return;
        // The reason is narrowed down in the order things come up: no answer from the daemon
        // first, then a checker that runs but has no connection to the core, and otherwise one
        // that did not start.
        QString why = QStringLiteral("the file checker did not start");
        if (!self->m_Services.configD->isReady())
            why = QStringLiteral("the configuration service did not answer");
        else if (self->fileCheckerState() == FileCheckerState::Started)
            why = QStringLiteral("the file checker did not connect");
        KR_LOG_INFO(QStringLiteral("Opened files: %1 not scanned: %2 within %3 s")
                        .arg(describePaths(self->m_WaitingFiles), why, QString::number(kOpenedFilesWait)));
        // The files are forgotten, so a checker that starts later does not scan them unasked.
        self->stopWaitingForFiles();
    }));
}

void UXPopoverControllerPro::watchCoreForWaitingFiles()
{
    // Cleared first, so that a subscription to an earlier core ends even when there is no new core
    // or nothing is waiting.
    m_WaitingCoreSlot.clear();
    const auto current = core();
    if (!m_WaitingForFiles || !current)
        return;
    m_WaitingCoreSlot += current->subscribeToFileCheck(
        KR::whileAlive(weak_from_this(), [](const auto &self) { self->checkWaitingFiles(); }));
}

void UXPopoverControllerPro::checkWaitingFiles()
{
    // Several sources call this, among them the daemon, the checker, the core, the timeout and
    // setCore(). Once one call has dealt with the files, the others end here.
    if (m_WaitingFiles.isEmpty())
        return;
    switch (fileCheckerState()) {
    case FileCheckerState::Started:
        if (canScanOpenedFiles()) {
            // Copied, and the wait ended, before the scan starts: stopping clears the set, and a
            // change reported during the scan then finds nothing to scan twice.
            const QSet<QString> files = m_WaitingFiles;
            stopWaitingForFiles();
            scanOpenedFiles(files);
        }
        // Without the core's connection the files stay, and the subscriptions or the timeout bring
        // control back here.
        return;
    case FileCheckerState::NotRunning:
        KR_LOG_INFO(QStringLiteral("Opened files: %1 not scanned: the file checker cannot scan now")
                        .arg(describePaths(m_WaitingFiles)));
        stopWaitingForFiles();
        return;
    case FileCheckerState::Unknown:
        return;
    }
}

void UXPopoverControllerPro::stopWaitingForFiles()
{
    m_WaitingFiles.clear();
    m_WaitingFilesSlots.clear();
    m_WaitingCoreSlot.clear();
    // Makes the pending timeout stale. When no wait is on there is none pending, and the number
    // stays.
    if (m_WaitingForFiles)
        ++m_WaitingFilesRound;
    m_WaitingForFiles = false;
}

// --- Pages ----------------------------------------------------------------------

UXView *UXPopoverControllerPro::shownPageView() const
{
    return m_ContentView ? m_ContentView->activeView() : nullptr;
}

std::optional<QString> UXPopoverControllerPro::activePageKey() const
{
    return m_ContentView ? m_ContentView->activeViewKey() : std::nullopt;
}

void UXPopoverControllerPro::setActiveContentView(UXViewController &page)
{
    // A page under a sheet is disabled. If the page changes meanwhile, the state moves with it:
    // the page left is enabled again and the one coming in is disabled in its place.
    bool disabled = false;
    if (auto *shown = dynamic_cast<UXPopoverPageContentView *>(shownPageView())) {
        disabled = shown->isDisabledByModalPanel();
        shown->setDisabledByModalPanel(false);
    }
    // A page registered to be made when shown gets its view here, at its first showing, and leaves
    // the list. This has to precede setActiveViewKey(), which needs a view under the page's key. A
    // page already destroyed locks to null and never matches.
    for (qsizetype i = 0; i < m_PagesMadeWhenShown.size(); ++i) {
        if (m_PagesMadeWhenShown[i].lock().get() != &page)
            continue;
        m_PagesMadeWhenShown.removeAt(i);
        if (!m_ContentView->viewForKey(page.uid()))
            m_ContentView->setView(page.view(), page.uid());
        break;
    }
    // Read before the switch, as it tells whether the spinner page is the one being left and its
    // indicator has to stop.
    const auto previousKey = m_ContentView->activeViewKey();
    m_ContentView->setActiveViewKey(page.uid());
    if (auto *shown = dynamic_cast<UXPopoverPageContentView *>(shownPageView()))
        shown->setDisabledByModalPanel(disabled);
    if (previousKey && *previousKey == m_SpinnerController->uid() && m_SpinnerController->spinner())
        m_SpinnerController->spinner()->stop();
}

void UXPopoverControllerPro::registerPages(const QList<UXViewController *> &pages)
{
    // Asking for view() here makes these pages at once, unlike those given to
    // registerPagesMadeWhenShown(); null entries are passed over.
    for (UXViewController *page : pages) {
        if (page)
            m_ContentView->setView(page->view(), page->uid());
    }
}

void UXPopoverControllerPro::registerPagesMadeWhenShown(const QList<std::weak_ptr<UXViewController>> &pages)
{
    for (const auto &page : pages) {
        // Only a weak reference is kept, so the list does not hold a page alive after its owner
        // has let it go.
        if (!page.expired())
            m_PagesMadeWhenShown.append(page);
    }
}

void UXPopoverControllerPro::showSpinner()
{
    showSpinnerWithTitle(QString());
}

void UXPopoverControllerPro::showSpinnerWithTitle(const QString &title)
{
    // Loads the page first, so that its label and indicator exist when they are used below.
    m_SpinnerController->view();
    if (UXLabel *label = m_SpinnerController->titleLabel())
        label->setTitle(title);
    if (!m_ContentView->viewForKey(m_SpinnerController->uid()))
        m_ContentView->setView(m_SpinnerController->view(), m_SpinnerController->uid());
    setActiveContentView(*m_SpinnerController);
    // Started after the switch: when the spinner page was already showing, setActiveContentView()
    // has just stopped the indicator.
    if (UXSpinningIndicator *spinner = m_SpinnerController->spinner())
        spinner->start();
}

void UXPopoverControllerPro::showDashboard()
{
    // The main page exists only with a core, so without one this and the two calls below do
    // nothing.
    if (m_MainPageController)
        m_MainPageController->showDashboard();
}

void UXPopoverControllerPro::showNotifications()
{
    if (m_MainPageController)
        m_MainPageController->showNotifications();
}

void UXPopoverControllerPro::showScan()
{
    if (!m_MainPageController)
        return;
    m_MainPageController->showScan();
    // Also brings up the popover, which showDashboard() and showNotifications() leave to the
    // caller.
    m_MainPageController->showPopoverIfNeeded();
}

void UXPopoverControllerPro::showThreats()
{
    m_FooterController->showThreats();
}

void UXPopoverControllerPro::showQuarantine()
{
    m_FooterController->showQuarantine();
}

void UXPopoverControllerPro::showScanDetails()
{
    m_FooterController->showScanDetails();
}

// --- Sheets ---------------------------------------------------------------------

void UXPopoverControllerPro::beginSheet(UXSheetView *sheet, std::function<void(long returnCode)> completionHandler)
{
    if (!sheet || sheet == m_SheetView)
        return;
    // One sheet at a time: a sheet already up is ended with -1001, and its handler runs before the
    // new sheet is put in place.
    endSheetWithReturnCode(-1001);
    if (auto *shown = dynamic_cast<UXPopoverPageContentView *>(shownPageView()))
        shown->setDisabledByModalPanel(true);
    m_SheetView = sheet;
    m_SheetCompletionHandler = std::move(completionHandler);
    // The sheet's own frame is kept so that it can be given back when the sheet ends.
    m_SheetViewFrame = sheet->frame();
    // Sheet and content view are both children of view(), so the frame can be taken over without
    // conversion; the sheet covers the pages and leaves caption and footer in view.
    sheet->setFrame(m_ContentView->frame());
    sheet->setSheetParent(shared_from_this());
    view()->addSubview(sheet);
}

void UXPopoverControllerPro::endSheetWithReturnCode(long returnCode)
{
    // The members are emptied before anything else happens. With no sheet up all three are empty
    // already, and the call does no more than enable the page shown.
    const QPointer<UXSheetView> sheet = std::exchange(m_SheetView, nullptr);
    std::function<void(long)> handler = std::exchange(m_SheetCompletionHandler, nullptr);
    const QRectF frame = std::exchange(m_SheetViewFrame, QRectF());
    if (sheet) {
        sheet->removeFromSuperview();
        sheet->setSheetParent(nullptr);
        sheet->setFrame(frame);
    }
    if (auto *shown = dynamic_cast<UXPopoverPageContentView *>(shownPageView()))
        shown->setDisabledByModalPanel(false);
    // Comes last, when the page is enabled and no sheet is recorded, so a handler can begin the
    // next sheet itself without ending this one again.
    if (handler)
        handler(returnCode);
}

// --- Links ----------------------------------------------------------------------

void UXPopoverControllerPro::popoverURLHandler(UXPopoverURLHandler &, const QUrl &url)
{
    switch (UXPopoverURLHandler::destinationOfURL(url)) {
    case UXPopoverURLDestination::Threats:
        m_FooterController->showThreats();
        return;
    case UXPopoverURLDestination::Quarantine:
        m_FooterController->showQuarantine();
        return;
    case UXPopoverURLDestination::ScanResult:
        m_FooterController->showScanDetails();
        return;
    case UXPopoverURLDestination::None:
        break;
    }
    // The scheme merely chooses the message, since the link is ignored either way. The log gets
    // the scheme or the host, not the whole link.
    if (url.scheme().compare(kProgramScheme, Qt::CaseInsensitive) != 0)
        KR_LOG_INFO(QStringLiteral("Popover: link of another scheme ignored: %1").arg(url.scheme()));
    else
        KR_LOG_INFO(QStringLiteral("Popover: link to an unknown place ignored: %1").arg(url.host()));
}

void UXPopoverControllerPro::terminate()
{
    // Unlike the destructor, this ends an open sheet properly: its handler hears -1001 while the
    // other controllers are still working.
    endSheetWithReturnCode(-1001);
    m_ServiceSlot.clear();
    m_ServiceState->terminate();
    // Forgets waiting files and makes their timeout stale, so no scan begins from a change
    // reported after this.
    stopWaitingForFiles();
    m_PopoverURLHandler->terminate();
    if (m_MainPageController)
        m_MainPageController->terminate();
    m_IconController->terminate();
    m_IconController->setVisible(false);
}

// --- Outlets --------------------------------------------------------------------

UXSheetView *UXPopoverControllerPro::sheetView() const
{
    // Set from beginSheet() until the sheet ends, and null the rest of the time.
    return m_SheetView;
}

UXPopoverCaptionView *UXPopoverControllerPro::captionView() const
{
    // This and the accessors below hand out what loadView() stored, so the view has to be loaded
    // before they are of use.
    return m_CaptionView;
}

UXPopoverLittleButton *UXPopoverControllerPro::leftCaptionButton() const
{
    return m_LeftCaptionButton;
}

UXPopoverLittleButton *UXPopoverControllerPro::rightCaptionButton() const
{
    return m_RightCaptionButton;
}

UXPopoverContentView *UXPopoverControllerPro::contentView() const
{
    return m_ContentView;
}

UXPopoverFooterView *UXPopoverControllerPro::footerView() const
{
    return m_FooterView;
}

UXPopoverButton *UXPopoverControllerPro::footerButton() const
{
    return m_FooterButton;
}
