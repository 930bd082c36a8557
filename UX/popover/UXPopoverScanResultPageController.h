// The scan page's result sub-pages, shown when a scan ends: a picture, a
// headline and a summary of the scan (neutralised, detected, skipped and
// scanned objects), with the buttons the scan page wires.
//
//   UXPopoverScanResultNoThreatsDetectedPageController   Done
//   UXPopoverScanResultUserActionsPageController         Neutralize, Details… (every threat waits;
//                                                        a note says why when Neutralize could not act)
//   UXPopoverScanResultThreatsDetectedPageController     Done, Details…        (the final summary)
//
//   page->update(*scanner);          // filled from the scanner's process
//
// Summary rows (row 0 drawn lowest): 0 "Neutralized:", 1 "Threats
// detected:", 2 "Skipped:" with a drop-down button listing the skipped
// objects (UXPopoverScanErrorsPanelController), 3 "Objects scanned:".
// Skipped is the number of skipped objects when there are any, else the
// files the scan did not reach (total less processed, never below 0); the
// drop-down shows only with skipped objects. A scan that scanned nothing
// and reported no threat (stopped while it was being prepared) says so,
// beside a neutral picture and without the summary: its zeros would read as
// a clean result. A scan that could not be started (the scanner's
// startError(), or no answer of the file checker in time) says so and why
// in place of the summary. A scan whose end
// the file checker never told (its connection lost or broken) and that
// counts no threat says its end is not known and why, with the summary.
//
// UXPopoverScanResultWarningController is the sheet shown when the user
// leaves with threats not neutralised: Close ends it with 0, Details with
// 1. Main thread only.
#pragma once

#include "KR/scan/KRFileThreat.h"
#include "UX/toolkit/UXViewController.h"
#include "UX/buttons/UXButton.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXImage.h"
#include "UX/toolkit/UXPropertyListView.h"

#include <QPointer>

class QAbstractTableModel;
class UXBaseWindow;
class UXButton;
class UXImage;
class UXLabel;
class UXLittleButton;
class UXPropertyListView;
class UXScanner;
class UXSheetView;
class UXTableView;

namespace UXScanResult {

// What the result pages say of a scan, from its figures.
struct Figures
{
    qint64 detected = 0;    // threats the scan reported, and those of its task it could not report
    qint64 neutralized = 0; // of them, in their final state
    bool anyErrors = false; // an action on one of them failed
    qint64 processed = 0;   // objects scanned
    bool notStarted = false; // the scanner's last start started no scan (startFailed())
    // The scan ended without the file checker's word on its end (its
    // connection lost or broken; not stopped or paused by the user), and
    // whether the file checker had stopped answering or was gone.
    bool endUnknown = false;
    bool serviceGone = false;
};

// Of the scanner's current process and its threat statistics; all 0 without
// one. A scan that ended with its connection counts the threats the file
// checker keeps for its task too (KRScanProcessThreatStat::found()).
Figures figures(const UXScanner &scanner);

enum class Verdict {
    NotStarted,        // the scan could not be started
    NothingScanned,    // no object scanned and no threat: no verdict at all
    NoThreats,         // objects scanned, none a threat
    AllNeutralized,    // every detected threat neutralised, none failed
    ThreatsLeft,       // some not (yet) neutralised
    NotAllNeutralized, // an action on one failed
    EndNotAnswered,    // no threat counted, and the file checker stopped answering before the scan's end
    EndNotRunning,     // no threat counted, and the file checker went away before the scan's end
};

// "All threats are neutralized." only when every detected threat is
// neutralised; "No threats detected" only when something was scanned and
// the file checker said the scan ended.
Verdict verdict(const Figures &figures);
QString headline(Verdict verdict);
// The picture beside the headline: a check only where nothing is left to do.
QString imageName(Verdict verdict);
// Whether leaving the result asks about the threats first.
bool threatsLeft(Verdict verdict);
// Why a scan could not be started (UXScanner::startError()), in words.
QString startFailureReason(const KRError &error);
// Whether the scanner's last start started no scan: it failed
// (startError()), or the file checker did not accept the scan within the
// start's limit (KRScanProcess::isStartUnanswered()).
bool startFailed(const UXScanner &scanner);
// Why, in words; empty when it did start.
QString startFailureReason(const UXScanner &scanner);
// Objects the scan skipped: the skipped ones when there are any, else the
// files it did not reach (never below 0; 0 when a count is not known).
qint64 skippedCount(qint64 skippedObjects, qint64 countTotal, qint64 countProcessed);

} // namespace UXScanResult

class UXPopoverScanResultPageController : public UXViewController
{
public:
    using UXViewController::UXViewController;
    ~UXPopoverScanResultPageController() override;

    virtual void update(const UXScanner &scanner);

    QString resultImageName() const { return m_ResultImageName; }
    UXImage *scanResultImage() const { return m_ScanResultImage; }
    UXLabel *scanResultLabel() const { return m_ScanResultLabel; }
    // Why the scan could not be started; hidden otherwise.
    UXLabel *reasonLabel() const { return m_ReasonLabel; }
    UXPropertyListView *scanResultView() const { return m_ScanResultView; }
    UXLittleButton *showSkippedButton() const { return m_ShowSkippedButton; }
    const QList<KRFileThreatPtr> &threatsErrors() const { return m_ThreatsErrors; }

    // The drop-down's action: the panel of skipped objects.
    void showSkipped();

protected:
    UXView *loadView() override;
    void viewDidLoad() override;
    void setResultImage(const QString &name);
    // The room below the summary for the buttons.
    static QRectF buttonsFrame();

private:
    QString m_ResultImageName;
    QPointer<UXImage> m_ScanResultImage;
    QPointer<UXLabel> m_ScanResultLabel;
    QPointer<UXLabel> m_ReasonLabel;
    QPointer<UXPropertyListView> m_ScanResultView;
    QPointer<UXLittleButton> m_ShowSkippedButton;
    QList<KRFileThreatPtr> m_ThreatsErrors;
};

class UXPopoverScanResultNoThreatsDetectedPageController : public UXPopoverScanResultPageController
{
public:
    using UXPopoverScanResultPageController::UXPopoverScanResultPageController;
    UXButton *doneButton() const { return m_DoneButton; }

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<UXButton> m_DoneButton;
};

class UXPopoverScanDetailedResultPageController : public UXPopoverScanResultPageController
{
public:
    using UXPopoverScanResultPageController::UXPopoverScanResultPageController;
    UXButton *actionButton() const { return m_ActionButton; }
    UXButton *detailsButton() const { return m_DetailsButton; }

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<UXButton> m_ActionButton;
    QPointer<UXButton> m_DetailsButton;
};

class UXPopoverScanResultThreatsDetectedPageController final : public UXPopoverScanDetailedResultPageController
{
public:
    using UXPopoverScanDetailedResultPageController::UXPopoverScanDetailedResultPageController;

protected:
    void viewDidLoad() override;
};

class UXPopoverScanResultUserActionsPageController final : public UXPopoverScanDetailedResultPageController
{
public:
    using UXPopoverScanDetailedResultPageController::UXPopoverScanDetailedResultPageController;
    // Only the number of threats the scan reported.
    void update(const UXScanner &scanner) override;
    UXLabel *textLabel() const { return m_TextLabel; }
    // Says why the threats are still there in place of the advice to
    // neutralise them (empty: the advice again).
    void setNote(const QString &note);
    const QString &note() const { return m_Note; }
    // The note when Neutralize found no file checker to ask.
    static QString notAvailableNote();

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<UXLabel> m_TextLabel;
    QString m_Note;
};

class UXPopoverScanResultWarningController final : public UXViewController
{
public:
    using UXViewController::UXViewController;
    UXSheetView *sheetView();
    UXButton *closeButton() const { return m_CloseButton; }
    UXButton *detailsButton() const { return m_DetailsButton; }
    void closeButtonPressed();
    void detailsButtonPressed();

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<UXLabel> m_WarningLabel;
    QPointer<UXLabel> m_WarningMessage;
    QPointer<UXButton> m_CloseButton;
    QPointer<UXButton> m_DetailsButton;
};

// The floating panel (level 101) that lists a scan's skipped objects with
// their icons, paths and the reason each was skipped (UX::localizedScanSkipReason).
// One for the process; it goes when the result page that showed it leaves
// the screen (another sub-page, or the popover closes).
class UXPopoverScanErrorsPanelController
{
public:
    static UXPopoverScanErrorsPanelController &sharedInstance();
    ~UXPopoverScanErrorsPanelController();

    void show(const QList<KRFileThreatPtr> &errors);
    void hide();
    bool isShown() const;
    int numberOfRows() const { return int(m_Errors.size()); }
    UXBaseWindow *panel() const { return m_Panel; }

    // The reason shown for a skipped object's error.
    static QString skipReason(const KRErrorOpt &error);

private:
    UXPopoverScanErrorsPanelController();

    QPointer<UXBaseWindow> m_Panel;
    std::unique_ptr<QAbstractTableModel> m_Model;
    QList<KRFileThreatPtr> m_Errors;
};
