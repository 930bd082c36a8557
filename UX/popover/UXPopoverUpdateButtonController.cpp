/*
 * Keeps one button and the progress bar inside it in step with the updater, the suite's presence
 * and the dashboard's switch. Updater and service notifications, like changes of the switch, lead
 * to reset(), which works out the look anew: showState() draws the state and says whether it
 * permits a press, then reset() applies the switched-off look on top. Presses only ask the updater
 * to start or stop, and the new look arrives with its next notification. The one exception is
 * stopUpdate(), which shows a waiting look at once.
 */
#include "UX/popover/UXPopoverUpdateButtonController.h"

#include "UX/popover/UXPopoverServiceState.h"
#include "KR/configd/KRUpdateProcess.h"
#include "base/KRWhileAlive.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXUpdater.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/text/NSDate+UX.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/buttons/UXProgressIndicator.h"

namespace {

const QString kUpdateImage = QStringLiteral("popover_update");
const QString kUpdateWarningImage = QStringLiteral("popover_update_warning");
const QString kUpdateOffImage = QStringLiteral("popover_update_off");

// No update running: no second line, the progress hidden, nothing moving.
void showAtRest(UXPopoverButton &button, UXProgressIndicator &progress)
{
    button.setAdditionalTitle(QString());
    progress.setDoubleValue(0);
    progress.setIndeterminate(false);
    progress.setHidden(true);
    button.stopAnimation();
    progress.stopAnimation();
}

} // namespace

std::shared_ptr<UXPopoverUpdateButtonController>
UXPopoverUpdateButtonController::create(UXPopoverButton *button, const std::shared_ptr<UXCore> &core,
                                        std::shared_ptr<UXPopoverServiceState> service)
{
    std::shared_ptr<UXPopoverUpdateButtonController> controller(
        new UXPopoverUpdateButtonController(button, core, std::move(service)));
    // Run only once a shared_ptr owns the object: the callbacks made there are guarded by the
    // controller's lifetime, and shared ownership is not yet set up inside the constructor.
    controller->initialize();
    return controller;
}

// Without a core both the updater and the stored data are null. showState() then treats the state
// as never updated, and startUpdate() does nothing.
UXPopoverUpdateButtonController::UXPopoverUpdateButtonController(UXPopoverButton *button,
                                                                 const std::shared_ptr<UXCore> &core,
                                                                 std::shared_ptr<UXPopoverServiceState> service)
    : m_Button(button), m_PersistentData(core ? core->persistentData() : nullptr),
      m_Updater(core ? core->updater() : nullptr), m_Service(std::move(service))
{
}

UXPopoverUpdateButtonController::~UXPopoverUpdateButtonController()
{
    terminate();
}

void UXPopoverUpdateButtonController::initialize()
{
    auto *progress = new UXProgressIndicator(QRectF(0, 0, kProgressWidth, kProgressHeight));
    progress->setTitle(QString());
    if (UXLittleButton *close = progress->closeButton()) {
        close->setHidden(false);
        close->setImage(UX::uiImageNamed(QStringLiteral("ic_close")));
        close->setAlternateImage(UX::uiImageNamed(QStringLiteral("ic_close_hover")));
        close->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) {
            self->stopUpdate();
        }));
    }
    m_ProgressIndicator = progress;
    if (m_Button) {
        m_Button->setTitle(UX::localizedString("Update"));
        m_Button->setImage(UX::uiImageNamed(kUpdateImage));
        m_Button->setSubControl(progress);
        m_Button->setAction(KR::whileAlive(this, [](const auto &self, UXControl &) {
            self->toggleUpdate();
        }));
    } else {
        // No button took the bar over, so it is deleted here. m_ProgressIndicator is a QPointer
        // and turns null with it, which makes reset() return early.
        delete progress;
    }
    // Gives the button its look before the first notification, which may be long in coming.
    reset();
    if (m_Updater)
        m_UpdateSlot += m_Updater->subscribe(KR::whileAlive(this, &UXPopoverUpdateButtonController::reset));
    if (m_Service)
        m_UpdateSlot += m_Service->subscribe(KR::whileAlive(this, &UXPopoverUpdateButtonController::reset));
}

void UXPopoverUpdateButtonController::setUpdateEnabled(bool enabled)
{
    if (enabled == m_UpdateEnabled)
        return;
    m_UpdateEnabled = enabled;
    reset();
}

bool UXPopoverUpdateButtonController::isUpdating() const
{
    // Only a running update is stopped; anything else starts one.
    return m_Updater && (!m_Service || m_Service->isAnswering()) && m_Updater->state() == UXUpdaterStateUpdating;
}

void UXPopoverUpdateButtonController::toggleUpdate()
{
    if (isUpdating())
        stopUpdate();
    else
        startUpdate();
}

void UXPopoverUpdateButtonController::startUpdate()
{
    if (m_Updater)
        m_Updater->start();
}

void UXPopoverUpdateButtonController::stopUpdate()
{
    if (!isUpdating())
        return;
    // This look lasts until the updater leaves the updating state: while m_Started is set,
    // showState() changes only the bar's value, not its indeterminate mode or the close button.
    // The disabled button also prevents a second stop request.
    if (m_ProgressIndicator) {
        if (UXLittleButton *close = m_ProgressIndicator->closeButton())
            close->setEnabled(false);
        m_ProgressIndicator->setIndeterminate(true);
    }
    m_Updater->terminate();
}

QString UXPopoverUpdateButtonController::errorTitle(int code)
{
    return UX::localizedString("An error occured. Please check your\nInternet connection (%@).",
                               UX::localizedStringValue(code));
}

void UXPopoverUpdateButtonController::reset()
{
    UXPopoverButton *button = m_Button;
    UXProgressIndicator *progress = m_ProgressIndicator;
    if (!button || !progress)
        return;
    // The state is drawn first because it sets its own image, which the off image must replace.
    // With an update required and the switch off, the title "Update required" stays while the
    // image is the off one and the button is disabled.
    const bool usable = showState(*button, *progress);
    const bool off = !m_UpdateEnabled || (m_Service && !m_Service->isAnswering());
    if (off)
        button->setImage(UX::uiImageNamed(kUpdateOffImage));
    button->setEnabled(usable && !off);
}

bool UXPopoverUpdateButtonController::showState(UXPopoverButton &button, UXProgressIndicator &progress)
{
    UXLittleButton *close = progress.closeButton();
    // Clearing m_Started matters if an update is still running when the suite answers again: the
    // next pass then sets up the whole updating look instead of only moving the bar.
    if (m_Service && !m_Service->isAnswering()) {
        // Nothing the suite told before is current: no state, no time.
        m_Started = false;
        button.setTitle(UX::localizedString("Update"));
        showAtRest(button, progress);
        return false;
    }
    const unsigned state = m_Updater ? m_Updater->state() : unsigned(UXUpdaterStateNeverUpdated);
    if (state == UXUpdaterStateUpdating) {
        const auto process = m_Updater->process();
        progress.setDoubleValue(process ? process->progress() : 0);
        // The setup runs once for each update, so later progress notifications do not restart the
        // animations or undo the look set by stopUpdate().
        if (!m_Started) {
            m_Started = true;
            button.setTitle(UX::localizedString("Updating…"));
            button.setAdditionalTitle(QString());
            button.setImage(UX::uiImageNamed(kUpdateImage));
            // Overrides the value set above: if the process already reports 30, the first pass
            // still shows 0 and the next one shows the reported value.
            progress.setDoubleValue(0);
            progress.setIndeterminate(false);
            progress.setHidden(false);
            if (close)
                close->setEnabled(true);
            button.startAnimation();
            progress.startAnimation();
        }
        // The button stays usable during an update, since a press now stops it.
        return true;
    }
    // Sets the never-updated look as the base for every state at rest. The cases below change only
    // what differs, and a state without a case keeps it.
    m_Started = false;
    button.setTitle(UX::localizedString("No updates yet"));
    button.setImage(UX::uiImageNamed(kUpdateImage));
    showAtRest(button, progress);
    if (close)
        close->setEnabled(true);
    switch (state) {
    case UXUpdaterStateFailed: {
        // m_Updater is not null in this case or the next, as a missing updater counts as never
        // updated. A failure without an error object shows code 0.
        const KRErrorOpt &error = m_Updater->error();
        button.setTitle(errorTitle(error ? KR::vkErrorCode(*error) : 0));
        button.setImage(UX::uiImageNamed(kUpdateWarningImage));
        break;
    }
    case UXUpdaterStateUpToDate:
    case UXUpdaterStateOutOfDate: {
        // With no stored time the second line stays empty, as showAtRest() left it. Otherwise the
        // time is copied into the maker, which runs after this method has returned.
        const auto last = m_PersistentData ? m_PersistentData->lastUpdateTime() : std::nullopt;
        if (last) {
            // Formatted when the popover first shows it.
            button.setAdditionalTitleMaker([time = *last] {
                return UX::localizedStringWithDateStyle(time, UXDateFormatterShortStyle, UXDateFormatterShortStyle)
                    .trimmed();
            });
        }
        if (state == UXUpdaterStateUpToDate) {
            button.setTitle(UX::localizedString("Update not required"));
        } else {
            button.setTitle(UX::localizedString("Update required"));
            button.setImage(UX::uiImageNamed(kUpdateWarningImage));
        }
        // This result goes back to reset(), so the button and the bar's close button follow the
        // same answer, though the button can still be switched off there.
        const bool canStart = m_Updater->canStart();
        if (close)
            close->setEnabled(canStart);
        return canStart;
    }
    default:
        break;
    }
    return true;
}

void UXPopoverUpdateButtonController::terminate()
{
    // Ends the updater and the service subscriptions together, leaving the button as last drawn. A
    // running update is not stopped, and a repeated call, such as the destructor's, does nothing.
    m_UpdateSlot.clear();
}
