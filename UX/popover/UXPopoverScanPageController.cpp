/*
 * Runs a scan from the popover: a menu starts it, a progress page follows it, and a result page
 * says how it ended. The buttons only send requests to the scanner; what is shown changes when the
 * scanner's subscription calls scannerChanged(), which passes the state to the progress page and
 * to this page's setters. The switch of m_Started picks the progress page or processScanResult(),
 * which then watches the threat statistic to choose between the result pages. Delayed calls carry
 * the value of m_ResultGeneration, raised at each start, so that one left from an earlier scan
 * changes nothing. The page's title is the text of its Back button, which is locked while a scan
 * runs unpaused.
 */
#include "UX/popover/UXPopoverScanPageController.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/scan/KRAction.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "UX/settings/UXConfig.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXScanProgressIndicator.h"
#include "UX/toolkit/UXSheetView.h"
#include "UX/toolkit/UXWorkspace.h"

#include <QUrl>

// --- Titles -----------------------------------------------------------------------

namespace UXScanTitle {

// Turns seconds into the tail of the progress title. For 3725 s hours is 1 and minutes is 62 % 60
// = 2, so both are named; for 7230 s minutes is 120 % 60 = 0 and the hours stand alone.
QString remainingTime(double remainTime)
{
    // Written as a negated comparison so that NaN, for which each comparison is false, gives an
    // empty text just as zero and negative times do.
    if (!(remainTime > 0))
        return QString();
    if (remainTime < 60)
        return UX::localizedString(" Less than a minute remains");
    const qint64 seconds = qint64(remainTime);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds / 60) % 60;
    if (seconds < 3600)
        return UX::localizedStringWithFormat(" %@ min remaining", minutes);
    if (minutes != 0)
        return UX::localizedString(" %1$@ hr %2$@ min remaining",
                                   {UX::localizedStringValue(hours), UX::localizedStringValue(minutes)});
    return UX::localizedStringWithFormat(" %@ hr remaining", hours);
}

// Paused wins over pending, and neither shows a type or a time. Type 1 is the express scan and 2
// the full one, as in startScan(); other values read as a custom scan.
QString progressTitle(bool paused, bool pending, unsigned type, double remainTime)
{
    if (paused)
        return UX::localizedString("Scan paused");
    if (pending)
        return UX::localizedString("Preparing to scan…");
    QString title = type == 1   ? UX::localizedString("Express scan.")
                    : type == 2 ? UX::localizedString("Full scan.")
                                : UX::localizedString("Custom scan.");
    const QString remaining = remainingTime(remainTime);
    if (!remaining.isEmpty()) {
        // The source strings begin with a space, but a translation may lack it; one is added then,
        // so the time does not run into the scan's name.
        if (!remaining.startsWith(QLatin1Char(' ')))
            title += QLatin1Char(' ');
        title += remaining;
    }
    return title;
}

// The first flag that applies wins: stopped, then not started, then interrupted. stopConfirmed
// matters only for a stopped scan, where it decides between "Stopping…" and "Scan stopped".
QString resultTitle(bool stopped, bool interrupted, bool notStarted, bool stopConfirmed)
{
    if (stopped)
        return stopConfirmed ? UX::localizedString("Scan stopped") : UX::localizedString("Stopping…");
    if (notStarted)
        return UX::localizedString("Scan not started");
    return interrupted ? UX::localizedString("Scan interrupted") : UX::localizedString("Scan complite");
}

// Without a process there is nothing left to wait for, so the stop counts as confirmed.
bool isStopConfirmed(const UXScanner &scanner)
{
    const KRScanProcess::Ptr &process = scanner.process();
    return !process || process->isFinished();
}

// A scan is interrupted when its process finished with an error and nobody stopped it. The error
// with code 0 in KRVKErrorDomain does not count as one, while code 0 in another domain does.
bool isInterrupted(const UXScanner &scanner)
{
    if (scanner.isStopped())
        return false;
    const KRScanProcess::Ptr &process = scanner.process();
    if (!process || !process->isFinished() || !process->error())
        return false;
    const KRError &error = *process->error();
    return !(error.domain() == KRVKErrorDomain && error.code() == 0);
}

} // namespace UXScanTitle

// --- Menu -------------------------------------------------------------------------

UXView *UXPopoverScanMenuPageController::loadView()
{
    const QSizeF size = UXPopoverLayout::pageBodyFrame().size();
    auto *view = new UXPopoverPageContentView(QRectF(QPointF(), size));
    // The two buttons are 64 high and touch, beginning 10 from the edge. The drop area takes the
    // rest: from 16 up to height - 154, which leaves 16 to the second button's edge at height -
    // 138.
    m_ExpressScanButton = new UXPopoverButton(QRectF(0, size.height() - 10 - 64, size.width(), 64));
    m_FullScanButton = new UXPopoverButton(QRectF(0, size.height() - 10 - 128, size.width(), 64));
    m_CustomScanDropView = new UXDropView(QRectF(20, 16, size.width() - 40, size.height() - 10 - 128 - 32));
    m_CustomScanDropView->setAllowsMultipleSelection(true);
    m_CustomScanDropView->setCanChooseDirectories(true);
    for (UXView *child : std::initializer_list<UXView *>{m_ExpressScanButton, m_FullScanButton, m_CustomScanDropView})
        view->addSubview(child);
    view->invertLayoutIfDirectionIsRightToLeft();
    return view;
}

void UXPopoverScanMenuPageController::viewDidLoad()
{
    UXViewController::viewDidLoad();
    m_ExpressScanButton->setTitle(UX::localizedString("Express Scan"));
    m_ExpressScanButton->setImage(UX::uiImageNamed(QStringLiteral("popover_express_scan")));
    m_FullScanButton->setTitle(UX::localizedString("Full Scan"));
    m_FullScanButton->setImage(UX::uiImageNamed(QStringLiteral("popover_full_scan")));
    m_CustomScanDropView->setTitle(UX::localizedString("Drag files, folders, or disks here\nor click to select them"));
    m_CustomScanDropView->setImage(QImage());
    m_CustomScanDropView->setOpenPanelTitle(UX::localizedString("Select files"));
    m_CustomScanDropView->setOpenPanelPrompt(UX::localizedString("Scan"));
}

// --- Progress ---------------------------------------------------------------------

UXView *UXPopoverScanProgressPageController::loadView()
{
    const QSizeF size = UXPopoverLayout::pageBodyFrame().size();
    auto *view = new UXPopoverPageContentView(QRectF(QPointF(), size));
    const double side = 180;
    m_ProgressIndicator = new UXScanProgressIndicator(QRectF((size.width() - side) / 2, 70, side, side));
    // The buttons stand on either side of the middle line, each 120 wide and 10 away from it. They
    // end at 50 and the ring begins at 70, which leaves room for the 16 high note at 52.
    m_PauseButton = new UXButton(QRectF(size.width() / 2 - 130, 20, 120, 30));
    m_StopButton = new UXButton(QRectF(size.width() / 2 + 10, 20, 120, 30));
    // Between the ring and the buttons.
    m_NoteLabel = new UXLabel(QRectF(20, 52, size.width() - 40, 16));
    for (UXView *child :
         std::initializer_list<UXView *>{m_ProgressIndicator, m_PauseButton, m_StopButton, m_NoteLabel})
        view->addSubview(child);
    view->invertLayoutIfDirectionIsRightToLeft();
    return view;
}

void UXPopoverScanProgressPageController::viewDidLoad()
{
    UXViewController::viewDidLoad();
    m_PauseButton->setTitle(UX::localizedString("Pause"));
    m_StopButton->setTitle(UX::localizedString("Stop"));
    // Both buttons start disabled to match m_Started being false; setStarted() returns early when
    // nothing changes and would not disable them itself.
    m_PauseButton->setEnabled(false);
    m_StopButton->setEnabled(false);
    m_NoteLabel->setFont(UX::systemFontOfSize(12));
    m_NoteLabel->setColor(QColor(125, 125, 125));
    m_NoteLabel->setAlignment(UXTextAlignmentCenter);
    m_NoteLabel->setHidden(true);
}

QString UXPopoverScanProgressPageController::stopNotConfirmedNote()
{
    return UX::localizedString("Stop not confirmed");
}

void UXPopoverScanProgressPageController::setNote(const QString &note)
{
    // Loads the view if needed, since the label exists only after loadView(). An empty note hides
    // the label.
    view();
    if (m_NoteLabel->title() != note)
        m_NoteLabel->setTitle(note);
    m_NoteLabel->setHidden(note.isEmpty());
}

// Reads the note without loading the view: before that, or while the label is hidden, the answer
// is empty.
QString UXPopoverScanProgressPageController::note() const
{
    return m_NoteLabel && !m_NoteLabel->isHidden() ? m_NoteLabel->title() : QString();
}

QString UXPopoverScanProgressPageController::progressTitle(qint64 countProcessed, qint64 countTotal)
{
    // A negative count means that it is not known yet, as after reset(), and gives no text.
    if (countProcessed < 0 || countTotal < 0)
        return QString();
    // The total chooses the plural form; the forms keep "%1$@" (written "%%1$@"
    // in the tables) for the processed count.
    return UX::stringWithFormat(UX::localizedStringWithFormat("%1$@ from %2$@ files", countTotal),
                                UX::localizedStringValue(countProcessed));
}

// Copies the scanner's state into the widgets. The setters return early when their value is
// unchanged, so this can run at each change the scanner reports.
void UXPopoverScanProgressPageController::update(const UXScanner &scanner)
{
    view();
    setStarted(scanner.isBusy());
    setPaused(scanner.isPaused(), scanner.isPausedByBattery());
    if (const KRScanProcess::Ptr process = scanner.process()) {
        // A new process is a new scan (a resumed one too): its ring starts empty.
        if (m_ShownProcess.lock() != process) {
            // Only a weak pointer is kept, so remembering the process does not keep a finished
            // scan alive. The ring is emptied before the new counts are set, or it would first
            // show the former scan's share.
            m_ShownProcess = process;
            m_ProgressIndicator->resetProgress();
        }
        setPending(process->isPending());
        setCountTotal(qint64(process->countTotal()));
        setCountProcessed(qint64(process->countProcessed()));
        // The file checker left the last stop unanswered: the scan runs on.
        setNote(scanner.isBusy() && process->isStopUnconfirmed() ? stopNotConfirmedNote() : QString());
    } else {
        // Also undoes the setStarted() above, which is why the wait for the right sets started and
        // pending again afterwards. The counts stay at -1, so the ring has no text meanwhile.
        reset();
        if (scanner.isAwaitingRights()) {
            // Nothing to count yet, and it can still be stopped.
            setStarted(true);
            setPending(true);
        }
    }
    // Nothing runs to pause while the right is asked for.
    m_PauseButton->setEnabled(m_Started && !scanner.isAwaitingRights());
}

// Puts the page back to its state before a scan. The ring needs its own resetProgress(), because
// updateProgress() leaves its value alone while the total is not positive. Forgetting the process
// makes the next update() treat even the same one as new.
void UXPopoverScanProgressPageController::reset()
{
    view();
    setStarted(false);
    setPaused(false, false);
    setPending(false);
    setCountTotal(-1);
    setCountProcessed(-1);
    m_ShownProcess.reset();
    m_ProgressIndicator->resetProgress();
    setNote(QString());
}

// Takes the green Resume look off the pause button at a start and switches both buttons with the
// state. The ring's animation is only stopped here; setPending() starts it.
void UXPopoverScanProgressPageController::setStarted(bool started)
{
    if (started == m_Started)
        return;
    m_Started = started;
    if (started)
        m_PauseButton->setStyle(UXButtonStyleDefault);
    m_PauseButton->setEnabled(started);
    m_StopButton->setEnabled(started);
    if (!started)
        m_ProgressIndicator->stopAnimation();
}

void UXPopoverScanProgressPageController::setPaused(bool paused, bool byBattery)
{
    // Both flags are compared, because a pause that turns into one by battery, or back, leaves
    // paused as it was and must still reach the ring.
    if (paused == m_Paused && byBattery == m_PausedByBattery)
        return;
    m_Paused = paused;
    m_PausedByBattery = byBattery;
    m_PauseButton->setStyle(paused ? UXButtonStyleGreen : UXButtonStyleDefault);
    m_PauseButton->setTitle(paused ? UX::localizedString("Resume") : UX::localizedString("Pause"));
    if (paused)
        m_ProgressIndicator->pauseAnimation(byBattery);
    else
        m_ProgressIndicator->resumeAnimation();
}

void UXPopoverScanProgressPageController::setPending(bool pending)
{
    if (pending == m_Pending)
        return;
    m_Pending = pending;
    m_ProgressIndicator->startAnimation();
}

void UXPopoverScanProgressPageController::setCountTotal(qint64 count)
{
    if (count == m_CountTotal)
        return;
    m_CountTotal = count;
    updateProgress();
}

void UXPopoverScanProgressPageController::setCountProcessed(qint64 count)
{
    if (count == m_CountProcessed)
        return;
    m_CountProcessed = count;
    updateProgress();
}

// Called for each count that changes, so it must stand a half-set pair. With a total of 200 and
// processed still -1 the ring gets 0 and no text; once processed is 50 it gets 0.25. A total of 0
// or -1 is never divided by and leaves the ring's value as it is.
void UXPopoverScanProgressPageController::updateProgress()
{
    if (m_CountTotal > 0)
        m_ProgressIndicator->setProgress(double(std::max<qint64>(m_CountProcessed, 0)) / double(m_CountTotal));
    m_ProgressIndicator->setTitle(progressTitle(m_CountProcessed, m_CountTotal));
    m_ProgressIndicator->setNeedsDisplay();
}

// --- The page ---------------------------------------------------------------------

UXPopoverScanPageController::UXPopoverScanPageController(QString nibName, QString nibBundleName,
                                                         UXPopoverDashboardController &dashboard,
                                                         std::shared_ptr<UXCore> core)
    : UXPopoverDashboardPage(std::move(nibName), nibBundleName, dashboard, std::dynamic_pointer_cast<UXCorePro>(core)),
      m_Core(core), m_Scanner(core ? core->scanner() : nullptr),
      m_Menu(std::make_shared<UXPopoverScanMenuPageController>(QStringLiteral("PopoverScanMenuView"), nibBundleName)),
      m_Progress(std::make_shared<UXPopoverScanProgressPageController>(QStringLiteral("PopoverScanProgressView"),
                                                                       nibBundleName)),
      m_NoThreats(std::make_shared<UXPopoverScanResultNoThreatsDetectedPageController>(
          QStringLiteral("PopoverScanResultNoThreatsDetectedView"), nibBundleName)),
      m_ThreatsDetected(std::make_shared<UXPopoverScanResultThreatsDetectedPageController>(
          QStringLiteral("PopoverScanResultThreatsDetectedView"), nibBundleName)),
      m_UserActions(std::make_shared<UXPopoverScanResultUserActionsPageController>(
          QStringLiteral("PopoverScanResultUserActionsView"), nibBundleName)),
      m_Warning(std::make_shared<UXPopoverScanResultWarningController>(QStringLiteral("PopoverScanResultWarningView"),
                                                                       nibBundleName))
{
}

// A virtual call in a destructor runs this class's own terminate(), so both subscriptions are
// dropped before the members they report to go away.
UXPopoverScanPageController::~UXPopoverScanPageController()
{
    terminate();
}

QString UXPopoverScanPageController::pageTitle() const
{
    return UX::localizedString("Scan Your Mac");
}

UXView *UXPopoverScanPageController::loadView()
{
    UXView *view = UXPopoverDashboardPage::loadView();
    auto *content = new UXPopoverContentView(bodyFrame());
    content->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    view->addSubview(content);
    m_ContentView = content;
    return view;
}

void UXPopoverScanPageController::viewDidLoad()
{
    UXPopoverDashboardPage::viewDidLoad();
    // Assigned directly, not through the setters: setStarted(false) on a started page would go on
    // to processScanResult(). The time of -1 makes remainingTime() return an empty text.
    m_Started = m_Paused = m_Pending = false;
    m_RemainTime = -1;
    // The result pages are made when a scan's result comes (makeResultPages).
    m_ResultPagesMade = false;
    // Each page's view is stored under the page's uid, the key by which showSubPage() later picks
    // it.
    for (UXViewController *page : std::initializer_list<UXViewController *>{m_Menu.get(), m_Progress.get()})
        m_ContentView->setView(page->view(), page->uid());

    m_Menu->expressScanButton()->setAction(buttonAction(&UXPopoverScanPageController::startExpressScan));
    m_Menu->fullScanButton()->setAction(buttonAction(&UXPopoverScanPageController::startFullScan));
    m_Menu->customScanDropView()->setDelegate(this);
    m_Progress->stopButton()->setAction(buttonAction(&UXPopoverScanPageController::stopScan));
    m_Progress->pauseButton()->setAction(buttonAction(&UXPopoverScanPageController::toggleScanPause));

    if (const auto scanner = this->scanner()) {
        m_ScannerSlot += scanner->subscribe(KR::whileAlive(this, &UXPopoverScanPageController::scannerChanged));
    }
    showSubPage(*m_Menu);
}

// Runs at each change of the scanner. The progress page is updated first, so that it already holds
// the new state when setStarted() brings it up.
void UXPopoverScanPageController::scannerChanged()
{
    const auto scanner = this->scanner();
    if (!scanner)
        return;
    m_Progress->update(*scanner);
    setType(scanner->processType());
    // Must come before setPaused(): a start locks Back and a pause unlocks it. The other way
    // round, a scan that is already paused when first seen would leave Back locked.
    setStarted(scanner->isBusy());
    setPaused(scanner->isPaused());
    if (scanner->isAwaitingRights()) {
        setPending(true);
    } else if (const KRScanProcess::Ptr process = scanner->process()) {
        setPending(process->isPending());
        setRemainTime(process->remainTime());
    } else if (!scanner->isBusy()) {
        setPending(false);
    }
    // A stop the file checker has since confirmed.
    if (!m_Started && title() == UXScanTitle::resultTitle(true, false, false, false) &&
        UXScanTitle::isStopConfirmed(*scanner))
        setTitle(UXScanTitle::resultTitle(true));
}

void UXPopoverScanPageController::setType(unsigned type)
{
    if (type == m_Type)
        return;
    m_Type = type;
    updateScanProgressTitle();
}

void UXPopoverScanPageController::setPending(bool pending)
{
    if (pending == m_Pending)
        return;
    m_Pending = pending;
    updateScanProgressTitle();
}

// Does nothing when both times are numbers and equal. NaN is equal to nothing, itself included, so
// with NaN on either side the title is written again.
void UXPopoverScanPageController::setRemainTime(double remainTime)
{
    if (!std::isnan(remainTime) && !std::isnan(m_RemainTime) && !(remainTime < m_RemainTime) &&
        !(remainTime > m_RemainTime))
        return;
    m_RemainTime = remainTime;
    updateScanProgressTitle();
}

void UXPopoverScanPageController::setPaused(bool paused)
{
    if (paused == m_Paused)
        return;
    m_Paused = paused;
    // A paused scan may be left through Back; resuming locks the button again.
    setBackwardButtonEnabled(paused);
    updateScanProgressTitle();
}

void UXPopoverScanPageController::setStarted(bool started)
{
    if (started == m_Started)
        return;
    // Set before the title is updated, since updateScanProgressTitle() reads it to choose between
    // the progress and the result title.
    m_Started = started;
    updateScanProgressTitle();
    if (started) {
        // Makes the delayed calls of the last result stale: a timer set when the number was 4
        // finds 5 after this start and does nothing.
        ++m_ResultGeneration;
        m_ThreatStatSlot.clear(); // the last scan's summary is not shown any more
        setBackwardButtonEnabled(false);
        showSubPage(*m_Progress);
        showPopoverIfNeeded();
    } else {
        processScanResult();
    }
}

// The Back button is the only place where the title is kept. title() reads it from there, and
// scannerChanged() compares that text to find a "Stopping…" that can now become "Scan stopped".
void UXPopoverScanPageController::setTitle(const QString &title)
{
    if (UXPopoverButton *back = backwardButton())
        back->setTitle(title);
}

QString UXPopoverScanPageController::title() const
{
    UXPopoverButton *back = backwardButton();
    return back ? back->title() : QString();
}

// The setters of type, pending, time and pause come here whatever the state. When no scan runs,
// the title is made from the scanner's outcome instead.
void UXPopoverScanPageController::updateScanProgressTitle()
{
    if (!m_Started) {
        updateScanResultTitle();
        return;
    }
    setTitle(UXScanTitle::progressTitle(m_Paused, m_Pending, m_Type, m_RemainTime));
    if (!m_Paused && !m_Pending) {
        if (UXPopoverButton *back = backwardButton())
            back->setFont(UX::systemFontOfSize(16));
    }
}

void UXPopoverScanPageController::updateScanResultTitle()
{
    const auto scanner = this->scanner();
    setTitle(UXScanTitle::resultTitle(scanner && scanner->isStopped(), scanner && UXScanTitle::isInterrupted(*scanner),
                                      scanner && UXScanResult::startFailed(*scanner),
                                      !scanner || UXScanTitle::isStopConfirmed(*scanner)));
    if (UXPopoverButton *back = backwardButton())
        back->setFont(UX::systemFontOfSize(16));
    // Locks Back, so a result is left by its own buttons. The timers of processScanResult() and
    // neutralizeButtonPressed(), and neutralizeNotAvailable(), open it again when those buttons
    // may be of no use.
    setBackwardButtonEnabled(false);
}

// The action holds the page weakly, since the page owns the buttons and a strong pointer would
// keep both alive for good. It needs shared_from_this(), so it must not be called from the
// constructor, when no shared_ptr owns the page yet.
std::function<void(UXControl &)> UXPopoverScanPageController::buttonAction(void (UXPopoverScanPageController::*member)())
{
    const std::weak_ptr<UXPopoverScanPageController> weak =
        std::static_pointer_cast<UXPopoverScanPageController>(shared_from_this());
    return KR::whileAlive(weak, [member](const auto &self, UXControl &) {
        (self.get()->*member)();
    });
}

void UXPopoverScanPageController::makeResultPages()
{
    // Must come before the flag is tested: loading the view creates the content view that is
    // filled below, and viewDidLoad() sets the flag to false.
    view();
    if (m_ResultPagesMade)
        return;
    // From here on, repeated calls from the result methods neither add the views nor set the
    // actions a second time.
    m_ResultPagesMade = true;
    for (UXViewController *page :
         std::initializer_list<UXViewController *>{m_NoThreats.get(), m_ThreatsDetected.get(), m_UserActions.get()})
        m_ContentView->setView(page->view(), page->uid());
    m_NoThreats->doneButton()->setAction(buttonAction(&UXPopoverScanPageController::doneButtonPressed));
    m_ThreatsDetected->actionButton()->setAction(buttonAction(&UXPopoverScanPageController::doneButtonPressed));
    m_ThreatsDetected->detailsButton()->setAction(buttonAction(&UXPopoverScanPageController::detailsButtonPressed));
    m_UserActions->actionButton()->setAction(buttonAction(&UXPopoverScanPageController::neutralizeButtonPressed));
    m_UserActions->detailsButton()->setAction(buttonAction(&UXPopoverScanPageController::detailsButtonPressed));
}

void UXPopoverScanPageController::setResultButtonsEnabled(bool enabled)
{
    makeResultPages();
    m_NoThreats->doneButton()->setEnabled(enabled);
    for (UXPopoverScanDetailedResultPageController *page :
         std::initializer_list<UXPopoverScanDetailedResultPageController *>{m_UserActions.get(), m_ThreatsDetected.get()}) {
        page->actionButton()->setEnabled(enabled);
        page->detailsButton()->setEnabled(enabled);
    }
}

// Picks the page for a scan that has ended. With no threats, or a failed start, the choice is made
// at once; otherwise it waits for the statistic, and the progress page stays up until the threats
// are sorted.
void UXPopoverScanPageController::processScanResult()
{
    makeResultPages();
    m_Neutralizing = false;
    updateScanResultTitle();
    // Every result button is off until a page is chosen; the branch or method that shows a page
    // enables that page's buttons.
    setResultButtonsEnabled(false);
    const auto scanner = this->scanner();
    const KRScanProcess::Ptr process = scanner ? scanner->process() : nullptr;
    // Drops the subscription of an earlier pass, as this method can run again for the same scan
    // from followUnknownEnd().
    m_ThreatStatSlot.clear();
    const auto stat = process ? process->threatStat() : nullptr;
    // A start that failed says why, whatever an earlier process had found.
    const bool startFailed = scanner && UXScanResult::startFailed(*scanner);
    if (!process || UXScanResult::figures(*scanner).detected == 0 || startFailed) {
        if (scanner)
            m_NoThreats->update(*scanner);
        m_NoThreats->doneButton()->setEnabled(true);
        showSubPage(*m_NoThreats);
        // A scan whose end the file checker never told may yet count the
        // threats it keeps for the scan's task, once it answers again.
        if (stat && process->isEndUnknown() && !startFailed)
            followUnknownEnd(process, stat);
        return;
    }
    // Threats are counted but there is no statistic to follow, so the summary is shown right away.
    if (!stat) {
        showScanResultView();
        return;
    }
    // The flags live on the heap because the callback is called many times and may be copied: all
    // copies then share one state, and a const lambda can still change it.
    auto shownUserActions = std::make_shared<bool>(false);
    auto shownSummary = std::make_shared<bool>(false);
    const std::weak_ptr<KRScanProcess> weakProcess = process;
    // The call runs only while both the statistic and this page exist. The process is captured
    // weakly, so the subscription does not keep it alive.
    m_ThreatStatSlot += stat->subscribe(KR::whileAlive(stat, KR::whileAlive(this, [weakProcess, shownUserActions,
                                                                                   shownSummary](
            const auto &self, const auto &stat) {
        if (*shownSummary) {
            // The summary follows what happens to the threats afterwards (acted
            // on elsewhere, failed), as long as it shows this scan.
            const auto scanner = self->scanner();
            if (scanner && !scanner->isBusy() && scanner->process() == weakProcess.lock() &&
                self->activeSubPageKey() == self->m_ThreatsDetected->uid())
                self->m_ThreatsDetected->update(*scanner);
            return;
        }
        // While any threat is still pending the final split is not known, and a page chosen now
        // could be the wrong one.
        if (!stat->pending().isEmpty())
            return;
        const auto scanner = self->scanner();
        const qint64 detected = scanner ? UXScanResult::figures(*scanner).detected : 0;
        if (!*shownUserActions) {
            // With 3 threats detected, 3 untreated ones bring up the page that offers to act. With
            // 1 untreated, 2 dealt with and none being neutralized, the summary comes at once. If
            // one is still being neutralized, neither page is shown until the next change.
            if (qint64(stat->notNeutralized().size()) == detected) {
                *shownUserActions = true;
                self->showUserActionView();
            } else if (stat->neutralizing().isEmpty()) {
                self->showScanResultView();
                *shownSummary = true;
                return;
            }
        } else if (scanner && self->activeSubPageKey() == self->m_UserActions->uid()) {
            // More of the scan's threats may come (a scan whose end was not told).
            self->m_UserActions->update(*scanner);
        }
        // After the user's request the summary comes once nothing is being neutralized, even if
        // some threats remain untreated. Without a request it comes only when none is untreated
        // either, which happens when they were all acted on elsewhere.
        if ((self->m_Neutralizing && stat->neutralizing().isEmpty()) ||
            (!self->m_Neutralizing && stat->notNeutralized().isEmpty() && stat->neutralizing().isEmpty())) {
            self->showScanResultView();
            *shownSummary = true;
        }
    })));
    // Statistics that never settle must not lock the page.
    const quint64 generation = m_ResultGeneration;
    // Back is opened only if no scan runs, the result is still the same one and the progress page
    // is still up. Once another page has been chosen, that page has buttons of its own.
    performAfterDelay(kResultTimeout, KRRunLoopCommonModes(), KR::whileAlive(this, [generation](const auto &self) {
        if (!self->m_Started && self->m_ResultGeneration == generation &&
            self->activeSubPageKey() == self->m_Progress->uid())
            self->setBackwardButtonEnabled(true);
    }));
}

// Watches the statistic while the page without threats is up. The new choice waits for a later
// turn because processScanResult() clears m_ThreatStatSlot, which holds the very subscription
// whose callback is running.
void UXPopoverScanPageController::followUnknownEnd(const KRScanProcess::Ptr &process,
                                                   const std::shared_ptr<KRScanProcessThreatStat> &stat)
{
    const quint64 generation = m_ResultGeneration;
    const std::weak_ptr<KRScanProcess> weakProcess = process;
    m_ThreatStatSlot += stat->subscribe(KR::whileAlive(this, [generation, weakProcess](const auto &self) {
        const auto scanner = self->scanner();
        // Ignores the change once another scan has started, the scanner has a different process or
        // the user has left the page without threats.
        if (!scanner || self->m_Started || self->m_ResultGeneration != generation ||
            scanner->process() != weakProcess.lock() || self->activeSubPageKey() != self->m_NoThreats->uid())
            return;
        if (UXScanResult::figures(*scanner).detected == 0) {
            self->m_NoThreats->update(*scanner);
            return;
        }
        // Threats came: the result is picked as for a scan that reported them,
        // on a later turn (not inside the statistic's call).
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(self, [generation](const auto &self) {
            // Tested again, as a new scan may have begun or the page may have changed between the
            // statistic's call and this turn.
            if (!self->m_Started && self->m_ResultGeneration == generation &&
                self->activeSubPageKey() == self->m_NoThreats->uid())
                self->processScanResult();
        }));
    }));
}

// Clears a note left by an earlier attempt and enables the buttons that processScanResult() had
// switched off.
void UXPopoverScanPageController::showUserActionView()
{
    makeResultPages();
    m_UserActions->setNote(QString());
    if (const auto scanner = this->scanner())
        m_UserActions->update(*scanner);
    m_UserActions->actionButton()->setEnabled(true);
    m_UserActions->detailsButton()->setEnabled(true);
    showSubPage(*m_UserActions);
}

void UXPopoverScanPageController::showScanResultView()
{
    makeResultPages();
    // Ends the wait for the neutralizing, so its timer finds the flag false and does not unlock
    // Back.
    m_Neutralizing = false;
    if (const auto scanner = this->scanner())
        m_ThreatsDetected->update(*scanner);
    m_ThreatsDetected->actionButton()->setEnabled(true);
    m_ThreatsDetected->detailsButton()->setEnabled(true);
    showSubPage(*m_ThreatsDetected);
}

void UXPopoverScanPageController::showSubPage(UXViewController &page)
{
    view();
    m_ContentView->setActiveViewKey(page.uid());
}

// Does not load the view, so callbacks can ask at any time; with no view or no active page the key
// is empty.
QString UXPopoverScanPageController::activeSubPageKey() const
{
    return m_ContentView ? m_ContentView->activeViewKey().value_or(QString()) : QString();
}

void UXPopoverScanPageController::reset()
{
    UXPopoverDashboardPage::reset();
    view();
    // A scan under way, even a paused one, keeps its page and title; only an idle page goes back
    // to the menu.
    if (m_Started)
        return;
    m_Started = m_Paused = m_Pending = false;
    m_RemainTime = -1;
    showSubPage(*m_Menu);
    // Progress and result titles were written over the Back button's text, so the page's own title
    // has to be put back.
    setTitle(pageTitle());
    setBackwardButtonEnabled(true);
}

// After this, changes of the scanner and of the statistic no longer reach the page. It is also
// called by the destructor.
void UXPopoverScanPageController::terminate()
{
    UXPopoverDashboardPage::terminate();
    m_ThreatStatSlot.clear();
    m_ScannerSlot.clear();
}

void UXPopoverScanPageController::backwardButtonPressed()
{
    setPopoverTransient(true);
    UXPopoverDashboardPage::backwardButtonPressed();
}

// Type 0 is a custom scan and the only one that uses paths; a type other than 0, 1 or 2 starts
// nothing. The progress page is only cleared here and comes up later, when the scanner reports
// that it is busy.
void UXPopoverScanPageController::startScan(unsigned type, const QSet<QString> &paths)
{
    m_Progress->reset();
    const auto scanner = this->scanner();
    if (!scanner)
        return;
    switch (type) {
    case 0:
        scanner->startCustomScan(paths);
        break;
    case 1:
        scanner->startFastScan();
        break;
    case 2:
        scanner->startFullScan();
        break;
    default:
        break;
    }
}

void UXPopoverScanPageController::startExpressScan()
{
    startScan(1, {});
    setPopoverTransient(true);
}

void UXPopoverScanPageController::startFullScan()
{
    startScan(2, {});
    setPopoverTransient(true);
}

void UXPopoverScanPageController::dropView(UXDropView &, const QSet<QString> &paths)
{
    startScan(0, paths);
    setPopoverTransient(true);
}

// Asks the scanner itself, not m_Paused, which holds only what was last reported. The button's
// title and colour follow with the scanner's next change.
void UXPopoverScanPageController::toggleScanPause()
{
    const auto scanner = this->scanner();
    if (!scanner)
        return;
    if (scanner->isPaused())
        scanner->resume();
    else
        scanner->pause();
}

// Only sends the request: the page changes once the scanner is no longer busy, and the title stays
// "Stopping…" until the process has finished.
void UXPopoverScanPageController::stopScan()
{
    if (const auto scanner = this->scanner())
        scanner->stop();
}

void UXPopoverScanPageController::closeAndShowDashboard()
{
    hidePopover();
    dashboardPage().show();
}

void UXPopoverScanPageController::doneButtonPressed()
{
    // Threats left are those the headline counts so: untreated, being
    // acted on, or failed.
    const auto scanner = this->scanner();
    // With no scanner or no threats left there is nothing to warn about, so the popover closes
    // without a sheet.
    if (!scanner || !UXScanResult::threatsLeft(UXScanResult::verdict(UXScanResult::figures(*scanner)))) {
        closeAndShowDashboard();
        return;
    }
    // Code 1 opens the scan's result in the application first; with any code the popover then
    // closes and goes back to the dashboard.
    dashboardPage().beginSheet(m_Warning->sheetView(), KR::whileAlive(this, [](const auto &self, long code) {
        if (code == 1)
            UXWorkspace::sharedWorkspace().openURL(QUrl(QStringLiteral("velka://scan-result")));
        self->closeAndShowDashboard();
    }));
}

void UXPopoverScanPageController::neutralizeButtonPressed()
{
    // Disabled before anything is sent, so a second click cannot make a second request while the
    // first is under way.
    m_UserActions->actionButton()->setEnabled(false);
    m_UserActions->detailsButton()->setEnabled(false);
    m_UserActions->setNote(QString());
    const quint64 generation = m_ResultGeneration;
    const auto core = m_Core.lock();
    const auto scanner = this->scanner();
    const KRScanProcess::Ptr process = scanner ? scanner->process() : nullptr;
    const auto stat = process ? process->threatStat() : nullptr;
    const auto registry = core ? core->currentScanRegistry() : nullptr;
    if (!registry || !stat) {
        // No file checker to ask: nothing is under way, so a change of the
        // records meanwhile ends nothing. Said on a later turn, as an answer
        // would come.
        m_Neutralizing = false;
        performAfterDelay(0, KR::whileAlive(this, [generation](const auto &self) {
            if (self->m_ResultGeneration == generation)
                self->neutralizeNotAvailable();
        }));
        return;
    }
    // Set before the registry is asked, because the statistic's callback reads it to decide when
    // the work is over, and a change may come as soon as the request is made.
    m_Neutralizing = true;
    // The records of this connection (the file checker may have come back since the scan).
    stat->followRegistry(registry);
    // Without a configuration, or with no action set stored in it, a default KRActionSet is sent.
    const KRActionSet actionSet =
        core->config() ? core->config()->scanSettings().actionSet().value_or(KRActionSet()) : KRActionSet();
    const auto &untreated = stat->notNeutralized();
    registry->performAction(KRActionNeutralize, actionSet, std::nullopt,
                            KRFileThreatSet(untreated.begin(), untreated.end()));
    // A file checker that never answers must not hold the page: Back leads away.
    performAfterDelay(kResultTimeout, KRRunLoopCommonModes(), KR::whileAlive(this, [generation](const auto &self) {
        // A summary shown meanwhile has cleared the flag and a new scan has raised the generation,
        // so Back opens only for the request that is still waiting.
        if (self->m_Neutralizing && self->m_ResultGeneration == generation)
            self->setBackwardButtonEnabled(true);
    }));
}

void UXPopoverScanPageController::neutralizeNotAvailable()
{
    // The call comes a turn after the click, so it says nothing if a request or a scan is under
    // way by then or another page is shown.
    if (m_Neutralizing || m_Started || activeSubPageKey() != m_UserActions->uid())
        return;
    m_UserActions->setNote(UXPopoverScanResultUserActionsPageController::notAvailableNote());
    m_UserActions->actionButton()->setEnabled(true);
    m_UserActions->detailsButton()->setEnabled(true);
    // updateScanResultTitle() had locked Back; opening it gives a way out when nothing can be
    // neutralized.
    setBackwardButtonEnabled(true);
}

void UXPopoverScanPageController::detailsButtonPressed()
{
    // Drops the subscription first, so a late change of the statistic cannot switch the result
    // page while the popover closes.
    m_ThreatStatSlot.clear();
    m_UserActions->actionButton()->setEnabled(false);
    m_ThreatsDetected->actionButton()->setEnabled(false);
    UXPopoverDashboardController *dashboard = &dashboardPage();
    // Though written first, this runs after closeAndShowDashboard(): the popover is hidden at once
    // and the details open after the delay, provided the page still exists.
    performAfterDelay(kDetailsDelay, KR::whileAlive(this, [dashboard](const auto &) {
        dashboard->showScanDetails();
    }));
    closeAndShowDashboard();
}
