// UXPopoverScanPageController: the popover page of "Scan Your Mac". From
// its menu the user starts an express, a full or a custom scan (files
// dropped or chosen); while a scan runs the progress sub-page shows the
// ring, the counts and Pause/Stop, and the page title (the Back button's)
// the kind of scan with the time left; when it ends, a result sub-page
// (UXPopoverScanResultPageController.h) with Done, Neutralize or Details.
//
//   m_Scan = std::make_shared<UXPopoverScanPageController>(
//       QStringLiteral("PopoverScanView"), QString(), dashboard, core);
//   m_Scan->reset();                   // the menu, unless a scan runs
//
// Everything shown follows the core's scanner, so a scan started elsewhere
// (a drop on the status item, files opened with the program) shows the
// same way. When a scan ends with threats, the page waits for the scan's
// threat statistics to settle before it picks the result page: every
// threat still untreated → the user-action page (Neutralize); otherwise the
// final summary, whose headline and counts then follow the threats' states
// (acted on elsewhere, failed) while it shows. If they do not settle within
// kResultTimeout, Back becomes usable so the page never locks; the same
// after Neutralize while the file checker does not answer. Neutralize
// without a file checker says so on the user-action page, which stays
// usable; a file checker back since the scan is asked with its own records
// (the scan's statistic follows its registry). A scan whose end the file
// checker never told (its connection lost or broken) counts the threats the
// file checker keeps for its task, as they come, and its page moves on from
// saying the end is not known to the threats' pages. A scan as the
// administrator prepares (Stop usable) while the right and the agent's
// token are asked for; one that could not start says so and why, never
// "complete" nor "nothing scanned", and one the file checker did not
// accept in time says it did not start. A stop the file checker leaves
// unanswered shows the scan running again, with a note under the ring and
// Stop usable. Done asks
// first (the warning sheet) whenever the headline does not say every
// detected threat is neutralised: some untreated, being acted on or
// failed. A new scan's ring starts empty. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/buttons/UXDropView.h"
#include "UX/popover/UXPopoverDashboardPage.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXScanProgressIndicator.h"

#include <QPointer>

#include <cmath>
#include <memory>

class KRScanProcess;
class KRScanProcessThreatStat;
class UXButton;
class UXCore;
class UXPopoverButton;
class UXPopoverContentView;
class UXPopoverScanResultNoThreatsDetectedPageController;
class UXPopoverScanResultThreatsDetectedPageController;
class UXPopoverScanResultUserActionsPageController;
class UXPopoverScanResultWarningController;
class UXScanProgressIndicator;
class UXScanner;

namespace UXScanTitle {

// The remaining-time part (with its leading space) or empty when there is
// no estimate (0, negative, not a number).
QString remainingTime(double remainTime);
// The page title while a scan is started (type 0 custom, 1 express, 2 full).
QString progressTitle(bool paused, bool pending, unsigned type, double remainTime);
// The title once it has ended (or its start failed: notStarted); a stop
// the file checker has not confirmed yet reads as under way.
QString resultTitle(bool stopped, bool interrupted = false, bool notStarted = false, bool stopConfirmed = true);
// Whether the scanner's process has ended (none: nothing to confirm).
bool isStopConfirmed(const UXScanner &scanner);
// Whether the scan ended before its end: it finished with an error other
// than success (the file checker went away, refused it or failed it), not
// stopped by the user.
bool isInterrupted(const UXScanner &scanner);

} // namespace UXScanTitle

// The menu: Express Scan, Full Scan and the drop area.
class UXPopoverScanMenuPageController final : public UXViewController
{
public:
    using UXViewController::UXViewController;
    UXPopoverButton *expressScanButton() const { return m_ExpressScanButton; }
    UXPopoverButton *fullScanButton() const { return m_FullScanButton; }
    UXDropView *customScanDropView() const { return m_CustomScanDropView; }

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<UXPopoverButton> m_ExpressScanButton;
    QPointer<UXPopoverButton> m_FullScanButton;
    QPointer<UXDropView> m_CustomScanDropView;
};

// The running scan: the ring with the counts, Pause/Resume and Stop.
class UXPopoverScanProgressPageController final : public UXViewController
{
public:
    using UXViewController::UXViewController;
    UXScanProgressIndicator *progressIndicator() const { return m_ProgressIndicator; }
    UXButton *pauseButton() const { return m_PauseButton; }
    UXButton *stopButton() const { return m_StopButton; }
    UXLabel *noteLabel() const { return m_NoteLabel; }
    // The note under the ring now: empty when none shows.
    QString note() const;
    static QString stopNotConfirmedNote();

    void update(const UXScanner &scanner);
    // Nothing started, no counts, the ring empty at once.
    void reset();
    // "%1$@ from %2$@ files", or empty while a count is not known (-1).
    static QString progressTitle(qint64 countProcessed, qint64 countTotal);

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    void setStarted(bool started);
    void setPaused(bool paused, bool byBattery);
    void setPending(bool pending);
    void setCountTotal(qint64 count);
    void setCountProcessed(qint64 count);
    void updateProgress();
    void setNote(const QString &note);

    QPointer<UXScanProgressIndicator> m_ProgressIndicator;
    QPointer<UXLabel> m_NoteLabel;
    QPointer<UXButton> m_PauseButton;
    QPointer<UXButton> m_StopButton;
    bool m_Started = false;
    bool m_Paused = false;
    bool m_PausedByBattery = false;
    bool m_Pending = false;
    qint64 m_CountTotal = -1;
    qint64 m_CountProcessed = -1;
    std::weak_ptr<KRScanProcess> m_ShownProcess;
};

class UXPopoverScanPageController final : public UXPopoverDashboardPage, public UXDropViewDelegate
{
public:
    // Back becomes usable this long after a scan ended if its result is not known.
    static constexpr double kResultTimeout = 10;
    static constexpr double kDetailsDelay = 0.5;

    UXPopoverScanPageController(QString nibName, QString nibBundleName, UXPopoverDashboardController &dashboard,
                                std::shared_ptr<UXCore> core);
    ~UXPopoverScanPageController() override;

    QString pageTitle() const override;
    void reset() override;
    void terminate() override;
    void backwardButtonPressed() override;

    bool isStarted() const { return m_Started; }
    bool isPaused() const { return m_Paused; }
    bool isPending() const { return m_Pending; }
    unsigned type() const { return m_Type; }
    double remainTime() const { return m_RemainTime; }
    // The Back button's title now.
    QString title() const;
    // The sub-page shown now (by uid).
    QString activeSubPageKey() const;

    const std::shared_ptr<UXPopoverScanMenuPageController> &menuController() const { return m_Menu; }
    const std::shared_ptr<UXPopoverScanProgressPageController> &progressController() const { return m_Progress; }
    const std::shared_ptr<UXPopoverScanResultNoThreatsDetectedPageController> &noThreatsController() const
    {
        return m_NoThreats;
    }
    const std::shared_ptr<UXPopoverScanResultThreatsDetectedPageController> &threatsDetectedController() const
    {
        return m_ThreatsDetected;
    }
    const std::shared_ptr<UXPopoverScanResultUserActionsPageController> &userActionsController() const
    {
        return m_UserActions;
    }
    const std::shared_ptr<UXPopoverScanResultWarningController> &warningController() const { return m_Warning; }

    // Actions.
    void startExpressScan();
    void startFullScan();
    void stopScan();
    void toggleScanPause();
    void doneButtonPressed();
    void neutralizeButtonPressed();
    void detailsButtonPressed();
    // Shows a sub-page as it is (the gallery's pictures of each one).
    void showSubPageForGallery(UXViewController &page) { showSubPage(page); }

    // UXDropViewDelegate: a custom scan of the paths.
    void dropView(UXDropView &dropView, const QSet<QString> &paths) override;

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<UXScanner> scanner() const { return m_Scanner.lock(); }
    void scannerChanged();
    void setType(unsigned type);
    void setStarted(bool started);
    void setPaused(bool paused);
    void setPending(bool pending);
    void setRemainTime(double remainTime);
    void startScan(unsigned type, const QSet<QString> &paths);
    void processScanResult();
    // A scan that ended with its file checker's connection and counts no
    // threat: its page follows the statistic, and moves on to the threats'
    // pages once the file checker's records of the scan's task come.
    void followUnknownEnd(const std::shared_ptr<KRScanProcess> &process,
                          const std::shared_ptr<KRScanProcessThreatStat> &stat);
    void showUserActionView();
    // Neutralize found no file checker: the user-action page says so and
    // stays usable (Neutralize again, Details, Back).
    void neutralizeNotAvailable();
    void showScanResultView();
    void showSubPage(UXViewController &page);
    void updateScanProgressTitle();
    void updateScanResultTitle();
    void setTitle(const QString &title);
    void closeAndShowDashboard();
    // Stores the result pages and wires their buttons, once.
    void makeResultPages();
    // A button's action calling the member while this page lives.
    std::function<void(UXControl &)> buttonAction(void (UXPopoverScanPageController::*member)());
    void setResultButtonsEnabled(bool enabled);

    std::weak_ptr<UXCore> m_Core;
    std::weak_ptr<UXScanner> m_Scanner;
    std::shared_ptr<UXPopoverScanMenuPageController> m_Menu;
    std::shared_ptr<UXPopoverScanProgressPageController> m_Progress;
    std::shared_ptr<UXPopoverScanResultNoThreatsDetectedPageController> m_NoThreats;
    std::shared_ptr<UXPopoverScanResultThreatsDetectedPageController> m_ThreatsDetected;
    bool m_ResultPagesMade = false;
    std::shared_ptr<UXPopoverScanResultUserActionsPageController> m_UserActions;
    std::shared_ptr<UXPopoverScanResultWarningController> m_Warning;
    QPointer<UXPopoverContentView> m_ContentView;
    KRSubscriptions m_ScannerSlot;
    KRSubscriptions m_ThreatStatSlot;
    quint64 m_ResultGeneration = 0; // one per ended scan: an old time-out does nothing
    bool m_Neutralizing = false;
    bool m_Started = false;
    bool m_Paused = false;
    bool m_Pending = false;
    unsigned m_Type = 0;
    double m_RemainTime = -1;
};
