/*
 * Builds and runs the sheets that edit advanced scan settings, a plain one and an extended one
 * with two more rows and a box that switches the time-out. The expected order is to fill the sheet
 * with setScannerSettings(), and the extended one also with setConfig(), then open it with
 * beginSheetForWindow(). While it is open, the text field and the stepper feed m_TimeoutValue, the
 * time-out that is finally kept. ok() and cancel() merely end the session with a code, and the
 * completion set up at opening turns the controls into a KRScanSettings or into nothing. The
 * extended sheet writes its two extra boxes straight to the config model.
 */
#include "UX/preferences/pages/UXAdditionalScannerPreferencesSheetController.h"

#include "base/KRWhileAlive.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/toolkit/UXPreferencesSheetBackgroundView.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"

#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kWidth = 400;
constexpr double kBaseHeight = 188;

UXCheckBox *sheetCheckBox(const QRectF &frame, const QString &title)
{
    auto *box = UX::makePreferencesCheckBox(frame, title);
    QFont font = UX::systemFontOfSize(12);
    box->setFont(font);
    return box;
}

} // namespace

UXAdditionalScannerPreferencesSheetController::UXAdditionalScannerPreferencesSheetController()
{
    // During this constructor virtual calls reach the base versions, so extraHeight() is 0 and no
    // extra rows are built. A subclass with rows of its own therefore uses the Unbuilt constructor
    // and calls build() from its own body.
    build(false);
}

UXAdditionalScannerPreferencesSheetController::UXAdditionalScannerPreferencesSheetController(Unbuilt) {}

UXAdditionalScannerPreferencesSheetController::~UXAdditionalScannerPreferencesSheetController()
{
    delete m_SheetWindow;
}

void UXAdditionalScannerPreferencesSheetController::build(bool timeoutBoxShown)
{
    const QSizeF size(kWidth, kBaseHeight + extraHeight());
    m_SheetWindow = new UXBaseWindow(QRectF(QPointF(0, 0), size), UXWindowStyleMaskBorderless);
    m_SheetWindow->setBackgroundColor(UX::velkaSheetWindowBackgroundColor());
    auto *content = new UXPreferencesSheetBackgroundView(QRectF(QPointF(0, 0), size));
    m_SheetWindow->setContentView(content);

    // Y grows upward and top is the upper edge of the next row. The extra height is added to the
    // window and taken off again after the extra rows, so the common rows keep their place above
    // the buttons: 188 - 20 = 168 in the plain sheet, 244 - 20 - 56 = 168 in the extended one.
    double top = size.height() - 20;
    buildExtraRows(*content, top);
    top -= extraHeight();
    auto *archives = sheetCheckBox(QRectF(20, top - 20, 360, 20), UX::localizedString("Scan archives"));
    content->addSubview(archives);
    m_ArchivesCheckbox = archives;
    auto *emails = sheetCheckBox(QRectF(20, top - 48, 360, 20), UX::localizedString("Scan mail files"));
    content->addSubview(emails);
    m_EmailsCheckbox = emails;

    // The time-out: a box (the scanner's sheet) or a plain title.
    const QString timeoutTitle = UX::localizedString("Scan time-out per file (seconds):");
    auto *timeoutBox = sheetCheckBox(QRectF(20, top - 82, 250, 22), timeoutTitle);
    // Set in both variants, as setScannerSettings() and the completion use the box without asking
    // whether it is shown.
    m_TimeoutCheckbox = timeoutBox;
    if (timeoutBoxShown) {
        content->addSubview(timeoutBox);
        timeoutBox->setAction([this](UXControl &) {
            // The base has no scanTimeoutChecked(). The cast is made at the click, when the
            // subclass is fully constructed, and not while build() runs.
            if (auto *gui = dynamic_cast<UXAdditionalGUIScannerPreferencesSheetController *>(this))
                gui->scanTimeoutChecked();
        });
    } else {
        auto *label = UX::makePreferencesLabel(QRectF(20, top - 82, 250, 22), timeoutTitle);
        label->setFont(UX::systemFontOfSize(12));
        content->addSubview(label);
        // The hidden box is not added as a subview, so it is given the content view as its parent
        // to be freed with it.
        timeoutBox->setParent(content);
        timeoutBox->setHidden(true);
    }
    auto *field = new UXTextField(QRectF(276, top - 82, 80, 22));
    field->setFormatter(UX::makeRangeFormatter(kMinimumTimeout, kMaximumTimeout, field));
    field->setDelegate(this);
    content->addSubview(field);
    m_TimeoutField = field;
    auto *stepper = new UXStepper(QRectF(358, top - 82, 15, 22));
    stepper->setMinValue(kMinimumTimeout);
    stepper->setMaxValue(kMaximumTimeout);
    stepper->setAction([this](UXControl &) {
        // The stepper leads here: its value is kept first and then written to the field. Typing
        // goes the other way, through copyFieldToStepper().
        m_TimeoutValue = m_TimeoutStepper->intValue();
        m_TimeoutField->setStringValue(UX::wholeNumberText(m_TimeoutValue));
    });
    content->addSubview(stepper);
    m_TimeoutStepper = stepper;
    // The range, under the field.
    auto *range = UX::makePreferencesLabel(QRectF(20, top - 102, 353, 16), timeoutRangeText(),
                                           UXTextAlignmentRight);
    range->setFont(UX::systemFontOfSize(11));
    range->setColor(UX::velkaPreferencesControlDisabledTitleColor());
    content->addSubview(range);
    m_TimeoutRangeLabel = range;

    auto *cancel = new UXPushButton(QRectF(176, 14, 96, 28));
    cancel->setTitle(UX::localizedString("Cancel"));
    cancel->setTarget(this, &UXAdditionalScannerPreferencesSheetController::cancel);
    content->addSubview(cancel);
    cancel->setKeyEquivalent(UXKeyEquivalentEscape);
    m_CancelButton = cancel;
    auto *okButton = new UXPushButton(QRectF(284, 14, 96, 28));
    okButton->setTitle(UX::localizedString("Save"));
    okButton->setStyle(UXButtonStyleGreen);
    okButton->setKeyEquivalent(UXKeyEquivalentReturn);
    okButton->setTarget(this, &UXAdditionalScannerPreferencesSheetController::ok);
    content->addSubview(okButton);
    m_OkButton = okButton;
    // Runs last so that the rows and buttons added above are all in place when the layout is
    // mirrored.
    content->invertLayoutIfDirectionIsRightToLeft();
}

QString UXAdditionalScannerPreferencesSheetController::timeoutRangeText()
{
    return UX::secondsRangeText(kMinimumTimeout, kMaximumTimeout);
}

void UXAdditionalScannerPreferencesSheetController::setTimeoutEnabled(bool enabled)
{
    m_TimeoutField->setEnabled(enabled);
    m_TimeoutStepper->setEnabled(enabled);
}

void UXAdditionalScannerPreferencesSheetController::setScannerSettings(const KRScanSettings &settings,
                                                                       double defaultTimeout)
{
    m_ScannerActionSet = settings.actionSet();
    m_ArchivesCheckbox->setBoolValue(settings.isCheckArchives());
    m_EmailsCheckbox->setBoolValue(settings.isCheckEmails());
    // In the plain sheet this hidden box must stay on, because the completion stores a time-out of
    // 0 when it is off.
    m_TimeoutCheckbox->setBoolValue(true);
    setTimeoutEnabled(true);
    // A time-out of 0 means none, and the default is shown in its place. Fractions are cut off:
    // settings of 0 with a default of 60.9 show 60, and settings of 90.7 show 90.
    const double seconds = settings.timeout() > 0 ? settings.timeout() : defaultTimeout;
    m_TimeoutValue = int(std::floor(seconds));
    m_TimeoutField->setStringValue(UX::wholeNumberText(m_TimeoutValue));
    m_TimeoutStepper->setIntValue(m_TimeoutValue);
}

void UXAdditionalScannerPreferencesSheetController::copyFieldToStepper()
{
    const std::optional<qint64> value = UX::wholeNumberOfText(m_TimeoutField->stringValue());
    // Text that is no whole number, such as an emptied field, leaves the stepper and the kept
    // value as they were.
    if (!value)
        return;
    // The clamp is done in 64 bits before the cast to int, so a typed 5000000000 becomes 86400
    // instead of overflowing.
    m_TimeoutStepper->setIntValue(int(std::clamp<qint64>(*value, kMinimumTimeout, kMaximumTimeout)));
    m_TimeoutValue = m_TimeoutStepper->intValue();
}

// While the user types only the stepper and the kept value follow, so the text is not rewritten
// under the cursor. A typed 90000 stays visible while 86400 is kept, until commitTimeoutField()
// shows the kept value.
void UXAdditionalScannerPreferencesSheetController::textFieldDidChanged(UXTextField &textField)
{
    if (&textField == m_TimeoutField)
        copyFieldToStepper();
}

void UXAdditionalScannerPreferencesSheetController::textFieldDidEndEditing(UXTextField &textField)
{
    if (&textField == m_TimeoutField)
        commitTimeoutField();
}

void UXAdditionalScannerPreferencesSheetController::commitTimeoutField()
{
    copyFieldToStepper();
    // What is kept, in range; an emptied field shows it again too.
    UX::showKeptValue(*m_TimeoutField, m_TimeoutValue);
}

void UXAdditionalScannerPreferencesSheetController::beginSheetForWindow(UXBaseWindow *window, Completion completion)
{
    Q_ASSERT_X(window, "UXAdditionalScannerPreferencesSheetController::beginSheetForWindow", "no window");
    // Where asserts are compiled out, a null window returns here and the completion is never
    // called.
    if (!window)
        return;
    // Still open elsewhere: that run ends as cancelled.
    m_Session.end(-1001);
    // The controls are read when the sheet ends, not when it opens, so the completion sees the
    // final edits. It goes through self rather than a captured this, as the sheet can outlast the
    // call that opened it.
    m_Session.begin(window, m_SheetWindow, KR::whileAlive(this, [done = std::move(completion)](
            UXAdditionalScannerPreferencesSheetController *self, long returnCode) {
        if (!done)
            return;
        if (returnCode != 1) {
            done(std::nullopt, 0);
            return;
        }
        KRScanSettings settings;
        settings.setActionSet(self->m_ScannerActionSet);
        settings.setCheckArchives(self->m_ArchivesCheckbox->boolValue());
        settings.setCheckEmails(self->m_EmailsCheckbox->boolValue());
        // The box decides what is stored, while the second argument below carries the number
        // regardless. With the box off and 120 in the field the settings get 0 and the caller
        // still receives 120, which it can offer as the default next time.
        settings.setTimeout(self->m_TimeoutCheckbox->boolValue() ? self->m_TimeoutValue : 0);
        done(settings, self->m_TimeoutValue);
    }));
}

void UXAdditionalScannerPreferencesSheetController::ok()
{
    // Without an open session there is nothing to save, and the field is left untouched.
    if (!m_Session.isOpen())
        return;
    // What is typed counts, also without leaving the field.
    commitTimeoutField();
    // Must follow the commit, since the completion takes the time-out from m_TimeoutValue and not
    // from the field.
    m_Session.end(1);
}

void UXAdditionalScannerPreferencesSheetController::cancel()
{
    // Any code but 1 makes the completion report no settings.
    m_Session.end(0);
}

// ---- UXAdditionalGUIScannerPreferencesSheetController

UXAdditionalGUIScannerPreferencesSheetController::UXAdditionalGUIScannerPreferencesSheetController()
    : UXAdditionalScannerPreferencesSheetController(Unbuilt())
{
    // By now the overrides of extraHeight() and buildExtraRows() are in effect, so the two extra
    // rows are included.
    build(true);
}

// Rows are 28 apart, so the two take up the 56 that extraHeight() reports. A further row must
// raise that number too, or the common rows will overlap it.
void UXAdditionalGUIScannerPreferencesSheetController::buildExtraRows(UXView &content, double top)
{
    auto *admin = sheetCheckBox(QRectF(20, top - 20, 360, 20), UX::localizedString("Scan as administrator"));
    content.addSubview(admin);
    m_AdminCheckbox = admin;
    auto *battery = sheetCheckBox(QRectF(20, top - 48, 360, 20),
                                  UX::localizedString("Pause scanning while on battery power"));
    content.addSubview(battery);
    m_BatteryCheckbox = battery;
}

void UXAdditionalGUIScannerPreferencesSheetController::setConfig(const std::shared_ptr<UXConfig> &config)
{
    // The model is held weakly and read once, here; later changes to it do not reach the boxes.
    // With a null config the boxes keep their state and ok() stores neither of them.
    m_Config.reset();
    if (config) {
        m_BatteryCheckbox->setBoolValue(config->scanPauseIfWorkOnBattery());
        // A model that is not a UXConfigPro has no administrator setting, so that box is left
        // alone here and skipped again in ok().
        if (auto pro = std::dynamic_pointer_cast<UXConfigPro>(config))
            m_AdminCheckbox->setBoolValue(pro->shouldScanAsRoot());
    }
    m_Config = config;
}

void UXAdditionalGUIScannerPreferencesSheetController::setScannerSettings(const KRScanSettings &settings,
                                                                          double defaultTimeout)
{
    // Has to come first, because the base ticks the box and enables the field. With a time-out of
    // 0 the lines below undo both, leaving the default visible but disabled.
    UXAdditionalScannerPreferencesSheetController::setScannerSettings(settings, defaultTimeout);
    scanningTimeoutCheckbox()->setBoolValue(settings.timeout() > 0);
    setTimeoutEnabled(settings.timeout() > 0);
}

void UXAdditionalGUIScannerPreferencesSheetController::ok()
{
    // The base makes the same check, but only after the model would have been written, so it is
    // needed here as well.
    if (!isShown())
        return;
    // The model is updated before the base ends the session, so a completion that reads it finds
    // the new values. If the model is gone, the scan settings are still saved.
    if (auto config = m_Config.lock()) {
        if (auto pro = std::dynamic_pointer_cast<UXConfigPro>(config))
            pro->setShouldScanAsRoot(m_AdminCheckbox->boolValue());
        config->setScanPauseIfWorkOnBattery(m_BatteryCheckbox->boolValue());
    }
    UXAdditionalScannerPreferencesSheetController::ok();
}

void UXAdditionalGUIScannerPreferencesSheetController::scanTimeoutChecked()
{
    // Settles a half-typed number before the field may be disabled. Unticking does not clear the
    // kept value, so ticking the box again brings the same number back.
    commitTimeoutField();
    setTimeoutEnabled(scanningTimeoutCheckbox()->boolValue());
}
