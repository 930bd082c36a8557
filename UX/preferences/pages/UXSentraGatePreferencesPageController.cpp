/*
 * Shows the web monitor's settings in two panes of equal size stacked in one box, one of them
 * hidden at a time. reset() copies the config into the controls, and each control's action writes
 * its own setting back and extends the configuration right. Two paths are less direct: the
 * time-out is held in m_TimeoutValue and saved by a timer that restarts with each edit, and the
 * black list lives in a model whose signal leads to a write. m_IsLocked decides whether the
 * controls are enabled and whether model changes reach the config; applyLock() carries it to the
 * controls.
 */
#include "UX/preferences/pages/UXSentraGatePreferencesPageController.h"

#include "KR/agent/KRAdminRights.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXColoredView.h"


#include <algorithm>
#include <cmath>

UX_PREFERENCES_PAGE(UXSentraGatePreferencesPageIdentifier, UXSentraGatePreferencesPageController)

namespace {

// One bit for each of the twelve titles in loadContent(), in their order: box i is bit i. Moving a
// title there changes which stored bit its box writes, and a further box needs a wider mask.
constexpr quint64 kCategoryBoxBits = 0xFFF;   // bits 0 to 11 have boxes
constexpr quint64 kInfectionSourceBit = 1 << 12; // kept as stored
// Rows in both panes are placed by subtracting from this height, as y counts upwards.
constexpr double kBoxHeight = 260;

} // namespace

UXSentraGatePreferencesPageController::UXSentraGatePreferencesPageController(const UXPreferencesServices &services)
    : UXProtectedPreferencesPageController(UXSentraGatePreferencesPageIdentifier, services),
      m_BlackListModel(kQXExclussionsDefault)
{
    setTitle(UX::localizedString("Sentra Gate"));
    m_BlackListModel.setDelegate(this);
}

UXSentraGatePreferencesPageController::~UXSentraGatePreferencesPageController()
{
    // The subscription's callback holds a plain this and the model holds this page as its
    // delegate, so both ties are cut before the members go.
    m_BlackListSubscriptions.clear();
    m_BlackListModel.setDelegate(nullptr);
    // The stored scheduler is compared by address first and used only if it is the current one; a
    // timer number means something only to the scheduler that gave it out.
    if (m_TimeoutTimer && m_TimeoutScheduler == &KRScheduler::current())
        m_TimeoutScheduler->cancelTimer(m_TimeoutTimer);
}

void UXSentraGatePreferencesPageController::loadContent(UXView &view)
{
    const double width = UXPreferencesPageWidth - 2 * kMargin;
    const double top = view.frame().height() - 12;

    auto *switcher = new UXPreferencesTabSwitch(QRectF(kMargin, top - 24, width, 24));
    switcher->addItemWithTag(0, UX::localizedString("Threat scanning"));
    switcher->addItemWithTag(1, UX::localizedString("Website access"));
    switcher->selectItemWithTag(0);
    // Measured after the items are added, since the width depends on their titles. The first frame
    // is provisional; the switch is then centred on the page.
    const QSizeF switcherSize = switcher->intrinsicContentSize();
    switcher->setFrame(QRectF((UXPreferencesPageWidth - switcherSize.width()) / 2, top - switcherSize.height(),
                              switcherSize.width(), switcherSize.height()));
    switcher->setTarget(this, &UXSentraGatePreferencesPageController::contentDidSwitch);
    switcher->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(switcher);
    m_Switcher = switcher;

    const QRectF boxFrame(kMargin, top - switcherSize.height() - 8 - kBoxHeight, width, kBoxHeight);
    auto *box = new UXColoredView(boxFrame);
    box->setBackgroundColor(UX::velkaPreferencesGroupBoxFillColor());
    box->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(box);

    // Threat scanning.
    auto *threats = new UXView(QRectF(QPointF(0, 0), boxFrame.size()));
    const QStringList threatTitles{UX::localizedString("Suspicious objects"), UX::localizedString("Adware"),
                                   UX::localizedString("Dialers"),            UX::localizedString("Jokes"),
                                   UX::localizedString("Riskware"),           UX::localizedString("Hacktools")};
    threats->addSubview(UX::makePreferencesLabel(QRectF(16, kBoxHeight - 34, width - 32, 20),
                                                 UX::localizedString("Block:")));
    // Two columns of three, filled downwards: i / 3 is the column and i % 3 the row. Box 4 lands
    // in the second column, second row, at y = 260 - 60 - 24 = 176.
    for (int i = 0; i < threatTitles.size(); ++i) {
        const double x = 32 + (i / 3) * (width / 2 - 16);
        const double y = kBoxHeight - 60 - (i % 3) * 24;
        auto *check = UX::makePreferencesCheckBox(QRectF(x, y, width / 2 - 48, 20), threatTitles.at(i));
        check->setTarget(this, &UXSentraGatePreferencesPageController::threatsChecked);
        threats->addSubview(check);
        // The position in this list is the bit number used by threats() and setThreats(), so the
        // order of appending matters.
        m_ThreatBoxes << check;
    }
    auto *unchecked = UX::makePreferencesCheckBox(QRectF(16, kBoxHeight - 148, width - 32, 20),
                                                  UX::localizedString("Block objects that could not be checked"));
    unchecked->setTarget(this, &UXSentraGatePreferencesPageController::blockNotScannedObjectsChecked);
    threats->addSubview(unchecked);
    m_BlockUncheckedBox = unchecked;
    auto *safeSearch = UX::makePreferencesCheckBox(QRectF(16, kBoxHeight - 174, width - 32, 20),
                                                   UX::localizedString("Use safe search in search engines"));
    safeSearch->setTarget(this, &UXSentraGatePreferencesPageController::enableSafeSearchChecked);
    threats->addSubview(safeSearch);
    m_SafeSearchBox = safeSearch;
    threats->addSubview(UX::makePreferencesLabel(QRectF(16, kBoxHeight - 214, 300, 22),
                                                 UX::localizedString("Scan time-out (seconds):")));
    auto *timeout = new UXTextField(QRectF(320, kBoxHeight - 214, 80, 22));
    // The same two limits go to the formatter, the stepper, the range text and the clamp in
    // textFieldDidChanged(), so field and stepper can't disagree on what is allowed.
    timeout->setFormatter(UX::makeRangeFormatter(kMinimumTimeout, kMaximumTimeout, timeout));
    timeout->setDelegate(this);
    threats->addSubview(timeout);
    m_TimeoutField = timeout;
    auto *stepper = new UXStepper(QRectF(402, kBoxHeight - 214, 15, 22));
    stepper->setMinValue(kMinimumTimeout);
    stepper->setMaxValue(kMaximumTimeout);
    stepper->setTarget(this, &UXSentraGatePreferencesPageController::scanningTimeoutStepperPressed);
    threats->addSubview(stepper);
    m_TimeoutStepper = stepper;
    // The range, under the field.
    auto *range = UX::makePreferencesLabel(QRectF(16, kBoxHeight - 232, 401, 16),
                                           UX::secondsRangeText(kMinimumTimeout, kMaximumTimeout),
                                           UXTextAlignmentRight);
    range->setFont(UX::systemFontOfSize(11));
    range->setColor(UX::velkaPreferencesControlDisabledTitleColor());
    threats->addSubview(range);
    m_TimeoutRangeLabel = range;
    box->addSubview(threats);
    m_ThreatView = threats;

    // Website access.
    auto *access = new UXView(QRectF(QPointF(0, 0), boxFrame.size()));
    const QStringList categoryTitles{
        UX::localizedString("Not recommended sites"), UX::localizedString("Adult content"),
        UX::localizedString("Violence"),              UX::localizedString("Weapons"),
        UX::localizedString("Gambling"),              UX::localizedString("Drugs"),
        UX::localizedString("Obscene language"),      UX::localizedString("Chats"),
        UX::localizedString("Terrorism"),             UX::localizedString("Free email"),
        UX::localizedString("Social networks"),       UX::localizedString("Copyright infringement")};
    // Two columns of six, 20 apart: box 7 is in the second column, second row, at y = 260 - 30 -
    // 20 = 210. As with the threats, the index is the bit number.
    for (int i = 0; i < categoryTitles.size(); ++i) {
        const double x = 16 + (i / 6) * (width / 2 - 8);
        const double y = kBoxHeight - 30 - (i % 6) * 20;
        auto *check = UX::makePreferencesCheckBox(QRectF(x, y, width / 2 - 32, 18), categoryTitles.at(i));
        check->setTarget(this, &UXSentraGatePreferencesPageController::categoryChecked);
        access->addSubview(check);
        m_CategoryBoxes << check;
    }
    // The list takes what the six rows leave: 260 - 30 - 120 - 8 = 102 high from y = 12, so it
    // ends at 114, under the lowest row at 130.
    m_BlackListControls =
        UX::makePreferencesList(*access, QRectF(16, 12, width - 32, kBoxHeight - 30 - 6 * 20 - 8), m_BlackListModel);
    // Matches the switch, which starts on tag 0.
    access->setHidden(true);
    box->addSubview(access);
    m_AccessView = access;
}

void UXSentraGatePreferencesPageController::pageDidLoad()
{
    UXProtectedPreferencesPageController::pageDidLoad();
    // The first lock state (the right's signal follows on a later turn).
    m_IsLocked = !rights()->isObtained();
    applyLock();
}

quint64 UXSentraGatePreferencesPageController::categories() const
{
    quint64 bits = 0;
    // Only state 1 counts as ticked. Boxes 0 and 3 ticked give 1 + 8 = 9.
    for (int i = 0; i < m_CategoryBoxes.size(); ++i)
        if (m_CategoryBoxes.at(i)->state() == 1)
            bits |= quint64(1) << i;
    return bits;
}

// Bits without a box are ignored: 0x1009 ticks boxes 0 and 3, and bit 12 shows nowhere. That is
// why categoryChecked() takes that bit from the config.
void UXSentraGatePreferencesPageController::setCategories(quint64 categories)
{
    for (int i = 0; i < m_CategoryBoxes.size(); ++i)
        m_CategoryBoxes.at(i)->setState((categories >> i) & 1 ? 1 : 0);
}

quint64 UXSentraGatePreferencesPageController::threats() const
{
    quint64 bits = 0;
    for (int i = 0; i < m_ThreatBoxes.size(); ++i)
        if (m_ThreatBoxes.at(i)->state() == 1)
            bits |= quint64(1) << i;
    return bits;
}

void UXSentraGatePreferencesPageController::setThreats(quint64 threats)
{
    for (int i = 0; i < m_ThreatBoxes.size(); ++i)
        m_ThreatBoxes.at(i)->setState((threats >> i) & 1 ? 1 : 0);
}

void UXSentraGatePreferencesPageController::reset()
{
    UXProtectedPreferencesPageController::reset();
    // Dropped before the model is refilled, so that loading the stored list isn't taken for a
    // user's edit. It also keeps repeated resets from piling up subscriptions.
    m_BlackListSubscriptions.clear();
    if (!config())
        return;
    setCategories(config()->blockCategories());
    setThreats(config()->blockViruses());
    m_BlockUncheckedBox->setBoolValue(config()->shouldBlockUnchecked());
    m_SafeSearchBox->setBoolValue(config()->isSafeSearchEnabled());
    // The field and the stepper work in whole seconds, so a stored 30.7 shows as 30. Showing it
    // writes nothing back.
    m_TimeoutValue = int(std::floor(config()->sentraGateScanTimeout()));
    m_TimeoutField->setStringValue(UX::wholeNumberText(m_TimeoutValue));
    m_TimeoutStepper->setIntValue(m_TimeoutValue);

    const QStringList blackList = config()->blackList().value_or(QStringList());
    m_BlackListModel.setContent(QVariantList(blackList.cbegin(), blackList.cend()));
    // Subscribed after setContent(), for the same reason that the old subscription was dropped
    // before it.
    m_BlackListSubscriptions += m_BlackListModel.subscribe([this] {
        // While locked, a change in the model updates the buttons but doesn't reach the config.
        if (m_IsLocked) {
            updateListButtons();
            return;
        }
        writeBlackListIfChanged();
        updateListButtons();
    });
    // Puts the unchanged lock state on the controls again, and brings the list buttons in line
    // with the new content, which was loaded without a subscription.
    applyLock();
}

void UXSentraGatePreferencesPageController::terminate()
{
    UXProtectedPreferencesPageController::terminate();
    // From here on changes in the model are no longer written; a later reset() with a config would
    // subscribe again.
    m_BlackListSubscriptions.clear();
}

// The comparison goes entry by entry, so the same addresses in another order count as a change. A
// missing stored list equals an empty one. The right is extended only after a real write.
void UXSentraGatePreferencesPageController::writeBlackListIfChanged()
{
    if (!config())
        return;
    const QStringList entries = storedAddressList();
    // Our own echo, or nothing changed: nothing to send.
    if (entries == config()->blackList().value_or(QStringList()))
        return;
    config()->setBlackList(entries);
    extendPermissions();
}

void UXSentraGatePreferencesPageController::updateListButtons()
{
    // No button yet means that loadContent() hasn't built the list.
    if (!m_BlackListControls.addButton)
        return;
    m_BlackListControls.addButton->setEnabled(!m_IsLocked && m_BlackListModel.canAdd());
    m_BlackListControls.removeButton->setEnabled(!m_IsLocked && m_BlackListModel.canRemove());
}

// May come before the view is loaded: the flag is kept, applyLock() returns, and pageDidLoad()
// then sets the flag from the right itself.
void UXSentraGatePreferencesPageController::setLocked(bool locked)
{
    if (locked == m_IsLocked)
        return;
    m_IsLocked = locked;
    applyLock();
}

// The time-out field stands for the whole set of controls. The switch between the panes is left
// out on purpose of the lock, so both can still be looked at while locked.
void UXSentraGatePreferencesPageController::applyLock()
{
    if (!m_TimeoutField)
        return;
    const bool enabled = !m_IsLocked;
    for (UXCheckBox *box : std::as_const(m_CategoryBoxes))
        box->setEnabled(enabled);
    for (UXCheckBox *box : std::as_const(m_ThreatBoxes))
        box->setEnabled(enabled);
    m_BlockUncheckedBox->setEnabled(enabled);
    m_SafeSearchBox->setEnabled(enabled);
    m_TimeoutField->setEnabled(enabled);
    m_TimeoutStepper->setEnabled(enabled);
    m_BlackListControls.table->setEnabled(enabled);
    updateListButtons();
}

void UXSentraGatePreferencesPageController::categoryChecked()
{
    if (!config())
        return;
    // Bit 12 has no box: it stays as stored.
    const quint64 stored = config()->blockCategories();
    // With 0x1005 stored and box 1 newly ticked, the boxes give 0x007 and the result is 0x1007.
    config()->setBlockCategories((categories() & kCategoryBoxBits) | (stored & kInfectionSourceBit));
    extendPermissions();
}

void UXSentraGatePreferencesPageController::threatsChecked()
{
    if (!config())
        return;
    // Built from the six boxes alone, so the value written lies between 0 and 63.
    config()->setBlockViruses(threats());
    extendPermissions();
}

void UXSentraGatePreferencesPageController::blockNotScannedObjectsChecked()
{
    if (!config())
        return;
    config()->setShouldBlockUnchecked(m_BlockUncheckedBox->boolValue());
    extendPermissions();
}

void UXSentraGatePreferencesPageController::enableSafeSearchChecked()
{
    if (!config())
        return;
    config()->setSafeSearchEnabled(m_SafeSearchBox->boolValue());
    extendPermissions();
}

void UXSentraGatePreferencesPageController::contentDidSwitch()
{
    // Rereads the config first, so the pane about to appear shows stored values.
    reset();
    showContent(int(m_Switcher->selectedTag()));
}

// Can also be called from code, hence the switch is set here too. Other tags are ignored, which
// leaves exactly one pane visible. The panes must have been loaded.
void UXSentraGatePreferencesPageController::showContent(int tag)
{
    if (tag != 0 && tag != 1)
        return;
    if (m_Switcher)
        m_Switcher->selectItemWithTag(tag);
    m_ThreatView->setHidden(tag != 0);
    m_AccessView->setHidden(tag != 1);
}

void UXSentraGatePreferencesPageController::textFieldDidChanged(UXTextField &textField)
{
    if (&textField != m_TimeoutField)
        return;
    // Text that isn't a whole number, such as an emptied field, leaves the last good value in
    // place and starts no save.
    const std::optional<qint64> value = UX::wholeNumberOfText(m_TimeoutField->stringValue());
    if (!value)
        return;
    // Clamped as a 64-bit number before it becomes an int, so a very long entry can't overflow:
    // 5000 becomes 3600 and 0 becomes 1. The field keeps the typed text until editing ends, so the
    // user isn't interrupted.
    m_TimeoutStepper->setIntValue(int(std::clamp<qint64>(*value, kMinimumTimeout, kMaximumTimeout)));
    m_TimeoutValue = m_TimeoutStepper->intValue();
    scheduleTimeoutSave();
}

void UXSentraGatePreferencesPageController::scanningTimeoutStepperPressed()
{
    // The other direction: the stepper leads and the field follows.
    m_TimeoutValue = m_TimeoutStepper->intValue();
    m_TimeoutField->setStringValue(UX::wholeNumberText(m_TimeoutValue));
    scheduleTimeoutSave();
}

void UXSentraGatePreferencesPageController::textFieldDidEndEditing(UXTextField &textField)
{
    if (&textField != m_TimeoutField)
        return;
    // The field shows the value kept (past the range: its end).
    if (m_TimeoutValue > 0)
        UX::showKeptValue(*m_TimeoutField, m_TimeoutValue);
    scheduleTimeoutSave();
}

// Each call replaces the pending timer, so a run of edits ends in one write: edits at 0, 1 and 2
// seconds are saved at 3.5. The right is extended at once with each edit, not when the save comes.
void UXSentraGatePreferencesPageController::scheduleTimeoutSave()
{
    KRScheduler &scheduler = KRScheduler::current();
    if (m_TimeoutTimer && m_TimeoutScheduler == &scheduler)
        scheduler.cancelTimer(m_TimeoutTimer);
    m_TimeoutScheduler = &scheduler;
    m_TimeoutTimer = scheduler.startTimer(kTimeoutSaveDelay, false, KR::whileAlive(this, [](const auto &self) {
        // Cleared first, so that neither a later edit nor the destructor tries to cancel a timer
        // that has already fired.
        self->m_TimeoutTimer = 0;
        self->_updateScanningTimeoutSettings();
    }));
    extendPermissions();
}

void UXSentraGatePreferencesPageController::_updateScanningTimeoutSettings()
{
    // Reads the value when the timer fires, not when it was started. A value of 0 is not a
    // time-out and isn't written.
    if (config() && m_TimeoutValue > 0)
        config()->setSentraGateScanTimeout(m_TimeoutValue);
}
