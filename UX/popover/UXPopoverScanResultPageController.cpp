#include "UX/popover/UXPopoverScanResultPageController.h"

#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRScanProcess.h"
#include "KR/scan/KRScanProcessThreatStat.h"
#include "UX/buttons/UXButton.h"
#include "UX/application/UXScanner.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXErrorText.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/shared/NSError+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXImage.h"
#include "UX/toolkit/UXPropertyListView.h"
#include "UX/toolkit/UXSheetView.h"
#include "UX/toolkit/UXTableView.h"
#include "UX/toolkit/UXWorkspace.h"
#include "platform/KRAuthority.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace {

constexpr double kMargin = 20;
const QColor kSummaryColor(125, 125, 125);

enum SummaryRow { NeutralizedRow = 0, DetectedRow = 1, SkippedRow = 2, ScannedRow = 3 };

} // namespace

namespace UXScanResult {

bool startFailed(const UXScanner &scanner)
{
    const KRScanProcess::Ptr &process = scanner.process();
    return scanner.startError().has_value() || (process && process->isStartUnanswered());
}

QString startFailureReason(const UXScanner &scanner)
{
    if (const KRErrorOpt &error = scanner.startError())
        return startFailureReason(*error);
    const KRScanProcess::Ptr &process = scanner.process();
    if (process && process->isStartUnanswered())
        return UX::localizedString("The scanning service did not answer.");
    return QString();
}

Figures figures(const UXScanner &scanner)
{
    Figures figures;
    figures.notStarted = startFailed(scanner);
    const KRScanProcess::Ptr &process = scanner.process();
    if (!process)
        return figures;
    figures.detected = qint64(process->threatsCount());
    figures.processed = qint64(process->countProcessed());
    if (const auto stat = process->threatStat()) {
        figures.detected += qint64(stat->found().size());
        figures.neutralized = qint64(stat->neutralized().size());
        figures.anyErrors = !stat->errors().isEmpty();
    }
    // The user's stop and pause have pages of their own.
    if (process->isFinished() && process->isEndUnknown() && !scanner.isStopped() && !scanner.isPaused()) {
        figures.endUnknown = true;
        const KRErrorOpt &error = process->error();
        figures.serviceGone = !(error && error->is(KRIOErrorDomain, KRIOErrorTimedOut));
    }
    return figures;
}

Verdict verdict(const Figures &figures)
{
    if (figures.notStarted)
        return Verdict::NotStarted;
    if (figures.detected <= 0 && figures.endUnknown)
        return figures.serviceGone ? Verdict::EndNotRunning : Verdict::EndNotAnswered;
    if (figures.detected <= 0)
        return figures.processed > 0 ? Verdict::NoThreats : Verdict::NothingScanned;
    if (figures.anyErrors)
        return Verdict::NotAllNeutralized;
    return figures.neutralized >= figures.detected ? Verdict::AllNeutralized : Verdict::ThreatsLeft;
}

QString headline(Verdict verdict)
{
    switch (verdict) {
    case Verdict::NotStarted:
        return UX::localizedString("The scan could not be started.");
    case Verdict::NothingScanned:
        return UX::localizedString("Nothing was scanned");
    case Verdict::NoThreats:
        return UX::localizedString("No threats detected");
    case Verdict::AllNeutralized:
        return UX::localizedString("All threats are neutralized.");
    case Verdict::ThreatsLeft:
        return UX::localizedString("Threats detected.");
    case Verdict::NotAllNeutralized:
        return UX::localizedString("Threats detected.") + QStringLiteral("\n") +
               UX::localizedString("Not all detected threats are neutralized.");
    case Verdict::EndNotAnswered:
        return UX::localizedString("The scan's end is not known: the scanning service stopped answering.");
    case Verdict::EndNotRunning:
        return UX::localizedString("The scan's end is not known: the scanning service stopped.");
    }
    return QString();
}

QString imageName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::NotStarted:
    case Verdict::NothingScanned:
    case Verdict::EndNotAnswered:
    case Verdict::EndNotRunning:
        return QStringLiteral("nothing_scanned");
    case Verdict::NoThreats:
    case Verdict::AllNeutralized:
        return QStringLiteral("ok");
    case Verdict::ThreatsLeft:
    case Verdict::NotAllNeutralized:
        return QStringLiteral("threats_detected");
    }
    return QString();
}

bool threatsLeft(Verdict verdict)
{
    return verdict == Verdict::ThreatsLeft || verdict == Verdict::NotAllNeutralized;
}

QString startFailureReason(const KRError &error)
{
    if (error.is(KRPOSIXErrorDomain, KRErrorRightNotObtained)) {
        // The authority's answer, when the file checker's service passed it on.
        const QVariant status = error.userInfo().value(KRFileCheckAuthorityStatusKey);
        switch (status.isValid() ? status.toInt() : int(KRAuthorityDenied)) {
        case KRAuthorityUnavailable:
            return UX::localizedString("Velka's privileged agent is not answering.");
        case KRAuthorityCanceled:
            return UX::localizedString("The request for the administrator's permission was cancelled.");
        case KRAuthorityDenied:
        case KRAuthorityInteractionNotAllowed:
            return UX::localizedString("The administrator's permission was not given.");
        default:
            return UX::localizedString("The permission could not be checked.");
        }
    }
    if (error.is(KRIOErrorDomain, KRIOErrorTimedOut))
        return UX::localizedString("Velka's privileged agent is not answering.");
    if (error.is(KRPOSIXErrorDomain, KRErrorNotConnected))
        return UX::localizedString("Velka's scanning service is not running. Try again once it runs.");
    return UX::localizedErrorText(error);
}

qint64 skippedCount(qint64 skippedObjects, qint64 countTotal, qint64 countProcessed)
{
    if (skippedObjects > 0)
        return skippedObjects;
    if (countTotal < 0 || countProcessed < 0)
        return 0;
    return std::max<qint64>(0, countTotal - countProcessed);
}

} // namespace UXScanResult

// --- Base -----------------------------------------------------------------------

UXPopoverScanResultPageController::~UXPopoverScanResultPageController() = default;

QRectF UXPopoverScanResultPageController::buttonsFrame()
{
    return QRectF(kMargin, 16, UXPopoverLayout::kWidth - 2 * kMargin, 30);
}

namespace {

// A result page's root: the list of skipped objects goes with the page, when
// another sub-page replaces it and when the popover closes.
class ResultPageView final : public UXPopoverPageContentView
{
public:
    using UXPopoverPageContentView::UXPopoverPageContentView;

protected:
    void viewWillMoveToSuperview(UXView *newSuperview) override
    {
        if (!newSuperview)
            UXPopoverScanErrorsPanelController::sharedInstance().hide();
    }
    void viewDidDisappear() override { UXPopoverScanErrorsPanelController::sharedInstance().hide(); }
};

} // namespace

UXView *UXPopoverScanResultPageController::loadView()
{
    const QSizeF size = UXPopoverLayout::pageBodyFrame().size();
    auto *view = new ResultPageView(QRectF(QPointF(), size));
    m_ScanResultImage = new UXImage(QRectF(kMargin, size.height() - 20 - 64, 64, 64));
    m_ScanResultLabel = new UXLabel(QRectF(kMargin + 64 + 14, size.height() - 20 - 64, size.width() - 2 * kMargin - 78, 64));
    m_ScanResultView = new UXPropertyListView(QRectF(kMargin, 60, size.width() - 2 * kMargin, size.height() - 160));
    // Below the headline, where the summary would be.
    m_ReasonLabel = new UXLabel(QRectF(kMargin, size.height() - 20 - 64 - 16 - 60, size.width() - 2 * kMargin, 60));
    for (UXView *child :
         std::initializer_list<UXView *>{m_ScanResultImage, m_ScanResultLabel, m_ScanResultView, m_ReasonLabel})
        view->addSubview(child);
    return view;
}

void UXPopoverScanResultPageController::viewDidLoad()
{
    UXViewController::viewDidLoad();
    auto *skipped = new UXLittleButton(QRectF(0, 0, 16, 16));
    skipped->setImage(UX::uiImageNamed(QStringLiteral("dropdown_btn")));
    skipped->setAlternateImage(UX::uiImageNamed(QStringLiteral("dropdown_btn_hover")));
    skipped->setAction([this](UXControl &) { showSkipped(); });
    m_ShowSkippedButton = skipped;

    m_ScanResultLabel->setFont(UX::systemFontOfSize(14));
    m_ScanResultLabel->setColor(UX::velkaPopoverButtonTitleColor());
    m_ScanResultLabel->setAlignment(UXTextAlignmentLeft);
    m_ScanResultLabel->setHcenterAlignment(false);
    m_ScanResultLabel->setLineBreakMode(UXLineBreakByWordWrapping);

    m_ReasonLabel->setFont(UX::systemFontOfSize(14));
    m_ReasonLabel->setColor(kSummaryColor);
    m_ReasonLabel->setAlignment(UXTextAlignmentLeft);
    m_ReasonLabel->setHcenterAlignment(false);
    m_ReasonLabel->setLineBreakMode(UXLineBreakByWordWrapping);
    m_ReasonLabel->setPreferredMaxLayoutWidth(m_ReasonLabel->bounds().width());
    m_ReasonLabel->setHidden(true);

    m_ScanResultView->setKeyAlignment(UXTextAlignmentLeft);
    m_ScanResultView->setValueAlignment(UXTextAlignmentLeft);
    m_ScanResultView->setFont(UX::systemFontOfSize(14));
    m_ScanResultView->setColor(kSummaryColor);
    m_ScanResultView->addPropertyWithValue(QString(), UX::localizedString("Neutralized:"));
    m_ScanResultView->addPropertyWithValue(QString(), UX::localizedString("Threats detected:"));
    m_ScanResultView->addPropertyWithValue(QString(), UX::localizedString("Skipped:"), skipped);
    m_ScanResultView->addPropertyWithValue(QString(), UX::localizedString("Objects scanned:"));
    if (UXView *root = view())
        root->invertLayoutIfDirectionIsRightToLeft();
}

void UXPopoverScanResultPageController::setResultImage(const QString &name)
{
    m_ResultImageName = name;
    // The image view mirrors it in right to left: given as drawn.
    if (m_ScanResultImage)
        m_ScanResultImage->setImage(UX::imageNamed(name));
}

void UXPopoverScanResultPageController::update(const UXScanner &scanner)
{
    view();
    const KRScanProcess::Ptr process = scanner.process();
    // The headline, the picture and the counts come from the same figures:
    // "all neutralized" only when every detected threat is counted so.
    const UXScanResult::Figures figures = UXScanResult::figures(scanner);
    const UXScanResult::Verdict verdict = UXScanResult::verdict(figures);
    setResultImage(UXScanResult::imageName(verdict));
    m_ScanResultLabel->setTitle(UXScanResult::headline(verdict));
    const bool notStarted = verdict == UXScanResult::Verdict::NotStarted;
    m_ScanResultView->setHidden(notStarted || verdict == UXScanResult::Verdict::NothingScanned);
    m_ReasonLabel->setHidden(!notStarted);
    m_ReasonLabel->setTitle(notStarted ? UXScanResult::startFailureReason(scanner) : QString());

    m_ThreatsErrors.clear();
    const qint64 skippedObjects = process ? process->errors().size() : 0;
    if (process && skippedObjects > 0)
        m_ThreatsErrors = QList<KRFileThreatPtr>(process->errors().begin(), process->errors().end());
    if (m_ShowSkippedButton)
        m_ShowSkippedButton->setHidden(skippedObjects == 0);

    const qint64 total = process ? qint64(process->countTotal()) : 0;
    m_ScanResultView->replacePropertyAtIndex(NeutralizedRow, UX::localizedStringValue(figures.neutralized));
    m_ScanResultView->replacePropertyAtIndex(DetectedRow, UX::localizedStringValue(figures.detected));
    // A scan whose end is not known may have reached what it did not report:
    // only the objects it reported skipped count.
    m_ScanResultView->replacePropertyAtIndex(
        SkippedRow, UX::localizedStringValue(figures.endUnknown ? skippedObjects
                                                                : UXScanResult::skippedCount(skippedObjects, total,
                                                                                             figures.processed)));
    m_ScanResultView->replacePropertyAtIndex(
        ScannedRow, UX::localizedString("%1$@ from %2$@", {UX::localizedStringValue(figures.processed),
                                                           UX::localizedStringValue(total)}));
}

void UXPopoverScanResultPageController::showSkipped()
{
    UXPopoverScanErrorsPanelController::sharedInstance().show(m_ThreatsErrors);
}

// --- No threats -------------------------------------------------------------------

UXView *UXPopoverScanResultNoThreatsDetectedPageController::loadView()
{
    UXView *view = UXPopoverScanResultPageController::loadView();
    const QRectF buttons = buttonsFrame();
    m_DoneButton = new UXButton(QRectF(buttons.right() - 120, buttons.y(), 120, buttons.height()));
    view->addSubview(m_DoneButton);
    return view;
}

void UXPopoverScanResultNoThreatsDetectedPageController::viewDidLoad()
{
    UXPopoverScanResultPageController::viewDidLoad();
    m_DoneButton->setTitle(UX::localizedString("Done"));
    m_DoneButton->setStyle(UXButtonStyleGreen);
}

// --- Detailed ---------------------------------------------------------------------

UXView *UXPopoverScanDetailedResultPageController::loadView()
{
    UXView *view = UXPopoverScanResultPageController::loadView();
    const QRectF buttons = buttonsFrame();
    m_DetailsButton = new UXButton(QRectF(buttons.x(), buttons.y(), 120, buttons.height()));
    m_ActionButton = new UXButton(QRectF(buttons.right() - 120, buttons.y(), 120, buttons.height()));
    view->addSubview(m_DetailsButton);
    view->addSubview(m_ActionButton);
    return view;
}

void UXPopoverScanDetailedResultPageController::viewDidLoad()
{
    UXPopoverScanResultPageController::viewDidLoad();
    m_DetailsButton->setTitle(UX::localizedString("Details…"));
}

void UXPopoverScanResultThreatsDetectedPageController::viewDidLoad()
{
    UXPopoverScanDetailedResultPageController::viewDidLoad();
    actionButton()->setTitle(UX::localizedString("Done"));
    actionButton()->setStyle(UXButtonStyleGreen);
}

// --- User actions -----------------------------------------------------------------

UXView *UXPopoverScanResultUserActionsPageController::loadView()
{
    UXView *view = UXPopoverScanDetailedResultPageController::loadView();
    const double width = UXPopoverLayout::kWidth - 2 * kMargin;
    m_TextLabel = new UXLabel(QRectF(kMargin, 110, width, 60));
    view->addSubview(m_TextLabel);
    return view;
}

void UXPopoverScanResultUserActionsPageController::viewDidLoad()
{
    UXPopoverScanDetailedResultPageController::viewDidLoad();
    scanResultLabel()->setTitle(UX::localizedString("Threats detected."));
    setResultImage(QStringLiteral("threats_detected"));
    setNote(QString());
    QColor color = kSummaryColor;
    color.setAlpha(217);
    m_TextLabel->setColor(color);
    m_TextLabel->setFont(UX::systemFontOfSize(14));
    m_TextLabel->setAlignment(UXTextAlignmentLeft);
    m_TextLabel->setHcenterAlignment(false);
    m_TextLabel->setLineBreakMode(UXLineBreakByWordWrapping);
    m_TextLabel->setPreferredMaxLayoutWidth(m_TextLabel->bounds().width());
    scanResultView()->removeAllProperties();
    scanResultView()->addPropertyWithValue(QStringLiteral("0"), UX::localizedString("Threats detected:"));
    actionButton()->setTitle(UX::localizedString("Neutralize"));
    actionButton()->setStyle(UXButtonStyleRed);
}

void UXPopoverScanResultUserActionsPageController::setNote(const QString &note)
{
    if (!m_TextLabel)
        view();
    m_Note = note;
    m_TextLabel->setTitle(note.isEmpty() ? UX::localizedString(
                                               "It is highly recommended to neutralize\nall detected threats immediately.")
                                         : note);
}

QString UXPopoverScanResultUserActionsPageController::notAvailableNote()
{
    return UX::localizedString(
        "The threats were not neutralized: Velka's scanning service is not running. Try again once it runs.");
}

void UXPopoverScanResultUserActionsPageController::update(const UXScanner &scanner)
{
    view();
    scanResultView()->replacePropertyAtIndex(0, UX::localizedStringValue(UXScanResult::figures(scanner).detected));
}

// --- Warning sheet ----------------------------------------------------------------

UXSheetView *UXPopoverScanResultWarningController::sheetView()
{
    return static_cast<UXSheetView *>(view());
}

UXView *UXPopoverScanResultWarningController::loadView()
{
    const QSizeF size = UXPopoverLayout::pageSize();
    auto *sheet = new UXSheetView(QRectF(QPointF(), size));
    auto *icon = new UXImage(QRectF(kMargin, size.height() - 90, 48, 48));
    icon->setImage(UX::imageNamed(QStringLiteral("warning_white")));
    m_WarningLabel = new UXLabel(QRectF(kMargin + 60, size.height() - 100, size.width() - 2 * kMargin - 60, 60));
    m_WarningMessage = new UXLabel(QRectF(kMargin, 90, size.width() - 2 * kMargin, size.height() - 200));
    m_CloseButton = new UXButton(QRectF(kMargin, 30, 120, 30));
    m_DetailsButton = new UXButton(QRectF(size.width() - kMargin - 120, 30, 120, 30));
    for (UXView *child : std::initializer_list<UXView *>{icon, m_WarningLabel, m_WarningMessage, m_CloseButton,
                                                          m_DetailsButton})
        sheet->addSubview(child);
    sheet->invertLayoutIfDirectionIsRightToLeft();
    return sheet;
}

void UXPopoverScanResultWarningController::viewDidLoad()
{
    UXViewController::viewDidLoad();
    m_WarningLabel->setTitle(UX::localizedString("Not all threats have been neutralized"));
    m_WarningLabel->setFont(UX::systemFontOfSize(16));
    m_WarningMessage->setTitle(UX::localizedString(
        "Computer security might be at risk. It is highly recommended that you neutralize all detected threats. "
        "Click Details for more information. Click close to continue."));
    m_WarningMessage->setFont(UX::systemFontOfSize(14));
    for (UXLabel *label : {m_WarningLabel.data(), m_WarningMessage.data()}) {
        label->setColor(Qt::white);
        label->setHcenterAlignment(false);
        label->setAlignment(UXTextAlignmentLeft);
        label->setLineBreakMode(UXLineBreakByWordWrapping);
    }
    m_WarningMessage->setPreferredMaxLayoutWidth(286);
    m_CloseButton->setTitle(UX::localizedString("Close"));
    m_CloseButton->setKeyEquivalent(UXKeyEquivalentEscape);
    m_DetailsButton->setTitle(UX::localizedString("Details…"));
    m_DetailsButton->setStyle(UXButtonStyleGreen);
    m_DetailsButton->setKeyEquivalent(UXKeyEquivalentReturn);
    m_CloseButton->setAction([this](UXControl &) { closeButtonPressed(); });
    m_DetailsButton->setAction([this](UXControl &) { detailsButtonPressed(); });
}

void UXPopoverScanResultWarningController::closeButtonPressed()
{
    if (const auto parent = sheetView()->sheetParent())
        parent->endSheetWithReturnCode(0);
}

void UXPopoverScanResultWarningController::detailsButtonPressed()
{
    if (const auto parent = sheetView()->sheetParent())
        parent->endSheetWithReturnCode(1);
}

// --- Errors panel -----------------------------------------------------------------

namespace {

class ErrorsModel final : public QAbstractTableModel
{
public:
    explicit ErrorsModel(const QList<KRFileThreatPtr> *errors) : m_Errors(errors) {}
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_Errors->size()); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_Errors->size())
            return QVariant();
        const KRFileThreatPtr &record = m_Errors->at(index.row());
        const QString path = record->path().value_or(QString());
        if (index.column() == 1)
            return role == Qt::DisplayRole ? QVariant(UXPopoverScanErrorsPanelController::skipReason(record->error()))
                                           : QVariant();
        if (role == Qt::DisplayRole)
            return path;
        if (role == Qt::DecorationRole)
            return UXWorkspace::sharedWorkspace().iconForFile(path, QSizeF(16, 16));
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        return section == 0 ? UX::localizedString("Object") : UX::localizedString("Reason");
    }
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    const QList<KRFileThreatPtr> *m_Errors;
};

} // namespace

UXPopoverScanErrorsPanelController &UXPopoverScanErrorsPanelController::sharedInstance()
{
    static auto *instance = new UXPopoverScanErrorsPanelController();
    return *instance;
}

UXPopoverScanErrorsPanelController::UXPopoverScanErrorsPanelController()
    : m_Model(std::make_unique<ErrorsModel>(&m_Errors))
{
}

UXPopoverScanErrorsPanelController::~UXPopoverScanErrorsPanelController()
{
    delete m_Panel.data();
}

QString UXPopoverScanErrorsPanelController::skipReason(const KRErrorOpt &error)
{
    // No error recorded reads as a read error, as an unknown code does.
    return error ? UX::localizedScanSkipReason(*error) : UX::localizedString("Read error");
}

void UXPopoverScanErrorsPanelController::show(const QList<KRFileThreatPtr> &errors)
{
    m_Errors = errors;
    static_cast<ErrorsModel *>(m_Model.get())->reload();
    if (!m_Panel) {
        m_Panel = new UXBaseWindow(QRectF(200, 200, 520, 300), UXWindowStyleMaskTitled | UXWindowStyleMaskClosable |
                                                                   UXWindowStyleMaskUtilityWindow);
        m_Panel->setWindowTitle(UX::localizedString("Skipped objects"));
        m_Panel->setClosesOnEscape(true);
        auto *table = new UXTableView(QRectF(0, 0, 520, 300));
        table->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
        table->setModel(m_Model.get());
        // The paths take most of the width; the reasons are short.
        table->tableView()->setColumnWidth(0, 340);
        table->tableView()->horizontalHeader()->setStretchLastSection(true);
        m_Panel->contentView()->addSubview(table);
        m_Panel->center();
    }
    m_Panel->setLevel(UXPopUpMenuWindowLevel);
    m_Panel->constrainToVisibleScreen();
    m_Panel->makeKeyAndOrderFront();
}

void UXPopoverScanErrorsPanelController::hide()
{
    if (m_Panel)
        m_Panel->close();
}

bool UXPopoverScanErrorsPanelController::isShown() const
{
    return m_Panel && m_Panel->isVisible();
}
