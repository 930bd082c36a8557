// UXPopoverUpdateButtonController: the dashboard's Update button, driven by
// the updater's state: its title, image, last update time, and while an
// update runs a turning image and a progress bar inside the button whose
// close button stops the update.
//
//   m_Update = UXPopoverUpdateButtonController::create(updateButton, core);
//   ...
//   m_Update->terminate();
//
// | state           | title                           | additional title | image                    |
// |-----------------|---------------------------------|------------------|--------------------------|
// | 0 never updated | "No updates yet"                | none             | popover_update           |
// | 1 up to date    | "Update not required"           | last update time | popover_update           |
// | 2 out of date   | "Update required"               | last update time | popover_update_warning   |
// | 3 updating      | "Updating…" (with the progress) | none             | popover_update (turning) |
// | 4 failed        | the error text with its code    | none             | popover_update_warning   |
//
// In states 1 and 2 the button (and the bar's close button) is enabled
// exactly when an update can start, in the others it is enabled. A press
// starts an update, except while the updater runs one (state 3): then it
// stops it.
//
// While the suite does not answer (UXPopoverServiceState) nothing of the
// updater's last state shows: the title "Update", no time, the image
// popover_update_off, disabled; the state shows again once it answers.
// The dashboard switches the button off the same way
// (setUpdateEnabled(false)), titles kept. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/buttons/UXProgressIndicator.h"

#include <QPointer>
#include <QString>

#include <memory>

class UXCore;
class UXPersistentData;
class UXPopoverButton;
class UXPopoverServiceState;
class UXProgressIndicator;
class UXUpdater;

class UXPopoverUpdateButtonController : public std::enable_shared_from_this<UXPopoverUpdateButtonController>
{
public:
    static constexpr double kProgressWidth = 100;
    static constexpr double kProgressHeight = 22;

    // Sets the button up and follows the core's updater (none: the idle
    // look) and the suite's presence (none: always there).
    static std::shared_ptr<UXPopoverUpdateButtonController> create(
        UXPopoverButton *button, const std::shared_ptr<UXCore> &core,
        std::shared_ptr<UXPopoverServiceState> service = nullptr);
    ~UXPopoverUpdateButtonController();
    UXPopoverUpdateButtonController(const UXPopoverUpdateButtonController &) = delete;
    UXPopoverUpdateButtonController &operator=(const UXPopoverUpdateButtonController &) = delete;

    UXPopoverButton *updateButton() const { return m_Button; }
    // The bar inside the button (the button owns it).
    UXProgressIndicator *progressIndicator() const { return m_ProgressIndicator; }

    // The button's action: stops a running update, else starts one.
    void toggleUpdate();
    void startUpdate();
    // Nothing unless an update runs; else the close button is disabled, the
    // bar turns indeterminate and the updater is asked to stop.
    void stopUpdate();
    // The look for the updater's state now.
    void reset();
    // The dashboard's switch: off, the button is disabled with the image
    // popover_update_off.
    bool isUpdateEnabled() const { return m_UpdateEnabled; }
    void setUpdateEnabled(bool enabled);
    // Ends the updater subscription.
    void terminate();

    // The failed state's title for an error code.
    static QString errorTitle(int code);

private:
    UXPopoverUpdateButtonController(UXPopoverButton *button, const std::shared_ptr<UXCore> &core,
                                    std::shared_ptr<UXPopoverServiceState> service);
    void initialize();
    bool isUpdating() const;
    // The titles, image and bar of the state; whether it lets the button be pressed.
    bool showState(UXPopoverButton &button, UXProgressIndicator &progress);

    QPointer<UXPopoverButton> m_Button;
    QPointer<UXProgressIndicator> m_ProgressIndicator;
    std::shared_ptr<UXPersistentData> m_PersistentData;
    std::shared_ptr<UXUpdater> m_Updater;
    std::shared_ptr<UXPopoverServiceState> m_Service;
    KRSubscriptions m_UpdateSlot;
    bool m_Started = false;
    bool m_UpdateEnabled = true;
};
